#include "proxy_server/ProxyConnect.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "proxy_server/ProxyServer.h"
#include "ps_log.h"

#include <NetworkKernel/NetworkKernelSSL.h>

long long CProxyProcessorLogin::SessionIdCounter = 0;
std::set<CProxyProcessorLogin*> CProxyProcessorLogin::s_asking;
std::map<unsigned, CProxyServerConnectProcessor*> CProxyBeforeLoginMap::m_conDataMap;
unsigned CProxyBeforeLoginMap::m_dwCurIndex = 0;
std::map<long long, CProxyProcessorServerControl*> CProxyConnections::m_controls;
int CProxyConnections::m_limit = 0;

using proxy_client::CProxyDataPacket;
using proxy_client::ReadU32;
using proxy_client::WriteI64;
using proxy_client::WriteU32;

namespace {

bool IsServerType(unsigned id) { return id == 115 || id == 1; }
bool IsClientType(unsigned id) { return id == 99 || id == 2 || id == 3 || id == 4; }

constexpr unsigned kFirstPacketCapacity = 16384;

}  // namespace

// ------------------------------------------------------------ login

void CProxyProcessorLogin::Init(CProxyServerConnectProcessor* owner) {
    m_connectProcessor = owner;
    m_connectionId = 0;
    std::lock_guard<std::mutex> lock(m_queryMutex);
    m_sessionId = -1;
}

void CProxyProcessorLogin::OnInputConnection(CConnectionData* connection) {
    m_accepted = false;
    m_request = ProxyHttpLoginRequest();
    m_beforeLoginIndex = CProxyBeforeLoginMap::AddConnection(m_connectProcessor);
    m_connectionId = static_cast<int64_t>(connection->Id());
    m_httpReceiver.Init(kHeaderBufferSize, m_headerBuffer, connection, this);
    m_httpReceiver.Reset();
    PS_LOG(Debug) << "CProxyProcessorLogin::OnInputConnection proxyConnectionId = " << m_connectionId;
    {
        std::lock_guard<std::mutex> lock(m_queryMutex);
        m_sessionId = -1;
    }
    if (!m_httpReceiver.Recv()) PS_LOG(Info) << "CProxyProcessorLogin: Could not recv HTTP";
}

int CProxyProcessorLogin::NKOnRecvOperationComplete(CConnectionData*, unsigned char*, unsigned int length) {
    if (!m_httpReceiver.OnDataRcvd(length)) {
        PS_LOG(Warning) << "CProxyProcessorLogin::NKOnRecvOperationComplete: HTTP OnDataRcvd error; proxyConnectionId = "
                        << m_connectionId;
        return 0;
    }
    return 1;
}

int CProxyProcessorLogin::NKOnSendOperationComplete(CConnectionData*) {
    if (!m_accepted)
        PS_LOG(Debug) << "CProxyProcessorLogin::NKOnSendOperationComplete: closing connection id = " << m_request.Id();
    return m_accepted ? 1 : 0;
}

void CProxyProcessorLogin::NKOnClosingConnection(CConnectionData*) { CloseConnection(); }

int CProxyProcessorLogin::OnProcessHTTPHeader(unsigned char* header, unsigned int length, unsigned int hasBody,
                                              unsigned int& wantBody) {
    PS_LOG(Debug) << "CProxyProcessorLogin::OnProcessHTTPHeader proxyConnectionId = " << m_connectionId;
    PS_LOG(Debug) << "\n" << HideAuthorization(std::string(reinterpret_cast<const char*>(header), length));
    wantBody = 0;
    DeleteFromBeforeLoginMap();
    if (hasBody) {
        PS_LOG(Warning) << "CProxyProcessorLogin::OnProcessHTTPHeader: Expected only HTTP header.";
        return SendProxyLoginError("Proxy server login bad http request!");
    }
    m_request = ProxyHttpLoginRequest();
    if (!m_request.Parse(reinterpret_cast<const char*>(header), length)) {
        PS_LOG(Info) << "CProxyProcessorLogin::OnProcessHTTPHeader: Parse HTTP login error";
        return SendProxyLoginError("Proxy server login bad http request!");
    }
    const unsigned type = m_request.TypeId();
    long long sessionId = 0;
    {
        std::lock_guard<std::mutex> lock(m_queryMutex);
        sessionId = m_sessionId = SessionIdCounter++;
        m_asking = IsServerType(type) || IsClientType(type);
        m_askedAt = ProxyNowMs();
    }
    CProxySessionBase* session = m_connectProcessor->Server()->Session();
    if (IsServerType(type)) {
        s_asking.insert(this);
        session->OnProcessServerConnect(m_request, sessionId, this);
        return 1;
    }
    if (IsClientType(type)) {
        m_request.SetId(0);
        s_asking.insert(this);
        session->OnProcessClientConnect(m_request, this);
        return 1;
    }
    return SendProxyLoginError("Unexpected client type!");
}

