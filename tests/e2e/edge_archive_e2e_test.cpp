// An archive kept on a recorder, through koravel-server as its user sees it:
// a camera whose archive is the recorder's URL lists the recorder's
// recordings (in this host's time) at /archive/list and /archive/days and
// plays them at /flv/archive; restarted while the recorder is away it lists
// them from its cache, and a kill in the middle of writing that cache leaves
// a readable one. An ONVIF recorder (recording search and replay) and a
// device that speaks the device protocol are reached the same way.
#include <chrono>
#include <csignal>
#include <string>

#include <gtest/gtest.h>
#include <json/json.h>

#include <edge_archive/onvif_cacher.h>
#include <kvtest/http_devices.h>
#include <kvtest/kdsp_peer.h>
#include <kvtest/kvtest.h>
#include <kvtest/onvif_device.h>
#include <kvtest/rtsp_server.h>

#include "server_run.h"

namespace {

using e2e::CompactUtc;
using e2e::JsonGet;
using e2e::Recorder;
using e2e::WaitForRecentRecords;
using e2e::ServerRun;
using namespace std::chrono_literals;

const auto kEdgeStopBudget = std::chrono::seconds(30);

// A first start, then the demo camera's archive becomes the recorder at url
// (and the camera records nothing itself); true once the server runs again.
bool StartWithRecorderArchive(ServerRun& server, int archiveId, const std::string& url) {
    server.Start();
    if (!server.WaitRunning() || server.Stop(SIGTERM, kEdgeStopBudget) != 0) return false;
    server.UseFreePort();
    server.EditConfig([&](Json::Value& c) {
        Json::Value a(Json::objectValue);
        a["id"] = archiveId;
        a["name"] = "Recorder";
        a["path"] = url;
        a["useArchive"] = true;
        c["archives"].append(a);
        c["cameras"][0]["archiveId"] = archiveId;
        c["cameras"][0]["recordType"] = "disable";
    });
    server.Start();
    return server.WaitRunning();
}

TEST(EdgeArchiveEndToEnd, GivenACameraWhoseArchiveIsAnIsapiRecorder_ThenItsRecordingsListPlayAndOutliveTheRecorder) {
    const int kRecords = 600;  // enough for a cache file
    Recorder recorder(kRecords);
    ServerRun server;
    ASSERT_TRUE(StartWithRecorderArchive(server, 5, recorder.ArchiveUrl(recorder.device->port()))) << server.Output();

    // Every recording is listed, on this host's clock.
    Json::Value records = WaitForRecentRecords(server, kRecords + 1, 60s);
    ASSERT_EQ(size_t(kRecords + 1), records.size()) << records << server.Log() << recorder.device->Output();
    const int64_t startTime = records[0]["startTime"].asInt64();
    const int64_t unit = startTime > 100000000000LL ? 1000 : 1;
    EXPECT_EQ(recorder.HostSecs(recorder.first) * unit, startTime);
    EXPECT_EQ(240 * unit, records[0]["duration"].asInt64()) << records[0];
    const int64_t now = time(nullptr);
    const Json::Value days = JsonGet(server.Url("/archive/days?camera=1&startTime=" + std::to_string(now - 5 * 86400) +
                                                "&endTime=" + std::to_string(now + 3600)));
    ASSERT_TRUE(days.isArray()) << days;
    ASSERT_GE(days.size(), 2u) << days;
    int64_t counted = 0;
    for (const Json::Value& d : days) counted += d["recordsCount"].asInt64();
    EXPECT_GE(counted, kRecords + 1);

    // It plays from the asked time: H.264 that ffprobe reads.
    const int64_t asked = recorder.HostSecs(recorder.clipStart + 5) * unit;
    // The recording has no sound: the player asks for video alone.
    const std::string play = server.Url("/flv/archive?camera=1&streams=video&startTime=" + std::to_string(asked));
    EXPECT_EQ("h264,320,240", e2e::ProbeVideo(play)) << server.Log();
    const std::vector<double> times = e2e::ProbeFrameTimes(play, 30, 25);
    ASSERT_GE(times.size(), 20u) << server.Log();
    for (size_t i = 1; i < times.size(); ++i) EXPECT_LT(times[i - 1], times[i]);
    const std::string requests = recorder.rtsp->RequestLog();
    EXPECT_NE(std::string::npos, requests.find("clock=" + CompactUtc(recorder.clipStart + 5) + "-")) << requests;

    // The cache file is written once the recorder has been read.
    const std::string cache = server.WorkFile("cache/5/101-records-v2");
    ASSERT_TRUE(kvtest::WaitUntil([&] { return kvtest::ReadFile(cache).size() == size_t(kRecords + 1) * 8; },
                                  30s, 200ms))
        << server.Log();
    ASSERT_EQ(0, server.Stop(SIGTERM, kEdgeStopBudget)) << server.Log();

    // The recorder is away: the list comes from the cache, on the same clock.
    recorder.device.reset();
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    records = WaitForRecentRecords(server, kRecords + 1, 30s);
    ASSERT_EQ(size_t(kRecords + 1), records.size()) << server.Log();
    EXPECT_EQ(startTime, records[0]["startTime"].asInt64());
    ASSERT_EQ(0, server.Stop(SIGTERM, kEdgeStopBudget)) << server.Log();

    // Killed while it reads the recorder and rewrites its cache: the cache
    // stays whole (the old one or the new one) and lists after a restart.
    recorder.Start();
    server.EditConfig([&](Json::Value& c) { c["archives"][c["archives"].size() - 1]["path"] = recorder.ArchiveUrl(recorder.device->port()); });
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        server.Start();
        ASSERT_TRUE(server.WaitRunning()) << server.Output();
        const size_t seen = recorder.device->LinesWith("\"search\": true").size();
        kvtest::WaitUntil([&] { return recorder.device->LinesWith("\"search\": true").size() > seen + size_t(round * 4); },
                          20s, 5ms);
        server.Stop(SIGKILL, kEdgeStopBudget);
        const size_t size = kvtest::ReadFile(cache).size();
        EXPECT_EQ(0u, size % 8);
        EXPECT_EQ(size_t(kRecords + 1) * 8, size);
    }
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    EXPECT_EQ(size_t(kRecords + 1), WaitForRecentRecords(server, kRecords + 1, 30s).size()) << server.Log();
    EXPECT_EQ(0, server.Stop(SIGTERM, kEdgeStopBudget)) << server.Log();
}

