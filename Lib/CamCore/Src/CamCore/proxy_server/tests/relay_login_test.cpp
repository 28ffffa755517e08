// The relay's side of the login: the CONNECT head, the session's answer and
// the 200 or 401 reply, over plain loopback and over TLS; then the control
// connection's registry and ping.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>

#include "nk_test_util.h"
#include "relay_fixture.h"
#include "proxy_client/ProxyControl.h"
#include "proxy_server/ProxyConnect.h"
#include "proxy_server/ProxyServer.h"

namespace {

const char kPassword[] = "s3cret-pass";

std::string ControlLogin(long long uin, const std::string& type = "server", unsigned id = 0) {
    ProxyHttpLoginRequest r;
    r.SetType(type);
    r.SetUin(uin);
    r.SetId(id);
    r.SetPassword(kPassword);
    r.SetHost("relay.test:443");
    return r.ToString();
}

// The reply a relay owes, with its time field cut out.
std::string Expected(ProxyHttpLoginResponse::StatusCode_t status, long long uin) {
    ProxyHttpLoginResponse r;
    r.SetStatusCode(status);
    r.SetUIN(uin);
    return r.ToString();
}

std::string WithoutTime(std::string reply) {
    const size_t at = reply.find("X-Proxy-Time: ");
    if (at != std::string::npos) reply.erase(at + 14, reply.find("\r\n", at) - at - 14);
    return reply;
}

// A plain client socket to 127.0.0.1, from the address from.
class Peer {
public:
    explicit Peer(int port, const char* from = "127.0.0.1") {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = ok_ && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    }
    ~Peer() { ::close(fd_); }
    bool ok() const { return ok_; }
    void Send(const std::string& s) { ASSERT_EQ(static_cast<ssize_t>(s.size()), ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL)); }
    // Reads until the head ends, the peer closes or the deadline passes.
    std::string ReadHead() {
        std::string got;
        ReadWhile([&] { return got.find("\r\n\r\n") == std::string::npos; }, &got);
        return got;
    }
    std::string ReadBytes(size_t n) {
        std::string got;
        ReadWhile([&] { return got.size() < n; }, &got);
        return got;
    }
    // True once the relay's side has acknowledged all that was sent: the
    // bytes are in its socket, read or not.
    bool WaitAcked() const {
        return kvtest::WaitUntil(
            [&] {
                int unacked = 0;
                return ::ioctl(fd_, SIOCOUTQ, &unacked) == 0 && unacked == 0;
            },
            std::chrono::seconds(10));
    }
    // True once the relay closed the connection.
    bool WaitClosed() {
        std::string got;
        ReadWhile([] { return true; }, &got);
        return closed_;
    }

private:
    void ReadWhile(const std::function<bool()>& more, std::string* got) {
        const auto end = std::chrono::steady_clock::now() + kvtest::Scaled(std::chrono::seconds(10));
        while (more() && std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::recv(fd_, buf, sizeof(buf), 0);
            if (n <= 0) {
                closed_ = true;
                return;
            }
            got->append(buf, static_cast<size_t>(n));
        }
    }
    int fd_ = -1;
    bool ok_ = false;
    bool closed_ = false;
};

// Answers each query as told: a result at once, from another thread, or never.
class ScriptedSession : public CProxySessionBase {
public:
    enum Mode { kAtOnce, kOtherThread, kNever };
    void OnProcessServerConnect(const ProxyHttpLoginRequest& r, long long sessionId, CProxySessionCallback* cb) override {
        Ask(r, sessionId, cb);
    }
    void OnServerReady(const ProxyHttpLoginRequest& r) override { ready.push_back(r.Uin()); }
    void OnProcessClientConnect(const ProxyHttpLoginRequest& r, CProxySessionCallback* cb) override { Ask(r, -1, cb); }
    void OnServerDisconnected(const ProxyHttpLoginRequest&, long long sessionId) override {
        std::lock_guard<std::mutex> l(m);
        offline.push_back(sessionId);
    }
    void OnClientDisconnected(const ProxyHttpLoginRequest&) override {}
    ~ScriptedSession() override {
        for (auto& t : threads) t.join();
    }

