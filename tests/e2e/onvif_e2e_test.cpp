// An ONVIF camera as a new user adds it: video from an RTSP server, ONVIF
// from the device simulator, commands through POST /jsoncmd. The camera
// tells who it is, its frame rate changes on the camera and the live stream
// plays on, its relay follows a pattern, its address is described before it
// is added, and a stalled camera does not hold the server at SIGTERM. A
// poll says why it found nothing: a refused password, an address the
// server may not reach, or nothing answering.
#include <csignal>

#include <chrono>

#include <gtest/gtest.h>
#include <json/writer.h>
#include <kvtest/onvif_device.h>
#include <kvtest/rtsp_server.h>

#include "server_run.h"

using e2e::HttpStatus;
using e2e::ParseJsonText;
using e2e::ProbeVideo;
using e2e::ServerRun;
using std::chrono::seconds;

namespace {

Json::Value PostOnvifCmd(const ServerRun& server, const Json::Value& cmd, int* status, int timeoutSeconds = 30) {
    std::string body;
    *status = HttpStatus(server.Url("/jsoncmd"), &body, Json::FastWriter().write(cmd), timeoutSeconds);
    return ParseJsonText(body);
}

Json::Value OnvifCmd(const std::string& name, const Json::Value& args) {
    Json::Value cmd(Json::objectValue);
    cmd["cmd"] = name;
    cmd["uid"] = name + "-e2e";
    cmd["args"] = args;
    return cmd;
}

// The address and credentials of a device on loopback, as a poll names them.
Json::Value DeviceAt(int port) {
    Json::Value details(Json::objectValue);
    details["host"] = "127.0.0.1";
    details["port"] = port;
    details["user"] = "admin";
    details["password"] = "secret";
    return details;
}

size_t CountText(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

TEST(OnvifEndToEnd, GivenAnOnvifCamera_WhenAUserDrivesIt_ThenItAnswersChangesSwitchesAndStopsInTime) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    kvtest::RtspServerOptions options;
    options.user = "admin";
    options.password = "secret";
    kvtest::RtspServer rtsp(options);
    kvtest::OnvifDevice onvif(R"({"users": {"admin": "secret"},
        "information": {"manufacturer": "Acme", "model": "Dome-7", "serial": "E2E-77"},
        "streamUri": ")" + rtsp.Url("/video") + R"(",
        "relayOutputs": [{"token": "Door", "mode": "Bistable", "idleState": "closed"}]})");

    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
    server.UseFreePort();
    server.EditConfig([&](Json::Value& c) {
        Json::Value& cam = c["cameras"][0];
        for (const char* key : {"urlMedium", "urlLow", "urlPreview", "streamMedium", "streamLow", "streamPreview"})
            cam.removeMember(key);
        cam["urlHigh"] = rtsp.Url("/video");
        cam["user"] = "admin";
        cam["password"] = "secret";
        cam["customDevInfoType"] = "onvif?port=" + std::to_string(onvif.port());
        e2e::AllowLoopbackPeers(c);
    });
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    const std::string live = server.Url("/flv/live?camera=1");
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ProbeVideo(live) == "h264,320,240"; }, seconds(40),
                                  std::chrono::milliseconds(500)))
        << server.Log();

    // Who the camera is, from the camera.
    int status = 0;
    Json::Value args(Json::objectValue);
    args["camera"] = 1;
    Json::Value info;
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            info = PostOnvifCmd(server, OnvifCmd("get_info", args), &status);
            return status == 200 && info["args"].isMember("vendor");
        },
        seconds(40), std::chrono::milliseconds(250)))
        << status << " " << info << server.Log();
    EXPECT_EQ("get_info.reply", info["cmd"].asString());
    EXPECT_EQ("Acme", info["args"]["vendor"].asString());
    EXPECT_EQ("Dome-7", info["args"]["model"].asString());
    EXPECT_EQ("E2E-77", info["args"]["serial_number"].asString());
    EXPECT_TRUE(info["args"]["features"]["relay_outputs"]["ports"].isMember("Door")) << info;

    // The frame rate reaches the camera; its stream restarts and plays on.
    const size_t connectionsBefore = CountText(rtsp.Log(), "client connected");
    Json::Value update(Json::objectValue);
    update["config"][0]["name"] = "streams/0/fps";
    update["config"][0]["value"] = 10;
    update["config"][0]["type"] = "camera";
    update["config"][0]["camera"] = 1;
    const Json::Value changed = PostOnvifCmd(server, OnvifCmd("config.update", update), &status);
    EXPECT_EQ(200, status) << changed;
    ASSERT_EQ(1u, changed["args"]["config"].size()) << changed << server.Log();
    EXPECT_EQ(10, changed["args"]["config"][0]["value"].asInt()) << changed;
    bool written = false;
    for (const auto& line : onvif.LogLines())
        written = written || (line.find("\"set\": \"VE_1\"") != std::string::npos &&
                              line.find("\"fps\": 10") != std::string::npos);
    EXPECT_TRUE(written);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return CountText(rtsp.Log(), "client connected") > connectionsBefore; },
                                  seconds(30)))
        << rtsp.Log();
    EXPECT_TRUE(kvtest::WaitUntil([&] { return ProbeVideo(live) == "h264,320,240"; }, seconds(30),
                                  std::chrono::milliseconds(500)))
        << server.Log();

    // The relay follows "1.0": two switches at least 200 ms apart.
    Json::Value trigger(Json::objectValue);
    trigger["camera"] = 1;
    trigger["port"] = "Door";
    trigger["state"] = "1.0";
    trigger["delay"] = 200;
    Json::Value switched;
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            switched = PostOnvifCmd(server, OnvifCmd("device.ctl.relay_output.trigger", trigger), &status);
            return switched["args"]["status"].asInt() == 200;
        },
        seconds(30), std::chrono::milliseconds(250)))
        << switched << server.Log();
    std::vector<Json::Value> relay;
    for (const auto& line : onvif.LogLines()) {
        const Json::Value v = ParseJsonText(line);
        if (v.isMember("relay")) relay.push_back(v);
    }
    ASSERT_EQ(2u, relay.size());
    EXPECT_EQ("active", relay[0]["state"].asString());
    EXPECT_EQ("inactive", relay[1]["state"].asString());
    EXPECT_GE(relay[1]["mono"].asDouble() - relay[0]["mono"].asDouble(), 0.2);

    // The address described before it is added.
    Json::Value details(Json::objectValue);
    details["host"] = "127.0.0.1";
    details["port"] = onvif.port();
    details["user"] = "admin";
    details["password"] = "secret";
    details["inspection_protocol"] = "onvif";
    const Json::Value described = PostOnvifCmd(server, OnvifCmd("device.details.request", details), &status, 40);
    EXPECT_EQ(200, status) << described;
    EXPECT_EQ(200, described["args"]["status"].asInt()) << described << server.Log();
    const std::string text = Json::FastWriter().write(described);
    EXPECT_NE(std::string::npos, text.find("127.0.0.1:" + std::to_string(rtsp.port()) + "/video")) << described;

    // A camera that stalls: the server still ends promptly.
    onvif.SetMode(R"({"delayMs": 30000})");
    update["config"][0]["value"] = 5;
    const std::string body = server.Dir().file("stalled.json");
    kvtest::WriteFile(body, Json::FastWriter().write(OnvifCmd("config.update", update)));
    const size_t asked = onvif.LogLines().size();
    kvtest::Process stalled({kvtest::FindProgram("curl"), "-s", "-o", "/dev/null", "--max-time", "60", "-H",
                             "Content-Type: application/json", "--data-binary", "@" + body, server.Url("/jsoncmd")});
    // The camera has taken the request and sits on its answer.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return onvif.LogLines().size() > asked; }, seconds(20))) << server.Log();
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
    EXPECT_LT(server.StopTook(), seconds(10));
}

