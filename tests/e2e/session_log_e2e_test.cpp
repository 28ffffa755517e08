// The log of an ordinary session, as a new user has one: four cameras of
// different kinds and one that cannot be reached, a browser's viewers that
// open live views, previews and recordings and leave again, then a stop. An
// error line is something to act on: the session writes one, for the camera
// that cannot be reached, and none for what is normal; no line above debug
// level names the server's own parts.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include <kvtest/ffmpeg_serve.h>
#include <kvtest/kvtest.h>
#include <kvtest/rtsp_server.h>

#include "server_run.h"

namespace {

using e2e::HttpStatus;
using e2e::ProbeVideo;
using e2e::ServerRun;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The lines of a log file at error severity or above.
std::vector<std::string> ErrorLines(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("E [", 0) == 0 || line.rfind("F [", 0) == 0) out.push_back(line);
    return out;
}

TEST(SessionLog, GivenCamerasViewersThatComeAndGoAndOneCameraThatFails_ThenTheOnlyErrorLineIsTheFailingCamera) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    kvtest::FfmpegServe mjpeg({"-re", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=10", "-c:v", "mjpeg", "-f",
                               "mpjpeg"},
                              "/video.mjpg");
    kvtest::FfmpegServe flv({"-re", "-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25", "-c:v", "libx264", "-bf",
                             "0", "-g", "25", "-pix_fmt", "yuv420p", "-f", "flv"},
                            "/live/cam.flv");
    kvtest::RtspServer rtsp;
    ServerRun server;
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    ::mkdir(server.WorkFile("media").c_str(), 0700);
    // A clip without sound, played again and again.
    ASSERT_TRUE(kvtest::RunFfmpegCached({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t", "5", "-c:v",
                                         "libx264", "-g", "25", "-pix_fmt", "yuv420p"},
                                        server.WorkFile("media/yard.mp4")));

    const std::vector<std::pair<std::string, std::string>> cameras = {
        {"Shed", "mjpeg://127.0.0.1:" + std::to_string(mjpeg.port()) + "/video.mjpg"},
        {"Gate", "http-flv://127.0.0.1:" + std::to_string(flv.port()) + "/live/cam.flv"},
        {"Porch", rtsp.Url("/video")},
        {"Yard", "file://" + server.WorkFile("media/yard.mp4")},
        {"Nobody home", "rtsp://127.0.0.1:" + std::to_string(kvtest::FreeTcpPort()) + "/x"},
    };
    std::vector<int> ids = e2e::PutCameras(server, e2e::CamerasArgs(server, cameras));
    ASSERT_EQ(cameras.size(), ids.size());
    const int failing = ids.back();
    ids.pop_back();

    // Every camera that can play plays.
    for (int id : ids) {
        const std::string live = server.Url("/flv/live?camera=" + std::to_string(id));
        std::string seen;
        EXPECT_TRUE(kvtest::WaitUntil([&] { return !(seen = ProbeVideo(live, 20)).empty(); }, seconds(60),
                                      milliseconds(500)))
            << "camera " << id << "\n" << server.Log();
    }
    // A browser's viewers: live views, previews and a recording, each left
    // after a moment (the server's writes to them then fail), and the
    // cameras' state asked for now and then; the unreachable camera too.
    std::vector<int> watched = ids;
    watched.push_back(failing);
    const Json::Value records = e2e::WaitForRecords(server, 1, seconds(60), ids[0]);
    ASSERT_GE(records.size(), 1u) << server.Log();
    const std::string recorded = server.Url("/flv/archive?camera=" + std::to_string(ids[0]) +
                                            "&startTime=" + std::to_string(records[0]["startTime"].asInt64()));
    std::atomic<int> next{0};
    auto viewer = [&] {
        for (int i = next++; i < 30; i = next++) {
            const std::string camera = std::to_string(watched[size_t(i) % watched.size()]);
            switch (i % 4) {
            case 0: HttpStatus(server.Url("/flv/live?camera=" + camera), nullptr, {}, 2); break;
            case 1: HttpStatus(server.Url("/preview/live?camera=" + camera), nullptr, {}, 5); break;
            case 2: HttpStatus(server.Url("/streams/info"), nullptr, {}, 5); break;
            case 3: HttpStatus(recorded, nullptr, {}, 2); break;
            }
        }
    };
    std::vector<std::future<void>> viewers;
    for (int v = 0; v < 3; ++v) viewers.push_back(std::async(std::launch::async, viewer));
    // Viewers of the unreachable camera that wait for its answer: it has
    // nothing to show.
    for (const char* route : {"/flv/live", "/preview/live"}) {
        const std::string url = server.Url(std::string(route) + "?camera=" + std::to_string(failing));
        viewers.push_back(std::async(std::launch::async, [url] { EXPECT_NE(200, HttpStatus(url, nullptr, {}, 30)); }));
    }
    for (std::future<void>& f : viewers) f.get();
    ASSERT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();

    const std::vector<std::string> errors = ErrorLines(server.Log());
    ASSERT_EQ(1u, errors.size()) << ::testing::PrintToString(errors);
    EXPECT_NE(std::string::npos, errors[0].find("camera \"Nobody home\" (rtsp://127.0.0.1:")) << errors[0];
    EXPECT_NE(std::string::npos, errors[0].find("connection refused")) << errors[0];
    // Above debug level the log speaks of cameras, archives and viewers, not
    // of the server's own parts.
    for (const std::string& line : e2e::InternalNamesIn(server.Log())) ADD_FAILURE() << line;
}

}  // namespace
