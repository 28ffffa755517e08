#include "proxy_server/ProxyConnect.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <json/writer.h>

#include "proxy_server/ProxyServer.h"
#include "proxy_server/WaitingMaps.h"
#include "ps_log.h"
#include "utils/time.h"

#include <NetworkKernel/NetworkKernelSSL.h>

long long CProxyProcessorLogin::SessionIdCounter = 0;
std::set<CProxyProcessorLogin*> CProxyProcessorLogin::s_asking;
std::map<unsigned, CProxyServerConnectProcessor*> CProxyBeforeLoginMap::m_conDataMap;
unsigned CProxyBeforeLoginMap::m_dwCurIndex = 0;
std::map<std::string, CProxyLoginGate::Entry> CProxyLoginGate::m_entries;
unsigned CProxyLoginGate::m_open = 0;
unsigned CProxyLoginGate::m_capacity = 0;
std::map<long long, CProxyConnections::SERVER_CONTROL> CProxyConnections::m_serverControlMap;
uint64_t CProxyConnections::m_serverControlsRemoved = 0;
std::vector<std::pair<long long, CProxyConnections::SERVER_CONTROL*>> CProxyConnections::m_walk;
size_t CProxyConnections::m_walkCleared = 0;
bool CProxyConnections::m_walking = false;
std::map<CProxyProcessorServerControl*, int64_t> CProxyConnections::m_leaving;
std::map<unsigned, CProxyProcessorClientDataBase*> CProxyConnections::m_clientDataMap;
unsigned CProxyConnections::m_dwCurClientMapId = 0;
int CProxyConnections::m_limit = 0;

using proxy_client::ReadU32;
using proxy_client::WriteI64;
using proxy_client::WriteU32;

namespace {

bool IsServerType(unsigned id) { return id == 115 || id == 1; }
bool IsClientType(unsigned id) { return id == 99 || id == 2 || id == 3 || id == 4; }

constexpr unsigned kFirstPacketCapacity = 16384;
// Ping answers of UINs up to this one may carry the relay's clock.
constexpr long long kServerUinLimitForClock = 1000000000000LL;
// When a login the session did not answer in time is told to try again.
constexpr int64_t kUnansweredRetryMs = 5000;
// A client that waited the whole client wait for a data connection.
constexpr int64_t kPoolWaitRetryMs = 1000;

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
    m_heard = false;
    m_request = ProxyHttpLoginRequest();
    m_beforeLoginIndex = CProxyBeforeLoginMap::AddConnection(m_connectProcessor);
    m_connectionId = static_cast<int64_t>(connection->Id());
    m_httpReceiver.Init(kHeaderBufferSize, m_headerBuffer, connection, this);
    // Heads too long come as often as any peer sends one: one line a minute.
    static utils::LogLimit overflowLines;
    m_httpReceiver.SetOverflowLines(&overflowLines);
    m_httpReceiver.Reset();
    PS_LOG(Debug) << "CProxyProcessorLogin::OnInputConnection proxyConnectionId = " << m_connectionId;
    {
        std::lock_guard<std::mutex> lock(m_queryMutex);
        m_sessionId = -1;
    }
    utils::LogHeld held;
    const std::string& from = m_connectProcessor->PeerAddress();
    if (!m_httpReceiver.Recv() && m_connectProcessor->Server()->PeerLine("recv", from, &held))
        PS_LOG(Info) << "the relay: a connection from " << from << " cannot be read for its login; closed" << held;
}

