// The cloud proxy client: keeps the server's outbound link to the relay
// (one main connection carrying the control channel, and data connections
// opened whenever the relay asks for one), watches it with pings, closes
// silent data connections, follows redirects within the relay's domain,
// reconnects after every loss and stops asynchronously.
//
// Threads: Start, Stop and CProxyAddress::Init run on the owner's thread
// (never the kernel's I/O thread: Stop waits for it). A timer thread only
// posts the tick event. Everything else (events, pool callbacks, the slot
// processors' callbacks and through them the hooks below) runs on the
// network kernel's I/O thread. After the stop completion has been reported,
// no hook runs any more.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <json/value.h>
#include <NetworkKernel/ConnectionDataPool.h>
#include <NetworkKernel/NetworkProxyConnect.h>

#include "proxy_client/ProxyClientProcessorBase.h"
#include "utils/legacy/thread.h"
#include "utils/log_limit.h"
#include "utils/mutex.h"
#include "utils/sockaddr.h"

class CNetworkKernel;
class CProxyClientProcessor;

// The relay's default host name (a setting of the core).
extern const char* const kDefaultRelayHost;

class CProxyAddress {
public:
    CProxyAddress();
    virtual ~CProxyAddress() {}
    // Reads the address file at path (host on the first line, port on the
    // second); nothing for a null path.
    void Init(const char* path);
    // The file first; then host and port unless the file was read or one of
    // them is missing.
    void Init(const char* path, const char* host, int port);
    const char* Address() const { return m_szHost; }
    int Port() const { return m_iPort; }

private:
    uint32_t m_bFromFile;
    char m_szHost[256];
    int m_iPort;
};

// The timings of the link, from the environment (milliseconds).
struct ProxyClientTimings {
    int reconnectTimeout = 15000;
    int dataKeepAliveTimeout = 90000;
    int timerPeriod = 5000;
    int pingAnswerTimeout = 5000;
    int pingPeriod = 30000;
};
// Reads KORAVEL_PROXY_RECONNECT_TIMEOUT, KORAVEL_PROXY_DATA_KEEPALIVE_TIMEOUT,
// KORAVEL_PROXY_TIMER_PERIOD and KORAVEL_PROXY_PING_ANSWER_TIMEOUT: each a
// decimal number of milliseconds. False with *error naming the variable and
// its text when one is not.
bool ReadProxyClientTimings(ProxyClientTimings* out, std::string* error);

// True when host is the relay host or a name under the relay's domain (the
// relay host less its first label, when that keeps two labels at least).
// Addresses match only themselves.
bool IsRelayDomainHost(const std::string& relayHost, const std::string& host);

