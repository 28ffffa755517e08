// Length-prefixed packets: the exact receiver that reads one packet at a
// time from a kernel connection into a packet (DataPacketBase.h), and a
// parser of the same format fed arbitrary chunks. Neither locks: one thread
// at a time (the kernel's I/O thread for the receiver, whose owner calls it
// from its completion callbacks).
#pragma once

#include <cstdint>

#include "NetworkKernel/DataPacketBase.h"

class CConnectionData;
class CNetworkKernelBase;

class CPacketRecieverDirectCallback {
public:
    virtual ~CPacketRecieverDirectCallback() {}
    // Writes the payload length of the received header into length (and
    // normally makes the packet hold it, with CheckRecvPacketData).
    virtual void OnGetDataBlockLength(unsigned char* header, unsigned int& length) = 0;
};

class CPacketRecieverDirect {
public:
    CPacketRecieverDirect();
    virtual ~CPacketRecieverDirect() {}

    void Init(CDataPacketBase* packet, CConnectionData* connection, CPacketRecieverDirectCallback* callback);
    // Asks for the next header; the kernel's result. A data part grown for a
    // large packet goes back to its first size here.
    int RecvPacket();
    // 0: the connection has failed; otherwise *complete says whether the
    // packet is whole. A payload larger than the data part is asked for in
    // parts, each at most one step beyond the bytes already in.
    int OnDataRcvd(unsigned int* complete);

private:
    int RecvPart();

    CDataPacketBase* m_lpPacket;
    CConnectionData* m_lpConnection;
    CNetworkKernelBase* m_lpKernel;
    uint32_t m_bWaitHeader;
    uint32_t m_dwDataLen;
    CPacketRecieverDirectCallback* m_lpCallback;
    uint32_t m_dwInitialCapacity;
    uint32_t m_dwReceived;  // payload bytes in
    uint32_t m_dwPartEnd;   // where the part asked for ends
};

// The same two-phase format over chunks handed in by the caller.
class CPacketReciever {
public:
    CPacketReciever();
    virtual ~CPacketReciever() {}

    void Init(int headerSize, long dataBufferSize, unsigned char* headerBuffer, unsigned char* dataBuffer);
    void HandleRcvdData(unsigned char* data, long length);
    // 1 per completed packet; 0 when the chunk is used up, or when the
    // announced payload does not fit the data buffer (see IsFailed).
    int ReadPacket();
    void ResetState();
    // Set by a payload length outside 0..data buffer size: the stream cannot
    // be framed any more; ResetState clears it.
    bool IsFailed() const { return m_bFailed; }
    long long PayloadLength() const { return m_llPayloadLen; }

protected:
    // Given the complete header, writes the payload length.
    virtual void GetPayloadLength(unsigned char* header, long long* payloadLength) = 0;

private:
    int m_iHeaderSize;
    long long m_llDataBufferSize;
    unsigned char* m_lpHeaderBuffer;
    unsigned char* m_lpDataBuffer;
    unsigned char* m_lpChunk;
    int m_iHeaderCollected;
    long long m_llPayloadCollected;
    int m_iPhase;
    long long m_llPayloadLen;
    long long m_llWanted;
    long long m_llLeft;
    long long m_llOffset;
    bool m_bFailed;
};
