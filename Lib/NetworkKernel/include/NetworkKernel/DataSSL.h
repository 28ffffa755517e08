// The TLS state of one connection record: an OpenSSL client (or, on an
// accepted connection, server) over two memory BIOs, the owner's saved send
// and receive, and the handshake state. The BIOs' memory is the kernel's:
// the network receives into a buffer lent from a pool all connections share
// that OpenSSL's input BIO then reads in place, and OpenSSL writes into
// another such buffer that the network sends in place; each goes back to
// the pool once read or sent, so quiet connections hold none.
// Everything but the saved requests (guarded by the TLS kernel's lock) is
// touched on the kernel's I/O thread only.
#pragma once

#include <cstdint>

#include "NetworkKernel/NkEvents.h"

struct ssl_st;
struct bio_st;
struct buf_mem_st;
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

    uint32_t m_bCreated;
    CConnectionData* m_lpConnectionData;
    CNetworkKernelSSL* m_lpKernelSSL;
    uint32_t m_bSendComplete;
    ssl_st* m_lpSsl;
    bio_st* m_lpBioIn;
    bio_st* m_lpBioOut;
    // The memory of the input BIO (a received chunk, or none) and of the
    // output BIO (what OpenSSL wrote since the last send, or none).
    buf_mem_st* m_inMem = nullptr;
    buf_mem_st* m_outMem = nullptr;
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
};
