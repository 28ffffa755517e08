// Data connections, redirects, the HTTP proxy, supervision of the main
// connection and the stop, against the relay mock.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <kvtest/namespace_rights.h>
#include <kvtest/netns.h>
#include <kvtest/tinyproxy.h>

#include "relay_test_util.h"
#include "utils/time.h"

using namespace cltest;

namespace {

// The logins the mock accepted, as their connection ids.
std::vector<int> LoginIds(kvtest::RelayMock& mock) {
    std::vector<int> ids;
    for (const Json::Value& l : Json::Value(State(mock)["logins"]))
        if (l["ok"].asBool()) ids.push_back(l["id"].asInt());
    return ids;
}

std::string Text(const std::string& s) { return s + std::string(1, '\0'); }

std::string Send104(uint32_t id, const std::string& rest) {
    return "{\"cmd\":\"send\",\"command\":104,\"hex\":\"" + Hex(U32(id) + U32(1) + rest) + "\"}";
}

TEST(ProxyData, GivenNewConnectionRequests_WhenTheRelayAsks_ThenDataConnectionsLogInWithTheirIds) {
    auto mock = StartMock();
    nktest::Kernel kernel;
    Link link(*mock, kernel);
    ASSERT_TRUE(link.WaitMain());
    const std::string port = U32(static_cast<uint32_t>(mock->port()));
    struct Case {
        const char* name;
        uint32_t id;
        std::string rest;
    };
    const std::vector<Case> cases = {
        {"8 bytes: the relay address", 11, ""},
        {"address without NUL", 12, std::string(130, 'a') + port},
        {"address, port, bad IPv4", 13, Text("localhost") + port + Text("999.1.1.1")},
        {"address, port, IPv4, url, bad IPv6", 14,
         Text("localhost") + port + Text("127.0.0.1") + Text("https://localhost/proxy/1/server/77/14") + Text("zz::1::")},
    };
    size_t logins = 1;
    kvtest::LogCapture dbg;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mock->Command(Send104(c.id, c.rest)), "{\"ok\": true}");
        ASSERT_TRUE(WaitLogins(*mock, ++logins)) << Logins(*mock) << " " << State(*mock)["logins"].size();
        EXPECT_EQ(LoginIds(*mock).back(), static_cast<int>(c.id));
    }
    // A packet on a data connection comes back from the echo processor, in
    // order, also when a second one arrives while the first is being sent.
    mock->Command("{\"cmd\":\"send\",\"id\":14,\"command\":9,\"hex\":\"0102\"}");
    mock->Command("{\"cmd\":\"send\",\"id\":14,\"command\":10,\"hex\":\"03\"}");
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        int n = 0;
        for (const Json::Value& p : Json::Value(State(*mock)["packets"])) n += p["id"].asInt() == 14;
        return n == 2;
    }));
    std::vector<std::string> echoed;
    for (const Json::Value& p : Json::Value(State(*mock)["packets"]))
        if (p["id"].asInt() == 14) echoed.push_back(p["command"].asString() + ":" + p["hex"].asString());
    EXPECT_EQ(echoed, (std::vector<std::string>{"9:0102", "10:03"}));
    // A host outside the relay's domain is not dialled.
    kvtest::LogCapture log;
    mock->Command(Send104(15, Text("relay.evil.test") + port + Text("127.0.0.1")));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return log.Contains("outside the relay's domain"); }));
    EXPECT_TRUE(link.client.IsMainLoggedIn());
}

