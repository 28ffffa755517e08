// koravel-relay with koravel-server, as a new user sets them up: an account
// made with `koravel-relay passwd`, a certificate from the user's CA, the
// account and the relay in the server's configuration.
#include <csignal>
#include <cstdlib>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <kvtest/test_certs.h>

#include "server_run.h"

namespace {

const std::chrono::seconds kStopBudget(20);

bool Connected(const e2e::ServerRun& server) {
    const Json::Value v = e2e::JsonGet(server.Url("/koravel_connect_info"));
    return v.isObject() && v["connection"].asBool();
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class RelayRun {
public:
    RelayRun(const kvtest::TempDir& dir, const kvtest::CertFiles& cert, int port) {
        log_ = dir.file("relay-" + std::to_string(++runs_) + ".log");
        process_.reset(new kvtest::Process({KORAVEL_RELAY_BIN, "--listen", "127.0.0.1:" + std::to_string(port),
                                            "--cert", cert.cert, "--key", cert.key, "--accounts",
                                            dir.file("accounts"), "--stats-dir", dir.path(), "--server-limit", "10"},
                                           log_));
        ok_ = kvtest::WaitForServerPort(*process_, port);
    }
    bool ok() const { return ok_; }
    kvtest::Process& process() { return *process_; }
    std::string Log() const { return kvtest::ReadFile(log_); }

private:
    static int runs_;
    std::string log_;
    std::unique_ptr<kvtest::Process> process_;
    bool ok_ = false;
};
int RelayRun::runs_ = 0;

TEST(RelayProgram, GivenAnAccountMadeWithPasswd_WhenTheServerLogsIn_ThenItIsOnlineThroughTheRelay) {
    kvtest::TempDir dir;
    kvtest::TestCa ca(dir.path());
    kvtest::LeafOptions leaf;
    leaf.name = "relay";
    leaf.commonName = "localhost";
    leaf.dnsNames = {"localhost"};
    leaf.ipNames = {"127.0.0.1"};
    const kvtest::CertFiles cert = ca.Issue(leaf);
    std::string out;
    ASSERT_EQ(0, kvtest::Run({"/bin/sh", "-c",
                              "printf 'acc0unt-pw\\nv1ewer-secret\\n' | \"$0\" passwd \"$1\" 77", KORAVEL_RELAY_BIN,
                              dir.file("accounts")},
                             &out))
        << out;
    EXPECT_EQ(std::string::npos, kvtest::ReadFile(dir.file("accounts")).find("acc0unt-pw"));
    EXPECT_NE(0, kvtest::Run({KORAVEL_RELAY_BIN, "passwd", dir.file("accounts"), "not-a-uin"}, &out));
    EXPECT_NE(0, kvtest::Run({KORAVEL_RELAY_BIN, "--listen", "127.0.0.1:1"}, &out));
    EXPECT_NE(std::string::npos, out.find("--accounts FILE is required")) << out;

    ::setenv("KORAVEL_RELAY_DEBUG", "1", 1);
    ::setenv("KORAVEL_OPENSSL_CA_FILE", ca.CaCertPath().c_str(), 1);
    const int port = kvtest::FreeTcpPort();
    auto relay = std::make_unique<RelayRun>(dir, cert, port);
    ASSERT_TRUE(relay->ok()) << relay->Log();

    e2e::ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    auto configure = [&](const std::string& password) {
        server.EditConfig([&](Json::Value& c) {
            c["account"]["uin"] = 77;
            c["account"]["password"] = password;
            c["network"]["koravelProxyHost"] = "localhost";
            c["network"]["koravelProxyPort"] = port;
            c["network"]["koravelProxyTimerPeriod"] = 200;
            c["network"]["koravelProxyReconnectTimeout"] = 1000;
        });
    };

    // A wrong password: refused at every try.
    configure("wr0ng-pw");
    server.UseFreePort();
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Count(relay->Log(), "Auth failed!") >= 2; }, std::chrono::seconds(30)))
        << relay->Log();
    EXPECT_FALSE(Connected(server));
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();

    configure("acc0unt-pw");
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Connected(server); }, std::chrono::seconds(30)))
        << server.Log() << relay->Log();
    ::kill(relay->process().pid(), SIGUSR1);
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] { return kvtest::ReadFile(dir.file("relay-stats.txt")).find("CTL Servers: 1\n") != std::string::npos; }))
        << relay->Log();

    // The relay stops cleanly; the server rejoins the relay started again.
    EXPECT_EQ(0, relay->process().Stop(SIGTERM, kvtest::Scaled(std::chrono::seconds(20)))) << relay->Log();
    EXPECT_TRUE(kvtest::WaitUntil([&] { return !Connected(server); }, std::chrono::seconds(30)));
    relay = std::make_unique<RelayRun>(dir, cert, port);
    ASSERT_TRUE(relay->ok()) << relay->Log();
    EXPECT_TRUE(kvtest::WaitUntil([&] { return Connected(server); }, std::chrono::seconds(30)))
        << server.Log() << relay->Log();
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    EXPECT_EQ(0, relay->process().Stop(SIGTERM, kvtest::Scaled(std::chrono::seconds(20)))) << relay->Log();
    EXPECT_EQ(std::string::npos, relay->Log().find("acc0unt-pw"));
    EXPECT_EQ(std::string::npos, relay->Log().find("wr0ng-pw"));
    EXPECT_EQ(std::string::npos, server.Log().find("acc0unt-pw"));
}

