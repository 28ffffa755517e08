// Video analytics through koravel-server, as a user sets it up: a 1080p
// camera whose "analytics" keep JPEG shots ("frame_saver", folder from the
// global settings) and feed a "viewport" camera ("frame_fwd") that plays at
// "/flv/live" like any other; the analytics routes read the settings and
// refuse a broken body without touching the configuration file, and keep the
// settings of a module that runs no processor. A processor
// on an RTSP camera that goes away and comes back resumes by itself.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>

#include <kvtest/rtsp_server.h>

#include "server_run.h"

namespace {

using e2e::JsonGet;
using e2e::ServerRun;
using std::chrono::seconds;

const std::chrono::milliseconds kAnalyticsStopBudget = seconds(30);

// PSNR (dB) of a picture against the still scaled to its size by ffmpeg;
// 0 when ffmpeg cannot tell.
double PsnrAgainstStill(const std::string& picture, const std::string& still, int width, int height) {
    std::string out;
    kvtest::Run({"ffmpeg", "-hide_banner", "-nostats", "-i", picture, "-i", still, "-lavfi",
                 "[1]scale=" + std::to_string(width) + ":" + std::to_string(height) + ",format=yuv420p[r];[0]format=yuv420p[p];[p][r]psnr",
                 "-frames:v", "1", "-f", "null", "-"},
                &out);
    const size_t at = out.find("average:");
    if (at == std::string::npos) return 0;
    if (out.compare(at + 8, 3, "inf") == 0) return 99;
    return std::atof(out.c_str() + at + 8);
}

TEST(ServerAnalytics, GivenFrameSaverAndFrameFwd_ThenShotsFillTheFolderAndTheViewportCameraPlays) {
    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, kAnalyticsStopBudget)) << server.Log();
    ::mkdir(server.WorkFile("media").c_str(), 0700);
    ::mkdir(server.WorkFile("shots").c_str(), 0700);
    // One testsrc2 picture held still for 8 s, so any picture matches it.
    const std::string still = server.WorkFile("media/still.png");
    const std::string clip = server.WorkFile("media/door.mp4");
    std::string out;
    ASSERT_EQ(0, kvtest::Run({"ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                              "testsrc2=s=1920x1080:r=25", "-frames:v", "1", still},
                             &out))
        << out;
    ASSERT_EQ(0, kvtest::Run({"ffmpeg", "-y", "-loglevel", "error", "-loop", "1", "-framerate", "25", "-i", still,
                              "-t", "8", "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-crf", "18", "-pix_fmt",
                              "yuv420p", clip},
                             &out))
        << out;
    const int door = 31, view = 32;
    server.EditConfig([&](Json::Value& c) {
        const Json::Value demo = c["cameras"][0];
        Json::Value v = demo;
        v["id"] = view;
        v["name"] = "Processed";
        v["urlHigh"] = "viewport://processed";
        v.removeMember("instanceId");
        v["useCamera"] = true;
        v["recordState"] = "off";
        Json::Value d = demo;
        d["id"] = door;
        d["name"] = "Door";
        d["urlHigh"] = "file://" + clip;
        d.removeMember("instanceId");
        d["useCamera"] = true;
        d["recordState"] = "off";
        d["analytics"]["frame_saver"]["core"]["fps_limit"] = 2;
        d["analytics"]["frame_saver"]["core"]["downscale_width_limit"] = 640;
        d["analytics"]["frame_saver"]["file_prefix"] = "door";
        d["analytics"]["frame_fwd"]["core"]["downscale_width_limit"] = 640;
        d["analytics"]["frame_fwd"]["core"]["fps_limit"] = 0;
        d["analytics"]["frame_fwd"]["core"]["outputs"]["fwd"] = view;
        c["cameras"] = Json::Value(Json::arrayValue);
        c["cameras"].append(v);  // the viewport exists before the processor that feeds it
        c["cameras"].append(d);
        c["analytics"]["frame_saver"]["output_directory"] = server.WorkFile("shots");
    });
    server.UseFreePort();
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();

    // Shots at 2 a second, named <prefix>_id<stream>_<n>_<time>.jpg.
    const std::string folder = server.WorkFile("shots/frame_saver/" + std::to_string(door));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return kvtest::FilesIn(folder, ".jpg").size() >= 3; }, seconds(40),
                                  std::chrono::milliseconds(200)))
        << server.Log();
    const size_t before = kvtest::FilesIn(folder, ".jpg").size();
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return kvtest::FilesIn(folder, ".jpg").size() >= before + 10; }, seconds(30),
                                  std::chrono::milliseconds(100)))
        << server.Log();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(10 / took, 1.0) << took << " s for 10 shots";
    EXPECT_LE(10 / took, 3.0) << took << " s for 10 shots";
    const std::vector<std::string> shots = kvtest::FilesIn(folder, ".jpg");
    const std::string first = shots.front();
    EXPECT_EQ(0u, first.find("door_id" + std::to_string(door) + "_")) << first;
    const std::string shot = folder + "/" + first;
    EXPECT_EQ("mjpeg,640,360", e2e::ProbeVideo(shot)) << shot;
    EXPECT_GE(PsnrAgainstStill(shot, still, 640, 360), 30.0) << shot;

    // The viewport camera plays the forwarded pictures.
    const std::string live = server.Url("/flv/live?camera=" + std::to_string(view));
    std::string probe;
    EXPECT_TRUE(kvtest::WaitUntil([&] { return (probe = e2e::ProbeVideo(live)) == "h264,640,360"; }, seconds(40),
                                  std::chrono::milliseconds(500)))
        << probe << "\n" << server.Log();
    const std::string grabbed = server.WorkFile("media/grabbed.png");
    ASSERT_EQ(0, kvtest::Run({"timeout", "60", "ffmpeg", "-y", "-loglevel", "error", "-i", live, "-frames:v", "1",
                              grabbed},
                             &out))
        << out << "\n" << server.Log();
    EXPECT_GE(PsnrAgainstStill(grabbed, still, 640, 360), 30.0);

    // The routes: the global settings as configured, and a broken body
    // answered 400 with the configuration file left as it was.
    const Json::Value global = JsonGet(server.Url("/vca/tampering/config"));
    EXPECT_TRUE(global.isNull()) << global.toStyledString();
    const std::string config = kvtest::ReadFile(server.WorkFile("camcored.config"));
    std::string body;
    EXPECT_EQ(400, e2e::HttpStatus(server.Url("/vca/faces/config?camera=" + std::to_string(door)), &body,
                                   "{\"core\": "))
        << body;
    EXPECT_EQ(config, kvtest::ReadFile(server.WorkFile("camcored.config")));
    EXPECT_EQ(0, server.Stop(SIGTERM, kAnalyticsStopBudget)) << server.Log();
}

