// koravel-relay with koravel-server, as a new user sets them up: an account
// made with `koravel-relay passwd`, a certificate from the user's CA, the
// account and the relay in the server's configuration.
#include <sched.h>

#include <csignal>
#include <algorithm>
#include <cstdlib>
#include <future>
#include <iostream>
#include <sstream>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <kvtest/test_certs.h>

#include "cloud_packets.h"
#include "relay_run.h"
#include "server_run.h"

namespace {

TEST(RelayCommandLine, GivenHelp_ThenTheUsageGoesToStandardOutputWithStatusZero_AndABadOptionToStandardErrorWithTwo) {
    struct Case {
        const char* option;
        const char* keep;  // the stream kept, the other one dropped
        int status;
    };
    for (const Case& c : {Case{"--help", "2>/dev/null", 0}, Case{"-h", "2>/dev/null", 0},
                          Case{"--no-such-option", ">/dev/null", 2}}) {
        std::string out;
        EXPECT_EQ(c.status, kvtest::Run({"/bin/sh", "-c", std::string("\"$0\" \"$1\" ") + c.keep, KORAVEL_RELAY_BIN,
                                         c.option},
                                        &out))
            << c.option;
        EXPECT_NE(std::string::npos, out.find(c.status == 0 ? "Usage: koravel-relay" : "(try --help)"))
            << c.option << ": " << out;
    }
}

const std::chrono::seconds kStopBudget(20);

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

using e2e::RelayRun;
using e2e::RelaySetup;
using e2e::UseRelay;
using e2e::ViewThroughRelay;

// Pictures a second of a viewer's live video, by the pictures' own times.
double PicturesPerSecond(const Json::Value& v) {
    const int64_t span = v["last_time"].asInt64() - v["first_time"].asInt64();
    return span > 0 ? (v["frames"].asInt() - 1) * 1000.0 / double(span) : 0.0;
}

TEST(RelayProgram, GivenAnAccountMadeWithPasswd_WhenTheServerLogsIn_ThenItIsOnlineThroughTheRelay) {
    kvtest::TempDir dir;
    kvtest::TestCa ca(dir.path());
    const kvtest::CertFiles cert = RelaySetup(dir, ca, 77);
    std::string out;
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
    auto configure = [&](const std::string& password) { UseRelay(server, 77, password, port); };

    // A wrong password: refused at every try.
    configure("wr0ng-pw");
    server.UseFreePort();
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Count(relay->Log(), "Auth failed!") >= 2; }, std::chrono::seconds(30)))
        << relay->Log();
    EXPECT_FALSE(e2e::CloudConnected(server));
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();

    configure("acc0unt-pw");
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return e2e::CloudConnected(server); }, std::chrono::seconds(30)))
        << server.Log() << relay->Log();
    ::kill(relay->process().pid(), SIGUSR1);
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] { return kvtest::ReadFile(dir.file("relay-stats.txt")).find("CTL Servers: 1\n") != std::string::npos; }))
        << relay->Log();

    // The relay stops cleanly; the server rejoins the relay started again.
    EXPECT_EQ(0, relay->process().Stop(SIGTERM, std::chrono::seconds(20))) << relay->Log();
    const std::string firstRelay = relay->Log();
    EXPECT_TRUE(kvtest::WaitUntil([&] { return !e2e::CloudConnected(server); }, std::chrono::seconds(30)));
    relay = std::make_unique<RelayRun>(dir, cert, port);
    ASSERT_TRUE(relay->ok()) << relay->Log();
    EXPECT_TRUE(kvtest::WaitUntil([&] { return e2e::CloudConnected(server); }, std::chrono::seconds(30)))
        << server.Log() << relay->Log();
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    EXPECT_EQ(0, relay->process().Stop(SIGTERM, std::chrono::seconds(20))) << relay->Log();
    EXPECT_EQ(std::string::npos, relay->Log().find("acc0unt-pw"));
    EXPECT_EQ(std::string::npos, relay->Log().find("wr0ng-pw"));
    EXPECT_EQ(std::string::npos, server.Log().find("acc0unt-pw"));
    // The link refused, up, lost with the relay and back: its lines name the
    // relay and the cause, not the link's own parts; so do the relay's.
    for (const std::string& log : {server.Log(), firstRelay, relay->Log()})
        for (const std::string& line : e2e::InternalNamesIn(log)) ADD_FAILURE() << line;
}

TEST(RelayProgram, GivenAServerPeerWithAnAccount_WhenAViewerLogsIn_ThenItsBytesGoThroughTheRelayAndBack) {
    kvtest::TempDir dir;
    kvtest::TestCa ca(dir.path());
    const kvtest::CertFiles cert = RelaySetup(dir, ca, 78);
    std::string out;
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
                                  std::chrono::seconds(30)))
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
    EXPECT_EQ(0, relay.Stop(SIGTERM, std::chrono::seconds(20)));
}