// A four-channel ONVIF recorder described before it is added: each channel
// comes with its own stream address, ready to play with the credentials in.
TEST(OnvifEndToEnd, GivenAFourChannelRecorder_WhenDescribed_ThenFourChannelsThatPlayAnd401ForAWrongPassword) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    kvtest::RtspServerOptions options;
    options.user = "admin";
    options.password = "secret";
    kvtest::RtspServer rtsp(options);
    std::string profiles;
    for (int i = 1; i <= 4; ++i) {
        const std::string n = std::to_string(i);
        profiles += std::string(i > 1 ? "," : "") + R"({"token": "P)" + n + R"(", "videoSource": "VS_)" + n +
                    R"(", "encoderToken": "VE_)" + n + R"(", "streamUri": ")" + rtsp.Url("/ch" + n) + R"("})";
    }
    kvtest::OnvifDevice nvr(R"({"users": {"admin": "secret"}, "clockOffset": -3600,
        "information": {"manufacturer": "Acme", "model": "NVR-4", "serial": "NVR-0004"},
        "profiles": [)" + profiles + "]}");

    ServerRun server;
    ASSERT_TRUE(e2e::StartWithLoopbackPeers(server)) << server.Output() << server.Log();

    Json::Value details = DeviceAt(nvr.port());
    details["inspection_protocol"] = "onvif";
    int status = 0;
    const Json::Value described = PostOnvifCmd(server, OnvifCmd("device.details.request", details), &status, 60);
    ASSERT_EQ(200, status) << described;
    ASSERT_EQ(200, described["args"]["status"].asInt()) << described << server.Log();
    // Described in one inspection: one login, the profiles read once.
    for (const char* op : {"GetDeviceInformation", "GetCapabilities", "GetProfiles"})
        EXPECT_EQ(1, nvr.CountOps(op)) << op;
    const Json::Value& result = described["args"]["result"];
    EXPECT_EQ("Acme", result["manufacturer"].asString()) << result;
    EXPECT_EQ("NVR-4", result["model"].asString());
    EXPECT_EQ("NVR-0004", result["sn"].asString());
    EXPECT_EQ("00:11:22:33:44:55", result["mac"].asString());
    const Json::Value& channels = result["channels"];
    ASSERT_EQ(4u, channels.size()) << result;
    for (Json::ArrayIndex i = 0; i < channels.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        EXPECT_EQ("VS_" + n, channels[i]["hw_id"].asString());
        const std::string primary = channels[i]["video"]["primary"].asString();
        EXPECT_EQ(rtsp.Url("/ch" + n, "admin", "secret"), primary);
        EXPECT_EQ("h264,320,240", ProbeVideo(primary)) << primary;
        EXPECT_EQ("onvif?source=VS_" + n + "&port=" + std::to_string(nvr.port()), channels[i]["events"].asString());
    }

    details["password"] = "wrong";
    const Json::Value refused = PostOnvifCmd(server, OnvifCmd("device.details.request", details), &status, 60);
    EXPECT_EQ(401, refused["args"]["status"].asInt()) << refused;

    // Every protocol tried; what ONVIF found comes last.
    details["password"] = "secret";
    details.removeMember("inspection_protocol");
    const Json::Value polled = PostOnvifCmd(server, OnvifCmd("device.details.poll", details), &status, 90);
    ASSERT_EQ(200, polled["args"]["status"].asInt()) << polled << server.Log();
    const Json::Value& found = polled["args"]["result"];
    ASSERT_GE(found.size(), 1u) << polled;
    EXPECT_EQ("onvif", found[found.size() - 1]["inspection_protocol"].asString()) << polled;
    EXPECT_EQ(4u, found[found.size() - 1]["channels"].size());
}

