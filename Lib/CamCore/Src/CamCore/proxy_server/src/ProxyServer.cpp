#include "proxy_server/ProxyServer.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <NetworkKernel/NetworkKernelSSL.h>

#include "proxy_server/ProxyConnect.h"
#include "proxy_server/WaitingMaps.h"
#include "ps_log.h"

namespace {

enum : unsigned {
    kEventTick = 0,
    kEventRequestConnection = 1,
    kEventCloseAll = 2,
    kEventStop = 3,
    kEventSubscribe = 4,
    kEventStartArchive = 5,
    kEventStopArchive = 6,
    kEventPassCommand = 7,
    kEventConnectionLimit = 8,
    kEventPrintStats = 9,
    kEventDropSome = 10,
};

struct SubscribeRequest {
    long long uin;
    std::vector<unsigned> cameras;
    unsigned start;
};
struct ArchiveRequest {
    long long uin;
    unsigned camera;
    long long parameter;
};
struct CommandRequest {
    long long uin;
    Json::Value command;
};

constexpr unsigned kPoolGrowStep = 500;

bool IsLoopback(const std::string& host) {
    return host.rfind("127.", 0) == 0 || host == "::1" || host == "localhost";
}

}  // namespace

int64_t ProxyNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ------------------------------------------------------------ sessions

void CProxySessionStub::OnProcessServerConnect(const ProxyHttpLoginRequest& request, long long,
                                               CProxySessionCallback* callback) {
    PS_LOG(Debug) << "CProxySessionStub::OnProcessServerConnect: UIN = " << request.Uin()
                  << ", connectionId = " << request.Id();
    callback->OnSessionProcessed(ProxySessionOk);
}

void CProxySessionStub::OnProcessClientConnect(const ProxyHttpLoginRequest& request, CProxySessionCallback* callback) {
    PS_LOG(Debug) << "CProxySessionStub::OnProcessClientConnect: UIN = " << request.Uin()
                  << ", connectionId = " << request.Id();
    callback->OnSessionProcessed(ProxySessionOk);
}

void CProxySessionStub::OnServerDisconnected(const ProxyHttpLoginRequest& request, long long) {
    PS_LOG(Debug) << "CProxySessionStub::OnServerDisconnected: UIN = " << request.Uin()
                  << ", connectionId = " << request.Id();
}

void CProxySessionStub::OnClientDisconnected(const ProxyHttpLoginRequest& request) {
    PS_LOG(Debug) << "CProxySessionStub::OnClientDisconnected: UIN = " << request.Uin()
                  << ", connectionId = " << request.Id();
}

void CProxySessionRefuseAll::Refuse(CProxySessionCallback* callback) {
    if (!said_) PS_LOG(Warning) << "the relay has no accounts' check: every login is refused";
    said_ = true;
    callback->OnSessionProcessed(ProxySessionAuthFailed);
}

void CProxySessionRefuseAll::OnProcessServerConnect(const ProxyHttpLoginRequest&, long long,
                                                    CProxySessionCallback* callback) {
    Refuse(callback);
}

void CProxySessionRefuseAll::OnProcessClientConnect(const ProxyHttpLoginRequest&, CProxySessionCallback* callback) {
    Refuse(callback);
}

// --------------------------------------------------------------- server

namespace {
// A distinct address only: never called.
CProxySessionStub g_acceptAllMarker;
}  // namespace
CProxySessionBase* const CProxyServer::AcceptAll = &g_acceptAllMarker;

CProxyServer::CProxyServer()
    : m_listenIndex(-1), m_stopCallback(nullptr), m_stopParam(0), m_session(nullptr), m_timerEventId(kNkEventNone),
      m_kernel(nullptr), m_tls(false), m_maxConnections(0), m_poolDestroyed(false) {
    m_stub.Init(this);
}

CProxyServer::~CProxyServer() { m_timer.Stop(); }

void CProxyServer::SetRequestReverseConnectionAddress(const char* host, const char* ip) {
    m_reverseHost = host ? host : "";
    m_reverseIp = ip ? ip : "";
}

