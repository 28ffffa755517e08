// Thousands of cameras that cannot be reached, as at a site whose switch is
// down: the server starts, answers, stays within a bounded number of threads
// and memory whatever the count, and a camera among them that can be
// reached plays. KV_SCALE_CAMERAS sets the count (1,000 by default; the
// figures for 100 to 10,000 are bench/camera_scale's). Then, in a network
// namespace of its own, half of them behind an address that never answers
// (an nftables rule drops what goes to it), all recorded; cameras that take
// the connection and never answer RTSP; and a camera back from an outage
// among thousands that never answer.
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <kvtest/memory.h>
#include <kvtest/net_peers.h>
#include <kvtest/netns.h>
#include <kvtest/rtsp_server.h>

#include "server_run.h"

namespace {

using e2e::ServerRun;
using std::chrono::seconds;

// A figure of the process's /proc status in kB (or a count); -1 when gone.
long ProcStatus(int pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, field.size() + 1, field + ":") == 0) return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

int Cameras() {
    const char* n = std::getenv("KV_SCALE_CAMERAS");
    return n && std::atoi(n) > 0 ? std::atoi(n) : 1000;
}

// Why the tests in a namespace of their own cannot run here; empty when
// they can.
std::string NamespacePeersMissing() {
    std::string why;
    if (!kvtest::RtspServer::Available(&why)) return why;
    if (kvtest::FindProgram("nft").empty()) return "nft (nftables) is missing: scripts/install-deps installs it";
    return std::string();
}

// A network namespace of the test's own, entered, with nftables rules of its
// own: the test's process is its only user, and its children (the server,
// the cameras, curl and ffprobe) are born there.
class DroppingNamespace {
public:
    DroppingNamespace() { ns_.Enter(); }
    // A table whose output chain holds the rules ("ip daddr ... drop;").
    void Load(const std::string& table, const std::string& rules) {
        kvtest::WriteFile(dir_.file(table), "table inet " + table + " {\n  chain out { type filter hook output priority 0; " +
                                                rules + " }\n}\n");
        Nft({"-f", dir_.file(table)});
    }
    void Remove(const std::string& table) { Nft({"delete", "table", "inet", table}); }

private:
    static void Nft(std::vector<std::string> args) {
        args.insert(args.begin(), kvtest::FindProgram("nft"));
        std::string out;
        ASSERT_EQ(0, kvtest::Run(args, &out)) << out;
    }
    kvtest::NetNamespace ns_;
    kvtest::TempDir dir_;
};

// Gives the stopped server `count` cameras of its own, ids from 1 and named
// "Camera <id>"; fill sets each one's addresses and recording (the whole
// configuration at hand).
void WriteCameras(const ServerRun& server, int count,
                  const std::function<void(int id, Json::Value& camera, const Json::Value& config)>& fill) {
    server.EditConfig([&](Json::Value& c) {
        c["cameras"] = Json::Value(Json::arrayValue);
        for (int id = 1; id <= count; ++id) {
            Json::Value cam(Json::objectValue);
            cam["id"] = id;
            cam["name"] = "Camera " + std::to_string(id);
            fill(id, cam, c);
            c["cameras"].append(cam);
        }
    });
}

void Record(Json::Value& camera, const Json::Value& config) {
    camera["archiveId"] = config["archive"]["id"];
    camera["recordType"] = "continuous";
}

bool OnlineIn(const ServerRun& server, int camera) {
    for (const Json::Value& s : e2e::JsonGet(server.Url("/streams/info")))
        if (s["id"].asInt() == camera) return s["online"].asBool();
    return false;
}

}  // namespace

