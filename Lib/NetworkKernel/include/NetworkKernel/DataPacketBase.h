// The memory of one length-prefixed packet: a header part and a data
// (payload) part in one allocation. It does not lock: one thread at a time.
//
// It sits in a small library of its own (nk_packet) with the relay packet
// built on it, so that the JSON command transport, which hands relay packets
// to the cloud session's senders, needs not link the kernel.
#pragma once

#include <cstdint>

#include "utils/manual_reset_event.h"

class CDataPacketBase : public utils::Noncopyable {
public:
    // The largest payload a receiver accepts.
    static constexpr uint32_t kMaxRecvData = 4194304;

    CDataPacketBase();
    virtual ~CDataPacketBase();
    virtual int Create(unsigned int headerSize, unsigned int dataSize, unsigned int growable);
    // Adopts the caller's buffer, which it keeps alive and owns.
    virtual int CreateFromExistBuf(unsigned int headerSize, unsigned int dataSize, unsigned char* buffer);
    virtual int Destroy();

    int ResizeData(unsigned int newCapacity, unsigned int keepData);
    // Room for n more payload bytes behind the data length.
    int CheckWrite(int n);
    // Accepts the data length just announced as the payload to receive, and
    // makes the data part large enough for its first part; the receiver
    // grows it as the rest arrives (ReserveRecv), so that an announcement
    // alone claims little memory.
    int CheckRecvPacketData();
    // Room for the next part of the accepted payload, keeping the first
    // `received` bytes of the data part.
    int ReserveRecv(uint32_t received);
    // The payload length CheckRecvPacketData accepted last; 0 after a refusal
    // or ForgetRecv.
    uint32_t AcceptedRecv() const { return m_dwRecvLen; }
    void ForgetRecv() { m_dwRecvLen = 0; }
    // Exchanges the storage with the other packet's (every field, no bytes
    // copied).
    void Swap(CDataPacketBase& other);

    unsigned char* Storage() const { return m_lpStorage; }
    unsigned char* Header() const { return m_lpHeader; }
    unsigned char* Data() const { return m_lpData; }
    uint32_t HeaderSize() const { return m_dwHeaderSize; }
    uint32_t DataCapacity() const { return m_dwDataCapacity; }
    bool IsGrowable() const { return m_bGrowable != 0; }
    bool IsExternal() const { return m_bExternal != 0; }
    uint32_t m_dwDataLen;  // payload bytes in use, kept by the packet's users

private:
    int Reallocate(uint64_t newCapacity, uint32_t keepDataBytes);

    uint32_t m_bGrowable;
    uint32_t m_bExternal;
    unsigned char* m_lpStorage;
    unsigned char* m_lpHeader;
    unsigned char* m_lpData;
    uint32_t m_dwHeaderSize;
    uint32_t m_dwDataCapacity;
    uint32_t m_dwRecvLen;
};
