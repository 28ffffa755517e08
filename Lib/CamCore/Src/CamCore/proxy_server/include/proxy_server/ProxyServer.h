// The relay server of the cloud link: camera servers log in with their
// control and data connections, clients log in to reach them. An embedding
// program creates one CProxyServer and starts it on a running kernel with a
// session of its own; all relay state lives on the kernel's I/O thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include <NetworkKernel/ConnectionDataPool.h>
#include <NetworkKernel/NetworkKernel.h>
#include <json/value.h>
#include "utils/legacy/thread.h"
#include "utils/log_limit.h"

#include "proxy_server/ProxySession.h"

// Every time the relay keeps, in milliseconds of a monotonic clock. Tests
// shorten them; the defaults are what servers and clients expect.
struct ProxyRelayOptions {
    unsigned tickMs = 5000;        // period of the time-out checks
    unsigned loginWaitMs = 5000;   // accepted connection without a login head
    unsigned clientWaitMs = 5000;  // client waiting for a control or data connection
    unsigned sessionWaitMs = 30000;
    unsigned pingTimeoutMs = 45001;
    unsigned reserveWaitMs = 9000;
    unsigned keepAliveMs = 8000;
    unsigned clockMs = 300001;
    // The session login sent on each pooled data connection before a client
    // is paired with it.
    std::string placeholderLogin = "ntagh_wesxq";
    std::string placeholderPassword = "placeholder_pw";
};

// Milliseconds of the monotonic clock.
int64_t ProxyNowMs();

// What the embedding program (or its session) may ask of a running relay;
// any thread.
class CProxySessionControl {
public:
    virtual ~CProxySessionControl() = default;
    virtual void CloseAllConnections(long long uin) = 0;
    virtual void SubscribeMotionEvents(long long uin, const unsigned* cameras, unsigned count, unsigned start) = 0;
    // True once the request is queued to the relay.
    virtual bool StartArchive(long long uin, unsigned camera, long long parameter) = 0;
    virtual bool StopArchive(long long uin, unsigned camera) = 0;
    virtual void PassCommand(long long uin, const Json::Value& command) = 0;
    virtual void SetConnectionLimit(int limit) = 0;
    virtual void PrintStats(const std::string& name) = 0;
    // Closes the control connections of the count lowest camera-server UINs.
    virtual void DropSome(int count) = 0;
};

// Accepts every login at once. A test-only opt-in (CProxyServer::AcceptAll):
// a relay started without a session refuses every login.
class CProxySessionStub : public CProxySessionBase {
public:
    void Init(CProxySessionControl* control) { m_sessionControl = control; }
    void OnProcessServerConnect(const ProxyHttpLoginRequest& request, long long sessionId,
                                CProxySessionCallback* callback) override;
    void OnServerReady(const ProxyHttpLoginRequest&) override {}
    void OnProcessClientConnect(const ProxyHttpLoginRequest& request, CProxySessionCallback* callback) override;
    void OnServerDisconnected(const ProxyHttpLoginRequest& request, long long sessionId) override;
    void OnClientDisconnected(const ProxyHttpLoginRequest& request) override;

private:
    CProxySessionControl* m_sessionControl = nullptr;
};

// Refuses every login; said once.
class CProxySessionRefuseAll : public CProxySessionBase {
public:
    void OnProcessServerConnect(const ProxyHttpLoginRequest&, long long, CProxySessionCallback* callback) override;
    void OnServerReady(const ProxyHttpLoginRequest&) override {}
    void OnProcessClientConnect(const ProxyHttpLoginRequest&, CProxySessionCallback* callback) override;
    void OnServerDisconnected(const ProxyHttpLoginRequest&, long long) override {}
    void OnClientDisconnected(const ProxyHttpLoginRequest&) override {}

private:
    void Refuse(CProxySessionCallback* callback);
    bool said_ = false;
};

