// A camera that speaks the device protocol as a new user meets it through
// POST /jsoncmd: its identity, a configuration change, a snapshot as JSON,
// and a Lua plug-in that probes the device and lists URLs that play.
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/writer.h>
#include <kvtest/kdsp_peer.h>

#include "server_run.h"

using e2e::HttpStatus;
using e2e::ParseJsonText;
using e2e::ServerRun;
using std::chrono::seconds;

namespace {

const char* const kDevice = R"({
  "methods": {"system.get_info": {}, "snapshot": {}, "config.get": {}, "config.set": {}, "system.notify": {}},
  "replies": {
    "system.get_info": {"reply": {"vendor": "Acme", "model": "K2", "fw_version": "4.0", "serial": "SN-K2",
                                  "macs": ["bin:001122aabbcc"], "targets": {"cam1": {"live": {}, "snapshot": {}}}}},
    "video.get": {"stream": "h264", "width": 352, "height": 288, "fps": 25},
    "snapshot": {"replies": [{"type": "v_info", "data": {"codec": "jpeg", "width": 352, "height": 288}},
                             {"type": "video", "data": {"payload": "bin:ffd8ffe000ffd9", "ts": 1}}]},
    "config.get": {"reply": [{"name": "streams/0/fps", "value": 25}, {"name": "general/name", "value": "K2"}]},
    "config.set": {"reply": [{"name": "streams/0/fps", "value": 10}]},
    "system.notify": {"reply": {}}}})";

const char* const kProbePlugin = R"LUA(
function kdspfind(method, args)
  local ok, list, reason = cc.probe({host = args.host, port = args.port, timeout = 10000}, {"kdsp"})
  if not ok then return {error = reason} end
  local urls = {}
  local reply = list[1].reply
  for _, ch in ipairs(reply.args.result.channels) do table.insert(urls, ch.video.primary) end
  return {urls = urls, status = reply.args.status, model = reply.args.result.model}
end
)LUA";

Json::Value Post(const ServerRun& server, const Json::Value& cmd, int* status, int timeoutSeconds = 20) {
    std::string body;
    *status = HttpStatus(server.Url("/jsoncmd"), &body, Json::FastWriter().write(cmd), timeoutSeconds);
    return ParseJsonText(body);
}

Json::Value Cmd(const std::string& name, const Json::Value& args) {
    Json::Value cmd(Json::objectValue);
    cmd["cmd"] = name;
    cmd["uid"] = name + "-1";
    cmd["args"] = args;
    return cmd;
}

std::vector<Json::Value> DeviceRequests(const kvtest::KdspPeer& peer, const std::string& method) {
    std::vector<Json::Value> out;
    for (const std::string& l : peer.LogLines()) {
        const Json::Value v = ParseJsonText(l);
        if (v["dir"] == "in" && v["method"] == method) out.push_back(v["args"]);
    }
    return out;
}