// A Dahua recorder behind the same camera, whose recording has B-frames
// (Main profile, two between references): listed in host time and played
// from the asked time with every picture, B-frames among them, in the order
// they are shown.
TEST(EdgeArchiveEndToEnd, GivenACameraWhoseArchiveIsADahuaRecorder_ThenItsRecordingsListAndPlay) {
    const int kRecords = 50;
    Recorder recorder(kRecords, kvtest::HttpDevice::kDahua, 2);
    ServerRun server;
    ASSERT_TRUE(StartWithRecorderArchive(server, 6, recorder.ArchiveUrl(recorder.device->port()))) << server.Output();
    const Json::Value records = WaitForRecentRecords(server, kRecords + 1, 60s);
    ASSERT_EQ(size_t(kRecords + 1), records.size()) << records << server.Log();
    const int64_t startTime = records[0]["startTime"].asInt64();
    const int64_t unit = startTime > 100000000000LL ? 1000 : 1;
    EXPECT_EQ(recorder.HostSecs(recorder.first) * unit, startTime);
    const int64_t asked = recorder.HostSecs(recorder.clipStart + 5) * unit;
    const std::string play = server.Url("/flv/archive?camera=1&streams=video&startTime=" + std::to_string(asked));
    EXPECT_EQ("h264,320,240", e2e::ProbeVideo(play)) << server.Log();
    // Six seconds of the clip's 25 pictures a second, none missing.
    const std::vector<e2e::ProbedFrame> frames = e2e::ProbeFrames(play, 40, 150);
    ASSERT_EQ(150u, frames.size()) << server.Log();
    size_t bFrames = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        bFrames += frames[i].type == 'B';
        if (i > 0) {
            EXPECT_NEAR(0.04, frames[i].time - frames[i - 1].time, 0.002) << "picture " << i;
        }
    }
    EXPECT_TRUE(frames[0].key);
    EXPECT_GE(bFrames, 90u);
    const std::string requests = recorder.rtsp->RequestLog();
    EXPECT_NE(std::string::npos, requests.find("cam/playback?channel=1&starttime=")) << requests;
    EXPECT_EQ(0, server.Stop(SIGTERM, kEdgeStopBudget)) << server.Log();
}