void CProxyProcessorLogin::OnSessionProcessed(CProxySessionBase::ProxySessionResult result) {
    long long id = -1;
    {
        std::lock_guard<std::mutex> lock(m_queryMutex);
        if (m_staleAnswers) {
            --m_staleAnswers;
            PS_LOG(Debug) << "CProxyProcessorLogin: a late session answer is dropped; proxyConnectionId = "
                          << m_connectionId;
            return;
        }
        if (!m_asking) {
            PS_LOG(Warning) << "CProxyProcessorLogin: a session answer without a query is dropped";
            return;
        }
        m_asking = false;
        id = m_sessionId;
    }
    PS_LOG(Debug) << "Session result: " << static_cast<int>(result);
    CNetworkKernel* kernel = m_connectProcessor->Kernel();
    if (kernel->SetUserCallbackCompleteEvent(this, 0, new SessionAnswer(id, result), kNkEventNone) == kNkEventNone) {
        PS_LOG(Error) << "CProxyProcessorLogin: the kernel's queue is full: the login is dropped; proxyConnectionId = "
                      << m_connectionId;
        kernel->CloseConnection(m_connectProcessor->Connection());
    }
}

void CProxyProcessorLogin::OnUserCallbackComplete(unsigned int, CallbackUserData* data) {
    auto* answer = static_cast<SessionAnswer*>(data);
    {
        std::lock_guard<std::mutex> lock(m_queryMutex);
        if (!answer || answer->sessionId != m_sessionId) {
            PS_LOG(Debug) << "CProxyProcessorLogin: the session answer of a closed login is dropped";
            return;
        }
    }
    s_asking.erase(this);
    PS_LOG(Debug) << "CProxyProcessorLogin::ProcessSessionConnect: uin = " << m_request.Uin();
    switch (answer->result) {
    case CProxySessionBase::ProxySessionOk:
        RegisterConnection();
        break;
    case CProxySessionBase::ProxySessionAuthFailed:
        SendProxyLoginError("Auth failed!");
        break;
    case CProxySessionBase::ProxySessionNotAvailable:
        SendProxyLoginError("Not available!");
        break;
    case CProxySessionBase::ProxySessionConnectionLimit:
        SendProxyLoginError("Connection limit!");
        break;
    default:
        SendProxyLoginError("Unexpected error!");
        break;
    }
}

void CProxyProcessorLogin::AbandonQuery() {
    std::lock_guard<std::mutex> lock(m_queryMutex);
    if (m_asking) ++m_staleAnswers;
    m_asking = false;
    m_sessionId = -1;
    s_asking.erase(this);
}

void CProxyProcessorLogin::CheckSessionTimeouts(int64_t now, int64_t waitMs) {
    std::vector<CProxyProcessorLogin*> overdue;
    for (CProxyProcessorLogin* p : s_asking) {
        std::lock_guard<std::mutex> lock(p->m_queryMutex);
        if (p->m_asking && now - p->m_askedAt >= waitMs) overdue.push_back(p);
    }
    for (CProxyProcessorLogin* p : overdue) {
        {
            std::lock_guard<std::mutex> lock(p->m_queryMutex);
            ++p->m_staleAnswers;
            p->m_asking = false;
            p->m_sessionId = -1;
        }
        s_asking.erase(p);
        p->SendProxyLoginError("Session did not answer!");
    }
}

