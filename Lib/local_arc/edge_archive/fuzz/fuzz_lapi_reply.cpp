// Any text as a Uniview LAPI record list page and as a recording address reply.
#include <cstddef>
#include <cstdint>
#include <string>

#include "edge_archive/uniview_lapi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto page = uniview::details::ReadRecordPage(text);
    if (page.records.size() > page.entries) __builtin_trap();
    for (const auto& r : page.records)
        if (r.first < 0 || r.second < r.first) __builtin_trap();
    uniview::details::ReadRecordUrl(text);
    return 0;
}
