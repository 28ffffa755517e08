// PTZ as a new user drives it: a camera with "usePtz" and an "onvif-ptz"
// URL to the camera simulator, steered with GET /ptz. The head moves and
// stops, zooms, goes home; a camera without PTZ and a foreign page are
// refused; a client that floods gets 503s and the head is still afterwards;
// SIGTERM in the middle of a loop ends the server in time. A camera whose
// stream comes from another host is steered, asked who it is and for its
// events at its own address.
#include <csignal>

#include <atomic>
#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>
#include <kvtest/onvif_device.h>
#include <kvtest/rtsp_server.h>

#include "server_run.h"

using e2e::HttpStatus;
using e2e::ParseJsonText;
using e2e::ServerRun;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

int PtzOps(const kvtest::OnvifDevice& camera, const std::string& op) { return camera.CountOps(op); }

Json::Value Head(const kvtest::OnvifDevice& camera) { return ParseJsonText(camera.PtzPosition()); }

// Every move that went out was stopped and the head stands.
bool Settled(const kvtest::OnvifDevice& camera) {
    return PtzOps(camera, "Stop") >= PtzOps(camera, "ContinuousMove") && !Head(camera)["moving"].asBool();
}

// The camera on loopback described as ONVIF, admin:secret, as a user asks.
Json::Value Describe(const ServerRun& server, const kvtest::OnvifDevice& camera) {
    Json::Value ask(Json::objectValue);
    ask["host"] = "127.0.0.1";
    ask["port"] = camera.port();
    ask["user"] = "admin";
    ask["password"] = "secret";
    ask["inspection_protocol"] = "onvif";
    return e2e::JsonCmd(server, "device.details.request", ask, 60);
}

}  // namespace

TEST(PtzEndToEnd, GivenAnOnvifPtzCamera_WhenAUserSteersIt_ThenItMovesStopsAndRefusesWhatItMust) {
    kvtest::OnvifDevice camera(R"({"users": {"admin": "secret"}, "ptz": {"nodes": [{"token": "N1"}]},
        "profiles": [{"token": "P1", "ptzNode": "N1"}]})");
    ServerRun server;
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
    server.UseFreePort();
    server.EditConfig([&](Json::Value& c) {
        c["cameras"][0]["usePtz"] = true;
        c["cameras"][0]["ptzUrl"] = "onvif-ptz://admin:secret@127.0.0.1:" + std::to_string(camera.port()) + "/";
    });
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();

    std::string body;
    ASSERT_EQ(200, HttpStatus(server.Url("/ptz?camera=1&move=left"), &body)) << body << server.Log();
    EXPECT_EQ("null\n", body);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return PtzOps(camera, "Stop") >= 1 && Settled(camera); }, seconds(20)))
        << server.Log();
    EXPECT_LT(Head(camera)["x"].asDouble(), -0.05);

    ASSERT_EQ(200, HttpStatus(server.Url("/ptz?camera=1&rzoom=1"), &body)) << body;
    ASSERT_TRUE(kvtest::WaitUntil([&] { return PtzOps(camera, "Stop") >= 2 && Settled(camera); }, seconds(20)));
    EXPECT_GT(Head(camera)["zoom"].asDouble(), 0.1);

    ASSERT_EQ(200, HttpStatus(server.Url("/ptz?camera=1&move=home"), &body)) << body;
    ASSERT_TRUE(kvtest::WaitUntil([&] { return PtzOps(camera, "GotoHomePosition") == 1; }, seconds(20)));
    EXPECT_DOUBLE_EQ(0, Head(camera)["x"].asDouble());

    EXPECT_EQ(404, HttpStatus(server.Url("/ptz?camera=999&move=left"), &body));
    EXPECT_EQ("camera 999 not found", body);

    // Without the token, or from a page of another origin, nothing moves.
    const int movesBefore = PtzOps(camera, "ContinuousMove");
    EXPECT_EQ(401, HttpStatus(server.UrlWithoutToken("/ptz?camera=1&move=right")));
    std::string status;
    kvtest::Run({kvtest::FindProgram("curl"), "-s", "-o", "/dev/null", "-w", "%{http_code}", "-H",
                 "Origin: http://evil.example", server.Url("/ptz?camera=1&move=right")},
                &status);
    EXPECT_EQ("403", status);
    EXPECT_EQ(movesBefore, PtzOps(camera, "ContinuousMove"));

    // A client that floods: 100 requests, 30 at a time (one curl, in
    // parallel, so that they come faster than the head moves however loaded
    // the machine is; fewer than the 32 connections of the server's 64 that
    // one client may hold); some are refused, the head ends still.
    std::vector<std::string> flood = {kvtest::FindProgram("curl"), "-s", "--no-progress-meter", "--parallel",
                                      "--parallel-immediate", "--parallel-max", "30", "-w", "code=%{http_code}\n"};
    for (int i = 0; i < 100; ++i)
        flood.insert(flood.end(), {"-o", "/dev/null",
                                   server.Url(i % 2 ? "/ptz?camera=1&move=up" : "/ptz?camera=1&move=down")});
    std::string codes;
    kvtest::Run(flood, &codes);
    int refused = 0, answered = 0;
    std::istringstream codeLines(codes);
    for (std::string line; std::getline(codeLines, line);) {
        if (line.compare(0, 5, "code=") != 0) continue;  // anything curl says besides
        const std::string code = line.substr(5);
        ++answered;
        refused += code == "503";
        EXPECT_TRUE(code == "200" || code == "503") << code;
    }
    EXPECT_EQ(100, answered) << codes;
    const auto loopEnd = std::chrono::steady_clock::now();
    EXPECT_GT(refused, 0);
    // The flood ends before the queued moves run: the first one is waited for.
    EXPECT_TRUE(kvtest::WaitUntil([&] { return PtzOps(camera, "ContinuousMove") > movesBefore; }, seconds(20)))
        << refused << " of " << answered << " refused";
    // The queued commands run out (at most 8 waited) and the head stands:
    // no move for a second and a half, and it is still 5 s after the loop.
    int lastMoves = -1;
    auto quietSince = std::chrono::steady_clock::now();
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            const int n = PtzOps(camera, "ContinuousMove");
            const auto now = std::chrono::steady_clock::now();
            if (n != lastMoves || !Settled(camera)) {
                lastMoves = n;
                quietSince = now;
            }
            return now - quietSince >= milliseconds(1500) && now - loopEnd >= seconds(5);
        },
        seconds(40), milliseconds(100)))
        << camera.PtzPosition();
    const int moves = PtzOps(camera, "ContinuousMove");
    EXPECT_LT(quietSince - loopEnd, seconds(8));  // eight queued moves of about half a second each
    EXPECT_FALSE(Head(camera)["moving"].asBool());

    // SIGTERM while a client loops.
    std::atomic<bool> looping{true};
    std::thread client([&] {
        while (looping) HttpStatus(server.Url("/ptz?camera=1&move=right"), nullptr, {}, 5);
    });
    ASSERT_TRUE(kvtest::WaitUntil([&] { return PtzOps(camera, "ContinuousMove") > moves; }, seconds(20)));
    const int exitStatus = server.Stop(SIGTERM, seconds(30));
    looping = false;
    client.join();
    EXPECT_EQ(0, exitStatus) << server.Log();
    EXPECT_LT(server.StopTook(), seconds(30));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return Settled(camera); }, seconds(10)));
}

