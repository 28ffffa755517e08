// The server's end while its work is in flight: a recording camera removed
// again and again as it writes, and a stop by signal right after cameras
// that refuse, stay silent or deliver late were added, with a slow reader of
// a recording and a reader of a live view connected. The server ends with
// status 0 and its archive keeps every record it listed.
#include <signal.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <kvtest/kvtest.h>
#include <kvtest/net_peers.h>
#include <kvtest/rtsp_server.h>

#include "server_run.h"

namespace {

using e2e::ServerRun;
using std::chrono::seconds;

const seconds kStopBudget(30);

// The start times of a camera's records in the whole archive.
std::set<int64_t> RecordStarts(const ServerRun& server, int camera) {
    std::set<int64_t> starts;
    for (const Json::Value& r : e2e::ArchiveRecords(server, camera)) starts.insert(r["startTime"].asInt64());
    return starts;
}

// The camera's entry in /streams/info (null when it is not listed).
Json::Value StreamInfo(const ServerRun& server, int camera) {
    for (const Json::Value& s : e2e::JsonGet(server.Url("/streams/info")))
        if (s["id"].asInt() == camera) return s;
    return Json::Value();
}

bool RemoveCamera(const ServerRun& server, int camera) {
    Json::Value remove(Json::objectValue);
    remove["config_state_id"] = e2e::JsonCmd(server, "device.channel.get")["config_state_id"];
    remove["channels"][0]["cam_id"] = camera << 16;
    return e2e::JsonCmd(server, "device.channel.delete", remove)["status"].asInt() == 200;
}

// Every record of the camera listed before is listed still (or again).
void ExpectRecordsKept(const ServerRun& server, const std::set<int64_t>& before, int camera) {
    const std::set<int64_t> after = RecordStarts(server, camera);
    std::vector<int64_t> gone;
    for (int64_t start : before)
        if (!after.count(start)) gone.push_back(start);
    EXPECT_TRUE(gone.empty()) << "camera " << camera << ": the records of " << ::testing::PrintToString(gone)
                              << " are gone; listed now: " << ::testing::PrintToString(after) << "\n"
                              << server.Log();
}

// A server whose archive closes a fragment every 2 s, without its demo
// camera.
void StartWithShortFragments(ServerRun& server) {
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    server.EditConfig([](Json::Value& c) { c["archive"]["maxFragmentDuration"] = 2; });
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
}

// Each round adds a camera, waits until its record has written frames, and
// removes it at once: the record stops as it writes, its counts reach a
// stream that goes. Another camera records throughout; the next start lists
// its records. (A removed camera's records are no longer listed once the
// server starts again without it.)
TEST(ServerStop, GivenARecordingCameraRemovedAgainAndAgainWhileItWrites_ThenTheServerGoesOnAndKeepsTheRecords) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    kvtest::RtspServer camera;
    ServerRun server;
    StartWithShortFragments(server);
    if (::testing::Test::HasFatalFailure()) return;
    const int kept = e2e::PutChannel(server, "Yard", camera.Url("/video"));
    ASSERT_NE(0, kept) << server.Log();
    const int kRounds = 5;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int id = e2e::PutChannel(server, "Porch", camera.Url("/video"));
        ASSERT_NE(0, id) << server.Log();
        ASSERT_TRUE(kvtest::WaitUntil([&] { return StreamInfo(server, id)["recorded_frames"].asUInt64() > 0; },
                                      seconds(60), std::chrono::milliseconds(50)))
            << StreamInfo(server, id).toStyledString() << server.Log();
        ASSERT_TRUE(RemoveCamera(server, id)) << server.Log();
        ASSERT_TRUE(kvtest::WaitUntil([&] { return StreamInfo(server, id).isNull(); }, seconds(30))) << server.Log();
        ASSERT_TRUE(server.Running()) << server.Output();
    }
    const Json::Value records = e2e::WaitForRecords(server, 1, seconds(60), kept);
    ASSERT_GE(records.size(), 1u) << server.Log();
    const std::set<int64_t> before = RecordStarts(server, kept);
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ExpectRecordsKept(server, before, kept);
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

