// The relay's data path against python peers (peers/relay_peer.py): a camera
// server whose reserved data connections fill the pool, clients paired with
// them on either path, the bytes relayed both ways, closes and back-pressure.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <regex>
#include <sstream>
#include <vector>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <kvtest/memory.h>

#include "nk_test_util.h"
#include "proxy_server/ProxyConnect.h"
#include "proxy_server/ProxyServer.h"
#include "relay_fixture.h"

namespace {

// Accepts every login at once and keeps what the relay tells it.
class RecordingSession : public CProxySessionBase {
public:
    void OnProcessServerConnect(const ProxyHttpLoginRequest&, long long, CProxySessionCallback* cb) override {
        cb->OnSessionProcessed(ProxySessionOk);
    }
    void OnServerReady(const ProxyHttpLoginRequest&) override {}
    void OnProcessClientConnect(const ProxyHttpLoginRequest&, CProxySessionCallback* cb) override {
        cb->OnSessionProcessed(ProxySessionOk);
    }
    void OnServerDisconnected(const ProxyHttpLoginRequest&, long long) override {}
    void OnClientDisconnected(const ProxyHttpLoginRequest&) override { ++clientsGone; }
    void OnJSONCommand(long long uin, const std::string& text) override {
        std::lock_guard<std::mutex> l(m);
        json.push_back(std::to_string(uin) + " " + std::to_string(text.size()));
    }
    void OnServerInfo(long long uin, CCamCoreInfoRead* info) override { Event(uin, "info " + info->m_serverType); }
    void OnStreamConnected(long long uin, int stream, unsigned state, unsigned error) override {
        Event(uin, "connected " + std::to_string(stream) + " " + std::to_string(state) + " " + std::to_string(error));
    }
    void OnStreamInfoChanged(long long uin, VIDEO_STREAM_INFO* info, unsigned error) override {
        Event(uin, "stream " + (info ? info->m_name : std::string("null")) + " " + std::to_string(error));
    }
    void OnEventMotionStart(long long uin, int camera, long long time, unsigned error) override {
        Event(uin, "motion " + std::to_string(camera) + " " + std::to_string(time) + " " + std::to_string(error));
    }
    void OnEventSoundStart(long long uin, int camera, long long time) override {
        Event(uin, "sound " + std::to_string(camera) + " " + std::to_string(time));
    }
    void OnEventDetectStop(long long uin, int camera) override { Event(uin, "stop " + std::to_string(camera)); }
    void OnSensorAdded(long long uin, const ProxyProtocol::SensorAddedMessage::Data& d) override {
        Event(uin, std::string("sensor ") + d.m_text);
    }
    void OnSensorValue(long long uin, const ProxyProtocol::SensorValueMessage::Data& d) override {
        Event(uin, "value " + std::to_string(d.m_dataSize));
    }
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> l(m);
        return events;
    }
    std::vector<std::string> Json() {
        std::lock_guard<std::mutex> l(m);
        return json;
    }
    void SendCommand(const std::string& name, const Json::Value& args) override {
        std::lock_guard<std::mutex> l(m);
        commands.push_back(name + " " + std::to_string(args["uin"].asInt64()) + " " +
                           std::to_string(args["fail_count"].asUInt()));
    }
    std::vector<std::string> Commands() {
        std::lock_guard<std::mutex> l(m);
        return commands;
    }
    std::atomic<int> clientsGone{0};

private:
    std::mutex m;
    std::vector<std::string> commands;
    std::vector<std::string> json;
    std::vector<std::string> events;
    void Event(long long uin, const std::string& what) {
        std::lock_guard<std::mutex> l(m);
        events.push_back(std::to_string(uin) + " " + what);
    }
};

ProxyRelayOptions Short() {
    ProxyRelayOptions o;
    o.tickMs = 50;
    o.keepAliveMs = 200;
    o.reserveWaitMs = 5000;  // well past a loaded peer's answer
    o.clientWaitMs = 5000;
    o.pingTimeoutMs = 60000;
    return o;
}

const long long kUin = 4242;

// What the relay logged, but its trace lines: for a failure.
std::string RelayLog(const kvtest::LogCapture& log) {
    std::string all;
    for (const std::string& line : log.Lines(orvlog::kAllButTrace)) all += line + "\n";
    return all;
}

