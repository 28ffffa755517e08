// A camera's media as a running koravel-server delivers, records and serves
// it, seen from outside with ffprobe and ffmpeg: every frame in decoding
// order, at the camera's own pace from its first frame on; previews in the
// camera's shape and in full range.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <sstream>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <kvtest/rtsp_server.h>

#include "server_run.h"

namespace {

using e2e::ServerRun;
using std::chrono::seconds;

// Presentation times (ms) of the video packets ffprobe reads from url, in
// the order they come (at most maxPackets, for at most `secs`).
std::vector<int64_t> PacketTimes(const std::string& url, int secs, int maxPackets = 1000) {
    std::string out;
    kvtest::Run({kvtest::FindProgram("timeout"), std::to_string(secs), kvtest::FindProgram("ffprobe"), "-v", "error",
                 "-select_streams", "v", "-read_intervals", "%+#" + std::to_string(maxPackets), "-show_entries",
                 "packet=pts_time", "-of", "csv=p=0", url},
                &out);
    std::vector<int64_t> times;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        try {
            times.push_back(int64_t(std::stod(line) * 1000 + (line[0] == '-' ? -0.5 : 0.5)));
        } catch (const std::exception&) {
        }
    }
    return times;
}

// The first record of a camera once it holds `atLeastMs`; null when none came.
Json::Value FirstRecordOf(const ServerRun& server, int camera, int64_t atLeastMs) {
    const Json::Value records = e2e::WaitForRecordsWhere(
        server, camera, [&](const Json::Value& r) { return r.size() > 0 && r[0]["duration"].asInt64() >= atLeastMs; },
        seconds(90));
    return records.size() > 0 ? records[0] : Json::Value();
}

std::string PlaybackOf(const ServerRun& server, int camera, const Json::Value& record) {
    const int64_t start = record["startTime"].asInt64();
    return server.Url("/flv/archive?camera=" + std::to_string(camera) + "&startTime=" + std::to_string(start) +
                      "&endTime=" + std::to_string(start + record["duration"].asInt64()));
}

// Each step between consecutive times that is not `step` within 1 ms, as
// "index:step" texts.
std::vector<std::string> OffSteps(const std::vector<int64_t>& times, int64_t step) {
    std::vector<std::string> off;
    for (size_t i = 1; i < times.size(); ++i)
        if (std::llabs(times[i] - times[i - 1] - step) > 1)
            off.push_back(std::to_string(i) + ":" + std::to_string(times[i] - times[i - 1]));
    return off;
}