    std::atomic<int> result{0};
    std::atomic<Mode> mode{kAtOnce};
    std::mutex m;
    std::vector<long long> sessionIds;
    std::vector<long long> offline;
    std::vector<long long> ready;
    std::vector<CProxySessionCallback*> unanswered;
    std::vector<std::thread> threads;

private:
    void Ask(const ProxyHttpLoginRequest&, long long sessionId, CProxySessionCallback* cb) {
        {
            std::lock_guard<std::mutex> l(m);
            sessionIds.push_back(sessionId);
        }
        const auto r = static_cast<ProxySessionResult>(result.load());
        switch (mode.load()) {
        case kAtOnce:
            cb->OnSessionProcessed(r);
            break;
        case kOtherThread:
            threads.emplace_back([cb, r] { cb->OnSessionProcessed(r); });
            break;
        case kNever: {
            std::lock_guard<std::mutex> l(m);
            unanswered.push_back(cb);
            break;
        }
        }
    }
};

ProxyRelayOptions Short() {
    ProxyRelayOptions o;
    o.tickMs = 50;
    o.loginWaitMs = 300;
    o.sessionWaitMs = 2000;  // a loaded machine still answers from another thread in time
    o.pingTimeoutMs = 600;
    return o;
}

}  // namespace

TEST(ProxyRelayLogin, GivenLoginHeads_WhenSent_ThenTheReplyIsTheExact200Or401OrTheConnectionCloses) {
    // A client whose server has no control connection waits for one up to
    // two ticks past its wait: short ones keep its 401 well inside the read.
    ProxyRelayOptions o;
    o.tickMs = 50;
    o.clientWaitMs = 300;
    Relay r(CProxyServer::AcceptAll, o);
    ASSERT_TRUE(r.started);
    const long long uin = 1000000000001;
    struct Case {
        const char* name;
        std::string head;
        const char* reply;  // "200", "401" or "" (closed without a reply)
    } cases[] = {
        {"control login", ControlLogin(uin), "200"},
        {"second type of server", ControlLogin(uin + 1, "server_union_local"), "200"},
        {"with a body", ControlLogin(uin).insert(ControlLogin(uin).size() - 2, "Content-Length: 5\r\n"), "401"},
        {"unknown type", ControlLogin(uin, "toaster"), "401"},
        {"not a login", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "401"},
        {"garbage", std::string("\x16\x03\x01\x02\x00zz\r\n\r\n", 11), "401"},
        {"data connection nobody asked for", ControlLogin(uin, "server", 77), "401"},
        // A UIN that never logged in: the control connections above may
        // still be closing, and a client of one of those would wait for a
        // data connection instead, which ends without a reply.
        {"client without a server", ControlLogin(uin + 9, "client", 5), "401"},
        {"1024 bytes without an end", std::string(1024, 'A'), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer p(r.port);
        ASSERT_TRUE(p.ok());
        p.Send(c.head);
        if (!*c.reply) {
            EXPECT_TRUE(p.WaitClosed());
            continue;
        }
        const std::string reply = p.ReadHead();
        if (std::string(c.reply) == "200") {
            const long long u = std::stoll(reply.substr(reply.find("X-UIN: ") + 7));
            EXPECT_EQ(WithoutTime(Expected(ProxyHttpLoginResponse::kOk, u)), WithoutTime(reply));
        } else {
            ProxyHttpLoginRequest req;
            // A head refused before it is parsed names no UIN.
            const bool parsed = c.head.find("Content-Length") == std::string::npos;
            const long long u = parsed && req.Parse(c.head.data(), c.head.size()) ? req.Uin() : 0;
            EXPECT_EQ(WithoutTime(Expected(ProxyHttpLoginResponse::kUnauthorized, u)), WithoutTime(reply));
            EXPECT_TRUE(p.WaitClosed());
        }
    }
}

TEST(ProxyRelayLogin, GivenAHeadCutAtEveryOffset_WhenItArrives_ThenEachLoginIsAccepted) {
    Relay r(CProxyServer::AcceptAll);
    ASSERT_TRUE(r.started);
    const std::string head = ControlLogin(1000000000005);
    for (size_t cut = 1; cut < head.size(); ++cut) {
        Peer p(r.port);
        p.Send(head.substr(0, cut));
        p.Send(head.substr(cut));
        const std::string reply = p.ReadHead();
        ASSERT_EQ(0u, reply.rfind("HTTP/1.1 200 OK\r\n", 0)) << "cut at " << cut << ": " << reply;
    }
}

TEST(ProxyRelayLogin, GivenSessionAnswers_WhenApplied_ThenOnlyZeroIsAcceptedAndIdsCountUp) {
    kvtest::LogCapture log;
    ScriptedSession session;
    Relay r(&session, Short());
    ASSERT_TRUE(r.started);
    struct Case {
        int result;
        ScriptedSession::Mode mode;
        const char* reply;
        const char* reason;
        unsigned retryAfter;  // 0: none
    } cases[] = {
        {0, ScriptedSession::kAtOnce, "200", nullptr, 0},
        {0, ScriptedSession::kOtherThread, "200", nullptr, 0},
        {1, ScriptedSession::kAtOnce, "401", "Auth failed!", 0},
        {2, ScriptedSession::kOtherThread, "401", "Not available!", 0},
        {3, ScriptedSession::kAtOnce, "401", "Connection limit!", 0},
        // Unchecked for the address's rate: never told it is wrong.
        {4, ScriptedSession::kOtherThread, "429 Too Many Requests\r\n", "Too many logins wait for their check", 1},
        {7, ScriptedSession::kAtOnce, "401", "Unexpected error!", 0},
        // Nor when no answer came in time: it comes back later.
        {0, ScriptedSession::kNever, "429 Too Many Requests\r\n", "The session did not answer in time", 5},
    };
    long long uin = 1000000000100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason ? c.reason : "ok");
        session.result = c.result;
        session.mode = c.mode;
        Peer p(r.port);
        p.Send(ControlLogin(++uin));
        const std::string reply = p.ReadHead();
        EXPECT_EQ(0u, reply.rfind(std::string("HTTP/1.1 ") + c.reply, 0)) << reply;
        EXPECT_EQ(c.retryAfter != 0, reply.find("\r\nRetry-After: ") != std::string::npos) << reply;
        EXPECT_EQ(std::string(c.reply) == "401", reply.find("WWW-Authenticate") != std::string::npos) << reply;
        if (c.retryAfter) {  // as the cloud link reads it
            ProxyHttpLoginResponse parsed;
            ASSERT_TRUE(parsed.Parse(reply.data(), reply.size())) << reply;
            EXPECT_EQ(ProxyHttpLoginResponse::kTooManyRequests, parsed.StatusCode());
            EXPECT_EQ(c.retryAfter, parsed.RetryAfter());
        }
        if (c.reason) {
            EXPECT_TRUE(p.WaitClosed());
            EXPECT_TRUE(log.Contains(std::string("CProxyProcessorLogin: ") + c.reason));
        }
    }
    {
        std::lock_guard<std::mutex> l(session.m);
        ASSERT_EQ(8u, session.sessionIds.size());
        for (size_t i = 1; i < session.sessionIds.size(); ++i)
            EXPECT_EQ(session.sessionIds[i - 1] + 1, session.sessionIds[i]);
    }
    // The answer that never came comes now, late: the slot ignores it, and
    // the next login on the relay still gets its own answer.
    std::vector<CProxySessionCallback*> late;
    {
        std::lock_guard<std::mutex> l(session.m);
        late = session.unanswered;
    }
    for (CProxySessionCallback* cb : late) cb->OnSessionProcessed(CProxySessionBase::ProxySessionOk);
    session.mode = ScriptedSession::kAtOnce;
    session.result = 1;
    for (int i = 0; i < 3; ++i) {
        Peer p(r.port);
        p.Send(ControlLogin(++uin));
        EXPECT_EQ(0u, p.ReadHead().rfind("HTTP/1.1 401", 0));
    }
    for (const std::string& l : log.Lines()) EXPECT_EQ(std::string::npos, l.find(kPassword)) << l;
}