class CProxyServer : private CConnectionDataPoolCallback,
                     public CProxySessionControl,
                     private CCallbackSchedulerTimer,
                     private CUserCallbackComplete {
public:
    // The session a relay started with AcceptAll as its session uses.
    static CProxySessionBase* const AcceptAll;

    CProxyServer();
    ~CProxyServer() override;
    CProxyServer(const CProxyServer&) = delete;
    CProxyServer& operator=(const CProxyServer&) = delete;

    void SetRequestReverseConnectionAddress(const char* host, const char* ip);
    void SetOptions(const ProxyRelayOptions& options) { m_options = options; }
    // Connections speak TLS when the kernel is a CNetworkKernelSSL with a
    // server certificate; without one only a loopback host may be given.
    // A null session refuses every login. False: nothing stays started.
    // Start and Stop are called off the kernel thread.
    bool Start(unsigned maxConnections, const char* host, int port, CNetworkKernel* kernel,
               CProxySessionBase* session);
    void Stop(CCallbackStopComplete* callback, unsigned param);

    void CloseAllConnections(long long uin) override;
    void SubscribeMotionEvents(long long uin, const unsigned* cameras, unsigned count, unsigned start) override;
    bool StartArchive(long long uin, unsigned camera, long long parameter) override;
    bool StopArchive(long long uin, unsigned camera) override;
    void PassCommand(long long uin, const Json::Value& command) override;
    void DropSome(int count) override;
    void SetConnectionLimit(int limit) override;
    // Writes the statistics to the file name inside the stats folder.
    void PrintStats(const std::string& name) override;
    // Before Start.
    void SetStatsFolder(const std::string& folder) { m_statsFolder = folder; }

    // A server's events, on the kernel thread: each goes to the session.
    void OnEventVideoStreamConnected(long long uin, int stream, unsigned state, unsigned error);
    void OnEventVideoStreamInfoChanged(long long uin, VIDEO_STREAM_INFO* info, unsigned error);
    void OnEventMotionStart(long long uin, int camera, long long time, unsigned error);
    void OnEventSoundStart(long long uin, int camera, long long time);
    void OnEventDetectStop(long long uin, int camera);
    void OnEventSensorAdded(long long uin, const ProxyProtocol::SensorAddedMessage::Data& data);
    void OnEventSensorValue(long long uin, const ProxyProtocol::SensorValueMessage::Data& data);

    CProxySessionBase* Session() const { return m_session; }
    CNetworkKernel* Kernel() const { return m_kernel; }
    bool UsesTls() const { return m_tls; }
    const ProxyRelayOptions& Options() const { return m_options; }
    const std::string& ReverseHost() const { return m_reverseHost; }
    const std::string& ReverseIp() const { return m_reverseIp; }
    // Lines a peer can provoke before it has logged in (a login that does
    // not parse, a refused TLS handshake, a connection that never sends its
    // login) come as fast as it connects, from ever-new addresses: one a
    // minute of each kind is written, with the count of those held back and
    // the addresses that caused the most.
    bool PeerLine(const char* kind, const std::string& address, utils::LogHeld* held) {
        return m_peerLines.Allow(kind, address, held);
    }
    utils::LogTally& PeerLines() { return m_peerLines; }
    // How long an accepted connection may take to send its login head now:
    // the whole login wait while at most half the relay's places are taken,
    // then less as they fill, down to a fifth of it when all are.
    int64_t LoginWaitMs() const;
    // The shortest LoginWaitMs can be: a fifth of the login wait.
    int64_t LeastLoginWaitMs() const { return m_options.loginWaitMs / 5; }
    // A connection was accepted (kernel thread): while the relay is more
    // than half full, those that have waited their shortened login wait
    // are closed at once rather than at the next tick. The connections are
    // looked at only once one of them may be due: a walk of them all for
    // each newcomer took a fifth of the relay's time under a flood.
    void OnAccepted();

private:
    CCallbackNetworkKernel* CreateCallbackNetworkKernel(CConnectionData* connection) override;
    void DestroyCallbackNetworkKernel(CCallbackNetworkKernel* callback) override;
    void DestroyDataPoolComplete() override;
    // The relay is full: the connection that has waited longest without
    // a login head makes room for a new one.
    bool MakeRoom() override;
    int CallbackSchedulerTimer(int id) override;
    void OnUserCallbackComplete(unsigned int type, CallbackUserData* data) override;
    void CheckTimeouts();
    bool Queue(unsigned type, CallbackUserData* data);

    int m_listenIndex;
    CConnectionDataPool m_pool;
    CCallbackStopComplete* m_stopCallback;
    unsigned m_stopParam;
    CProxySessionBase* m_session;
    CProxySessionStub m_stub;
    CProxySessionRefuseAll m_refuseAll;
    CSchedulerTimer m_timer;
    NkEventId m_timerEventId;
    CNetworkKernel* m_kernel;
    bool m_tls;
    ProxyRelayOptions m_options;
    std::string m_reverseHost;
    std::string m_reverseIp;
    std::string m_statsFolder;
    utils::LogTally m_peerLines;
    unsigned m_maxConnections;
    // No connection without a login head is over its wait before this
    // (ProxyNowMs), as the last check of them found.
    int64_t m_nextLoginCheckMs = 0;
    // A failed Start waits here for its pool to be gone.
    std::mutex m_poolMutex;
    std::condition_variable m_poolGone;
    bool m_poolDestroyed;
};
