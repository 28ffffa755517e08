// The cloud link's own client (CProxyClientBase with a packet-echo data
// processor) against the relay over TLS: its login, the data connections the
// relay asks for, the placeholder login on them, the relay's clock in the
// ping answers, a python client echoed through it; a wrong password.
#include <regex>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <kvtest/socat.h>

#include "nk_test_util.h"
#include "proxy_server/ProxyAccountsSession.h"
#include "proxy_server/ProxyServer.h"
#include "relay_fixture.h"
#include "relay_test_util.h"

namespace {

const char kViewerSecret[] = "v1ewer-s3cret";

struct TlsRelay {
    explicit TlsRelay(const ProxyRelayOptions& options = Options())
        : leaf(nktest::IssueLeaf({"relay-client", "localhost", {"localhost"}, {"127.0.0.1"}, -3600, 86400, false})),
          session(Accounts()),
          relay(&session, options, &leaf) {}
    static ProxyAccounts Accounts() {
        ProxyAccounts a;
        a.Set(cltest::kUin, cltest::kPassword, kViewerSecret, 1000);
        return a;
    }
    static ProxyRelayOptions Options() {
        ProxyRelayOptions o;
        o.tickMs = 100;
        return o;
    }
    ~TlsRelay() { session.Stop(); }
    kvtest::CertFiles leaf;
    CProxyAccountsSession session;
    Relay relay;
};

std::string RunClient(int port, const std::string& password, const std::string& what, int n) {
    std::string out;
    kvtest::Run({kvtest::DebianPython(), kvtest::SourceDir() + "/tests/support/peers/relay_peer.py", "client",
                 "--port", std::to_string(port), "--uin", std::to_string(cltest::kUin), "--password", password,
                 "--ca", nktest::TestCaDir() + "/ca.pem", "--what", what, "--bytes", std::to_string(n)},
                &out);
    return out;
}

// The relay and the link's client on kernels of their own; the client is
// pointed at the relay and stopped at the end.
class ProxyRelayLinkClient : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(r.relay.started);
        cltest::SetShortTimings();
        client.Address().Init(nullptr, "localhost", r.relay.port);
    }
    void TearDown() override {
        cltest::StopCounter stop;
        client.Stop(&stop, 1);
        EXPECT_TRUE(kvtest::WaitUntil([&] { return stop.count.load() == 1; }));
    }
    const std::string& ca = nktest::TestCaDir();
    kvtest::LogCapture log;
    TlsRelay r;
    nktest::Kernel k;
    cltest::TestClient client;
};

}  // namespace

TEST_F(ProxyRelayLinkClient, GivenTheCloudLinkClient_WhenItLogsIn_ThenItServesPooledConnectionsAndIsReachedByAClient) {
    client.SetPingPeriod(200);
    ASSERT_EQ(1, client.Start(cltest::kUin, cltest::kPassword, 8, &k.k));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return client.IsMainLoggedIn(); }, std::chrono::seconds(20)));
    // 104 -> three data connections, each logged in and handed to the echo.
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            size_t n = 0;
            for (auto* e : client.echoes) n += e->switched.load() > 0;
            return n >= 3;
        },
        std::chrono::seconds(20)));
    // The first ping answer sets the clock: a wall-clock time, not 0.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return client.Count("ping ") >= 1; }, std::chrono::seconds(20)));
    bool clock = false;
    for (const std::string& c : client.Calls()) clock = clock || std::regex_match(c, std::regex("ping [1-9]\\d{11,}"));
    EXPECT_TRUE(clock);

    // A viewer: the echo returns the placeholder login first, then its packets.
    const std::string out = RunClient(r.relay.port, kViewerSecret, "packets", 20);
    EXPECT_NE(std::string::npos, out.find("CLIENT 200")) << out;
    EXPECT_NE(std::string::npos, out.find("ANSWER 3 b'ntagh_wesxq\\x00placeholder_pw\\x00'")) << out;
    EXPECT_NE(std::string::npos, out.find("PACKETS 20 ok")) << out;
    // The viewer's secret is not the server's password, nor the reverse.
    EXPECT_NE(std::string::npos, RunClient(r.relay.port, cltest::kPassword, "packets", 1).find("CLIENT 401"));

    // The control requests, as the link parses them.
    const unsigned cameras[] = {3, 9};
    r.relay.relay.SubscribeMotionEvents(cltest::kUin, cameras, 2, 1);
    r.relay.relay.SubscribeMotionEvents(cltest::kUin, nullptr, 5, 0);
    EXPECT_TRUE(r.relay.relay.StartArchive(cltest::kUin, 4, -12345678901LL));
    EXPECT_TRUE(r.relay.relay.StopArchive(cltest::kUin, 4));
    Json::Value command;
    command["cmd"] = "hello";
    r.relay.relay.PassCommand(cltest::kUin, command);
    EXPECT_TRUE(r.relay.relay.StartArchive(999, 1, 0));  // no such server: only logged
    ASSERT_TRUE(kvtest::WaitUntil([&] { return client.Count("command ") >= 1; }, std::chrono::seconds(20)));
    std::vector<std::string> calls;
    for (const std::string& c : client.Calls())
        if (c.rfind("ping", 0) != 0 && c.rfind("closing", 0) != 0) calls.push_back(c);
    const std::vector<std::string> want = {"subscribe 2 [3,9] 1", "subscribe 0 [] 0", "start 4 -12345678901", "stop 4",
                                           "command {\"cmd\":\"hello\"}\n"};
    EXPECT_EQ(want, calls);
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        return log.Contains("the relay: a record's start for account 999 is dropped: no server of that account is "
                            "logged in");
    }));

    for (const std::string& line : log.Lines()) {
        EXPECT_EQ(std::string::npos, line.find(cltest::kPassword)) << line;
        EXPECT_EQ(std::string::npos, line.find(kViewerSecret)) << line;
    }
    EXPECT_FALSE(log.Contains("is up again"));  // nothing had failed
}

