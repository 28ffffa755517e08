#include "proxy_client/RemoteService.h"

#include <cstring>

#include "pc_log.h"
#include "proxy_client/ProxyClientProcessor.h"

bool ParseTunnelTarget(const unsigned char* payload, uint32_t size, std::string* host, int* port) {
    const uint32_t limit = size < 128 ? size : 128;
    const void* nul = payload && limit ? std::memchr(payload, 0, limit) : nullptr;
    if (!nul) return false;
    const uint32_t hostLen = static_cast<uint32_t>(static_cast<const unsigned char*>(nul) - payload);
    if (uint64_t(hostLen) + 5 > size) return false;
    host->assign(reinterpret_cast<const char*>(payload), hostLen);
    *port = static_cast<int>(proxy_client::ReadU32(payload + hostLen + 1));
    return true;
}

// ------------------------------------------------------------ service side

void CRemoteServiceClientProcessor::NKOnOutConnection(CConnectionData* conn, unsigned int ok) {
    if (!ok) {
        PC_LOG(Error) << "the remote service tunnel: the service at " << conn->m_szHost << ":" << conn->m_dwPort
                      << " cannot be reached; the viewer's tunnel is closed";
        CDataExchangerBase* pair = m_lpPair;
        m_lpPair = nullptr;
        if (pair) pair->CloseConnection();
        return;
    }
    m_lpConnection = conn;
    if (!m_lpPair) {
        // The relay side went away while this connection was being made.
        CloseConnection();
        return;
    }
    m_lpPair->SetPairDataExchange(this);
    if (m_lpConnection && !RecvData()) {
        // A tunnel that cannot read one side is no tunnel: both sides close.
        PC_LOG(Warning) << "the remote service tunnel to " << conn->m_szHost << ":" << conn->m_dwPort
                        << " is closed: the service's side cannot be read";
        CloseConnection();
    }
}

int CRemoteServiceClientProcessor::NKOnRecvOperationComplete(CConnectionData*, unsigned char* data,
                                                            unsigned int len) {
    if (!m_lpPair) return 0;
    if (!m_lpPair->SendData(data, len)) {
        PC_LOG(Debug) << "CCamCoreServiceProcessor::NKOnRecvOperationComplete: Send failed!";
        return 0;
    }
    return 1;
}

int CRemoteServiceClientProcessor::NKOnSendOperationComplete(CConnectionData*) {
    if (!m_lpPair) return 0;
    if (!m_lpPair->RecvData()) {
        PC_LOG(Debug) << "CRemoteServiceClientProcessor::NKOnSendOperationComplete: continue recv failed!";
        return 0;
    }
    return 1;
}

void CRemoteServiceClientProcessor::NKOnClosingConnection(CConnectionData*) {
    PC_LOG(Trace) << "CRemoteServiceClientProcessor::NKOnClosingConnection";
    // The kernel has closed this side already: only the pair is left to close.
    m_lpConnection = nullptr;
    CloseConnection();
}

int CRemoteServiceClientProcessor::RecvData() {
    if (!m_lpConnection) return 0;
    return m_lpConnection->m_lpNetworkKernel->RecieveData(m_lpConnection, m_buffer, sizeof(m_buffer), 0, 0);
}

int CRemoteServiceClientProcessor::SendData(unsigned char* data, unsigned int length) {
    if (!m_lpConnection) return 0;
    return m_lpConnection->m_lpNetworkKernel->SendData(m_lpConnection, data, length);
}

void CRemoteServiceClientProcessor::CloseConnection() {
    if (CDataExchangerBase* pair = m_lpPair) {
        m_lpPair = nullptr;
        pair->CloseConnection();
    }
    if (CConnectionData* conn = m_lpConnection) {
        m_lpConnection = nullptr;
        conn->m_lpNetworkKernel->CloseConnection(conn);
    }
}

void CRemoteServiceClientProcessor::DropPair(CConnectionData* slot) {
    m_lpPair = nullptr;
    m_lpConnection = nullptr;
    if (slot->m_lpNetworkKernel) slot->m_lpNetworkKernel->CloseConnection(slot);
}