bool CProxyProcessorLogin::RegisterConnection() {
    const unsigned type = m_request.TypeId();
    if (IsServerType(type)) {
        PS_LOG(Debug) << "CProxyProcessorLogin::RegisterConnection: Begin register server connection";
        if (m_request.Id() == 0) {
            if (m_connectProcessor->RegisterServerControlConnection(m_request)) return SendProxyLoginSuccess();
            // The login processor has the connection back: the refusal's
            // send completion closes it.
            return SendProxyLoginError("Register server control connection error! Already exists!");
        }
        PS_LOG(Debug) << "CProxyProcessorLogin::RegisterConnection: Register server connection " << m_request.Id();
        PS_LOG(Warning) << "CProxyServerConnectProcessor::RegisterServerDataConnection: "
                        << "Unexpected data connection from " << m_request.Uin() << " (ID: " << m_request.Id()
                        << "). Most likely it took camcore too much time to connect";
        return SendProxyLoginError("Register server data connection error!");
    }
    if (IsClientType(type)) {
        if (!CProxyConnections::GetServerControl(m_request.Uin()))
            PS_LOG(Info) << "CProxyProcessorLogin::ContinueRegisterClientConnection: Control connection doesn't exist!";
        return SendProxyLoginError("There is no available free data connections in the pool!");
    }
    return SendProxyLoginError("Unexpected client type!");
}

bool CProxyProcessorLogin::SendProxyLoginSuccess() {
    m_accepted = true;
    ProxyHttpLoginResponse r;
    r.SetStatusCode(ProxyHttpLoginResponse::kOk);
    r.SetUIN(m_request.Uin());
    PS_LOG(Trace) << "CProxyProcessorLogin::SendProxyLoginSuccess: HTTP proxyConnectionId = " << m_connectionId;
    return SendHttpData(r.ToString());
}

bool CProxyProcessorLogin::SendProxyLoginError(const char* reason) {
    m_accepted = false;
    PS_LOG(Debug) << "CProxyProcessorLogin: " << reason << "; proxyConnectionId = " << m_connectionId;
    ProxyHttpLoginResponse r;
    r.SetStatusCode(ProxyHttpLoginResponse::kUnauthorized);
    r.SetUIN(m_request.Uin());
    return SendHttpData(r.ToString());
}

bool CProxyProcessorLogin::SendHttpData(const std::string& text) {
    if (text.size() >= kHeaderBufferSize) {
        PS_LOG(Warning) << "CProxyProcessorLogin::SendHttpData: send len too big " << text.size();
        return false;
    }
    std::memcpy(m_headerBuffer, text.data(), text.size());
    PS_LOG(Trace) << "\n" << text;
    if (!m_connectProcessor->Kernel()->SendData(m_connectProcessor->Connection(), m_headerBuffer,
                                                static_cast<unsigned>(text.size()))) {
        PS_LOG(Info) << "CProxyProcessorLogin::SendHttpData: Perhaps connection closed";
        return false;
    }
    return true;
}

void CProxyProcessorLogin::DeleteFromBeforeLoginMap() {
    if (m_beforeLoginIndex && !CProxyBeforeLoginMap::DeleteConnection(m_beforeLoginIndex))
        PS_LOG(Debug) << "CProxyProcessorLogin::DeleteFromBeforeLoginMap: Connection does not exist";
    m_beforeLoginIndex = 0;
}

void CProxyProcessorLogin::ProcessSessionDisconnect(bool reportServer) {
    PS_LOG(Debug) << "CProxyProcessorLogin::ProcessSessionDisconnect: uin = " << m_request.Uin();
    DeleteFromBeforeLoginMap();
    long long sessionId = -1;
    {
        std::lock_guard<std::mutex> lock(m_queryMutex);
        sessionId = m_sessionId;
    }
    AbandonQuery();
    if (m_request.Uin() == 0 || !m_accepted) return;
    m_accepted = false;
    CProxySessionBase* session = m_connectProcessor->Server()->Session();
    const unsigned type = m_request.TypeId();
    if (IsServerType(type)) {
        if (reportServer) session->OnServerDisconnected(m_request, sessionId);
    } else if (IsClientType(type)) {
        session->OnClientDisconnected(m_request);
    }
}

