#include "proxy_client/ProxyClient.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <NetworkKernel/NetworkKernel.h>

#include "pc_log.h"

// Lines that a link is back, for the journal beside the errors that said it
// failed (the service keeps this logger's info lines on standard error).
ORV_LOG_DEFINE_NAMED_LOGGER(ccdll_recovered, "ccdll.recovered")
#include "proxy_client/ProxyClientProcessor.h"
#include "utils/sockaddr.h"
#include "utils/system.h"
#include "utils/time.h"

const char* const kDefaultRelayHost = "relay.koravel.net";

namespace {

// How long Stop waits for the kernel thread to take its event.
const int kStopWaitMs = 10000;

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// ------------------------------------------------------------ CProxyAddress

CProxyAddress::CProxyAddress() : m_bFromFile(0), m_szHost(), m_iPort(80) {
    std::snprintf(m_szHost, sizeof(m_szHost), "%s", kDefaultRelayHost);
}

void CProxyAddress::Init(const char* path) {
    if (path) {
        if (FILE* f = std::fopen(path, "r")) {
            char host[256] = {0};
            char port[16] = {0};
            if (std::fgets(host, 255, f) && std::fgets(port, 10, f)) {
                host[std::strcspn(host, "\r\n")] = 0;
                std::snprintf(m_szHost, sizeof(m_szHost), "%s", host);
                m_iPort = std::atoi(port);
                m_bFromFile = 1;
            }
            std::fclose(f);
        }
    }
    PC_LOG(Debug) << "Proxy address: " << m_szHost << ", port: " << m_iPort;
}

void CProxyAddress::Init(const char* path, const char* host, int port) {
    Init(path);
    if (!host || port == 0 || m_bFromFile) return;
    std::snprintf(m_szHost, 255, "%s", host);
    m_iPort = port;
    PC_LOG(Debug) << "Proxy address (from settings): " << m_szHost << ", port: " << m_iPort;
}

// ------------------------------------------------------------ settings

bool ReadProxyClientTimings(ProxyClientTimings* out, std::string* error) {
    ProxyClientTimings t = *out;
    struct Var {
        const char* name;
        int* value;
    } vars[] = {{"KORAVEL_PROXY_RECONNECT_TIMEOUT", &t.reconnectTimeout},
                {"KORAVEL_PROXY_DATA_KEEPALIVE_TIMEOUT", &t.dataKeepAliveTimeout},
                {"KORAVEL_PROXY_TIMER_PERIOD", &t.timerPeriod},
                {"KORAVEL_PROXY_PING_ANSWER_TIMEOUT", &t.pingAnswerTimeout}};
    for (const Var& v : vars) {
        std::string text;
        if (!utils::GetEnv(v.name, &text)) continue;
        size_t i = 0;
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        // Digits, with white space around them (the configuration writes a
        // line end behind its numbers).
        long long n = 0;
        size_t digits = 0;
        for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && n <= INT_MAX; ++i, ++digits)
            n = n * 10 + (text[i] - '0');
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        if (digits == 0 || i != text.size() || n > INT_MAX) {
            *error = std::string(v.name) + " is not a number of milliseconds: '" + text + "'";
            return false;
        }
        *v.value = static_cast<int>(n);
    }
    if (t.timerPeriod <= 0) {
        *error = "KORAVEL_PROXY_TIMER_PERIOD must be above 0";
        return false;
    }
    *out = t;
    return true;
}

bool IsRelayDomainHost(const std::string& relayHost, const std::string& host) {
    const std::string relay = Lower(relayHost);
    const std::string h = Lower(host);
    if (h.empty()) return false;
    if (h == relay) return true;
    if (utils::IsValidIp4Addr(relay) || utils::IsValidIp6Addr(relay) || utils::IsValidIp4Addr(h) ||
        utils::IsValidIp6Addr(h))
        return false;
    const size_t dot = relay.find('.');
    if (dot == std::string::npos) return false;
    const std::string domain = relay.substr(dot + 1);
    if (domain.find('.') == std::string::npos || domain.empty() || domain.back() == '.') return false;
    return h.size() > domain.size() + 1 && h.compare(h.size() - domain.size(), domain.size(), domain) == 0 &&
           h[h.size() - domain.size() - 1] == '.';
}

// ------------------------------------------------------------ CProxyClientBase

