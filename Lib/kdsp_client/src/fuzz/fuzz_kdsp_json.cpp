// The msgpack-to-JSON conversion over whatever parses within the limits.
#include <cstddef>
#include <cstdint>

#include "kdsp/msgpack_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        msgpack::object_handle h = utils::msgpack::UnpackReferenced(reinterpret_cast<const char*>(data), size);
        Json::Value v;
        h.get().convert(v);
    } catch (const std::exception&) {
    }
    return 0;
}
