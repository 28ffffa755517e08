// Any bytes as a Dahua getFocusStatus answer: no crash; either both keys
// were found or neither is reported, and the zoom is a finite number.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ptz/ptz_vendors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const DahuaFocusStatus s = ReadDahuaFocusStatus(body);
    if (s.focus.empty() != s.zoom.empty()) std::abort();
    if (!std::isfinite(s.zoomValue)) std::abort();
    return 0;
}
