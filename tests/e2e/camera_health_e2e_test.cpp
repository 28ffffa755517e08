// Faulty cameras as a user reads them: /streams/info, device.channel.get and
// archive_status say the same state and the same cause within 5 s, for a
// camera that refuses, one that asks for a password it is not given, one
// whose key frames are over its limit, one that sends a picture that never
// ends, and a recording camera whose archive folder is moved away (and whose
// records go on in it made again). The settings of a camera that is not there: 404.
// A camera whose key frames grow over its limit records nothing more.
#include <cstdio>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>
#include <kvtest/kvtest.h>
#include <kvtest/rtsp_server.h>

#include "server_run.h"

namespace {

using e2e::ServerRun;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

bool Has(const Json::Value& text, const std::string& part) {
    return text.isString() && text.asString().find(part) != std::string::npos;
}

// The three reports of one camera, read one after the other.
struct Reports {
    Json::Value info;     // its entry of /streams/info
    Json::Value channel;  // its "state" in device.channel.get
    Json::Value record;   // its main stream in archive_status
    Json::Value archive;  // its archive in archive_status

    static Reports Of(const ServerRun& server, int camera) {
        Reports r;
        for (const Json::Value& s : e2e::JsonGet(server.Url("/streams/info")))
            if (s["id"].asInt() == camera) r.info = s;
        const Json::Value channels = e2e::JsonCmd(server, "device.channel.get");
        for (const Json::Value& g : channels["result"])
            for (const Json::Value& ch : g["channels"])
                if (ch["cam_id"].asInt64() == int64_t(camera) << 16) r.channel = ch["state"];
        const Json::Value status =
            e2e::ParseJsonText(e2e::JsonGet(server.Url("/plugin/archive_status?camera=" + std::to_string(camera)))
                                   ["args"]["response"]
                                       .asString());
        r.archive = status["archives"][0];
        r.record = r.archive["streams"][std::to_string(camera)]["high"];
        return r;
    }
    std::string Text() const {
        return "streams/info: " + info.toStyledString() + "device.channel.get: " + channel.toStyledString() +
               "archive_status: " + archive.toStyledString();
    }
};

struct Fault {
    const char* name;
    std::string url;
    const char* state;  // as /streams/info and device.channel.get give it
    const char* cause;  // words of the cause every report names
    uint32_t maxFrameSize = 0;
    int id = 0;
    bool exact = false;  // the cause is these words alone, whatever the camera's kind
};

}  // namespace

