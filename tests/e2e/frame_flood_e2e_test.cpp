// A camera that floods the server with frames: what the server holds for it
// stays within its bounds, and goes back when the camera goes.
#include <chrono>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <kvtest/memory.h>
#include <kvtest/ffmpeg_serve.h>

#include "server_run.h"

namespace {

using std::chrono::seconds;

// The resident memory of a process in MB.
double ResidentMb(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
    return 0;
}

// Under a sanitizer the server's resident size says nothing about what it
// holds.
const bool kResidentSizeTellsHoldings = kvtest::ResidentSizeTellsHoldings();

// The largest resident memory seen within `span`.
double PeakMb(int pid, std::chrono::milliseconds span) {
    double peak = 0;
    const auto until = std::chrono::steady_clock::now() + span;
    kvtest::WaitUntil(
        [&] {
            peak = std::max(peak, ResidentMb(pid));
            return std::chrono::steady_clock::now() >= until;
        },
        span + seconds(1), std::chrono::milliseconds(100));
    return peak;
}

// An MJPEG camera that sends tiny pictures as fast as the connection takes
// them (ffmpeg without -re), recorded as every camera is by default. The
// pictures are encoded once beforehand and copied in a loop, so that the
// camera outruns the server's frame limit however little of a busy machine
// it gets (encoding each picture anew, it once sent fewer than the limit).
TEST(FrameFlood, GivenAnMjpegCameraSendingTinyPicturesFlatOut_ThenMemoryStaysBoundedAndGoesBackWithTheCamera) {
    kvtest::TempDir dir;
    const std::string pictures = dir.file("pictures.mjpeg");
    ASSERT_EQ(0, kvtest::Run({"ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i", "color=c=gray:s=16x16:r=25",
                              "-frames:v", "250", "-c:v", "mjpeg", "-f", "mjpeg", pictures}));
    kvtest::FfmpegServe flood({"-stream_loop", "-1", "-f", "mjpeg", "-i", pictures, "-c:v", "copy", "-f", "mpjpeg"},
                              "/video.mjpg");
    e2e::ServerRun server;
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    const double idle = PeakMb(server.Pid(), seconds(2));
    const int camera =
        e2e::PutChannel(server, "Flood", "mjpeg://127.0.0.1:" + std::to_string(flood.port()) + "/video.mjpg");
    ASSERT_NE(0, camera) << server.Log();
    auto listed = [&] {
        for (const Json::Value& s : e2e::JsonGet(server.Url("/streams/info")))
            if (s["id"].asInt() == camera && s["online"].asBool()) return true;
        return false;
    };
    ASSERT_TRUE(kvtest::WaitUntil(listed, seconds(30))) << server.Log();
    const double flooded = PeakMb(server.Pid(), seconds(15));
    if (kResidentSizeTellsHoldings) {
        EXPECT_LT(flooded, idle + 40) << "idle " << idle << " MB";
    }
    EXPECT_NE(std::string::npos, server.Log().find("frames a second")) << server.Log();
    // The frames it drops are counted where a user looks, and said in the log.
    auto dropped = [&] {
        for (const Json::Value& s : e2e::JsonGet(server.Url("/streams/info")))
            if (s["id"].asInt() == camera) return s["dropped_frames"].asUInt64();
        return uint64_t(0);
    };
    EXPECT_TRUE(kvtest::WaitUntil([&] { return dropped() > 0; }, seconds(10))) << server.Log();
    EXPECT_NE(std::string::npos, server.Log().find("of the camera dropped by its stream: the camera sends more than"))
        << server.Log();

    Json::Value remove(Json::objectValue);
    remove["config_state_id"] = e2e::JsonCmd(server, "device.channel.get")["config_state_id"];
    remove["channels"][0]["cam_id"] = camera << 16;
    EXPECT_EQ(200, e2e::JsonCmd(server, "device.channel.delete", remove)["status"].asInt()) << server.Log();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !listed(); }, seconds(30))) << server.Log();
    double after = 0;
    if (kResidentSizeTellsHoldings) {
        EXPECT_TRUE(kvtest::WaitUntil([&] { return (after = ResidentMb(server.Pid())) < idle + 10; }, seconds(20)))
            << "idle " << idle << " MB, flooded " << flooded << " MB, after " << after << " MB";
    }
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

}  // namespace
