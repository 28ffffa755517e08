// Any block as packets in memory, and as a stream read in pieces.
#include <cstddef>
#include <cstdint>

#include "memory_client.h"  // of the tests
#include "pkst/packet.h"
#include "pkst/transport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* p = reinterpret_cast<const char*>(data);
    size_t pos = 0;
    utils::pkst::PkstPacket packet;
    while (pos < size && utils::pkst::ParseFullPacket(p + pos, size - pos, &packet)) {
        if (packet.GetPayloadSize() != packet.GetPayload().size()) __builtin_trap();
        pos += utils::pkst::kHeaderSize + packet.GetPayloadSize();
    }
    MemoryClient client(std::string(reinterpret_cast<const char*>(data), size), size ? 1 + data[0] % 61 : 1);
    while (utils::pkst::RecvPkstPacket(&client, &packet, 4096, -1)) {
    }
    return 0;
}