// The bounds: cameras that cannot be reached cost no thread of their own,
// whatever their number; memory grows by less than 200 kB a camera.
TEST(CameraScaleEndToEnd, GivenThousandsOfUnreachableCameras_ThenItStartsAnswersStaysBoundedAndAReachableOnePlays) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    kvtest::RtspServer reachable;
    const int count = Cameras();
    const int refused = kvtest::FreeTcpPort();  // nothing listens there
    ServerRun server;
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
    // The server serves the first 4,096 cameras of its configuration.
    const int served = std::min(count, 4096);
    const int playing = served / 2 + 1;
    WriteCameras(server, count, [&](int id, Json::Value& cam, const Json::Value&) {
        cam["urlHigh"] = id == playing ? reachable.Url("/live")
                                       : "rtsp://127.0.0.1:" + std::to_string(refused) + "/c" + std::to_string(id);
    });
    server.Start();
    ASSERT_TRUE(server.WaitRunning(kvtest::Scaled(seconds(60)))) << server.Output();
    const int pid = server.Pid();

    // It answers as it does with one camera, while every other camera is
    // being asked again and again.
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(200, e2e::HttpStatus(server.Url("/status")));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, kvtest::Scaled(std::chrono::milliseconds(2000)));
    e2e::ExpectPlays(server.Url("/flv/live?camera=" + std::to_string(playing)));

    const long threads = ProcStatus(pid, "Threads");
    const long rssKb = ProcStatus(pid, "VmRSS");
    EXPECT_GT(threads, 0);
    EXPECT_LT(threads, 200) << count << " cameras";
    // (Under a sanitizer the resident size says nothing about what it holds.)
    if (kvtest::ResidentSizeTellsHoldings()) {
        EXPECT_LT(rssKb, 150 * 1024 + 200L * count) << count << " cameras";
    }
    // The unreachable ones are said to be offline, and the reachable one
    // online once its session is open (a look right after the start may
    // come before that, as on a machine slowed by a sanitizer).
    int online = 0;
    size_t listedCount = 0;
    kvtest::WaitUntil(
        [&] {
            const Json::Value listed = e2e::JsonGet(server.Url("/streams/info"));
            listedCount = listed.size();
            online = 0;
            for (const Json::Value& s : listed) online += s["online"].asBool() ? 1 : 0;
            return online >= 1;
        },
        kvtest::Scaled(seconds(30)), std::chrono::milliseconds(500));
    ASSERT_EQ(static_cast<size_t>(served), listedCount);
    EXPECT_EQ(1, online);
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

// The bounds of a site where half the cameras never answer a connection
// (unplugged, or moved: every connect stays in SYN-SENT) and the other half
// refuse it, some of either kind HTTP-FLV, all recorded all the time: the
// server holds no thread of theirs (it stays under 100 threads and 150 MB
// plus 150 kB a camera of RSS), and a camera added to them that can be
// reached plays within 10 s, as it would alone.
TEST(CameraScaleEndToEnd, GivenSilentAndRefusedRecordedCameras_WhenAReachableOneIsAdded_ThenItPlaysWithin10Seconds) {
    const std::string missing = NamespacePeersMissing();
    ASSERT_TRUE(missing.empty()) << missing;
    DroppingNamespace ns;
    const std::string silentHost = "127.0.0.2";
    ns.Load("kvtest_silent", "ip daddr " + silentHost + " drop;");

    kvtest::RtspServer reachable;
    const int count = 1000;
    const int refused = kvtest::FreeTcpPort();
    ServerRun server;
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
    WriteCameras(server, count, [&](int id, Json::Value& cam, const Json::Value& c) {
        const std::string host = id <= count / 2 ? silentHost : "127.0.0.1:" + std::to_string(refused);
        cam["urlHigh"] = id % 5 == 0 ? "http-flv://" + host + "/c" + std::to_string(id) + ".flv"
                                     : "rtsp://" + host + "/c" + std::to_string(id);
        Record(cam, c);
    });
    server.Start();
    ASSERT_TRUE(server.WaitRunning(kvtest::Scaled(seconds(60)))) << server.Output();
    const int pid = server.Pid();
    EXPECT_EQ(200, e2e::HttpStatus(server.Url("/status")));
    // Every camera has been tried (and the silent ones given up on) by now.
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] { return e2e::CountOf(server.Log(), "connection timed out") >= 1 &&
                     e2e::CountOf(server.Log(), "connection refused") >= 1; },
        kvtest::Scaled(seconds(30)), std::chrono::milliseconds(500)))
        << server.Log();

    const auto added = std::chrono::steady_clock::now();
    const int camera = e2e::PutChannel(server, e2e::ChannelArgs(server, "Reachable", reachable.Url("/live")));
    ASSERT_GT(camera, count);
    const bool online = kvtest::WaitUntil([&] { return OnlineIn(server, camera); }, kvtest::Scaled(seconds(10)),
                                          std::chrono::milliseconds(200));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - added).count();
    EXPECT_TRUE(online) << "the added camera was not online " << took << " s after it was added";
    ::testing::Test::RecordProperty("online_after_ms", static_cast<int>(took * 1000));
    e2e::ExpectPlays(server.Url("/flv/live?camera=" + std::to_string(camera)));

    const long threads = ProcStatus(pid, "Threads");
    EXPECT_GT(threads, 0);
    EXPECT_LT(threads, 100) << count << " cameras";
    if (kvtest::ResidentSizeTellsHoldings()) {
        EXPECT_LT(ProcStatus(pid, "VmRSS"), 150 * 1024 + 150L * count) << count << " cameras";
    }
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