TEST(RelayProgram, GivenTheServerBehindTheRelay_WhenAViewerComesThroughIt_ThenItGetsTheCloudSessionAndLiveVideo) {
    kvtest::TempDir dir;
    kvtest::TestCa ca(dir.path());
    const kvtest::CertFiles cert = RelaySetup(dir, ca, 79);
    ::setenv("KORAVEL_RELAY_DEBUG", "1", 1);
    ::setenv("KORAVEL_OPENSSL_CA_FILE", ca.CaCertPath().c_str(), 1);
    const int port = kvtest::FreeTcpPort();
    RelayRun relay(dir, cert, port);
    ASSERT_TRUE(relay.ok()) << relay.Log();

    e2e::ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    UseRelay(server, 79, "acc0unt-pw", port);
    server.UseFreePort();
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return e2e::CloudConnected(server); }, std::chrono::seconds(30)))
        << server.Log() << relay.Log();

    // The relay keeps a pool of three data connections, each logged in to
    // the session; idle for 10 s, none is closed and replaced.
    const std::string dataLogin = "Register server connection ";
    const size_t pool = 3;
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Count(relay.Log(), dataLogin) >= pool; }, std::chrono::seconds(30)))
        << relay.Log() << server.Log();
    EXPECT_FALSE(kvtest::WaitUntil([&] { return Count(relay.Log(), dataLogin) > pool; }, std::chrono::seconds(10)))
        << relay.Log();
    std::cout << "data logins after 10 s idle: " << Count(relay.Log(), dataLogin) << std::endl;

    // Live video of the demo camera, which ffprobe decodes.
    const std::string file = dir.file("live.h264");
    Json::Value v = ViewThroughRelay(port, 79, "v1ewer-secret", ca.CaCertPath(), e2e::LiveViewArgs(1, 40, file));
    EXPECT_EQ("200", v["relay"].asString()) << relay.Log();
    ASSERT_EQ(3, v["login"]["command"].asInt()) << v.toStyledString() << relay.Log() << server.Log();
    const std::string login = v["login"]["hex"].asString();
    ASSERT_EQ(16u, login.size()) << login;
    EXPECT_EQ(1u, e2e::HexU32(login, 0));
    EXPECT_GE(e2e::HexU32(login, 4), 1u);
    ASSERT_EQ(40, v["frames"].asInt()) << v.toStyledString() << server.Log();
    EXPECT_EQ(0, v["bad_frames"].asInt());
    EXPECT_TRUE(v["monotonic"].asBool());
    EXPECT_EQ("h264,640,480", e2e::ProbeVideo(file));

    // Two viewers of the camera at once: the one that leaves early takes
    // nothing from the one that stays, and after both have gone a new
    // viewer's live video starts again.
    auto watch = [&](int frames) {
        return std::async(std::launch::async, [&, frames] {
            return ViewThroughRelay(port, 79, "v1ewer-secret", ca.CaCertPath(), e2e::LiveViewArgs(1, frames));
        });
    };
    auto early = watch(15);
    auto stays = watch(90);
    const Json::Value left = early.get(), stayed = stays.get();
    EXPECT_EQ(15, left["frames"].asInt()) << left.toStyledString() << server.Log();
    ASSERT_EQ(90, stayed["frames"].asInt()) << stayed.toStyledString() << server.Log();
    EXPECT_TRUE(stayed["monotonic"].asBool());
    EXPECT_EQ(0, stayed["bad_frames"].asInt());
    EXPECT_GE(stayed["keys"].asInt(), 1);
    EXPECT_FALSE(stayed["closed"].asBool());
    // The camera makes 25 pictures a second: the one that stays gets fewer
    // only while the server leaves pictures out for a recording's converter
    // that a busy machine holds up.
    const double rate = PicturesPerSecond(stayed);
    std::cout << "the viewer that stays: " << stayed["frames"].asInt() << " pictures, " << rate << " a second, in "
              << stayed["stopped_ms"].asInt() << " ms" << std::endl;
    if (rate < 10) {
        EXPECT_NE(std::string::npos, server.Log().find("pictures while a recording's converter was behind"))
            << stayed.toStyledString() << server.Log();
    }
    const Json::Value again = watch(10).get();
    EXPECT_EQ(10, again["frames"].asInt()) << again.toStyledString() << server.Log();
    EXPECT_EQ(0x19, again["flags"][0].asInt());

    // The next viewer: the camera's status and the server information.
    v = ViewThroughRelay(port, 79, "v1ewer-secret", ca.CaCertPath(),
                         {"--send", "2:", "--send", "50:", "--idle-ms", "5000"});
    ASSERT_EQ(2u, v["replies"].size()) << v.toStyledString() << relay.Log();
    EXPECT_EQ(2, v["replies"][0]["command"].asInt());
    const std::string status = v["replies"][0]["hex"].asString();
    ASSERT_GE(e2e::HexU32(status, 0), 1u);
    EXPECT_EQ(1u, e2e::HexU32(status, 4));
    EXPECT_EQ(1001, v["replies"][1]["command"].asInt());
    EXPECT_NE(std::string::npos, v["replies"][1]["hex"].asString().find(e2e::HexText("\"cc_info\"")));
    EXPECT_FALSE(v["closed"].asBool());

    // The server's password is no viewer's secret.
    v = ViewThroughRelay(port, 79, "acc0unt-pw", ca.CaCertPath(), {"--send", "2:"});
    EXPECT_EQ("401", v["relay"].asString());
    EXPECT_TRUE(v["login"].isNull());

    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    EXPECT_EQ(0, relay.process().Stop(SIGTERM, std::chrono::seconds(20))) << relay.Log();
    for (const char* secret : {"acc0unt-pw", "v1ewer-secret"}) {
        EXPECT_EQ(std::string::npos, relay.Log().find(secret)) << secret;
        EXPECT_EQ(std::string::npos, server.Log().find(secret)) << secret;
    }
    // The viewers that left are no error of the relay's.
    const std::string log = relay.Log();
    ASSERT_NE(std::string::npos, log.find("End of file")) << log;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        EXPECT_FALSE(line.compare(0, 2, "E ") == 0 && line.find("End of file") != std::string::npos) << line;
}

}  // namespace