TEST(CameraHealthE2E, GivenFaultyCameras_ThenStreamInfoChannelListAndArchiveStatusSayTheSameWithinFiveSeconds) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    kvtest::TempDir media;
    const std::string clip = media.file("clip.mp4");
    ASSERT_TRUE(kvtest::MakeReplayClip(clip, 10));
    kvtest::RtspServerOptions lockedOptions;
    lockedOptions.user = "admin";
    lockedOptions.password = "secret";
    kvtest::RtspServer locked(lockedOptions);
    kvtest::RtspServerOptions bigOptions = kvtest::LoopedReplay(clip);
    bigOptions.replayFaults.keyFrameBytes = 3000000;
    kvtest::RtspServer big(bigOptions);
    // One packet a second of a picture that never ends.
    kvtest::RtspServerOptions endlessOptions = bigOptions;
    endlessOptions.replayFaults.keyFrameBytes = 0;
    endlessOptions.replayFaults.endlessAt = 3;
    endlessOptions.replayFaults.endlessSeconds = 300;
    endlessOptions.replayFaults.endlessRate = 1400;
    kvtest::RtspServer endless(endlessOptions);
    kvtest::RtspServer good(kvtest::LoopedReplay(clip));

    std::vector<Fault> faults = {
        {"Refused", "rtsp://127.0.0.1:" + std::to_string(kvtest::FreeTcpPort()) + "/live", "offline",
         "connection refused", 0, 0, true},
        {"Refused MJPEG", "mjpeg://127.0.0.1:" + std::to_string(kvtest::FreeTcpPort()) + "/video.cgi", "offline",
         "connection refused", 0, 0, true},
        {"Locked", locked.Url("/live"), "offline", "401"},
        {"Capped", big.Url("/capped"), "faulty", "video frames of", 1000000},
        {"Endless", endless.Url("/endless"), "offline", "no picture has arrived from the camera in the last 3 s"},
    };
    ServerRun server;
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    std::vector<std::pair<std::string, std::string>> added;
    for (const Fault& f : faults) added.emplace_back(f.name, f.url);
    added.emplace_back("Recorded", good.Url("/good"));
    const std::vector<int> ids = e2e::PutCameras(server, e2e::CamerasArgs(server, added));
    ASSERT_EQ(faults.size() + 1, ids.size()) << server.Log();
    for (size_t i = 0; i < faults.size(); ++i) faults[i].id = ids[i];
    const int recorded = ids.back();
    ASSERT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
    server.EditConfig([&](Json::Value& config) {
        // Fragments short enough that the one open as the folder goes ends soon.
        (config.isMember("archive") ? config["archive"] : config["archives"][0])["maxFragmentDuration"] = 4;
        for (Json::Value& cam : config["cameras"])
            for (const Fault& f : faults)
                if (cam["id"].asInt() == f.id && f.maxFrameSize)
                    cam["streamHigh"]["videoMaxFrameSize"] = Json::UInt(f.maxFrameSize);
    });
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();

    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        // Each report by itself, and when the first of them said it.
        Reports r;
        Clock::time_point first{};
        const auto says = [&](const Reports& seen, bool* any) {
            const bool info = seen.info["state"] == f.state && Has(seen.info["cause"], f.cause) &&
                              seen.info["online"].asBool() == (std::string(f.state) != "offline");
            const bool channel = seen.channel["status"] == f.state && Has(seen.channel["cause"], f.cause);
            const bool record = seen.record["recording"] == false && Has(seen.record["last_error_desc"], f.cause);
            *any = info || channel || record;
            return info && channel && record;
        };
        const bool agree = kvtest::WaitUntil(
            [&] {
                r = Reports::Of(server, f.id);
                bool any = false;
                const bool all = says(r, &any);
                if (any && first == Clock::time_point{}) first = Clock::now();
                return all;
            },
            seconds(60), std::chrono::milliseconds(200));
        ASSERT_TRUE(agree) << r.Text() << server.Log();
        EXPECT_LT(Clock::now() - first, seconds(5)) << r.Text();
        if (std::string(f.state) == "faulty") {
            EXPECT_TRUE(Has(r.info["fault"], f.cause)) << r.Text();
        }
        if (f.exact) {
            EXPECT_EQ(f.cause, r.info["cause"].asString()) << r.Text();
        }
    }

    // A recording camera whose archive folder is moved away: the archive's
    // status names it at once, whatever the camera does.
    Reports r;
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            r = Reports::Of(server, recorded);
            return r.info["state"] == "online" && r.record["recording"] == true && r.archive["status"] == "ok";
        },
        seconds(60), std::chrono::milliseconds(200)))
        << r.Text() << server.Log();
    const std::string folder = r.archive["path"].asString();
    ASSERT_FALSE(folder.empty()) << r.Text();
    ASSERT_EQ(0, std::rename(folder.c_str(), (folder + ".moved").c_str())) << folder;
    const Clock::time_point moved = Clock::now();
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            r = Reports::Of(server, recorded);
            return r.archive["status"] == "error" && Has(r.archive["description"], "the archive folder " + folder) &&
                   Has(r.archive["description"], "gone (moved or removed)");
        },
        seconds(20), std::chrono::milliseconds(200)))
        << r.Text() << server.Log();
    EXPECT_LT(Clock::now() - moved, seconds(5)) << r.Text();
    EXPECT_EQ("online", r.channel["status"].asString()) << "the camera itself is well: " << r.Text();
    // Recording goes on in the folder made again, its rows in a database
    // opened again there: the status is whole again without a restart, and
    // the records made since are listed.
    const int64_t movedAt = e2e::WallMs();
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            r = Reports::Of(server, recorded);
            return r.archive["status"] == "ok" && r.record["recording"] == true;
        },
        seconds(30), std::chrono::milliseconds(200)))
        << r.Text() << server.Log();
    EXPECT_LT(Clock::now() - moved, seconds(15)) << r.Text();
    const Json::Value records = e2e::WaitForRecordsWhere(
        server, recorded,
        [&](const Json::Value& list) {
            for (const Json::Value& record : list)
                if (record["startTime"].asInt64() > movedAt) return true;
            return false;
        },
        seconds(30));
    ASSERT_GT(records.size(), 0u) << server.Log();
    EXPECT_GT(records[records.size() - 1]["startTime"].asInt64(), movedAt) << records.toStyledString();
    EXPECT_NE(std::string::npos, server.Log().find("opened again at its path")) << server.Log();

    // The settings of a camera that is there, and of one that is not.
    const std::string unknown = std::to_string(recorded + 50);
    for (const std::string& request :
         {R"({"cmd": "config.get", "uid": "c1", "args": {"type": "camera", "camera": )" + unknown + "}}",
          R"({"cmd": "config.update", "uid": "c2", "args": {"config": [{"name": "fps", "value": 5, )"
          R"("type": "camera", "camera": )" + unknown + "}]}}",
          R"({"cmd": "config.get", "uid": "c1", "args": {"type": "camera", "camera": )" + std::to_string(recorded) + "}}"}) {
        std::string body;
        ASSERT_EQ(200, e2e::HttpStatus(server.Url("/jsoncmd"), &body, request)) << request;
        const Json::Value reply = e2e::ParseJsonText(body);
        if (request.find(unknown) == std::string::npos) {
            EXPECT_EQ(200, reply["args"]["status"].asInt()) << body;
            EXPECT_TRUE(reply["args"]["config"].isArray()) << body;
        } else {
            EXPECT_EQ(404, reply["args"]["status"].asInt()) << body;
            EXPECT_TRUE(Has(reply["args"]["reason"], "no camera " + unknown)) << body;
        }
    }
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