// Each signal right after a put of a camera that refuses, one that takes
// the connection and never answers, and one whose pictures come late,
// while a slow reader of a record and a reader of the live view are
// connected: status 0, and the next start lists every record listed before.
TEST(ServerStop, GivenASignalRightAfterCamerasThatRefuseStaySilentOrComeLateWereAdded_ThenItEndsWith0AndKeepsTheRecords) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    kvtest::RtspServer recorded;
    kvtest::ScriptPeer silent(R"([{"hold": true}])");
    kvtest::TempDir clipDir;
    const std::string clip = clipDir.file("clip.mp4");
    ASSERT_TRUE(kvtest::MakeReplayClip(clip, 4));
    kvtest::RtspServerOptions lateOptions;
    lateOptions.replayClip = clip;
    lateOptions.replayClipStart = "20240501T100000Z";
    lateOptions.replayLoop = true;
    lateOptions.replayFaults.stalls = {{0, 60}};  // answers, and sends its first picture a minute later
    kvtest::RtspServer late(lateOptions);

    ServerRun server;
    StartWithShortFragments(server);
    if (::testing::Test::HasFatalFailure()) return;
    const int kept = e2e::PutChannel(server, "Porch", recorded.Url("/video"));
    ASSERT_NE(0, kept) << server.Log();
    ASSERT_GE(e2e::WaitForRecords(server, 1, seconds(60), kept).size(), 1u) << server.Log();

    const struct {
        const char* name;
        std::vector<int> signals;
    } cases[] = {
        {"SIGTERM", {SIGTERM}},
        {"SIGINT", {SIGINT}},
        {"SIGTERM twice", {SIGTERM, SIGTERM}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Json::Value records = e2e::ArchiveRecords(server, kept);
        ASSERT_GE(records.size(), 1u) << server.Log();
        const std::set<int64_t> before = RecordStarts(server, kept);
        const int64_t first = records[0]["startTime"].asInt64();
        e2e::SlowReader archive(server.Url("/flv/archive?camera=" + std::to_string(kept) +
                                           "&startTime=" + std::to_string(first)));
        e2e::SlowReader live(server.Url("/flv/live?camera=" + std::to_string(kept)));
        ASSERT_TRUE(archive.Connected() && live.Connected());
        ASSERT_TRUE(kvtest::WaitUntil([&] { return archive.Received() > 0 && live.Received() > 0; }, seconds(30)))
            << archive.Received() << " and " << live.Received() << " bytes read\n" << server.Log();

        const std::vector<int> added = e2e::PutCameras(
            server, e2e::CamerasArgs(server, {{"Refuses", "rtsp://127.0.0.1:" + std::to_string(kvtest::FreeTcpPort()) + "/x"},
                                              {"Silent", "rtsp://127.0.0.1:" + std::to_string(silent.port()) + "/x"},
                                              {"Late", late.Url("/live")}}));
        ASSERT_EQ(3u, added.size()) << server.Log();
        // The second signal comes while the server stops.
        for (size_t i = 0; i + 1 < c.signals.size(); ++i) {
            const size_t said = e2e::CountOf(server.Log(), "Stop signal");
            ASSERT_EQ(0, ::kill(server.Pid(), c.signals[i]));
            EXPECT_TRUE(kvtest::WaitUntil([&] { return e2e::CountOf(server.Log(), "Stop signal") > said; },
                                          seconds(10), std::chrono::milliseconds(5)));
        }
        ASSERT_EQ(0, server.Stop(c.signals.back(), kStopBudget)) << server.Output() << server.Log();

        server.Start();
        ASSERT_TRUE(server.WaitRunning()) << server.Output();
        ExpectRecordsKept(server, before, kept);
    }
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

}  // namespace
