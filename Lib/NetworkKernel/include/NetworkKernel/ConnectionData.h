// The connection record of the network kernel and the per-connection
// callback interface.
//
// A record is one slot for one TCP connection at a time, owned by a
// connection pool; the kernel attaches a session to it for the life of one
// connection. Every CCallbackNetworkKernel operation runs on the kernel's I/O
// thread (one exception: a connect that cannot start reports its failure at
// once on the caller's thread). m_dwFree is the only field read and written
// atomically; m_session is guarded by m_sessionMutex; the other fields are
// written on the I/O thread, or by the owner before it starts a connect.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "NetworkKernel/DataSSL.h"
#include "utils/mutex.h"

class CNetworkKernel;
class CNetworkKernelSSL;
class CConnectionData;
class NkAsioSession;

class CCallbackNetworkKernel {
public:
    virtual ~CCallbackNetworkKernel() {}
    virtual void NKDelete() = 0;
    virtual void NKOnOutConnection(CConnectionData*, unsigned int /*ok*/) {}
    virtual void NKOnInConnection(CConnectionData*) {}
    virtual int NKOnRecvOperationComplete(CConnectionData*, unsigned char* data, unsigned int len) = 0;
    virtual int NKOnSendOperationComplete(CConnectionData*) = 0;
    virtual int NKOnUserOperationComplete(CConnectionData*, unsigned int /*id*/, void* /*data*/) { return 1; }
    virtual void NKOnClosingConnection(CConnectionData*) = 0;

    // Dispatchers: a record with TLS requested or active goes through its TLS
    // kernel, any other straight to the NK operation of the same name.
    virtual void OnOutConnection(CConnectionData* conn, unsigned int ok);
    virtual int OnRecvOperationComplete(CConnectionData* conn, unsigned char* data, unsigned int len);
    virtual int OnSendOperationComplete(CConnectionData* conn);
    virtual void OnClosingConnection(CConnectionData* conn);
};

class CNkAsioConnectionDataBase {
public:
    CNkAsioConnectionDataBase();
    virtual ~CNkAsioConnectionDataBase();
    CNkAsioConnectionDataBase(const CNkAsioConnectionDataBase&) = delete;
    CNkAsioConnectionDataBase& operator=(const CNkAsioConnectionDataBase&) = delete;

    void SetNetworkKernel(CNetworkKernel* kernel) { m_lpNetworkKernel = kernel; }
    // Per-connection state back to "free": closed, no TLS request, no host,
    // nothing in flight; m_dwFree last.
    void Reset();
    bool ApplySockOpt(int) { return true; }
    // on: TLS state for this record (answers what CDataSSL::Create answers);
    // off: ends a live TLS state, answers 1.
    int SetSSL(unsigned int on, unsigned int arg);

    // The record's number, unique in the process; log lines name records by it.
    uint64_t Id() const { return m_id; }

    int m_iSocket;
    CNetworkKernel* m_lpNetworkKernel;
    std::atomic<uint32_t> m_dwFree;
    uint32_t m_dwPort;
    CCallbackNetworkKernel* m_lpCallback;
    CCallbackNetworkKernel* m_lpNkCallback;
    char m_szHost[256];
    uint32_t m_bSending;
    uint32_t m_bReceiving;
    uint32_t m_bClosed;
    // 1 once the peer has sent something, read or peeked (I/O thread).
    uint32_t m_bReceived;
    CDataSSL m_ssl;
    uint32_t m_bSSL;
    uint32_t m_bSSLConnect;
    CNetworkKernelSSL* m_lpNetworkKernelSSL;

private:
    uint64_t m_id;
};

class CConnectionData : public CNkAsioConnectionDataBase {
public:
    CConnectionData();
    ~CConnectionData() override;

    // Drops the record's session and resets it (under m_sessionMutex).
    void ResetSession();
    // The peer's address as text; empty (never a throw) when no connected
    // session is attached.
    std::string ConnectAddr();
    // True when bytes from the peer wait in the socket, not yet read (they
    // are not in m_bReceived yet); false with no connected session. One
    // system call; I/O thread.
    bool HasUnreadInput();

    boost::shared_ptr<NkAsioSession> m_session;
    utils::ThreadMutex m_sessionMutex;
};

// True while the connection has something of its own still to write: a plain
// write in flight, or a TLS send that is saved or not yet reported complete.
// User events bound to the end of writing wait while it holds.
bool IsBusySending(const CConnectionData* conn);
