// Any text as an xs:dateTime and an xs:duration.
#include <cstddef>
#include <cstdint>
#include <string>

#include "onvif_utils/onvif_xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    onvif_utils::impl::ParseTime(text);
    onvif_utils::impl::ParseDuration(text);
    return 0;
}
