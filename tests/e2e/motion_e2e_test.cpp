// Software motion detection through koravel-server, as a user sets it up: a
// camera from a clip whose box moves first inside an exclusion zone and then
// outside it records only around the second movement; its live FLV carries
// the motion grid; "/plugin/mdctl" shows the zone, and a zone moved over the
// box stops the recording. Detector changes are checked whole and kept in
// the configuration file.
#include <chrono>
#include <csignal>
#include <ctime>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>

#include "server_run.h"

namespace {

using e2e::JsonGet;
using e2e::MakeMotionClip;
using e2e::ServerRun;
using e2e::WallMs;
using std::chrono::seconds;

const std::chrono::milliseconds kMotionStopBudget = seconds(30);

TEST(ServerMotion, GivenAZoneOverOneMovement_ThenOnlyTheOtherRecordsAndMovingTheZoneStopsIt) {
    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, kMotionStopBudget)) << server.Log();
    ::mkdir(server.WorkFile("media").c_str(), 0700);
    MakeMotionClip(server.WorkFile("media/hall.mp4"));
    const int cam = 21;
    server.EditConfig([&](Json::Value& c) {
        Json::Value hall = c["cameras"][0];
        hall["id"] = cam;
        hall["name"] = "Hall";
        hall["urlHigh"] = "file://" + server.WorkFile("media/hall.mp4");
        hall.removeMember("instanceId");
        hall["useCamera"] = true;
        hall["useMotionDetector"] = true;
        hall["mdType"] = "default";
        hall["recordType"] = "motion";
        hall["recordState"] = "on";
        hall["mdExcludedZoneList"][0] = Json::Value(Json::arrayValue);
        for (int v : {0, 0, 5000, 10000}) hall["mdExcludedZoneList"][0].append(v);
        c["cameras"] = Json::Value(Json::arrayValue);
        c["cameras"].append(hall);
        c["archive"]["preRecordTime"] = 1000;
        c["archive"]["postRecordTime"] = 1000;
    });
    server.UseFreePort();
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();

    // The detector's settings and zone, as a client reads them.
    const std::string mdctl = server.Url("/plugin/mdctl?camera=" + std::to_string(cam));
    const Json::Value md = JsonGet(mdctl);
    EXPECT_EQ("on", md["recordState"].asString()) << md.toStyledString();
    EXPECT_EQ(50, md["mdSensitivity"].asInt()) << md.toStyledString();
    ASSERT_EQ(1u, md["mdExcludedZoneList"].size()) << md.toStyledString();
    EXPECT_EQ(5000, md["mdExcludedZoneList"][0][2].asInt()) << md.toStyledString();
    EXPECT_EQ(10000, md["mdExcludedZoneList"][0][3].asInt()) << md.toStyledString();

    // Records come around the movement outside the zone only: each spans
    // the pre-recording, about 2 s of motion and the post-recording, never
    // the still spans or the movement in the zone (that would make one
    // record of 7 s or more).
    Json::Value records;
    ASSERT_TRUE(kvtest::WaitUntil([&] { return (records = e2e::ArchiveRecords(server, cam)).size() >= 2; }, seconds(60),
                                  std::chrono::milliseconds(500)))
        << records.toStyledString() << server.Log();
    for (Json::ArrayIndex i = 0; i < records.size(); ++i) {
        EXPECT_LT(records[i]["duration"].asInt64(), 6500) << records.toStyledString();
        if (i > 0) {
            EXPECT_GE(records[i]["startTime"].asInt64() - records[i - 1]["startTime"].asInt64(), 9000)
                << records.toStyledString();
        }
    }

    // The live view carries the grid of the 720 x 576 picture: 45 x 36 blocks.
    std::string flv;
    kvtest::Run({"curl", "-s", "--max-time", "14", "-o", "-",
                 server.Url("/flv/live?md=on&camera=" + std::to_string(cam))},
                &flv);
    const size_t mdw = flv.find("mdw");
    ASSERT_NE(std::string::npos, mdw) << flv.size() << " bytes";
    // An AMF number: marker 0, then the big-endian double 45.0.
    EXPECT_EQ(std::string("\x00\x40\x46\x80\x00", 5), flv.substr(mdw + 3, 5));
    const size_t mdh = flv.find("mdh", mdw);
    ASSERT_NE(std::string::npos, mdh);
    EXPECT_EQ(std::string("\x00\x40\x42\x00\x00", 5), flv.substr(mdh + 3, 5));

    // A zone over the whole picture: recording stops.
    std::string body;
    EXPECT_EQ(200, e2e::HttpStatus(mdctl, &body, R"({"mdExcludedZoneList": [[0, 0, 10000, 10000]]})")) << body;
    EXPECT_EQ(1u, JsonGet(mdctl)["mdExcludedZoneList"].size());
    // A broken body changes nothing.
    EXPECT_EQ(400, e2e::HttpStatus(mdctl, &body, R"({"mdExcludedZoneList": [[0, 0, "x", 1]]})")) << body;
    EXPECT_EQ(400, e2e::HttpStatus(mdctl, &body, R"({"mdSensitivity": 101})")) << body;
    EXPECT_EQ(10000, JsonGet(mdctl)["mdExcludedZoneList"][0][2].asInt());
    // Nothing starts recording after that for more than a whole loop (a
    // record open at the change ends with its post-recording).
    const int64_t changed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
    Json::Value late;
    kvtest::WaitUntil(
        [&] {
            late = e2e::ArchiveRecords(server, cam);
            for (const Json::Value& r : late)
                if (r["startTime"].asInt64() > changed + 1500) return true;
            return false;
        },
        seconds(16), std::chrono::milliseconds(500));
    for (const Json::Value& r : late) EXPECT_LE(r["startTime"].asInt64(), changed + 1500) << late.toStyledString();
    EXPECT_EQ(0, server.Stop(SIGTERM, kMotionStopBudget)) << server.Log();
}