TEST(ProxyData, GivenRedirects_WhenLoggingIn_ThenMainAndDataConnectionsFollowThemWithTheSameId) {
    auto mock = StartMock();
    nktest::Kernel kernel;
    const std::string port = std::to_string(mock->port());
    mock->Command("{\"cmd\":\"replies\",\"replies\":[{\"id\":0,\"status\":302,\"location\":\"https://localhost:" + port +
                  "/proxy/1/server/77/0?r=1\",\"ip4\":\"127.0.0.1\"},{\"id\":21,\"status\":301,\"location\":"
                  "\"https://localhost:" +
                  port + "/proxy/1/server/77/21\"}]}");
    Link link(*mock, kernel);
    ASSERT_TRUE(link.WaitMain());
    Json::Value logins = State(*mock)["logins"];
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[1]["head"].asString().substr(0, 45), "CONNECT /proxy/1/server/77/0?r=1 HTTP/1.1\r\nHo");
    mock->Command(Send104(21, ""));
    ASSERT_TRUE(WaitLogins(*mock, 4));
    // Every login reached the relay with the right credentials: the first
    // of each id was redirected.
    EXPECT_EQ(LoginIds(*mock), (std::vector<int>{0, 0, 21, 21}));
    EXPECT_EQ(State(*mock)["logins"].size(), 4u);
    EXPECT_EQ(link.client.mainConnected.load(), 1);
}

TEST(ProxyData, GivenAFullPoolOfDataConnections_WhenTheMainLinkDrops_ThenTheLastSlotWaitsForIt) {
    auto mock = StartMock();
    nktest::Kernel kernel;
    // Three slots: the main connection, one silent data connection and one
    // whose redirect the mock answers only once the main link is down. Ticks
    // are slow, so the main link stays down while the redirect asks.
    const std::string port = std::to_string(mock->port());
    mock->Command("{\"cmd\":\"replies\",\"replies\":[{\"id\":51,\"status\":\"silent\"},{\"id\":53,\"status\":301,"
                  "\"hold\":true,\"location\":\"https://localhost:" +
                  port + "/proxy/1/server/77/53\"}]}");
    const int tick = static_cast<int>(kvtest::Scaled(std::chrono::milliseconds(2000)).count());
    Link link(*mock, kernel, 3, {{"KORAVEL_PROXY_TIMER_PERIOD", std::to_string(tick)}});
    ASSERT_TRUE(link.WaitMain());
    mock->Command(Send104(51, ""));
    mock->Command(Send104(53, ""));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return State(*mock)["logins"].size() == 3; }));
    // Right after a tick (its ping answer), the next is a whole period away.
    const size_t pings = link.client.Count("ping ");
    ASSERT_TRUE(kvtest::WaitUntil([&] { return link.client.Count("ping ") > pings; }, std::chrono::seconds(30)));
    kvtest::LogCapture log;
    mock->Command("{\"cmd\":\"drop\",\"id\":0}");
    ASSERT_TRUE(kvtest::WaitUntil([&] { return link.client.Count("closing 1") == 1; }));
    EXPECT_EQ(mock->Command("{\"cmd\":\"release\",\"id\":53}"), "{\"ok\": true}");
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        return log.Contains("connections are in use and the last one is kept for the link itself");
    }));
    // The next tick finds the slot and the main link comes back.
    EXPECT_TRUE(WaitLogins(*mock, 4));
    EXPECT_EQ(LoginIds(*mock).back(), 0);
    EXPECT_TRUE(link.WaitMain());
    EXPECT_EQ(link.client.mainConnected.load(), 2);
}

// Runs the test's link in a network namespace whose hosts file names the
// relay, its data host and a foreign host, all on loopback, as `ip netns
// exec` would show /etc/netns/NAME/hosts to a program.
class RelayNamespace {
public:
    RelayNamespace() {
        ns_.reset(new kvtest::NetNamespace);
        kvtest::WriteFile(dir_.file("hosts"),
                          "127.0.0.1 localhost\n127.0.0.1 relay.example.test\n127.0.0.1 data7.example.test\n"
                          "127.0.0.1 data9.example.test\n127.0.0.1 relay.other.test\n");
    }
    // In a child of the test only: joins the namespace and its hosts file.
    std::string Enter() const {
        const std::string path = "/run/netns/" + ns_->name();
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) return "setns " + path + ": " + std::strerror(errno);
        ::close(fd);
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(dir_.file("hosts").c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
            return std::string("mount namespace: ") + std::strerror(errno);
        return "";
    }

private:
    kvtest::TempDir dir_;
    std::unique_ptr<kvtest::NetNamespace> ns_;
};

