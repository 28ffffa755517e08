// Cameras that go away while they record: one that falls quiet on its open
// session, one that ends its session with a goodbye (RTCP BYE) and one whose
// connection drops. With fragments far longer than the test, each camera's
// last record must be closed, listed and play every picture the camera sent
// within the stream's silence time, the server left running; a camera that
// comes back opens a record of its own.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvtest/rtsp_server.h"
#include "server_run.h"

namespace {

using e2e::ServerRun;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

const seconds kStopBudget(30);
// The stream watch's silence time: a record closes within it of its
// camera's last picture.
const seconds kSilence(22);
const int kClipSeconds = 12;
// The pictures a camera sends before it goes (of the clip's 300).
const int64_t kSentBeforeGoing = 150;

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

int64_t RecordedOf(const ServerRun& server, int camera) {
    for (const Json::Value& s : e2e::JsonGet(server.Url("/streams/info")))
        if (s["id"].asInt() == camera) return s["recorded_frames"].asInt64();
    return -1;
}

enum class Going { kQuiet, kGoodbye, kDropped };

struct Row {
    const char* name;
    const char* path;
    Going going;
};

struct Camera {
    std::unique_ptr<kvtest::RtspServer> rtsp;
    std::string sendLog, endFile;
    int port = 0;
    int id = 0;
    Clock::time_point gone{};
};

// A camera of the clip that stops sending once its end file exists; a
// camera that is not to say goodbye keeps its session open then.
std::unique_ptr<kvtest::RtspServer> StartCamera(const std::string& clip, const Camera& c, bool goodbye) {
    kvtest::RtspServerOptions o = kvtest::Replay(clip);
    o.port = c.port;
    o.replaySendLog = c.sendLog;
    o.replayEndFile = c.endFile;
    o.replayHold = !goodbye;
    return std::make_unique<kvtest::RtspServer>(o);
}

// Waits, up to the silence time from the camera's going, until its records
// are listed and play the `sent` pictures it sent, as many as the server
// counts recorded; the records then, or empty.
Json::Value WaitRecordedWhole(const ServerRun& server, const Camera& c, int64_t sent, size_t records) {
    Json::Value list;
    int64_t played = -1, recorded = -1;
    const bool whole = kvtest::WaitUntil(
        [&] {
            list = e2e::ArchiveRecords(server, c.id);
            recorded = RecordedOf(server, c.id);
            if (list.size() != records || recorded != sent) return false;
            return (played = e2e::PlayedPictures(server, c.id, list)) == sent;
        },
        kSilence - std::chrono::duration_cast<seconds>(Clock::now() - c.gone), std::chrono::milliseconds(250));
    EXPECT_TRUE(whole) << sent << " sent, " << recorded << " recorded, " << played << " played of "
                       << list.toStyledString() << server.Log();
    return whole ? list : Json::Value(Json::arrayValue);
}

}  // namespace