TEST(KdspDeviceEndToEnd, GivenAKdspCamera_WhenUsedThroughJsonCmd_ThenTheDeviceAnswersAndItsProbedUrlsPlay) {
    kvtest::KdspPeer device(kDevice);
    const std::string cameraUrl = device.url() + "/?target=cam1&profile=0";
    ServerRun server;
    const std::string plugins = server.Dir().file("plugins");
    ASSERT_EQ(0, ::mkdir(plugins.c_str(), 0755));
    kvtest::WriteFile(plugins + "/kdspfind.json", R"({"type": "lua", "handler": "kdspfind.lua"})");
    kvtest::WriteFile(plugins + "/kdspfind.lua", kProbePlugin);
    ::chmod((plugins + "/kdspfind.json").c_str(), 0644);
    ::chmod((plugins + "/kdspfind.lua").c_str(), 0644);

    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
    server.UseFreePort();
    int camera = 0;
    server.EditConfig([&](Json::Value& c) {
        c["plugins"]["json"] = plugins;
        Json::Value& cam = c["cameras"][0];
        camera = cam["id"].asInt();
        cam["urlHigh"] = cameraUrl;
        cam["customDevInfoType"] = "kdsp";
        cam["cdiUrl"] = device.url();
    });
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();

    // The device's identity, once its commands are announced.
    Json::Value args(Json::objectValue);
    args["camera"] = camera;
    Json::Value info;
    int status = 0;
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            info = Post(server, Cmd("get_info", args), &status, 5);
            return status == 200 && info["args"].isMember("vendor");
        },
        seconds(90), std::chrono::milliseconds(250)))
        << status << " " << info << server.Log();
    EXPECT_EQ("get_info.reply", info["cmd"].asString()) << info;
    EXPECT_EQ("K2", info["args"]["model"].asString()) << info;
    EXPECT_EQ("SN-K2", info["args"]["serial_number"].asString()) << info;
    EXPECT_EQ("001122aabbcc", info["args"]["mac_address"].asString()) << info;

    // A changed setting reaches the device as "config.set" with that item only;
    // the same value again is answered without asking the device.
    Json::Value get = Post(server, Cmd("config.get", args), &status);
    EXPECT_EQ(200, status) << get;
    Json::Value update = args;
    update["config"][0]["type"] = "camera";
    update["config"][0]["camera"] = camera;
    update["config"][0]["name"] = "streams/0/fps";
    update["config"][0]["value"] = 25;
    Post(server, Cmd("config.update", update), &status);
    EXPECT_TRUE(DeviceRequests(device, "config.set").empty());
    update["config"][0]["value"] = 10;
    const Json::Value updated = Post(server, Cmd("config.update", update), &status);
    EXPECT_EQ(200, status) << updated;
    EXPECT_EQ(10, updated["args"]["config"][0]["value"].asInt()) << updated;
    const std::vector<Json::Value> sets = DeviceRequests(device, "config.set");
    ASSERT_EQ(1u, sets.size()) << server.Log();
    EXPECT_EQ("cam1", sets[0]["target"].asString());
    ASSERT_EQ(1u, sets[0]["config"].size()) << sets[0];
    EXPECT_EQ(10, sets[0]["config"][0]["value"].asInt());

    // The snapshot as JSON, the picture in Base64.
    const Json::Value snap = Post(server, Cmd("snapshot", args), &status);
    EXPECT_EQ(200, status) << snap;
    EXPECT_EQ("snapshot.reply", snap["cmd"].asString()) << snap;
    EXPECT_EQ("jpeg", snap["args"]["codec"].asString()) << snap;
    EXPECT_EQ("/9j/4AD/2Q==", snap["args"]["payload"].asString()) << snap;

    // A Lua plug-in probes the device and lists its channels' URLs.
    Json::Value invoke = Cmd("invoke", Json::Value(Json::objectValue));
    invoke["args"]["plugin"] = "kdspfind";
    invoke["args"]["method"] = "GET";
    invoke["args"]["need_reply"] = true;
    invoke["args"]["args"]["host"] = "127.0.0.1";
    invoke["args"]["args"]["port"] = device.port();
    const Json::Value found = Post(server, invoke, &status, 30);
    ASSERT_EQ(200, status) << found << server.Log();
    EXPECT_TRUE(found["args"]["success"].asBool()) << found;
    Json::Value result = ParseJsonText(found["args"]["result"].asString());
    if (result.isString()) result = ParseJsonText(result.asString());
    EXPECT_EQ(200, result["status"].asInt()) << found;
    EXPECT_EQ("K2", result["model"].asString()) << found;
    ASSERT_EQ(1u, result["urls"].size()) << found;
    EXPECT_EQ(cameraUrl, result["urls"][0].asString()) << found;

    // That URL, the camera's own, plays.
    EXPECT_EQ("h264,352,288", e2e::ProbeVideo(server.Url("/flv/live?camera=" + std::to_string(camera)), 30))
        << server.Log();
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

}  // namespace