// One peer process of relay_peer.py, its events in a log.
class PeerProcess {
public:
    PeerProcess(const std::string& role, int port, std::vector<std::string> extra) {
        std::vector<std::string> argv = {kvtest::DebianPython(), kvtest::SourceDir() + "/tests/support/peers/relay_peer.py",
                                         role, "--port", std::to_string(port), "--uin", std::to_string(kUin)};
        argv.insert(argv.end(), extra.begin(), extra.end());
        process_.reset(new kvtest::Process(argv, dir_.file("peer.log")));
    }
    std::string Log() const { return kvtest::ReadFile(dir_.file("peer.log")); }
    size_t Count(const std::string& re) const {
        const std::string log = Log();
        const std::regex r(re);
        return static_cast<size_t>(std::distance(std::sregex_iterator(log.begin(), log.end(), r), std::sregex_iterator()));
    }
    bool WaitFor(const std::string& re, size_t n = 1, std::chrono::seconds s = std::chrono::seconds(20)) {
        return kvtest::WaitUntil([&] { return Count(re) >= n; }, s);
    }
    std::smatch Last(const std::string& re) const {
        static std::string keep;
        keep = Log();
        std::smatch m, last;
        const std::regex r(re);
        for (auto it = keep.cbegin(); std::regex_search(it, keep.cend(), m, r); it = m.suffix().first) last = m;
        return last;
    }
    int Wait(std::chrono::seconds s = std::chrono::seconds(60)) { return process_->Wait(s); }
    void Stop() { process_->Stop(); }
    const kvtest::TempDir& Dir() const { return dir_; }

private:
    kvtest::TempDir dir_;
    std::unique_ptr<kvtest::Process> process_;
};

// While the reader does not read, the relay's one buffer per direction is
// all it may hold, whatever the server writes meanwhile: for 1.5 s what the
// process holds grows by less than 16 MiB and the server sees no write
// complete.
void ExpectHeldBackWithoutGrowing(PeerProcess& server) {
    const long before = kvtest::HeldKb();
    long peak = before;
    kvtest::WaitUntil(
        [&] {
            peak = std::max(peak, kvtest::HeldKb());
            return false;
        },
        std::chrono::milliseconds(1500));
    EXPECT_EQ(0u, server.Count("WROTE"));
    EXPECT_LT(peak - before, 16 * 1024) << "held memory grew from " << before << " kB to " << peak << " kB";
}

}  // namespace

TEST(ProxyRelayPool, GivenAServerThatAnswersAll_WhenItLogsIn_ThenThreeConsecutiveIdsGetPlaceholdersAndKeepAlives) {
    RecordingSession session;
    Relay r(&session, Short());
    ASSERT_TRUE(r.started);
    PeerProcess server("server", r.port, {"--ping", "0.1"});
    ASSERT_TRUE(server.WaitFor("PLACEHOLDER \\d+ ok", 3)) << server.Log();
    ASSERT_TRUE(server.WaitFor("KEEPALIVE (\\d+)", 6)) << server.Log();
    ASSERT_TRUE(server.WaitFor("PING 0")) << server.Log();
    // The first requests: consecutive ids, the host the server dialled, port
    // and the loopback address; the pool asks for no more than its three.
    const std::string log = server.Log();
    std::smatch m;
    std::vector<unsigned> ids;
    std::regex req("REQ (\\d+) 1 localhost (\\d+) 127\\.0\\.0\\.1");
    for (auto it = log.cbegin(); std::regex_search(it, log.cend(), m, req); it = m.suffix().first) {
        ids.push_back(static_cast<unsigned>(std::stoul(m[1])));
        EXPECT_EQ(std::to_string(r.port), m[2].str());
    }
    ASSERT_EQ(3u, ids.size()) << log;
    EXPECT_EQ(ids[0] + 1, ids[1]);
    EXPECT_EQ(ids[1] + 1, ids[2]);
    // The first ping answer carries the relay's clock, the next ones 0.
    EXPECT_NE(std::string::npos, log.find("PING 0")) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("PING [1-9]\\d{11,}"))) << log;
}