TEST(ServerMotion, GivenDetectorChanges_ThenBadOnesAreRefusedWholeAndGoodOnesAreKeptAcrossARestart) {
    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    const std::string mdctl = server.Url("/plugin/mdctl?camera=1");
    const Json::Value initial = JsonGet(mdctl);
    ASSERT_TRUE(initial.isObject()) << server.Log();
    // A camera whose events are its own (ONVIF) has no detector of the server.
    Json::Value gateArgs = e2e::ChannelArgs(server, "Gate", e2e::SmallSceneUrl(server));
    gateArgs["channels"][0]["events"] = "onvif";
    const int gate = e2e::PutChannel(server, gateArgs);
    ASSERT_NE(0, gate) << server.Log();
    const std::string gateMd = server.Url("/plugin/mdctl?camera=" + std::to_string(gate));
    const std::string noDetector = "camera " + std::to_string(gate) + " has no motion detector of the server";
    std::string refusal;
    EXPECT_TRUE(kvtest::WaitUntil([&] { return e2e::HttpStatus(gateMd, &refusal) == 400; }, seconds(10),
                                  std::chrono::milliseconds(100)))
        << refusal;
    EXPECT_EQ(noDetector, refusal);
    const std::string config = kvtest::ReadFile(server.WorkFile("camcored.config"));

    // Out of its set: 400 naming the member, and nothing changes.
    struct Bad {
        const char* body;
        const char* member;
    } bads[] = {
        {R"({"recordState": "ON"})", "recordState"},
        {R"({"recordState": "banana"})", "recordState"},
        {R"({"recordState": 5})", "recordState"},
        {R"({"recordState": true})", "recordState"},
        {R"({"mdSensitivity": "50"})", "mdSensitivity"},
        {R"({"mdExcludedZoneList": [[5000, 0, 5000, 100]]})", "mdExcludedZoneList"},
        {R"({"mdExcludedZoneList": [[0, 0, 20000, 100]], "mdSensitivity": 10})", "mdExcludedZoneList"},
    };
    for (const Bad& b : bads) {
        std::string body;
        EXPECT_EQ(400, e2e::HttpStatus(mdctl, &body, b.body)) << b.body;
        EXPECT_NE(std::string::npos, body.find(b.member)) << b.body << ": " << body;
    }
    // Nor a camera without the detector, nor one the server does not have.
    EXPECT_EQ(400, e2e::HttpStatus(gateMd, &refusal, R"({"mdSensitivity": 10})")) << refusal;
    EXPECT_EQ(noDetector, refusal);
    EXPECT_EQ(404, e2e::HttpStatus(server.Url("/plugin/mdctl?camera=99"), &refusal, R"({"mdSensitivity": 10})"));
    EXPECT_EQ("camera 99 not found", refusal);
    EXPECT_EQ(initial, JsonGet(mdctl));
    EXPECT_EQ(config, kvtest::ReadFile(server.WorkFile("camcored.config")));

    // A change: answered with the state, written into the camera's entry as
    // a channel change is (the configuration identity moves on).
    const std::string stateId = e2e::JsonCmd(server, "device.channel.get")["config_state_id"].asString();
    std::string body;
    ASSERT_EQ(200, e2e::HttpStatus(mdctl, &body,
                                   R"({"mdSensitivity": 30, "recordState": "off",
                                       "mdExcludedZoneList": [[0, 0, 3333, 5000]]})"))
        << body;
    const Json::Value changed = e2e::ParseJsonText(R"({"mdExcludedZoneList": [[0, 0, 3333, 5000]],
                                                       "mdSensitivity": 30, "recordState": "off"})");
    EXPECT_EQ(changed, e2e::ParseJsonText(body)) << body;
    const Json::Value entry = server.Config()["cameras"][0];
    EXPECT_EQ(30, entry["mdSensitivity"].asInt()) << entry.toStyledString();
    EXPECT_EQ("off", entry["recordState"].asString()) << entry.toStyledString();
    EXPECT_EQ(changed["mdExcludedZoneList"], entry["mdExcludedZoneList"]) << entry.toStyledString();
    EXPECT_NE(stateId, e2e::JsonCmd(server, "device.channel.get")["config_state_id"].asString());
    Json::Value md;
    EXPECT_TRUE(kvtest::WaitUntil([&] { return (md = JsonGet(mdctl)) == changed; }, seconds(10),
                                  std::chrono::milliseconds(100)))
        << md.toStyledString();
    // A later channel change applied in place leaves the camera as it is.
    ASSERT_NE(0, e2e::PutChannel(server, "Other", e2e::SmallSceneUrl(server))) << server.Log();
    EXPECT_EQ(changed, JsonGet(mdctl));

    // The next start runs with what was changed.
    ASSERT_EQ(0, server.Stop(SIGTERM, kMotionStopBudget)) << server.Log();
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    EXPECT_EQ(changed, JsonGet(mdctl)) << server.Log();
    EXPECT_EQ(0, server.Stop(SIGTERM, kMotionStopBudget)) << server.Log();
}

