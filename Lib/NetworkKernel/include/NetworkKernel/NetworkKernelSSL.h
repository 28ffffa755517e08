// The kernel the server runs: the engine plus client-side TLS on chosen
// connections (and server-side TLS on accepted ones, once a certificate is
// set), over a pair of the kernel's own BIOs per connection, whose records
// the kernel writes straight to the socket; the owner keeps the same
// SendData, RecieveData and callbacks as on a plain connection. The BIOs'
// memory, and the buffers of lent receives, come from one pool of warm
// buffers that every connection shares while its data is in flight.
//
// SendData, RecieveData and RecieveDataLent may be called from any thread:
// on a TLS connection they only save the request (under that connection's
// own lock, CDataSSL::m_lock) and post a processing event. Every OpenSSL
// call, callback and pass runs on the I/O thread. A timer thread posts a
// sweep every 350 ms that serves saved requests whose own events were lost
// (a full queue) and sends ciphertext OpenSSL wrote meanwhile.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "NetworkKernel/NetworkKernel.h"
#include "utils/legacy/thread.h"

struct ssl_ctx_st;

class CNetworkKernelSSL : public CNetworkKernel,
                          public CCallbackSchedulerTimer,
                          public CUserCallbackComplete,
                          public CNkBufferLender {
public:
    CNetworkKernelSSL();
    ~CNetworkKernelSSL() override;

    int Create(unsigned int dwConnectionsMaxInput, unsigned int dwConnectionsMaxOutput, unsigned int listen) override;
    void Destroy() override;
    void OutConnectionConnect(const char* host, int port, CConnectionData* conn) override;
    int SendData(CConnectionData* conn, unsigned char* data, unsigned int len) override;
    int RecieveData(CConnectionData* conn, unsigned char* buf, unsigned int len, unsigned int readAll,
                    unsigned int waitOnly) override;
    int RecieveDataLent(CConnectionData* conn, unsigned int len) override;
    void GiveBackBuffer(unsigned char* buffer) override;
    int UpgradeProtocolSSL(CConnectionData* conn) override;
    // Checks the list once: a list OpenSSL refuses is logged by name and the
    // default list is used instead. Empty: OpenSSL's default.
    void SetSslCipherList(const std::string& list) override;
    std::string GetSslCipherList() const override;

    // The server role: a certificate chain and key (PEM files) for accepted
    // connections; TLS 1.2 at least, no renegotiation. Call before any
    // connection is accepted. 0, with error naming the file: nothing changed.
    int SetServerCertificate(const std::string& certFile, const std::string& keyFile, std::string* error);
    int HasServerCertificate() const { return m_serverContext != nullptr; }
    // Starts TLS (server role) on a connection the listener accepted; the
    // owner then receives and sends as on a plain one. 0: the connection
    // has no TLS (no certificate, or a failure, logged).
    int AcceptProtocolSSL(CConnectionData* conn);
    ssl_ctx_st* GetServerSslContext() { return m_serverContext; }

    int PrepareSslContext();
    void ReleaseSslContext();
    int ToSSL(CConnectionData* conn, unsigned int process, unsigned int client = 1);
    int SetProcessSSLDataEvent(CConnectionData* conn);

    void OnOutConnection(CConnectionData* conn, unsigned int ok);
    int OnRecvOperationComplete(CConnectionData* conn, unsigned char* data, unsigned int len);
    int OnSendOperationComplete(CConnectionData* conn);
    void OnClosingConnection(CConnectionData* conn);

    int ProcessSSLData(CConnectionData* conn);
    int ProcessUserCallbackComplete(unsigned int id, CConnectionData* conn);
    int ReadSSLData(CDataSSL* ssl, unsigned char* buf, unsigned int len, unsigned int waitOnly, unsigned int* received);
    int WriteSavedDataToSSL(CConnectionData* conn);
    int RecvNextNetworkData(CConnectionData* conn);
    int IsSSLError(CConnectionData* conn, int result);
    void CloseSSL(CConnectionData* conn);
    // The client context. Its CA certificates are loaded by the first call
    // (the first TLS connection); while they could not be, it verifies
    // against none (every handshake fails), and each call, at most every
    // kCaRetryMs, tries to load them again.
    ssl_ctx_st* GetSslContext();

    int CallbackSchedulerTimer(int id) override;
    void OnUserCallbackComplete(unsigned int id, CallbackUserData* data) override;
    // The pool, for the network's receives on TLS connections.
    unsigned char* Take() override;
    void Give(unsigned char* buffer) override;

private:
    // A pass that failed: the connection is closed (a pass never leaves a
    // broken connection open), and 0 is answered.
    int FailPass(CConnectionData* conn);
    // conn's send of a lent buffer has ended.
    void ReleaseSent(CConnectionData* conn);

    std::map<CConnectionData*, CConnectionData*> m_sslConnections;
    mutable std::mutex m_cipherListMutex;  // m_sslCipherList's
    CSchedulerTimer m_timer;
    NkEventId m_timerEventId;
    std::string m_sslCipherList;
    ssl_ctx_st* m_sslContext;
    std::mutex m_caMutex;
    std::atomic<bool> m_caMissing{false};
    int64_t m_caLastTry = 0;
    bool m_caTried = false;  // under m_caMutex
    std::vector<ssl_ctx_st*> m_oldContexts;
    ssl_ctx_st* m_serverContext;
};
