// ONVIF camera events through koravel-server, as a new user sets them up:
// the camera is described by command and added with what the description
// names (its RTSP stream and "onvif" events), its motion notification starts
// an event recording with the pre-recording; a camera whose "onvif" settings
// name an alarm input records on that input; removing the first camera by
// command answers at once and ends its subscription on the camera.
#include <csignal>

#include <chrono>

#include <gtest/gtest.h>
#include <kvtest/onvif_device.h>
#include <kvtest/rtsp_server.h>

#include "server_run.h"

namespace {

using e2e::JsonCmd;
using e2e::ServerRun;
using std::chrono::milliseconds;
using std::chrono::seconds;

size_t AppliedCount(const ServerRun& server) {
    const std::string log = server.Log();
    size_t n = 0;
    for (size_t at = log.find("The changed configuration is applied"); at != std::string::npos;
         at = log.find("The changed configuration is applied", at + 1))
        ++n;
    return n;
}

TEST(OnvifEventsEndToEnd, GivenOnvifCameras_WhenTheyNotify_ThenEventRecordingsStartAndARemovedCameraUnsubscribes) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    kvtest::RtspServerOptions options;
    options.user = "admin";
    options.password = "secret";
    kvtest::RtspServer rtsp(options);
    kvtest::OnvifDevice door(R"({"users": {"admin": "secret"}, "builtinTopics": true,
        "streamUri": ")" + rtsp.Url("/video") + R"("})");
    kvtest::OnvifDevice gate(R"({"users": {"admin": "secret"}, "eventTopics": [
        {"topic": "tns1:Device/Trigger/DigitalInput", "source": {"InputToken": "tt:ReferenceToken"},
         "data": {"LogicalState": "xs:boolean"}}]})");

    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
    const int gateCam = 7;
    server.UseFreePort();
    server.EditConfig([&](Json::Value& c) {
        e2e::AllowLoopbackPeers(c);
        Json::Value cam = e2e::NewCameraFrom(c["cameras"][0]);
        cam["id"] = gateCam;
        cam["name"] = "Gate";
        cam["urlHigh"] = rtsp.Url("/video", "admin", "secret");
        cam["useMotionDetector"] = true;
        cam["useCameraMotionDetector"] = true;
        cam["mdType"] = "onvif?port=" + std::to_string(gate.port());
        cam["recordType"] = "motion";
        cam["recordState"] = "on";
        cam["onvif"][0]["use"] = "true";
        cam["onvif"][0]["topic"] = "Device/Trigger/DigitalInput";
        cam["onvif"][0]["type"] = "alarm";
        cam["onvif"][0]["data"]["name"] = "LogicalState";
        cam["onvif"][0]["data"]["activeValue"] = "true";
        c["cameras"] = Json::Value(Json::arrayValue);
        c["cameras"].append(cam);
        c["archive"]["preRecordTime"] = 3000;
        c["archive"]["postRecordTime"] = 2000;
    });
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();

    // The door camera, as its description names it.
    Json::Value details(Json::objectValue);
    details["host"] = "127.0.0.1";
    details["port"] = door.port();
    details["user"] = "admin";
    details["password"] = "secret";
    details["inspection_protocol"] = "onvif";
    const Json::Value described = JsonCmd(server, "device.details.request", details);
    ASSERT_EQ(200, described["status"].asInt()) << described.toStyledString() << server.Log();
    const Json::Value& channel = described["result"]["channels"][0];
    const std::string events = channel["events"].asString();
    ASSERT_EQ(0u, events.find("onvif?")) << described.toStyledString();
    // The device as described, with its one channel recorded on events.
    Json::Value put = described["result"];
    put.removeMember("channels");
    put["config_state_id"] = JsonCmd(server, "device.channel.get")["config_state_id"];
    put["channels"][0]["name"] = "Door";
    put["channels"][0]["video"]["primary"] = channel["video"]["primary"];
    put["channels"][0]["events"] = events;
    put["channels"][0]["local_storage"]["archive_id"] = server.Config()["archive"]["instanceId"];
    put["channels"][0]["local_storage"]["record_type"] = "event";
    put["channels"][0]["local_storage"]["record_quality"] = "high";
    const size_t appliedBefore = AppliedCount(server);
    const Json::Value added = JsonCmd(server, "device.channel.put", put);
    ASSERT_EQ(200, added["status"].asInt()) << added.toStyledString();
    const int doorCam = added["result"][0]["cam_id"].asInt() >> 16;
    ASSERT_GT(doorCam, 0) << added.toStyledString();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return AppliedCount(server) > appliedBefore; }, seconds(60))) << server.Log();

    // Both cameras subscribed; nothing recorded before an event.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return door.CountOps("PullMessages") >= 1 && gate.CountOps("PullMessages") >= 1; },
                                  seconds(60)))
        << server.Log();
    EXPECT_EQ(0u, e2e::ArchiveRecords(server, doorCam).size());
    EXPECT_EQ(0u, e2e::ArchiveRecords(server, gateCam).size());
    // The stream plays; the camera sees motion 4 s later, once the
    // pre-recording has its length of stream.
    EXPECT_EQ("h264,320,240", e2e::ProbeVideo(server.Url("/flv/live?camera=" + std::to_string(doorCam))));
    door.Notify(R"([{"topic": "tns1:RuleEngine/CellMotionDetector/Motion", "afterMs": 4000,
        "source": {"VideoSourceConfigurationToken": "VSC_1"}, "data": {"IsMotion": "true"}}])");
    gate.Notify(R"([{"topic": "tns1:Device/Trigger/DigitalInput", "source": {"InputToken": "IN_1"},
        "data": {"LogicalState": "true"}}])");
    Json::Value records;
    ASSERT_TRUE(kvtest::WaitUntil([&] { return (records = e2e::ArchiveRecords(server, doorCam)).size() >= 1; }, seconds(60),
                                  milliseconds(500)))
        << server.Log();
    int64_t motionAt = 0;
    for (const std::string& line : door.LogLines()) {
        const Json::Value entry = e2e::ParseJsonText(line);
        if (entry.isMember("delivered")) motionAt = static_cast<int64_t>(entry["wall"].asDouble() * 1000);
    }
    ASSERT_GT(motionAt, 0);
    const int64_t lead = motionAt - records[0]["startTime"].asInt64();
    EXPECT_GE(lead, 1500) << records.toStyledString();
    EXPECT_LE(lead, 6000) << records.toStyledString();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return e2e::ArchiveRecords(server, gateCam).size() >= 1; }, seconds(60),
                                  milliseconds(500)))
        << server.Log();

    // The door camera goes: the command answers at once, the camera saw the
    // subscription end.
    Json::Value remove(Json::objectValue);
    remove["config_state_id"] = JsonCmd(server, "device.channel.get")["config_state_id"];
    remove["channels"][0]["cam_id"] = doorCam << 16;
    const auto t0 = std::chrono::steady_clock::now();
    const Json::Value removed = JsonCmd(server, "device.channel.delete", remove);
    EXPECT_EQ(200, removed["status"].asInt()) << removed.toStyledString();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, kvtest::Scaled(seconds(5)));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return door.CountOps("Unsubscribe") >= 1; }, seconds(30))) << server.Log();
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
    // The gate camera's subscription ended with the server.
    EXPECT_GE(gate.CountOps("Unsubscribe"), 1);
}

}  // namespace
