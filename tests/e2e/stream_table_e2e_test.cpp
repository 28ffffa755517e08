// The stream list (/streams/info) and the live streams follow the
// configuration, as a user sees them from outside: a camera turned off in
// the file stays off after a start, a camera renamed by a get and a put
// keeps its viewer and is listed under its new name, and a camera added by
// command is held open and online although nobody watches or records it.
#include <csignal>
#include <string>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <kvtest/rtsp_server.h>

#include "server_run.h"

namespace {

using e2e::ChannelArgs;
using e2e::HttpStatus;
using e2e::JsonCmd;
using e2e::JsonGet;
using e2e::PutChannel;
using e2e::ServerRun;
using std::chrono::seconds;

const auto kStopBudget = seconds(30);

// The camera's entry at /streams/info; null when it is not listed.
Json::Value Listed(const ServerRun& server, int camera) {
    for (const Json::Value& s : JsonGet(server.Url("/streams/info")))
        if (s["id"].asInt() == camera) return s;
    return Json::Value();
}

// The camera's entry in the configuration file; null when there is none.
Json::Value InFile(const ServerRun& server, int camera) {
    const Json::Value config = server.Config();
    for (const Json::Value& c : config["cameras"])
        if (c["id"].asInt() == camera) return c;
    return Json::Value();
}

}  // namespace

// Two cameras written into the file by hand, one of them turned off; the
// other is an RTSP camera whose login is in keys of its own, which a channel
// does not show.
TEST(StreamTableEndToEnd, GivenCamerasWrittenInTheFile_ThenTheTurnedOffOneStaysOffAndARenameKeepsTheViewer) {
    std::string why;
    ASSERT_TRUE(kvtest::RtspServer::Available(&why)) << why;
    kvtest::RtspServerOptions login;
    login.user = "admin";
    login.password = "secret";
    kvtest::RtspServer camera(login);
    ServerRun server;
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    const std::string scene = e2e::SmallSceneUrl(server);
    server.EditConfig([&](Json::Value& c) {
        c["cameras"] = Json::Value(Json::arrayValue);
        Json::Value gate(Json::objectValue);
        gate["id"] = 2;
        gate["name"] = "Gate";
        gate["urlHigh"] = camera.Url("/live");
        gate["user"] = "admin";
        gate["password"] = "secret";
        c["cameras"].append(gate);
        Json::Value porch(Json::objectValue);
        porch["id"] = 3;
        porch["name"] = "Porch";
        porch["urlHigh"] = scene;
        porch["isTurnedOff"] = true;
        c["cameras"].append(porch);
    });
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();

    // The turned-off camera is listed as such and does not play.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Listed(server, 2)["online"].asBool(); }, seconds(30)))
        << JsonGet(server.Url("/streams/info")).toStyledString();
    const Json::Value porch = Listed(server, 3);
    EXPECT_TRUE(porch["is_turned_off"].asBool()) << porch.toStyledString();
    EXPECT_FALSE(porch["online"].asBool()) << porch.toStyledString();
    EXPECT_NE(200, HttpStatus(server.Url("/flv/live?camera=3"), nullptr, {}, 15));
    EXPECT_TRUE(InFile(server, 3)["isTurnedOff"].asBool());

    // The other one is renamed by a get and a put of its channel while a
    // viewer watches it.
    const std::string seen = server.Dir().file("gate.flv");
    kvtest::Process viewer({kvtest::FindProgram("curl"), "-s", "-N", "-o", seen, server.Url("/flv/live?camera=2")});
    ASSERT_TRUE(kvtest::WaitUntil([&] { return kvtest::ReadFile(seen).size() > 20000; }, seconds(30)));
    const Json::Value got = JsonCmd(server, "device.channel.get");
    Json::Value channel;
    for (const Json::Value& device : got["result"])
        for (const Json::Value& ch : device["channels"])
            if (ch["name"].asString() == "Gate") channel = ch;
    ASSERT_TRUE(channel.isObject()) << got.toStyledString();
    channel["name"] = "Front gate";
    Json::Value args(Json::objectValue);
    args["config_state_id"] = got["config_state_id"];
    args["port"] = 554;
    args["channels"].append(channel);
    const Json::Value reply = JsonCmd(server, "device.channel.put", args);
    ASSERT_EQ(200, reply["status"].asInt()) << reply.toStyledString();

    EXPECT_EQ("Front gate", Listed(server, 2)["name"].asString()) << server.Log();
    const size_t before = kvtest::ReadFile(seen).size();
    EXPECT_TRUE(kvtest::WaitUntil([&] { return kvtest::ReadFile(seen).size() > before + 20000; }, seconds(30)))
        << server.Log();
    EXPECT_TRUE(viewer.Running()) << server.Log();
    viewer.Stop();
    EXPECT_EQ("secret", InFile(server, 2)["password"].asString());
    // The turned-off camera is left as it was.
    EXPECT_TRUE(Listed(server, 3)["is_turned_off"].asBool());
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

// "online" says whether the camera delivers, watched or not.
TEST(StreamTableEndToEnd, GivenACameraAddedByCommandThatNobodyWatchesOrRecords_ThenItIsOnline) {
    ServerRun server;
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    // In no archive: nothing of the server's own reads it.
    Json::Value args = ChannelArgs(server, "Yard", e2e::SmallSceneUrl(server));
    args["channels"][0].removeMember("local_storage");
    const int yard = PutChannel(server, args);
    ASSERT_GT(yard, 0);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return Listed(server, yard)["online"].asBool(); }, seconds(30)))
        << Listed(server, yard).toStyledString() << server.Log();
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}