// A poll inspects the camera once, and its answer tells why it found
// nothing: the camera refused the password (401), the address is the
// server's own neighbourhood, which a setting must allow (403), or nothing
// answered (503).
TEST(OnvifEndToEnd, GivenAnOnvifCamera_WhenPolled_ThenOneInspectionElse401Or403Or503ByWhatEndedIt) {
    kvtest::OnvifDevice onvif(R"({"users": {"admin": "secret"}, "streamUri": "rtsp://127.0.0.1:8554/live"})");
    ServerRun server;
    ASSERT_TRUE(e2e::StartWithLoopbackPeers(server)) << server.Output() << server.Log();

    Json::Value details = DeviceAt(onvif.port());
    int status = 0;
    const Json::Value polled = PostOnvifCmd(server, OnvifCmd("device.details.poll", details), &status, 60);
    ASSERT_EQ(200, polled["args"]["status"].asInt()) << polled << server.Log();
    EXPECT_EQ("onvif", polled["args"]["result"][0]["inspection_protocol"].asString()) << polled;
    for (const char* op : {"GetDeviceInformation", "GetCapabilities", "GetProfiles"})
        EXPECT_EQ(1, onvif.CountOps(op)) << op;

    struct Case {
        const char* host;
        int port;
        const char* password;
        int status;
        const char* reason;
    } cases[] = {{"127.0.0.1", onvif.port(), "wrong", 401, "Authentication on device has failed"},
                 {"127.0.0.2", onvif.port(), "secret", 403,
                  "127.0.0.2 is a loopback, link-local, all-zero or multicast address: the setting "
                  "cloudCommands.httpProxyAllowedNetworks must name it"},
                 {"127.0.0.1", kvtest::FreeTcpPort(), "secret", 503, "Address is invalid or service is unavailable"}};
    for (const Case& c : cases) {
        details["host"] = c.host;
        details["port"] = c.port;
        details["password"] = c.password;
        const Json::Value r = PostOnvifCmd(server, OnvifCmd("device.details.poll", details), &status, 60);
        EXPECT_EQ(c.status, r["args"]["status"].asInt()) << c.host << " " << r << server.Log();
        EXPECT_EQ(c.reason, r["args"]["reason"].asString()) << r;
        EXPECT_EQ(0u, r["args"]["result"].size()) << r;
    }
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

}  // namespace
