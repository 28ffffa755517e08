// Motion-zone list readers (JSON value and text) with any input: a list is
// either refused whole or read with every coordinate within 0..10000, and
// what was read writes back to the same list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <json/reader.h>

#include "cc_cdi/motion_zones.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace md = device_db::motion_detector;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<md::Rectangle> list;
    if (md::RectangleListFromJson(text, &list)) {
        for (const md::Rectangle& r : list)
            if (r.left > md::kRelativeMax || r.top > md::kRelativeMax || r.right > md::kRelativeMax ||
                r.bottom > md::kRelativeMax)
                std::abort();
        std::vector<md::Rectangle> again;
        if (!md::RectangleListFromJson(md::RectangleListToJson(list), &again) || again != list) std::abort();
        for (const md::Rectangle& r : list) md::AddRectangleToList(r, &again);
        md::FromRelativeToAbsolute(list.empty() ? md::Rectangle() : list[0], md::Rectangle{0, 0, 1920, 1080});
    }
    return 0;
}