CProxyClientBase::CProxyClientBase()
    : m_lpKernel(nullptr), m_lpStopRequester(nullptr), m_dwStopId(0), m_llUin(0), m_dwLastLocalId(0),
      m_lpMain(nullptr), m_lpPendingMain(nullptr), m_llAttemptStart(0), m_bAttempt(0), m_llLastPing(0),
      m_tickEventId(kNkEventNone), m_bStopping(1), m_iFailures(0), m_mode(utils::ConnectionMode(0)),
      m_bMainLoggedIn(false), m_bStopRequested(false), m_iPingPeriod(30000) {
    CNetworkProxyConnect::ResetProxySettings(&m_proxySettings);
}

CProxyClientBase::~CProxyClientBase() { m_timer.Stop(); }

std::string CProxyClientBase::RecordText(CConnectionData* slot) {
    if (!slot) return "cd [ptr:null]";
    std::ostringstream os;
    os << "cd [ptr:" << static_cast<const void*>(slot) << "; sock:" << slot->m_iSocket << "]";
    return os.str();
}

CCallbackNetworkKernel* CProxyClientBase::CreateCallbackNetworkKernel(CConnectionData* conn) {
    CProxyClientProcessor* p = new CProxyClientProcessor();
    if (!p->Create(this, conn)) {
        PC_LOG(Debug) << "CProxyClientBase::CreateCallbackNetworkKernel: CProxyClientProcessor create error!";
        delete p;
        return nullptr;
    }
    return p;
}

void CProxyClientBase::DestroyCallbackNetworkKernel(CCallbackNetworkKernel* callback) {
    if (callback) callback->NKDelete();
}

int CProxyClientBase::Start(long long uin, char const* password, unsigned int maxConnections,
                            utils::ConnectionMode mode, CNetworkKernel* kernel) {
    if (!password) {
        PC_LOG(Error)
            << "the cloud link cannot start: it has no account password (account.password in camcored.config)";
        return 0;
    }
    if (!kernel) {
        PC_LOG(Error) << "the cloud link cannot start: the server's network service did not start; restart the server";
        return 0;
    }
    // Every setting is read here, on the caller's thread: a bad one fails the
    // start instead of throwing on the kernel's thread later.
    ProxyClientTimings timings;
    std::string error;
    if (!ReadProxyClientTimings(&timings, &error)) {
        PC_LOG(Error) << "the cloud link cannot start: " << error;
        return 0;
    }
    m_timings = timings;
    m_timings.pingPeriod = m_iPingPeriod;
    m_lpKernel = kernel;
    m_mode = mode;
    m_lpStopRequester = nullptr;
    m_dwStopId = 0;
    if (!OnStart()) {
        PC_LOG(Debug) << "CProxyClientBase::Start: OnStart has returned FALSE!";
        m_lpKernel = nullptr;
        return 0;
    }
    m_password.assign(password, strnlen(password, 64));
    m_llUin = uin;
    m_dwLastLocalId = 0;
    m_tickEventId = kNkEventNone;
    m_lpMain = m_lpPendingMain = nullptr;
    m_llAttemptStart = 0;
    m_bAttempt = 0;
    m_registry.clear();
    m_bMainLoggedIn = false;
    m_bLinkFailed = false;
    m_bTaken = false;
    m_llTakenWait = 0;
    m_llLoggedInAt = 0;
    m_bTakenSaid = false;
    m_saidTaker.clear();
    {
        std::lock_guard<std::mutex> lock(m_notLinkedLock);
        m_notLinked.clear();
    }
    m_bStopRequested = false;
    m_stopWait.ResetCondition();
    {
        CMutexLocker lock(&m_lock);
        m_bStopping = 0;
    }
    if (!m_pool.Create(maxConnections, 4, kernel, this, 0, "ProxyClientBaseOut")) {
        PC_LOG(Error) << "the cloud link cannot start: its " << maxConnections
                      << " connections cannot be made (out of memory?); restart the server";
        m_bStopping = 1;
        m_lpKernel = nullptr;
        return 0;
    }
    if (!m_timer.Start(this, m_timings.timerPeriod, 1)) {
        PC_LOG(Error) << "the cloud link cannot start: its timer cannot start (out of threads?); restart the server";
        m_bStopping = 1;
        m_pool.Destroy();
        m_lpKernel = nullptr;
        return 0;
    }
    if (kernel->SetUserCallbackCompleteEvent(this, kStartEvent, nullptr, kNkEventNone) == kNkEventNone)
        PC_LOG(Debug) << "CProxyClientBase::Start: start event refused; the first tick connects";
    return 1;
}

