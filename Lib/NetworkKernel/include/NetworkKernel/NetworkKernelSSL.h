// The kernel the server runs: the engine plus client-side TLS on chosen
// connections (and server-side TLS on accepted ones, once a certificate is
// set), OpenSSL reading and writing each connection's socket directly and
// the engine reporting when a socket it found empty or full is ready; the
// owner keeps the same SendData, RecieveData and callbacks as on a plain
// connection.
//
// SendData and RecieveData may be called from any thread: on a TLS
// connection they only save the request (under the kernel's TLS lock) and
// post a processing event. Every OpenSSL call, callback and pass runs on the
// I/O thread. A timer thread posts a sweep every 350 ms that serves saved
// requests whose own events were lost (a full queue).
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "NetworkKernel/NetworkKernel.h"
#include "utils/legacy/thread.h"

struct ssl_ctx_st;

class CNetworkKernelSSL : public CNetworkKernel, public CCallbackSchedulerTimer, public CUserCallbackComplete {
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

    void OnOutConnection(CConnectionData* conn, unsigned int ok);
    int OnRecvOperationComplete(CConnectionData* conn, unsigned char* data, unsigned int len);
    int OnSendOperationComplete(CConnectionData* conn);
    void OnClosingConnection(CConnectionData* conn);

    int ProcessSSLData(CConnectionData* conn);
    int ProcessUserCallbackComplete(unsigned int id, CConnectionData* conn);
    // 1: *received bytes read; 0: nothing yet; -1: the connection ends.
    int ReadSSLData(CDataSSL* ssl, unsigned char* buf, unsigned int len, unsigned int waitOnly, unsigned int* received);
    int WriteSavedDataToSSL(CConnectionData* conn);
    void CloseSSL(CConnectionData* conn);
    ssl_ctx_st* GetSslContext() { return m_sslContext; }
    // Guards every record's saved requests; IsBusySending reads under it.
    utils::ThreadMutex& SslMutex() { return m_sslMutex; }

    int CallbackSchedulerTimer(int id) override;
    void OnUserCallbackComplete(unsigned int id, CallbackUserData* data) override;

private:
    // A pass that failed: the connection is closed (a pass never leaves a
    // broken connection open), and 0 is answered.
    int FailPass(CConnectionData* conn);
    // Has the engine report the socket readable / writable where OpenSSL
    // found it empty / full; 0 after a failed pass.
    int WaitForNetwork(CConnectionData* conn);
    int WaitSocket(CConnectionData* conn, bool writable);
    // After a read that gave nothing (result <= 0): 1 when the connection
    // ends (the peer's close or an error, logged), 0 when it waits.
    int IsReadEnd(CConnectionData* conn, int result);

    // The lending pool (under the TLS lock): the buffers out, each with the
    // connection sending it (or none) and whether its owner gave it back;
    // and the free ones, the last given back first.
    struct Lent {
        CConnectionData* sender = nullptr;
        bool givenBack = false;
    };
    unsigned char* TakeBuffer();
    void PutBuffer(unsigned char* buffer);  // under the TLS lock
    // conn's send of a lent buffer has ended.
    void ReleaseSent(CConnectionData* conn);

    std::unordered_map<unsigned char*, Lent> m_lent;
    std::vector<unsigned char*> m_freeBuffers;
    std::map<CConnectionData*, CConnectionData*> m_sslConnections;
    utils::ThreadMutex m_sslMutex;
    CSchedulerTimer m_timer;
    NkEventId m_timerEventId;
    std::string m_sslCipherList;
    ssl_ctx_st* m_sslContext;
    ssl_ctx_st* m_serverContext;
};
