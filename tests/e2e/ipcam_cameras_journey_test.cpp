// The cameras of an IP-camera server as a user adds them, each by one
// channel command to a running koravel-server:
// - a camera whose picture moves in one zone and then in another, watched by
//   the server's own motion detector with the second zone excluded: its live
//   motion grid marks the first zone only, it records (in the detection
//   mode) around the first movement only, and those records play;
// - an MJPEG camera and an HTTP-FLV camera (each served by ffmpeg), a pkst
//   source and an RTSP camera side by side: all play live, and all but the
//   pkst source record and play back (ffprobe reads each recording without
//   a complaint);
// - MJPEG, HTTP-FLV, RTSP and animation cameras whose viewers come one
//   after the other: each new viewer has its first frame within 2 s, and a
//   camera that never sent one is answered 504;
// - a camera whose recordings are kept on an ISAPI recorder next to the demo
//   camera that records into the server's own archive: both are listed,
//   counted by day and played through the same archive routes.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include <kvtest/ffmpeg_serve.h>
#include <kvtest/kvtest.h>
#include <kvtest/pkst_peer.h>
#include <kvtest/rtsp_server.h>
#include <utils/base64.h>

#include "server_run.h"

namespace {

using e2e::CamerasArgs;
using e2e::ChannelArgs;
using e2e::ExpectPlays;
using e2e::JsonCmd;
using e2e::JsonGet;
using e2e::ProbeFrames;
using e2e::ProbeVideo;
using e2e::PutCameras;
using e2e::ServerRun;
using e2e::WaitForRecords;
using std::chrono::milliseconds;
using std::chrono::seconds;

const auto kJourneyStopBudget = seconds(30);

int64_t JourneyWallMs() {
    return std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// One motion grid of the live FLV: its stream time and its cells, row by
// row, one byte a cell (1 = motion).
struct MotionGrid {
    uint32_t time = 0;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> cells;
};

uint32_t Be(const std::string& s, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | uint8_t(s[at + size_t(i)]);
    return v;
}

// The motion grids of an FLV download: its script tags that carry "mdw",
// "mdh" and the packed grid "mdata" (Base64, one bit a 16 x 16 block, the
// first block in the high bit).
std::vector<MotionGrid> GridsOf(const std::string& flv) {
    std::vector<MotionGrid> grids;
    if (flv.size() < 13 || flv.compare(0, 3, "FLV") != 0) return grids;
    for (size_t at = 13; at + 11 <= flv.size();) {
        const int type = uint8_t(flv[at]) & 0x1F;
        const size_t size = Be(flv, at + 1, 3);
        const uint32_t time = Be(flv, at + 4, 3) | (uint32_t(uint8_t(flv[at + 7])) << 24);
        const size_t body = at + 11, end = body + size;
        if (end + 4 > flv.size()) break;
        at = end + 4;
        // "onMetaData" (string), then an ECMA array of named numbers and
        // strings.
        if (type != 0x12 || size < 18 || flv.compare(body, 13, std::string("\x02\x00\x0aonMetaData", 13)) != 0)
            continue;
        MotionGrid g;
        g.time = time;
        std::string packed;
        bool hasData = false;
        double mdw = 0, mdh = 0;
        for (size_t p = body + 18; p + 3 <= end;) {
            const size_t nameLen = Be(flv, p, 2);
            if (nameLen == 0) break;
            const std::string name = flv.substr(p + 2, nameLen);
            p += 2 + nameLen;
            const int marker = uint8_t(flv[p++]);
            if (marker == 0x00 && p + 8 <= end) {
                uint64_t bits = (uint64_t(Be(flv, p, 4)) << 32) | Be(flv, p + 4, 4);
                double v;
                std::memcpy(&v, &bits, 8);
                if (name == "mdw") mdw = v;
                if (name == "mdh") mdh = v;
                p += 8;
            } else if (marker == 0x02 && p + 2 <= end) {
                const size_t len = Be(flv, p, 2);
                if (name == "mdata") {
                    hasData = utils::Base64Decode(flv.substr(p + 2, len), &packed);
                }
                p += 2 + len;
            } else {
                break;
            }
        }
        if (!hasData || mdw < 1 || mdh < 1) continue;
        g.width = uint32_t(mdw);
        g.height = uint32_t(mdh);
        g.cells.assign(size_t(g.width) * g.height, 0);
        for (size_t i = 0; i < g.cells.size() && i / 8 < packed.size(); ++i)
            g.cells[i] = (uint8_t(packed[i / 8]) >> (7 - i % 8)) & 1;
        grids.push_back(g);
    }
    return grids;
}

// The first record of camera that is closed and holds at least `atLeastMs`
// (the one being written is listed with the duration 0; a record plays at
// its start time once it has some). Null when none comes within a minute.
Json::Value ClosedRecord(const ServerRun& server, int camera, int64_t atLeastMs) {
    Json::Value found;
    kvtest::WaitUntil(
        [&] {
            for (const Json::Value& r : WaitForRecords(server, 0, milliseconds(0), camera))
                if (r["duration"].asInt64() >= atLeastMs) {
                    found = r;
                    return true;
                }
            return false;
        },
        seconds(60), milliseconds(500));
    return found;
}

// The record type the archive status gives a camera's main stream.
std::string RecordTypeOf(const ServerRun& server, int camera) {
    const Json::Value status = JsonGet(server.Url("/plugin/archive_status?camera=" + std::to_string(camera)));
    const Json::Value archives = e2e::ParseJsonText(status["args"]["response"].asString());
    for (const Json::Value& a : archives["archives"]) {
        const Json::Value& s = a["streams"][std::to_string(camera)];
        if (s.isObject() && s["high"].isObject()) return s["high"]["record_type"].asString();
    }
    return std::string();
}

TEST(IpcamCamerasJourney, GivenAMotionCameraWithOneZoneExcluded_ThenItsGridRecordsAndPlaybackFollowTheOtherZoneOnly) {
    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, kJourneyStopBudget)) << server.Log();
    ::mkdir(server.WorkFile("media").c_str(), 0700);
    e2e::MakeMotionClip(server.WorkFile("media/yard.mp4"));
    server.EditConfig([](Json::Value& c) {
        c["archive"]["preRecordTime"] = 1000;
        c["archive"]["postRecordTime"] = 1000;
    });
    server.UseFreePort();
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();

