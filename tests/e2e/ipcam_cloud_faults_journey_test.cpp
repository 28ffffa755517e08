// Two journeys of a user of koravel-server with IP cameras, from outside.
//
// The cloud: the server linked to koravel-relay (TLS on loopback) serves a
// viewer on the relay's far side live video, a recorded segment and a JSON
// command, while forwarders of the test keep every byte that passes between
// the server and the relay and between the viewer and the relay: no
// password or viewer secret crosses in clear.
//
// The faults: one server with nine cameras, a third of them at addresses
// nobody listens on, one killed mid-stream and started again at its address,
// two that send garbage (random bytes for RTSP, a broken MJPEG answer): the
// healthy ones play and keep recording, /streams/info says which cameras are
// down, the killed one resumes by itself and the server ends with status 0.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include <gtest/gtest.h>
#include <json/writer.h>
#include <kvtest/ffmpeg_serve.h>
#include <kvtest/kvtest.h>
#include <kvtest/net_peers.h>
#include <kvtest/raw_http_server.h>
#include <kvtest/rtsp_server.h>
#include <kvtest/test_certs.h>

#include "cloud_packets.h"
#include "relay_run.h"
#include "server_run.h"

namespace {

using std::chrono::seconds;

const auto kJourneyStopBudget = seconds(30);

// A TCP forwarder on a loopback port to 127.0.0.1:targetPort that keeps a
// copy of every byte it passes, per connection and direction.
class RecordingForwarder {
public:
    struct Capture {
        std::string toTarget;
        std::string fromTarget;
    };

    explicit RecordingForwarder(int targetPort) : target_(targetPort) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr = Loopback(0);
        socklen_t len = sizeof(addr);
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
            ::listen(listen_, 64) != 0 || ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("the forwarder cannot listen on loopback");
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { Accept(); });
    }
    ~RecordingForwarder() {
        stopping_ = true;
        acceptor_.join();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
        }
        for (std::thread& t : pumps_) t.join();
        for (int fd : fds_) ::close(fd);
        ::close(listen_);
    }
    RecordingForwarder(const RecordingForwarder&) = delete;
    RecordingForwarder& operator=(const RecordingForwarder&) = delete;

    int port() const { return port_; }
    std::vector<Capture> Captures() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return captures_;
    }
    size_t BytesToTarget() const {
        size_t n = 0;
        for (const Capture& c : Captures()) n += c.toTarget.size();
        return n;
    }

private:
    static sockaddr_in Loopback(int port) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return addr;
    }

    void Accept() {
        while (!stopping_) {
            pollfd p{listen_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in addr = Loopback(target_);
            if (upstream < 0 || ::connect(upstream, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
                if (upstream >= 0) ::close(upstream);
                ::close(client);
                continue;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            const size_t index = captures_.size();
            captures_.emplace_back();
            fds_.push_back(client);
            fds_.push_back(upstream);
            pumps_.emplace_back([this, client, upstream, index] { Pump(client, upstream, index, true); });
            pumps_.emplace_back([this, client, upstream, index] { Pump(upstream, client, index, false); });
        }
    }

    // Copies from `from` to `to` until either end closes, keeping the bytes.
    void Pump(int from, int to, size_t index, bool toTarget) {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::recv(from, buf, sizeof(buf), 0);
            if (n <= 0) break;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                (toTarget ? captures_[index].toTarget : captures_[index].fromTarget).append(buf, size_t(n));
            }
            ssize_t sent = 0;
            while (sent < n) {
                const ssize_t m = ::send(to, buf + sent, size_t(n - sent), MSG_NOSIGNAL);
                if (m <= 0) break;
                sent += m;
            }
            if (sent < n) break;
        }
        ::shutdown(to, SHUT_WR);
        ::shutdown(from, SHUT_RD);
    }

    int target_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<Capture> captures_;
    std::vector<int> fds_;
    std::vector<std::thread> pumps_;
    std::thread acceptor_;
};