TEST(ProxyRelayLogin, GivenNoSession_WhenServersLogIn_ThenEachIsRefusedAndThatIsSaidOnce) {
    kvtest::LogCapture log;
    Relay r(nullptr);
    ASSERT_TRUE(r.started);
    for (int i = 0; i < 3; ++i) {
        Peer p(r.port);
        p.Send(ControlLogin(1000000000001));
        EXPECT_EQ(0u, p.ReadHead().rfind("HTTP/1.1 401", 0));
    }
    int said = 0;
    for (const std::string& l : log.Lines())
        if (l.find("has no accounts' check: every login is refused") != std::string::npos) ++said;
    EXPECT_EQ(1, said);
}

TEST(ProxyRelayLogin, GivenASilentPeer_WhenTheLoginWaitPasses_ThenItIsClosed) {
    Relay r(CProxyServer::AcceptAll, Short());
    ASSERT_TRUE(r.started);
    Peer silent(r.port);
    Peer partial(r.port);
    partial.Send("CONNECT /proxy/1/server/5 HTTP/1.1\r\n");
    EXPECT_TRUE(silent.WaitClosed());
    EXPECT_TRUE(partial.WaitClosed());
}

// A full relay (64 places) whose oldest connection has sent part of its
// head and the others nothing, each from an address of its own: a newcomer
// takes the place of the oldest silent one; the one that is sending keeps
// its place and logs in. The newcomer was closed at once.
TEST(ProxyRelayLogin, GivenAFullRelay_WhenANewcomerComes_ThenTheOldestSilentConnectionMakesRoomForIt) {
    ProxyRelayOptions o = Short();
    o.loginWaitMs = 60000;  // no one's wait runs out here, shortened as the relay fills
    Relay r(CProxyServer::AcceptAll, o);
    ASSERT_TRUE(r.started);
    const std::string head = ControlLogin(5);
    Peer slow(r.port, "127.0.3.1");
    ASSERT_TRUE(slow.ok());
    slow.Send(head.substr(0, 20));
    std::vector<std::unique_ptr<Peer>> silent;
    for (int i = 1; i < 64; ++i) {
        silent.emplace_back(new Peer(r.port, ("127.0.4." + std::to_string(i)).c_str()));
        ASSERT_TRUE(silent.back()->ok()) << i;
    }
    Peer newcomer(r.port, "127.0.5.1");
    ASSERT_TRUE(newcomer.ok());
    // The reply's head: the control packets that follow it may come along.
    const auto replyHead = [](std::string got) { return WithoutTime(got.substr(0, got.find("\r\n\r\n") + 4)); };
    newcomer.Send(ControlLogin(6));
    EXPECT_EQ(WithoutTime(Expected(ProxyHttpLoginResponse::kOk, 6)), replyHead(newcomer.ReadHead()));
    EXPECT_TRUE(silent.front()->WaitClosed());
    slow.Send(head.substr(20));
    EXPECT_EQ(WithoutTime(Expected(ProxyHttpLoginResponse::kOk, 5)), replyHead(slow.ReadHead()));
}