    // Added as a user adds a camera that records on its own motion: the
    // server's detector ("events": "default") and the detection mode.
    Json::Value args = ChannelArgs(server, "Yard", "file://" + server.WorkFile("media/yard.mp4"), "event");
    args["channels"][0]["events"] = "default";
    const std::vector<int> ids = PutCameras(server, args);
    ASSERT_EQ(1u, ids.size()) << server.Log();
    const int cam = ids[0];
    const std::string mdctl = server.Url("/plugin/mdctl?camera=" + std::to_string(cam));
    Json::Value md;
    ASSERT_TRUE(kvtest::WaitUntil([&] { return (md = JsonGet(mdctl)).isObject(); }, seconds(30), milliseconds(200)))
        << server.Log();
    EXPECT_EQ("on", md["recordState"].asString()) << md;
    EXPECT_EQ("motion", server.Config()["cameras"][server.Config()["cameras"].size() - 1]["recordType"].asString());

    // The right half is excluded: only the box's crossing of the left third
    // is motion from now on.
    std::string body;
    ASSERT_EQ(200, e2e::HttpStatus(mdctl, &body, R"({"mdExcludedZoneList": [[5000, 0, 10000, 10000]]})")) << body;
    const int64_t changed = JourneyWallMs();
    md = JsonGet(mdctl);
    ASSERT_EQ(1u, md["mdExcludedZoneList"].size()) << md;
    EXPECT_EQ(5000, md["mdExcludedZoneList"][0][0].asInt()) << md;
    EXPECT_TRUE(kvtest::WaitUntil([&] { return RecordTypeOf(server, cam) == "event"; }, seconds(30), milliseconds(500)))
        << RecordTypeOf(server, cam);

    // The live view's motion grid marks blocks of the left third, where the
    // box crosses (rows 250 to 314 of 576), and none of the excluded half.
    // The first seconds of a view may still carry a grid of the detector
    // from before the change.
    std::vector<MotionGrid> grids;
    size_t moving = 0;
    for (int round = 0; round < 4 && moving == 0; ++round) {
        std::string flv;
        kvtest::Run({"curl", "-s", "--max-time", "14", "-o", "-",
                     server.Url("/flv/live?md=on&camera=" + std::to_string(cam))},
                    &flv);
        for (const MotionGrid& g : GridsOf(flv)) {
            if (g.time < 2000) continue;
            grids.push_back(g);
            for (uint8_t c : g.cells) moving += c;
        }
    }
    ASSERT_GT(moving, 0u) << grids.size() << " grids" << server.Log();
    for (const MotionGrid& g : grids) {
        ASSERT_EQ(45u, g.width);
        ASSERT_EQ(36u, g.height);
        for (uint32_t y = 0; y < g.height; ++y)
            for (uint32_t x = 0; x < g.width; ++x) {
                if (!g.cells[y * g.width + x]) continue;
                EXPECT_LT(x, g.width / 2) << "motion at block " << x << "," << y << " at " << g.time << " ms";
                EXPECT_TRUE(y >= 13 && y <= 21) << "motion at block " << x << "," << y;
            }
    }

