// The relay packet: an 8-byte header {u32 command, u32 payload length}, both
// little-endian, then the payload, in one packet memory. Writers set the
// command and append the payload; the sender stores the length just before
// the packet goes out. The one packet type of the relay link: its
// processors, the relay server, and the threads that post packets into the
// cloud session's senders.
#pragma once

#include <cstdint>
#include <memory>

#include "NetworkKernel/DataPacketBase.h"

class CProxyDataPacket : public CDataPacketBase {
public:
    static const uint32_t kHeaderSize = 8;

    // A growable packet with the command set, no payload and room for
    // `capacity` payload bytes; empty when the memory cannot be had.
    static std::unique_ptr<CProxyDataPacket> New(uint32_t command, uint32_t capacity);

    uint32_t Command() const;
    void SetCommand(uint32_t command);
    uint32_t HeaderLength() const;
    void StoreLength();
    // Appends bytes; false when the packet cannot hold them.
    bool Append(const void* data, uint32_t size);
};

namespace proxy_client {

// Little-endian reads and writes of the relay link.
uint32_t ReadU32(const unsigned char* p);
int64_t ReadI64(const unsigned char* p);
void WriteU32(unsigned char* p, uint32_t v);
void WriteI64(unsigned char* p, int64_t v);

}  // namespace proxy_client