// The relay's names, as a real deployment has them: redirects and 104s to a
// data host under the relay's domain are followed; a foreign one is not, nor
// one whose certificate does not name it, though dialled by its address.
void LinkByNames() {
    kvtest::LeafOptions leaf;
    leaf.name = "relay-example-test";
    leaf.commonName = "relay.example.test";
    leaf.dnsNames = {"relay.example.test", "data7.example.test", "relay.other.test"};
    nktest::TestCaDir();
    const kvtest::CertFiles files = nktest::IssueLeaf(leaf);
    kvtest::RelayMock mock(files.cert, files.key, kUin, kPassword);
    const std::string port = std::to_string(mock.port());
    const std::string data7 = "https://data7.example.test:" + port + "/proxy/1/server/77/";
    mock.Command("{\"cmd\":\"replies\",\"replies\":[{\"id\":0,\"status\":302,\"location\":\"" + data7 +
                 "0\"},{\"id\":21,\"status\":301,\"location\":\"" + data7 + "21\"}]}");
    nktest::Kernel kernel;
    kvtest::LogCapture log;
    Link link(mock, kernel, 8, {}, "relay.example.test");
    ASSERT_TRUE(link.WaitMain()) << mock.Log();
    mock.Command(Send104(21, ""));
    mock.Command(Send104(22, Text("data7.example.test") + U32(static_cast<uint32_t>(mock.port()))));
    mock.Command(Send104(23, Text("relay.other.test") + U32(static_cast<uint32_t>(mock.port()))));
    mock.Command(Send104(24, Text("data9.example.test") + U32(static_cast<uint32_t>(mock.port())) + Text("127.0.0.1")));
    ASSERT_TRUE(WaitLogins(mock, 5));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return log.Contains("outside the relay's domain"); }));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return log.Contains("Server certificate verification failed"); }));
    std::vector<std::string> hosts;
    for (const Json::Value& l : Json::Value(State(mock)["logins"])) {
        const std::string head = l["head"].asString();
        const size_t at = head.find("Host: ");
        hosts.push_back(l["id"].asString() + " " + head.substr(at + 6, head.find(':', at + 6) - at - 6));
    }
    std::sort(hosts.begin(), hosts.end());
    EXPECT_EQ(hosts, (std::vector<std::string>{"0 data7.example.test", "0 relay.example.test", "21 data7.example.test",
                                               "21 relay.example.test", "22 data7.example.test"}));
    EXPECT_TRUE(link.client.IsMainLoggedIn());
}

TEST(ProxyDataDeathTest, GivenRelayNamesInTheNamespaceHosts_WhenRedirectedOrAskedForData_ThenOnlyTheRelayDomainIsDialled) {
    const std::string rights = kvtest::NamespaceRights();
    if (!rights.empty()) GTEST_SKIP() << "a network and a mount namespace: " << rights;
    std::unique_ptr<RelayNamespace> ns;
    try {
        ns.reset(new RelayNamespace);
    } catch (const std::exception& e) {
        GTEST_SKIP() << "no network namespace here: " << e.what();
    }
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            const std::string problem = ns->Enter();
            if (!problem.empty()) {
                std::cerr << "cannot enter the namespace: " << problem << "\n";
                std::exit(2);
            }
            LinkByNames();
            if (!::testing::Test::HasFailure()) std::cerr << "linked by name\n";
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "linked by name");
}

