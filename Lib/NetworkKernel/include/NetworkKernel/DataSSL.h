// The TLS state of one connection record: an OpenSSL client (or, on an
// accepted connection, server) over a BIO pair whose network half the kernel
// receives into and sends from in place, the owner's saved send and receive,
// and the handshake state.
// Everything but the saved requests (guarded by the TLS kernel's lock) is
// touched on the kernel's I/O thread only.
#pragma once

#include <cstdint>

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

    uint32_t m_bCreated;
    CConnectionData* m_lpConnectionData;
    CNetworkKernelSSL* m_lpKernelSSL;
    uint32_t m_bSendComplete;
    ssl_st* m_lpSsl;
    bio_st* m_lpBioIn;
    bio_st* m_lpBioOut;
    // The network's receive in flight (its room in the pair), and the bytes
    // of its send in flight (the front of the pair's outgoing side).
    unsigned char* m_netRecvSpace = nullptr;
    unsigned int m_netSending = 0;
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
    uint32_t m_dwRecvDone;
    uint32_t m_bHandshakeDone;
    uint32_t m_bServer;
};