// Still pictures with a 1 s beep every 8 s (silence otherwise).
void MakeBeepClip(const std::string& path) {
    std::string out;
    ASSERT_EQ(0, kvtest::Run({"ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                              "color=c=gray:s=320x240:r=25:d=8", "-f", "lavfi", "-i",
                              "sine=frequency=880:sample_rate=48000:duration=8,volume=6:enable='between(t,4,5)',"
                              "volume=0:enable='not(between(t,4,5))'",
                              "-c:v", "libx264", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2",
                              "-shortest", path},
                             &out))
        << out;
}

TEST(ServerMotion, GivenASoundDetectingCameraAndTwoSchedules_ThenTheBeepsAndOnlyTheCurrentIntervalRecord) {
    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, kMotionStopBudget)) << server.Log();
    ::mkdir(server.WorkFile("media").c_str(), 0700);
    MakeBeepClip(server.WorkFile("media/beep.mp4"));
    MakeMotionClip(server.WorkFile("media/hall.mp4"));
    // Today's local time of day, as the server sees it.
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    const int t = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    if (t < 60 || t > 86400 - 700) GTEST_SKIP() << "too close to midnight for a schedule of today";
    const int beepCam = 22, onCam = 23, offCam = 24;
    server.EditConfig([&](Json::Value& c) {
        const Json::Value demo = c["cameras"][0];
        auto camera = [&](int id, const std::string& file, const std::string& recordType) {
            Json::Value cam = demo;
            cam["id"] = id;
            cam["name"] = "cam" + std::to_string(id);
            cam["urlHigh"] = "file://" + server.WorkFile("media/" + file);
            cam.removeMember("instanceId");
            cam["useCamera"] = true;
            cam["recordType"] = recordType;
            cam["recordState"] = "off";
            return cam;
        };
        Json::Value beep = camera(beepCam, "beep.mp4", "motion");
        beep["useSound"] = true;
        beep["useSoundDetector"] = true;
        beep["soundDetectorThreshold"] = 20;
        Json::Value on = camera(onCam, "hall.mp4", "schedule");
        static const char* const kDays[] = {"su", "mo", "tu", "we", "th", "fr", "sa"};
        on["schedule"][0]["dayOfWeek"] = kDays[local.tm_wday];
        on["schedule"][0]["begin"] = t - 60;
        on["schedule"][0]["end"] = t + 600;
        on["schedule"][0]["action"] = "rec_c";
        Json::Value off = camera(offCam, "hall.mp4", "schedule");
        off["schedule"][0]["dayOfWeek"] = kDays[local.tm_wday];
        off["schedule"][0]["begin"] = t + 600;
        off["schedule"][0]["end"] = t + 660;
        off["schedule"][0]["action"] = "rec_c";
        c["cameras"] = Json::Value(Json::arrayValue);
        for (const Json::Value& cam : {beep, on, off}) c["cameras"].append(cam);
        c["archive"]["preRecordTime"] = 1000;
        c["archive"]["postRecordTime"] = 1000;
    });
    server.UseFreePort();
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    const int64_t started = WallMs();
    Json::Value beeps, scheduled;
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            beeps = e2e::ArchiveRecords(server, beepCam);
            scheduled = e2e::ArchiveRecords(server, onCam);
            return beeps.size() >= 1 && scheduled.size() >= 1;
        },
        seconds(60), std::chrono::milliseconds(500)))
        << beeps.toStyledString() << scheduled.toStyledString() << server.Log();
    // The beep records a short while (beep, hold-off and post-recording),
    // not the silence around it: each record is shorter than two of the
    // clip's 8 s rounds (a late stop on a loaded machine may reach into
    // the next round's beep).
    for (const Json::Value& r : beeps) EXPECT_LT(r["duration"].asInt64(), 16000) << beeps.toStyledString();
    EXPECT_NE(std::string::npos, server.Log().find("sound detector started success! stream=" +
                                                   std::to_string(beepCam)));
    EXPECT_GE(scheduled[0]["startTime"].asInt64(), started - 5000);
    EXPECT_EQ(0u, e2e::ArchiveRecords(server, offCam).size());
    EXPECT_EQ(0, server.Stop(SIGTERM, kMotionStopBudget)) << server.Log();
}

}  // namespace
