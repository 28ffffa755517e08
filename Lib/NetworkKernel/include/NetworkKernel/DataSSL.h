// The TLS state of one connection record: an OpenSSL client (or, on an
// accepted connection, server) over a pair of BIOs of the kernel's own over
// fixed buffers, the owner's saved send and receive, and the handshake
// state. The buffers are lent from a pool all connections share: the
// network receives into one that OpenSSL's input BIO then reads in place,
// and OpenSSL writes its records into another that the kernel writes
// straight to the socket at the end of the pass (what the socket does not
// take leaves with the network's send from where it is); each goes back to
// the pool once read or sent, so quiet connections hold none.
// Everything but the saved requests (guarded by the record's own m_lock) is
// touched on the kernel's I/O thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "NetworkKernel/NkEvents.h"

struct ssl_st;
struct bio_st;
class CConnectionData;
class CNetworkKernelSSL;

class CDataSSL : public CUserCallbackComplete {
public:
    CDataSSL();
    ~CDataSSL() override;
    CDataSSL(const CDataSSL&) = delete;
    CDataSSL& operator=(const CDataSSL&) = delete;

    // client 0: the server role of an accepted connection, with the kernel's
    // server certificate (refused without one). 0 refused or failed.
    int Create(unsigned int client, CConnectionData* conn, CNetworkKernelSSL* kernel);
    void Destroy();
    int IsCreated() const { return m_lpSsl != nullptr; }
    // Drives the handshake and, as a client, checks the host name; 0: the
    // connection must close.
    int ProcessHandshakeIfNeeded();
    // The TLS processing event (id 117), on the I/O thread.
    void OnUserCallbackComplete(unsigned int id, CallbackUserData* data) override;

    // Guards the saved requests: the send (m_lpSendData, m_dwSendLen,
    // m_dwSent, m_bSendComplete, m_lpSendLent), the receive (m_lpRecvData,
    // m_dwRecvLen, m_bRecvAll, m_bRecvWaitOnly, m_dwRecvDone, m_bRecvLent)
    // and m_eventId, which owners set from any thread. One per connection:
    // owners of different connections never wait on each other. Never held
    // over an OpenSSL call but Destroy's.
    mutable std::mutex m_lock;
    uint32_t m_bCreated;
    CConnectionData* m_lpConnectionData;
    CNetworkKernelSSL* m_lpKernelSSL;
    uint32_t m_bSendComplete;
    ssl_st* m_lpSsl;
    bio_st* m_lpBioIn;
    bio_st* m_lpBioOut;
    // One BIO's memory: bytes [begin, end) of data (max long) wait to be
    // read by OpenSSL (the input) or to be sent (the output).
    struct Bytes {
        unsigned char* data = nullptr;
        size_t begin = 0, end = 0, max = 0;
        size_t Held() const { return end - begin; }
    };
    // The input BIO's (a received chunk, or none) and the output BIO's
    // (what OpenSSL wrote since the last send, or none).
    Bytes m_in;
    Bytes m_out;
    // The buffer of the network's send in flight (its size, to tell a
    // pooled one from one OpenSSL grew), and whether the network's receive
    // in flight lends its buffer.
    unsigned char* m_netSendBuf = nullptr;
    size_t m_netSendMax = 0;
    uint32_t m_bNetRecvLent = 0;
    uint32_t m_bReadWanted;
    uint32_t m_bRecvNeeded;
    unsigned char* m_lpSendData;
    uint32_t m_dwSendLen;
    uint32_t m_dwSent;
    NkEventId m_eventId;
    unsigned char* m_lpRecvData;
    uint32_t m_dwRecvLen;
    uint32_t m_bRecvAll;
    uint32_t m_bRecvWaitOnly;
    // The saved receive lends a buffer of the kernel's (RecieveDataLent).
    uint32_t m_bRecvLent = 0;
    // A lent buffer the saved send sends.
    unsigned char* m_lpSendLent = nullptr;
    uint32_t m_dwRecvDone;
    uint32_t m_bHandshakeDone;
    uint32_t m_bServer;
    // When the handshake ended (steady clock, ms; 0 while under way): a
    // server counts its peer's wait for a first byte from then.
    int64_t m_handshakeDoneMs = 0;
    // A byte came after the handshake ended (a record, whole or not).
    uint32_t m_bHeardAfterHandshake = 0;
};