// One camera more than the server serves, all recorded: only the last of
// the configuration is refused, said once, neither served nor recorded,
// while the one before it has every stream of its own.
TEST(CameraScaleEndToEnd, GivenOneCameraMoreThanTheServerServes_ThenOnlyTheLastIsRefusedNeitherServedNorRecorded) {
    const int refused = kvtest::FreeTcpPort();
    const int limit = 4096;
    const std::string address = "rtsp://127.0.0.1:" + std::to_string(refused) + "/c";
    ServerRun server;
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
    WriteCameras(server, limit + 1, [&](int id, Json::Value& cam, const Json::Value& c) {
        cam["urlHigh"] = address + std::to_string(id);
        if (id >= limit) cam["urlMedium"] = address + std::to_string(id) + "m";
        Record(cam, c);
    });
    server.Start();
    // Starting with 4,097 recorded cameras takes 3 s on two cores shared
    // with a hog; on two cores shared with a dozen other tests and two hogs
    // the server had added 2,520 of them when a minute was up. What is
    // checked is what the start made of them, not how long it took (that is
    // bench/camera_scale's), so the waits allow for minutes; a start or a
    // record that hangs still fails at their end.
    ASSERT_TRUE(server.WaitRunning(kvtest::Scaled(seconds(300)))) << server.Output();
    // The served cameras' records have tried their starts by now.
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] { return e2e::CountOf(server.Log(), "recording of camera \"Camera 4096\": ") >= 1; },
        kvtest::Scaled(seconds(180)), std::chrono::milliseconds(500)));
    const std::string log = server.Log();
    EXPECT_EQ(1u, e2e::CountOf(log, "cameras are served"));
    EXPECT_EQ(1u, e2e::CountOf(log, "at most 4096 cameras are served: [s#4097.q#h] is refused"));
    EXPECT_EQ(1u, e2e::CountOf(log, "Enable continuous recording: name=`Camera 4096'"));
    EXPECT_EQ(0u, e2e::CountOf(log, "recording of camera \"Camera 4097\": "));
    EXPECT_EQ(0u, e2e::CountOf(log, "Enable continuous recording: name=`Camera 4097'"));
    EXPECT_EQ(404, e2e::HttpStatus(server.Url("/flv/live?camera=4097"), nullptr, {}, 5));
    // Closing 4,096 records is itself seconds of a core's time.
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(120))) << server.Log();
}