// A module that runs no processor here ("faces") still takes a camera's
// settings: they are answered, kept and read back; a camera the
// configuration does not hold is the client's mistake.
TEST(ServerAnalytics, GivenSettingsForAModuleThatRunsNothing_ThenTheyAreKeptAndAnUnknownCameraIsNotFound) {
    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    const std::string route = "/vca/faces/config";
    std::string body;
    ASSERT_EQ(200, e2e::HttpStatus(server.Url(route + "?camera=1"), &body, R"({"enabled": true, "min_size": 40})"))
        << body << server.Log();
    const Json::Value kept = e2e::ParseJsonText(R"({"enabled": true, "min_size": 40})");
    EXPECT_EQ(kept, e2e::ParseJsonText(body)) << body;
    EXPECT_EQ(kept, JsonGet(server.Url(route + "?camera=1")));
    EXPECT_EQ(kept, server.Config()["cameras"][0]["analytics"]["faces"]) << server.Config().toStyledString();
    const std::string config = kvtest::ReadFile(server.WorkFile("camcored.config"));
    // A camera the server does not have is not found; none named is the client's mistake.
    for (const auto& c : {std::make_pair(std::string("?camera=99"), 404), std::make_pair(std::string(), 400)}) {
        EXPECT_EQ(c.second, e2e::HttpStatus(server.Url(route + c.first), &body, R"({"enabled": true})")) << c.first;
        EXPECT_NE(std::string::npos, body.find("camera")) << c.first << ": " << body;
    }
    EXPECT_EQ(404, e2e::HttpStatus(server.Url(route + "?camera=99"), &body)) << body;
    EXPECT_EQ("camera 99 not found", body);
    EXPECT_EQ(config, kvtest::ReadFile(server.WorkFile("camcored.config")));
    EXPECT_EQ(0, server.Stop(SIGTERM, kAnalyticsStopBudget)) << server.Log();
}

TEST(ServerAnalytics, GivenTheRtspCameraIsKilledAndRestarted_ThenShotsResumeByThemselves) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    kvtest::RtspServerOptions options;
    options.width = 640;
    options.height = 360;
    auto rtsp = std::make_unique<kvtest::RtspServer>(options);
    options.port = rtsp->port();

    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, kAnalyticsStopBudget)) << server.Log();
    ::mkdir(server.WorkFile("shots").c_str(), 0700);
    const int cam = 33;
    server.EditConfig([&](Json::Value& c) {
        Json::Value d = e2e::NewCameraFrom(c["cameras"][0]);
        d["id"] = cam;
        d["name"] = "Yard";
        d["urlHigh"] = rtsp->Url("/video");
        d["useCamera"] = true;
        d["recordState"] = "off";
        d["analytics"]["frame_saver"]["core"]["fps_limit"] = 5;
        d["analytics"]["frame_saver"]["file_prefix"] = "yard";
        c["cameras"] = Json::Value(Json::arrayValue);
        c["cameras"].append(d);
        c["analytics"]["frame_saver"]["output_directory"] = server.WorkFile("shots");
    });
    server.UseFreePort();
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();

    const std::string folder = server.WorkFile("shots/frame_saver/" + std::to_string(cam));
    auto shots = [&] { return kvtest::FilesIn(folder, ".jpg").size(); };
    ASSERT_TRUE(kvtest::WaitUntil([&] { return shots() >= 3; }, seconds(40), std::chrono::milliseconds(200)))
        << server.Log();

    // The camera dies: the shots stop.
    rtsp->Kill();  // its port stays held until the camera comes back
    size_t stopped = shots();
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            const size_t n = shots();
            if (n != stopped) {
                stopped = n;
                return false;
            }
            return true;
        },
        seconds(20), std::chrono::milliseconds(1500)))
        << server.Log();

    // It comes back at the same address: the processor picks it up again
    // with no command from anyone.
    rtsp = std::make_unique<kvtest::RtspServer>(options);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return shots() >= stopped + 10; }, seconds(90), std::chrono::milliseconds(250)))
        << stopped << " shots before the restart, " << shots() << " now\n" << server.Log();
    EXPECT_EQ("mjpeg,640,360", e2e::ProbeVideo(folder + "/" + kvtest::FilesIn(folder, ".jpg").back()));
    EXPECT_EQ(0, server.Stop(SIGTERM, kAnalyticsStopBudget)) << server.Log();
}

}  // namespace