// A peer whose first bytes wait in its socket, the relay's I/O thread busy
// elsewhere and not yet come to read them, is not silent: when room is made
// or the login waits are checked (a wait of 0 ms, over for both), only the
// one that sent nothing is closed, though it came later, and the other logs
// in. Room was made from the first, as silent since its accept, on a loaded
// machine; and a slow login on starved cores was closed with its last
// records unread when its wait ran out on the relay's time.
TEST(ProxyRelayLogin, GivenBytesWaitingUnread_WhenRoomIsMadeOrWaitsAreChecked_ThenOnlyTheSilentOneGoesAndTheOtherLogsIn) {
    struct Case {
        const char* name;
        std::function<void(CNetworkKernel*, CProxyServer&)> close;
    };
    const Case cases[] = {
        {"room made",
         [](CNetworkKernel* k, CProxyServer& relay) {
             EXPECT_TRUE(CProxyBeforeLoginMap::MakeRoom(k, 64, relay.PeerLines()));
         }},
        {"waits checked",
         [](CNetworkKernel* k, CProxyServer& relay) {
             CProxyBeforeLoginMap::CheckConnections(k, 0, 0, 0, relay.PeerLines(), false);
         }},
    };
    int uin = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProxyRelayOptions o = Short();
        o.loginWaitMs = 60000;  // no one's wait runs out here by itself
        Relay r(CProxyServer::AcceptAll, o);
        ASSERT_TRUE(r.started);
        Peer speaking(r.port, "127.0.7.1");
        ASSERT_TRUE(speaking.ok());
        Peer silent(r.port, "127.0.7.2");
        ASSERT_TRUE(silent.ok());
        ASSERT_TRUE(kvtest::WaitUntil(
            [&] {
                size_t waiting = 0;
                nktest::RunOnNk(r.kernel.k, [&] { waiting = CProxyBeforeLoginMap::Size(); });
                return waiting == 2;
            },
            std::chrono::seconds(10)));
        const std::string head = ControlLogin(++uin);
        // All on the I/O thread, so that the relay cannot read the bytes first.
        nktest::RunOnNk(r.kernel.k, [&] {
            speaking.Send(head.substr(0, 20));
            ASSERT_TRUE(speaking.WaitAcked());
            c.close(&r.kernel.k, r.relay);
        });
        EXPECT_TRUE(silent.WaitClosed());
        speaking.Send(head.substr(20));
        const std::string reply = speaking.ReadHead();
        EXPECT_EQ(WithoutTime(Expected(ProxyHttpLoginResponse::kOk, uin)),
                  WithoutTime(reply.substr(0, reply.find("\r\n\r\n") + 4)));
    }
}