// An encoder or a recorder in front of the camera serves its stream from
// another host: the description still sends PTZ, events and the device
// service to the camera (its ONVIF address), and the channel added from it
// is steered, asked and subscribed there.
TEST(PtzEndToEnd, GivenAStreamFromAnotherHost_WhenDescribedAndAdded_ThenPtzEventsAndInfoComeFromTheCamera) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    kvtest::RtspServerOptions encoder;
    encoder.host = "127.0.0.2";
    encoder.user = "admin";
    encoder.password = "secret";
    kvtest::RtspServer rtsp(encoder);
    kvtest::OnvifDevice camera(R"({"users": {"admin": "secret"}, "streamUri": ")" + rtsp.Url("/live") + R"(",
        "information": {"manufacturer": "Acme"}, "builtinTopics": true,
        "ptz": {"nodes": [{"token": "N1"}]}, "profiles": [{"token": "P1", "ptzNode": "N1"}]})");
    ServerRun server;
    ASSERT_TRUE(e2e::StartWithLoopbackPeers(server)) << server.Output() << server.Log();

    const Json::Value described = Describe(server, camera);
    ASSERT_EQ(200, described["status"].asInt()) << described << server.Log();
    const Json::Value channel = described["result"]["channels"][0];
    const std::string port = std::to_string(camera.port());
    EXPECT_EQ(rtsp.Url("/live", "admin", "secret"), channel["video"]["primary"].asString()) << channel;
    EXPECT_EQ("onvif-ptz://admin:secret@127.0.0.1:" + port + "/", channel["ptz"].asString()) << channel;
    EXPECT_EQ("onvif?port=" + port + "&host=127.0.0.1", channel["events"].asString()) << channel;
    EXPECT_EQ("onvif?port=" + port + "&host=127.0.0.1", channel["config"].asString()) << channel;

    Json::Value put = described["result"];
    put.removeMember("channels");
    put.removeMember("inspection_protocol");
    put["config_state_id"] = e2e::JsonCmd(server, "device.channel.get")["config_state_id"];
    put["channels"][0] = channel;
    put["channels"][0]["name"] = "Behind the encoder";
    put["channels"][0]["local_storage"]["archive_id"] = server.Config()["archive"]["instanceId"];
    put["channels"][0]["local_storage"]["record_type"] = "event";
    put["channels"][0]["local_storage"]["record_quality"] = "high";
    const Json::Value reply = e2e::JsonCmd(server, "device.channel.put", put);
    ASSERT_EQ(200, reply["status"].asInt()) << reply << put;
    const int added = reply["result"][0]["cam_id"].asInt() >> 16;
    const std::string id = std::to_string(added);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return e2e::ProbeVideo(server.Url("/flv/live?camera=" + id)) == "h264,320,240"; },
                                  seconds(60), milliseconds(500)))
        << server.Log();

    // Who it is, asked of the camera itself, not of the encoder.
    Json::Value which(Json::objectValue);
    which["camera"] = added;
    Json::Value info;
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] {
            info = e2e::JsonCmd(server, "get_info", which, 30);
            return info.isMember("vendor");
        },
        seconds(60), milliseconds(500)))
        << info << server.Log();
    EXPECT_EQ("Acme", info["vendor"].asString()) << info;

    std::string body;
    ASSERT_EQ(200, HttpStatus(server.Url("/ptz?camera=" + id + "&move=left"), &body))
        << body << server.Log();
    EXPECT_TRUE(kvtest::WaitUntil([&] { return PtzOps(camera, "ContinuousMove") >= 1; }, seconds(30)))
        << server.Log();
    EXPECT_TRUE(kvtest::WaitUntil([&] { return camera.CountOps("CreatePullPointSubscription") >= 1; }, seconds(60)))
        << server.Log();
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