int CRemoteServiceClient::Start(unsigned int connectionCount, CNetworkKernel* kernel) {
    m_lpNetworkKernel = kernel;
    m_poolClosed.ResetCondition();
    if (!m_pool.Create(connectionCount, 4, kernel, this, 0, "RemoteServiceOut")) {
        PC_LOG(Error) << "the remote service tunnel cannot start: its " << connectionCount
                      << " connections cannot be made (out of memory?)";
        return 0;
    }
    m_bStarted = true;
    return 1;
}

void CRemoteServiceClient::Stop() {
    if (!m_bStarted) return;
    m_bStarted = false;
    m_pool.Destroy();
    uint32_t timedOut = 0;
    if (!m_poolClosed.WaitCondition(3000, &timedOut))
        PC_LOG(Error) << "the remote service tunnel's stop: its connections did not close within 3 s";
}

int CRemoteServiceClient::Connect(const char* host, int port, CDataExchangerBase* pair) {
    CConnectionData* slot = m_pool.GetFreeConnection();
    if (!slot) {
        PC_LOG(Warning) << "the remote service tunnel to " << host << ":" << port
                        << " is not made: all its connections are in use";
        return 0;
    }
    static_cast<CRemoteServiceClientProcessor*>(slot->m_lpCallback)->SetPairDataExchange(pair);
    std::snprintf(slot->m_szHost, sizeof(slot->m_szHost), "%s", host);
    slot->m_dwPort = static_cast<uint32_t>(port);
    m_lpNetworkKernel->OutConnectionConnect(host, port, slot);
    return 1;
}

void CRemoteServiceClient::DropPair(CDataExchangerBase* pair) {
    m_pool.ForEachNonFreeConnection([pair](CConnectionData* slot) {
        auto* p = dynamic_cast<CRemoteServiceClientProcessor*>(slot->m_lpCallback);
        if (p && p->Pair() == pair) p->DropPair(slot);
    });
}

// ------------------------------------------------------------ relay side

void CServiceProcessor::Init(CRemoteServiceServer* server, unsigned int targetMode) {
    m_lpServer = server;
    m_dwTargetMode = targetMode;
    m_dwHaveSettings = 0;
}

int CServiceProcessor::OnCreate(CProxyClientProcessor* owner) {
    m_lpOwner = owner;
    m_lpNetworkKernel = nullptr;
    return 1;
}

void CServiceProcessor::OnDestroy() {
    // A service connection still being made must not find this object later.
    if (m_lpServer && !m_lpPair) m_lpServer->Client().DropPair(this);
    m_lpConnection = nullptr;
    m_lpNetworkKernel = nullptr;
}

int CServiceProcessor::OnSwitch(CConnectionData* conn) {
    m_lpNetworkKernel = conn->m_lpNetworkKernel;
    m_lpConnection = conn;
    m_lpPair = nullptr;
    m_dwHaveSettings = 0;
    PC_LOG(Trace) << "OnSwitch: Have settings: " << m_dwHaveSettings;
    if (m_dwTargetMode == 1) {
        if (!m_packet.Storage() && !m_packet.CreateFromExistBuf(8, 2048, m_buffer)) {
            PC_LOG(Error) << "the remote service tunnel: a connection's buffer cannot be made (out of memory?)";
            return 0;
        }
        m_packet.m_dwDataLen = 0;
        m_reciever.Init(&m_packet, conn, this);
        if (!m_reciever.RecvPacket()) {
            PC_LOG(Debug) << "CServiceProcessor::OnSwitch: recv data failed!";
            return 0;
        }
        return 1;
    }
    if (!m_lpServer->Client().Connect(m_lpServer->ServiceHost().c_str(), m_lpServer->ServicePort(), this)) {
        PC_LOG(Debug) << "CServiceProcessor::OnSwitch: remote service connection failed!";
        return 0;
    }
    return 1;
}

void CServiceProcessor::OnGetDataBlockLength(unsigned char* header, unsigned int& length) {
    m_packet.m_dwDataLen = proxy_client::ReadU32(header + 4);
    if (m_packet.m_dwDataLen > m_packet.DataCapacity()) m_packet.m_dwDataLen = 0;
    length = m_packet.m_dwDataLen;
}