namespace {

// A relay_peer.py process of the role, with the relay's address and UIN 78.
std::vector<std::string> RelayPeer(const std::string& role, int port, const kvtest::TestCa& ca,
                                   const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kvtest::DebianPython(), kvtest::SourceDir() + "/tests/support/peers/relay_peer.py",
                                     role, "--port", std::to_string(port), "--uin", "78", "--ca", ca.CaCertPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// The camera server's control login from 127.0.0.1, as the peer printed it:
// its status ("" when none came), the seconds from its connect and from the
// login's sending, after the TLS handshake, to the answer (-1 when none);
// the TCP connect's and the handshake's parts of the whole, and the seconds
// the peer and the relay's thread that waited longest (with --relay-pid)
// waited for a core meanwhile.
struct Login {
    std::string status;
    double total = -1, login = -1, tcp = -1, tls = -1, peerWaited = -1, relayWaited = -1;
    // The seconds from the connect to the answer that the machine did not
    // take: the waits of the peer and of the relay's thread overlap where
    // both were runnable at once, so only the longer one is taken off.
    double Unstarved() const { return total - std::max(peerWaited, relayWaited); }
};
Login ServerLogin(int port, const kvtest::TestCa& ca, const std::string& log,
                  const std::vector<std::string>& args = {"--password", "acc0unt-pw"}) {
    kvtest::Process camera(RelayPeer("server", port, ca, args), log);
    // The whole line: the peer's write of it may reach the file in parts.
    const auto whole = [&] {
        const std::string text = kvtest::ReadFile(log);
        const size_t at = text.find("CTL ");
        return at != std::string::npos && text.find('\n', at) != std::string::npos;
    };
    kvtest::WaitUntil([&] { return whole() || !camera.Running(); }, std::chrono::seconds(30));
    const std::string text = kvtest::ReadFile(log);
    const size_t at = text.find("CTL ");
    Login got;
    if (at == std::string::npos) return got;
    std::istringstream line(text.substr(at + 4, text.find('\n', at) - at - 4));
    line >> got.status >> got.total >> got.login >> got.tcp >> got.tls >> got.peerWaited >> got.relayWaited;
    return got;
}

// koravel-relay on a free loopback port with a server account (UIN 78
// unless given; further options given), and the CA its peers trust.
struct RelayWithAccount {
    // ownUin: another account, with the password "own-pw".
    explicit RelayWithAccount(const std::vector<std::string>& options = {}, long long ownUin = 0, long long uin = 78)
        : ca(dir.path()), cert(Setup(ownUin, uin)), port(kvtest::FreeTcpPort()), relay(dir, cert, port, options) {}
    kvtest::CertFiles Setup(long long ownUin, long long uin) {
        if (ownUin) e2e::AddRelayAccount(dir, ownUin, "own-pw");
        return RelaySetup(dir, ca, uin);
    }
    kvtest::TempDir dir;
    kvtest::TestCa ca;
    kvtest::CertFiles cert;
    int port;
    RelayRun relay;
};

// The answers of a flood peer with the status, as its latest count says.
int FloodAnswers(const std::string& log, const std::string& status) {
    const size_t line = log.rfind("ANSWERS ");
    if (line == std::string::npos) return 0;
    const size_t at = log.find(" " + status + "=", line);
    return at == std::string::npos || at > log.find('\n', line) ? 0 : std::atoi(log.c_str() + at + status.size() + 2);
}

// The connections an idle peer holds open, as its latest count says.
int IdleHeld(RelayWithAccount& r) {
    const std::string log = kvtest::ReadFile(r.dir.file("idle.log"));
    const size_t at = log.rfind("HOLDING ");
    return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + 8);
}

// The relay's line of a login that passed its check: how many other checks
// went first, and the milliseconds it waited (-1 each when there is none).
std::pair<long long, long long> PassedAfter(const std::string& log, const std::string& passed) {
    const size_t at = log.find(passed);
    if (at == std::string::npos) return {-1, -1};
    std::istringstream check(log.substr(at + passed.size(), log.find('\n', at) - at - passed.size()));
    long long ahead = -1;
    std::string word;
    check >> ahead >> word >> word >> word;  // "other checks (N"
    return {ahead, std::atoll(word.c_str() + 1)};
}

// A flood peer of `clients` wrong logins for UIN 78 (or the further
// arguments' accounts) from the addresses of `from`, in *flood: true once
// every client has sent one and the relay is busy refusing them.
bool Flood(RelayWithAccount& r, int clients, const std::string& from, std::unique_ptr<kvtest::Process>* flood,
           const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"--password", "wr0ng-pw", "--clients", std::to_string(clients), "--from", from};
    args.insert(args.end(), more.begin(), more.end());
    flood->reset(new kvtest::Process(RelayPeer("flood", r.port, r.ca, args), r.dir.file("flood.log")));
    return kvtest::WaitUntil(
        [&] {
            const std::string log = kvtest::ReadFile(r.dir.file("flood.log"));
            return log.find("FLOODING") != std::string::npos && FloodAnswers(log, "401") >= 16;
        },
        std::chrono::seconds(120));
}

}  // namespace

// 300 clients at 127.0.0.2-127.0.0.9 trying wrong passwords as fast as they
// are answered slow only their own addresses: the server's correct login
// from 127.0.0.1 is checked at once, behind at most the one check under way.
// Queued behind the flood's checks it waited 12.9 s on an idle machine (and
// longer the slower each check runs) and was then refused. The relay logs
// how many other checks went first while the login waited for its own (none
// may) and how long it waited: at most the one check under way, and the 3 s
// allowed leave room for a machine whose every core is busy. The peer's own
// times are printed, not bound: on two loaded cores, with the flood's
// handshakes on the relay's thread and the peer itself starved, the answer
// came 4.3 s after the login's sending (5.4 s after the connect).
TEST(RelayProgram, GivenALoginFloodFromOtherAddresses_WhenTheServerLogsIn_ThenItIsAcceptedAtOnce) {
    RelayWithAccount r;
    ASSERT_TRUE(r.relay.ok()) << r.relay.Log();
    std::unique_ptr<kvtest::Process> flood;
    ASSERT_TRUE(Flood(r, 300, "127.0.0.2-127.0.0.9", &flood))
        << kvtest::ReadFile(r.dir.file("flood.log")) << r.relay.Log();
    const Login login = ServerLogin(r.port, r.ca, r.dir.file("server.log"));
    EXPECT_EQ("200", login.status) << kvtest::ReadFile(r.dir.file("server.log"));
    EXPECT_GE(login.login, 0.0);
    std::cout << "answered " << login.login << " s from the sending, " << login.total << " s from the connect"
              << std::endl;
    const std::string passed = "server login for UIN = 78 from 127.0.0.1 passed, checked after ";
    ASSERT_TRUE(kvtest::WaitUntil([&] { return r.relay.Log().find(passed) != std::string::npos; },
                                  std::chrono::seconds(10)))
        << r.relay.Log();
    const auto [ahead, waitedMs] = PassedAfter(r.relay.Log(), passed);
    std::cout << passed << ahead << " other checks (" << waitedMs << " ms waiting)" << std::endl;
    EXPECT_EQ(0, ahead);
    EXPECT_GE(waitedMs, 0);
    EXPECT_LT(waitedMs, 3000 * kvtest::TimeScale());
    flood->Stop();
    EXPECT_EQ(0, r.relay.process().Stop(SIGTERM, kStopBudget)) << r.relay.Log();
    EXPECT_EQ(std::string::npos, r.relay.Log().find("wr0ng-pw"));
}

// Connections that never log in, from a few addresses, as many as those
// addresses can open: the relay keeps room for an address holding none.
TEST(RelayProgram, GivenIdleConnectionsFromSomeAddresses_WhenTheServerLogsIn_ThenThereIsRoomForIt) {
    RelayWithAccount r({"--max-connections", "64"});
    ASSERT_TRUE(r.relay.ok()) << r.relay.Log();
    kvtest::Process idle(RelayPeer("idle", r.port, r.ca, {"--clients", "120", "--from", "127.0.0.2-127.0.0.9"}),
                         r.dir.file("idle.log"));
    // They hold what they can get, and have been refused further ones.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return IdleHeld(r) >= 48; }, std::chrono::seconds(60)))
        << kvtest::ReadFile(r.dir.file("idle.log")) << r.relay.Log();
    const Login login = ServerLogin(r.port, r.ca, r.dir.file("server.log"));
    EXPECT_EQ("200", login.status) << kvtest::ReadFile(r.dir.file("server.log")) << r.relay.Log();
    EXPECT_NE(std::string::npos, r.relay.Log().find("have not logged in")) << r.relay.Log();
    idle.Stop();
    EXPECT_EQ(0, r.relay.process().Stop(SIGTERM, kStopBudget)) << r.relay.Log();
}