// A camera whose PTZ service has a port of its own, as GetCapabilities and
// GetServices name it: the description's PTZ address is the device service,
// and the moves, the node and the stops go to the PTZ port, nothing of PTZ
// to the device's. Before, they went to the device's port, which refused
// them, and the PTZ port heard nothing.
TEST(PtzEndToEnd, GivenAPtzServiceOnAPortOfItsOwn_WhenDescribedAndSteered_ThenThePtzCallsGoToThatPort) {
    const int ptzPort = kvtest::FreeTcpPort();
    kvtest::OnvifDevice camera(R"({"users": {"admin": "secret"}, "ptzPort": )" + std::to_string(ptzPort) + R"(,
        "ptz": {"nodes": [{"token": "N1"}]}, "profiles": [{"token": "P1", "ptzNode": "N1"}]})");
    ServerRun server;
    ASSERT_TRUE(e2e::StartWithLoopbackPeers(server)) << server.Output() << server.Log();
    const Json::Value described = Describe(server, camera);
    ASSERT_EQ(200, described["status"].asInt()) << described << server.Log();
    const std::string ptz = described["result"]["channels"][0]["ptz"].asString();
    EXPECT_EQ("onvif-ptz://admin:secret@127.0.0.1:" + std::to_string(camera.port()) + "/", ptz);

    ASSERT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
    server.EditConfig([&](Json::Value& c) {
        c["cameras"][0]["usePtz"] = true;
        c["cameras"][0]["ptzUrl"] = ptz;
    });
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    std::string body;
    ASSERT_EQ(200, HttpStatus(server.Url("/ptz?camera=1&move=left"), &body)) << body << server.Log();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return PtzOps(camera, "Stop") >= 1 && Settled(camera); }, seconds(20)))
        << server.Log();
    EXPECT_LT(Head(camera)["x"].asDouble(), -0.05);
    const std::string atPtzPort = "\"port\": " + std::to_string(ptzPort);
    std::map<std::string, int> ptzCalls;
    for (const std::string& line : camera.LogLines()) {
        const Json::Value entry = ParseJsonText(line);
        EXPECT_FALSE(entry.isMember("wrongPort")) << line;
        const std::string op = entry["op"].asString();
        if (op == "GetNode" || op == "ContinuousMove" || op == "Stop") {
            EXPECT_EQ(ptzPort, entry["port"].asInt()) << line;
            ++ptzCalls[op];
        }
    }
    EXPECT_EQ(1, ptzCalls["GetNode"]);
    EXPECT_GE(ptzCalls["ContinuousMove"], 1);
    EXPECT_GE(ptzCalls["Stop"], 1);
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}
