// A camera's media as a running koravel-server delivers, records and serves
// it, seen from outside with ffprobe and ffmpeg: every frame in decoding
// order, at the camera's own pace from its first frame on.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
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

}  // namespace
