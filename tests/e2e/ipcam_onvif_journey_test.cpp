// An ONVIF PTZ camera as a user meets it on the LAN: koravel-server in one
// network namespace, the camera (the ONVIF simulator with its video on a
// gst-rtsp-server) on another host of the same LAN, joined by a veth pair.
// The user finds it with the LAN search, describes it with its user and
// password, adds the channel the description gives, watches it live and
// recorded, asks who it is, and steers it over HTTP. Its clock runs five
// and a half minutes behind, past what it accepts in a WS-Security stamp.
// A move the server started and then could not stop, because the server
// went away in the middle of it, ends on the camera by itself.
#include <csignal>

#include <chrono>
#include <cmath>

#include <gtest/gtest.h>
#include <json/value.h>
#include <json/writer.h>
#include <kvtest/kvtest.h>
#include <kvtest/netns.h>
#include <kvtest/onvif_device.h>
#include <kvtest/rtsp_server.h>

#include "server_run.h"

namespace {

using e2e::JsonCmd;
using e2e::ServerRun;
using std::chrono::milliseconds;
using std::chrono::seconds;

const char kLanCamera[] = "10.79.0.3";

Json::Value LanHead(const kvtest::OnvifDevice& camera) { return e2e::ParseJsonText(camera.PtzPosition()); }

// How many PTZ requests of the operation the camera carried out (a request
// it sits on is counted by CountOps, not here).
int LanPtzDone(const kvtest::OnvifDevice& camera, const std::string& op) {
    int n = 0;
    for (const std::string& line : camera.LogLines())
        n += e2e::ParseJsonText(line)["ptz"].asString() == op;
    return n;
}

// The camera of the LAN search's reply at host, null when not listed.
Json::Value LanFound(const Json::Value& reply, const std::string& host) {
    for (const Json::Value& d : reply["result"])
        if (d["host"].asString() == host) return d;
    return Json::Value();
}

}  // namespace