int CProxyClientBase::CallbackSchedulerTimer(int) {
    if (CNetworkKernel* k = m_lpKernel) m_tickEventId = k->SetUserCallbackCompleteEvent(this, kTickEvent, nullptr, m_tickEventId);
    return 1;
}

void CProxyClientBase::AcknowledgeStop() {
    PC_LOG(Trace) << "CProxyClientBase::OnUserCallbackComplete: stop";
    m_stopWait.SetCondition();
}

std::string CProxyClientBase::NotLinkedReason() const {
    std::lock_guard<std::mutex> lock(m_notLinkedLock);
    return m_notLinked;
}

long long CProxyClientBase::NextTakenWait(long long previous, long long reconnectMs) {
    if (previous <= 0) return std::min(std::max(reconnectMs, 0LL), kMaxTakenWaitMs);
    return std::min(previous * 2, kMaxTakenWaitMs);
}

void CProxyClientBase::OnAccountTaken(const std::string& taker) {
    AccountLost("another server" + (taker.empty() ? std::string() : " (" + taker + ")") + " took account " +
                    std::to_string(m_llUin),
                taker);
}

void CProxyClientBase::OnAccountHeld() {
    AccountLost("another server holds account " + std::to_string(m_llUin), std::string());
}

void CProxyClientBase::AccountLost(const std::string& why, const std::string& taker) {
    {
        std::lock_guard<std::mutex> lock(m_notLinkedLock);
        m_notLinked = why;
    }
    m_bTaken = true;
    m_bLinkFailed = false;  // not lost: the next login says it came back
    const long long now = utils::GetMonotonicTimeInMs();
    // A long hold ends the quarrel: a later take is a new one.
    const long long loggedIn = m_llLoggedInAt.exchange(0);
    if (loggedIn != 0 && now - loggedIn >= kTakenForgetMs) {
        m_llTakenWait = 0;
        m_bTakenSaid = false;
    }
    m_llTakenWait = NextTakenWait(m_llTakenWait, m_timings.reconnectTimeout);
    // Tried again from now: two servers on one account each wait longer
    // every time, instead of taking it from each other at every reconnect.
    m_llAttemptStart = now;
    uint64_t held = 0;
    const bool limited = AllowLimitedLine("taken", &held);
    if (!m_bTakenSaid || taker != m_saidTaker) {
        m_bTakenSaid = true;
        m_saidTaker = taker;
        PC_LOG(Error) << LinkName() << " is not up: " << why
                      << ": two servers on one account take it from each other; give each server its own account "
                         "(account.uin and account.password in camcored.config). This server takes it back in "
                      << m_llTakenWait / 1000.0 << " s, and waits twice as long each time it is taken again, up to "
                      << kMaxTakenWaitMs / 60000 << " minutes";
    } else if (limited) {
        PC_LOG(Warning) << LinkName() << " is not up: " << why << "; tried again in " << m_llTakenWait / 1000.0 << " s"
                        << utils::LogRepeats(held);
    }
}

void CProxyClientBase::SetMainLoggedIn(bool on) {
    m_bMainLoggedIn = on;
    m_llLoggedInAt = on ? std::max(utils::GetMonotonicTimeInMs(), 1LL) : 0;
    if (on && m_bTaken.exchange(false)) {
        {
            std::lock_guard<std::mutex> lock(m_notLinkedLock);
            m_notLinked.clear();
        }
        m_bLinkFailed = false;
        uint64_t held = 0;
        if (AllowLimitedLine("taken back", &held))
            ORV_LOG(ccdll_recovered, ::orvlog::Info)
                << LinkName() << " is up: this server has account " << m_llUin << " again" << utils::LogRepeats(held);
        return;
    }
    if (on && m_bLinkFailed.exchange(false)) ORV_LOG(ccdll_recovered, ::orvlog::Info) << LinkName() << " is up again";
}

std::string CProxyClientBase::LinkName() const {
    return std::string("the cloud link to ") + m_address.Address() + ":" + std::to_string(m_address.Port());
}