bool CProxyServer::Start(unsigned maxConnections, const char* host, int port, CNetworkKernel* kernel,
                         CProxySessionBase* session) {
    m_stopCallback = nullptr;
    m_stopParam = 0;
    m_timerEventId = kNkEventNone;
    m_kernel = kernel;
    m_session = session == AcceptAll ? static_cast<CProxySessionBase*>(&m_stub)
                : session            ? session
                                     : static_cast<CProxySessionBase*>(&m_refuseAll);
    auto* tls = dynamic_cast<CNetworkKernelSSL*>(kernel);
    m_tls = tls && tls->HasServerCertificate();
    if (!kernel || !host) {
        PS_LOG(Error) << "the relay cannot start: it has no address to listen on";
        return false;
    }
    if (!m_tls && !IsLoopback(host)) {
        PS_LOG(Error) << "the relay cannot listen on " << host << ":" << port
                      << ": without a TLS certificate (--cert and --key) it serves plain connections on loopback only";
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_poolMutex);
        m_poolDestroyed = false;
    }
    CProxyLoginGate::Reset(maxConnections);
    m_maxConnections = maxConnections;
    m_nextLoginCheckMs = 0;
    if (!m_pool.Create(maxConnections, kPoolGrowStep, kernel, this, 1, "ProxyServerListen")) {
        PS_LOG(Error) << "the relay cannot start: its " << maxConnections
                      << " connections cannot be made (out of memory?; lower --max-connections)";
        return false;
    }
    auto undo = [this] {
        m_pool.Destroy();
        std::unique_lock<std::mutex> lock(m_poolMutex);
        m_poolGone.wait(lock, [this] { return m_poolDestroyed; });
    };
    m_listenIndex = kernel->StartListen(host, port, &m_pool);
    if (m_listenIndex < 0) {
        PS_LOG(Error) << "the relay cannot listen on " << host << ":" << port
                      << " (the network's line before says why: a port another program holds, an address not this "
                         "machine's)";
        undo();
        return false;
    }
    if (!m_timer.Start(this, static_cast<int>(m_options.tickMs), 0)) {
        PS_LOG(Error) << "the relay cannot start: its timer cannot start (out of threads?)";
        kernel->StopListen(m_listenIndex);
        m_listenIndex = -1;
        undo();
        return false;
    }
    PS_LOG(Debug) << "CProxyServer::Start(): listening on " << host << ":" << port << (m_tls ? " (TLS)" : " (plain)");
    return true;
}