// An address slowed down for its wrong passwords, its queue of logins
// waiting for their check full: the right password from it is told to come
// back (429 with Retry-After), never that it is wrong (401); coming back as
// told it is accepted. The wrong logins waiting each take their back-off
// first, so the right one is answered some 15 s after its first try.
TEST(RelayProgram, GivenAnAddressSlowedForItsFailures_WhenTheRightPasswordComes_ThenItIsToldToRetryNotRefused) {
    RelayWithAccount r;
    ASSERT_TRUE(r.relay.ok()) << r.relay.Log();
    kvtest::Process peer(RelayPeer("slowed", r.port, r.ca, {"--password", "wr0ng-pw", "--right", "acc0unt-pw"}),
                         r.dir.file("slowed.log"));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !peer.Running(); }, std::chrono::seconds(90)))
        << kvtest::ReadFile(r.dir.file("slowed.log")) << r.relay.Log();
    const std::string log = kvtest::ReadFile(r.dir.file("slowed.log"));
    EXPECT_NE(std::string::npos, log.find("FAILED 5 401\n")) << log;
    EXPECT_NE(std::string::npos, log.find("FULL 429\n")) << log;
    const size_t first = log.find("RIGHT ");
    ASSERT_NE(std::string::npos, first) << log;
    std::istringstream line(log.substr(first + 6, log.find('\n', first) - first - 6));
    std::string status;
    int retryAfter = 0;
    line >> status >> retryAfter;
    EXPECT_EQ("429", status) << log;
    EXPECT_GE(retryAfter, 1) << log;
    EXPECT_LE(retryAfter, 4) << log;
    EXPECT_EQ(std::string::npos, log.find("RIGHT 401")) << log;
    EXPECT_NE(std::string::npos, log.find("RIGHT 200 -\n")) << log;
    EXPECT_EQ(0, r.relay.process().Stop(SIGTERM, kStopBudget)) << r.relay.Log();
}

// The right password passed from another address (127.0.0.1), so the relay
// remembers it. From an address slowed for its wrong passwords (127.0.0.2),
// its queue of logins full, the right password and wrong ones are told the
// same: 429 with the same Retry-After, each at once. Answered 200 in a few
// ms while the wrong ones got 429, the remembered password told a guesser
// which of its tries was right. The times are compared with each other, in
// this run: a right one is not answered later than the slowest wrong one by
// more than its own scheduling may take.
TEST(RelayProgram, GivenAPasswordThatPassedElsewhere_WhenASlowedAddressTriesItAndWrongOnes_ThenEachGetsTheSameAnswer) {
    RelayWithAccount r;
    ASSERT_TRUE(r.relay.ok()) << r.relay.Log();
    kvtest::Process peer(RelayPeer("slowed", r.port, r.ca,
                                   {"--password", "wr0ng-pw", "--right", "acc0unt-pw", "--from", "127.0.0.2",
                                    "--good-from", "127.0.0.1", "--compare", "3"}),
                         r.dir.file("slowed.log"));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !peer.Running(); }, std::chrono::seconds(90)))
        << kvtest::ReadFile(r.dir.file("slowed.log")) << r.relay.Log();
    const std::string log = kvtest::ReadFile(r.dir.file("slowed.log"));
    EXPECT_EQ(2u, Count(log, "GOOD 200\n")) << log;
    EXPECT_NE(std::string::npos, log.find("FULL 429\n")) << log;
    double slowestWrong = 0, slowestRight = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t at = log.find("PAIR " + std::to_string(i) + " ");
        ASSERT_NE(std::string::npos, at) << log;
        std::istringstream line(log.substr(at, log.find('\n', at) - at));
        std::string word, wrongStatus, wrongAfter, rightStatus, rightAfter;
        double wrongMs = 0, rightMs = 0;
        line >> word >> word >> wrongStatus >> wrongAfter >> wrongMs >> rightStatus >> rightAfter >> rightMs;
        SCOPED_TRACE(log.substr(at, log.find('\n', at) - at));
        EXPECT_EQ("429", wrongStatus);
        EXPECT_EQ("429", rightStatus);
        // The second of the two may come as the first's second ran out.
        EXPECT_LE(std::abs(std::atoi(wrongAfter.c_str()) - std::atoi(rightAfter.c_str())), 1);
        EXPECT_GE(std::atoi(rightAfter.c_str()), 1);
        slowestWrong = std::max(slowestWrong, wrongMs);
        slowestRight = std::max(slowestRight, rightMs);
    }
    std::cout << "slowest answers: wrong " << slowestWrong << " ms, right " << slowestRight << " ms" << std::endl;
    EXPECT_LE(slowestRight, 2 * slowestWrong + 20) << log;
    // Every answer is in the relay's log, the remembered pass included.
    EXPECT_EQ(1u, Count(r.relay.Log(), "server login for UIN = 78 from 127.0.0.1 passed, as it did before"))
        << r.relay.Log();
    EXPECT_EQ(0u, Count(r.relay.Log(), "from 127.0.0.2 passed")) << r.relay.Log();
    EXPECT_EQ(0, r.relay.process().Stop(SIGTERM, kStopBudget)) << r.relay.Log();
}