void CProxyClientBase::CloseMainConnection() {
    if (!m_lpMain) return;
    if (auto* p = dynamic_cast<CProxyClientProcessor*>(m_lpMain->m_lpCallback)) p->CloseConnection();
}

void CProxyClientBase::OnUserCallbackComplete(unsigned int id, CallbackUserData*) {
    CMutexLocker lock(&m_lock);
    if (m_bStopping) {
        AcknowledgeStop();
        return;
    }
    if (id == kStartEvent) {
        StartMainConnectToProxy(nullptr, nullptr, nullptr, 0, nullptr);
        return;
    }
    if (id == kPingEvent) {
        if (!m_lpMain) return;
        auto* p = dynamic_cast<CProxyClientProcessor*>(m_lpMain->m_lpCallback);
        if (p && p->Current() == p->Control()) {
            if (!p->Control()->RequestProxyPing())
                PC_LOG(Error) << LinkName() << ": its ping could not be sent to the relay; a link that does not "
                                               "answer is made again";
        } else {
            PC_LOG(Debug) << "CProxyClientBase::OnUserCallbackComplete: got possible stale ping request";
        }
        m_llLastPing = utils::GetMonotonicTimeInMs();
        return;
    }
    if (id != kTickEvent) return;
    if (!m_lpMain) {
        // An attempt that failed is made again the reconnect time-out after
        // it began, not at every tick: a refused relay is tried every 15 s
        // by default, not every 5 s. A link that was up comes back at once;
        // an account another server took waits as long as AccountLost says.
        const long long wait = m_bTaken ? m_llTakenWait : m_timings.reconnectTimeout;
        if (m_bAttempt || m_llAttemptStart == 0 || utils::GetMonotonicTimeInMs() - m_llAttemptStart >= wait)
            StartMainConnectToProxy(nullptr, nullptr, nullptr, 0, nullptr);
        PerformDataConnectionsKeepAliveControl();
        return;
    }
    auto* p = dynamic_cast<CProxyClientProcessor*>(m_lpMain->m_lpCallback);
    if (!p || p->Current() != p->Control()) {
        PC_LOG(Error) << LinkName() << " is down: its connection broke; reconnecting";
        CloseMainConnection();
        return;
    }
    if (!p->Control()->CheckPingAnswerTimeout()) {
        PC_LOG(Error) << LinkName() << " is down: the relay did not answer its ping; reconnecting";
        CloseMainConnection();
        return;
    }
    if (p->Control()->IsNetworkChanged()) {
        PC_LOG(Error) << LinkName() << " is down: this machine's network changed; reconnecting";
        CloseMainConnection();
        return;
    }
    if (utils::GetMonotonicTimeInMs() - m_llLastPing < m_timings.pingPeriod) {
        PerformDataConnectionsKeepAliveControl();
        return;
    }
    if (m_lpKernel->IsSocketError(m_lpMain)) {
        PC_LOG(Error) << LinkName() << " is down: its connection failed; reconnecting";
        CloseMainConnection();
        return;
    }
    if (!p->Control()->IsProxyPingInProgress() &&
        m_lpKernel->SetUserCallbackCompleteSendEvent(this, kPingEvent, m_lpMain, nullptr, kNkEventNone) ==
            kNkEventNone)
        PC_LOG(Warning) << LinkName() << ": its ping could not be queued; it is tried again in "
                        << m_timings.timerPeriod / 1000.0 << " s";
    PerformDataConnectionsKeepAliveControl();
}

unsigned int CProxyClientBase::UsedSlots() {
    unsigned int used = 0;
    m_pool.ForEachNonFreeConnection([&used](CConnectionData*) { ++used; });
    return used;
}

CConnectionData* CProxyClientBase::GetNextFreeConnectionOrTerminate(bool main) {
    // One slot stays for the main connection: a burst of data requests never
    // takes the link's last way back.
    if (!main && !m_lpMain && !m_lpPendingMain && UsedSlots() + 1 >= m_pool.Maximum()) {
        ++m_iFailures;
        PC_LOG(Error) << LinkName() << ": a connection for a viewer is not made: " << UsedSlots() << " of its "
                      << m_pool.Maximum() << " connections are in use and the last one is kept for the link itself";
        return nullptr;
    }
    CConnectionData* slot = m_pool.GetFreeConnection();
    if (slot) {
        m_iFailures.exchange(0);
        return slot;
    }
    const int failures = ++m_iFailures;
    PC_LOG(Error) << LinkName() << ": " << (main ? "the link itself" : "a connection for a viewer")
                  << " is not made: all its " << m_pool.Maximum() << " connections are in use (" << failures
                  << " times in succession)";
    return nullptr;
}