// A relay 60 of whose 64 places hold connections that send nothing: their
// wait for a login is shortened (to 900 of the 3000 ms at that fill), not
// the whole wait of a relay with room. The oldest is the one watched: each
// close makes the relay emptier and the wait of those left longer again, so
// on a busy machine, whose accepts come spread out, the newest may well
// wait the whole 3000 ms.
TEST(ProxyRelayLogin, GivenANearlyFullRelay_WhenConnectionsSendNothing_ThenTheirLoginWaitIsShortened) {
    ProxyRelayOptions o = Short();
    o.loginWaitMs = 3000;
    Relay r(CProxyServer::AcceptAll, o);
    ASSERT_TRUE(r.started);
    std::vector<std::unique_ptr<Peer>> silent;
    for (int i = 1; i <= 60; ++i) {
        silent.emplace_back(new Peer(r.port, ("127.0.6." + std::to_string(i)).c_str()));
        ASSERT_TRUE(silent.back()->ok()) << i;
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(silent.front()->WaitClosed());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(2000));
}

// A relay 40 of whose 64 places hold connections that send nothing, and
// no tick to close them: a newcomer that comes once their shortened wait
// (2,400 of the 3,000 ms at that fill) is over has them closed at once,
// though the newcomers before it, whose accepts found none due, looked at
// none of them; the newcomer itself logs in.
TEST(ProxyRelayLogin, GivenSilentConnectionsPastTheirShortenedWait_WhenANewcomerComes_ThenTheyAreClosedAtOnce) {
    ProxyRelayOptions o = Short();
    o.tickMs = 600000;
    o.loginWaitMs = 3000;
    Relay r(CProxyServer::AcceptAll, o);
    ASSERT_TRUE(r.started);
    std::vector<std::unique_ptr<Peer>> silent;
    for (int i = 1; i <= 40; ++i) {
        silent.emplace_back(new Peer(r.port, ("127.0.7." + std::to_string(i)).c_str()));
        ASSERT_TRUE(silent.back()->ok()) << i;
    }
    // The relay has accepted them all (on a busy machine its accepts may
    // come well after the connects): their waits began before now.
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        size_t waiting = 0;
        nktest::RunOnNk(r.kernel.k, [&] { waiting = CProxyBeforeLoginMap::Size(); });
        return waiting == silent.size();
    }));
    // Past the shortened wait of the first, short of the whole one.
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(2600);
    kvtest::WaitUntil([&] { return std::chrono::steady_clock::now() >= due; }, std::chrono::seconds(5));
    Peer newcomer(r.port, "127.0.8.1");
    ASSERT_TRUE(newcomer.ok());
    EXPECT_TRUE(silent.front()->WaitClosed());
    newcomer.Send(ControlLogin(6));
    const std::string reply = newcomer.ReadHead();
    EXPECT_EQ(WithoutTime(Expected(ProxyHttpLoginResponse::kOk, 6)),
              WithoutTime(reply.substr(0, reply.find("\r\n\r\n") + 4)));
}

TEST(ProxyRelayLogin, GivenNoCertificate_WhenStartedOffLoopback_ThenTheStartFails) {
    kvtest::LogCapture log;
    nktest::Kernel kernel;
    CProxyServer relay;
    EXPECT_FALSE(relay.Start(16, "0.0.0.0", kvtest::FreeTcpPort(), &kernel.k, CProxyServer::AcceptAll));
    EXPECT_TRUE(log.Contains("serves plain connections on loopback only"));
    // A port in use: the listener fails and what Start made is undone.
    Relay first(CProxyServer::AcceptAll);
    ASSERT_TRUE(first.started);
    EXPECT_FALSE(relay.Start(16, "127.0.0.1", first.port, &kernel.k, CProxyServer::AcceptAll));
    EXPECT_TRUE(log.Contains("the relay cannot listen on 127.0.0.1:" + std::to_string(first.port) +
                             " (the network's line before says why"));
}

namespace {

std::string Packet(uint32_t command, const std::string& payload) {
    std::string out(8, '\0');
    proxy_client::WriteU32(reinterpret_cast<unsigned char*>(&out[0]), command);
    proxy_client::WriteU32(reinterpret_cast<unsigned char*>(&out[4]), static_cast<uint32_t>(payload.size()));
    return out + payload;
}

}  // namespace