// A guesser at UIN 78 that logs in to an account of its own (79) before each
// guess, from one address. Its passes cleared the address's failures, and
// every guess was answered as fast as the first (0.05 to 0.07 s, against
// 0.3 to 4 s for guesses in a row). Now each of its checks, its own right
// login too, waits the back-off of 78's failures so far. The answers' times
// are compared with the waits the relay owes them, with half of them
// allowed for the peer's own delays on a loaded machine.
TEST(RelayProgram, GivenAGuesserWithAnAccountOfItsOwn_WhenItLogsInThereBetweenGuesses_ThenEveryCheckWaitsLonger) {
    RelayWithAccount r({}, 79);
    ASSERT_TRUE(r.relay.ok()) << r.relay.Log();
    const int rounds = 5;
    kvtest::Process peer(RelayPeer("guesser", r.port, r.ca,
                                   {"--password", "wr0ng-pw", "--own-uin", "79", "--right", "own-pw", "--rounds",
                                    std::to_string(rounds), "--from", "127.0.0.2"}),
                         r.dir.file("guesser.log"));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !peer.Running(); }, std::chrono::seconds(90)))
        << kvtest::ReadFile(r.dir.file("guesser.log")) << r.relay.Log();
    const std::string log = kvtest::ReadFile(r.dir.file("guesser.log"));
    std::vector<double> ownAt, guessAt;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string word, status;
        int round = -1;
        double took = 0, at = 0;
        words >> word >> round >> status >> took >> at;
        if (word != "OWN" && word != "GUESS") continue;
        EXPECT_EQ(word == "OWN" ? "200" : "401", status) << line;
        (word == "OWN" ? ownAt : guessAt).push_back(at);
    }
    ASSERT_EQ(size_t(rounds), ownAt.size()) << log;
    ASSERT_EQ(size_t(rounds), guessAt.size()) << log;
    // After i guesses, the own login and the guess of round i each wait
    // the documented back-off, a quarter of a second doubled i - 1 times,
    // after the check before them.
    double owedOwn = 0, waitedOwn = 0, owedAll = 0;
    for (int i = 1; i < rounds; ++i) {
        const double backOff = 250.0 * (1 << (i - 1));
        owedOwn += backOff;
        owedAll += 2 * backOff;
        waitedOwn += ownAt[i] - guessAt[i - 1];
    }
    std::cout << log;
    EXPECT_GE(waitedOwn, owedOwn / 2) << log;
    EXPECT_GE(guessAt.back() - guessAt.front(), owedAll / 2) << log;
    EXPECT_EQ(0, r.relay.process().Stop(SIGTERM, kStopBudget)) << r.relay.Log();
    EXPECT_EQ(std::string::npos, r.relay.Log().find("own-pw"));
}

// 800 wrong logins for UIN 78 in flight, each from an address of its own
// that never logged in before, each tried again from a new one as soon as it
// is answered: the right login for another account (79), from an address
// that sorts after theirs, is checked behind at most the check under way and
// one of the flood's, and let in within 5 s of its sending. New addresses
// ranked alike and went in address order: it waited 83 s behind 2,691
// checks and was refused 401 at the relay's 30 s session wait. The flood's
// refusals are a line a minute.
TEST(RelayProgram, GivenWrongLoginsInFlightFromEverNewAddresses_WhenAnotherAccountLogsIn_ThenItIsLetInWithinFiveSeconds) {
    RelayWithAccount r({"--max-connections", "2000"}, 79);
    ASSERT_TRUE(r.relay.ok()) << r.relay.Log();
    std::unique_ptr<kvtest::Process> flood;
    ASSERT_TRUE(Flood(r, 800, "new", &flood)) << kvtest::ReadFile(r.dir.file("flood.log")) << r.relay.Log();
    const Login login = ServerLogin(r.port, r.ca, r.dir.file("server.log"),
                                    {"--uin", "79", "--password", "own-pw", "--from", "127.254.0.1"});
    EXPECT_EQ("200", login.status) << kvtest::ReadFile(r.dir.file("server.log"));
    std::cout << "answered " << login.login << " s from the sending, " << login.total << " s from the connect"
              << std::endl;
    EXPECT_GE(login.login, 0.0);
    EXPECT_LT(login.login, 5.0);
    const std::string passed = "server login for UIN = 79 from 127.254.0.1 passed, checked after ";
    ASSERT_TRUE(kvtest::WaitUntil([&] { return r.relay.Log().find(passed) != std::string::npos; },
                                  std::chrono::seconds(10)))
        << r.relay.Log();
    const auto [ahead, waitedMs] = PassedAfter(r.relay.Log(), passed);
    std::cout << passed << ahead << " other checks (" << waitedMs << " ms waiting)" << std::endl;
    EXPECT_LE(ahead, 1);
    const std::string floodLog = kvtest::ReadFile(r.dir.file("flood.log"));
    EXPECT_EQ(0, FloodAnswers(floodLog, "200")) << floodLog;
    flood->Stop();
    EXPECT_EQ(0, r.relay.process().Stop(SIGTERM, kStopBudget)) << r.relay.Log();
    EXPECT_LE(Count(r.relay.Log(), "refused: wrong password"), 3u) << "one line a minute";
    EXPECT_GE(FloodAnswers(floodLog, "401"), 16);
}

// With its defaults (1,000 connections), the relay under two floods from
// ever-new addresses at once: 1,500 connections that send nothing, each
// opened again as soon as the relay closes it, and 200 wrong logins spread
// over 200 UINs it has no account for, each sent again once answered. The
// silent ones held every place until their login wait ran out and the
// newcomers were closed at once: of 30 right logins 24 were reset, 4 got no
// answer; the unknown UINs took the whole key derivation each, one after
// another, and a right login waited behind all 200. Now a right server
// login, every 3 s for a minute from an address of its own, passes within
// 2 s each time, and the relay writes under 200 lines in that minute (it
// wrote three for every connection it closed). The 2 s leave out the time
// the login's peer or the relay's thread waited for a core: the flood keeps
// that thread busy, and at a load of 8 runnable threads per core it got a
// core for about a tenth of each login (0.1 s of CPU in up to 1.3 s, the TLS
// handshake nearly all of it), where the peer waited 0.05 s.
TEST(RelayProgram, GivenSilentConnectionsAndUnknownUinsFromEverNewAddresses_WhenAServerLogsIn_ThenItPassesWithinTwoSeconds) {
    ::unsetenv("KORAVEL_RELAY_DEBUG");
    RelayWithAccount r;
    ASSERT_TRUE(r.relay.ok()) << r.relay.Log();
    std::unique_ptr<kvtest::Process> flood;
    ASSERT_TRUE(Flood(r, 200, "new", &flood, {"--uin", "5000", "--uins", "200"}))
        << kvtest::ReadFile(r.dir.file("flood.log")) << r.relay.Log();
    kvtest::Process idle(RelayPeer("idle", r.port, r.ca, {"--clients", "1500", "--from", "new"}),
                         r.dir.file("idle.log"));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return IdleHeld(r) >= 900; }, std::chrono::seconds(60)))
        << kvtest::ReadFile(r.dir.file("idle.log")) << r.relay.Log();
    const size_t linesBefore = Count(r.relay.Log(), "\n");
    const auto start = std::chrono::steady_clock::now();
    const int rounds = 20;
    double slowest = 0;
    for (int i = 0; i < rounds; ++i) {
        const auto due = start + std::chrono::seconds(3 * i);
        kvtest::WaitUntil([&] { return std::chrono::steady_clock::now() >= due; }, std::chrono::seconds(10));
        const std::string log = r.dir.file("server-" + std::to_string(i) + ".log");
        const Login login =
            ServerLogin(r.port, r.ca, log,
                        {"--password", "acc0unt-pw", "--from", "127.254.0." + std::to_string(i + 1), "--relay-pid",
                         std::to_string(r.relay.process().pid())});
        SCOPED_TRACE("login " + std::to_string(i));
        std::cout << "login " << i << ": " << login.total << " s: connect " << login.tcp << ", handshake "
                  << login.tls << ", head to answer " << login.login << "; waiting for a core: the peer "
                  << login.peerWaited << ", the relay " << login.relayWaited << std::endl;
        EXPECT_EQ("200", login.status) << kvtest::ReadFile(log);
        EXPECT_GE(login.total, 0.0) << kvtest::ReadFile(log);
        EXPECT_GE(login.relayWaited, 0.0) << kvtest::ReadFile(log);
        EXPECT_LT(login.Unstarved(), 2.0) << kvtest::ReadFile(log);
        slowest = std::max(slowest, login.Unstarved());
    }
    const std::string log = r.relay.Log();
    const size_t lines = Count(log, "\n") - linesBefore;
    std::cout << "slowest right login, its waits for a core left out, " << slowest
              << " s; relay log lines in the minute: " << lines
              << "; silent connections held " << IdleHeld(r) << std::endl;
    EXPECT_LT(lines, 200u) << log.substr(log.size() > 20000 ? log.size() - 20000 : 0);
    const std::string floodLog = kvtest::ReadFile(r.dir.file("flood.log"));
    EXPECT_EQ(0, FloodAnswers(floodLog, "200")) << floodLog;
    idle.Stop();
    flood->Stop();
    EXPECT_EQ(0, r.relay.process().Stop(SIGTERM, kStopBudget)) << r.relay.Log();
}