TEST(ProxyData, GivenSilentDataConnectionsAndAMissedPing_WhenTicking_ThenTheyAreClosedAndTheLinkComesBack) {
    auto mock = StartMock();
    nktest::Kernel kernel;
    {
        Link link(*mock, kernel, 8, {{"KORAVEL_PROXY_DATA_KEEPALIVE_TIMEOUT", "300"}});
        ASSERT_TRUE(link.WaitMain());
        mock->Command(Send104(31, ""));
        ASSERT_TRUE(WaitLogins(*mock, 2));
        EXPECT_TRUE(kvtest::WaitUntil([&] {
            for (const Json::Value& id : Json::Value(State(*mock)["connections"]))
                if (id.asInt() == 31) return false;
            return true;
        }));
        EXPECT_TRUE(link.client.IsMainLoggedIn());
    }
    // A relay that stops answering pings is left.
    {
        Link quiet(*mock, kernel, 8, {{"KORAVEL_PROXY_PING_ANSWER_TIMEOUT", "300"}});
        ASSERT_TRUE(quiet.WaitMain());
        const size_t logins = Logins(*mock);
        mock->Command("{\"cmd\":\"ping_answer\",\"on\":false}");
        kvtest::LogCapture log;
        EXPECT_TRUE(kvtest::WaitUntil(
            [&] { return log.Contains(" is down: the relay did not answer its ping; reconnecting"); }));
        mock->Command("{\"cmd\":\"ping_answer\",\"on\":true}");
        EXPECT_TRUE(WaitLogins(*mock, logins + 1));
        EXPECT_TRUE(quiet.WaitMain());
    }
}

TEST(ProxyData, GivenTheWallClockSteppedAnHour_WhenTicking_ThenNothingIsDropped) {
    auto mock = StartMock();
    nktest::Kernel kernel;
    Link link(*mock, kernel, 8, {{"KORAVEL_PROXY_PING_ANSWER_TIMEOUT", "2000"}});
    ASSERT_TRUE(link.WaitMain());
    for (long long shift : {3600000LL, -3600000LL}) {
        utils::SetWallClockShiftForTests(shift);
        const size_t pings = link.client.Count("ping ");
        EXPECT_TRUE(kvtest::WaitUntil([&] { return link.client.Count("ping ") >= pings + 3; }));
    }
    utils::SetWallClockShiftForTests(0);
    EXPECT_EQ(Logins(*mock), 1u);
    EXPECT_EQ(link.client.mainConnected.load(), 1);
}

TEST(ProxyData, GivenLiveConnections_WhenStopping_ThenTheStopCompletesOnceAndASecondDoesNothing) {
    auto mock = StartMock();
    nktest::Kernel kernel;
    TestClient client;
    SetShortTimings();
    client.Address().Init(nullptr, "localhost", mock->port());
    ASSERT_EQ(client.Start(kUin, kPassword, 8, &kernel.k), 1);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return client.IsMainLoggedIn(); }));
    mock->Command(Send104(41, ""));
    mock->Command(Send104(42, ""));
    ASSERT_TRUE(WaitLogins(*mock, 3));
    StopCounter stop;
    client.Stop(&stop, 1);
    client.Stop(&stop, 1);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return stop.count.load() >= 1; }));
    nktest::RunOnNk(kernel.k, [] {});
    EXPECT_EQ(stop.count.load(), 1);
    EXPECT_FALSE(client.IsMainLoggedIn());
    EXPECT_TRUE(kvtest::WaitUntil([&] { return State(*mock)["connections"].empty(); }));
    // No hook runs for the closes of a stop.
    EXPECT_EQ(client.Count("closing"), 0u);
}

TEST(ProxySettings, GivenBadSettingsOrNoStart_WhenStartingOrStopping_ThenTheCauseIsNamedAndTheStopCompletes) {
    nktest::Kernel kernel;
    struct Case {
        const char* var;
        const char* value;
    } cases[] = {{"KORAVEL_PROXY_TIMER_PERIOD", "abc"},
                 {"KORAVEL_PROXY_RECONNECT_TIMEOUT", ""},
                 {"KORAVEL_PROXY_PING_ANSWER_TIMEOUT", "12x"},
                 {"KORAVEL_PROXY_DATA_KEEPALIVE_TIMEOUT", "99999999999"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.var);
        SetShortTimings();
        ::setenv(c.var, c.value, 1);
        kvtest::LogCapture log;
        TestClient client;
        EXPECT_EQ(client.Start(kUin, kPassword, 4, &kernel.k), 0);
        EXPECT_TRUE(log.Contains(std::string(c.var) + " is not a number of milliseconds: '" + c.value + "'"));
        StopCounter stop;
        client.Stop(&stop, 7);
        EXPECT_EQ(stop.count.load(), 1);
    }
    SetShortTimings();
    TestClient client;
    EXPECT_EQ(client.Start(kUin, nullptr, 4, &kernel.k), 0);
}

