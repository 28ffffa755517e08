// The relay link against the relay mock: the login, its refusals and
// redirects, reconnecting, pings, data connections, stop.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <kvtest/tinyproxy.h>

#include "relay_test_util.h"
#include "utils/base64.h"
#include "utils/time.h"

using namespace cltest;

namespace {

TEST(ProxyLink, GivenAnAccount_WhenLinking_ThenTheLoginIsExactAndTheSecretsStayOutOfTheLog) {
    auto mock = StartMock();
    nktest::Kernel kernel;
    kvtest::LogCapture log;
    {
        Link link(*mock, kernel);
        ASSERT_TRUE(link.WaitMain()) << mock->Log();
        const Json::Value login = State(*mock)["logins"][0];
        std::string auth;
        utils::Base64Encode("77:pw-s3cret", 12, &auth);
        EXPECT_EQ(login["head"].asString(), "CONNECT /proxy/1/server/77/0 HTTP/1.1\r\nHost: localhost:" +
                                                std::to_string(mock->port()) + "\r\nAuthorization: Basic " + auth +
                                                "\r\n\r\n");
        EXPECT_EQ(link.client.mainConnected.load(), 1);
        EXPECT_GT(link.client.lastProxyTime.load(), 0);
        // The pings go out and their answers come back to the hook.
        EXPECT_TRUE(kvtest::WaitUntil([&] { return link.client.Count("ping ") >= 2; }));
    }
    for (const std::string& line : log.Lines()) {
        EXPECT_EQ(line.find("pw-s3cret"), std::string::npos) << line;
        EXPECT_EQ(line.find("Nzc6cHctczNjcmV0"), std::string::npos) << line;
    }
}

TEST(ProxyLink, GivenRefusedOrBrokenLoginReplies_WhenLinking_ThenTheConnectionClosesAndTheLinkReconnects) {
    struct Case {
        const char* name;
        std::string reply;  // JSON of the first reply
        const char* line;   // a log line that names the case
    };
    const std::vector<Case> cases = {
        {"401", "{\"status\":401}",
         "is not up: the relay refused the account's login; check account.uin and account.password"},
        {"502", "{\"status\":502}", "is not up: the relay answered 502 Bad Gateway; trying again"},
        {"403", "{\"status\":403}", "is not up: the relay answered the login with status 0; trying again"},
        {"a body", "{\"status\":200,\"body\":\"xyz\"}",
         "is not up: the relay's answer to the login carried a body; trying again"},
        {"bad X-Proxy-Time", "{\"status\":200,\"time\":\"12ab\"}",
         "is not up: the relay's answer to the login does not parse; trying again"},
        {"broken status line", "{\"status\":\"raw\",\"raw\":\"HTTP/1.1\\r\\n\\r\\n\"}",
         "is not up: the relay's answer to the login does not parse; trying again"},
        {"head over 1024 bytes",
         "{\"status\":\"raw\",\"raw\":\"HTTP/1.1 200 OK\\r\\nX: " + std::string(1100, 'x') + "\\r\\n\\r\\n\"}",
         "CHTTPReceiverDirect::Recv: recv data buffer full! Increase buf size!"},
        {"http redirect", "{\"status\":302,\"location\":\"http://localhost:1/proxy/1/server/77/0\"}",
         "the relay's redirect to http://localhost:1/proxy/1/server/77/0 is not https; not followed"},
        {"foreign redirect", "{\"status\":301,\"location\":\"https://relay.evil.test/\",\"ip4\":\"127.0.0.1\"}",
         "the relay's redirect to relay.evil.test is outside the relay's domain (localhost); not followed"},
        {"silence", "{\"status\":\"silent\"}", "is not up: the relay did not answer in time"},
    };
    auto mock = StartMock();
    nktest::Kernel kernel;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mock->Command("{\"cmd\":\"clear\"}");
        mock->Command("{\"cmd\":\"replies\",\"replies\":[" + c.reply + "]}");
        kvtest::LogCapture log;
        Link link(*mock, kernel);
        // The first login is answered badly, the next one normally.
        ASSERT_TRUE(link.WaitMain()) << mock->Log();
        EXPECT_TRUE(log.Contains(c.line)) << c.name;
        EXPECT_EQ(State(*mock)["logins"].size(), 2u);
        EXPECT_EQ(link.client.mainConnected.load(), 1);
    }
}