// A Uniview device (LAPI): searched page by page on every request, listed
// and counted by day, and played from the asked time.
TEST(EdgeArchiveEndToEnd, GivenACameraWhoseArchiveIsAUniviewDevice_ThenItsRecordingsListCountByDayAndPlay) {
    const int kRecords = 199;  // with the clip's: two full pages, then one past the end
    Recorder recorder(kRecords, kvtest::HttpDevice::kUniview);
    ServerRun server;
    ASSERT_TRUE(StartWithRecorderArchive(server, 7, recorder.ArchiveUrl(recorder.device->port()))) << server.Output();
    const Json::Value records = WaitForRecentRecords(server, kRecords + 1, 60s);
    ASSERT_EQ(size_t(kRecords + 1), records.size()) << records << server.Log() << recorder.device->Output();
    const int64_t startTime = records[0]["startTime"].asInt64();
    const int64_t unit = startTime > 100000000000LL ? 1000 : 1;
    EXPECT_EQ(recorder.first * unit, startTime);
    EXPECT_FALSE(recorder.device->LinesWith("\"offset\": 200").empty()) << recorder.device->Output();

    const int64_t now = time(nullptr);
    const Json::Value days = JsonGet(server.Url("/archive/days?camera=1&startTime=" + std::to_string(now - 5 * 86400) +
                                                "&endTime=" + std::to_string(now + 3600)));
    ASSERT_TRUE(days.isArray()) << days;
    ASSERT_GE(days.size(), 1u) << days;
    int64_t counted = 0;
    for (const Json::Value& d : days) counted += d["recordsCount"].asInt64();
    EXPECT_GE(counted, 1) << days;

    const int64_t asked = (recorder.clipStart + 5) * unit;
    const std::string play = server.Url("/flv/archive?camera=1&streams=video&startTime=" + std::to_string(asked));
    EXPECT_EQ("h264,320,240", e2e::ProbeVideo(play)) << server.Log();
    const std::string requests = recorder.rtsp->RequestLog();
    EXPECT_NE(std::string::npos, requests.find("\"Range\": \"clock=" + CompactUtc(recorder.clipStart + 5) + "-" +
                                               CompactUtc(recorder.clipStart + 30) + "\""))
        << requests;
    EXPECT_EQ(0, server.Stop(SIGTERM, kEdgeStopBudget)) << server.Log();
}

// An ONVIF recorder (Profile G): its recording is found by searching the
// device's recording events, listed in two records, replayed over RTSP from
// the asked time with the ONVIF replay headers, and listed from the cache
// once the recorder is away.
TEST(EdgeArchiveEndToEnd, GivenACameraWhoseArchiveIsAnOnvifRecorder_ThenItsRecordingsListPlayAndOutliveTheRecorder) {
    kvtest::TempDir clipDir;
    ASSERT_TRUE(kvtest::MakeReplayClip(clipDir.file("clip.mp4"), 40));
    const int64_t clipStart = time(nullptr) - 300;
    const std::vector<std::pair<int64_t, int64_t>> recorded = {{clipStart, clipStart + 15}, {clipStart + 20, clipStart + 35}};
    kvtest::RtspServerOptions o;
    o.replayClip = clipDir.file("clip.mp4");
    o.replayClipStart = CompactUtc(clipStart);
    o.onvifReplay = true;
    o.replayRecords = recorded;
    kvtest::RtspServer rtsp(o);
    Json::Value d;
    d["users"]["admin"] = "nvr-pw";
    Json::Value rec;
    rec["token"] = "Recording_1";
    rec["replayUri"] = "rtsp://127.0.0.1:" + std::to_string(rtsp.port()) + "/onvif/replay/1";
    d["recordings"].append(rec);
    Json::Value& search = d["search"]["recordings"]["Recording_1"];
    for (const auto& r : recorded) {
        Json::Value on(Json::arrayValue), off(Json::arrayValue);
        on.append(Json::Int64(r.first)), on.append(true);
        off.append(Json::Int64(r.second)), off.append(false);
        search["events"].append(on), search["events"].append(off);
    }
    Json::Value track;
    track["token"] = "Video_1";
    track["type"] = "Video";
    track["from"] = Json::Int64(recorded.front().first);
    track["to"] = Json::Int64(recorded.back().second);
    search["tracks"].append(track);
    std::unique_ptr<kvtest::OnvifDevice> device(new kvtest::OnvifDevice(Json::FastWriter().write(d)));

    ServerRun server;
    const std::string url = "onvif://admin:nvr-pw@127.0.0.1:" + std::to_string(device->port()) +
                            "/?stream_map=1=VideoSource_1";
    ASSERT_TRUE(StartWithRecorderArchive(server, 8, url)) << server.Output();
    Json::Value records = WaitForRecentRecords(server, 2, 60s);
    ASSERT_EQ(2u, records.size()) << records << server.Log() << device->Output();
    const int64_t startTime = records[0]["startTime"].asInt64();
    const int64_t unit = startTime > 100000000000LL ? 1000 : 1;
    EXPECT_EQ(clipStart * unit, startTime);
    EXPECT_EQ(15 * unit, records[0]["duration"].asInt64()) << records[0];
    EXPECT_EQ((clipStart + 20) * unit, records[1]["startTime"].asInt64());

    const std::string play = server.Url("/flv/archive?camera=1&streams=video&startTime=" +
                                        std::to_string((clipStart + 5) * unit));
    EXPECT_EQ("h264,320,240", e2e::ProbeVideo(play)) << server.Log();
    const std::string requests = rtsp.RequestLog();
    EXPECT_NE(std::string::npos, requests.find("\"Range\": \"clock=" + CompactUtc(clipStart + 5) + "-" +
                                               CompactUtc(clipStart + 36) + "\""))
        << requests;
    EXPECT_NE(std::string::npos, requests.find("\"Require\": \"onvif-replay\"")) << requests;
    EXPECT_NE(std::string::npos, requests.find("\"Rate-Control\": \"no\"")) << requests;
    ASSERT_EQ(0, server.Stop(SIGTERM, kEdgeStopBudget)) << server.Log();
    EXPECT_EQ(32u, kvtest::ReadFile(server.WorkFile("cache/8/" + onvif::CacheFileName("Recording_1"))).size());

    // The recorder is away: the list comes from the cache.
    device.reset();
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    records = WaitForRecentRecords(server, 2, 30s);
    ASSERT_EQ(2u, records.size()) << server.Log();
    EXPECT_EQ(startTime, records[0]["startTime"].asInt64());
    EXPECT_EQ(0, server.Stop(SIGTERM, kEdgeStopBudget)) << server.Log();
}