void CProxyServer::Stop(CCallbackStopComplete* callback, unsigned param) {
    PS_LOG(Trace) << "CProxyServer::Stop: begin";
    m_timer.Stop();
    m_stopCallback = callback;
    m_stopParam = param;
    if (m_listenIndex >= 0) m_kernel->StopListen(m_listenIndex);
    m_listenIndex = -1;
    // A full queue drops the event: try until it is taken.
    while (m_kernel->SetUserCallbackCompleteEvent(this, kEventStop, nullptr, kNkEventNone) == kNkEventNone)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

bool CProxyServer::Queue(unsigned type, CallbackUserData* data) {
    if (!m_kernel) {
        data->Delete();
        return false;
    }
    if (m_kernel->SetUserCallbackCompleteEvent(this, type, data, kNkEventNone) == kNkEventNone) {
        PS_LOG(Error) << "the relay is overloaded: its network queue is full, a request (" << type << ") is dropped";
        return false;
    }
    return true;
}

void CProxyServer::CloseAllConnections(long long uin) {
    Queue(kEventCloseAll, new CallbackUserDataTempl<long long>(uin));
}

void CProxyServer::SubscribeMotionEvents(long long uin, const unsigned* cameras, unsigned count, unsigned start) {
    SubscribeRequest r{uin, {}, start};
    if (cameras && count) r.cameras.assign(cameras, cameras + count);
    Queue(kEventSubscribe, new CallbackUserDataTempl<SubscribeRequest>(std::move(r)));
}

bool CProxyServer::StartArchive(long long uin, unsigned camera, long long parameter) {
    Queue(kEventStartArchive, new CallbackUserDataTempl<ArchiveRequest>(ArchiveRequest{uin, camera, parameter}));
    return true;
}

bool CProxyServer::StopArchive(long long uin, unsigned camera) {
    Queue(kEventStopArchive, new CallbackUserDataTempl<ArchiveRequest>(ArchiveRequest{uin, camera, 0}));
    return true;
}

void CProxyServer::PassCommand(long long uin, const Json::Value& command) {
    Queue(kEventPassCommand, new CallbackUserDataTempl<CommandRequest>(CommandRequest{uin, command}));
}

void CProxyServer::DropSome(int count) { Queue(kEventDropSome, new CallbackUserDataTempl<int>(count)); }

void CProxyServer::SetConnectionLimit(int limit) {
    Queue(kEventConnectionLimit, new CallbackUserDataTempl<int>(limit));
}

void CProxyServer::PrintStats(const std::string& name) {
    Queue(kEventPrintStats, new CallbackUserDataTempl<std::string>(name));
}

void CProxyServer::OnEventVideoStreamConnected(long long uin, int stream, unsigned state, unsigned error) {
    m_session->OnStreamConnected(uin, stream, state, error);
}

void CProxyServer::OnEventVideoStreamInfoChanged(long long uin, VIDEO_STREAM_INFO* info, unsigned error) {
    m_session->OnStreamInfoChanged(uin, info, error);
}

void CProxyServer::OnEventMotionStart(long long uin, int camera, long long time, unsigned error) {
    m_session->OnEventMotionStart(uin, camera, time, error);
}

void CProxyServer::OnEventSoundStart(long long uin, int camera, long long time) {
    m_session->OnEventSoundStart(uin, camera, time);
}

void CProxyServer::OnEventDetectStop(long long uin, int camera) { m_session->OnEventDetectStop(uin, camera); }

void CProxyServer::OnEventSensorAdded(long long uin, const ProxyProtocol::SensorAddedMessage::Data& data) {
    m_session->OnSensorAdded(uin, data);
}

void CProxyServer::OnEventSensorValue(long long uin, const ProxyProtocol::SensorValueMessage::Data& data) {
    m_session->OnSensorValue(uin, data);
}

CCallbackNetworkKernel* CProxyServer::CreateCallbackNetworkKernel(CConnectionData* connection) {
    auto* p = new CProxyServerConnectProcessor();
    if (!p->Create(this, connection)) {
        delete p;
        PS_LOG(Error) << "the relay: a connection's handler cannot be made (out of memory?)";
        return nullptr;
    }
    return p;
}

void CProxyServer::DestroyCallbackNetworkKernel(CCallbackNetworkKernel* callback) { callback->NKDelete(); }

void CProxyServer::DestroyDataPoolComplete() {
    PS_LOG(Trace) << "CProxyServer stop complete OK!";
    CCallbackStopComplete* cb = m_stopCallback;
    const unsigned param = m_stopParam;
    m_stopCallback = nullptr;
    {
        // Notified under the lock: a failed Start that waits here may end
        // this object as soon as it has the lock back.
        std::lock_guard<std::mutex> lock(m_poolMutex);
        m_poolDestroyed = true;
        m_poolGone.notify_all();
    }
    if (cb) cb->OnCallbackStopComplete(param);
}

int64_t CProxyServer::LoginWaitMs() const {
    const int64_t full = m_options.loginWaitMs;
    const int64_t capacity = m_maxConnections, open = CProxyLoginGate::Open();
    if (capacity <= 0 || 2 * open <= capacity) return full;
    const int64_t least = LeastLoginWaitMs();
    const int64_t left = std::max<int64_t>(capacity - open, 0);
    return least + (full - least) * 2 * left / capacity;
}

void CProxyServer::OnAccepted() {
    if (2 * int64_t(CProxyLoginGate::Open()) <= int64_t(m_maxConnections) || ProxyNowMs() < m_nextLoginCheckMs)
        return;
    m_nextLoginCheckMs = CProxyBeforeLoginMap::CheckConnections(m_kernel, LoginWaitMs(), m_options.loginWaitMs,
                                                                LeastLoginWaitMs(), m_peerLines, true);
}

bool CProxyServer::MakeRoom() { return CProxyBeforeLoginMap::MakeRoom(m_kernel, m_maxConnections, m_peerLines); }

int CProxyServer::CallbackSchedulerTimer(int) {
    m_timerEventId = m_kernel->SetUserCallbackCompleteEvent(this, kEventTick, nullptr, m_timerEventId);
    return 1;
}

void CProxyServer::OnUserCallbackComplete(unsigned int type, CallbackUserData* data) {
    switch (type) {
    case kEventTick:
        CheckTimeouts();
        break;
    case kEventRequestConnection:
        PS_LOG(Debug) << "CProxyServer: Did not expect to receive a USER_EVENT_PROXY_REQUEST_CONNECTION";
        break;
    case kEventCloseAll: {
        const long long uin = static_cast<CallbackUserDataTempl<long long>*>(data)->value;
        PS_LOG(Trace) << "CProxyServer::ProcessCloseAllConnections: UIN = " << uin;
        CProxyConnections::CloseServerControl(uin);
        break;
    }
    case kEventSubscribe: {
        auto& r = static_cast<CallbackUserDataTempl<SubscribeRequest>*>(data)->value;
        PS_LOG(Trace) << "CProxyServer::ProcessSubscribeMotionEvents: UIN = " << r.uin
                      << ", bStartDetectors = " << r.start;
        if (CProxyProcessorServerControl* c = CProxyConnections::GetServerControl(r.uin)) {
            if (!c->SubscribeToMotionDetection(r.cameras.empty() ? nullptr : r.cameras.data(),
                                               static_cast<unsigned>(r.cameras.size()), r.start))
                PS_LOG(Warning) << "the relay could not pass a motion subscription to the server of account " << r.uin
                                << " (its connection is busy or closing)";
        } else {
            PS_LOG(Debug) << "CProxyServer::ProcessSubscribeMotionEvents: UIN = " << r.uin << " not found";
        }
        break;
    }
    case kEventStartArchive:
    case kEventStopArchive: {
        auto& r = static_cast<CallbackUserDataTempl<ArchiveRequest>*>(data)->value;
        const char* name = type == kEventStartArchive ? "ProcessStartArchive" : "ProcessStopArchive";
        if (CProxyProcessorServerControl* c = CProxyConnections::GetServerControl(r.uin)) {
            PS_LOG(Debug) << "CProxyServer::" << name << ": UIN = " << r.uin << ", camera = " << r.camera;
            const bool ok = type == kEventStartArchive ? c->StartArchive(r.camera, r.parameter) : c->StopArchive(r.camera);
            if (!ok)
                PS_LOG(Warning) << "the relay could not pass a record's "
                                << (type == kEventStartArchive ? "start" : "stop") << " for camera " << r.camera
                                << " to the server of account " << r.uin << " (its connection is busy or closing)";
        } else {
            PS_LOG(Info) << "the relay: a record's " << (type == kEventStartArchive ? "start" : "stop")
                         << " for account " << r.uin << " is dropped: no server of that account is logged in";
            PS_LOG(Debug) << "CProxyServer::" << name << ": UIN = " << r.uin << " not found";
        }
        break;
    }
    case kEventPassCommand: {
        auto& r = static_cast<CallbackUserDataTempl<CommandRequest>*>(data)->value;
        if (CProxyProcessorServerControl* c = CProxyConnections::GetServerControl(r.uin)) {
            PS_LOG(Debug) << "CProxyServer::ProcessPassCommand: " << r.uin;
            if (!c->PassCommand(r.command))
                PS_LOG(Warning) << "the relay could not pass a command to the server of account " << r.uin
                                << " (its connection is busy or closing)";
        } else {
            PS_LOG(Debug) << "CProxyServer::ProcessPassCommand: " << r.uin << " not found";
        }
        break;
    }
    case kEventDropSome:
        CProxyConnections::DropSomeCTLs(static_cast<unsigned>(static_cast<CallbackUserDataTempl<int>*>(data)->value));
        break;
    case kEventConnectionLimit:
        CProxyConnections::SetConnectionLimit(static_cast<CallbackUserDataTempl<int>*>(data)->value);
        break;
    case kEventPrintStats:
        CProxyConnections::PrintStats(m_statsFolder, static_cast<CallbackUserDataTempl<std::string>*>(data)->value);
        break;
    case kEventStop:
        CProxyConnections::CloseAll();
        // The limit belongs to this run: a relay started again in the same
        // process begins without one, as a new process does.
        CProxyConnections::SetConnectionLimit(0);
        m_pool.Destroy();
        break;
    default:
        break;
    }
}

void CProxyServer::CheckTimeouts() {
    const Koravel::Proxy::ScopedTimer timer("CProxyServer::CheckTimeouts");
    const int64_t now = ProxyNowMs();
    m_nextLoginCheckMs = CProxyBeforeLoginMap::CheckConnections(m_kernel, LoginWaitMs(), m_options.loginWaitMs,
                                                                LeastLoginWaitMs(), m_peerLines, false);
    CProxyProcessorLogin::CheckSessionTimeouts(now, m_options.sessionWaitMs);
    CWaitingClientsMap::CheckConnectTimeout(now, m_options.clientWaitMs);
    CWaitingControlMap::CheckConnectTimeout(m_options.clientWaitMs);
    CProxyConnections::CheckServerControls(now, m_options.pingTimeoutMs);
}