TEST(ProxyLink, GivenARefusedLogin_WhenTheTimerTicks_ThenTheNextAttemptWaitsTheReconnectTimeOut) {
    auto mock = StartMock();
    nktest::Kernel kernel;
    mock->Command("{\"cmd\":\"replies\",\"replies\":[{\"status\":401}]}");
    const long long start = utils::GetMonotonicTimeInMs();
    // Ticks every 100 ms: before, each one tried the relay again.
    Link link(*mock, kernel, 8, {{"KORAVEL_PROXY_RECONNECT_TIMEOUT", "2000"}});
    ASSERT_TRUE(link.WaitMain()) << mock->Log();
    EXPECT_GE(utils::GetMonotonicTimeInMs() - start, 2000);
    EXPECT_EQ(State(*mock)["logins"].size(), 2u);
}

// Two servers on one account: each time the relay says another server took
// it (its notice before it ends the link, or an older relay's 409), the link
// waits twice as long as the last time before it takes the account back, and
// says once, at error level, who took it and what mends it. The cause is
// kept until a login passes. A link that is lost afterwards, not taken,
// comes back at once.
TEST(ProxyLink, GivenTheAccountTakenAgainAndAgain_WhenTheLinkTakesItBack_ThenEachWaitDoublesAndTheErrorIsSaidOnce) {
    struct Case {
        const char* name;
        bool notice;  // false: the logins are refused with 409
        std::string cause;
    };
    const std::vector<Case> cases = {
        {"the relay's notice", true, "another server (10.1.2.3) took account 77"},
        {"an older relay's 409", false, "another server holds account 77"},
    };
    auto mock = StartMock();
    nktest::Kernel kernel;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mock->Command("{\"cmd\":\"clear\"}");
        if (!c.notice)
            mock->Command("{\"cmd\":\"replies\",\"replies\":[{\"status\":409},{\"status\":409},{\"status\":409}]}");
        kvtest::LogCapture log;
        Link link(*mock, kernel, 8, {{"KORAVEL_PROXY_RECONNECT_TIMEOUT", "500"}});
        if (c.notice) {
            ASSERT_TRUE(link.WaitMain()) << mock->Log();
            for (size_t round = 1; round <= 3; ++round) {
                mock->Command("{\"cmd\":\"send\",\"command\":109,\"hex\":\"" + Hex(std::string("10.1.2.3", 9)) +
                              "\"}");
                ASSERT_TRUE(kvtest::WaitUntil([&] { return link.client.NotLinkedReason() == c.cause; }))
                    << link.client.NotLinkedReason();
                mock->Command("{\"cmd\":\"drop\"}");
                ASSERT_TRUE(kvtest::WaitUntil([&] { return State(*mock)["logins"].size() == round + 1; },
                                              std::chrono::seconds(10)))
                    << mock->Log();
                ASSERT_TRUE(kvtest::WaitUntil([&] { return link.client.IsMainLoggedIn(); }));
            }
        } else {
            ASSERT_TRUE(kvtest::WaitUntil([&] { return link.client.IsMainLoggedIn(); }, std::chrono::seconds(10)))
                << mock->Log();
        }
        EXPECT_EQ("", link.client.NotLinkedReason());
        const Json::Value logins = State(*mock)["logins"];
        ASSERT_EQ(4u, logins.size()) << mock->Log();
        for (Json::ArrayIndex k = 0; k < 3; ++k)
            EXPECT_GE(logins[k + 1]["at"].asDouble() - logins[k]["at"].asDouble(), 0.5 * (1 << k)) << k;
        const std::vector<std::string> errors = log.Lines(orvlog::Error);
        ASSERT_EQ(1u, errors.size()) << (errors.empty() ? "" : errors.back());
        EXPECT_NE(std::string::npos, errors[0].find(c.cause + ": two servers on one account")) << errors[0];
        EXPECT_NE(std::string::npos, errors[0].find("give each server its own account")) << errors[0];
        EXPECT_EQ(1u, log.Count("this server has account 77 again"));
        EXPECT_EQ(0u, log.Count("is up again"));

        // Lost now, not taken: back at the next tick, not after the 4 s that
        // a fourth take would wait.
        const double dropped = State(*mock)["now"].asDouble();
        mock->Command("{\"cmd\":\"drop\"}");
        ASSERT_TRUE(kvtest::WaitUntil([&] { return State(*mock)["logins"].size() == 5u; }, std::chrono::seconds(10)));
        EXPECT_LT(State(*mock)["logins"][4]["at"].asDouble() - dropped, 1.5);
    }
}

