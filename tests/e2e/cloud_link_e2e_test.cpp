// koravel-server with a cloud account, as a new user sets it up: the relay
// address and the account in the configuration, a CA for the relay's
// certificate. /koravel_connect_info follows the link through a drop and
// through an HTTP proxy; SIGTERM with the link up ends the server cleanly.
#include <csignal>
#include <cstdlib>

#include <gtest/gtest.h>
#include <kvtest/relay_mock.h>
#include <kvtest/test_certs.h>
#include <kvtest/tinyproxy.h>

#include "server_run.h"

namespace {

const std::chrono::seconds kStopBudget(20);

TEST(ServerCloudLink, GivenAnAccountAndARelay_ThenConnectInfoFollowsTheLinkDirectAndThroughAProxy) {
    kvtest::TempDir certs;
    kvtest::TestCa ca(certs.path());
    kvtest::LeafOptions leaf;
    leaf.name = "relay";
    leaf.commonName = "localhost";
    leaf.dnsNames = {"localhost"};
    const kvtest::CertFiles files = ca.Issue(leaf);
    kvtest::RelayMock mock(files.cert, files.key, 77, "acc0unt-pw");
    ::setenv("KORAVEL_OPENSSL_CA_FILE", ca.CaCertPath().c_str(), 1);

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

}  // namespace