TEST(ProxyRelayPool, GivenServersThatAnswerSomeNoneOrTwice_WhenChecksRun_ThenMissesAreDroppedCountedAndReported) {
    struct Case {
        const char* answer;
        const char* want;  // a line the peer must print
        bool reported;     // "data_connection_failures" reaches the session
    };
    const Case cases[] = {
        {"none", "REQ \\d+", true},
        {"some", "PLACEHOLDER \\d+ ok", false},
        {"twice", "DATA \\d+ 401", false},
        {"late", "PLACEHOLDER \\d+ ok", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        RecordingSession session;
        ProxyRelayOptions o = Short();
        o.reserveWaitMs = c.reported ? 100 : 5000;
        Relay r(&session, o);
        ASSERT_TRUE(r.started);
        PeerProcess server("server", r.port, {"--answer", c.answer, "--late", "0.3"});
        ASSERT_TRUE(server.WaitFor(c.want, c.reported ? 1 : 2)) << server.Log();
        if (c.reported) {
            // 17 misses in a row, then one report per further miss.
            ASSERT_TRUE(kvtest::WaitUntil([&] { return !session.Commands().empty(); }, std::chrono::seconds(30)));
            // Three misses a check: the first report comes at 17 or a little past.
            std::smatch m;
            const std::string first = session.Commands()[0];
            ASSERT_TRUE(std::regex_match(first, m, std::regex("data_connection_failures " + std::to_string(kUin) + " (\\d+)")))
                << first;
            EXPECT_GE(std::stoi(m[1]), 17);
            EXPECT_LE(std::stoi(m[1]), 19);
            // Each miss was asked again (the peer may still be printing them).
            EXPECT_TRUE(server.WaitFor("REQ \\d+", 20)) << server.Log();
        } else {
            EXPECT_TRUE(session.Commands().empty());
        }
        if (std::string(c.answer) == "some") {
            // Every other request is missed: the pool asks again for it.
            ASSERT_TRUE(server.WaitFor("REQ \\d+", 5)) << server.Log();
        }
    }
}

TEST(ProxyRelayPairing, GivenAPooledConnection_WhenAClientComesBeforeOrAfterIt_ThenBothPathsRelayItsAnswerFirst) {
    for (const char* answer : {"all", "late"}) {
        SCOPED_TRACE(answer);
        RecordingSession session;
        Relay r(&session, Short());
        ASSERT_TRUE(r.started);
        PeerProcess server("server", r.port, {"--answer", answer, "--late", "1.0"});
        // "all": the pool is full before the client comes; "late": the client
        // waits for its data connection.
        ASSERT_TRUE(server.WaitFor(std::string(answer) == "all" ? "PLACEHOLDER \\d+ ok" : "REQ \\d+",
                                   std::string(answer) == "all" ? 3 : 1))
            << server.Log();
        PeerProcess client("client", r.port, {"--what", "echo", "--bytes", "1000000"});
        ASSERT_EQ(0, client.Wait()) << client.Log() << server.Log();
        const std::string log = client.Log();
        std::smatch m;
        ASSERT_TRUE(std::regex_search(log, m, std::regex("CLIENT 200\\nANSWER 3 1 (\\d+)\\nECHO 1000000 (\\w+) (\\w+)")))
            << log << server.Log();
        EXPECT_EQ(m[2], m[3]);
        EXPECT_EQ(1u, server.Count("PAIRED " + m[1].str() + "\\n")) << server.Log();
    }
}

// A client end whose receives succeed or fail as told.
class ScriptedClient : public CProxyProcessorClientDataBase {
public:
    explicit ScriptedClient(bool receives) : receives_(receives) {}
    bool ActivateClientConnection() override { return true; }
    bool RecvData() override {
        ++receiveCalls;
        return receives_;
    }
    bool SendData(unsigned char*, unsigned int) override { return true; }
    void CloseConnection() override {}
    void FreeReservedServerDataConnection() override {}
    int receiveCalls = 0;

private:
    bool receives_;
};

// Pairing starts the client-to-server direction with the client's first
// receive; when that fails nobody would read the client again, so the
// pairing fails (and its caller closes both ends) instead of leaving the
// pair open.
TEST(ProxyRelayPairing, GivenTheClientsFirstReceive_WhenItSucceedsOrFails_ThenSoDoesThePairing) {
    for (bool receives : {true, false}) {
        SCOPED_TRACE(receives ? "receives" : "refuses");
        CProxyProcessorServerData server;
        server.Init(nullptr);
        ScriptedClient client(receives);
        EXPECT_EQ(receives, server.Activate(&client));
        EXPECT_EQ(1, client.receiveCalls);
        CProxyConnections::CloseServerData(&server);
    }
}

TEST(ProxyRelayPairing, GivenAPair_WhenEitherSideCloses_ThenTheOtherIsClosedAndThePoolToppedUp) {
    RecordingSession session;
    Relay r(&session, Short());
    ASSERT_TRUE(r.started);
    PeerProcess server("server", r.port, {});
    ASSERT_TRUE(server.WaitFor("PLACEHOLDER \\d+ ok", 3)) << server.Log();
    {
        PeerProcess client("client", r.port, {"--what", "close"});
        ASSERT_EQ(0, client.Wait()) << client.Log();
        ASSERT_TRUE(server.WaitFor("DATA \\d+ closed")) << server.Log();
        // The used entry was replaced when the client was paired.
        EXPECT_TRUE(server.WaitFor("REQ \\d+", 4)) << server.Log();
        EXPECT_TRUE(kvtest::WaitUntil([&] { return session.clientsGone == 1; }, std::chrono::seconds(10)));
    }
    PeerProcess holder("client", r.port, {"--what", "hold"});
    ASSERT_TRUE(server.WaitFor("PAIRED \\d+", 2)) << server.Log();
    server.Stop();  // the camera server goes, with every connection it had
    ASSERT_EQ(0, holder.Wait()) << holder.Log();
    EXPECT_NE(std::string::npos, holder.Log().find("CLIENT closed"));
    size_t clients = 1;
    nktest::RunOnNk(r.kernel.k, [&] { clients = CProxyConnections::ClientCount(); });
    EXPECT_EQ(0u, clients);
}

// socat carries the client's bytes once the python client has logged in.
TEST(ProxyRelayBulk, GivenAPair_WhenAHundredMegabytesGoEachWay_ThenEveryByteComesBack) {
    kvtest::LogCapture log({"ccdll"});
    RecordingSession session;
    Relay r(&session, Short());
    ASSERT_TRUE(r.started);
    PeerProcess server("server", r.port, {});
    ASSERT_TRUE(server.WaitFor("PLACEHOLDER \\d+ ok", 3)) << server.Log();
    kvtest::TempDir dir;
    const size_t total = 100u * 1000 * 1000;
    std::string sent(total, '\0');
    for (size_t i = 0; i < total; ++i) sent[i] = static_cast<char>((i * 2654435761u) >> 13);
    kvtest::WriteFile(dir.file("sent"), sent);
    // The file is read to its end and held open (no half-close, which would
    // end the pair) by a socat of its own, so that what comes back is read
    // while a write waits; head ends the reading socat once all has come back.
    PeerProcess client("client", r.port,
                       {"--what", "socat", "--socat-out", "OPEN:" + dir.file("sent") + ",rdonly,ignoreeof", "--socat",
                        "SYSTEM:head -c " + std::to_string(total) + " > " + dir.file("back")});
    ASSERT_EQ(0, client.Wait(std::chrono::seconds(120)))
        << client.Log() << kvtest::ReadFile(dir.file("back")).size() << " bytes back\n--- server\n" << server.Log()
        << "--- relay\n" << RelayLog(log);
    EXPECT_TRUE(kvtest::ReadFile(dir.file("back")) == sent);
}

TEST(ProxyRelayBulk, GivenASlowReader_WhenTheServerWritesFast_ThenTheRelayHoldsItBackWithoutGrowing) {
    RecordingSession session;
    Relay r(&session, Short());
    ASSERT_TRUE(r.started);
    const size_t total = 200u << 20;
    PeerProcess server("server", r.port, {"--mode", "source", "--source", std::to_string(total)});
    ASSERT_TRUE(server.WaitFor("PLACEHOLDER \\d+ ok", 3)) << server.Log();
    kvtest::TempDir dir;
    const std::string go = dir.file("go");
    // socat reads on until its pipe to a reader that waits for go is full.
    PeerProcess client("client", r.port,
                       {"--what", "socat", "--socat",
                        "SYSTEM:while [ ! -e " + go + " ]; do sleep 0.05; done; head -c " + std::to_string(total) +
                            " | sha256sum > " + dir.file("sum")});
    ASSERT_TRUE(server.WaitFor("PAIRED \\d+")) << server.Log();
    ExpectHeldBackWithoutGrowing(server);
    kvtest::WriteFile(go, "");
    ASSERT_EQ(0, client.Wait(std::chrono::seconds(120))) << client.Log();
    // The server's pattern: one 64 KiB block, the digest of "7" over and over.
    unsigned char seed[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>("7"), 1, seed);
    std::string block;
    for (int i = 0; i < 2048; ++i) block.append(reinterpret_cast<const char*>(seed), sizeof(seed));
    unsigned char digest[SHA256_DIGEST_LENGTH];
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    for (size_t done = 0; done < total; done += block.size()) EVP_DigestUpdate(ctx, block.data(), block.size());
    EVP_DigestFinal_ex(ctx, digest, nullptr);
    EVP_MD_CTX_free(ctx);
    char hex[2 * SHA256_DIGEST_LENGTH + 1];
    for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    EXPECT_EQ(std::string(hex), kvtest::ReadFile(dir.file("sum")).substr(0, 64));
}

// Over TLS every chunk is decrypted into a buffer the kernel lends and
// encrypted again from it: the same two checks on that path, the peers
// python's ssl on both sides.
struct BulkTls {
    BulkTls() : leaf(nktest::IssueLeaf({"relay-bulk", "localhost", {"localhost"}, {"127.0.0.1"}, -3600, 86400, false})) {}
    const kvtest::CertFiles leaf;
    const std::string ca = nktest::TestCaDir() + "/ca.pem";
};

TEST(ProxyRelayBulk, GivenATlsPair_WhenAHundredMegabytesGoEachWay_ThenEveryByteComesBack) {
    kvtest::LogCapture log({"ccdll"});
    BulkTls tls;
    RecordingSession session;
    Relay r(&session, Short(), &tls.leaf);
    ASSERT_TRUE(r.started);
    PeerProcess server("server", r.port, {"--ca", tls.ca});
    ASSERT_TRUE(server.WaitFor("PLACEHOLDER \\d+ ok", 3)) << server.Log();
    PeerProcess client("client", r.port, {"--ca", tls.ca, "--what", "echo", "--bytes", "100000000"});
    ASSERT_EQ(0, client.Wait(std::chrono::seconds(120))) << client.Log() << "--- server\n" << server.Log() << "--- relay\n" << RelayLog(log);
    const std::smatch m = client.Last("ECHO (\\d+) (\\w+) (\\w+)");
    ASSERT_FALSE(m.empty()) << client.Log();
    EXPECT_EQ(m[1], "100000000");
    EXPECT_EQ(m[2], m[3]);
}

TEST(ProxyRelayBulk, GivenASlowTlsReader_WhenTheServerWritesFast_ThenTheRelayHoldsItBackWithoutGrowing) {
    BulkTls tls;
    RecordingSession session;
    Relay r(&session, Short(), &tls.leaf);
    ASSERT_TRUE(r.started);
    const size_t total = 64u << 20;
    PeerProcess server("server", r.port, {"--ca", tls.ca, "--mode", "source", "--source", std::to_string(total)});
    ASSERT_TRUE(server.WaitFor("PLACEHOLDER \\d+ ok", 3)) << server.Log();
    kvtest::TempDir dir;
    const std::string go = dir.file("go");
    PeerProcess client("client", r.port,
                       {"--ca", tls.ca, "--what", "read", "--slow", go, "--bytes", std::to_string(total)});
    ASSERT_TRUE(server.WaitFor("PAIRED \\d+")) << server.Log();
    ExpectHeldBackWithoutGrowing(server);
    kvtest::WriteFile(go, "");
    ASSERT_EQ(0, client.Wait(std::chrono::seconds(120))) << client.Log();
    const std::smatch m = client.Last("READ (\\d+) (\\w+) (\\w+)");
    ASSERT_FALSE(m.empty()) << client.Log();
    EXPECT_EQ(m[1], std::to_string(total));
    EXPECT_EQ(m[2], m[3]);
}

TEST(ProxyRelayControlPackets, GivenJsonCommandsAtTheLimit_WhenAServerSendsThem_ThenTheSessionGetsTheTextOrTheConnectionCloses) {
    struct Case {
        int size;
        bool unended;
        bool kept;
    };
    const Case cases[] = {{131073, false, true}, {131074, false, false}, {64, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        RecordingSession session;
        Relay r(&session, Short());
        ASSERT_TRUE(r.started);
        std::vector<std::string> args = {"--json-size", std::to_string(c.size), "--answer", "none"};
        if (c.unended) args.push_back("--json-unended");
        PeerProcess server("server", r.port, args);
        if (c.kept) {
            ASSERT_TRUE(kvtest::WaitUntil([&] { return !session.Json().empty(); }, std::chrono::seconds(20)));
            EXPECT_EQ(std::to_string(kUin) + " " + std::to_string(c.size - 1), session.Json()[0]);
        } else {
            ASSERT_TRUE(server.WaitFor("CTL closed")) << server.Log();
            EXPECT_TRUE(session.Json().empty());
        }
    }
}

TEST(ProxyRelayControlPackets, GivenEveryServerPacket_WhenSentOnTheWire_ThenTheSessionHearsItAndOnlyBadOnesClose) {
    // Hex payloads, little-endian.
    const std::string info = "06000000" + std::string(24, '0') + "0000000000000000" + "0000" + "0000" + "0000";
    const std::string stream = "0100000002000000" "63616d00" "0300040005000600000007000800000009000000" "0b00";
    const std::vector<std::string> good = {
        "50:" + info,
        "52:" + stream,
        "53:0200010001",
        "54:0300000001" "2a00000000000000" "00",
        "54:0300000001" "2a00000000000000" "01",
        "54:0300000000",
        "54:03000000",  // unreadable: told as an error, the connection stays
        "150:0500000000000000" "01000000" "02000000" "646f6f7200",
        "151:0100000000000000" "0200000000000000" "03000000" "0200" "6869",
        "1001:7b7d00",
    };
    const std::vector<std::string> heard = {
        "info macos_server", "stream cam 0",  "connected 65538 1 0", "motion 3 42 0", "sound 3 42",
        "stop 3",            "motion 0 0 1", "sensor door",         "value 2",
    };
    struct Case {
        std::vector<std::string> send;
        bool closes;
    };
    std::vector<Case> cases = {{good, false}, {{"50:"}, true}, {{"77:"}, true}, {{"1001:7b7d"}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.send.front());
        RecordingSession session;
        Relay r(&session, Short());
        ASSERT_TRUE(r.started);
        std::vector<std::string> args = {"--answer", "none"};
        for (const std::string& s : c.send) {
            args.push_back("--send");
            args.push_back(s);
        }
        PeerProcess server("server", r.port, args);
        if (c.closes) {
            ASSERT_TRUE(server.WaitFor("CTL closed")) << server.Log();
            continue;
        }
        ASSERT_TRUE(kvtest::WaitUntil([&] { return !session.Json().empty(); }, std::chrono::seconds(20)));
        std::vector<std::string> want;
        for (const std::string& h : heard) want.push_back(std::to_string(kUin) + " " + h);
        EXPECT_EQ(want, session.Events());
        EXPECT_EQ(0u, server.Count("CTL closed"));
    }
}

TEST(ProxyRelayControlPackets, GivenAClockInterval_WhenAServerPings_ThenTheClockComesOncePerIntervalAndNeverAboveTheUinLimit) {
    for (long long uin : {kUin, 1000000000001LL}) {
        SCOPED_TRACE(uin);
        RecordingSession session;
        ProxyRelayOptions o = Short();
        o.clockMs = 400;
        Relay r(&session, o);
        ASSERT_TRUE(r.started);
        kvtest::TempDir dir;
        kvtest::Process peer({kvtest::DebianPython(), kvtest::SourceDir() + "/tests/support/peers/relay_peer.py", "server",
                              "--port", std::to_string(r.port), "--uin", std::to_string(uin), "--ping", "0.05",
                              "--answer", "none"},
                             dir.file("log"));
        auto count = [&](const char* re) {
            const std::string log = kvtest::ReadFile(dir.file("log"));
            const std::regex r(re);
            return std::distance(std::sregex_iterator(log.begin(), log.end(), r), std::sregex_iterator());
        };
        ASSERT_TRUE(kvtest::WaitUntil([&] { return count("PING 0") >= 20; }, std::chrono::seconds(30)));
        if (uin == kUin)
            EXPECT_GE(count("PING [1-9]\\d+"), 2);  // the first ping, then again after 400 ms
        else
            EXPECT_EQ(0, count("PING [1-9]\\d+"));
    }
}

TEST(ProxyRelayPool, GivenAServerThatAnswersNothing_WhenClientsKeepComing_ThenRequestsStopAtTheTargetPlusEightAndClientsWaitThenAreToldToComeBack) {
    RecordingSession session;
    ProxyRelayOptions o = Short();
    // Long enough for the first eight to be waiting still when the last
    // comes, a python start later on a loaded machine.
    o.clientWaitMs = unsigned(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  kvtest::Scaled(std::chrono::seconds(12))).count());
    // The requests on the way outlive every client's wait: none is asked for
    // again while the test runs.
    o.reserveWaitMs = std::max(60000u, 5 * o.clientWaitMs);
    Relay r(&session, o);
    ASSERT_TRUE(r.started);
    PeerProcess server("server", r.port, {"--answer", "none"});
    ASSERT_TRUE(server.WaitFor("REQ \\d+", 3)) << server.Log();
    std::vector<std::unique_ptr<PeerProcess>> waiting;
    for (int i = 0; i < 8; ++i) waiting.emplace_back(new PeerProcess("client", r.port, {"--what", "hold"}));
    ASSERT_TRUE(server.WaitFor("REQ \\d+", 11)) << server.Log();
    // No request beyond the eleven goes out for it: the client waits for
    // one of them to arrive, and when its wait is over it is told to come
    // back (its login was right: a 401 would say otherwise).
    const auto t0 = std::chrono::steady_clock::now();
    PeerProcess refused("client", r.port, {"--what", "hold"});
    ASSERT_EQ(0, refused.Wait()) << refused.Log();
    EXPECT_NE(std::string::npos, refused.Log().find("CLIENT 429 1\n")) << refused.Log();
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    EXPECT_EQ(11u, server.Count("REQ \\d+"));
    for (auto& w : waiting) w->Stop();
}

TEST(ProxyRelayPool, GivenABurstOfClientsBeyondThePoolsRequests_WhenTheServerAnswersLate_ThenEveryClientIsPaired) {
    // What the relay did with each client, for a failure.
    kvtest::LogCapture log({"ccdll"});
    auto relayLog = [&] { return RelayLog(log); };
    RecordingSession session;
    Relay r(&session, Short());
    ASSERT_TRUE(r.started);
    // The relay closes at once a ninth connection from one address while
    // eight from it have not logged in (the login gate, tested on its own):
    // on a loaded machine a burst from one address met it, and a client was
    // reset before its answer. The server's connections go round eight
    // addresses, and each client comes from one of its own, as viewers do.
    PeerProcess server("server", r.port, {"--answer", "late", "--late", "0.3", "--from", "127.0.0.2-127.0.0.9"});
    ASSERT_TRUE(server.WaitFor("PLACEHOLDER \\d+ ok", 3)) << server.Log();
    // Twice the pool's target plus eight at once: before, the clients past
    // the requests on the way were refused with 401.
    std::vector<std::unique_ptr<PeerProcess>> clients;
    for (int i = 0; i < 22; ++i)
        clients.emplace_back(new PeerProcess(
            "client", r.port, {"--what", "echo", "--bytes", "1000", "--from", "127.0.0." + std::to_string(10 + i)}));
    for (auto& c : clients) {
        ASSERT_EQ(0, c->Wait()) << c->Log() << relayLog();
        EXPECT_NE(std::string::npos, c->Log().find("CLIENT 200")) << c->Log() << relayLog();
        EXPECT_NE(std::string::npos, c->Log().find("ECHO 1000")) << c->Log();
    }
}
