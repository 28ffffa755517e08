// Cameras whose media is not the usual picture with or without sound, and
// views that ask more of a camera's picture than it sends, as a running
// koravel-server serves them: a camera with only sound is online and played
// live; a live view and the records go on across changes of the picture's
// size; a zoomed view is converted where the camera's codec needs it; a live
// view's converted sound starts with its picture; a view or a record with
// only pictures or only sound says so to its player.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <kvtest/ffmpeg_serve.h>
#include <kvtest/kvtest.h>
#include <kvtest/rtsp_server.h>

#include "flv_test_util.h"
#include "server_run.h"

namespace {

using e2e::ServerRun;
using std::chrono::seconds;

// How many seconds a file plays, as ffprobe reads it (0 when it cannot).
double PlayedSeconds(const std::string& file) {
    std::string out;
    kvtest::Run({kvtest::FindProgram("ffprobe"), "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                 file},
                &out);
    try {
        return std::stod(out);
    } catch (const std::exception&) {
        return 0;
    }
}

// The tracks ffprobe finds in url when asked to look at a minute of it, one
// codec type a line ("video", "audio"), within `seconds`: empty when it took
// longer.
std::string TracksWithin(const std::string& url, int seconds) {
    std::string out;
    kvtest::Run({kvtest::FindProgram("timeout"), std::to_string(seconds), kvtest::FindProgram("ffprobe"), "-v", "error",
                 "-show_entries", "stream=codec_type", "-of", "csv=p=0", url},
                &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// A view or a record of a camera with pictures and no sound, or with sound
// and no pictures, has the one track its header says: ffprobe (as every
// libavformat player: ffplay, mpv) knows it within its own probing time (5 s
// of the stream, which a view and a record send at the camera's pace), and
// finds no other. The stream's one onMetaData names no absent track (an
// empty object after the first frame told libavformat at once, and every
// browser player took it for a new stream).
TEST(CameraViewsE2E, GivenCamerasWithOnlyPicturesOrOnlySound_ThenFfprobeKnowsTheTracksOfTheirViewsAndRecordsAtOnce) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    kvtest::RtspServer rtsp;
    kvtest::FfmpegServe mjpeg({"-re", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=10", "-c:v", "mjpeg", "-f",
                               "mpjpeg"},
                              "/video.mjpg");
    struct Camera {
        std::string name, url, tracks;
        int id = 0;
    };
    std::vector<Camera> cameras = {{"h264", rtsp.Url("/video"), "video"},
                                   {"mjpeg", "mjpeg://127.0.0.1:" + std::to_string(mjpeg.port()) + "/video.mjpg", "video"},
                                   {"intercom", rtsp.Url("/audio"), "audio"}};
    ServerRun server;
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    ASSERT_TRUE(e2e::PutCamerasOf(server, cameras)) << server.Log();

    for (const Camera& c : cameras) {
        SCOPED_TRACE(c.name);
        const std::string id = std::to_string(c.id);
        // More recorded than the reader is given time for.
        auto recorded = [](const Json::Value& r) {
            int64_t total = 0;
            for (const Json::Value& x : r) total += x["duration"].asInt64();
            return total >= 20000;
        };
        const Json::Value records = e2e::WaitForRecordsWhere(server, c.id, recorded, seconds(120));
        ASSERT_TRUE(recorded(records)) << records.toStyledString() << server.Log();
        const int64_t start = records[0]["startTime"].asInt64();
        EXPECT_EQ(c.tracks, TracksWithin(server.Url("/flv/live?camera=" + id), 15)) << server.Log();
        EXPECT_EQ(c.tracks, TracksWithin(server.Url("/flv/archive?camera=" + id + "&startTime=" +
                                                    std::to_string(start) + "&endTime=" + std::to_string(start + 60000)),
                                         15))
            << server.Log();
    }
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

// Reads the FLV at argv[1] as it comes, for at most argv[2] seconds, and
// prints how long the first picture (or, with argv[3] "sound", the first
// sound frame) took from the request, in ms, then one line per picture (or
// sound frame): when its tag was read whole (ms from the first) and its time
// (ms from the first).
const char* const kTagArrivals = R"(
import sys, time, urllib.request
kind = 8 if len(sys.argv) > 3 and sys.argv[3] == 'sound' else 9
asked = time.monotonic() * 1000
end = time.monotonic() + float(sys.argv[2])
body = urllib.request.urlopen(sys.argv[1], timeout=30)
body.read(13)
first = None
while time.monotonic() < end:
    head = body.read(11)
    if len(head) < 11:
        break
    size = int.from_bytes(head[1:4], 'big')
    data = body.read(size + 4)
    at = time.monotonic() * 1000
    stamp = int.from_bytes(head[4:7], 'big') | head[7] << 24
    # A picture (not its decoder configuration) or a sound frame.
    if head[0] != kind or len(data) < 2 or (kind == 9 and data[1] != 1) or (kind == 8 and data[0] >> 4 == 10 and data[1] != 1):
        continue
    if first is None:
        first = (at, stamp)
        print('%d' % (at - asked), flush=True)
    print('%d %d' % (at - first[0], stamp - first[1]), flush=True)
)";

// At the default rate (the recorded pace) a record's pictures, or the sounds
// of a record without pictures, come by their own times: none more than a
// second before its time, counted from the first, for a camera of a picture
// every 2 s, one of 12 a second and one of sound alone. They came 25 at a
// time and then waited: the 2 s camera's first 50 s of record at once.
TEST(CameraViewsE2E, GivenRecordsOfSlowFastAndSoundOnlyCameras_WhenPlayedAtTheDefaultRate_ThenNothingComesEarly) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    kvtest::RtspServerOptions slow, twelve;
    slow.secondsPerPicture = 2;
    slow.keyInterval = 1;
    twelve.fps = 12;
    twelve.keyInterval = 24;
    kvtest::RtspServer slowCamera(slow), twelveCamera(twelve);
    struct Camera {
        std::string name, url;
        int id = 0;
        bool sound = false;
    };
    std::vector<Camera> cameras = {{"every2s", slowCamera.Url("/video")},
                                   {"twelve", twelveCamera.Url("/video")},
                                   {"sound", twelveCamera.Url("/audio"), 0, true}};
    ServerRun server;
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
    server.EditConfig([](Json::Value& c) {
        (c.isMember("archive") ? c["archive"] : c["archives"][0])["maxFragmentDuration"] = 30;
    });
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_TRUE(e2e::PutCamerasOf(server, cameras)) << server.Log();
    kvtest::TempDir dir;
    kvtest::WriteFile(dir.file("arrivals.py"), kTagArrivals);
    for (const Camera& c : cameras) {
        SCOPED_TRACE(c.name);
        auto recorded = [](const Json::Value& r) { return r.size() > 0 && r[0]["duration"].asInt64() >= 20000; };
        const Json::Value records = e2e::WaitForRecordsWhere(server, c.id, recorded, seconds(150));
        ASSERT_TRUE(recorded(records)) << records.toStyledString() << server.Log();
        const std::string url = server.Url("/flv/archive?camera=" + std::to_string(c.id) +
                                           "&startTime=" + records[0]["startTime"].asString());
        std::string out;
        ASSERT_EQ(0, kvtest::Run({kvtest::DebianPython(), dir.file("arrivals.py"), url, "12",
                                  c.sound ? "sound" : "pictures"},
                                 &out))
            << out;
        std::istringstream lines(out);
        int64_t firstAfter = -1, at = 0, time = 0, early = 0, last = 0;
        size_t n = 0;
        lines >> firstAfter;
        // The record's first picture comes as soon as the record is found and read.
        EXPECT_GE(firstAfter, 0) << out;
        EXPECT_LE(firstAfter, 2000) << "ms to the first" << out;
        while (lines >> at >> time) {
            early = std::max(early, time - at);
            last = time;
            ++n;
        }
        EXPECT_GE(n, c.sound ? 200u : 5u) << out;
        EXPECT_GE(last, 9000) << "the record's first 10 s or so were read" << out;
        EXPECT_LE(early, 1000) << "ms before its time" << out;
    }
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

TEST(CameraViewsE2E, GivenACameraThatSendsOnlySound_ThenItIsOnlinePlaysLiveWithoutRestartsAndIsRecorded) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    kvtest::RtspServer camera;
    ServerRun server;
    int cam = 0;
    ASSERT_NO_FATAL_FAILURE(e2e::StartWithCamera(server, "Intercom", camera.Url("/audio"), &cam));
    const std::string id = std::to_string(cam);
    auto online = [&] {
        const Json::Value info = e2e::JsonGet(server.Url("/streams/info"));
        return info.size() == 1 && info[0]["online"].asBool();
    };
    ASSERT_TRUE(kvtest::WaitUntil(online, seconds(30))) << server.Log();

    // Both kinds of view: sound and no video track. The second lasts longer
    // than the stream watch lets a silent camera be.
    struct View {
        std::string path;
        double seconds;
    } const views[] = {{"/flv/live?camera=" + id + "&duration=3", 2},
                       {"/flv/live?camera=" + id + "&streams=audio&duration=30", 29}};
    for (const View& v : views) {
        SCOPED_TRACE(v.path);
        std::string flv;
        ASSERT_EQ(200, e2e::HttpStatus(server.Url(v.path), &flv, {}, 60)) << flv << server.Log();
        const std::string file = server.WorkFile("intercom.flv");
        kvtest::WriteFile(file, flv);
        EXPECT_NE("", e2e::ProbeAudio(file)) << server.Log();
        EXPECT_EQ("", e2e::ProbeVideo(file));
        EXPECT_GE(PlayedSeconds(file), v.seconds);
    }
    EXPECT_EQ(0u, e2e::CountOf(server.Log(), "Restart MSE[s#" + id + ".")) << server.Log();
    EXPECT_TRUE(online());
    // Its state is what happened, and its ledger of pictures is there (it
    // had none at all): none received, none lost.
    const Json::Value info = e2e::JsonGet(server.Url("/streams/info"));
    ASSERT_EQ(1u, info.size());
    EXPECT_EQ("online", info[0]["state"].asString()) << info.toStyledString();
    EXPECT_TRUE(info[0].isMember("ledger")) << info.toStyledString();
    EXPECT_EQ(0u, info[0]["ledger"]["received"].asUInt64()) << info.toStyledString();
    EXPECT_EQ(0u, info[0]["dropped_frames"].asUInt64()) << info.toStyledString();

    // Its records list and play their sound.
    const Json::Value records = e2e::WaitForRecordsWhere(
        server, cam, [](const Json::Value& r) { return r.size() > 0 && r[0]["duration"].asInt64() >= 5000; },
        seconds(90));
    ASSERT_GT(records.size(), 0u) << server.Log();
    const int64_t start = records[0]["startTime"].asInt64(), duration = records[0]["duration"].asInt64();
    std::string flv;
    ASSERT_EQ(200, e2e::HttpStatus(server.Url("/flv/archive?camera=" + id + "&startTime=" + std::to_string(start) +
                                              "&endTime=" + std::to_string(start + duration)),
                                   &flv, {}, 60))
        << flv << server.Log();
    const std::string file = server.WorkFile("record.flv");
    kvtest::WriteFile(file, flv);
    EXPECT_NE("", e2e::ProbeAudio(file)) << server.Log();
    EXPECT_GE(PlayedSeconds(file), 0.9 * double(duration) / 1000) << flv.size() << " bytes\n" << server.Log();
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

// The size of each picture ffprobe decodes from a file, "WxH", in order.
std::vector<std::string> PictureSizes(const std::string& file) {
    std::string out;
    kvtest::Run({kvtest::FindProgram("ffprobe"), "-v", "error", "-select_streams", "v", "-show_entries",
                 "frame=width,height", "-of", "csv=p=0:s=x", file},
                &out);
    std::vector<std::string> sizes;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        while (!line.empty() && line.back() == 'x') line.pop_back();  // a field ffprobe leaves empty
        if (!line.empty()) sizes.push_back(line);
    }
    return sizes;
}

// Each run of pictures of one size: the size and how many.
std::vector<std::pair<std::string, size_t>> SizeRuns(const std::vector<std::string>& sizes) {
    std::vector<std::pair<std::string, size_t>> runs;
    for (const std::string& size : sizes)
        if (!runs.empty() && runs.back().first == size)
            ++runs.back().second;
        else
            runs.push_back({size, 1});
    return runs;
}

TEST(CameraViewsE2E, GivenACameraThatSwitchesItsPictureSize_ThenOneLiveViewPlaysAcrossTheSwitchesAndRecordsKeepEveryFrame) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    // 2 s at 640x360, then 2 s at 1280x720, again and again: a key frame
    // every second, each with its parameter sets.
    kvtest::TempDir media;
    std::vector<std::string> parts;
    for (const char* size : {"640x360", "1280x720"}) {
        parts.push_back(media.file(std::string(size) + ".h264"));
        ASSERT_TRUE(kvtest::RunFfmpegCached({"-y", "-v", "error", "-f", "lavfi", "-i",
                                             std::string("testsrc=size=") + size + ":rate=25", "-t", "2", "-c:v",
                                             "libx264", "-preset", "ultrafast", "-bf", "0", "-g", "25",
                                             "-x264-params", "repeat-headers=1:scenecut=0", "-pix_fmt", "yuv420p"},
                                            parts.back()));
    }
    const std::string clip = media.file("switching.h264");
    kvtest::WriteFile(clip, kvtest::ReadFile(parts[0]) + kvtest::ReadFile(parts[1]));
    kvtest::RtspServer camera(kvtest::LoopedReplay(clip));

    ServerRun server;
    int cam = 0;
    ASSERT_NO_FATAL_FAILURE(e2e::StartWithCamera(server, "Lobby", camera.Url("/live"), &cam));
    const std::string id = std::to_string(cam);

    // 11 s of one view: five switches at least, each size decoded.
    std::string flv;
    ASSERT_EQ(200, e2e::HttpStatus(server.Url("/flv/live?camera=" + id + "&duration=11"), &flv, {}, 60))
        << server.Log();
    kvtest::WriteFile(server.WorkFile("lobby.flv"), flv);
    const auto runs = SizeRuns(PictureSizes(server.WorkFile("lobby.flv")));
    EXPECT_GE(runs.size(), 6u) << ::testing::PrintToString(runs) << server.Log();
    // The runs between the first and the last are whole: 2 s of each size.
    for (size_t i = 1; i + 1 < runs.size(); ++i) EXPECT_EQ(50u, runs[i].second) << ::testing::PrintToString(runs);

    // The records of 9 s at least hold every frame of both sizes, one
    // record going on where the one before it ended.
    auto span = [](const Json::Value& r) {
        return r.size() == 0 ? 0
                             : r[r.size() - 1]["startTime"].asInt64() + r[r.size() - 1]["duration"].asInt64() -
                                   r[0]["startTime"].asInt64();
    };
    const Json::Value records = e2e::WaitForRecordsWhere(
        server, cam, [&](const Json::Value& r) { return span(r) >= 9000; }, seconds(90));
    ASSERT_GE(span(records), 9000) << records.toStyledString() << server.Log();
    std::vector<std::string> sizes;
    for (Json::ArrayIndex i = 0; i < records.size(); ++i) {
        const int64_t start = records[i]["startTime"].asInt64(), duration = records[i]["duration"].asInt64();
        if (i > 0) {
            const int64_t end = records[i - 1]["startTime"].asInt64() + records[i - 1]["duration"].asInt64();
            EXPECT_LE(std::llabs(start - end), 40) << records.toStyledString();
        }
        std::string recorded;
        ASSERT_EQ(200, e2e::HttpStatus(server.Url("/flv/archive?camera=" + id + "&startTime=" +
                                                  std::to_string(start) + "&endTime=" + std::to_string(start + duration)),
                                       &recorded, {}, 120));
        kvtest::WriteFile(server.WorkFile("record.flv"), recorded);
        for (const std::string& size : PictureSizes(server.WorkFile("record.flv"))) sizes.push_back(size);
    }
    EXPECT_GE(double(sizes.size()), 0.99 * double(span(records)) * 25 / 1000) << records.toStyledString();
    EXPECT_GE(SizeRuns(sizes).size(), 4u) << ::testing::PrintToString(SizeRuns(sizes));
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

TEST(CameraViewsE2E, GivenAnH264Camera_ThenAZoomedLiveViewIsConvertedAndPlays) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    kvtest::RtspServerOptions options;
    options.width = 640;
    options.height = 360;
    kvtest::RtspServer camera(options);
    ServerRun server;
    int cam = 0;
    ASSERT_NO_FATAL_FAILURE(e2e::StartWithCamera(server, "Dock", camera.Url("/video"), &cam));
    std::string flv;
    ASSERT_EQ(200, e2e::HttpStatus(server.Url("/flv/live?camera=" + std::to_string(cam) +
                                              "&x1=25&y1=25&x2=50&duration=3"),
                                   &flv, {}, 60))
        << flv << server.Log();
    kvtest::WriteFile(server.WorkFile("dock.flv"), flv);
    EXPECT_GE(PictureSizes(server.WorkFile("dock.flv")).size(), 25u) << server.Log();
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

// The media tags of an FLV body: kind (8 sound, 9 picture) and time, in
// order; the sequence headers are left out. *soundFormat gets the FLV sound
// format of the first sound tag.
std::vector<std::pair<int, int64_t>> MediaTags(const std::string& flv, int* soundFormat) {
    std::vector<std::pair<int, int64_t>> tags;
    for (const flvtest::FlvTag& t : flvtest::ParseFlv(flvtest::Bytes(flv.begin(), flv.end()))) {
        if ((t.type != 8 && t.type != 9) || t.body.size() < 2) continue;
        const int format = t.body[0] >> 4, codec = t.body[0] & 0x0f;
        if (t.type == 8 && format == 10 && t.body[1] == 0) continue;                    // AAC header
        if (t.type == 9 && (codec == 7 || codec == 12) && t.body[1] == 0) continue;  // decoder configuration
        if (t.type == 8 && tags.end() == std::find_if(tags.begin(), tags.end(), [](auto& x) { return x.first == 8; }))
            *soundFormat = format;
        tags.push_back({t.type, int64_t(t.time)});
    }
    return tags;
}

// A camera with G.711 sound, connected for a while: a live view starts at a
// key frame of the stream's recent past, and its sound, converted to MP3,
// starts with that picture (within a sound frame) and runs on with the
// pictures, for a view of its own as for views that come together.
TEST(CameraViewsE2E, GivenAG711Camera_ThenALiveViewsConvertedSoundStartsWithItsPictureAndRunsOnWithIt) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    kvtest::RtspServer camera;
    ServerRun server;
    int cam = 0;
    ASSERT_NO_FATAL_FAILURE(e2e::StartWithCamera(server, "Porch", camera.Url("/live"), &cam));
    const std::string view = server.Url("/flv/live?camera=" + std::to_string(cam) + "&duration=4");
    // Pictures and sound both come before the views are watched.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !e2e::ProbeAudio(view, 20).empty(); }, seconds(60))) << server.Log();

    auto check = [&](const std::string& flv) {
        int format = -1;
        const auto tags = MediaTags(flv, &format);
        auto first = [&](int type) {
            const auto t = std::find_if(tags.begin(), tags.end(), [&](auto& x) { return x.first == type; });
            return t == tags.end() ? int64_t(-1) : t->second;
        };
        auto last = [&](int type) {
            const auto t = std::find_if(tags.rbegin(), tags.rend(), [&](auto& x) { return x.first == type; });
            return t == tags.rend() ? int64_t(-1) : t->second;
        };
        EXPECT_EQ(2, format);  // MP3
        ASSERT_GE(first(9), 0);
        ASSERT_GE(first(8), 0);
        EXPECT_LE(std::llabs(first(8) - first(9)), 100) << "first sound at " << first(8) << " ms, picture at "
                                                          << first(9) << " ms";
        // No gap in the sound, and it ends where the pictures do.
        int64_t previous = -1, longest = 0;
        for (const auto& t : tags)
            if (t.first == 8) {
                if (previous >= 0) longest = std::max(longest, t.second - previous);
                previous = t.second;
            }
        EXPECT_LE(longest, 250);
        EXPECT_GE(last(9), 3000);
        EXPECT_LE(std::llabs(last(8) - last(9)), 250) << "last sound at " << last(8) << " ms, picture at " << last(9);
    };
    {
        SCOPED_TRACE("a view of its own");
        std::string flv;
        ASSERT_EQ(200, e2e::HttpStatus(view, &flv, {}, 60)) << server.Log();
        check(flv);
    }
    {
        SCOPED_TRACE("views that come together");
        std::vector<std::future<std::string>> views;
        for (int i = 0; i < 3; ++i)
            views.push_back(std::async(std::launch::async, [&] {
                std::string flv;
                EXPECT_EQ(200, e2e::HttpStatus(view, &flv, {}, 60));
                return flv;
            }));
        for (auto& v : views) check(v.get());
    }
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

// What ffprobe reads of an H.264 FLV's pictures alone, out of their FLV
// (so not from its metadata): "r_frame_rate=15/1" and "level=21" lines.
std::string PicturesOwnRateAndLevel(const ServerRun& server, const std::string& flv) {
    const std::string in = server.WorkFile("pictures.flv"), out = server.WorkFile("pictures.h264");
    kvtest::WriteFile(in, flv);
    std::string said;
    kvtest::Run({kvtest::FindProgram("ffmpeg"), "-y", "-v", "error", "-i", in, "-map", "0:v", "-c", "copy", "-bsf:v",
                 "h264_mp4toannexb", "-f", "h264", out},
                &said);
    kvtest::Run({kvtest::FindProgram("ffprobe"), "-v", "error", "-show_entries", "stream=r_frame_rate,level", "-of",
                 "default=nw=1", out},
                &said);
    return said;
}

// A camera with only sound (AAC at 48 kHz in stereo) and an H.265 camera at
// 15 pictures a second. The record of the first comes at its pace (60 s of
// it came within 6 s) and says its start once (an empty onMetaData followed
// each sound); its live sound is MP3 with both channels (it was mono) at
// 44.1 kHz. The H.264 made of the second says 15 pictures a second in its
// parameter sets as its metadata does (25 there), with a level that holds
// its size, rate and bit rate.
TEST(CameraViewsE2E, GivenASoundOnlyStereoCameraAndAnH265CameraAt15_ThenTheRecordComesAtItsPaceAndTheConvertedMediaSayWhatTheyAre) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    kvtest::RtspServerOptions fifteen;
    fifteen.fps = 15;
    fifteen.keyInterval = 15;
    kvtest::RtspServer rtsp(fifteen);
    kvtest::TempDir media;
    const std::string sound = media.file("sound.flv");
    ASSERT_EQ(0, kvtest::Run({"ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                              "sine=frequency=440:sample_rate=48000", "-t", "20", "-ac", "2", "-c:a", "aac", "-f", "flv",
                              sound}));
    kvtest::FfmpegServe intercom({"-re", "-stream_loop", "-1", "-i", sound, "-c", "copy", "-f", "flv"}, "/live/cam.flv");
    struct Camera {
        std::string name, url;
        int id = 0;
    };
    std::vector<Camera> cameras = {{"intercom", "http-flv://127.0.0.1:" + std::to_string(intercom.port()) + "/live/cam.flv"},
                                   {"hevc", rtsp.Url("/hevc")}};
    ServerRun server;
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
    server.EditConfig([](Json::Value& c) {
        (c.isMember("archive") ? c["archive"] : c["archives"][0])["maxFragmentDuration"] = 20;
    });
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_TRUE(e2e::PutCamerasOf(server, cameras)) << server.Log();
    const std::string intercomId = std::to_string(cameras[0].id), hevcId = std::to_string(cameras[1].id);

    {
        SCOPED_TRACE("the converted pictures");
        std::string flv;
        ASSERT_TRUE(kvtest::WaitUntil(
            [&] {
                return e2e::HttpStatus(server.Url("/flv/live?camera=" + hevcId + "&streams=video&duration=3"), &flv, {},
                                       60) == 200 &&
                       flvtest::MetaNumber(flvtest::Bytes(flv.begin(), flv.end()), "framerate") == 15;
            },
            seconds(60), seconds(1)))
            << flvtest::MetaNumber(flvtest::Bytes(flv.begin(), flv.end()), "framerate") << server.Log();
        const std::string said = PicturesOwnRateAndLevel(server, flv);
        EXPECT_NE(std::string::npos, said.find("r_frame_rate=15/1")) << said;
        const size_t at = said.find("level=");
        ASSERT_NE(std::string::npos, at) << said;
        const int level = std::atoi(said.c_str() + at + 6);
        // 320x240 at 15 (300 macroblocks, 4,500 a second) and the preset's
        // bit rate of some Mbit/s (x264 takes twice it as the peak), which
        // 3.0 may be the lowest to hold.
        EXPECT_GE(level, 12) << said;
        EXPECT_LE(level, 30) << said;
    }
    {
        SCOPED_TRACE("the live sound");
        std::string probed;
        ASSERT_TRUE(kvtest::WaitUntil(
            [&] {
                probed.clear();
                kvtest::Run({kvtest::FindProgram("timeout"), "60", kvtest::FindProgram("ffprobe"), "-v", "error",
                             "-select_streams", "a", "-show_entries", "stream=codec_name,channels,sample_rate", "-of",
                             "csv=p=0", server.Url("/flv/live?camera=" + intercomId + "&duration=3")},
                            &probed);
                return probed.find("mp3") == 0;
            },
            seconds(60), seconds(1)))
            << probed << server.Log();
        EXPECT_EQ("mp3,44100,2\n", probed);
    }

    // A record of the intercom, whole, as it comes.
    const Json::Value records = e2e::WaitForRecordsWhere(
        server, cameras[0].id, [](const Json::Value& r) { return r.size() > 0 && r[0]["duration"].asInt64() >= 15000; },
        seconds(90));
    ASSERT_GT(records.size(), 0u) << server.Log();
    const int64_t start = records[0]["startTime"].asInt64(), duration = records[0]["duration"].asInt64();
    std::string flv;
    const int64_t asked = e2e::WallMs();
    ASSERT_EQ(200, e2e::HttpStatus(server.Url("/flv/archive?camera=" + intercomId + "&startTime=" +
                                              std::to_string(start) + "&endTime=" + std::to_string(start + duration)),
                                   &flv, {}, 90))
        << server.Log();
    const int64_t took = e2e::WallMs() - asked;
    EXPECT_GE(double(took), 0.9 * double(duration)) << "a record of " << duration << " ms came in " << took << " ms";
    const std::vector<flvtest::FlvTag> tags = flvtest::ParseFlv(flvtest::Bytes(flv.begin(), flv.end()));
    size_t sounds = 0;
    std::vector<size_t> scripts;  // the sound tags before each script tag
    for (const flvtest::FlvTag& t : tags) {
        if (t.type == 18) scripts.push_back(sounds);
        sounds += t.type == 8;
    }
    EXPECT_GE(double(sounds), 0.9 * double(duration) * 48 / 1024) << "AAC frames of 1,024 samples at 48 kHz";
    ASSERT_FALSE(scripts.empty());
    EXPECT_LE(scripts.size(), 2u) << "a record's start and that no picture comes";
    EXPECT_LE(scripts.back(), 2u);
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

}  // namespace