TEST(IpcamOnvifJourney, GivenAnOnvifPtzCameraOnTheLan_WhenFoundDescribedAndAdded_ThenItPlaysRecordsAnswersAndSteers) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    kvtest::NetNamespace serverNs, lan;
    kvtest::LinkNamespaces(serverNs, "10.79.0.1/24", lan, {std::string(kLanCamera) + "/24"});

    kvtest::RtspServerOptions video;
    video.netns = &lan;
    video.host = kLanCamera;
    video.user = "admin";
    video.password = "secret";
    kvtest::RtspServer rtsp(video);
    kvtest::OnvifDevice camera(R"({"users": {"admin": "secret"}, "clockOffset": -330,
        "information": {"manufacturer": "Acme", "model": "Dome-PTZ", "serial": "LAN-0042"},
        "streamUri": ")" + rtsp.Url("/video") + R"(",
        "ptz": {"nodes": [{"token": "N1"}]}, "profiles": [{"token": "P1", "ptzNode": "N1"}],
        "wsDiscovery": {"scopes": ["onvif://www.onvif.org/name/Porch", "onvif://www.onvif.org/hardware/Dome-PTZ"]}})",
                               lan, kLanCamera);

    // Everything the user does happens on the server's host: the requests of
    // this thread and of the programs it starts (curl, ffprobe) go there.
    ServerRun server;
    serverNs.RunInside([&] {
        ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();

        // Found by the LAN search.
        Json::Value found;
        ASSERT_TRUE(kvtest::WaitUntil(
            [&] {
                found = LanFound(JsonCmd(server, "device.discovery.request", Json::Value(), 60), kLanCamera);
                return !found.isNull();
            },
            seconds(120), seconds(1)))
            << server.Log();
        EXPECT_EQ("onvif", found["discovery_protocol"].asString()) << found;
        EXPECT_EQ("Porch - Dome-PTZ", found["name"].asString()) << found;
        ASSERT_EQ(camera.port(), found["port"].asInt()) << found;

        // Described with its user and password: every protocol is tried, the
        // ONVIF one names the stream, events, PTZ and the device itself.
        Json::Value ask(Json::objectValue);
        ask["host"] = found["host"];
        ask["port"] = found["port"];
        ask["user"] = "admin";
        ask["password"] = "secret";
        const Json::Value polled = JsonCmd(server, "device.details.poll", ask, 120);
        ASSERT_EQ(200, polled["status"].asInt()) << polled << server.Log();
        Json::Value described;
        for (const Json::Value& d : polled["result"])
            if (d["inspection_protocol"].asString() == "onvif") described = d;
        ASSERT_TRUE(described.isObject()) << polled;
        EXPECT_EQ("Acme", described["manufacturer"].asString()) << described;
        EXPECT_EQ("LAN-0042", described["sn"].asString()) << described;
        ASSERT_EQ(1u, described["channels"].size()) << described;
        const Json::Value channel = described["channels"][0];
        EXPECT_EQ(rtsp.Url("/video", "admin", "secret"), channel["video"]["primary"].asString()) << channel;
        EXPECT_EQ(0u, channel["ptz"].asString().find("onvif-ptz://")) << channel;
        EXPECT_EQ(0u, channel["events"].asString().find("onvif?")) << channel;

        // Added as described, recorded all the time.
        Json::Value put = described;
        put.removeMember("channels");
        put.removeMember("inspection_protocol");
        put["config_state_id"] = JsonCmd(server, "device.channel.get")["config_state_id"];
        put["channels"][0] = channel;
        put["channels"][0].removeMember("storage");  // recorded here, not on the camera
        put["channels"][0]["name"] = "Porch";
        put["channels"][0]["local_storage"]["archive_id"] = server.Config()["archive"]["instanceId"];
        put["channels"][0]["local_storage"]["record_type"] = "continuous";
        put["channels"][0]["local_storage"]["record_quality"] = "high";
        const int porch = e2e::PutChannel(server, put);
        ASSERT_GT(porch, 0) << server.Log();
        const std::string id = std::to_string(porch);
        // Listed with what its description named, its password never shown.
        const std::string listed = Json::FastWriter().write(JsonCmd(server, "device.channel.get"));
        for (const char* named : {"\"Porch\"", "\"Acme\"", "onvif-ptz://admin:"})
            EXPECT_NE(std::string::npos, listed.find(named)) << named << " in " << listed;
        EXPECT_EQ(std::string::npos, listed.find("secret")) << listed;

        // Live, then recorded and played back.
        EXPECT_TRUE(kvtest::WaitUntil(
            [&] { return e2e::ProbeVideo(server.Url("/flv/live?camera=" + id)) == "h264,320,240"; }, seconds(60),
            milliseconds(500)))
            << server.Log();
        const Json::Value records = e2e::WaitForRecords(server, 1, seconds(90), porch);
        ASSERT_GE(records.size(), 1u) << server.Log();
        e2e::ExpectPlays(server.Url("/flv/archive?camera=" + id +
                                    "&startTime=" + std::to_string(records[0]["startTime"].asInt64())));

        // Who it is, asked of the camera itself.
        Json::Value which(Json::objectValue);
        which["camera"] = porch;
        Json::Value info;
        ASSERT_TRUE(kvtest::WaitUntil(
            [&] {
                info = JsonCmd(server, "get_info", which, 30);
                return info.isMember("vendor");
            },
            seconds(60), milliseconds(500)))
            << info << server.Log();
        EXPECT_EQ("Acme", info["vendor"].asString()) << info;
        EXPECT_EQ("Dome-PTZ", info["model"].asString()) << info;
        EXPECT_EQ("LAN-0042", info["serial_number"].asString()) << info;

        // Steered over HTTP: the head turns right and stops.
        std::string body;
        ASSERT_EQ(200, e2e::HttpStatus(server.Url("/ptz?camera=" + id + "&move=right"), &body)) << body;
        ASSERT_TRUE(kvtest::WaitUntil([&] { return LanPtzDone(camera, "Stop") >= 1 && !LanHead(camera)["moving"].asBool(); },
                                      seconds(30)))
            << camera.PtzPosition() << server.Log();
        const double x = LanHead(camera)["x"].asDouble();
        EXPECT_GT(x, 0.05) << camera.PtzPosition();

        // The camera now sits on every Stop; the server is killed while it
        // waits for one. The move it started ends on the camera by itself,
        // after the time limit the move carried, with no Stop done.
        camera.SetMode(R"({"stallOps": ["Stop"]})");
        const int stopsAsked = camera.CountOps("Stop");
        ASSERT_EQ(200, e2e::HttpStatus(server.Url("/ptz?camera=" + id + "&move=left"), &body)) << body;
        ASSERT_TRUE(kvtest::WaitUntil([&] { return camera.CountOps("Stop") > stopsAsked; }, seconds(30)))
            << server.Log();
        server.Stop(SIGKILL, seconds(10));
        ASSERT_TRUE(kvtest::WaitUntil([&] { return !LanHead(camera)["moving"].asBool(); }, seconds(10)))
            << camera.PtzPosition();
        EXPECT_EQ(1, LanPtzDone(camera, "Stop"));
        const double moved = x - LanHead(camera)["x"].asDouble();
        EXPECT_GT(moved, 0.05) << camera.PtzPosition();
        EXPECT_LT(moved, 1.0) << camera.PtzPosition();  // half speed, for the move's own limit of a second
    });
}
