// The print visitor: the streaming form over any bytes, and the object form
// over whatever of them parses within the client's limits.
#include <cstddef>
#include <cstdint>

#include "kdsp/msgpack_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* p = reinterpret_cast<const char*>(data);
    utils::msgpack::BufferToText(p, size);
    try {
        msgpack::object_handle h = utils::msgpack::UnpackReferenced(p, size);
        utils::msgpack::ToText(h.get());
    } catch (const std::exception&) {
    }
    return 0;
}