// A device that speaks the device protocol keeps the recordings: listed from
// its answer (three slices, newest first) and played under its window.
TEST(EdgeArchiveEndToEnd, GivenACameraWhoseArchiveIsAKdspDevice_ThenItsRecordingsListAndPlay) {
    const int64_t first = (time(nullptr) - 3000) * 1000;
    Json::Value s;
    Json::Value& list = s["replies"]["archive.list"];
    for (int i = 5; i >= 0; --i) {
        Json::Value r(Json::arrayValue);
        r.append(Json::Int64(first + i * 120000));
        r.append(60000);
        list["archive"].append(r);
    }
    list["order"] = "desc";
    s["replies"]["archive.days"] = list;
    Json::Value& get = s["replies"]["archive.get"]["archive_stream"];
    get["record"].append(Json::Int64(first));
    get["record"].append(60000);
    get["fps"] = 25;
    kvtest::KdspPeer peer(Json::FastWriter().write(s));

    ServerRun server;
    ASSERT_TRUE(StartWithRecorderArchive(server, 9, peer.url() + "/?stream_map=1=cam1")) << server.Output();
    const Json::Value records = WaitForRecentRecords(server, 6, 30s);
    ASSERT_EQ(6u, records.size()) << records << server.Log();
    const int64_t startTime = records[0]["startTime"].asInt64();
    const int64_t unit = startTime > 100000000000LL ? 1 : 1000;  // ms per unit
    EXPECT_EQ(first / unit, startTime);
    EXPECT_EQ((first + 120000) / unit, records[1]["startTime"].asInt64());

    const std::string play =
        server.Url("/flv/archive?camera=1&streams=video&startTime=" + std::to_string((first + 10000) / unit));
    EXPECT_EQ("h264,320,240", e2e::ProbeVideo(play)) << server.Log();
    bool asked = false;
    for (const std::string& l : peer.LogLines())
        if (l.find("\"method\": \"archive.get\"") != std::string::npos &&
            l.find("\"begin\": " + std::to_string(first + 10000)) != std::string::npos)
            asked = true;
    EXPECT_TRUE(asked) << kvtest::ReadFile(peer.dir() + "/device.log");
    EXPECT_EQ(0, server.Stop(SIGTERM, kEdgeStopBudget)) << server.Log();
}

}  // namespace