bool CProxyClientBase::AllowRepeatedLine(const std::string& kind, uint64_t* held) {
    // Only a failed attempt of the link writes these.
    m_bLinkFailed = true;
    return AllowLimitedLine(kind, held);
}

bool CProxyClientBase::AllowLimitedLine(const std::string& kind, uint64_t* held) {
    std::lock_guard<std::mutex> g(m_repeatsLock);
    std::unique_ptr<utils::LogLimit>& limit = m_repeats[kind];
    if (!limit) limit.reset(new utils::LogLimit);
    return limit->Allow(held);
}

int CProxyClientBase::StartMainConnectToProxy(char const* host, char const* ip4, char const* ip6, int port,
                                              char const* url) {
    if (m_lpMain) {
        PC_LOG(Debug) << "CProxyClientBase: Start main proxy connection! Already exists!";
        return 0;
    }
    const long long now = utils::GetMonotonicTimeInMs();
    if (m_bAttempt && m_lpPendingMain) {
        if (now - m_llAttemptStart <= m_timings.reconnectTimeout) return 1;
        uint64_t held = 0;
        if (AllowRepeatedLine("StartMainConnectToProxy", &held))
            PC_LOG(Error) << LinkName()
                          << " is not up: the relay did not answer in time; check that it is reachable "
                             "(network.koravelProxyHost and network.koravelProxyPort); trying again"
                          << utils::LogRepeats(held);
        if (auto* p = dynamic_cast<CProxyClientProcessor*>(m_lpPendingMain->m_lpCallback)) {
            p->SetMain(0);
            p->CloseConnection();
        }
        m_lpPendingMain = nullptr;
        m_bAttempt = 0;
        return 1;
    }
    m_llLastPing = now;
    PROXY_LOGIN login;
    login.uin = m_llUin;
    login.password = m_password;
    login.url = url ? url : "";
    CConnectionData* slot = GetNextFreeConnectionOrTerminate(true);
    if (!slot) return 0;
    PC_LOG(Debug) << "CProxyClientBase: Start main proxy connection! " << RecordText(slot);
    m_lpPendingMain = slot;
    m_bAttempt = 1;
    m_llAttemptStart = now;
    auto* p = static_cast<CProxyClientProcessor*>(slot->m_lpCallback);
    p->SetMain(1);
    p->Connect(&login, host, ip4, ip6, port, m_mode);
    return 1;
}

int CProxyClientBase::StartConnectToProxy(unsigned int connectionId, unsigned int requestValue, char const* host,
                                          char const* ip4, char const* ip6, int port, char const* url) {
    if (connectionId == 0) {
        PC_LOG(Error) << LinkName() << ": the relay asked for a connection without its number; not made";
        return 0;
    }
    if (host && *host && !IsRelayDomainHost(m_address.Address(), host)) {
        PC_LOG(Error) << LinkName() << ": the relay asked for connection " << connectionId << " to " << host
                      << ", outside the relay's domain (" << m_address.Address() << "); not made";
        return 0;
    }
    CConnectionData* slot = GetNextFreeConnectionOrTerminate(false);
    if (!slot) {
        PC_LOG(Debug) << "CProxyClientBase: StartConnectToProxy! Can't get free connection data!";
        return 0;
    }
    PC_LOG(Debug) << "CProxyClientBase: Start data connection! " << RecordText(slot);
    PROXY_LOGIN login;
    login.uin = m_llUin;
    login.password = m_password;
    login.url = url ? url : "";
    login.connectionId = connectionId;
    login.requestValue = requestValue;
    auto* p = static_cast<CProxyClientProcessor*>(slot->m_lpCallback);
    p->SetMain(0);
    p->Connect(&login, host, ip4, ip6, port, m_mode);
    return 1;
}

