// Any text as the time texts devices send.
#include <cstddef>
#include <cstdint>
#include <string>

#include "edge_archive/edge_archive_utility.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    using namespace video_arch2::utility;
    for (const auto& r : {ParseIso8601Time(text), ParseIso8601UtcTime(text, true, false),
                          ParseIso8601UtcTime(text, true, true), ParseIso8601UtcTime(text, false, false),
                          ParseTimeString(text, "%4d%2d%2dT%2d%2d%2d")})
        if (r && (*r < 0 || *r > 4294967295LL)) __builtin_trap();
    return 0;
}
