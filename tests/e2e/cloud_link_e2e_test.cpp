// koravel-server with a cloud account, as a new user sets it up: the relay
// address and the account in the configuration, a CA for the relay's
// certificate. /koravel_connect_info follows the link through a drop and
// through an HTTP proxy; SIGTERM with the link up ends the server cleanly.
#include <csignal>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <kvtest/relay_mock.h>
#include <kvtest/test_certs.h>
#include <kvtest/tinyproxy.h>

#include "server_run.h"

namespace {

const std::chrono::seconds kStopBudget(20);

// A relay for account 77 on localhost, its CA trusted by the server.
struct Relay {
    Relay() : ca(certs.path()), files(Leaf(ca)), mock(files.cert, files.key, 77, "acc0unt-pw") {
        ::setenv("KORAVEL_OPENSSL_CA_FILE", ca.CaCertPath().c_str(), 1);
    }
    static kvtest::CertFiles Leaf(const kvtest::TestCa& ca) {
        kvtest::LeafOptions leaf;
        leaf.name = "relay";
        leaf.commonName = "localhost";
        leaf.dnsNames = {"localhost"};
        return ca.Issue(leaf);
    }
    kvtest::TempDir certs;
    kvtest::TestCa ca;
    kvtest::CertFiles files;
    kvtest::RelayMock mock;
};

TEST(ServerCloudLink, GivenAnAccountAndARelay_ThenConnectInfoFollowsTheLinkDirectAndThroughAProxy) {
    Relay relay;
    kvtest::RelayMock& mock = relay.mock;

    e2e::ServerRun server;
    server.Start();  // writes the default configuration
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    EXPECT_FALSE(e2e::CloudConnected(server));
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    server.EditConfig([&](Json::Value& c) {
        c["account"]["uin"] = 77;
        c["account"]["password"] = "acc0unt-pw";
        c["network"]["koravelProxyHost"] = "localhost";
        c["network"]["koravelProxyPort"] = mock.port();
        c["network"]["koravelProxyTimerPeriod"] = 200;
        c["network"]["koravelProxyReconnectTimeout"] = 3000;
    });
    server.UseFreePort();
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return e2e::CloudConnected(server); }, std::chrono::seconds(30)))
        << server.Log() << mock.Log();

    // The relay drops the link and keeps the next login waiting for a while.
    mock.Command("{\"cmd\":\"replies\",\"replies\":[{\"id\":0,\"status\":\"silent\"}]}");
    mock.Command("{\"cmd\":\"drop\",\"id\":0}");
    EXPECT_TRUE(kvtest::WaitUntil([&] { return !e2e::CloudConnected(server); }, std::chrono::seconds(30)));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return e2e::CloudConnected(server); }, std::chrono::seconds(30))) << server.Log();
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();

    // The same through an HTTP proxy that asks for credentials, named by
    // its URL alone: the link goes through it, not round it.
    kvtest::TinyproxyServer proxy("kv", "pr0xy-pw");
    server.EditConfig([&](Json::Value& c) {
        c["network"]["httpProxyUrl"] = "http://kv:pr0xy-pw@127.0.0.1:" + std::to_string(proxy.port());
    });
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    EXPECT_TRUE(kvtest::WaitUntil([&] { return e2e::CloudConnected(server); }, std::chrono::seconds(30)))
        << server.Log() << proxy.Log();
    EXPECT_NE(std::string::npos, proxy.Log().find("CONNECT localhost:" + std::to_string(mock.port())))
        << proxy.Log();
    // SIGTERM with the link up: a clean end inside the guard.
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    const std::string log = server.Log();
    EXPECT_EQ(log.find("acc0unt-pw"), std::string::npos);
    EXPECT_EQ(log.find("pr0xy-pw"), std::string::npos);
}