std::string Base64(const std::string& in) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const uint32_t v = uint32_t(uint8_t(in[i])) << 16 | uint32_t(uint8_t(in[i + 1])) << 8 | uint8_t(in[i + 2]);
        for (int s : {18, 12, 6, 0}) out += digits[(v >> s) & 63];
    }
    if (i < in.size()) {
        const bool two = i + 1 < in.size();
        const uint32_t v = uint32_t(uint8_t(in[i])) << 16 | (two ? uint32_t(uint8_t(in[i + 1])) << 8 : 0);
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += two ? digits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Every capture starts with a TLS handshake record and holds none of the
// secrets; `what` names the side for the failure message.
void ExpectNoSecretInClear(const std::vector<RecordingForwarder::Capture>& captures,
                           const std::vector<std::string>& secrets, const std::string& what) {
    for (size_t i = 0; i < captures.size(); ++i)
        for (const std::string* bytes : {&captures[i].toTarget, &captures[i].fromTarget}) {
            if (bytes->empty()) continue;
            EXPECT_EQ(std::string("\x16\x03", 2), bytes->substr(0, 2)) << what << " connection " << i;
            for (const std::string& secret : secrets)
                EXPECT_EQ(std::string::npos, bytes->find(secret)) << what << " connection " << i << ": " << secret;
        }
}

TEST(IpcamCloudJourney,
     GivenTheServerLinkedToKoravelRelay_WhenAViewerBeyondItWatchesPlaysBackAndRunsACommand_ThenNoSecretCrossesInClear) {
    const long long uin = 83;
    kvtest::TempDir dir;
    kvtest::TestCa ca(dir.path());
    const kvtest::CertFiles cert = e2e::RelaySetup(dir, ca, uin);
    ::setenv("KORAVEL_OPENSSL_CA_FILE", ca.CaCertPath().c_str(), 1);
    const int relayPort = kvtest::FreeTcpPort();
    e2e::RelayRun relay(dir, cert, relayPort);
    ASSERT_TRUE(relay.ok()) << relay.Log();
    RecordingForwarder serverSide(relayPort);
    RecordingForwarder viewerSide(relayPort);

    e2e::ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, kJourneyStopBudget)) << server.Log();
    e2e::UseRelay(server, uin, "acc0unt-pw", serverSide.port());
    // Records of three seconds: listed and played back soon.
    server.EditConfig([](Json::Value& c) { c["archive"]["maxFragmentDuration"] = 3; });
    server.UseFreePort();
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return e2e::CloudConnected(server); }, seconds(30)))
        << server.Log() << relay.Log();
    auto view = [&](const std::vector<std::string>& args) {
        return e2e::ViewThroughRelay(viewerSide.port(), uin, "v1ewer-secret", ca.CaCertPath(), args);
    };

    // Live video of the demo camera, which ffprobe decodes.
    const std::string live = dir.file("live.h264");
    Json::Value v = view(e2e::LiveViewArgs(1, 40, live));
    EXPECT_EQ("200", v["relay"].asString()) << relay.Log();
    ASSERT_EQ(40, v["frames"].asInt()) << v.toStyledString() << server.Log() << relay.Log();
    EXPECT_EQ(0, v["bad_frames"].asInt());
    EXPECT_EQ("h264,640,480", e2e::ProbeVideo(live));

    // A recorded segment: found by the viewer's search, played back with
    // the same pictures as the local archive route gives.
    // (A recording may leave an empty record first, from before the first
    // frame: the segment is one of a second at least.)
    int64_t start = -1;
    auto segmentFound = [&start](const Json::Value& records) {
        for (const Json::Value& r : records)
            if (r["duration"].asInt64() >= 1000) {
                start = r["startTime"].asInt64();
                return true;
            }
        return false;
    };
    const Json::Value records = e2e::WaitForRecordsWhere(server, 1, segmentFound, seconds(60));
    ASSERT_GE(start, 0) << records.toStyledString() << server.Log();
    v = view({"--send", "31:" + e2e::Range(1, 0, 4102444800000LL), "--replies", "1", "--idle-ms", "10000"});
    ASSERT_EQ(1u, v["replies"].size()) << v.toStyledString();
    const std::string found = v["replies"][0]["hex"].asString();
    bool listed = false;
    for (uint32_t i = 0; i < e2e::HexU32(found, 0) && found.size() >= 2 * (20 + 44 * (i + 1)); ++i)
        listed |= e2e::I64(found, 20 + 44 * i + 28) == start;
    EXPECT_TRUE(listed) << start << " " << found.substr(0, 400);
    const std::string segment = dir.file("record.h264");
    v = view({"--send", "32:" + e2e::PlayRequest(1, start), "--out", segment, "--idle-ms", "20000"});
    EXPECT_EQ(start, v["record"]["begin"].asInt64()) << v.toStyledString() << server.Log();
    EXPECT_TRUE(v["eos"].isString()) << v.toStyledString();
    EXPECT_GE(v["archive_frames"].asInt(), 20);
    EXPECT_EQ("h264,640,480", e2e::ProbeVideo(segment));
    const std::vector<std::string> cloud = e2e::PictureHashes(segment, 20);
    ASSERT_EQ(20u, cloud.size());
    EXPECT_EQ(e2e::PictureHashes(server.Url("/flv/archive?camera=1&startTime=" + std::to_string(start)), 20), cloud);

    // A JSON command of the server through the json_cmd plug-in: the
    // cameras as device.channel.get gives them.
    Json::Value command;
    command["cmd"] = "plugin";
    command["type"] = "request";
    command["args"]["plugin"] = "json_cmd";
    command["args"]["method"] = "POST";
    command["args"]["args"]["cmd"] = "device.channel.get";
    command["args"]["args"]["uid"] = "through-relay";
    v = view({"--send", "1001:" + e2e::HexText(Json::FastWriter().write(command)) + "00", "--replies", "1",
              "--idle-ms", "15000"});
    ASSERT_EQ(1u, v["replies"].size()) << v.toStyledString() << server.Log();
    EXPECT_EQ(1001, v["replies"][0]["command"].asInt());
    const std::string replyText = e2e::TextOfHex(v["replies"][0]["hex"].asString());
    const Json::Value answer = e2e::ParseJsonText(replyText);
    EXPECT_EQ("response", answer["type"].asString()) << replyText;
    ASSERT_TRUE(answer["args"]["success"].asBool()) << replyText << server.Log();
    // The plug-in's answer is the command's reply as JSON text, sent as a
    // JSON string.
    const Json::Value channels =
        e2e::ParseJsonText(e2e::ParseJsonText(answer["args"]["response"].asString()).asString());
    EXPECT_EQ(200, channels["status"].asInt()) << replyText;
    EXPECT_EQ("Demo camera", channels["result"][0]["channels"][0]["name"].asString()) << replyText;
    // Without its uid no handler would answer the command: it fails at once
    // and says why.
    command["args"]["args"].removeMember("uid");
    const auto asked = std::chrono::steady_clock::now();
    v = view({"--send", "1001:" + e2e::HexText(Json::FastWriter().write(command)) + "00", "--replies", "1",
              "--idle-ms", "15000"});
    ASSERT_EQ(1u, v["replies"].size()) << v.toStyledString() << server.Log();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, seconds(8));
    const std::string refusedText = e2e::TextOfHex(v["replies"][0]["hex"].asString());
    const Json::Value refused = e2e::ParseJsonText(refusedText);
    EXPECT_FALSE(refused["args"]["success"].asBool()) << refusedText;
    EXPECT_NE(std::string::npos, refused["args"]["response"].asString().find("uid")) << refusedText;

    EXPECT_EQ(0, server.Stop(SIGTERM, kJourneyStopBudget)) << server.Log();
    EXPECT_EQ(0, relay.process().Stop(SIGTERM, seconds(20))) << relay.Log();

    // The captures: the server's control and data connections, the viewers'
    // connections, all TLS from the first byte. The server's hello names the
    // relay in clear (so clear text would show), its data connections carried
    // the video, and neither secret nor their Basic credentials appear.
    const std::vector<RecordingForwarder::Capture> servers = serverSide.Captures();
    const std::vector<RecordingForwarder::Capture> viewers = viewerSide.Captures();
    EXPECT_GE(servers.size(), 2u);
    EXPECT_GE(viewers.size(), 4u);
    EXPECT_TRUE(std::any_of(servers.begin(), servers.end(), [](const RecordingForwarder::Capture& c) {
        return c.toTarget.find("localhost") != std::string::npos;
    }));
    EXPECT_GE(serverSide.BytesToTarget(), kvtest::ReadFile(live).size() + kvtest::ReadFile(segment).size());
    const std::vector<std::string> secrets = {"acc0unt-pw", "v1ewer-secret",
                                              Base64(std::to_string(uin) + ":acc0unt-pw"),
                                              Base64(std::to_string(uin) + ":v1ewer-secret")};
    ExpectNoSecretInClear(servers, secrets, "server");
    ExpectNoSecretInClear(viewers, secrets, "viewer");
    ::unsetenv("KORAVEL_OPENSSL_CA_FILE");  // names a file of this test only
}

