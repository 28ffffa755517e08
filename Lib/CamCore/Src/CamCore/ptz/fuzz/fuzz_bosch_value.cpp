// Any bytes as a Bosch rcp.xml answer: no crash, and a value only in 0..0xffff.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ptz/ptz_vendors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    int value = -1;
    const bool ok = ReadBoschValue(body, &value);
    if (value < 0 || value > 0xffff || (!ok && value != 0)) std::abort();
    if (BoschHexFromInt(value).size() < 4) std::abort();
    return 0;
}