// --------------------------------------------------------- server control

void CProxyProcessorServerControl::Init(CProxyServerConnectProcessor* owner) { m_owner = owner; }

bool CProxyProcessorServerControl::Activate(const ProxyHttpLoginRequest& request) {
    m_uin = request.Uin();
    m_replySent = false;
    m_reportOffline = true;
    m_sending = false;
    m_lastPing = ProxyNowMs();
    if (!m_packet.Storage() && !m_packet.Create(CProxyDataPacket::kHeaderSize, kFirstPacketCapacity, 1)) {
        PS_LOG(Error) << "CProxyProcessorServerControl::Activate: packet alloc failed; UIN = " << m_uin;
        return false;
    }
    return true;
}

void CProxyProcessorServerControl::OnGetDataBlockLength(unsigned char* header, unsigned int& length) {
    length = ReadU32(header + 4);
    m_packet.m_dwDataLen = length;
    // A payload over the limit finds no room, and the reader fails.
    if (length > kMaxPayload || !m_packet.CheckRecvPacketData()) m_packet.m_dwDataLen = 0;
}

int CProxyProcessorServerControl::NKOnSendOperationComplete(CConnectionData* connection) {
    m_sending = false;
    if (m_replySent) return 1;
    // The 200 reply is out: the server now speaks packets.
    m_replySent = true;
    m_owner->SetServerReady();
    m_reader.Init(&m_packet, connection, this);
    if (!m_reader.RecvPacket()) {
        PS_LOG(Warning) << "CProxyProcessorServerControl: cannot read packets; UIN = " << m_uin;
        return 0;
    }
    return 1;
}

int CProxyProcessorServerControl::NKOnRecvOperationComplete(CConnectionData*, unsigned char*, unsigned int) {
    unsigned complete = 0;
    if (!m_reader.OnDataRcvd(&complete)) {
        PS_LOG(Warning) << "CProxyProcessorServerControl: bad packet (payload of " << ReadU32(m_packet.Header() + 4)
                        << " bytes, at most " << kMaxPayload << "); UIN = " << m_uin << ", connection "
                        << m_owner->Connection()->Id() << " closed";
        return 0;
    }
    if (complete && !ProcessPacket()) return 0;
    if (complete && !m_reader.RecvPacket()) return 0;
    return 1;
}

bool CProxyProcessorServerControl::ProcessPacket() {
    const uint32_t command = ReadU32(m_packet.Header());
    if (command == CProxyClientProcessorControl::kPing) {
        m_lastPing = ProxyNowMs();
        return SendPing();
    }
    PS_LOG(Debug) << "CProxyProcessorServerControl: command " << command << " of " << m_packet.m_dwDataLen
                  << " bytes from UIN = " << m_uin;
    return true;
}

bool CProxyProcessorServerControl::SendPing() {
    // Pings come every few seconds: one still being sent answers this one.
    if (m_sending) return true;
    WriteU32(m_pingOut, CProxyClientProcessorControl::kPing);
    WriteU32(m_pingOut + 4, 8);
    WriteI64(m_pingOut + 8, 0);
    m_sending = true;
    if (!m_owner->Kernel()->SendData(m_owner->Connection(), m_pingOut, 16)) {
        m_sending = false;
        PS_LOG(Info) << "CProxyProcessorServerControl: cannot answer the ping; UIN = " << m_uin;
        return false;
    }
    return true;
}

void CProxyProcessorServerControl::NKOnClosingConnection(CConnectionData*) {
    CProxyConnections::RemoveServerControl(this);
}

void CProxyProcessorServerControl::CloseConnection() { m_owner->CloseConnection(); }

// ------------------------------------------------------- connect processor