// A camera whose key frames grow over its limit after its first 3 s (each
// from its fourth on, played again and again): from then on none of its
// pictures is kept, so it records no more than the 75 pictures of each
// session before, it is faulty with the setting that mends it named, and
// archive_status says that it records nothing, and why.
TEST(CameraHealthE2E, GivenACameraWhoseKeyFramesGrowOverItsLimit_ThenItRecordsNothingMoreAndEveryReportSaysWhy) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    kvtest::TempDir media;
    const std::string clip = media.file("clip.mp4");
    ASSERT_TRUE(kvtest::MakeReplayClip(clip, 10));
    kvtest::RtspServerOptions options = kvtest::LoopedReplay(clip);
    options.replayFaults.keyFrameBytes = 3000000;
    options.replayFaults.keyFrameFrom = 3;
    kvtest::RtspServer grown(options);
    ServerRun server;
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    const std::vector<int> ids = e2e::PutCameras(server, e2e::CamerasArgs(server, {{"Grown", grown.Url("/grown")}}));
    ASSERT_EQ(1u, ids.size()) << server.Log();
    const int id = ids[0];
    ASSERT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
    server.EditConfig([&](Json::Value& config) {
        (config.isMember("archive") ? config["archive"] : config["archives"][0])["maxFragmentDuration"] = 4;
        for (Json::Value& cam : config["cameras"])
            if (cam["id"].asInt() == id) cam["streamHigh"]["videoMaxFrameSize"] = 1000000;
    });
    const size_t mark = grown.RequestLog().size();
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();

    Reports r;
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            r = Reports::Of(server, id);
            return r.info["state"] == "faulty" && Has(r.info["fault"], "\"videoMaxFrameSize\"") &&
                   r.channel["status"] == "faulty" && r.record["recording"] == false &&
                   Has(r.record["last_error_desc"], "video frames of");
        },
        seconds(60), std::chrono::milliseconds(200)))
        << r.Text() << server.Log();
    const std::string log = grown.RequestLog();
    const int64_t plays = int64_t(e2e::CountOf(log.substr(std::min(mark, log.size())), "\"method\": \"PLAY\""));
    EXPECT_GE(plays, 1);
    EXPECT_LE(r.info["recorded_frames"].asInt64(), 75 * plays) << r.Text();
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}