void CProxyClientBase::OnOutConnection(CConnectionData* slot, unsigned int ok) {
    if (ok) {
        if (slot == m_lpPendingMain)
            PC_LOG(Debug) << "CProxyClientBase::OnOutConnection: Main out connection connected! " << RecordText(slot);
        else
            PC_LOG(Debug) << "CProxyClientBase: Out connection success! " << RecordText(slot);
        return;
    }
    if (slot == m_lpPendingMain) {
        if (auto* p = dynamic_cast<CProxyClientProcessor*>(slot->m_lpCallback)) p->SetMain(0);
        m_bAttempt = 0;
        m_lpMain = m_lpPendingMain = nullptr;
        // The network kernel's line before this one has said why, at error
        // level: this one only follows the connection.
        uint64_t held = 0;
        if (AllowRepeatedLine("OnOutConnection", &held))
            PC_LOG(Debug) << "CProxyClientBase::OnOutConnection: Main out connection error! " << RecordText(slot)
                          << utils::LogRepeats(held);
    } else {
        // As for the main connection, the network kernel's line has said why.
        PC_LOG(Debug) << "CProxyClientBase::OnOutConnection: Out connection error! " << RecordText(slot);
    }
}

int CProxyClientBase::ConnectionSuccess(CConnectionData* slot) {
    auto* p = static_cast<CProxyClientProcessor*>(slot->m_lpCallback);
    uint32_t id = m_dwLastLocalId;
    do {
        ++id;
    } while (id == 0 || m_registry.count(id));
    m_dwLastLocalId = id;
    p->SetLocalId(id);
    if (slot == m_lpPendingMain) {
        m_lpMain = slot;
        m_lpPendingMain = nullptr;
        m_bAttempt = 0;
        m_llAttemptStart = 0;
        PC_LOG(Debug) << "CProxyClientBase::ConnectionSuccess: Main logined! " << RecordText(slot);
    } else {
        PC_LOG(Debug) << "CProxyClientBase::ConnectionSuccess: Data connected! " << RecordText(slot);
    }
    m_registry[id] = p;
    return 1;
}

int CProxyClientBase::IsMainConnection(CConnectionData* slot) {
    if (!slot) {
        PC_LOG(Debug) << "CProxyClientBase::IsMainConnection: bad param!";
        return 0;
    }
    auto* p = dynamic_cast<CProxyClientProcessor*>(slot->m_lpCallback);
    if (!p) {
        PC_LOG(Debug) << "CProxyClientBase::IsMainConnection: bad processor!";
        return 0;
    }
    return p->IsMain() ? 1 : 0;
}

void CProxyClientBase::OnClosingConnection(CConnectionData* slot) {
    PC_LOG(Debug) << "CProxyClientBase::NKOnClosingConnection: " << RecordText(slot);
    auto* p = static_cast<CProxyClientProcessor*>(slot->m_lpCallback);
    unsigned int isMain = 0;
    if (IsMainConnection(slot)) {
        p->SetMain(0);
        m_bAttempt = 0;
        m_lpMain = m_lpPendingMain = nullptr;
        m_bMainLoggedIn = false;
        // Lost, or ended before its login (a TLS handshake that failed): the
        // next login says the link is back (Start forgets it). A redirect is
        // no failure.
        if (!p->HasRedirect() && !m_bTaken) m_bLinkFailed = true;
        PC_LOG(Debug) << "CProxyClientBase::OnClosingConnection: Main connection closed!";
        isMain = 1;
    }
    if (p->LocalId() != 0) {
        auto it = m_registry.find(p->LocalId());
        if (it == m_registry.end()) {
            PC_LOG(Trace) << "CProxyClientBase::NKOnClosingConnection: End (return) socket = " << slot->m_iSocket;
            return;
        }
        m_registry.erase(it);
        p->SetLocalId(0);
    }
    PC_LOG(Debug) << "CProxyClientBase::NKOnClosingConnection: " << RecordText(slot);
    const unsigned int remaining = static_cast<unsigned int>(m_registry.size()) - (m_llUin != 0 ? 1u : 0u);
    CMutexLocker lock(&m_lock);
    if (m_bStopping) {
        PC_LOG(Trace) << "CProxyClientBase::OnClosingConnection: stop";
        return;
    }
    if (!p->HasRedirect()) {
        lock.Unlock();
        OnClosingConnection(isMain, remaining);
        return;
    }
    if (p->RedirectHost().empty() || p->RedirectPort() == 0) {
        PC_LOG(Error) << LinkName() << ": the relay moved a connection without saying where to; not followed";
        return;
    }
    const std::string host = p->RedirectHost(), ip4 = p->RedirectIp4(), ip6 = p->RedirectIp6(),
                      url = p->RedirectUrl();
    const int port = static_cast<int>(p->RedirectPort());
    if (isMain) {
        PC_LOG(Debug) << "CProxyClientBase::OnClosingConnection: start redirected main connection";
        if (!StartMainConnectToProxy(host.c_str(), ip4.c_str(), ip6.c_str(), port, url.c_str()))
            PC_LOG(Error) << LinkName() << " is not up: the relay moved it to " << host << ":" << port
                          << ", where it cannot go now; trying again";
    } else {
        PC_LOG(Debug) << "CProxyClientBase::OnClosingConnection: start redirected connection";
        if (!StartConnectToProxy(p->Login().connectionId, p->Login().requestValue, host.c_str(), ip4.c_str(),
                                 ip6.c_str(), port, url.c_str()))
            PC_LOG(Error) << LinkName() << ": the relay moved connection " << p->Login().connectionId << " to "
                          << host << ":" << port << ", where it cannot go; the viewer's request is dropped";
    }
}