// A link that comes up after its tries failed (the relay away at the start)
// says so once, beside the errors of the failed tries.
TEST_F(ProxyRelayLinkClient, GivenTheRelayAway_WhenItComesBack_ThenOneLineSaysTheLinkIsUpAgain) {
    const int port = kvtest::FreeTcpPort();
    client.Address().Init(nullptr, "localhost", port);
    ASSERT_EQ(1, client.Start(cltest::kUin, cltest::kPassword, 8, &k.k));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return log.Contains("Main out connection error"); }, std::chrono::seconds(20)));
    EXPECT_FALSE(log.Contains("is up again"));
    kvtest::SocatProcess relay({"TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork",
                                "TCP:127.0.0.1:" + std::to_string(r.relay.port)},
                               port);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return client.IsMainLoggedIn(); }, std::chrono::seconds(30)));
    const std::string line = "the cloud link to localhost:" + std::to_string(port) + " is up again";
    ASSERT_TRUE(kvtest::WaitUntil([&] { return log.Has(line); }));
    EXPECT_EQ(1u, log.Count("is up again"));
}

TEST_F(ProxyRelayLinkClient, GivenAWrongPassword_WhenTheCloudLinkLogsIn_ThenEachTryIsRefusedAndItTriesAgain) {
    // A try that has no answer within the reconnect time is given up and
    // made again: the short timings' 5 s outlast the relay's password check,
    // which a loaded machine made longer than the 200 ms this test once gave
    // (each try was given up before its refusal came, and none was seen).
    ASSERT_EQ(1, client.Start(cltest::kUin, "not-the-password", 8, &k.k));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return log.Count("CProxyProcessorLogin: Auth failed!") >= 2; },
                                  std::chrono::seconds(30)));
    EXPECT_FALSE(client.IsMainLoggedIn());
}

// With the account's server away, a viewer waits for it as long whatever its
// secret: a wrong one is refused no sooner than the right one, so the time
// of the refusal does not tell them apart.
TEST(ProxyRelayViewerLogin, GivenTheServerAway_WhenViewersLogIn_ThenRightAndWrongSecretsWaitAlikeFor401) {
    ProxyRelayOptions o = TlsRelay::Options();
    o.clientWaitMs = 1500;
    TlsRelay r(o);
    ASSERT_TRUE(r.relay.started);
    for (const std::string& secret : {std::string(kViewerSecret), std::string("wr0ng-secret")}) {
        SCOPED_TRACE(secret);
        const auto start = std::chrono::steady_clock::now();
        const std::string out = RunClient(r.relay.port, secret, "packets", 1);
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_NE(std::string::npos, out.find("CLIENT 401")) << out;
        EXPECT_GE(waited, std::chrono::milliseconds(1400)) << out;
    }
}