namespace {

// The first two cores this process may run on, as "a,b"; empty with fewer.
std::string TwoCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) != 0) return std::string();
    std::vector<int> cores;
    for (int c = 0; c < CPU_SETSIZE && cores.size() < 2; ++c)
        if (CPU_ISSET(c, &set)) cores.push_back(c);
    return cores.size() < 2 ? std::string() : std::to_string(cores[0]) + "," + std::to_string(cores[1]);
}

}  // namespace

// 300 logins in flight for UINs the relay has no account for, from ever-new
// addresses, each sent again as soon as it is answered, with the relay on
// two cores that stress-ng keeps busy: a right server login from an address
// of its own gets its 200 within 2 s. The refusals were timed like real
// checks and took their turns in the checks' queue: the right login waited
// 9.59 s on busy cores.
TEST(RelayProgram, GivenUnknownUinLoginsInFlightOnBusyCores_WhenAServerLogsIn_ThenItGets200WithinTwoSeconds) {
    const std::string taskset = kvtest::FindProgram("taskset"), stress = kvtest::FindProgram("stress-ng");
    ASSERT_FALSE(taskset.empty()) << "taskset (util-linux) is not installed";
    ASSERT_FALSE(stress.empty()) << "stress-ng is not installed";
    const std::string cores = TwoCores();
    ASSERT_FALSE(cores.empty()) << "fewer than two cores";
    RelayWithAccount r;
    ASSERT_TRUE(r.relay.ok()) << r.relay.Log();
    std::string out;
    ASSERT_EQ(0, kvtest::Run({taskset, "-a", "-p", "-c", cores, std::to_string(r.relay.process().pid())}, &out))
        << out;
    kvtest::Process busy({taskset, "-c", cores, stress, "--cpu", "2", "--timeout", "300"}, r.dir.file("stress.log"));
    std::unique_ptr<kvtest::Process> flood;
    ASSERT_TRUE(Flood(r, 300, "new", &flood, {"--uin", "5000", "--uins", "300"}))
        << kvtest::ReadFile(r.dir.file("flood.log")) << r.relay.Log();
    for (int i = 0; i < 3; ++i) {
        const std::string log = r.dir.file("server-" + std::to_string(i) + ".log");
        const Login login =
            ServerLogin(r.port, r.ca, log, {"--password", "acc0unt-pw", "--from", "127.254.1." + std::to_string(i + 1)});
        SCOPED_TRACE("login " + std::to_string(i));
        std::cout << "answered " << login.login << " s from the sending, " << login.total << " s from the connect"
                  << std::endl;
        EXPECT_EQ("200", login.status) << kvtest::ReadFile(log);
        EXPECT_GE(login.login, 0.0);
        EXPECT_LT(login.login, 2.0);
    }
    const std::string floodLog = kvtest::ReadFile(r.dir.file("flood.log"));
    EXPECT_EQ(0, FloodAnswers(floodLog, "200")) << floodLog;
    EXPECT_GE(FloodAnswers(floodLog, "401"), 16) << floodLog;
    flood->Stop();
    busy.Stop();
    EXPECT_EQ(0, r.relay.process().Stop(SIGTERM, kStopBudget)) << r.relay.Log();
}

// A relay with room for them all, and 1,000 viewers of one server logging
// in at once from addresses of their own: every one is paired with a data
// connection of the server's and carries its bytes both ways. On two busy
// cores the server's data connections come more slowly than the viewers:
// those that waited 5 s for one were refused with 401 as if their password
// were wrong. They are told to come back, and do.
TEST(RelayProgram, GivenRoomForThemAll_When1000PairsLogInAtOnce_ThenEveryOneIsPaired) {
    RelayWithAccount r({"--max-connections", "2100"});
    ASSERT_TRUE(r.relay.ok()) << r.relay.Log();
    const std::string go = r.dir.file("go"), log = r.dir.file("bench.log");
    kvtest::Process bench(RelayPeer("bench", r.port, r.ca,
                                    {"--password", "acc0unt-pw", "--client-password", "v1ewer-secret", "--from", "new",
                                     "--pairs", "1000", "--at-once", "--bytes", "10000", "--go", go}),
                          log);
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            const std::string text = kvtest::ReadFile(log);
            return text.find("READY") != std::string::npos || text.find("ERROR") != std::string::npos;
        },
        std::chrono::seconds(240)))
        << kvtest::ReadFile(log) << r.relay.Log();
    EXPECT_NE(std::string::npos, kvtest::ReadFile(log).find("READY 1000")) << kvtest::ReadFile(log) << r.relay.Log();
    std::cout << kvtest::ReadFile(log);
    kvtest::WriteFile(go, "\n");
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] {
            const std::string text = kvtest::ReadFile(log);
            return text.find("DONE") != std::string::npos || text.find("ERROR") != std::string::npos;
        },
        std::chrono::seconds(120)));
    EXPECT_NE(std::string::npos, kvtest::ReadFile(log).find("DONE")) << kvtest::ReadFile(log);
    bench.Stop();
    EXPECT_EQ(0, r.relay.process().Stop(SIGTERM, kStopBudget)) << r.relay.Log();
}