int CServiceProcessor::OnRecvOperationComplete(CConnectionData*, unsigned char* data, unsigned int length) {
    PC_LOG(Trace) << "Have settings: " << m_dwHaveSettings;
    if (m_dwTargetMode == 1 && !m_dwHaveSettings) {
        unsigned int complete = 0;
        if (!m_reciever.OnDataRcvd(&complete)) return 0;
        if (!complete) return 1;
        std::string host;
        int port = 0;
        if (!ParseTunnelTarget(m_packet.Data(), m_packet.m_dwDataLen, &host, &port)) {
            PC_LOG(Warning) << "the remote service tunnel: the relay's request names no service ("
                            << m_packet.m_dwDataLen << " bytes); refused";
            return 0;
        }
        PC_LOG(Debug) << "Tunnel to " << host << ":" << port;
        if (!m_lpServer->IsAllowedTarget(host, port)) {
            PC_LOG(Warning) << "the remote service tunnel to " << host << ":" << port
                            << " is refused: it is not among the tunnel's targets";
            return 0;
        }
        if (!m_lpServer->Client().Connect(host.c_str(), port, this)) {
            PC_LOG(Debug) << "CServiceProcessor::OnSwitch: remote service connection failed!";
            return 0;
        }
        m_dwHaveSettings = 1;
        return 1;
    }
    if (!m_lpPair) return 0;
    if (!m_lpPair->SendData(data, length)) {
        PC_LOG(Debug) << "CServiceProcessor::OnRecvOperationComplete: Send failed!";
        return 0;
    }
    return 1;
}

int CServiceProcessor::OnSendOperationComplete(CConnectionData*) {
    if (!m_lpPair) return 0;
    if (!m_lpPair->RecvData()) {
        PC_LOG(Debug) << "CServiceProcessor::OnSendOperationComplete: continue recv failed!";
        return 0;
    }
    return 1;
}

void CServiceProcessor::OnClosingConnection(CConnectionData*) {
    PC_LOG(Trace) << "CServiceProcessor::OnClosingConnection";
    // The relay side is closed already; close the service side.
    m_lpConnection = nullptr;
    CloseConnection();
}

void CServiceProcessor::SetPairDataExchange(CDataExchangerBase* pair) {
    m_lpPair = pair;
    if (!RecvData()) {
        PC_LOG(Warning) << "the remote service tunnel is closed: the relay's side cannot be read";
        m_lpPair = nullptr;
        pair->CloseConnection();
    }
}

int CServiceProcessor::RecvData() {
    if (!m_lpConnection || !m_lpNetworkKernel) return 0;
    return m_lpNetworkKernel->RecieveData(m_lpConnection, m_buffer, 2048, 0, 0);
}

int CServiceProcessor::SendData(unsigned char* data, unsigned int length) {
    if (!m_lpConnection || !m_lpNetworkKernel) return 0;
    return m_lpNetworkKernel->SendData(m_lpConnection, data, length);
}

void CServiceProcessor::CloseConnection() {
    if (CDataExchangerBase* pair = m_lpPair) {
        m_lpPair = nullptr;
        pair->CloseConnection();
    } else if (m_lpServer) {
        m_lpServer->Client().DropPair(this);
    }
    if (m_lpConnection) {
        m_lpConnection = nullptr;
        if (m_lpOwner) m_lpOwner->CloseConnection();
    }
}

// ------------------------------------------------------------ the server

CRemoteServiceServer::CRemoteServiceServer(const char* serviceHost, int servicePort, int connectionCount)
    : m_serviceHost(serviceHost ? serviceHost : ""), m_servicePort(servicePort), m_connectionCount(connectionCount),
      m_dwTargetMode(0) {}

CRemoteServiceServer::CRemoteServiceServer(int connectionCount, const Targets& allowed)
    : m_serviceHost("empty"), m_servicePort(0), m_connectionCount(connectionCount), m_dwTargetMode(1),
      m_allowed(allowed) {}