TEST(ProxyLink, GivenTheWaitBeforeTheAccountIsTakenBack_WhenItIsTakenAgain_ThenItDoublesUpToTenMinutes) {
    struct Case {
        long long previous, reconnect, next;
    };
    const std::vector<Case> cases = {
        {0, 15000, 15000},   {15000, 15000, 30000}, {240000, 15000, 480000},
        {480000, 15000, 600000}, {600000, 15000, 600000}, {0, 3600000, 600000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.next, CProxyClientBase::NextTakenWait(c.previous, c.reconnect)) << c.previous << " " << c.reconnect;
}

TEST(ProxyLink, GivenALoginReplySplitByteByByteWithAPacketInItsSegment_WhenLinking_ThenBothArrive) {
    auto mock = StartMock();
    nktest::Kernel kernel;
    // 106: two cameras, 5 and 9, start flag 0.
    const std::string payload = U32(2) + U32(5) + U32(9) + U32(0);
    mock->Command("{\"cmd\":\"replies\",\"replies\":[{\"status\":200,\"split\":\"bytes\",\"packet\":[106,\"" +
                  Hex(payload) + "\"]}]}");
    // The reply comes as about a hundred records 10 ms apart: a second at
    // least, several on a loaded machine. A pending login is given up after
    // the reconnect time-out (1 s in these tests), and the next login's reply
    // carries no packet; so this link's time-out is well above the reply's.
    Link link(*mock, kernel, 8, {{"KORAVEL_PROXY_RECONNECT_TIMEOUT", "60000"}});
    ASSERT_TRUE(link.WaitMain());
    EXPECT_EQ(1u, State(*mock)["logins"].size()) << mock->Log();
    EXPECT_TRUE(kvtest::WaitUntil([&] { return link.client.Count("subscribe 2 [5,9] 0") == 1; }));
}

// The relay's 200 reply cut in two at every offset (two TLS records, the
// second 10 ms after the first): each login is read whole, once, by the
// cloud link's head reader, and the link is up with no second login.
TEST(ProxyLink, GivenTheLoginReplyCutAtEveryOffset_WhenLinking_ThenEachLinkComesUpOnItsFirstLogin) {
    auto mock = StartMock();
    nktest::Kernel kernel;
    const std::string time = "1700000000000";
    const std::string head = "HTTP/1.1 200 OK\r\nCache-Control: no-cache\r\nX-UIN: 77\r\nX-Proxy-Time: " + time +
                             "\r\n\r\n";
    for (size_t cut = 1; cut < head.size(); ++cut) {
        SCOPED_TRACE(cut);
        mock->Command("{\"cmd\":\"clear\"}");
        mock->Command("{\"cmd\":\"replies\",\"replies\":[{\"status\":200,\"time\":\"" + time + "\",\"split\":[" +
                      std::to_string(cut) + "]}]}");
        Link link(*mock, kernel);
        ASSERT_TRUE(link.WaitMain()) << mock->Log();
        EXPECT_TRUE(kvtest::WaitUntil([&] { return link.client.lastProxyTime.load() == 1700000000000LL; }));
        EXPECT_EQ(1u, State(*mock)["logins"].size());
    }
}

TEST(ProxyLink, GivenControlPackets_WhenTheRelaySendsThem_ThenEachReachesItsHookOrClosesTheLink) {
    struct Case {
        const char* name;
        uint32_t command;
        std::string payload;
        std::string call;  // empty: none expected
        bool closes;
        long long announce = -1;  // a payload length other than the payload's
    };
    const std::string json = "{\"cmd\":\"x\",\"n\":1}";
    const std::vector<Case> cases = {
        {"106 empty", 106, "", "subscribe 0 [] 1", false},
        {"106 count only", 106, U32(0), "subscribe 0 [] 1", false},
        {"106 1025 cameras", 106, U32(1025), "", true},
        {"106 camera missing", 106, U32(2) + U32(4), "", true},
        {"107 short value", 107, U32(12) + "abc", "start 12 0", false},
        {"107 with value", 107, U32(12) + std::string("\x05\0\0\0\0\0\0\0", 8), "start 12 5", false},
        {"107 3 bytes", 107, "abc", "", true},
        {"108", 108, U32(3), "stop 3", false},
        {"108 empty", 108, "", "", true},
        {"1001", 1001, json + std::string(1, '\0'), "command {\"cmd\":\"x\",\"n\":1}\n", false},
        {"1001 no NUL", 1001, json, "", true},
        {"1001 NUL first", 1001, std::string(1, '\0') + json, "", true},
        {"1001 not JSON", 1001, std::string("{nope") + '\0', "", true},
        {"105 4 bytes", 105, U32(1), "", false},
        {"105 with time", 105, std::string("\x10\0\0\0\0\0\0\0", 8), "ping 16", false},
        {"unknown 200", 200, "zz", "", false},
        {"104 id 0", 104, U32(0) + U32(1), "", true},
        {"104 5 bytes", 104, U32(3) + "x", "", true},
        {"header announcing over 4 MiB", 105, "", "", true, 4194305},
        {"header announcing 4 MiB, then its payload", 200, std::string(4194304, 'p'), "", false},
    };
    auto mock = StartMock();
    nktest::Kernel kernel;
    Link link(*mock, kernel);
    // The link's own pings are answered meanwhile: their hook calls are left
    // out of the comparisons.
    auto calls = [&link] {
        std::vector<std::string> all = link.client.Calls(), out;
        for (const std::string& c : all)
            if (c.compare(0, 5, "ping ") != 0 || c == "ping 16") out.push_back(c);
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(link.WaitMain());
        const int before = link.client.mainConnected.load();
        const size_t callsBefore = calls().size();
        const size_t probes = link.client.Count("stop 4242");
        mock->Command("{\"cmd\":\"send\",\"command\":" + std::to_string(c.command) + ",\"hex\":\"" + Hex(c.payload) +
                      "\"" + (c.announce >= 0 ? ",\"length\":" + std::to_string(c.announce) : std::string()) + "}");
        // A probe behind it: the control channel read the packet when the
        // probe's hook runs (or the link was closed before).
        mock->Command("{\"cmd\":\"send\",\"command\":108,\"hex\":\"" + Hex(U32(4242)) + "\"}");
        if (c.closes) {
            EXPECT_TRUE(kvtest::WaitUntil([&] { return link.client.mainConnected.load() > before; }));
            // Only the close of the one registered connection, the main one.
            std::vector<std::string> got = calls();
            got.erase(got.begin(), got.begin() + static_cast<long>(callsBefore));
            EXPECT_EQ(got, std::vector<std::string>{"closing 1 4294967295"});
        } else {
            ASSERT_TRUE(kvtest::WaitUntil([&] { return link.client.Count("stop 4242") > probes; }));
            std::vector<std::string> got = calls();
            got.erase(got.begin(), got.begin() + static_cast<long>(callsBefore));
            std::vector<std::string> want;
            if (!c.call.empty()) want.push_back(c.call);
            want.push_back("stop 4242");
            EXPECT_EQ(got, want);
            EXPECT_EQ(link.client.mainConnected.load(), before);
        }
    }
}

}  // namespace
