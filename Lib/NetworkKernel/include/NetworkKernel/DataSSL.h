// The TLS state of one connection record: an OpenSSL client (or, on an
// accepted connection, server) that reads and writes the connection's socket
// itself, through a BIO of the kernel's: records come straight from the
// socket into OpenSSL's read buffer and go from its write buffer straight to
// the socket; where the socket has nothing to give or no room, the kernel
// waits for it to become readable or writable. Also the owner's saved send
// and receive, and the handshake state.
// Everything but the saved requests (guarded by the TLS kernel's lock) is
// touched on the kernel's I/O thread only.
#pragma once

#include <cstdint>
#include <string>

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

    // The socket of the connection while it is connected, or -1.
    int NetworkSocket() const;

    uint32_t m_bCreated;
    CConnectionData* m_lpConnectionData;
    CNetworkKernelSSL* m_lpKernelSSL;
    uint32_t m_bSendComplete;
    ssl_st* m_lpSsl;
    // The socket was found empty (or gave less than asked: most likely
    // empty now) / full: nothing more is tried on it until it has been
    // reported readable / writable.
    bool m_readBlocked = false;
    bool m_writeBlocked = false;
    // The socket's end of file was read.
    bool m_netEof = false;
    // The record being written is not the send's last.
    bool m_moreFollows = false;
    // Bytes a plain receive brought in after TLS had begun: OpenSSL reads
    // them before the socket.
    std::string m_early;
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
