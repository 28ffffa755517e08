#include "NetworkKernel/ProxyDataPacket.h"

#include <cstring>
#include <new>

namespace proxy_client {

uint32_t ReadU32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int64_t ReadI64(const unsigned char* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return static_cast<int64_t>(v);
}

void WriteU32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void WriteI64(unsigned char* p, int64_t v) {
    const uint64_t u = static_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(u >> (8 * i));
}

}  // namespace proxy_client

using proxy_client::ReadU32;
using proxy_client::WriteU32;

std::unique_ptr<CProxyDataPacket> CProxyDataPacket::New(uint32_t command, uint32_t capacity) {
    std::unique_ptr<CProxyDataPacket> p(new (std::nothrow) CProxyDataPacket());
    if (!p || !p->Create(kHeaderSize, capacity, 1)) return nullptr;
    p->SetCommand(command);
    p->m_dwDataLen = 0;
    return p;
}

uint32_t CProxyDataPacket::Command() const { return Header() ? ReadU32(Header()) : 0; }

void CProxyDataPacket::SetCommand(uint32_t command) {
    if (Header()) WriteU32(Header(), command);
}

uint32_t CProxyDataPacket::HeaderLength() const { return Header() ? ReadU32(Header() + 4) : 0; }

void CProxyDataPacket::StoreLength() {
    if (Header()) WriteU32(Header() + 4, m_dwDataLen);
}

bool CProxyDataPacket::Append(const void* data, uint32_t size) {
    if (!CheckWrite(static_cast<int>(size))) return false;
    if (size) std::memcpy(Data() + m_dwDataLen, data, size);
    m_dwDataLen += size;
    return true;
}