bool CProxyServerConnectProcessor::Create(CProxyServer* server, CConnectionData* slot) {
    m_server = server;
    m_kernel = server->Kernel();
    m_connection = slot;
    m_activeProcessor = nullptr;
    m_login.Init(this);
    m_control.Init(this);
    return true;
}

void CProxyServerConnectProcessor::NKOnInConnection(CConnectionData* connection) {
    m_connection = connection;
    m_open = true;
    m_activeProcessor = &m_login;
    if (m_server->UsesTls()) {
        auto* tls = static_cast<CNetworkKernelSSL*>(m_kernel);
        if (!tls->AcceptProtocolSSL(connection)) {
            PS_LOG(Warning) << "CProxyServerConnectProcessor: TLS refused on connection " << connection->Id();
            m_kernel->CloseConnection(connection);
            return;
        }
    }
    m_login.OnInputConnection(connection);
}

int CProxyServerConnectProcessor::NKOnRecvOperationComplete(CConnectionData* c, unsigned char* data,
                                                            unsigned int length) {
    return m_activeProcessor ? m_activeProcessor->NKOnRecvOperationComplete(c, data, length) : 0;
}

int CProxyServerConnectProcessor::NKOnSendOperationComplete(CConnectionData* c) {
    return m_activeProcessor ? m_activeProcessor->NKOnSendOperationComplete(c) : 0;
}

int CProxyServerConnectProcessor::NKOnUserOperationComplete(CConnectionData* c, unsigned int id, void* data) {
    return m_activeProcessor ? m_activeProcessor->NKOnUserOperationComplete(c, id, data) : 1;
}

void CProxyServerConnectProcessor::NKOnClosingConnection(CConnectionData* c) {
    const bool control = m_activeProcessor == &m_control;
    m_login.ProcessSessionDisconnect(control ? m_control.ReportOffline() : true);
    if (m_activeProcessor && m_activeProcessor != &m_login) m_activeProcessor->NKOnClosingConnection(c);
    m_login.NKOnClosingConnection(c);
    m_open = false;
}

void CProxyServerConnectProcessor::CloseConnection() {
    if (m_open) m_kernel->CloseConnection(m_connection);
}

bool CProxyServerConnectProcessor::RegisterServerControlConnection(const ProxyHttpLoginRequest& request) {
    if (!m_control.Activate(request)) return false;
    if (!CProxyConnections::AddServerControl(&m_control)) {
        PS_LOG(Error) << "CProxyServer::RegisterServerControlConnection: Add server control error!";
        return false;
    }
    // Registered first, then active: its completions start with the 200.
    m_activeProcessor = &m_control;
    return true;
}

void CProxyServerConnectProcessor::SetServerReady() { m_server->Session()->OnServerReady(m_login.Request()); }

void CProxyServerConnectProcessor::UpdateConnectTickCount() { m_connectTime = ProxyNowMs(); }

int64_t CProxyServerConnectProcessor::GetConnectTickCountDelta() const { return ProxyNowMs() - m_connectTime; }

// --------------------------------------------------------- before login

unsigned CProxyBeforeLoginMap::AddConnection(CProxyServerConnectProcessor* processor) {
    m_dwCurIndex = m_dwCurIndex == 0xFFFFFFFFu ? 1 : m_dwCurIndex + 1;
    processor->UpdateConnectTickCount();
    m_conDataMap[m_dwCurIndex] = processor;
    return m_dwCurIndex;
}

bool CProxyBeforeLoginMap::DeleteConnection(unsigned index) { return m_conDataMap.erase(index) != 0; }

void CProxyBeforeLoginMap::CheckConnections(CNetworkKernel* kernel, int64_t waitMs) {
    for (auto it = m_conDataMap.begin(); it != m_conDataMap.end();) {
        const int64_t age = it->second->GetConnectTickCountDelta();
        if (age < waitMs) {
            ++it;
            continue;
        }
        PS_LOG(Info) << "CProxyBeforeLoginMap::CheckConnections: Close connection " << it->second->Connection()->Id()
                     << " Timeout = " << age;
        kernel->CloseConnection(it->second->Connection());
        it = m_conDataMap.erase(it);
    }
}

