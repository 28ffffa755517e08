// Any text as a Dahua findNextFile page.
#include <cstddef>
#include <cstdint>
#include <string>

#include "edge_archive/dahua_cacher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    dahua::details::ReadFindPage(text, [](int64_t, int64_t) { return true; });
    return 0;
}