TEST(RelayProgram, GivenAServerPeerWithAnAccount_WhenAViewerLogsIn_ThenItsBytesGoThroughTheRelayAndBack) {
    kvtest::TempDir dir;
    kvtest::TestCa ca(dir.path());
    kvtest::LeafOptions leaf;
    leaf.name = "relay";
    leaf.commonName = "localhost";
    leaf.dnsNames = {"localhost"};
    leaf.ipNames = {"127.0.0.1"};
    const kvtest::CertFiles cert = ca.Issue(leaf);
    std::string out;
    ASSERT_EQ(0, kvtest::Run({"/bin/sh", "-c", "printf 'acc0unt-pw\\nv1ewer-secret\\n' | \"$0\" passwd \"$1\" 78",
                              KORAVEL_RELAY_BIN, dir.file("accounts")},
                             &out))
        << out;
    const int port = kvtest::FreeTcpPort();
    kvtest::Process relay({KORAVEL_RELAY_BIN, "--listen", "127.0.0.1:" + std::to_string(port), "--cert", cert.cert,
                           "--key", cert.key, "--accounts", dir.file("accounts"), "--placeholder-login", "hold",
                           "--placeholder-password", "ready"},
                          dir.file("relay.log"));
    ASSERT_TRUE(kvtest::WaitForServerPort(relay, port)) << kvtest::ReadFile(dir.file("relay.log"));
    const std::string peer = kvtest::SourceDir() + "/tests/support/peers/relay_peer.py";
    const std::vector<std::string> common = {"--port", std::to_string(port), "--uin", "78", "--ca", ca.CaCertPath()};
    std::vector<std::string> server = {kvtest::DebianPython(), peer, "server", "--password", "acc0unt-pw",
                                       "--placeholder", "hold:ready"};
    server.insert(server.end(), common.begin(), common.end());
    kvtest::Process camera(server, dir.file("server.log"));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Count(kvtest::ReadFile(dir.file("server.log")), " ok\n") >= 3; },
                                  kvtest::Scaled(std::chrono::seconds(30))))
        << kvtest::ReadFile(dir.file("server.log")) << kvtest::ReadFile(dir.file("relay.log"));
    std::vector<std::string> viewer = {kvtest::DebianPython(), peer, "client", "--password", "v1ewer-secret",
                                       "--what", "echo", "--bytes", "5000000"};
    viewer.insert(viewer.end(), common.begin(), common.end());
    ASSERT_EQ(0, kvtest::Run(viewer, &out)) << out;
    const size_t at = out.find("ECHO 5000000 ");
    ASSERT_NE(std::string::npos, at) << out;
    EXPECT_EQ(out.substr(at + 13, 64), out.substr(at + 13 + 65, 64));
    // The server's password is not a viewer's.
    viewer[4] = "acc0unt-pw";
    ASSERT_EQ(0, kvtest::Run(viewer, &out));
    EXPECT_NE(std::string::npos, out.find("CLIENT 401")) << out;
    camera.Stop();
    EXPECT_EQ(0, relay.Stop(SIGTERM, kvtest::Scaled(std::chrono::seconds(20))));
}

}  // namespace