TEST(ProxyRelayControl, GivenControlConnections_WhenTheyPingReplaceOrOverflow_ThenTheRegistryKeepsTheRightOne) {
    ScriptedSession session;
    Relay r(&session, Short());
    ASSERT_TRUE(r.started);
    const long long uin = 1000000000042;
    Peer first(r.port);
    first.Send(ControlLogin(uin));
    ASSERT_EQ(0u, first.ReadHead().rfind("HTTP/1.1 200", 0));
    first.Send(Packet(105, std::string(8, '\1')));
    EXPECT_EQ(Packet(105, std::string(8, '\0')), first.ReadBytes(16));

    // A newer control connection of the UIN takes the account at once, the
    // older one pinging as it may: the older is told who took it, then
    // closed, and not reported as the server going offline.
    kvtest::LogCapture log;
    Peer second(r.port);
    second.Send(ControlLogin(uin));
    ASSERT_EQ(0u, second.ReadHead().rfind("HTTP/1.1 200", 0));
    const std::string taker = "127.0.0.1";  // the address the relay saw
    EXPECT_EQ(Packet(CProxyClientProcessorControl::kAccountTaken, taker + std::string(1, '\0')),
              first.ReadBytes(8 + taker.size() + 1));
    EXPECT_TRUE(first.WaitClosed());
    EXPECT_EQ(1u, log.Count("another server, at " + taker + ", took the account"));
    second.Send(Packet(105, std::string(8, '\2')));
    EXPECT_EQ(Packet(105, std::string(8, '\0')), second.ReadBytes(16));
    size_t count = 0;
    nktest::RunOnNk(r.kernel.k, [&] { count = CProxyConnections::ServerCount(); });
    EXPECT_EQ(1u, count);
    {
        std::lock_guard<std::mutex> l(session.m);
        EXPECT_TRUE(session.offline.empty());
    }

    // A payload over 4 MiB closes the connection; it is reported offline.
    second.Send(Packet(1001, "").substr(0, 4) + std::string("\x01\x00\x40\x00", 4));
    EXPECT_TRUE(second.WaitClosed());
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        std::lock_guard<std::mutex> l(session.m);
        return session.offline.size() == 1;
    }));
    nktest::RunOnNk(r.kernel.k, [&] { count = CProxyConnections::ServerCount(); });
    EXPECT_EQ(0u, count);

    // A control connection that stops pinging is closed.
    Peer quiet(r.port);
    quiet.Send(ControlLogin(uin));
    ASSERT_EQ(0u, quiet.ReadHead().rfind("HTTP/1.1 200", 0));
    EXPECT_TRUE(quiet.WaitClosed());
}

// The tick walks the controls in a list of its own beside the registry:
// whatever comes and goes between its walks, every control still there is
// checked, and none that went is.
TEST(ProxyRelayControl, GivenControlsThatComeAndGo_WhenTheRestStopPinging_ThenTheTickClosesEachOfThem) {
    ProxyRelayOptions o;
    o.tickMs = 20;
    o.pingTimeoutMs = 1000;
    Relay r(CProxyServer::AcceptAll, o);
    ASSERT_TRUE(r.started);
    const long long first = 1000000000100;
    std::vector<std::unique_ptr<Peer>> peers;
    const auto login = [&](long long uin) {
        peers.push_back(std::make_unique<Peer>(r.port));
        peers.back()->Send(ControlLogin(uin));
        ASSERT_EQ(0u, peers.back()->ReadHead().rfind("HTTP/1.1 200", 0)) << uin;
    };
    const auto count = [&] {
        size_t n = 0;
        nktest::RunOnNk(r.kernel.k, [&] { n = CProxyConnections::ServerCount(); });
        return n;
    };
    for (int i = 0; i < 40; ++i) login(first + i);
    // Three of every four leave; the tick's next walk closes their gaps.
    for (size_t i = 0; i < peers.size(); ++i)
        if (i % 4) peers[i].reset();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return count() <= 10; })) << count();
    // Newcomers, one of them the UIN of a control that left; two of the
    // older ones leave after the gaps closed.
    login(first + 1);
    for (int i = 0; i < 4; ++i) login(first + 100 + i);
    peers[4].reset();
    peers[8].reset();
    for (size_t i = 0; i < peers.size(); ++i) {
        if (peers[i]) {
            EXPECT_TRUE(peers[i]->WaitClosed()) << "control " << i << " was not closed";
        }
    }
    EXPECT_TRUE(kvtest::WaitUntil([&] { return count() == 0; })) << count();
}