// A full relay (64 places), its places taken again and again by
// connections that end their TLS handshake and then send nothing: a server
// whose handshake comes in ten parts over 3 s, and then its login head in
// ten records, is never closed for a newcomer and logs in. The relay took
// the connection that had waited longest without a login, handshake or head
// under way, when none had sent nothing at all, and over TLS every one had
// sent its hello.
TEST(RelayProgram, GivenAFullRelay_WhenAServerLogsInSlowly_ThenOnlySilentConnectionsMakeRoomAndItLogsIn) {
    RelayWithAccount r({"--max-connections", "64"});
    ASSERT_TRUE(r.relay.ok()) << r.relay.Log();
    kvtest::Process idle(RelayPeer("idle", r.port, r.ca, {"--clients", "200", "--from", "new", "--tls"}),
                         r.dir.file("idle.log"));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return IdleHeld(r) >= 48; }, std::chrono::seconds(60)))
        << kvtest::ReadFile(r.dir.file("idle.log")) << r.relay.Log();
    struct Case {
        const char* from;
        const char* handshakeSeconds;
        const char* headSeconds;
    };
    // The head has a fifth of the login wait at a full relay (1 s): most of it.
    for (const Case& c : {Case{"127.254.2.1", "3", "0.4"}, Case{"127.254.2.2", "0.2", "0.6"}}) {
        SCOPED_TRACE(c.from);
        const std::string log = r.dir.file(std::string("slow-") + c.from + ".log");
        kvtest::Process slow(RelayPeer("slowhead", r.port, r.ca,
                                       {"--password", "acc0unt-pw", "--from", c.from, "--handshake-s",
                                        c.handshakeSeconds, "--head-s", c.headSeconds}),
                             log);
        ASSERT_TRUE(kvtest::WaitUntil([&] { return kvtest::ReadFile(log).find("SLOW ") != std::string::npos; },
                                      std::chrono::seconds(30)));
        EXPECT_NE(std::string::npos, kvtest::ReadFile(log).find("SLOW 200 ")) << kvtest::ReadFile(log);
        // Room was made meanwhile, from the silent ones.
        EXPECT_NE(std::string::npos, r.relay.Log().find("is closed for a new one")) << r.relay.Log();
    }
    idle.Stop();
    EXPECT_EQ(0, r.relay.process().Stop(SIGTERM, kStopBudget)) << r.relay.Log();
}

// An account added with `koravel-relay passwd` while the relay runs logs in
// within 5 s of the file's change, the change logged once; SIGHUP reads the
// file again and says that nothing changed. It was refused until a restart.
TEST(RelayProgram, GivenARunningRelay_WhenAnAccountIsAdded_ThenItLogsInWithinFiveSecondsAndTheChangeIsLoggedOnce) {
    RelayWithAccount r;
    ASSERT_TRUE(r.relay.ok()) << r.relay.Log();
    const std::vector<std::string> own = {"--uin", "79", "--password", "own-pw", "--from", "127.254.3.1"};
    EXPECT_EQ("401", ServerLogin(r.port, r.ca, r.dir.file("before.log"), own).status);
    e2e::AddRelayAccount(r.dir, 79, "own-pw");
    const auto changed = std::chrono::steady_clock::now();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return r.relay.Log().find("added: 79") != std::string::npos; },
                                  std::chrono::seconds(5)))
        << r.relay.Log();
    const std::vector<std::string> again = {"--uin", "79", "--password", "own-pw", "--from", "127.254.3.2"};
    const Login login = ServerLogin(r.port, r.ca, r.dir.file("after.log"), again);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - changed).count();
    EXPECT_EQ("200", login.status) << kvtest::ReadFile(r.dir.file("after.log")) << r.relay.Log();
    EXPECT_LT(seconds, 5.0);
    ::kill(r.relay.process().pid(), SIGHUP);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return r.relay.Log().find("SIGHUP: ") != std::string::npos; },
                                  std::chrono::seconds(5)))
        << r.relay.Log();
    const std::string log = r.relay.Log();
    EXPECT_NE(std::string::npos, log.find("2 account(s); no account changed")) << log;
    EXPECT_EQ(1u, Count(log, "read again, 2 account(s); added: 79")) << log;
    EXPECT_TRUE(r.relay.process().Running());
    EXPECT_EQ(0, r.relay.process().Stop(SIGTERM, kStopBudget)) << r.relay.Log();
    EXPECT_EQ(std::string::npos, r.relay.Log().find("own-pw"));
}

namespace {

// Two koravel-servers configured for the relay with UIN 77's account, on
// free ports, not started.
void TwoServersOn77(e2e::ServerRun& first, e2e::ServerRun& second, int port) {
    for (e2e::ServerRun* s : {&first, &second}) {
        s->Start();
        ASSERT_TRUE(s->WaitRunning()) << s->Output();
        ASSERT_EQ(0, s->Stop(SIGTERM, kStopBudget)) << s->Log();
        UseRelay(*s, 77, "acc0unt-pw", port);
        s->UseFreePort();
    }
}

const char kTaken[] = "took account 77";

}  // namespace