TEST(QuietCameraE2E, GivenCamerasThatGoAwayWhileRecording_ThenEachLastRecordIsListedWholeWithinTheSilenceTime) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    const std::vector<Row> rows = {
        {"quiet on its open session", "/quiet", Going::kQuiet},
        {"a goodbye", "/goodbye", Going::kGoodbye},
        {"a dropped connection, then back", "/dropped", Going::kDropped},
    };
    ServerRun server;
    const std::string clip = server.Dir().file("clip.mp4");
    ASSERT_TRUE(kvtest::MakeReplayClip(clip, kClipSeconds));
    // The cameras are added before they answer, so that every picture they
    // send is counted.
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    std::vector<Camera> cams(rows.size());
    std::vector<std::pair<std::string, std::string>> added;
    for (size_t i = 0; i < rows.size(); ++i) {
        cams[i].port = kvtest::FreeTcpPort();
        cams[i].sendLog = server.Dir().file("sent" + std::to_string(i) + ".log");
        cams[i].endFile = server.Dir().file("end" + std::to_string(i));
        added.emplace_back(rows[i].name, "rtsp://127.0.0.1:" + std::to_string(cams[i].port) + rows[i].path);
    }
    const std::vector<int> ids = e2e::PutCameras(server, e2e::CamerasArgs(server, added));
    ASSERT_EQ(rows.size(), ids.size()) << server.Log();
    for (size_t i = 0; i < rows.size(); ++i) cams[i].id = ids[i];
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    // Fragments longer than the test: only the camera's going closes them.
    server.EditConfig([](Json::Value& c) {
        (c.isMember("archive") ? c["archive"] : c["archives"][0])["maxFragmentDuration"] = 3600;
    });
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    for (size_t i = 0; i < rows.size(); ++i)
        cams[i].rtsp = StartCamera(clip, cams[i], rows[i].going == Going::kGoodbye);

    // Each goes half-way through its clip; the dropped one once its last
    // picture is out.
    std::vector<int64_t> sent(rows.size(), 0);
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            bool all = true;
            for (size_t i = 0; i < rows.size(); ++i) {
                Camera& c = cams[i];
                if (c.gone != Clock::time_point{}) continue;
                all = false;
                if (!Exists(c.endFile) &&
                    e2e::SentPictures(c.sendLog, rows[i].path) >= kSentBeforeGoing)
                    kvtest::WriteFile(c.endFile, "");
                if (!Exists(c.endFile) || c.rtsp->RequestLog().find("\"played\"") == std::string::npos)
                    continue;
                if (rows[i].going == Going::kDropped) c.rtsp->Kill();
                c.gone = Clock::now();
                sent[i] = e2e::SentPictures(c.sendLog, rows[i].path);
            }
            return all;
        },
        seconds(60), std::chrono::milliseconds(20)))
        << server.Log();
    std::vector<Json::Value> records(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_GE(sent[i], kSentBeforeGoing);
        EXPECT_LT(sent[i], 25 * kClipSeconds) << "the camera did not go half-way";
        records[i] = WaitRecordedWhole(server, cams[i], sent[i], 1);
    }

    // The dropped camera comes back at its address: a new record of its own,
    // after the one that closed, closed as it goes again.
    Camera& back = cams.back();
    const std::string& path = rows.back().path;
    ASSERT_EQ(1u, records.back().size());
    const int64_t firstEnd = records.back()[0]["startTime"].asInt64() + records.back()[0]["duration"].asInt64();
    back.sendLog = server.Dir().file("sent-back.log");
    back.endFile = server.Dir().file("end-back");
    {
        std::unique_ptr<kvtest::RtspServer> again = StartCamera(clip, back, false);
        back.rtsp = std::move(again);  // made before the old one goes, which holds the port until then
    }
    ASSERT_TRUE(kvtest::WaitUntil([&] { return back.rtsp->RequestLog().find("\"played\"") != std::string::npos; },
                                  seconds(90), std::chrono::milliseconds(20)))
        << back.rtsp->RequestLog() << server.Log();
    back.gone = Clock::now();
    kvtest::WriteFile(back.endFile, "");  // a session asked again sends nothing
    const int64_t sentBack = e2e::SentPictures(back.sendLog, path);
    EXPECT_EQ(25 * kClipSeconds, sentBack);
    const Json::Value both = WaitRecordedWhole(server, back, sent.back() + sentBack, 2);
    ASSERT_EQ(2u, both.size()) << both.toStyledString();
    EXPECT_EQ(firstEnd, both[0]["startTime"].asInt64() + both[0]["duration"].asInt64()) << both.toStyledString();
    EXPECT_GT(both[1]["startTime"].asInt64(), firstEnd) << both.toStyledString();
    Json::Value second(Json::arrayValue);
    second.append(both[1]);
    EXPECT_EQ(sentBack, e2e::PlayedPictures(server, back.id, second));

    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

// Fragments of 4 s from a camera of a key frame a second: each record ends
// before the key frame that would take it past 4 s, and together they play
// every picture the camera sent.
TEST(QuietCameraE2E, GivenShortFragments_ThenNoRecordLastsLongerThanMaxFragmentDuration) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    const int64_t kLongestMs = 4000;
    ServerRun server;
    const std::string clip = server.Dir().file("clip.mp4");
    ASSERT_TRUE(kvtest::MakeReplayClip(clip, kClipSeconds));
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    Camera c;
    c.port = kvtest::FreeTcpPort();
    c.sendLog = server.Dir().file("sent.log");
    c.endFile = server.Dir().file("end");
    const std::vector<int> ids = e2e::PutCameras(
        server, e2e::CamerasArgs(server, {{"short", "rtsp://127.0.0.1:" + std::to_string(c.port) + "/short"}}));
    ASSERT_EQ(1u, ids.size()) << server.Log();
    c.id = ids[0];
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    server.EditConfig([&](Json::Value& config) {
        (config.isMember("archive") ? config["archive"] : config["archives"][0])["maxFragmentDuration"] =
            Json::Int(kLongestMs / 1000);
    });
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    c.rtsp = StartCamera(clip, c, false);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return c.rtsp->RequestLog().find("\"played\"") != std::string::npos; },
                                  seconds(60), std::chrono::milliseconds(20)))
        << server.Log();
    c.gone = Clock::now();
    kvtest::WriteFile(c.endFile, "");
    const int64_t sent = e2e::SentPictures(c.sendLog, "/short");
    ASSERT_EQ(25 * kClipSeconds, sent);
    // A 12 s clip: three records of nearly 4 s (the last may be cut by the
    // camera's going).
    const Json::Value records = WaitRecordedWhole(server, c, sent, 3);
    ASSERT_EQ(3u, records.size());
    for (const Json::Value& r : records) {
        EXPECT_LE(r["duration"].asInt64(), kLongestMs) << records.toStyledString();
        EXPECT_GE(r["duration"].asInt64(), kLongestMs - 1000) << records.toStyledString();
    }
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}