TEST(ServerCloudLink, GivenARelayThatRefusesEveryLogin_ThenTheLinkIsTriedOnceAReconnectTimeOut_AndEachErrorLoggedOnce) {
    struct Case {
        const char* what;
        const char* password;
        const char* reply;  // for every login the password passes
        const char* line;   // the error of each attempt
    };
    const Case cases[] = {
        {"a wrong password", "wr0ng-pw", nullptr, "is not up: the relay refused the account's login"},
        {"a reset", "acc0unt-pw", R"({"status":"reset"})", "connection N, receiving: Connection reset by peer"},
    };
    Relay relay;
    kvtest::RelayMock& mock = relay.mock;
    auto logins = [&] {
        Json::Value state;
        std::istringstream in(mock.Command("{\"cmd\":\"state\"}"));
        in >> state;
        return state["logins"].size();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mock.Command("{\"cmd\":\"clear\"}");
        if (c.reply) {
            std::string replies;
            for (int i = 0; i < 50; ++i) replies += std::string(i ? "," : "") + c.reply;
            mock.Command("{\"cmd\":\"replies\",\"replies\":[" + replies + "]}");
        }
        e2e::ServerRun server;
        server.Start();  // writes the default configuration
        ASSERT_TRUE(server.WaitRunning()) << server.Output();
        ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
        server.EditConfig([&](Json::Value& config) {
            config["account"]["uin"] = 77;
            config["account"]["password"] = c.password;
            config["network"]["koravelProxyHost"] = "localhost";
            config["network"]["koravelProxyPort"] = mock.port();
            config["network"]["koravelProxyTimerPeriod"] = 200;
            config["network"]["koravelProxyReconnectTimeout"] = 2000;
        });
        server.UseFreePort();
        const auto start = std::chrono::steady_clock::now();
        server.Start();
        ASSERT_TRUE(server.WaitRunning()) << server.Output();
        ASSERT_TRUE(kvtest::WaitUntil([&] { return logins() >= 3; }, std::chrono::seconds(30))) << mock.Log();
        // The logins are counted, then the time taken: every login counted
        // began inside the time. The link goes on trying until the server
        // has stopped, and the stop may first wait seconds for another test's
        // first start (FirstStartLock), so a count after it would not be.
        const unsigned counted = static_cast<unsigned>(logins());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
        const double alive = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Each attempt waits 2 s from the last one's start; at every 200 ms
        // tick there would have been dozens.
        EXPECT_LE(counted, static_cast<unsigned>(seconds / 2) + 1) << seconds << " s";
        // The attempts fail alike: each warning or error is written once, and
        // its repeats are held back and counted in one line a minute ("(and N
        // more like it)"); on a busy machine the server may run for minutes,
        // its stop waiting for other tests' first starts. Numbers and
        // addresses differ from one attempt to the next and are left out.
        const std::regex header(R"(^([WE]) \[[^\]]*\]\[t:\d+\])"), pointers("0x[0-9a-f]+"), numbers(R"(\d+)");
        std::map<std::string, int> kinds;
        std::istringstream lines(kvtest::ReadFile(server.WorkDir() + "/camcore.log"));
        for (std::string line; std::getline(lines, line);) {
            if (line.size() < 2 || (line[0] != 'W' && line[0] != 'E') || line[1] != ' ') continue;
            std::string kind = std::regex_replace(line, header, "$1");
            kind = std::regex_replace(std::regex_replace(kind, pointers, "PTR"), numbers, "N");
            if (kind.find("roxy") != std::string::npos || kind.find("netkern") != std::string::npos ||
                kind.find("the cloud link") != std::string::npos)
                ++kinds[kind];
        }
        bool seen = false;
        for (const auto& k : kinds) {
            if (k.first.find("more like it)") != std::string::npos)
                EXPECT_LE(k.second, static_cast<int>(alive / 60) + 1) << k.first << ", " << alive << " s";
            else
                EXPECT_EQ(1, k.second) << k.first;
            seen = seen || k.first.find(c.line) != std::string::npos;
        }
        EXPECT_TRUE(seen) << c.line;
    }
}

}  // namespace