// A server whose link went silent (frozen here; a power cut or a NAT that
// forgot the connection look alike to the relay) and a new server on its
// account: the new one is linked at once and its viewers paired, where the
// relay answered its logins 409 until the old link's 45 s ping time-out.
// The frozen one, thawed, reads that its account was taken, and by whom.
TEST(RelayProgram, GivenAServerWhoseLinkWentSilent_WhenAnotherLogsInOnItsAccount_ThenItIsLinkedAtOnceWithItsViewers) {
    RelayWithAccount r({}, 0, 77);
    ::setenv("KORAVEL_OPENSSL_CA_FILE", r.ca.CaCertPath().c_str(), 1);
    ASSERT_TRUE(r.relay.ok()) << r.relay.Log();
    e2e::ServerRun frozen, next;
    ASSERT_NO_FATAL_FAILURE(TwoServersOn77(frozen, next, r.port));
    frozen.Start();
    ASSERT_TRUE(frozen.WaitRunning()) << frozen.Output();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return e2e::CloudConnected(frozen); }, std::chrono::seconds(30)))
        << frozen.Log() << r.relay.Log();
    ASSERT_EQ(0, ::kill(frozen.Pid(), SIGSTOP));

    next.Start();
    ASSERT_TRUE(next.WaitRunning()) << next.Output();
    const auto running = std::chrono::steady_clock::now();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return e2e::CloudConnected(next); }, std::chrono::seconds(30)))
        << next.Log() << r.relay.Log();
    const double linkedS = std::chrono::duration<double>(std::chrono::steady_clock::now() - running).count();
    std::cout << "linked " << linkedS << " s after its start" << std::endl;
    // Its first login passes (a 409 was retried after the 1 s reconnect
    // time): well within the old link's 45 s.
    EXPECT_LT(linkedS, 10.0) << next.Log() << r.relay.Log();
    EXPECT_EQ(1u, Count(r.relay.Log(), "another server, at 127.0.0.1,")) << r.relay.Log();

    const auto asked = std::chrono::steady_clock::now();
    // Paired, the viewer asks for the camera status once and leaves on its
    // answer.
    const Json::Value v =
        ViewThroughRelay(r.port, 77, "v1ewer-secret", r.ca.CaCertPath(), {"--every", "2::100:1", "--idle-ms", "5000"});
    const double pairedS = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    EXPECT_EQ("200", v["relay"].asString()) << v.toStyledString() << r.relay.Log();
    EXPECT_EQ(3, v["login"]["command"].asInt()) << v.toStyledString() << r.relay.Log() << next.Log();
    EXPECT_EQ(1, v["every_replies"].asInt()) << v.toStyledString() << r.relay.Log() << next.Log();
    EXPECT_LT(pairedS, 5.0) << v.toStyledString();

    // Thawed, the old server reads the relay's notice before its link's end.
    ASSERT_EQ(0, ::kill(frozen.Pid(), SIGCONT));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return frozen.Log().find(kTaken) != std::string::npos; },
                                  std::chrono::seconds(30)))
        << frozen.Log() << r.relay.Log();
    EXPECT_NE(std::string::npos, frozen.Log().find("another server (127.0.0.1)")) << frozen.Log();
    EXPECT_EQ(0, frozen.Stop(SIGTERM, kStopBudget)) << frozen.Log();
    EXPECT_EQ(0, next.Stop(SIGTERM, kStopBudget)) << next.Log();
    EXPECT_EQ(0, r.relay.process().Stop(SIGTERM, kStopBudget)) << r.relay.Log();
}

// Two servers with one account, as their units run them (their errors on
// standard error, the journal): the second takes the account at once, and
// from then on each waits twice as long as the last time before it takes it
// back (from the 1 s reconnect time here), where they took it from each
// other about once a second for good. Each says once, at error level, that
// the other took it and what mends it, and gives the cause in
// /koravel_connect_info while it has not got it back. Then one of them is
// killed and started again: its link is back at once.
TEST(RelayProgram, GivenTwoServersWithOneAccount_WhenEachTakesItFromTheOther_ThenEachWaitsLongerAndSaysSoOnce) {
    RelayWithAccount r({}, 0, 77);
    ::setenv("KORAVEL_OPENSSL_CA_FILE", r.ca.CaCertPath().c_str(), 1);
    ASSERT_TRUE(r.relay.ok()) << r.relay.Log();
    e2e::ServerRun first, second;
    ASSERT_NO_FATAL_FAILURE(TwoServersOn77(first, second, r.port));
    const std::vector<std::string> unit = {"env", "INVOCATION_ID=relay-e2e"};
    first.Start({}, unit);
    ASSERT_TRUE(first.WaitRunning()) << first.Output();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return e2e::CloudConnected(first); }, std::chrono::seconds(30)))
        << first.Log() << r.relay.Log();
    second.Start({}, unit);
    ASSERT_TRUE(second.WaitRunning()) << second.Output();

    // Watched for 30 s: waits of 1, 1, 2, 2, 4, 4, 8, 8 s fit eight takes,
    // where there were about thirty.
    std::string reasons[2];
    int losses[2] = {0, 0};
    bool linked[2] = {true, false};
    e2e::ServerRun* servers[2] = {&first, &second};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    kvtest::WaitUntil(
        [&] {
            for (int i = 0; i < 2; ++i) {
                const Json::Value info = e2e::JsonGet(servers[i]->Url("/koravel_connect_info"));
                const bool now = info["connection"].asBool();
                const std::string why = info["reason"].asString();
                if (!now && !why.empty()) {
                    if (reasons[i].empty()) reasons[i] = why;
                    if (linked[i]) ++losses[i];
                }
                linked[i] = now;
            }
            return std::chrono::steady_clock::now() >= until;
        },
        std::chrono::seconds(40), std::chrono::milliseconds(20));
    std::cout << "takes in 30 s: " << losses[0] << " + " << losses[1] << std::endl;
    EXPECT_GE(losses[0], 1) << first.Log() << r.relay.Log();
    EXPECT_GE(losses[1], 1) << second.Log() << r.relay.Log();
    EXPECT_LE(losses[0] + losses[1], 10) << first.Log() << second.Log();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(std::string::npos, reasons[i].find("another server (127.0.0.1) took account 77")) << reasons[i];
        const std::string journal = servers[i]->Output();
        EXPECT_EQ(1u, Count(journal, "another server (127.0.0.1) took account 77: two servers on one account"))
            << journal;
        EXPECT_EQ(1u, Count(journal, "give each server its own account")) << journal;
        EXPECT_EQ(std::string::npos, servers[i]->Log().find("is up again")) << servers[i]->Log();
    }
    EXPECT_EQ(1u, Count(r.relay.Log(), "another server, at 127.0.0.1,")) << r.relay.Log();
    EXPECT_EQ(0, second.Stop(SIGTERM, kStopBudget)) << second.Log();

    ASSERT_TRUE(kvtest::WaitUntil([&] { return e2e::CloudConnected(first); }, std::chrono::seconds(300)))
        << first.Log() << r.relay.Log();
    first.Stop(SIGKILL, kStopBudget);
    first.Start({}, unit);
    ASSERT_TRUE(first.WaitRunning()) << first.Output();
    const auto running = std::chrono::steady_clock::now();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return e2e::CloudConnected(first); }, std::chrono::seconds(30)))
        << first.Log() << r.relay.Log();
    EXPECT_LT(std::chrono::steady_clock::now() - running, std::chrono::seconds(10));
    EXPECT_EQ(0, first.Stop(SIGTERM, kStopBudget)) << first.Log();
    EXPECT_EQ(0, r.relay.process().Stop(SIGTERM, kStopBudget)) << r.relay.Log();
}