// Bytes that no camera protocol makes sense of, the same in every run.
std::string NoiseBytes(size_t n) {
    std::mt19937 gen(65);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = char(gen() & 0xFF);
    return bytes;
}

std::string Hex(const std::string& bytes) {
    std::string hex;
    for (unsigned char c : bytes) e2e::PutHex(hex, uint8_t(c));
    return hex;
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Runs check for every camera at once, each on its own thread (probes wait
// for seconds each); the cameras for which it was false.
template <class Camera, class Check>
std::vector<std::string> FailingCameras(const std::vector<const Camera*>& cameras, Check check) {
    std::vector<std::future<bool>> results;
    for (const Camera* c : cameras) results.push_back(std::async(std::launch::async, [c, &check] { return check(*c); }));
    std::vector<std::string> failing;
    for (size_t i = 0; i < cameras.size(); ++i)
        if (!results[i].get()) failing.push_back(cameras[i]->name);
    return failing;
}

TEST(IpcamFaultsJourney,
     GivenUnreachableKilledAndGarbageCameras_ThenTheOthersPlayAndRecordTheStatusNamesTheDownOnesAndTheServerEndsCleanly) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    kvtest::RtspServer gateCamera;
    kvtest::RtspServerOptions yardOptions;
    auto yardCamera = std::make_unique<kvtest::RtspServer>(yardOptions);
    yardOptions.port = yardCamera->port();
    kvtest::FfmpegServe shedCamera({"-re", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=10", "-c:v", "mjpeg",
                                    "-f", "mpjpeg"},
                                   "/video.mjpg");
    // Garbage: random bytes for an RTSP answer, and an MJPEG stream whose
    // picture is random bytes.
    kvtest::ScriptPeer noiseCamera("[{\"send_hex\": \"" + Hex(NoiseBytes(4096)) +
                                   "\"}, {\"pause\": 0.5}, {\"close\": true}]");
    kvtest::RawHttpServer staticCamera({{"HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=ffmpeg"
                                         "\r\n\r\n--ffmpeg\r\nContent-Type: image/jpeg\r\nContent-Length: 8192\r\n\r\n"
                                         "\xFF\xD8" +
                                         NoiseBytes(8190) + "\r\n--ffmpeg\r\n"}});

    e2e::ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, kJourneyStopBudget)) << server.Log();
    // Records of three seconds: a new one is listed soon.
    server.EditConfig([](Json::Value& c) { c["archive"]["maxFragmentDuration"] = 3; });
    server.UseFreePort();
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output() << server.Log();
    const int pid = server.Pid();

    const std::string nobody = "127.0.0.1:" + std::to_string(kvtest::FreeTcpPort());
    struct Camera {
        std::string name;
        std::string url;
        std::string video;  // what ffprobe sees live; empty for a camera that is down
        int id = 0;
    };
    std::vector<Camera> cameras = {
        {"Demo camera", "", "h264,640,480", 1},
        {"Gate", gateCamera.Url("/video"), "h264,320,240"},
        {"Yard", yardCamera->Url("/video"), "h264,320,240"},
        {"Shed", "mjpeg://127.0.0.1:" + std::to_string(shedCamera.port()) + "/video.mjpg", "h264,320,240"},
        {"Noise", "rtsp://127.0.0.1:" + std::to_string(noiseCamera.port()) + "/video", ""},
        {"Static", "mjpeg://127.0.0.1:" + std::to_string(staticCamera.port()) + "/video.mjpg", ""},
        {"Gone RTSP", "rtsp://" + nobody + "/video", ""},
        {"Gone MJPEG", "mjpeg://" + nobody + "/video.mjpg", ""},
        {"Gone FLV", "http-flv://" + nobody + "/live/cam.flv", ""},
    };
    for (Camera& c : cameras)
        if (!c.id) {
            c.id = e2e::PutChannel(server, c.name, c.url);
            ASSERT_NE(0, c.id) << c.name << server.Log();
        }
    const Camera& yard = cameras[2];
    std::vector<const Camera*> others;  // healthy all the time
    for (const Camera& c : cameras)
        if (!c.video.empty() && &c != &yard) others.push_back(&c);
    auto plays = [&](const Camera& c) {
        return e2e::ProbeVideo(server.Url("/flv/live?camera=" + std::to_string(c.id)), 20) == c.video;
    };
    auto playsSoon = [&](const Camera& c) {
        return kvtest::WaitUntil([&] { return plays(c); }, seconds(60), std::chrono::milliseconds(500));
    };
    auto records = [&](const Camera& c) {
        const Json::Value list = e2e::JsonGet(
            server.Url("/archive/list?camera=" + std::to_string(c.id) + "&startTime=0&endTime=4102444800"));
        return list.isArray() ? list : Json::Value(Json::arrayValue);
    };
    // Camera id to "online" as /streams/info has it.
    auto onlineNow = [&] {
        std::map<int, bool> online;
        const Json::Value streams = e2e::JsonGet(server.Url("/streams/info"));
        for (const Json::Value& s : streams) online[s["id"].asInt()] = s["online"].asBool();
        return online;
    };
    // True once every camera is online as expected (Yard as yardOnline).
    auto statusIs = [&](bool yardOnline, std::chrono::milliseconds timeout) {
        return kvtest::WaitUntil(
            [&] {
                std::map<int, bool> online = onlineNow();
                for (const Camera& c : cameras)
                    if (!online.count(c.id) || online[c.id] != (&c == &yard ? yardOnline : !c.video.empty()))
                        return false;
                return true;
            },
            timeout, std::chrono::milliseconds(500));
    };

    auto recordsGrow = [&](const std::map<int, Json::ArrayIndex>& before) {
        return FailingCameras(others, [&](const Camera& c) {
            auto grown = [&](const Json::Value& list) { return list.size() > before.at(c.id); };
            return grown(e2e::WaitForRecordsWhere(server, c.id, grown, seconds(40)));
        });
    };

    // Yard plays and records, then its camera dies mid-stream.
    ASSERT_TRUE(playsSoon(yard)) << server.Log();
    ASSERT_GE(e2e::WaitForRecords(server, 1, seconds(40), yard.id).size(), 1u) << server.Log();
    yardCamera->Kill();  // its port stays held until the camera comes back

    // The other healthy cameras play and record on; the status names the
    // cameras that never worked down, and Yard too.
    std::map<int, Json::ArrayIndex> recorded;
    for (const Camera* c : others) recorded[c->id] = records(*c).size();
    EXPECT_EQ(std::vector<std::string>(), FailingCameras(others, playsSoon)) << server.Log();
    EXPECT_EQ(std::vector<std::string>(), recordsGrow(recorded)) << server.Log();
    EXPECT_TRUE(statusIs(false, seconds(120))) << e2e::JsonGet(server.Url("/streams/info")).toStyledString();

    // It comes back at the same address: with no command from anyone it
    // plays, is online and records again.
    const int64_t restarted = NowMs();
    yardCamera = std::make_unique<kvtest::RtspServer>(yardOptions);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return plays(yard); }, seconds(90), std::chrono::seconds(1)))
        << server.Log();
    EXPECT_TRUE(statusIs(true, seconds(30))) << e2e::JsonGet(server.Url("/streams/info")).toStyledString();
    auto recordedSinceRestart = [restarted](const Json::Value& list) {
        for (const Json::Value& r : list)
            if (r["startTime"].asInt64() >= restarted && r["duration"].asInt64() >= 1000) return true;
        return false;
    };
    EXPECT_TRUE(recordedSinceRestart(e2e::WaitForRecordsWhere(server, yard.id, recordedSinceRestart, seconds(30))))
        << server.Log();

    // The others recorded on all the while, and the same process ends
    // cleanly.
    for (const Camera* c : others) recorded[c->id] = records(*c).size();
    EXPECT_EQ(std::vector<std::string>(), recordsGrow(recorded)) << server.Log();
    EXPECT_EQ(pid, server.Pid());
    EXPECT_TRUE(server.Running());
    EXPECT_EQ(0, server.Stop(SIGTERM, kJourneyStopBudget)) << server.Log();
}

}  // namespace