// ------------------------------------------------------------- registry

bool CProxyConnections::AddServerControl(CProxyProcessorServerControl* control) {
    const bool known = m_controls.count(control->Uin()) != 0;
    if (!known && m_limit > 0 && control->Uin() < kServerUinLimit) {
        size_t servers = 0;
        for (auto& e : m_controls)
            if (e.first < kServerUinLimit) ++servers;
        if (servers >= static_cast<size_t>(m_limit)) {
            PS_LOG(Warning) << "CProxyConnections: CTL limit of " << m_limit << " reached; UIN = " << control->Uin()
                            << " refused";
            return false;
        }
    }
    CProxyProcessorServerControl*& slot = m_controls[control->Uin()];
    if (slot && slot != control) {
        PS_LOG(Info) << "CProxyConnections: CTL of UIN = " << control->Uin() << " replaced by a newer one";
        slot->SetReportOffline(false);
        slot->CloseConnection();
    }
    slot = control;
    PS_LOG(Debug) << "CProxyConnections: CTL added, UIN = " << control->Uin();
    return true;
}

void CProxyConnections::RemoveServerControl(CProxyProcessorServerControl* control) {
    auto it = m_controls.find(control->Uin());
    if (it != m_controls.end() && it->second == control) {
        m_controls.erase(it);
        PS_LOG(Debug) << "CProxyConnections: CTL removed, UIN = " << control->Uin();
    }
}

CProxyProcessorServerControl* CProxyConnections::GetServerControl(long long uin) {
    auto it = m_controls.find(uin);
    return it == m_controls.end() ? nullptr : it->second;
}

void CProxyConnections::CloseServerControl(long long uin) {
    if (CProxyProcessorServerControl* c = GetServerControl(uin)) c->CloseConnection();
}

void CProxyConnections::CloseAll() {
    std::vector<CProxyProcessorServerControl*> all;
    for (auto& e : m_controls) all.push_back(e.second);
    m_controls.clear();
    for (CProxyProcessorServerControl* c : all) c->CloseConnection();
}

void CProxyConnections::CheckServerControlPingTimeout(int64_t now, int64_t timeoutMs) {
    std::vector<CProxyProcessorServerControl*> late;
    for (auto& e : m_controls)
        if (now - e.second->LastPing() >= timeoutMs) late.push_back(e.second);
    for (CProxyProcessorServerControl* c : late) {
        PS_LOG(Info) << "CProxyConnections: CTL of UIN = " << c->Uin() << " sent no ping for " << now - c->LastPing()
                     << " ms: closed";
        c->CloseConnection();
    }
}

void CProxyConnections::SetConnectionLimit(int limit) {
    m_limit = limit > 0 ? limit : 0;
    PS_LOG(Info) << "CProxyConnections: connection limit " << m_limit;
}

bool CProxyConnections::PrintStats(const std::string& folder, const std::string& name) {
    if (folder.empty() || name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        PS_LOG(Error) << "CProxyConnections::PrintStats: refused: \"" << name << "\" is no file name in the stats folder"
                      << (folder.empty() ? " (none set)" : "");
        return false;
    }
    size_t servers = 0, others = 0;
    for (auto& e : m_controls) (e.first < kServerUinLimit ? servers : others)++;
    const std::string text = "CTL Servers: " + std::to_string(servers) + "\nCTL Others: " + std::to_string(others) +
                             "\nConnection limit: " + std::to_string(m_limit) + "\n";
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int fd = dir < 0 ? -1 : ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    const int openError = errno;
    if (dir >= 0) ::close(dir);
    if (fd < 0) {
        PS_LOG(Error) << "CProxyConnections::PrintStats: cannot write " << folder << "/" << name << ": "
                      << std::strerror(openError);
        return false;
    }
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    PS_LOG(Info) << "CProxyConnections::PrintStats: " << folder << "/" << name << (ok ? " written" : " not written");
    return ok;
}