TEST(ProxyRelayTls, GivenACertificate_WhenClientsConnect_ThenTlsLoginsAreAnsweredAndPlainOnesClosed) {
    const kvtest::CertFiles leaf =
        nktest::IssueLeaf({"relay-login", "localhost", {"localhost"}, {"127.0.0.1"}, -3600, 86400, false});
    Relay r(CProxyServer::AcceptAll, ProxyRelayOptions(), &leaf);
    ASSERT_TRUE(r.started);
    ASSERT_TRUE(r.relay.UsesTls());
    const std::string script =
        "import socket,ssl,sys\n"
        "c=ssl.create_default_context(cafile=sys.argv[2])\n"
        "s=c.wrap_socket(socket.create_connection(('127.0.0.1',int(sys.argv[1]))),server_hostname='127.0.0.1')\n"
        "s.sendall(sys.argv[3].encode())\n"
        "d=b''\n"
        "while b'\\r\\n\\r\\n' not in d:\n"
        "  b=s.recv(4096)\n"
        "  if not b: break\n"
        "  d+=b\n"
        "sys.stdout.write(s.version()+'\\n'+d.decode())\n";
    std::string out;
    ASSERT_EQ(0, kvtest::Run({kvtest::DebianPython(), "-c", script, std::to_string(r.port),
                              nktest::TestCaDir() + "/ca.pem", ControlLogin(1000000000009)},
                             &out))
        << out;
    EXPECT_NE(std::string::npos, out.find("HTTP/1.1 200 OK\r\n")) << out;
    EXPECT_EQ(std::string::npos, out.find("TLSv1.1")) << out;
    Peer plain(r.port);
    plain.Send(ControlLogin(1000000000009));
    EXPECT_TRUE(plain.WaitClosed());
}

TEST(ProxyRelayControl, GivenALimitAndAStatsFolder_WhenServersLogIn_ThenTheLimitRefusesAndStatsStayInTheFolder) {
    kvtest::LogCapture log;
    kvtest::TempDir dir;
    kvtest::TempDir outside;
    ScriptedSession session;
    nktest::Kernel kernel;
    CProxyServer relay;
    relay.SetStatsFolder(dir.path());
    const int port = kvtest::FreeTcpPort();
    ASSERT_TRUE(relay.Start(64, "127.0.0.1", port, &kernel.k, &session));
    relay.SetConnectionLimit(1);
    Peer first(port);
    first.Send(ControlLogin(77));
    EXPECT_EQ(0u, first.ReadHead().rfind("HTTP/1.1 200", 0));
    Peer second(port);
    second.Send(ControlLogin(78));
    EXPECT_EQ(0u, second.ReadHead().rfind("HTTP/1.1 401", 0));
    EXPECT_TRUE(second.WaitClosed());
    Peer other(port);  // not a camera server: no limit
    other.Send(ControlLogin(2000000000002));
    EXPECT_EQ(0u, other.ReadHead().rfind("HTTP/1.1 200", 0));

    relay.PrintStats("stats.txt");
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        return kvtest::ReadFile(dir.file("stats.txt")) == "CTL Total: 2\nCTL Servers: 1\nCTL Other: 1\nCTL Limit: 1\nDATA Total: 0\n";
    })) << kvtest::ReadFile(dir.file("stats.txt"));
    // The file is written before the timers log their lines, on the kernel's
    // thread: the statistics' (outer) timer is the last.
    EXPECT_TRUE(kvtest::WaitUntil([&] { return log.Contains("Scope[PrintStats] took "); }));
    // The camera server's pool as a table in the log: its three requests.
    EXPECT_TRUE(log.Contains("=================== RESERVED CONNECTIONS =================="));
    EXPECT_EQ(3u, log.Count("| " + std::string(14, ' ') + "77 | "));
    // Both steps timed, the table's (inner) before the statistics'.
    {
        const std::vector<std::string> lines = log.Lines();
        auto at = [&](const std::string& start) {
            for (size_t i = 0; i < lines.size(); ++i)
                if (lines[i].rfind(start, 0) == 0 && lines[i].size() > start.size() + 3 &&
                    lines[i].compare(lines[i].size() - 3, 3, " ms") == 0)
                    return static_cast<long>(i);
            return -1L;
        };
        const long table = at("Scope[PrintReservedConnections] took ");
        const long stats = at("Scope[PrintStats] took ");
        EXPECT_GE(table, 0);
        EXPECT_GT(stats, table);
    }
    // Nothing is written outside the folder, nor through a link in it.
    kvtest::WriteFile(outside.file("victim"), "keep");
    ASSERT_EQ(0, ::symlink(outside.file("victim").c_str(), dir.file("link").c_str()));
    relay.PrintStats("link");
    relay.PrintStats("../escape.txt");
    relay.PrintStats("stats2.txt");
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !kvtest::ReadFile(dir.file("stats2.txt")).empty(); }));
    EXPECT_EQ("keep", kvtest::ReadFile(outside.file("victim")));
    EXPECT_TRUE(kvtest::ReadFile(dir.path() + "/../escape.txt").empty());

    StopWait w;
    auto f = w.done.get_future();
    relay.Stop(&w, 0);
    f.wait();
}