// Cameras that take the connection and never answer RTSP (their RTSP
// service hangs): the server holds no thread for them while it asks each
// again and again, and says of each once what it found. The same cameras
// refusing the connection are the measure: they share the same pools.
TEST(CameraScaleEndToEnd, GivenCamerasThatTakeTheConnectionAndNeverAnswerRtsp_ThenTheServerHasTheThreadsItHasWhenTheyRefuse) {
    kvtest::ScriptPeer mute(R"([{"hold": true}])");
    const int refused = kvtest::FreeTcpPort();
    const int count = 100;
    ServerRun server;
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    // The most threads the server had, from its start until `words` was said
    // of every camera.
    auto run = [&](int port, const std::string& words) -> long {
        EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
        WriteCameras(server, count, [&](int id, Json::Value& cam, const Json::Value&) {
            cam["urlHigh"] = "rtsp://127.0.0.1:" + std::to_string(port) + "/c" + std::to_string(id);
        });
        server.Start();
        EXPECT_TRUE(server.WaitRunning(kvtest::Scaled(seconds(60)))) << server.Output();
        const int pid = server.Pid();
        long most = 0;
        const bool said = kvtest::WaitUntil(
            [&] {
                most = std::max(most, ProcStatus(pid, "Threads"));
                return e2e::CountOf(server.Log(), words) >= size_t(count);
            },
            kvtest::Scaled(seconds(90)), std::chrono::milliseconds(100));
        EXPECT_TRUE(said) << e2e::CountOf(server.Log(), words) << " of " << count << " cameras said " << words;
        return most;
    };
    const long refusing = run(refused, "connection refused");
    const long silent = run(mute.port(), "connected, but no answer came");
    EXPECT_LE(silent, refusing + 5) << "threads with " << count << " cameras that never answer RTSP, " << refusing
                                    << " when they refuse";
    EXPECT_EQ(0u, e2e::CountOf(server.Log(), "connection timed out"));  // no session waited for them
    ::testing::Test::RecordProperty("threads_refusing", static_cast<int>(refusing));
    ::testing::Test::RecordProperty("threads_silent", static_cast<int>(silent));
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

// A camera that played, then was away for half a minute (unplugged: its
// packets dropped, every connect to it stays in SYN-SENT), among 2,000
// cameras that never answered: it is tried on its own schedule, not behind
// them, and is online again within 10 s of its return.
TEST(CameraScaleEndToEnd, GivenACameraBackFromAnOutageAmongThousandsThatNeverAnswer_ThenItIsOnlineWithin10SecondsOfItsReturn) {
    const std::string missing = NamespacePeersMissing();
    ASSERT_TRUE(missing.empty()) << missing;
    DroppingNamespace ns;
    ns.Load("kvtest_dead", "ip daddr 127.1.0.0/16 drop;");  // each dead camera at an address of its own
    kvtest::RtspServerOptions options;
    options.host = "127.0.0.3";
    kvtest::RtspServer good(options);
    const int dead = 2000, camera = dead + 1;
    ServerRun server;
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
    WriteCameras(server, camera, [&](int id, Json::Value& cam, const Json::Value&) {
        cam["urlHigh"] = id == camera ? good.Url("/video")
                                      : "rtsp://127.1." + std::to_string(id / 256) + "." + std::to_string(id % 256) +
                                            "/c" + std::to_string(id);
    });
    server.Start();
    ASSERT_TRUE(server.WaitRunning(kvtest::Scaled(seconds(60)))) << server.Output();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return OnlineIn(server, camera); }, kvtest::Scaled(seconds(30)),
                                  std::chrono::milliseconds(200)))
        << server.Log();

    // Unplugged: nothing goes to it or comes from it.
    ns.Load("kvtest_away", "ip daddr 127.0.0.3 drop; ip saddr 127.0.0.3 drop;");
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !OnlineIn(server, camera); }, kvtest::Scaled(seconds(60)),
                                  std::chrono::milliseconds(200)))
        << server.Log();
    // The outage itself: half a minute of connects that go unanswered.
    std::this_thread::sleep_for(seconds(30));
    ns.Remove("kvtest_away");
    const auto back = std::chrono::steady_clock::now();
    const bool online = kvtest::WaitUntil([&] { return OnlineIn(server, camera); }, kvtest::Scaled(seconds(30)),
                                          std::chrono::milliseconds(200));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - back).count();
    ASSERT_TRUE(online) << "not online " << took << " s after its return\n" << server.Log();
    EXPECT_LT(took, std::chrono::duration<double>(kvtest::Scaled(seconds(10))).count())
        << "online " << took << " s after its return";
    ::testing::Test::RecordProperty("online_after_return_ms", static_cast<int>(took * 1000));
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}