class CProxyClientBase : public CConnectionDataPoolCallback,
                         public CCallbackSchedulerTimer,
                         public CUserCallbackComplete {
public:
    enum : unsigned int { kStartEvent = 1, kTickEvent = 2, kPingEvent = 3 };

    CProxyClientBase();
    ~CProxyClientBase() override;

    CCallbackNetworkKernel* CreateCallbackNetworkKernel(CConnectionData* conn) override;
    void DestroyCallbackNetworkKernel(CCallbackNetworkKernel* callback) override;
    void DestroyDataPoolComplete() override;
    virtual void OnClosingConnection(unsigned int /*isMain*/, unsigned int /*remaining*/) {}
    int CallbackSchedulerTimer(int id) override;
    void OnUserCallbackComplete(unsigned int id, CallbackUserData* data) override;
    virtual int OnStart() { return 1; }
    virtual void OnStop() {}
    virtual void OnBeforeStop() {}
    virtual int OnSubscribeDetection(unsigned int* /*ids*/, unsigned int /*count*/, unsigned int /*start*/) { return 1; }
    virtual int OnStartArchiveRequest(unsigned int /*stream*/, long long) { return 1; }
    virtual int OnStopArchiveRequest(unsigned int /*stream*/) { return 1; }
    virtual int OnPing(long long /*relayTime*/) { return 1; }
    virtual int OnCommand(Json::Value const&) { return 1; }
    virtual void OnMainConnected(CProxyClientProcessor*, long long /*proxyTime*/) {}
    virtual void OnMainDisconnected() {}
    virtual CProxyClientProcessorBase* AllocUserProxyClientProcessor() = 0;
    virtual void DeleteUserProxyClientProcessor(CProxyClientProcessorBase* processor) = 0;
    virtual int GetProxyClientType() = 0;

    // 0 on failure (logged; a bad KORAVEL_PROXY_* value is named).
    int Start(long long uin, char const* password, unsigned int maxConnections, utils::ConnectionMode mode,
              CNetworkKernel* kernel);
    int Start(long long uin, char const* password, unsigned int maxConnections, CNetworkKernel* kernel) {
        return Start(uin, password, maxConnections, utils::ConnectionMode(0), kernel);
    }
    // Asynchronous: requester->OnCallbackStopComplete(id) once the link has
    // stopped (at once when it never started). Waits a bounded time for the
    // kernel thread; a second call is a no-op.
    void Stop(CCallbackStopComplete* requester, unsigned int id);

    int StartMainConnectToProxy(char const* host, char const* ip4, char const* ip6, int port, char const* url);
    int StartConnectToProxy(unsigned int connectionId, unsigned int requestValue, char const* host, char const* ip4,
                            char const* ip6, int port, char const* url);
    CConnectionData* GetNextFreeConnectionOrTerminate(bool main);
    int ConnectionSuccess(CConnectionData* slot);
    void OnOutConnection(CConnectionData* slot, unsigned int ok);
    void OnClosingConnection(CConnectionData* slot);
    int IsMainConnection(CConnectionData* slot);
    void PerformDataConnectionsKeepAliveControl();
    void DataConnectionKeepAliveTest(CConnectionData* slot, long long now);

    NETWORK_PROXY_SETTINGS& ProxySettings() { return m_proxySettings; }
    // Before Start: how often the main connection is pinged (30 s).
    void SetPingPeriod(int ms) { m_iPingPeriod = ms; }
    CProxyAddress& Address() { return m_address; }
    // "the cloud link to host:port", as the log names the link.
    std::string LinkName() const;
    long long Uin() const { return m_llUin; }
    const ProxyClientTimings& Timings() const { return m_timings; }
    // I/O thread: the logged-in main connection, or null.
    CConnectionData* MainConnection() const { return m_lpMain; }
    // Any thread: whether a line that every failed attempt of the link writes
    // alike (a refused login, a connect error) is written now: one a minute
    // per kind, *held gets the count held back since the last one.
    bool AllowRepeatedLine(const std::string& kind, uint64_t* held);
    // The same limit for a line that is no failed attempt.
    bool AllowLimitedLine(const std::string& kind, uint64_t* held);
    // Any thread.
    bool IsMainLoggedIn() const { return m_bMainLoggedIn.load(); }
    // A login after the link failed (a connect error, a refusal, a lost
    // link) says once that it is up again, in the journal too.
    void SetMainLoggedIn(bool on);
    // Why the relay does not let this server link (another server holds
    // the account), kept until a login passes; empty when there is none.
    // Any thread.
    std::string NotLinkedReason() const;
    // I/O thread: the relay says another server, at taker ("" when it did
    // not say), took the account and closes this link. The cause is kept
    // until a login passes. Two live servers on one account are a mistake
    // of configuration: the link waits the reconnect time before it takes
    // the account back, twice as long each time it is taken again (up to
    // kMaxTakenWaitMs), and says once at error level who took it and what
    // mends it. A link that was lost, not taken, comes back at once.
    void OnAccountTaken(const std::string& taker);
    // I/O thread: an older relay refused the login (409) for the account
    // that another server holds: handled as OnAccountTaken, taker unknown.
    void OnAccountHeld();
    // The wait before the account is taken back, after a wait of previous
    // ms (0: the first time) with the reconnect time reconnectMs.
    static long long NextTakenWait(long long previous, long long reconnectMs);
    static constexpr long long kMaxTakenWaitMs = 10 * 60 * 1000;
    // Kept this long, the account forgets the waits it was taken with.
    static constexpr long long kTakenForgetMs = 2 * kMaxTakenWaitMs;

protected:
    static std::string RecordText(CConnectionData* slot);

private:
    void AcknowledgeStop();
    void AccountLost(const std::string& why, const std::string& taker);
    void CloseMainConnection();
    unsigned int UsedSlots();

    NETWORK_PROXY_SETTINGS m_proxySettings;
    CProxyAddress m_address;
    CNetworkKernel* m_lpKernel;
    CConnectionDataPool m_pool;
    CCallbackStopComplete* m_lpStopRequester;
    uint32_t m_dwStopId;
    long long m_llUin;
    std::string m_password;
    CSchedulerTimer m_timer;
    std::map<uint32_t, CProxyClientProcessor*> m_registry;
    uint32_t m_dwLastLocalId;
    CConnectionData* m_lpMain;
    CConnectionData* m_lpPendingMain;
    long long m_llAttemptStart;  // monotonic
    uint32_t m_bAttempt;
    long long m_llLastPing;  // monotonic
    NkEventId m_tickEventId;
    utils::ThreadMutex m_lock;
    uint32_t m_bStopping;
    CConditionWait m_stopWait;
    ProxyClientTimings m_timings;
    std::atomic<int> m_iFailures;
    utils::ConnectionMode m_mode;
    std::atomic<bool> m_bMainLoggedIn;
    std::atomic<bool> m_bLinkFailed{false};  // since the last login
    std::atomic<bool> m_bTaken{false};       // since the last login
    // I/O thread: the wait before the account is taken back (0: never
    // taken), when the last login passed, and the taker already named in
    // the error line.
    long long m_llTakenWait = 0;
    std::atomic<long long> m_llLoggedInAt{0};  // monotonic
    std::string m_saidTaker;
    bool m_bTakenSaid = false;
    mutable std::mutex m_notLinkedLock;
    std::string m_notLinked;  // under m_notLinkedLock
    std::mutex m_repeatsLock;
    std::map<std::string, std::unique_ptr<utils::LogLimit>> m_repeats;
    bool m_bStopRequested;
    int m_iPingPeriod;
};