TEST(CameraMediaE2E, GivenAFileCameraWithBFrames_ThenEveryFrameIsLiveRecordedAndServedAtTheFilesPace) {
    ServerRun server;
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    ::mkdir(server.WorkFile("media").c_str(), 0700);
    const std::string clip = server.WorkFile("media/bframes.mp4");
    ASSERT_TRUE(kvtest::RunFfmpegCached({"-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25",
                                         "-t", "20", "-c:v", "libx264", "-preset", "ultrafast", "-g", "50", "-bf",
                                         "3", "-pix_fmt", "yuv420p"},
                                        clip));
    // The file's own pace: its presentation times, sorted; they come out of
    // order in the file, as B-frames have them.
    std::vector<int64_t> own = PacketTimes(clip, 30);
    ASSERT_EQ(500u, own.size());
    ASSERT_FALSE(std::is_sorted(own.begin(), own.end()));
    std::sort(own.begin(), own.end());
    const int64_t step = own[1] - own[0];
    ASSERT_EQ(40, step);
    ASSERT_TRUE(OffSteps(own, step).empty());

    const int cam = e2e::PutChannel(server, e2e::ChannelArgs(server, "Hall", "file://" + clip));
    ASSERT_GT(cam, 0) << server.Log();

    // Live: every frame, at the file's pace.
    const std::vector<int64_t> live =
        PacketTimes(server.Url("/flv/live?camera=" + std::to_string(cam)), 60, 100);
    ASSERT_EQ(100u, live.size()) << server.Log();
    EXPECT_TRUE(OffSteps(live, step).empty()) << ::testing::PrintToString(OffSteps(live, step));

    // Recorded and served back: a frame of the file every step of the
    // record, the pictures the file's own, in its order.
    const Json::Value record = FirstRecordOf(server, cam, 9000);
    ASSERT_TRUE(record.isObject()) << server.Log();
    const std::vector<int64_t> played = PacketTimes(PlaybackOf(server, cam, record), 60);
    EXPECT_EQ(size_t(record["duration"].asInt64() / step + 1), played.size()) << record.toStyledString();
    EXPECT_TRUE(OffSteps(played, step).empty()) << ::testing::PrintToString(OffSteps(played, step));
    const std::vector<std::string> file = e2e::PictureHashes(clip, 500);
    const std::vector<std::string> recorded = e2e::PictureHashes(PlaybackOf(server, cam, record), 100);
    ASSERT_EQ(100u, recorded.size());
    const auto first = std::find(file.begin(), file.end(), recorded[0]);
    ASSERT_NE(file.end(), first);
    ASSERT_GE(file.end() - first, 100);
    EXPECT_TRUE(std::equal(recorded.begin(), recorded.end(), first))
        << "the record begins at the file's picture " << first - file.begin();
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

TEST(CameraMediaE2E, GivenAnRtspCameraThatFirstSendsASecondOfOldFrames_ThenItsFirstRecordKeepsTheCamerasPace) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    kvtest::TempDir media;
    ASSERT_TRUE(kvtest::MakeReplayClip(media.file("clip.mp4"), 40));
    kvtest::RtspServerOptions options;
    options.replayClip = media.file("clip.mp4");
    options.replayClipStart = "20240501T100000Z";
    options.replayBurstSeconds = 1;
    kvtest::RtspServer camera(options);

    ServerRun server;
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    const int cam = e2e::PutChannel(server, e2e::ChannelArgs(server, "Gate", camera.Url("/live")));
    ASSERT_GT(cam, 0) << server.Log();

    // RTP times 40 ms apart, the first second of them sent at once: the
    // record keeps them 40 ms apart from its first frame.
    const Json::Value record = FirstRecordOf(server, cam, 9000);
    ASSERT_TRUE(record.isObject()) << server.Log();
    const std::vector<int64_t> played = PacketTimes(PlaybackOf(server, cam, record), 60);
    ASSERT_GE(played.size(), 200u) << record.toStyledString();
    EXPECT_TRUE(OffSteps(played, 40).empty()) << ::testing::PrintToString(OffSteps(played, 40));
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

// A picture ffmpeg decodes from a JPEG: its size and its luma samples.
struct Picture {
    int width = 0, height = 0;
    std::string luma;
    int At(int x, int y) const { return (unsigned char)luma[size_t(y) * width + x]; }
};

Picture FetchPicture(const std::string& url, const std::string& path) {
    Picture p;
    std::string why;
    if (!kvtest::WaitUntil([&] { return e2e::FetchJpeg(url, path, &why); }, seconds(30), std::chrono::milliseconds(500)))
        return p;
    const std::string size = e2e::ProbeVideo(path);  // "mjpeg,640,480"
    if (std::sscanf(size.c_str(), "%*[^,],%d,%d", &p.width, &p.height) != 2) return p;
    kvtest::Run({kvtest::FindProgram("ffmpeg"), "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "gray", "-"},
                &p.luma);
    return p;
}

TEST(CameraMediaE2E, GivenCamerasOfOtherShapes_ThenPreviewsKeepTheirShapeInFullRange) {
    ServerRun server;
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    ::mkdir(server.WorkFile("media").c_str(), 0700);
    struct Case {
        const char* size;
        int w, h;
        int top;  // the picture's first row in the 640 x 480 live preview
    };
    const Case cases[] = {{"640x360", 640, 360, 60}, {"320x240", 320, 240, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Black on the left half, white on the right.
        const std::string clip = server.WorkFile(std::string("media/") + c.size + ".mp4");
        ASSERT_TRUE(kvtest::RunFfmpegCached(
            {"-y", "-v", "error", "-f", "lavfi", "-i",
             std::string("color=white:s=") + c.size + ":r=25,drawbox=x=0:y=0:w=iw/2:h=ih:color=black:t=fill", "-t",
             "20", "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p"},
            clip));
        const int cam = e2e::PutChannel(server, e2e::ChannelArgs(server, c.size, "file://" + clip));
        ASSERT_GT(cam, 0) << server.Log();

        // Live: the 640 x 480 the route gives, the picture fitted into it,
        // black and white at the ends of the range.
        const Picture live =
            FetchPicture(server.Url("/preview/live?camera=" + std::to_string(cam)), server.WorkFile("live.jpg"));
        ASSERT_EQ(640, live.width) << server.Log();
        ASSERT_EQ(480, live.height);
        ASSERT_EQ(size_t(640 * 480), live.luma.size());
        const int mid = c.top + (480 - 2 * c.top) / 2;
        EXPECT_LE(live.At(100, mid), 3);
        EXPECT_GE(live.At(540, mid), 252);
        if (c.top > 0) {
            for (int y : {0, c.top - 2, 480 - c.top + 1, 479}) EXPECT_LE(live.At(540, y), 3) << "row " << y;
            EXPECT_GE(live.At(540, c.top + 2), 252);
            EXPECT_GE(live.At(540, 480 - c.top - 3), 252);
        }

        // A recorded picture keeps the camera's own size.
        const Json::Value record = FirstRecordOf(server, cam, 1000);
        ASSERT_TRUE(record.isObject()) << server.Log();
        const Picture stored = FetchPicture(
            server.Url("/preview/archive?camera=" + std::to_string(cam) +
                       "&time=" + std::to_string(record["startTime"].asInt64() + 500)),
            server.WorkFile("archive.jpg"));
        EXPECT_EQ(c.w, stored.width);
        EXPECT_EQ(c.h, stored.height);
        ASSERT_EQ(size_t(c.w * c.h), stored.luma.size());
        EXPECT_LE(stored.At(c.w / 8, c.h / 2), 3);
        EXPECT_GE(stored.At(c.w * 7 / 8, c.h / 2), 252);
    }
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

}  // namespace