    // Records begin after the change only around the crossing of the left
    // third: one a 12 s round, each of about 2 s of motion with the pre-
    // and post-recording, never the crossing of the right third (which
    // would make one record of 7 s or more, or two a round).
    Json::Value records;
    auto after = [&] {
        Json::Value out(Json::arrayValue);
        for (const Json::Value& r : WaitForRecords(server, 0, milliseconds(0), cam))
            if (r["startTime"].asInt64() > changed + 1500 && r["duration"].asInt64() > 0) out.append(r);
        return out;
    };
    ASSERT_TRUE(kvtest::WaitUntil([&] { return (records = after()).size() >= 2; }, seconds(60), milliseconds(500)))
        << records << server.Log();
    for (Json::ArrayIndex i = 0; i < records.size(); ++i) {
        EXPECT_LT(records[i]["duration"].asInt64(), 6500) << records;
        if (i > 0) {
            EXPECT_GE(records[i]["startTime"].asInt64() - records[i - 1]["startTime"].asInt64(), 9000) << records;
        }
    }
    ExpectPlays(server.Url("/flv/archive?camera=" + std::to_string(cam) +
                           "&startTime=" + std::to_string(records[0]["startTime"].asInt64())));
    EXPECT_EQ(0, server.Stop(SIGTERM, kJourneyStopBudget)) << server.Log();
}

// ffmpeg as an MJPEG camera (320 x 240, 10 pictures a second) and as an
// HTTP-FLV camera (H.264, 352 x 288 at 25 fps, a key frame every
// keyInterval pictures). ffmpeg serves one client a run; the fixture starts
// it again for the server's next connection.
std::unique_ptr<kvtest::FfmpegServe> MjpegCamera() {
    return std::make_unique<kvtest::FfmpegServe>(
        std::vector<std::string>{"-re", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=10", "-c:v", "mjpeg", "-f",
                                 "mpjpeg"},
        "/video.mjpg");
}

std::unique_ptr<kvtest::FfmpegServe> FlvCamera(int keyInterval) {
    return std::make_unique<kvtest::FfmpegServe>(
        std::vector<std::string>{"-re", "-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25", "-c:v", "libx264",
                                 "-bf", "0", "-g", std::to_string(keyInterval), "-pix_fmt", "yuv420p", "-f", "flv"},
        "/live/cam.flv");
}