int CProxyProcessorLogin::NKOnRecvOperationComplete(CConnectionData*, unsigned char*, unsigned int length) {
    if (length) m_heard = true;
    if (!m_httpReceiver.OnDataRcvd(length)) {
        utils::LogHeld held;
        if (m_connectProcessor->Server()->PeerLine("head", m_connectProcessor->PeerAddress(), &held))
            PS_LOG(Warning) << "the relay: the login from " << m_connectProcessor->PeerAddress()
                            << " is no HTTP request (or its head is too long); closed" << held;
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

bool CProxyProcessorLogin::Silent(int64_t* since) const {
    const CConnectionData* c = m_connectProcessor->Connection();
    if (m_heard) return false;
    if (c->m_bReceived == 0) {
        *since = m_connectProcessor->ConnectTime();
        return true;
    }
    if (!c->m_bSSL || !c->m_ssl.m_bHandshakeDone || c->m_ssl.m_bHeardAfterHandshake) return false;
    *since = c->m_ssl.m_handshakeDoneMs;
    return true;
}

int CProxyProcessorLogin::OnProcessHTTPHeader(unsigned char* header, unsigned int length, unsigned int hasBody,
                                              unsigned int& wantBody) {
    PS_LOG(Debug) << "CProxyProcessorLogin::OnProcessHTTPHeader proxyConnectionId = " << m_connectionId;
    PS_LOG(Debug) << "\n" << HideAuthorization(std::string(reinterpret_cast<const char*>(header), length));
    wantBody = 0;
    DeleteFromBeforeLoginMap();
    utils::LogHeld held;
    if (hasBody) {
        if (m_connectProcessor->Server()->PeerLine("body", m_connectProcessor->PeerAddress(), &held))
            PS_LOG(Warning) << "the relay: the login from " << m_connectProcessor->PeerAddress()
                            << " carries a body; refused" << held;
        return SendProxyLoginError("Proxy server login bad http request!");
    }
    m_request = ProxyHttpLoginRequest();
    m_refuseAfterWait = false;
    if (!m_request.Parse(reinterpret_cast<const char*>(header), length)) {
        if (m_connectProcessor->Server()->PeerLine("parse", m_connectProcessor->PeerAddress(), &held))
            PS_LOG(Info) << "the relay: the login from " << m_connectProcessor->PeerAddress()
                         << " does not parse; refused" << held;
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
    m_request.SetPeerAddress(m_connectProcessor->PeerAddress());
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

void CProxyProcessorLogin::OnSessionProcessed(CProxySessionBase::ProxySessionResult result, int64_t retryAfterMs) {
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
            PS_LOG(Debug) << "CProxyProcessorLogin: a session answer without a query is dropped";
            return;
        }
        m_asking = false;
        id = m_sessionId;
    }
    PS_LOG(Debug) << "Session result: " << static_cast<int>(result);
    CNetworkKernel* kernel = m_connectProcessor->Kernel();
    if (kernel->SetUserCallbackCompleteEvent(this, 0, new SessionAnswer(id, result, retryAfterMs), kNkEventNone) ==
        kNkEventNone) {
        PS_LOG(Error) << "the relay is overloaded: its network queue is full; the login from "
                      << m_connectProcessor->PeerAddress() << " is dropped";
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
        m_connectProcessor->PassGate();
        RegisterConnection();
        break;
    case CProxySessionBase::ProxySessionAuthFailed:
        // A viewer of an account whose server is away waits for it whatever
        // its secret, so that a wrong one is not told by a quicker refusal.
        if (IsClientType(m_request.TypeId()) && !CProxyConnections::GetServerControl(m_request.Uin()) &&
            CWaitingControlMap::AddWaitingClient(m_request.Uin(), m_connectProcessor)) {
            m_refuseAfterWait = true;
            break;
        }
        SendProxyLoginError("Auth failed!");
        break;
    case CProxySessionBase::ProxySessionNotAvailable:
        SendProxyLoginError("Not available!");
        break;
    case CProxySessionBase::ProxySessionConnectionLimit:
        SendProxyLoginError("Connection limit!");
        break;
    case CProxySessionBase::ProxySessionTooManyLogins:
        SendProxyLoginTooMany(answer->retryAfterMs);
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
        // Not checked, so not refused: the login is told to come back.
        p->SendProxyLoginTooMany(kUnansweredRetryMs, "The session did not answer in time");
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
        if (m_connectProcessor->RegisterServerDataConnection(m_request.Id(), m_request.Uin())) return true;
        // Past its 200 the connection has another processor: no 401 can
        // follow, so it is closed.
        if (m_accepted) {
            m_connectProcessor->CloseConnection();
            return false;
        }
        return SendProxyLoginError("Register server data connection error!");
    }
    if (IsClientType(type)) return ContinueRegisterClientConnection(true);
    return SendProxyLoginError("Unexpected client type!");
}

bool CProxyProcessorLogin::ContinueRegisterClientConnection(bool mayWait) {
    if (m_refuseAfterWait) return SendProxyLoginError("Auth failed!");
    const long long uin = m_request.Uin();
    CProxyProcessorServerControl* control = CProxyConnections::GetServerControl(uin);
    if (!control) {
        if (mayWait) {
            if (!CWaitingControlMap::AddWaitingClient(uin, m_connectProcessor)) {
                PS_LOG(Debug) << "CProxyProcessorLogin::ContinueRegisterClientConnection: AddWaitingClient failed!";
                return false;
            }
            return true;
        }
        PS_LOG(Info) << "the relay: a viewer of account " << uin << " from " << m_connectProcessor->PeerAddress()
                     << " is refused: no server of that account is logged in";
        return SendProxyLoginError("RegisterConnection: Unexpected state!");
    }
    const unsigned id = control->Pool().ReserveFreeServerDataConnection();
    if (id == 0 && !control->Pool().Closing() && control->Pool().AtUnarrivedLimit()) {
        // The server has the pool's worth of requests on the way: the client
        // waits for the next to arrive rather than being refused, at most
        // the client wait in all.
        if (CWaitingControlMap::AddWaitingClient(uin, m_connectProcessor, !mayWait)) return true;
    }
    if (id == 0) return SendProxyLoginError("There is no available free data connections in the pool!");
    m_request.SetId(id);
    PS_LOG(Debug) << "CProxyProcessorLogin::ContinueRegisterClientConnection: Begin register client connection id = "
                  << id;
    if (m_connectProcessor->RegisterClientDataConnection(id, uin)) return true;
    // The reservation goes back to the pool: nobody will use it.
    if (CProxyProcessorServerControl* c = CProxyConnections::GetServerControl(uin)) c->Pool().OnCloseClientData(id);
    if (m_accepted) {
        m_connectProcessor->CloseConnection();
        return false;
    }
    return SendProxyLoginError("Register client data connection error!");
}

bool CProxyProcessorLogin::DisconnectWaitingClientConnection() {
    // Its server is here, but its data connections came too slowly for this
    // client: a right login is not refused, it is told when to come back.
    if (!m_refuseAfterWait && CProxyConnections::GetServerControl(m_request.Uin()))
        return SendProxyLoginTooMany(kPoolWaitRetryMs, "No data connection of the server came in time");
    return SendProxyLoginError("RegisterConnection: waiting control timeout!");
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

bool CProxyProcessorLogin::SendProxyLoginTooMany(int64_t retryAfterMs, const char* why) {
    m_accepted = false;
    // Whole seconds, rounded up: a client that waits as told finds room.
    const int64_t seconds = std::max<int64_t>(1, (retryAfterMs + 999) / 1000);
    PS_LOG(Debug) << "CProxyProcessorLogin: " << why << "; retry after " << seconds
                  << " s; proxyConnectionId = " << m_connectionId;
    ProxyHttpLoginResponse r;
    r.SetStatusCode(ProxyHttpLoginResponse::kTooManyRequests);
    r.SetUIN(m_request.Uin());
    r.SetRetryAfter(static_cast<unsigned>(std::min<int64_t>(seconds, 3600)));
    return SendHttpData(r.ToString());
}

bool CProxyProcessorLogin::SendHttpData(const std::string& text) {
    if (text.size() >= kHeaderBufferSize) {
        PS_LOG(Warning) << "the relay: its answer to the login from " << m_connectProcessor->PeerAddress() << " takes "
                        << text.size() << " bytes, more than it can send; closed";
        return false;
    }
    std::memcpy(m_headerBuffer, text.data(), text.size());
    PS_LOG(Trace) << "\n" << text;
    if (!m_connectProcessor->Kernel()->SendData(m_connectProcessor->Connection(), m_headerBuffer,
                                                static_cast<unsigned>(text.size()))) {
        utils::LogHeld held;
        if (m_connectProcessor->Server()->PeerLine("send", m_connectProcessor->PeerAddress(), &held))
            PS_LOG(Debug) << "CProxyProcessorLogin::SendHttpData: Perhaps connection closed; to "
                          << m_connectProcessor->PeerAddress() << held;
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

CProxyProcessorServerControl::~CProxyProcessorServerControl() { m_sendQueue.Destroy(); }

void CProxyProcessorServerControl::Init(CProxyServerConnectProcessor* owner) { m_owner = owner; }

bool CProxyProcessorServerControl::Activate(const ProxyHttpLoginRequest& request) {
    m_uin = request.Uin();
    m_serverReady = false;
    m_reportOffline = true;
    m_closing = false;
    m_leaving = false;
    m_lastPing = ProxyNowMs();
    m_host = request.HostName();
    m_port = request.Port();
    if (m_port == 0 || m_host.empty()) {
        PS_LOG(Warning) << "the relay: the server of account " << m_uin << " at " << m_owner->PeerAddress()
                        << " logged in without its host and port; its data connections go to "
                        << m_owner->Server()->ReverseHost() << ":443";
        m_host = m_owner->Server()->ReverseHost();
        m_port = 443;
    }
    if (!m_packet.Storage() && !m_packet.Create(CProxyDataPacket::kHeaderSize, kFirstPacketCapacity, 1)) {
        PS_LOG(Error) << "the relay: the link of account " << m_uin << " cannot be made (out of memory?)";
        return false;
    }
    m_packet.m_dwDataLen = 0;
    // The queue's packets are made when the slot first carries a control
    // connection, and kept for the next ones.
    if (!m_queueMade) {
        if (!m_sendQueue.Create(m_owner->Connection(), kSendQueueSize, this)) {
            PS_LOG(Error) << "the relay: the link of account " << m_uin << " cannot be made (out of memory?)";
            return false;
        }
        m_queueMade = true;
    }
    m_sendQueue.Reset();
    const bool pooled = !(m_uin > 999999999999LL || m_uin == 1);
    m_reservedPool.Reset(this, pooled ? 3 : 0);
    return true;
}

void CProxyProcessorServerControl::OnGetDataBlockLength(unsigned char* header, unsigned int& length) {
    length = ReadU32(header + 4);
    m_packet.m_dwDataLen = length;
    // A payload over the limit finds no room, and the reader fails.
    if (length > kMaxPayload || !m_packet.CheckRecvPacketData()) m_packet.m_dwDataLen = 0;
}

int CProxyProcessorServerControl::NKOnSendOperationComplete(CConnectionData* connection) {
    if (!m_serverReady) {
        // The 200 reply is out: the server now speaks packets.
        m_serverReady = true;
        m_reader.Init(&m_packet, connection, this);
        if (!m_reader.RecvPacket()) {
            PS_LOG(Debug) << "CProxyProcessorServerControl::NKOnSendOperationComplete: RecvDataPacket = FALSE!";
            return 0;
        }
        if (!m_reservedPool.UpdateConnectionPool()) {
            PS_LOG(Debug)
                << "CProxyProcessorServerControl::NKOnSendOperationComplete: reserved connection request failed!";
            return 0;
        }
        m_owner->SetServerReady();
        CWaitingControlMap::OnServerControlConnected(m_uin);
    }
    // SendNextData has said what failed.
    if (!m_sendQueue.OnSendComplete()) return 0;
    // The notice that the account was taken is out: the connection ends.
    if (m_leaving && m_sendQueue.Idle()) return 0;
    return 1;
}

int CProxyProcessorServerControl::NKOnRecvOperationComplete(CConnectionData*, unsigned char*, unsigned int) {
    // The account is another connection's now: what this server still says
    // is not its account's any more, and no further read is asked for.
    if (m_leaving) return 1;
    unsigned complete = 0;
    if (!m_reader.OnDataRcvd(&complete)) {
        PS_LOG(Warning) << "the relay: the server of account " << m_uin << " at " << m_owner->PeerAddress()
                        << " sent a packet of " << ReadU32(m_packet.Header() + 4) << " bytes, more than "
                        << kMaxPayload << "; its link is closed";
        return 0;
    }
    if (complete && !ProcessPacket()) return 0;
    if (complete && !m_reader.RecvPacket()) {
        PS_LOG(Debug) << "CProxyProcessorServerControl::NKOnRecvOperationComplete: RecvDataPacket = FALSE!";
        return 0;
    }
    return 1;
}

CProxySessionBase* CProxyProcessorServerControl::Session() const { return m_owner->Server()->Session(); }

bool CProxyProcessorServerControl::ProcessPacket() {
    switch (DispatchServerPacket(m_packet, m_uin, Session(), this)) {
    case Received::kPing:
        PS_LOG(Debug) << "Ping from " << m_uin;
        m_lastPing = ProxyNowMs();
        return RequestPingAnswer();
    case Received::kHandled:
        return true;
    case Received::kRefused:
        break;
    }
    return false;
}

CProxyProcessorServerControl::Received CProxyProcessorServerControl::DispatchServerPacket(
    const CProxyDataPacket& packet, long long uin, CProxySessionBase* session, CCamCoreEventReadCallback* events) {
    const uint32_t command = packet.Command();
    if (command == CProxyClientProcessorControl::kPing) return Received::kPing;
    if (CCamCoreEventRead::IsCamCoreEvent(&packet)) {
        // An unreadable event is told to the session as such; the
        // connection stays.
        CCamCoreEventRead::ReadCamCoreEvent(&packet, events);
        return Received::kHandled;
    }
    const uint32_t length = packet.Data() ? packet.m_dwDataLen : 0;
    if (command == CProxyClientProcessorControl::kJsonCommand) {
        if (length > kMaxJsonCommand) {
            PS_LOG(Warning) << "the relay: the server of account " << uin << " sent a JSON command of " << length
                            << " bytes, more than " << kMaxJsonCommand << "; its link is closed";
            return Received::kRefused;
        }
        const char* text = reinterpret_cast<const char*>(packet.Data());
        const void* end = length ? std::memchr(text, 0, length) : nullptr;
        if (!end) {
            PS_LOG(Warning) << "the relay: the server of account " << uin
                            << " sent a JSON command without its end; its link is closed";
            return Received::kRefused;
        }
        session->OnJSONCommand(uin, std::string(text, static_cast<const char*>(end)));
        return Received::kHandled;
    }
    if (command == CCamCoreEventRead::kServerInfo) {
        CCamCoreInfoRead info;
        if (!info.ParseDataPacket(&packet)) {
            PS_LOG(Warning) << "the relay: the server of account " << uin
                            << " sent its information in a form that does not parse; its link is closed";
            return Received::kRefused;
        }
        session->OnServerInfo(uin, &info);
        return Received::kHandled;
    }
    PS_LOG(Warning) << "the relay: the server of account " << uin << " sent command " << command << " (" << length
                    << " bytes), which the relay does not know; its link is closed";
    return Received::kRefused;
}

// A server's events go to the connect processor with the UIN in front,
// which hands them on through the relay server to its session.
void CProxyProcessorServerControl::OnEventVideoStreamConnected(int stream, unsigned state, unsigned error) {
    m_owner->OnEventVideoStreamConnected(m_uin, stream, state, error);
}

void CProxyProcessorServerControl::OnEventVideoStreamInfoChanged(VIDEO_STREAM_INFO* info, unsigned error) {
    m_owner->OnEventVideoStreamInfoChanged(m_uin, info, error);
}

void CProxyProcessorServerControl::OnEventMotionStart(int camera, long long time, unsigned error) {
    m_owner->OnEventMotionStart(m_uin, camera, time, error);
}

void CProxyProcessorServerControl::OnEventSoundStart(int camera, long long time) {
    m_owner->OnEventSoundStart(m_uin, camera, time);
}

void CProxyProcessorServerControl::OnEventDetectStop(int camera) { m_owner->OnEventDetectStop(m_uin, camera); }

void CProxyProcessorServerControl::OnEventSensorAdded(const ProxyProtocol::SensorAddedMessage::Data& data) {
    m_owner->OnEventSensorAdded(m_uin, data);
}

void CProxyProcessorServerControl::OnEventSensorValue(const ProxyProtocol::SensorValueMessage::Data& data) {
    m_owner->OnEventSensorValue(m_uin, data);
}

bool CProxyProcessorServerControl::SubscribeToMotionDetection(const unsigned* cameras, unsigned count,
                                                              unsigned start) {
    CProxyDataPacket* packet = EnterPacket(CProxyClientProcessorControl::kSubscribeDetection);
    if (!packet) {
        PS_LOG(Debug) << "CProxyProcessorServerControl::SubscribeToMotionDetection: get send packet failed!";
        return false;
    }
    if (!cameras || count == 0) {
        PS_LOG(Trace) << "CProxyProcessorServerControl::SubscribeToMotionDetection: subscribe camera count = ALL!";
        count = 0;
    } else {
        PS_LOG(Debug) << "CProxyProcessorServerControl::SubscribeToMotionDetection: subscribe camera count = " << count;
    }
    unsigned char u32[4];
    bool ok = true;
    WriteU32(u32, count);
    ok = ok && packet->Append(u32, 4);
    for (unsigned i = 0; ok && i < count; ++i) {
        WriteU32(u32, cameras[i]);
        ok = packet->Append(u32, 4);
    }
    WriteU32(u32, start ? 1 : 0);
    ok = ok && packet->Append(u32, 4);
    if (!ok) {
        m_sendQueue.CancelSendData();
        return false;
    }
    m_sendQueue.LeaveSendData();
    return true;
}

bool CProxyProcessorServerControl::StartArchive(unsigned camera, long long value) {
    CProxyDataPacket* packet = EnterPacket(CProxyClientProcessorControl::kStartArchive);
    if (!packet) {
        PS_LOG(Debug) << "CProxyProcessorServerControl::StartArchive: get send packet failed!";
        return false;
    }
    unsigned char payload[12];
    WriteU32(payload, camera);
    WriteI64(payload + 4, value);
    if (!packet->Append(payload, 12)) {
        m_sendQueue.CancelSendData();
        return false;
    }
    m_sendQueue.LeaveSendData();
    return true;
}

bool CProxyProcessorServerControl::StopArchive(unsigned camera) {
    CProxyDataPacket* packet = EnterPacket(CProxyClientProcessorControl::kStopArchive);
    if (!packet) {
        PS_LOG(Debug) << "CProxyProcessorServerControl::StopArchive: get send packet failed!";
        return false;
    }
    unsigned char payload[4];
    WriteU32(payload, camera);
    if (!packet->Append(payload, 4)) {
        m_sendQueue.CancelSendData();
        return false;
    }
    m_sendQueue.LeaveSendData();
    return true;
}

bool CProxyProcessorServerControl::PassCommand(const Json::Value& command) {
    std::string text = Json::FastWriter().write(command);
    text.resize(std::strlen(text.c_str()));
    CProxyDataPacket* packet = EnterPacket(CProxyClientProcessorControl::kJsonCommand);
    if (!packet) {
        PS_LOG(Debug) << "CProxyProcessorServerControl::PassCommand: get send packet failed!";
        return false;
    }
    if (!packet->Append(text.c_str(), static_cast<uint32_t>(text.size() + 1))) {
        m_sendQueue.CancelSendData();
        return false;
    }
    m_sendQueue.LeaveSendData();
    return true;
}

CProxyDataPacket* CProxyProcessorServerControl::EnterPacket(uint32_t command) {
    CProxyDataPacket* packet = m_sendQueue.EnterSendData();
    if (!packet) return nullptr;
    packet->m_dwDataLen = 0;
    packet->SetCommand(command);
    return packet;
}

bool CProxyProcessorServerControl::RequestPingAnswer() {
    CProxyDataPacket* packet = EnterPacket(CProxyClientProcessorControl::kPing);
    if (!packet) {
        PS_LOG(Debug) << "CProxyProcessorServerControl::RequestPingAnswer: get send packet failed!";
        return false;
    }
    int64_t clock = 0;
    const int64_t now = utils::GetLocalTimeInMs();
    const int64_t since = now - m_lastClockSyncTime;
    if (m_uin <= kServerUinLimitForClock &&
        (m_lastClockSyncTime == 0 || (since < 0 ? -since : since) >= m_owner->Server()->Options().clockMs)) {
        clock = now;
        PS_LOG(Debug) << "Syncing clock with " << m_uin << ". Now = " << clock;
        m_lastClockSyncTime = clock;
    }
    unsigned char value[8];
    WriteI64(value, clock);
    packet->Append(value, 8);
    m_sendQueue.LeaveSendData();
    return true;
}

bool CProxyProcessorServerControl::RequestNewConnection(unsigned connectionId, unsigned value) {
    const std::string ip = (m_host == "localhost" || m_host == "127.0.0.1") ? std::string("127.0.0.1")
                                                                             : m_owner->Server()->ReverseIp();
    if (m_host.size() > kMaxHostLength || ip.size() > kMaxHostLength) {
        PS_LOG(Debug) << "CProxyProcessorServerControl::RequestNewConnection: Write failed";
        return false;
    }
    CProxyDataPacket* packet = EnterPacket(CProxyClientProcessorControl::kNewConnection);
    if (!packet) {
        PS_LOG(Debug) << "CProxyProcessorServerControl::RequestNewConnection: get send packet failed!";
        return false;
    }
    unsigned char u32[4];
    bool ok = true;
    WriteU32(u32, connectionId);
    ok = ok && packet->Append(u32, 4);
    WriteU32(u32, value);
    ok = ok && packet->Append(u32, 4);
    ok = ok && packet->Append(m_host.c_str(), static_cast<uint32_t>(m_host.size() + 1));
    WriteU32(u32, m_port);
    ok = ok && packet->Append(u32, 4);
    ok = ok && packet->Append(ip.c_str(), static_cast<uint32_t>(ip.size() + 1));
    if (!ok) {
        PS_LOG(Debug) << "CProxyProcessorServerControl::RequestNewConnection: Write failed";
        m_sendQueue.CancelSendData();
        return false;
    }
    PS_LOG(Debug) << "CProxyProcessorServerControl: Requesting new connection. Host: " << m_host << ". IP: " << ip
                  << ". Port: " << m_port << ".";
    m_sendQueue.LeaveSendData();
    return true;
}

CProxyDataPacket* CProxyProcessorServerControl::OnNewSendData() {
    auto* packet = new CProxyDataPacket();
    if (!packet->Create(CProxyDataPacket::kHeaderSize, 512, 1)) {
        PS_LOG(Debug) << "CProxyProcessorServerControl::OnNewSendData: Create error!";
        delete packet;
        return nullptr;
    }
    return packet;
}

void CProxyProcessorServerControl::OnDeleteSendData(CProxyDataPacket* packet) {
    packet->Destroy();
    delete packet;
}

int CProxyProcessorServerControl::SendNextData(CProxyDataPacket* packet) {
    if (!m_owner) {
        PS_LOG(Debug) << "CProxyProcessorServerControl::SendNextData: connectProcessor = NULL!";
        return 0;
    }
    packet->StoreLength();
    if (!m_owner->Kernel()->SendData(m_owner->Connection(), packet->Header(),
                                     CProxyDataPacket::kHeaderSize + packet->m_dwDataLen)) {
        // The connection is closing (the server went away or its socket
        // failed): the server logs in again on its own.
        PS_LOG(Info) << "the relay: command " << packet->Command() << " (" << packet->m_dwDataLen
                     << " bytes) for the server of account " << m_uin << " at " << m_owner->PeerAddress()
                     << " is not sent: its link is closing";
        return 0;
    }
    return 1;
}

void CProxyProcessorServerControl::KickSendQueue() {
    if (m_serverReady && !m_closing) m_sendQueue.Kick();
}

void CProxyProcessorServerControl::NKOnClosingConnection(CConnectionData*) {
    m_closing = true;
    CloseConnection();
}

void CProxyProcessorServerControl::CloseConnection() {
    PS_LOG(Trace) << "CProxyProcessorServerControl::CloseConnection";
    m_reservedPool.CloseAllConnections();
    if (!m_closing) m_owner->CloseConnection();
    CProxyConnections::RemoveServerControl(this);
}

void CProxyProcessorServerControl::CloseForTaker(const std::string& taker) {
    m_reportOffline = false;
    m_reservedPool.CloseAllConnections();
    CProxyDataPacket* packet = m_serverReady && !m_closing && !m_leaving
                                   ? EnterPacket(CProxyClientProcessorControl::kAccountTaken)
                                   : nullptr;
    if (!packet) {
        CloseConnection();
        return;
    }
    if (!packet->Append(taker.c_str(), static_cast<uint32_t>(taker.size() + 1))) {
        m_sendQueue.CancelSendData();
        CloseConnection();
        return;
    }
    m_leaving = true;
    m_sendQueue.LeaveSendData();
    CProxyConnections::AddLeaving(this, ProxyNowMs());
}

void CProxyProcessorServerControl::ForceCloseConnection() {
    PS_LOG(Trace) << "CProxyProcessorServerControl::ForceCloseConnection";
    if (!m_closing) m_owner->CloseConnection();
}

// ------------------------------------------------------- connect processor

CProxyServerConnectProcessor::~CProxyServerConnectProcessor() { delete[] m_buffer; }

bool CProxyServerConnectProcessor::Create(CProxyServer* server, CConnectionData* slot) {
    m_server = server;
    m_kernel = server->Kernel();
    m_connection = slot;
    m_activeProcessor = nullptr;
    m_login.Init(this);
    m_control.Init(this);
    m_clientData.Init(this);
    m_serverData.Init(this);
    return true;
}

unsigned char* CProxyServerConnectProcessor::Buffer() {
    if (!m_buffer) m_buffer = new unsigned char[kBufferSize];
    return m_buffer;
}

int CProxyServerConnectProcessor::Receive(bool& lend) {
    if (lend) {
        const int r = m_kernel->RecieveDataLent(m_connection, CNetworkKernel::kLentBufferSize);
        if (r >= 0) return r;
        lend = false;
    }
    return m_kernel->RecieveData(m_connection, Buffer(), kBufferSize, 0, 0);
}

void CProxyServerConnectProcessor::NKOnInConnection(CConnectionData* connection) {
    m_connection = connection;
    m_open = true;
    m_activeProcessor = &m_login;
    m_clientData.ForgetServer();
    m_serverData.Reset();
    m_peer = connection->ConnectAddr();
    m_gated = CProxyLoginGate::Admit(m_peer, m_server->PeerLines());
    if (!m_gated) {
        m_kernel->CloseConnection(connection);
        return;
    }
    m_server->OnAccepted();
    if (m_server->UsesTls()) {
        auto* tls = static_cast<CNetworkKernelSSL*>(m_kernel);
        if (!tls->AcceptProtocolSSL(connection)) {
            utils::LogHeld held;
            if (m_server->PeerLine("tls", m_peer, &held))
                PS_LOG(Warning) << "the relay: TLS could not start with " << m_peer << "; closed" << held;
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
    // A client that waited for its server data connection leaves the map,
    // and its reservation goes back.
    if (m_activeProcessor == &m_login && m_clientData.Prepared()) {
        const unsigned id = m_login.RequestId();
        if (CWaitingClientsMap::GetWaitingClient(id) == &m_clientData) {
            CWaitingClientsMap::RemoveWaitingClient(id, &m_clientData);
            if (CProxyProcessorServerControl* ctl = CProxyConnections::GetServerControl(m_login.RequestUin()))
                ctl->Pool().OnCloseClientData(id);
        }
        m_clientData.NKOnClosingConnection(c);
    }
    CWaitingControlMap::RemoveWaitingClient(this);
    m_login.ProcessSessionDisconnect(control ? m_control.ReportOffline() : true);
    if (m_activeProcessor && m_activeProcessor != &m_login) m_activeProcessor->NKOnClosingConnection(c);
    m_login.NKOnClosingConnection(c);
    if (m_open) CProxyLoginGate::Closed(m_peer, m_gated);
    m_gated = false;
    m_open = false;
    // Parked slots keep no data buffer.
    delete[] m_buffer;
    m_buffer = nullptr;
}

void CProxyServerConnectProcessor::CloseConnection() {
    if (m_open) m_kernel->CloseConnection(m_connection);
}

void CProxyServerConnectProcessor::PassGate() {
    if (!m_gated) return;
    m_gated = false;
    CProxyLoginGate::Passed(m_peer);
}

// ------------------------------------------------------------ login gate

void CProxyLoginGate::Reset(unsigned maxConnections) {
    m_entries.clear();
    m_open = 0;
    m_capacity = maxConnections;
}

unsigned CProxyLoginGate::PerAddress() { return std::max(8u, m_capacity / 16); }

bool CProxyLoginGate::Admit(const std::string& address, utils::LogTally& lines) {
    ++m_open;
    Entry& e = m_entries[address];
    const bool crowded = m_open > m_capacity - m_capacity / 8;
    if (e.held < PerAddress() && !(crowded && e.held > 0)) {
        ++e.held;
        return true;
    }
    utils::LogHeld held;
    if (lines.Allow("gate", address, &held))
        PS_LOG(Warning) << "the relay: " << e.held << " connections from " << address
                        << " have not logged in" << (crowded ? " and the relay is nearly full" : "")
                        << ": its further ones are closed" << held;
    return false;
}

void CProxyLoginGate::Closed(const std::string& address, bool withoutLogin) {
    if (m_open) --m_open;
    if (withoutLogin) Passed(address);
}

void CProxyLoginGate::Passed(const std::string& address) {
    auto it = m_entries.find(address);
    if (it == m_entries.end()) return;
    if (it->second.held > 1) {
        --it->second.held;
        return;
    }
    m_entries.erase(it);
}

bool CProxyServerConnectProcessor::RegisterServerControlConnection(const ProxyHttpLoginRequest& request) {
    if (!m_control.Activate(request)) return false;
    if (!CProxyConnections::AddServerControl(&m_control)) {
        PS_LOG(Error) << "the relay: the link of account " << request.Uin() << " from " << m_peer
                      << " could not be registered; refused";
        return false;
    }
    // Registered first, then active: its completions start with the 200.
    m_activeProcessor = &m_control;
    return true;
}

bool CProxyServerConnectProcessor::RegisterServerDataConnection(unsigned id, long long uin) {
    CProxyProcessorServerControl* control = CProxyConnections::GetServerControl(uin);
    if (!control) {
        PS_LOG(Debug) << "CProxyServerConnectProcessor::RegisterServerDataConnection: contol connection disconnected";
        return false;
    }
    if (!control->Pool().IsExpectedConnection(id)) {
        PS_LOG(Warning) << "the relay: a data connection of the server of account " << uin << " came that was not "
                        << "asked for, or no longer (" << id << ": the server took too long to make it); refused";
        return false;
    }
    m_serverData.AssignConnection(id, control);
    m_activeProcessor = &m_serverData;
    if (!m_login.SendProxyLoginSuccess()) {
        PS_LOG(Debug) << "CProxyServerConnectProcessor::RegisterServerDataConnection:"
                      << "Send proxy login success to server data failed!";
        return false;
    }
    if (!control->Pool().OnServerDataConnection(id, &m_serverData)) {
        PS_LOG(Debug) << "CProxyServerConnectProcessor::RegisterServerDataConnection: "
                      << "Could not initialize a reserved connection";
        return false;
    }
    // A waiting client is paired once the 200 (and for a pool entry the
    // placeholder login) has gone out: see CProxyProcessorServerData.
    // Clients that waited for room in the pool try again: one more request
    // may go out now.
    CWaitingControlMap::OnServerControlConnected(uin);
    return true;
}

bool CProxyServerConnectProcessor::PairWaitingClient(unsigned id) {
    CProxyProcessorClientDataBase* client = CWaitingClientsMap::GetWaitingClient(id);
    if (!client) return true;
    CWaitingClientsMap::RemoveWaitingClient(id, client);
    CProxyProcessorServerControl* control = CProxyConnections::GetServerControl(m_serverData.Uin());
    bool ok = control != nullptr;
    if (ok && !control->Pool().UseServerDataConnection(id)) {
        PS_LOG(Debug) << "CProxyServerConnectProcessor::RegisterServerDataConnection: couldn't use reserved data "
                         "connection!";
        ok = false;
    }
    if (ok && !m_serverData.Activate(client)) {
        PS_LOG(Debug) << "CProxyServerConnectProcessor::RegisterServerDataConnection: Server activate error!";
        ok = false;
    }
    if (ok && !client->Activate(&m_serverData)) {
        PS_LOG(Debug) << "CProxyServerConnectProcessor::RegisterServerDataConnection: Client activate error!";
        ok = false;
    }
    if (!ok) {
        client->CloseConnection();
        m_serverData.CloseConnection();
    }
    return ok;
}

bool CProxyServerConnectProcessor::RegisterClientDataConnection(unsigned id, long long uin) {
    m_clientData.PrepareClientConnection();
    CProxyProcessorServerControl* control = CProxyConnections::GetServerControl(uin);
    if (!control) {
        PS_LOG(Debug) << "CProxyServerConnectProcessor::RegisterClientDataConnection: contol connection disconnected";
        return false;
    }
    CProxyProcessorServerData* serverData = nullptr;
    if (!control->Pool().GetDataConnectionIfConnected(id, serverData)) {
        PS_LOG(Warning) << "the relay: a viewer of account " << uin << " from " << m_peer
                        << " is refused: its server holds no data connection for it";
        return false;
    }
    if (!serverData || !serverData->ReadyForClient()) {
        if (!CWaitingClientsMap::AddWaitingClient(id, &m_clientData)) {
            PS_LOG(Debug) << "CProxyServerConnectProcessor::RegisterClientDataConnection: Add waiting client error";
            return false;
        }
        PS_LOG(Debug) << "CProxyServerConnectProcessor::RegisterClientDataConnection:"
                      << "Server data connection doesn't exists. Waiting for it!";
        return true;
    }
    if (!control->Pool().UseServerDataConnection(id)) {
        PS_LOG(Debug) << "CProxyServerConnectProcessor::RegisterClientDataConnection: couldn't use reserved data "
                         "connection";
        return false;
    }
    if (!serverData->Activate(&m_clientData)) {
        PS_LOG(Debug) << "CProxyServerConnectProcessor::RegisterClientDataConnection: Server activate error";
        serverData->CloseConnection();
        return false;
    }
    if (!m_clientData.Activate(serverData)) {
        PS_LOG(Debug) << "CProxyServerConnectProcessor::RegisterClientDataConnection: Client activate error!";
        m_clientData.CloseConnection();
        return false;
    }
    PS_LOG(Debug) << "CProxyServerConnectProcessor::RegisterClientDataConnection:"
                  << "Server data connection exists. Successfully activated.";
    return true;
}

bool CProxyServerConnectProcessor::ActivateClientConnection() {
    m_activeProcessor = &m_clientData;
    return m_login.SendProxyLoginSuccess();
}

void CProxyServerConnectProcessor::SetServerReady() { m_server->Session()->OnServerReady(m_login.Request()); }

void CProxyServerConnectProcessor::OnEventVideoStreamConnected(long long uin, int stream, unsigned state,
                                                               unsigned error) {
    m_server->OnEventVideoStreamConnected(uin, stream, state, error);
}

void CProxyServerConnectProcessor::OnEventVideoStreamInfoChanged(long long uin, VIDEO_STREAM_INFO* info,
                                                                 unsigned error) {
    m_server->OnEventVideoStreamInfoChanged(uin, info, error);
}

void CProxyServerConnectProcessor::OnEventMotionStart(long long uin, int camera, long long time, unsigned error) {
    m_server->OnEventMotionStart(uin, camera, time, error);
}

void CProxyServerConnectProcessor::OnEventSoundStart(long long uin, int camera, long long time) {
    m_server->OnEventSoundStart(uin, camera, time);
}

void CProxyServerConnectProcessor::OnEventDetectStop(long long uin, int camera) {
    m_server->OnEventDetectStop(uin, camera);
}

void CProxyServerConnectProcessor::OnEventSensorAdded(long long uin,
                                                      const ProxyProtocol::SensorAddedMessage::Data& data) {
    m_server->OnEventSensorAdded(uin, data);
}

void CProxyServerConnectProcessor::OnEventSensorValue(long long uin,
                                                      const ProxyProtocol::SensorValueMessage::Data& data) {
    m_server->OnEventSensorValue(uin, data);
}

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

int64_t CProxyBeforeLoginMap::CheckConnections(CNetworkKernel* kernel, int64_t waitMs, int64_t handshakeMs,
                                               int64_t leastWaitMs, utils::LogTally& lines, bool oldestOnly) {
    const int64_t now = ProxyNowMs();
    // A connection accepted from now on, or whose handshake ends from now
    // on, is due no sooner than this.
    int64_t due = now + leastWaitMs;
    for (auto it = m_conDataMap.begin(); it != m_conDataMap.end();) {
        const CConnectionData* c = it->second->Connection();
        const int64_t accepted = now - it->second->ConnectTime();
        // Over TLS the wait for the login runs from the handshake's end; the
        // handshake itself has the whole login wait.
        const bool shaking = c->m_bSSL && !c->m_ssl.m_bHandshakeDone;
        const int64_t age = !c->m_bSSL ? accepted : shaking ? accepted : now - c->m_ssl.m_handshakeDoneMs;
        const int64_t limit = shaking ? std::max(handshakeMs, waitMs) : waitMs;
        if (age < limit) {
            due = std::min(due, now - age + (shaking ? std::max(handshakeMs, leastWaitMs) : leastWaitMs));
            // Those after it came later, and none has waited longer since
            // its connect or its handshake's end than this one since its
            // connect: once that is under the shortest wait, none is over.
            if (oldestOnly && accepted < waitMs) return std::min(due, now - accepted + leastWaitMs);
            ++it;
            continue;
        }
        // Bytes that wait unread are the peer's login or handshake that a
        // busy relay has not read yet: its wait ran out on the relay's time,
        // not the peer's (a slow login on starved cores was closed with its
        // last record in the socket). It is looked at again once read.
        if (it->second->Connection()->HasUnreadInput()) {
            due = now;
            ++it;
            continue;
        }
        utils::LogHeld held;
        if (lines.Allow("silent", it->second->PeerAddress(), &held))
            PS_LOG(Info) << "the relay: a connection from " << it->second->PeerAddress() << " sent no login within "
                         << age << " ms (of " << limit << ")" << (shaking ? ", in its TLS handshake" : "")
                         << "; closed" << held;
        kernel->CloseConnection(it->second->Connection());
        it = m_conDataMap.erase(it);
    }
    return due;
}

bool CProxyBeforeLoginMap::MakeRoom(CNetworkKernel* kernel, unsigned capacity, utils::LogTally& lines) {
    auto victim = m_conDataMap.end();
    int64_t oldest = 0;
    for (auto it = m_conDataMap.begin(); it != m_conDataMap.end(); ++it) {
        // In the order they came: one that came after the silence found
        // began has been silent for less (at the full relay, a walk of every
        // connection for each newcomer took most of the relay's time).
        if (victim != m_conDataMap.end() && it->second->ConnectTime() >= oldest) break;
        int64_t since = 0;
        // Bytes that wait unread are a peer speaking whose turn on the busy
        // I/O thread has not come yet: asked only of the one that would be
        // taken, as that costs a system call.
        if (it->second->Login().Silent(&since) && (victim == m_conDataMap.end() || since < oldest) &&
            !it->second->Connection()->HasUnreadInput()) {
            victim = it;
            oldest = since;
        }
    }
    if (victim == m_conDataMap.end()) return false;
    CProxyServerConnectProcessor* p = victim->second;
    utils::LogHeld held;
    if (lines.Allow("room", p->PeerAddress(), &held))
        PS_LOG(Warning) << "the relay is full (" << capacity << " connections, --max-connections): a connection from "
                        << p->PeerAddress() << ", silent for " << ProxyNowMs() - oldest
                        << " ms, is closed for a new one" << held;
    kernel->CloseConnection(p->Connection());
    m_conDataMap.erase(victim);
    return true;
}

// ------------------------------------------------------------- registry

bool CProxyConnections::AddServerControl(CProxyProcessorServerControl* control) {
    return AddServerControl(control->Uin(), control);
}

bool CProxyConnections::AddServerControl(long long uin, CProxyProcessorServerControl* control) {
    if (control && control->IsCamcore() && m_limit > 0) {
        size_t servers = 0;
        bool known = false;
        for (auto& e : m_serverControlMap) {
            if (e.second.control && e.second.control->IsCamcore()) ++servers;
            if (e.first == uin && e.second.control) known = true;
        }
        if (!known && servers >= static_cast<size_t>(m_limit)) {
            PS_LOG(Warning) << "the relay: the server of account " << uin << " is refused: " << m_limit
                            << " servers are linked, as many as --server-limit allows";
            return false;
        }
    }
    PS_LOG(Trace) << "CProxyConnections: Adding CTL";
    auto it = m_serverControlMap.find(uin);
    if (it != m_serverControlMap.end()) {
        // Two servers on one account take it from each other at every
        // reconnect: one line a minute per account.
        static utils::LogLimits lines;
        uint64_t repeats = 0;
        const bool say = lines.Allow(std::to_string(uin), &repeats);
        CProxyProcessorServerControl* old = it->second.control;
        if (old && control && old != control) {
            // The older link may be one that broke unseen (a power cut, a
            // NAT that forgot it): the server that logs in now has it at
            // once, and the older one is told who took it before it closes.
            const std::string taker = control->Owner()->PeerAddress();
            if (say)
                PS_LOG(Warning) << "the relay: account " << uin << ": another server, at " << taker
                                << ", took the account from the one at " << old->Owner()->PeerAddress()
                                << "; the older link is closed" << utils::LogRepeats(repeats);
            old->SetReportOffline(false);
            old->CloseReservedConnectionsPool();
            CloseAllServerClientDataProcessors(it->second);
            EraseServerControl(it);
            old->CloseForTaker(taker);
        } else {
            if (say)
                PS_LOG(Warning) << "the relay: account " << uin << ": its older link is closed for the new one"
                                << utils::LogRepeats(repeats);
            if (old && old != control) old->SetReportOffline(false);
            CloseServerControl(uin);
        }
    }
    const auto made = m_serverControlMap.try_emplace(uin);
    SERVER_CONTROL& entry = made.first->second;
    if (made.second) {
        entry.walkSlot = m_walk.size();
        m_walk.emplace_back(uin, &entry);
    }
    entry.control = control;
    PS_LOG(Trace) << "CProxyConnections: CTL added, UIN = " << uin;
    return true;
}

void CProxyConnections::CloseServerControl(long long uin) {
    auto it = m_serverControlMap.find(uin);
    if (it == m_serverControlMap.end()) return;
    PS_LOG(Trace) << "CProxyConnections: close server control!";
    CProxyProcessorServerControl* control = it->second.control;
    if (control) control->CloseReservedConnectionsPool();
    CloseAllServerClientDataProcessors(it->second);
    // The closes above may have erased the entry already.
    it = m_serverControlMap.find(uin);
    if (it != m_serverControlMap.end()) EraseServerControl(it);
    if (control)
        control->CloseConnection();
    else
        PS_LOG(Debug) << "CProxyConnections: Server control is located on another proxy!";
    PS_LOG(Trace) << "CProxyConnections: Server control closed!";
}

void CProxyConnections::AddLeaving(CProxyProcessorServerControl* control, int64_t since) {
    m_leaving[control] = since;
}

void CProxyConnections::RemoveServerControl(CProxyProcessorServerControl* control) {
    m_leaving.erase(control);
    auto it = m_serverControlMap.find(control->Uin());
    if (it == m_serverControlMap.end() || it->second.control != control) return;
    CloseAllServerClientDataProcessors(it->second);
    it = m_serverControlMap.find(control->Uin());
    if (it != m_serverControlMap.end()) EraseServerControl(it);
    PS_LOG(Debug) << "CProxyConnections: CTL removed, UIN = " << control->Uin();
}

void CProxyConnections::EraseServerControl(ControlMap::iterator it) {
    m_walk[it->second.walkSlot].second = nullptr;
    ++m_walkCleared;
    m_serverControlMap.erase(it);
    ++m_serverControlsRemoved;
    if (m_walkCleared > 64 && 2 * m_walkCleared > m_walk.size()) CompactWalk();
}

void CProxyConnections::CompactWalk() {
    if (m_walking) return;
    size_t kept = 0;
    for (auto& w : m_walk) {
        if (!w.second) continue;
        w.second->walkSlot = kept;
        m_walk[kept++] = w;
    }
    m_walk.resize(kept);
    m_walkCleared = 0;
}

void CProxyConnections::CloseAllServerClientDataProcessors(SERVER_CONTROL& entry) {
    PS_LOG(Trace) << "CProxyConnections::CloseAllServerClientDataProcessors!";
    while (!entry.data.empty()) {
        CProxyProcessorServerData* data = entry.data.begin()->second;
        entry.data.erase(entry.data.begin());
        data->CloseConnection();
    }
}

CProxyProcessorServerControl* CProxyConnections::GetServerControl(long long uin) {
    auto it = m_serverControlMap.find(uin);
    return it == m_serverControlMap.end() ? nullptr : it->second.control;
}

bool CProxyConnections::AddServerData(CProxyProcessorServerData* data, unsigned& id) {
    auto it = m_serverControlMap.find(data->Uin());
    if (it == m_serverControlMap.end()) {
        AddServerControl(data->Uin(), nullptr);
        it = m_serverControlMap.find(data->Uin());
        if (it == m_serverControlMap.end()) {
            PS_LOG(Debug) << "CProxyConnections::AddServerData: critical error. Can't get exists control connection!";
            return false;
        }
    }
    SERVER_CONTROL& entry = it->second;
    unsigned next = entry.lastDataId + 1;
    while (next == 0 || entry.data.count(next)) ++next;
    entry.lastDataId = next;
    id = next;
    entry.data[next] = data;
    return true;
}

bool CProxyConnections::CloseServerData(CProxyProcessorServerData* data) {
    auto it = m_serverControlMap.find(data->Uin());
    if (it == m_serverControlMap.end()) return false;
    auto d = it->second.data.find(data->DataId());
    if (d != it->second.data.end() && d->second == data) it->second.data.erase(d);
    if (CProxyProcessorClientDataBase* client = data->PairedClient()) {
        auto c = m_clientDataMap.find(client->ClientId());
        if (c != m_clientDataMap.end() && c->second == client) m_clientDataMap.erase(c);
        client->CloseConnection();
    }
    return true;
}

unsigned CProxyConnections::GetAllServerDataCount() {
    unsigned n = 0;
    for (auto& e : m_serverControlMap) n += static_cast<unsigned>(e.second.data.size());
    return n;
}

bool CProxyConnections::AddClientData(CProxyProcessorClientDataBase* client, unsigned& id) {
    PS_LOG(Trace) << "CProxyConnections: Add client data!";
    unsigned next = m_dwCurClientMapId + 1;
    while (next == 0 || m_clientDataMap.count(next)) ++next;
    m_dwCurClientMapId = next;
    id = next;
    m_clientDataMap[next] = client;
    PS_LOG(Trace) << "CProxyConnections: Client data connected " << id;
    return true;
}

bool CProxyConnections::CloseClientData(CProxyProcessorClientDataBase* client) {
    auto c = m_clientDataMap.find(client->ClientId());
    if (c == m_clientDataMap.end() || c->second != client) return false;
    m_clientDataMap.erase(c);
    bool ok = true;
    if (CProxyProcessorServerData* server = client->PairedServer()) {
        server->CloseConnection();
        auto it = m_serverControlMap.find(server->Uin());
        if (it != m_serverControlMap.end()) {
            auto d = it->second.data.find(server->DataId());
            if (d != it->second.data.end() && d->second == server)
                it->second.data.erase(d);
            else
                ok = false;
        }
    }
    return ok;
}

void CProxyConnections::CloseAll() {
    PS_LOG(Trace) << "CProxyConnections: Close all begin!";
    std::vector<CProxyProcessorServerControl*> all;
    for (auto& e : m_serverControlMap) {
        CloseAllServerClientDataProcessors(e.second);
        if (e.second.control) all.push_back(e.second.control);
    }
    m_serverControlMap.clear();
    ++m_serverControlsRemoved;
    for (auto& w : m_walk) w.second = nullptr;
    m_walkCleared = m_walk.size();
    CompactWalk();
    for (auto& l : m_leaving) all.push_back(l.first);
    m_leaving.clear();
    for (CProxyProcessorServerControl* c : all) c->CloseConnection();
    PS_LOG(Trace) << "CProxyConnections: Close all end!";
}

void CProxyConnections::CheckServerControls(int64_t now, int64_t pingTimeoutMs) {
    const Koravel::Proxy::ScopedTimer timer("CheckServerControls");
    // One walk for the three checks: with thousands of controls, each walk
    // of them costs mostly its cache misses. A check may close connections
    // and so remove entries: entries erased meanwhile are skipped, those
    // added are visited.
    m_walking = true;
    for (size_t i = 0; i < m_walk.size(); ++i) {
        const long long uin = m_walk[i].first;
        SERVER_CONTROL* entry = m_walk[i].second;
        CProxyProcessorServerControl* c = entry ? entry->control : nullptr;
        if (!c) continue;
        const uint64_t removed = m_serverControlsRemoved;
        if (now - c->LastPing() >= pingTimeoutMs) {
            PS_LOG(Info) << "the relay: the server of account " << uin << " sent no ping for " << now - c->LastPing()
                         << " ms; its link is closed";
            c->ForceCloseConnection();
        } else {
            c->Pool().CheckConnectionTimeout();
        }
        if (m_serverControlsRemoved == removed || GetServerControl(uin) == c) c->KickSendQueue();
    }
    m_walking = false;
    if (m_walkCleared > 0) CompactWalk();
    // A replaced control whose notice cannot go (its server reads nothing
    // and its window is full) is closed without it. The closes come later,
    // from the kernel, so the walk is safe.
    for (auto& l : m_leaving) {
        if (now - l.second >= kLeavingMs)
            l.first->ForceCloseConnection();
        else
            l.first->KickSendQueue();
    }
}

std::vector<long long> CProxyConnections::GetRandomUINs(unsigned count) {
    std::vector<long long> uins;
    for (auto& e : m_serverControlMap) {
        if (uins.size() >= count) break;
        if (e.second.control && e.second.control->IsCamcore()) uins.push_back(e.first);
    }
    return uins;
}

void CProxyConnections::DropSomeCTLs(unsigned count) {
    const Koravel::Proxy::ScopedTimer timer("DropSomeCTLs");
    const std::vector<long long> uins = GetRandomUINs(count);
    if (uins.size() < count)
        PS_LOG(Info) << "the relay: " << count << " server links were to be dropped, and only " << uins.size()
                     << " are there";
    for (long long uin : uins) CloseServerControl(uin);
}

void CProxyConnections::PrintReservedConnections() {
    const Koravel::Proxy::ScopedTimer timer("PrintReservedConnections");
    static const char kLine[] = "+------------------+--------+----------+-------+----------+";
    PS_LOG(Trace) << "=================== RESERVED CONNECTIONS ==================";
    PS_LOG(Trace) << kLine;
    PS_LOG(Trace) << "|       UIN        |   ID   | Reserved | State |  Uptime  |";
    PS_LOG(Trace) << kLine;
    for (auto& e : m_serverControlMap) {
        if (!e.second.control) continue;
        e.second.control->Pool().PrintReservedConnectionList();
        PS_LOG(Trace) << kLine;
    }
}

size_t CProxyConnections::ServerCount() {
    size_t n = 0;
    for (auto& e : m_serverControlMap)
        if (e.second.control) ++n;
    return n;
}

void CProxyConnections::SetConnectionLimit(int limit) {
    m_limit = limit > 0 ? limit : 0;
    PS_LOG(Info) << "the relay: at most " << m_limit << " servers are linked (--server-limit)";
}

bool CProxyConnections::PrintStats(const std::string& folder, const std::string& name) {
    const Koravel::Proxy::ScopedTimer timer("PrintStats");
    if (folder.empty() || name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        PS_LOG(Error) << "the relay's statistics are not written: \"" << name
                      << "\" is no file name in the stats folder" << (folder.empty() ? " (none set)" : "");
        return false;
    }
    size_t servers = 0, others = 0;
    for (auto& e : m_serverControlMap)
        if (e.second.control) (e.second.control->IsCamcore() ? servers : others)++;
    const std::string text = "CTL Total: " + std::to_string(servers + others) +
                             "\nCTL Servers: " + std::to_string(servers) + "\nCTL Other: " + std::to_string(others) +
                             "\nCTL Limit: " + std::to_string(m_limit) +
                             "\nDATA Total: " + std::to_string(GetAllServerDataCount()) + "\n";
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int fd = dir < 0 ? -1 : ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    const int openError = errno;
    if (dir >= 0) ::close(dir);
    if (fd < 0) {
        PS_LOG(Error) << "the relay's statistics cannot be written to " << folder << "/" << name << ": "
                      << std::strerror(openError) << " (check --stats-dir)";
        return false;
    }
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    PS_LOG(Trace) << text;
    PrintReservedConnections();
    PS_LOG(Info) << "the relay's statistics: " << folder << "/" << name << (ok ? " written" : " not written");
    return ok;
}
