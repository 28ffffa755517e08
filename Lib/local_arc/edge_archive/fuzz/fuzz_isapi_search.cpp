// Any text as one page of an ISAPI record search answer.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "edge_archive/isapi_cacher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string uri;
    try {
        isapi::details::ReadSearchPage(text, &uri, [](int64_t, int64_t) { return true; });
    } catch (const std::runtime_error&) {
    }
    return 0;
}