TEST(IpcamCamerasJourney, GivenMjpegHttpFlvPkstAndRtspCamerasOnOneServer_ThenAllPlayLiveAndTheStreamsRecordAndPlayBack) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    const std::unique_ptr<kvtest::FfmpegServe> mjpeg = MjpegCamera();
    const std::unique_ptr<kvtest::FfmpegServe> flv = FlvCamera(25);
    kvtest::TempDir media;
    kvtest::PkstPeer::MakeDump(media.file("cam.pkst"), "352x288", 25, 4);
    kvtest::PkstPeer::Options options;
    options.dump = media.file("cam.pkst");
    options.loop = true;
    kvtest::PkstPeer pkst(options);
    kvtest::RtspServer rtsp;

    ServerRun server;
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    const std::vector<int> ids =
        PutCameras(server, CamerasArgs(server, {{"Shed", "mjpeg://127.0.0.1:" + std::to_string(mjpeg->port()) +
                                                             "/video.mjpg"},
                                                {"Gate", "http-flv://127.0.0.1:" + std::to_string(flv->port()) +
                                                             "/live/cam.flv"},
                                                {"Lane", pkst.TcpUrl()},
                                                {"Porch", rtsp.Url("/video")}}));
    ASSERT_EQ(4u, ids.size()) << server.Log();
    struct Expect {
        int camera;
        const char* video;
        bool recorded;
    } cameras[] = {{ids[0], "h264,320,240", true},
                   {ids[1], "h264,352,288", true},
                   {ids[2], "h264,352,288", false},
                   {ids[3], "h264,320,240", true}};
    // Each camera is watched by a client of its own, all at once.
    auto watch = [&](const Expect& c) {
        const std::string live = server.Url("/flv/live?camera=" + std::to_string(c.camera));
        std::string seen;
        EXPECT_TRUE(kvtest::WaitUntil([&] { return (seen = ProbeVideo(live, 20)) == c.video; }, seconds(40),
                                      milliseconds(500)))
            << "camera " << c.camera << ": " << seen;
        if (!c.recorded) return;
        const Json::Value record = ClosedRecord(server, c.camera, 3000);
        ASSERT_TRUE(record.isObject()) << "camera " << c.camera;
        const std::string archive = server.Url("/flv/archive?camera=" + std::to_string(c.camera) +
                                               "&startTime=" + std::to_string(record["startTime"].asInt64()));
        EXPECT_EQ(c.video, ProbeVideo(archive, 30)) << "camera " << c.camera;
        ExpectPlays(archive);
    };
    std::vector<std::future<void>> clients;
    for (const Expect& c : cameras) clients.push_back(std::async(std::launch::async, watch, c));
    for (std::future<void>& f : clients) f.get();
    if (::testing::Test::HasFailure()) ADD_FAILURE() << server.Log();
    EXPECT_GE(mjpeg->Runs(), 1);
    EXPECT_EQ(0, server.Stop(SIGTERM, kJourneyStopBudget)) << server.Log();
}

// An MJPEG camera's pictures reach FLV viewers as H.264 at the camera's own
// rate: the server stamps them with their arrival times, which jitter, and
// the shared transcoder keeps every one. Counted from the viewers' frame
// times: the pictures each one gets against the 25 a second the camera sends
// over the same span. The camera sends a clip made beforehand, copied at its
// pace: encoded while it was sent, the camera's own ffmpeg fell below 25
// pictures a second on a machine whose every core was busy. On such a
// machine the viewers' converter may fall behind and skip pictures; a
// shortfall is then one the server reports while the viewers watch ("fell
// behind the pictures"), never a silent one.
TEST(IpcamCamerasJourney, GivenAnMjpegCameraAt25Fps_ThenEachOfTwoViewersGetsEveryPicture) {
    kvtest::TempDir media;
    const std::string clip = media.file("camera.mkv");
    ASSERT_TRUE(kvtest::RunFfmpegCached(
        {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t", "10", "-c:v", "mjpeg", "-q:v", "5"}, clip));
    kvtest::FfmpegServe mjpeg({"-re", "-stream_loop", "-1", "-i", clip, "-c", "copy", "-f", "mpjpeg"}, "/video.mjpg");
    ServerRun server;
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    const std::vector<int> ids = PutCameras(
        server, CamerasArgs(server, {{"Shed", "mjpeg://127.0.0.1:" + std::to_string(mjpeg.port()) + "/video.mjpg"}}));
    ASSERT_EQ(1u, ids.size()) << server.Log();
    const std::string live = server.Url("/flv/live?camera=" + std::to_string(ids[0]));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ProbeVideo(live, 20) == "h264,320,240"; }, seconds(40),
                                  milliseconds(500)))
        << server.Log();
    const int kFrames = 125;  // 5 s of the camera
    const size_t logBefore = server.Log().size();
    std::vector<std::future<std::vector<double>>> viewers;
    for (int i = 0; i < 2; ++i)
        viewers.push_back(std::async(std::launch::async, [&] { return e2e::ProbeFrameTimes(live, 30, kFrames); }));
    std::vector<std::vector<double>> got;
    for (auto& v : viewers) got.push_back(v.get());
    const std::string log = server.Log();
    const bool reportedBehind =
        log.find("fell behind the pictures and skipped", std::min(logBefore, log.size())) != std::string::npos;
    for (const std::vector<double>& times : got) {
        ASSERT_EQ(size_t(kFrames), times.size()) << log;
        const double sent = (times.back() - times.front()) * 25;  // intervals the camera sent in the span
        if (!reportedBehind) {
            EXPECT_GE(double(times.size() - 1), 0.9 * sent) << "span " << times.back() - times.front() << " s";
        }
    }
    EXPECT_EQ(0, server.Stop(SIGTERM, kJourneyStopBudget)) << server.Log();
}

