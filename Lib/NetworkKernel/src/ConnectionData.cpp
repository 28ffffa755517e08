#include "NetworkKernel/ConnectionData.h"

#include <sys/socket.h>

#include <cstring>

#include "NetworkKernel/NetworkKernel.h"
#include "NetworkKernel/NetworkKernelSSL.h"
#include "NkAsioSession.h"
#include "nk_log.h"
#include "utils/legacy/thread.h"

namespace {
std::atomic<uint64_t> nextRecordId{1};
}

// ---- dispatchers

void CCallbackNetworkKernel::OnOutConnection(CConnectionData* conn, unsigned int ok) {
    if (conn->m_bSSLConnect && conn->m_lpNetworkKernelSSL) {
        conn->m_lpNetworkKernelSSL->OnOutConnection(conn, ok);
        return;
    }
    NKOnOutConnection(conn, ok);
}

int CCallbackNetworkKernel::OnRecvOperationComplete(CConnectionData* conn, unsigned char* data, unsigned int len) {
    if (conn->m_bSSL) return conn->m_lpNetworkKernelSSL->OnRecvOperationComplete(conn, data, len);
    return NKOnRecvOperationComplete(conn, data, len);
}

int CCallbackNetworkKernel::OnSendOperationComplete(CConnectionData* conn) {
    if (conn->m_bSSL) return conn->m_lpNetworkKernelSSL->OnSendOperationComplete(conn);
    return NKOnSendOperationComplete(conn);
}

void CCallbackNetworkKernel::OnClosingConnection(CConnectionData* conn) {
    if (conn->m_bSSL) {
        conn->m_lpNetworkKernelSSL->OnClosingConnection(conn);
        return;
    }
    NKOnClosingConnection(conn);
}

// ---- record

CNkAsioConnectionDataBase::CNkAsioConnectionDataBase()
    : m_iSocket(-1),
      m_lpNetworkKernel(nullptr),
      m_dwFree(1),
      m_dwPort(0),
      m_lpCallback(nullptr),
      m_lpNkCallback(nullptr),
      m_bSending(0),
      m_bReceiving(0),
      m_bClosed(1),
      m_bReceived(0),
      m_bSSL(0),
      m_bSSLConnect(0),
      m_lpNetworkKernelSSL(nullptr),
      m_id(nextRecordId.fetch_add(1)) {
    std::memset(m_szHost, 0, sizeof(m_szHost));
}

CNkAsioConnectionDataBase::~CNkAsioConnectionDataBase() {}

void CNkAsioConnectionDataBase::Reset() {
    m_bClosed = 1;
    m_bSSLConnect = 0;
    std::memset(m_szHost, 0, sizeof(m_szHost));
    m_bSending = 0;
    m_bReceiving = 0;
    m_bReceived = 0;
    m_dwFree.exchange(1);
}

int CNkAsioConnectionDataBase::SetSSL(unsigned int on, unsigned int arg) {
    if (on) {
        m_bSSL = 1;
        return m_ssl.Create(arg, static_cast<CConnectionData*>(this), m_lpNetworkKernelSSL);
    }
    if (m_bSSL) m_ssl.Destroy();
    m_bSSL = 0;
    return 1;
}

CConnectionData::CConnectionData() {}

CConnectionData::~CConnectionData() {
    CMutexLocker lock(&m_sessionMutex);
    m_session.reset();
}

void CConnectionData::ResetSession() {
    boost::shared_ptr<NkAsioSession> old;
    {
        CMutexLocker lock(&m_sessionMutex);
        old.swap(m_session);
        Reset();
    }
    // The session may go here, outside the lock.
}

std::string CConnectionData::ConnectAddr() {
    boost::shared_ptr<NkAsioSession> s;
    {
        CMutexLocker lock(&m_sessionMutex);
        s = m_session;
    }
    if (!s) return std::string();
    try {
        return s->remoteEndpointAddressToString();
    } catch (const std::exception& e) {
        NK_LOG(Debug, "ConnectAddr") << "conn " << Id() << ": " << e.what();
        return std::string();
    }
}

bool CConnectionData::HasUnreadInput() {
    boost::shared_ptr<NkAsioSession> s;
    {
        CMutexLocker lock(&m_sessionMutex);
        s = m_session;
    }
    return s && s->UnreadBytes() > 0;
}

bool IsBusySending(const CConnectionData* conn) {
    if (conn->m_bSending) return true;
    if (!conn->m_bSSL) return false;
    std::lock_guard<std::mutex> lock(conn->m_ssl.m_lock);
    return conn->m_ssl.m_dwSendLen != conn->m_ssl.m_dwSent || conn->m_ssl.m_bSendComplete != 0;
}

// ---- defaults of the base kernel

void CNetworkKernelBase::OutConnectionConnect(const char* host, int port, CConnectionData* conn) {
    std::vector<std::string> hosts;
    if (host) hosts.push_back(host);
    OutConnectionConnectEx(hosts, port, conn, utils::ModeAuto);
}

int CNetworkKernelBase::IsSocketError(CConnectionData* conn) {
    if (!conn || conn->m_iSocket == -1) return 1;
    int err = 0;
    socklen_t len = sizeof(err);
    if (::getsockopt(conn->m_iSocket, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
        CC_NK_LOG(Debug) << "CNetworkKernel::IsSocketError 1: TRUE";
        return 1;
    }
    if (err == 0) return 0;
    CC_NK_LOG(Error) << "CNetworkKernel::IsSocketError error = " << err;
    return 1;
}

int CNetworkKernelBase::UpgradeProtocolSSL(CConnectionData*) {
    CC_NK_LOG(Info) << "CNetworkKernel::UpgradeProtocolSSL: not supported";
    return 0;
}

bool CNetworkKernelBase::IsCurrentThreadNk() const { return pthread_equal(pthread_self(), GetNkThreadId()) != 0; }
