// The exact HTTP reply receiver: reads one HTTP-style message (a head ended
// by an empty line, optionally a body of its Content-Length) from a kernel
// connection into the owner's buffer, and never takes a byte beyond it. It
// peeks at what arrived, finds the end of the head in the peeked bytes and
// consumes exactly the head's bytes, so whatever the peer sends behind the
// message (a TLS handshake behind a proxy's reply, packets behind a login
// reply) stays in the connection for the next reader.
//
// Nothing locks: the receiver runs on the kernel's I/O thread, where the
// owner forwards its receive completions (OnDataRcvd) and where the
// callbacks run, inside OnDataRcvd. A 0 result means the connection has
// failed; the owner then ends it.
#pragma once

#include <cstdint>

class CConnectionData;
class CNetworkKernelBase;

namespace utils {
class LogLimit;
}

class CHTTPRecieverDirectCallback {
public:
    virtual ~CHTTPRecieverDirectCallback() {}
    // The head (status or request line, header lines, the empty line). Set
    // bRecvNext to 1 to have an announced body (bHaveData 1) received.
    virtual int OnProcessHTTPHeader(unsigned char* data, unsigned int length, unsigned int bHaveData,
                                    unsigned int& bRecvNext) = 0;
    // The body, at the buffer's start; an owner that never asks for one
    // keeps this refusal.
    virtual int OnProcessHTTPData(unsigned char*, unsigned int, unsigned int, unsigned int&) { return 0; }
};

class CHTTPRecieverDirect {
public:
    CHTTPRecieverDirect();
    virtual ~CHTTPRecieverDirect() {}

    void Init(unsigned int bufferSize, unsigned char* buffer, CConnectionData* connection,
              CHTTPRecieverDirectCallback* callback);
    void Reset();
    // The lines of a head too long for the buffer go through limit (null:
    // each is written); for a receiver of heads that any peer may send.
    void SetOverflowLines(utils::LogLimit* limit) { m_overflowLines = limit; }
    // Starts the next receive of the message (a peek for the head, an exact
    // receive for the body).
    int Recv();
    // The owner's receive completion, with the completed byte count.
    int OnDataRcvd(unsigned int length);
    // Parses bytes someone else already took from the connection as the
    // start of the message; seeded body bytes count as the body's start.
    int SetDataAndRecv(unsigned char* data, unsigned int length);

    int ParseNextData(unsigned int fromConnection);
    int ParseHeader(unsigned int fromConnection);
    int CheckContentLength(unsigned int headerLength);
    int RecvDelete(unsigned int dwRecvDeleteLen);
    int ProcessHeader();
    int ParseData();
    int ProcessData();
    int ParseBoundryData(unsigned int);
    int CheckHeaderFull(unsigned int& headerLength);
    int ProcessRcvdData();
    int CheckBoundary(unsigned int);
    int ProcessBoundaryData() { return 1; }

    unsigned int ContentLength() const { return m_dwContentLen; }

private:
    void ResetState();

    int32_t m_iAction;
    uint32_t m_dwBufferSize;
    unsigned char* m_lpBuffer;
    uint32_t m_dwRecvdLen;
    uint32_t m_dwLastRecvdLen;
    uint32_t m_dwHeaderLen;
    uint32_t m_dwContentLen;
    CConnectionData* m_lpConnection;
    CNetworkKernelBase* m_lpKernel;
    CHTTPRecieverDirectCallback* m_lpCallback;
    utils::LogLimit* m_overflowLines = nullptr;
    uint32_t m_bPeek;
    uint32_t m_bUnitReady;
    uint32_t m_bHeader;
    uint32_t m_bBoundary;
    uint32_t m_dwSeedExtra;  // seeded bytes behind the head
};