TEST(ProxySettings, GivenHosts_WhenCheckingTheRelayDomain_ThenOnlyTheRelayAndNamesUnderItsDomainPass) {
    struct Case {
        const char* relay;
        const char* host;
        bool ok;
    } cases[] = {{"relay.koravel.net", "relay.koravel.net", true},   {"relay.koravel.net", "R2.Koravel.NET", true},
                 {"relay.koravel.net", "a.b.koravel.net", true},     {"relay.koravel.net", "koravel.net", false},
                 {"relay.koravel.net", "evilkoravel.net", false},    {"relay.koravel.net", "koravel.net.evil", false},
                 {"relay.koravel.net", "127.0.0.1", false},          {"koravel.net", "x.net", false},
                 {"localhost", "localhost", true},                    {"localhost", "other", false},
                 {"127.0.0.1", "127.0.0.1", true},                   {"relay.koravel.net", "", false}};
    for (const Case& c : cases) EXPECT_EQ(IsRelayDomainHost(c.relay, c.host), c.ok) << c.relay << " " << c.host;
}

TEST(ProxyTls, GivenARelayCertificateForAnotherName_WhenLinking_ThenNoLoginByteLeaves) {
    auto mock = StartMock("other.test");
    nktest::Kernel kernel;
    kvtest::LogCapture log;
    Link link(*mock, kernel);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return log.Contains("Server certificate verification failed"); }));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return State(*mock)["logins"].empty(); }));
    EXPECT_FALSE(link.client.IsMainLoggedIn());
}

TEST(ProxyHttp, GivenTinyproxy_WhenLinkingThroughIt_ThenTheLinkLogsInOnlyWithItsCredentials) {
    auto mock = StartMock();
    nktest::Kernel kernel;
    struct Case {
        const char* name;
        std::string user, password, login, pass;
        bool ok;
    };
    const std::vector<Case> cases = {{"open proxy", "", "", "", "", true},
                                     {"BasicAuth", "kv", "pr0xy", "kv", "pr0xy", true},
                                     // Not a hex word: log lines hold pointers ("0x562bad67e390").
                                     {"BasicAuth refused (407)", "kv", "pr0xy", "kv", "wr0ng-pass", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TinyproxyServer proxy(c.user, c.password);
        mock->Command("{\"cmd\":\"clear\"}");
        kvtest::LogCapture log;
        TestClient client;
        SetShortTimings();
        client.Address().Init(nullptr, "localhost", mock->port());
        client.ProxySettings().proxyType = 1;
        client.ProxySettings().proxyHostName = "127.0.0.1";
        client.ProxySettings().proxyHostPort = proxy.port();
        client.ProxySettings().proxyLogin = c.login;
        client.ProxySettings().proxyPassword = c.pass;
        ASSERT_EQ(client.Start(kUin, kPassword, 4, &kernel.k), 1);
        if (c.ok) {
            EXPECT_TRUE(kvtest::WaitUntil([&] { return client.IsMainLoggedIn(); })) << proxy.Log();
        } else {
            EXPECT_TRUE(kvtest::WaitUntil([&] {
                return log.Contains("is not up: the HTTP proxy 127.0.0.1:" + std::to_string(proxy.port()) +
                               " refused the tunnel to the relay; check its settings; trying again");
            }));
            EXPECT_TRUE(State(*mock)["logins"].empty());
        }
        StopCounter stop;
        client.Stop(&stop, 1);
        EXPECT_TRUE(kvtest::WaitUntil([&] { return stop.count.load() == 1; }));
        for (const std::string& line : log.Lines())
            if (!c.pass.empty()) {
                EXPECT_EQ(line.find(c.pass), std::string::npos) << line;
            }
    }
}

}  // namespace