TEST(ProxyRelayBadInput, GivenBadLogins_WhenTheyArrive_ThenEachIsRefusedOrClosedAndAnOnlineServerIsUntouched) {
    kvtest::LogCapture log;
    ProxyRelayOptions o = Short();
    o.pingTimeoutMs = 60000;
    o.clientWaitMs = 300;
    Relay r(CProxyServer::AcceptAll, o);
    ASSERT_TRUE(r.started);
    const long long uin = 4711;
    Peer control(r.port);
    control.Send(ControlLogin(uin));
    ASSERT_EQ(0u, control.ReadHead().rfind("HTTP/1.1 200", 0));
    struct Case {
        const char* name;
        std::string head;
        const char* reply;  // "" : closed without a reply
        std::string line;   // the log names the operation and the peer
    };
    const Case cases[] = {
        {"data id nobody asked for", ControlLogin(uin, "server", 999999), "401",
         "a data connection of the server of account 4711 came that was not asked for, or no longer (999999"},
        {"data login without a control connection", ControlLogin(5150, "server", 1), "401",
         "RegisterServerDataConnection: contol connection disconnected"},
        {"client whose server never comes", ControlLogin(5150, "client"), "401", "waiting control timeout"},
        {"bad UIN", "CONNECT /proxy/1/server/-x/0 HTTP/1.1\r\nHost: a:1\r\n\r\n", "401", "does not parse; refused"},
        {"binary garbage", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + std::string(1100, '\x7f'),
         "", "is no HTTP request"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer p(r.port);
        p.Send(c.head);
        const std::string reply = p.ReadHead();
        if (*c.reply)
            EXPECT_EQ(0u, reply.rfind(std::string("HTTP/1.1 ") + c.reply, 0)) << reply;
        else
            EXPECT_EQ("", reply);
        EXPECT_TRUE(p.WaitClosed());
        EXPECT_TRUE(log.Contains(c.line)) << c.line;
    }
    // A flood of connections that never log in: all closed at the login wait.
    std::vector<std::unique_ptr<Peer>> flood;
    for (int i = 0; i < 40; ++i) flood.emplace_back(new Peer(r.port));
    for (auto& p : flood) EXPECT_TRUE(p->WaitClosed());
    size_t servers = 0;
    nktest::RunOnNk(r.kernel.k, [&] { servers = CProxyConnections::ServerCount(); });
    EXPECT_EQ(1u, servers);
    // The server's own connection still reads and answers.
    control.Send(std::string("\x69\0\0\0\x08\0\0\0\0\0\0\0\0\0\0\0", 16));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return log.Contains("Ping from 4711"); }));
}

TEST(ProxyRelayControl, GivenServersAndAnOtherControl_WhenSomeAreDropped_ThenTheLowestCameraServersGo) {
    kvtest::LogCapture log;
    ProxyRelayOptions o = Short();
    o.pingTimeoutMs = 60000;
    Relay r(CProxyServer::AcceptAll, o);
    ASSERT_TRUE(r.started);
    std::vector<std::unique_ptr<Peer>> peers;
    for (long long uin : {500LL, 200LL, 900LL, 1000000000000LL}) {
        peers.emplace_back(new Peer(r.port));
        peers.back()->Send(ControlLogin(uin));
        ASSERT_EQ(0u, peers.back()->ReadHead().rfind("HTTP/1.1 200", 0));
    }
    r.relay.DropSome(2);
    EXPECT_TRUE(peers[1]->WaitClosed());  // 200
    EXPECT_TRUE(peers[0]->WaitClosed());  // 500
    r.relay.DropSome(5);                  // 900 is the last camera server
    EXPECT_TRUE(peers[2]->WaitClosed());
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] { return log.Contains("the relay: 5 server links were to be dropped, and only 1 are there"); }));
    size_t left = 0;
    nktest::RunOnNk(r.kernel.k, [&] { left = CProxyConnections::ServerCount(); });
    EXPECT_EQ(1u, left);  // the other control stays
}