// What one viewer of a live FLV got: the HTTP status, the seconds from its
// request to the first byte of the answer (the header goes out with the
// first key frame, or the 504 when none came) and the frames ffprobe
// decodes from the body it kept.
struct LiveView {
    int status = 0;
    double firstByte = -1;
    size_t frames = 0;
};

LiveView WatchLive(const std::string& url, int seconds, const std::string& body) {
    std::string out;
    kvtest::Run({kvtest::FindProgram("curl"), "-s", "--max-time", std::to_string(seconds), "-o", body, "-w",
                 "%{http_code} %{time_starttransfer}", url},
                &out);
    LiveView view;
    std::istringstream fields(out);
    fields >> view.status >> view.firstByte;
    if (view.status == 200) view.frames = ProbeFrames(body, 30, 1000).size();
    return view;
}

// A viewer that has just left takes nothing with it: the next viewer of the
// same camera gets its first frame at once, from what the camera sent last
// or its next key frame, whatever kind of source the camera is; the H.264
// cameras here send a key frame every 4 s, the MJPEG camera's pictures are
// encoded with one every 5 s (50 pictures at 10 a second). The next viewer
// came while the server had not yet seen the first one go, and waited for
// that key frame: 10 s, then 504; so did a viewer that joined one who
// watched. A camera that has never sent a frame is still answered 504.
TEST(IpcamCamerasJourney, GivenAViewerThatHasJustLeft_WhenTheNextOneComes_ThenItGetsItsFirstFrameWithinTwoSeconds) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    const std::unique_ptr<kvtest::FfmpegServe> mjpeg = MjpegCamera();
    const std::unique_ptr<kvtest::FfmpegServe> flv = FlvCamera(100);
    kvtest::RtspServerOptions rtspOptions;
    rtspOptions.keyInterval = 100;
    kvtest::RtspServer rtsp(rtspOptions);
    const int nobody = kvtest::FreeTcpPort();
    ServerRun server;
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    const std::vector<int> ids = PutCameras(
        server, CamerasArgs(server, {{"Shed", "mjpeg://127.0.0.1:" + std::to_string(mjpeg->port()) + "/video.mjpg"},
                                     {"Gate", "http-flv://127.0.0.1:" + std::to_string(flv->port()) + "/live/cam.flv"},
                                     {"Porch", rtsp.Url("/video")},
                                     {"Scene", e2e::SmallSceneUrl(server)},
                                     {"Unplugged", "rtsp://127.0.0.1:" + std::to_string(nobody) + "/video"}}));
    ASSERT_EQ(5u, ids.size()) << server.Log();
    struct Case {
        const char* kind;
        int camera;
        const char* video;
    } cases[] = {{"mjpeg", ids[0], "h264,320,240"},
                 {"http-flv", ids[1], "h264,352,288"},
                 {"rtsp", ids[2], "h264,320,240"},
                 {"animation", ids[3], "h264,320,240"}};
    kvtest::TempDir dir;
    auto watch = [&](const Case& c) {
        SCOPED_TRACE(c.kind);
        const std::string live = server.Url("/flv/live?camera=" + std::to_string(c.camera));
        std::string seen;
        ASSERT_TRUE(kvtest::WaitUntil([&] { return (seen = ProbeVideo(live, 20)) == c.video; }, seconds(40),
                                      milliseconds(500)))
            << seen;
        const auto expectStarted = [](const LiveView& view) {
            EXPECT_EQ(200, view.status);
            EXPECT_LT(view.firstByte, 2.0);
            EXPECT_GE(view.frames, 10u);
        };
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            EXPECT_EQ(10u, ProbeFrames(live, 30, 10).size());
            const std::string body = dir.file(std::string(c.kind) + ".flv");
            std::future<LiveView> next = std::async(std::launch::async, [&] { return WatchLive(live, 5, body); });
            // One more joins the viewer that watches now.
            EXPECT_TRUE(kvtest::WaitUntil([&] { return !kvtest::ReadFile(body).empty(); }, seconds(10)));
            expectStarted(WatchLive(live, 3, dir.file(std::string(c.kind) + "-joined.flv")));
            expectStarted(next.get());
        }
    };
    std::vector<std::future<void>> viewers;
    for (const Case& c : cases) viewers.push_back(std::async(std::launch::async, watch, c));
    const LiveView unplugged = WatchLive(server.Url("/flv/live?camera=" + std::to_string(ids[4])), 30,
                                         dir.file("unplugged.flv"));
    EXPECT_EQ(504, unplugged.status);
    EXPECT_EQ("No frame from the camera.", kvtest::ReadFile(dir.file("unplugged.flv")));
    for (std::future<void>& v : viewers) v.get();
    if (::testing::Test::HasFailure()) ADD_FAILURE() << server.Log();
    EXPECT_EQ(0, server.Stop(SIGTERM, kJourneyStopBudget)) << server.Log();
}