void CProxyClientBase::PerformDataConnectionsKeepAliveControl() {
    const long long now = utils::GetMonotonicTimeInMs();
    m_pool.ForEachNonFreeConnection([this, now](CConnectionData* c) { DataConnectionKeepAliveTest(c, now); });
}

void CProxyClientBase::DataConnectionKeepAliveTest(CConnectionData* slot, long long now) {
    if (!slot) return;
    auto* p = dynamic_cast<CProxyClientProcessor*>(slot->m_lpCallback);
    if (!p || p->IsMain()) return;
    if (!p->TestNetworkActivity(now, m_timings.dataKeepAliveTimeout)) {
        PC_LOG(Debug) << "CProxyClientBase::DataConnectionKeepAliveTest: close inactive data connection";
        p->CloseConnection();
    }
}

void CProxyClientBase::Stop(CCallbackStopComplete* requester, unsigned int id) {
    if (!m_lpKernel) {
        PC_LOG(Debug) << "CProxyClientBase::Stop: not started";
        if (requester) requester->OnCallbackStopComplete(id);
        return;
    }
    if (m_bStopRequested) {
        PC_LOG(Debug) << "CProxyClientBase::Stop: already stopped or stopping";
        return;
    }
    m_bStopRequested = true;
    PC_LOG(Debug) << "CProxyClientBase::Stop: Stop begin...";
    OnBeforeStop();
    m_lpStopRequester = requester;
    m_dwStopId = id;
    m_timer.Stop();
    bool posted = false;
    {
        CMutexLocker lock(&m_lock);
        m_stopWait.ResetCondition();
        m_tickEventId = m_lpKernel->SetUserCallbackCompleteEvent(this, kTickEvent, nullptr, m_tickEventId);
        posted = m_tickEventId != kNkEventNone;
        m_bStopping = 1;
    }
    m_bMainLoggedIn = false;
    PC_LOG(Debug) << "CProxyClientBase::Stop: wait timer";
    if (posted) {
        uint32_t timedOut = 0;
        if (!m_stopWait.WaitCondition(kStopWaitMs, &timedOut))
            PC_LOG(Error) << LinkName() << ": its stop did not come within " << kStopWaitMs
                          << " ms; its connections are closed all the same";
    } else {
        PC_LOG(Warning) << LinkName() << ": its stop could not be queued; its connections are closed at once";
    }
    PC_LOG(Debug) << "CProxyClientBase::Stop: Scheduler stop OK!";
    PC_LOG(Debug) << "CProxyClientBase::Stop: Close data pool begin...!";
    m_pool.Destroy();
}

void CProxyClientBase::DestroyDataPoolComplete() {
    OnStop();
    PC_LOG(Debug) << "CProxyClient stop complete OK!";
    CCallbackStopComplete* requester = m_lpStopRequester;
    m_lpStopRequester = nullptr;
    if (requester) requester->OnCallbackStopComplete(m_dwStopId);
}