CRemoteServiceServer::~CRemoteServiceServer() { Stop(); }

bool CRemoteServiceServer::IsAllowedTarget(const std::string& host, int port) const {
    for (const auto& t : m_allowed)
        if (t.first == host && t.second == port) return true;
    return false;
}

int CRemoteServiceServer::Start(long long uin, const char* password) {
    const int r =
        CProxyClientBase::Start(uin, password, static_cast<unsigned>(m_connectionCount), &m_networkKernel);
    if (!r && m_bKernelUp) {
        m_client.Stop();
        m_networkKernel.Stop();
        m_networkKernel.Destroy();
        m_bKernelUp = false;
    }
    return r;
}

int CRemoteServiceServer::OnStart() {
    const unsigned count = static_cast<unsigned>(m_connectionCount > 0 ? m_connectionCount : 1);
    if (!m_networkKernel.Create(0, 2 * count, 0)) {
        PC_LOG(Error) << "the remote service tunnel cannot start: its network service cannot be made (out of memory?)";
        return 0;
    }
    if (!m_networkKernel.Start()) {
        PC_LOG(Error) << "the remote service tunnel cannot start: its network service's threads cannot start";
        m_networkKernel.Destroy();
        return 0;
    }
    if (!m_client.Start(count, &m_networkKernel)) {
        PC_LOG(Debug) << "Remote service client start failed!";
        m_networkKernel.Stop();
        m_networkKernel.Destroy();
        return 0;
    }
    m_bKernelUp = true;
    return 1;
}

void CRemoteServiceServer::Stop() {
    if (!m_bKernelUp) return;
    m_stopWait.ResetCondition();
    CProxyClientBase::Stop(this, 0);
    uint32_t timedOut = 0;
    if (!m_stopWait.WaitCondition(5000, &timedOut))
        PC_LOG(Error) << "the remote service tunnel's stop: its link to the relay did not stop within 5 s";
    m_client.Stop();
    m_networkKernel.Stop();
    m_networkKernel.Destroy();
    m_bKernelUp = false;
}

void CRemoteServiceServer::OnClosingConnection(unsigned int, unsigned int remaining) {
    if (remaining == 0) PC_LOG(Trace) << "CRemoteServiceServer::OnClosingConnection: OK";
}

CProxyClientProcessorBase* CRemoteServiceServer::AllocUserProxyClientProcessor() {
    CServiceProcessor* p = new CServiceProcessor();
    p->Init(this, m_dwTargetMode);
    return p;
}

void CRemoteServiceServer::OnCallbackStopComplete(unsigned int) { m_stopWait.SetCondition(); }

// ------------------------------------------------------------ the front

struct CRemoteServiceServer2::Private {
    std::unique_ptr<CRemoteServiceServer> server;
};

CRemoteServiceServer2::CRemoteServiceServer2() : d_(new Private) {}

CRemoteServiceServer2::~CRemoteServiceServer2() { Stop(); }

CRemoteServiceServer* CRemoteServiceServer2::Server() { return d_->server.get(); }

bool CRemoteServiceServer2::Start(const Settings& s) {
    std::string host = s.serviceHost;
    int port = s.servicePort;
    if (host.empty()) {
        host = "127.0.0.1";
        port = 22;
    }
    if (s.proxyPort < 1 || s.proxyPort > 65535 || port < 1 || port > 65535) return false;
    std::unique_ptr<CRemoteServiceServer> server(new CRemoteServiceServer(host.c_str(), port, s.connectionCount));
    server->Address().Init(nullptr, s.proxyHost.c_str(), s.proxyPort);
    const long long uin =
        static_cast<long long>((static_cast<uint64_t>(s.uinHighByte & 0xFF) << 56) | s.uin);
    if (!server->Start(uin, s.password.c_str())) return false;
    std::unique_ptr<CRemoteServiceServer> old(d_->server.release());
    d_->server = std::move(server);
    if (old) old->Stop();
    return true;
}

void CRemoteServiceServer2::Stop() {
    if (d_->server) {
        d_->server->Stop();
        d_->server.reset();
    }
}