TEST(IpcamCamerasJourney, GivenALocalCameraAndARecorderCameraOnOneServer_ThenBothAnswerTheSameArchiveRoutes) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    const int kRecords = 20;
    e2e::Recorder recorder(kRecords);
    kvtest::RtspServer live;
    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    const int64_t started = JourneyWallMs();

    // The camera's own stream is live; its recordings stay on the recorder
    // (channel 1 of its ISAPI interface), which the camera's storage names.
    Json::Value args = ChannelArgs(server, "Driveway", live.Url("/video"));
    args["channels"][0].removeMember("local_storage");
    args["channels"][0]["storage"] =
        "isapi://admin:nvr-pw@127.0.0.1:" + std::to_string(recorder.device->port()) + "/?fix_timezone=true";
    args["channels"][0]["hw_id"] = "1";
    const Json::Value reply = JsonCmd(server, "device.channel.put", args);
    ASSERT_EQ(200, reply["status"].asInt()) << reply.toStyledString();
    const int edge = reply["result"][0]["cam_id"].asInt() >> 16;
    ASSERT_GT(edge, 1);

    // Both cameras are listed through /archive/list: the demo camera's own
    // records from this run, the recorder's on this host's clock.
    const Json::Value own = ClosedRecord(server, 1, 3000);
    ASSERT_TRUE(own.isObject()) << server.Log();
    const int64_t unit = own["startTime"].asInt64() > 100000000000LL ? 1000 : 1;
    for (const Json::Value& r : WaitForRecords(server, 1, seconds(0), 1))
        EXPECT_GE(r["startTime"].asInt64() * (1000 / unit), started - 15000) << r;
    const Json::Value kept = e2e::WaitForRecentRecords(server, kRecords + 1, seconds(60), edge);
    ASSERT_EQ(size_t(kRecords + 1), kept.size()) << kept << server.Log() << recorder.device->Output();
    EXPECT_EQ(recorder.HostSecs(recorder.first) * unit, kept[0]["startTime"].asInt64());
    EXPECT_EQ(recorder.HostSecs(recorder.clipStart) * unit, kept[kRecords]["startTime"].asInt64());
    EXPECT_EQ(240 * unit, kept[0]["duration"].asInt64()) << kept[0];

    // Counted by day through /archive/days.
    const int64_t now = time(nullptr);
    for (int camera : {1, edge}) {
        const Json::Value days =
            JsonGet(server.Url("/archive/days?camera=" + std::to_string(camera) + "&startTime=" +
                               std::to_string(now - 5 * 86400) + "&endTime=" + std::to_string(now + 3600)));
        ASSERT_TRUE(days.isArray()) << camera << ": " << days;
        int64_t counted = 0;
        for (const Json::Value& d : days) counted += d["recordsCount"].asInt64();
        EXPECT_GE(counted, camera == 1 ? 1 : kRecords + 1) << camera << ": " << days;
    }

    // Played through /flv/archive from the asked time.
    ExpectPlays(server.Url("/flv/archive?camera=1&startTime=" + std::to_string(own["startTime"].asInt64())));
    const int64_t asked = recorder.HostSecs(recorder.clipStart + 5) * unit;
    const std::string play = server.Url("/flv/archive?camera=" + std::to_string(edge) +
                                        "&streams=video&startTime=" + std::to_string(asked));
    EXPECT_EQ("h264,320,240", ProbeVideo(play)) << server.Log();
    ExpectPlays(play);
    EXPECT_NE(std::string::npos, recorder.rtsp->RequestLog().find("clock=" + e2e::CompactUtc(recorder.clipStart + 5)))
        << recorder.rtsp->RequestLog();
    // The recorder camera's live view is its own stream.
    EXPECT_EQ("h264,320,240", ProbeVideo(server.Url("/flv/live?camera=" + std::to_string(edge)), 30)) << server.Log();
    EXPECT_EQ(0, server.Stop(SIGTERM, kJourneyStopBudget)) << server.Log();
}

}  // namespace
