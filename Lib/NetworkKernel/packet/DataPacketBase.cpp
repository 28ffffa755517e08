#include "NetworkKernel/DataPacketBase.h"

#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "utils/read_ahead.h"

namespace {
const uint32_t kStep = 16384;
}  // namespace

CDataPacketBase::CDataPacketBase()
    : m_dwDataLen(0), m_bGrowable(0), m_bExternal(0), m_lpStorage(nullptr), m_lpHeader(nullptr), m_lpData(nullptr),
      m_dwHeaderSize(0), m_dwDataCapacity(0), m_dwRecvLen(0) {}

CDataPacketBase::~CDataPacketBase() {
    if (!m_bExternal) delete[] m_lpStorage;
}

int CDataPacketBase::Create(unsigned int headerSize, unsigned int dataSize, unsigned int growable) {
    const uint64_t total = uint64_t(headerSize) + dataSize;
    if (m_lpStorage || total == 0 || total > std::numeric_limits<uint32_t>::max()) return 0;
    unsigned char* storage = new (std::nothrow) unsigned char[total];
    if (!storage) return 0;
    m_lpStorage = storage;
    m_dwHeaderSize = headerSize;
    m_dwDataCapacity = dataSize;
    m_lpHeader = headerSize ? storage : nullptr;
    m_lpData = dataSize ? storage + headerSize : nullptr;
    m_bGrowable = growable;
    m_bExternal = 0;
    return 1;
}

int CDataPacketBase::CreateFromExistBuf(unsigned int headerSize, unsigned int dataSize, unsigned char* buffer) {
    const uint64_t total = uint64_t(headerSize) + dataSize;
    if (total == 0 || m_lpStorage || !buffer || total > std::numeric_limits<uint32_t>::max()) return 0;
    m_lpStorage = buffer;
    m_dwHeaderSize = headerSize;
    m_dwDataCapacity = dataSize;
    m_lpHeader = headerSize ? buffer : nullptr;
    m_lpData = dataSize ? buffer + headerSize : nullptr;
    m_bGrowable = 0;
    m_bExternal = 1;
    return 1;
}

int CDataPacketBase::Destroy() {
    if (!m_bExternal) delete[] m_lpStorage;
    m_lpStorage = m_lpHeader = m_lpData = nullptr;
    m_dwHeaderSize = m_dwDataCapacity = m_dwDataLen = m_dwRecvLen = 0;
    return 1;
}

int CDataPacketBase::Reallocate(uint64_t newCapacity, uint32_t keepDataBytes) {
    // Header and data part are one allocation counted in 32 bits.
    if (uint64_t(m_dwHeaderSize) + newCapacity > std::numeric_limits<uint32_t>::max()) return 0;
    unsigned char* storage = new (std::nothrow) unsigned char[m_dwHeaderSize + newCapacity];
    if (!storage) return 0;
    if (m_dwHeaderSize) std::memcpy(storage, m_lpStorage, m_dwHeaderSize);
    if (keepDataBytes) std::memcpy(storage + m_dwHeaderSize, m_lpData, keepDataBytes);
    delete[] m_lpStorage;
    m_lpStorage = storage;
    m_dwDataCapacity = static_cast<uint32_t>(newCapacity);
    m_lpHeader = m_dwHeaderSize ? storage : nullptr;
    m_lpData = m_dwDataCapacity ? storage + m_dwHeaderSize : nullptr;
    return 1;
}

int CDataPacketBase::ResizeData(unsigned int newCapacity, unsigned int keepData) {
    if (!m_lpStorage || m_bExternal) return 0;
    if (keepData && m_dwDataCapacity >= newCapacity) return 1;
    uint32_t keep = 0;
    if (keepData) keep = m_dwDataLen < m_dwDataCapacity ? m_dwDataLen : m_dwDataCapacity;
    return Reallocate(newCapacity, keep);
}

int CDataPacketBase::CheckWrite(int n) {
    if (n < 0) return 0;
    const uint64_t need = uint64_t(m_dwDataLen) + uint64_t(n);
    if (need <= m_dwDataCapacity) return 1;
    if (!m_bGrowable || !m_lpStorage || m_bExternal) return 0;
    const uint64_t s = need - m_dwDataCapacity;
    const uint64_t grow = s < kStep ? kStep : s + kStep - (s % 16) * 1024;
    const uint32_t keep = m_dwDataLen < m_dwDataCapacity ? m_dwDataLen : m_dwDataCapacity;
    return Reallocate(uint64_t(m_dwDataCapacity) + grow, keep);
}

int CDataPacketBase::CheckRecvPacketData() {
    m_dwRecvLen = 0;
    if (m_dwDataLen <= m_dwDataCapacity) {
        m_dwRecvLen = m_dwDataLen;
        return 1;
    }
    if (m_dwDataLen > kMaxRecvData || !m_bGrowable || !m_lpStorage || m_bExternal) return 0;
    m_dwRecvLen = m_dwDataLen;
    if (ReserveRecv(0)) return 1;
    m_dwRecvLen = 0;
    return 0;
}

int CDataPacketBase::ReserveRecv(uint32_t received) {
    const uint64_t room = utils::ReadAheadRoom(received, m_dwRecvLen);
    if (room <= m_dwDataCapacity) return 1;
    if (!m_bGrowable || !m_lpStorage || m_bExternal) return 0;
    const uint64_t shortfall = room - m_dwDataCapacity;
    return Reallocate(uint64_t(m_dwDataCapacity) + (shortfall > kStep ? shortfall : kStep), received);
}

void CDataPacketBase::Swap(CDataPacketBase& other) {
    std::swap(m_bGrowable, other.m_bGrowable);
    std::swap(m_bExternal, other.m_bExternal);
    std::swap(m_lpStorage, other.m_lpStorage);
    std::swap(m_lpHeader, other.m_lpHeader);
    std::swap(m_lpData, other.m_lpData);
    std::swap(m_dwHeaderSize, other.m_dwHeaderSize);
    std::swap(m_dwDataCapacity, other.m_dwDataCapacity);
    std::swap(m_dwDataLen, other.m_dwDataLen);
    std::swap(m_dwRecvLen, other.m_dwRecvLen);
}
