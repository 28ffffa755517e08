// Device services as a user meets them through POST /jsoncmd: a Lua device
// module answering a Hikvision camera's commands from the device itself, a
// server-wide command from a json_cmd_ module, a plate list relayed into an
// ANPR camera (from a loopback server once the settings allow it), and a
// module whose device never answers.
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <kvtest/raw_http_server.h>

#include <gtest/gtest.h>
#include <json/writer.h>
#include <kvtest/http_devices.h>

#include "server_run.h"

using e2e::HttpStatus;
using e2e::ParseJsonText;
using e2e::ServerRun;
using std::chrono::seconds;

namespace {

const seconds kStopBudget(30);

const char* const kIsapiModule = R"LUA(
caps = { requests = { get_info = {} } }
function get_info(cmd)
  local ok, res = http.get({ url = init_data.cdiUrl .. "ISAPI/System/deviceInfo?format=json", timeout = 5000 })
  if not ok or res.code ~= 200 then return { error = "the camera did not answer" } end
  local info = json.parseStr(res.output).DeviceInfo
  return { model = info.model, sn = info.serialNumber, fw_version = info.firmwareVersion, channel = cmd.chIdx }
end
)LUA";

const char* const kHelloModule = R"LUA(
caps = { requests = { hello = { common = true } } }
function hello(cmd) return { greeting = "hello", name = cmd.args and cmd.args.name } end
)LUA";

Json::Value Post(const ServerRun& server, const std::string& request, int* status, int timeoutSeconds = 15) {
    std::string body;
    *status = HttpStatus(server.Url("/jsoncmd"), &body, request, timeoutSeconds);
    return ParseJsonText(body);
}

TEST(DeviceServicesEndToEnd, GivenModulesAndDevices_WhenCommandsArePosted_ThenTheDevicesAnswer) {
    kvtest::HttpDevice isapi(kvtest::HttpDevice::kHikvision,
                             R"({"users": {"admin": "cam-pw"}, "deviceInfo": {"model": "DS-2CD-SIM",
                                 "serialNumber": "SN-E2E-1", "firmwareVersion": "V5.8.1"}})");
    kvtest::FileServer files;
    ServerRun server;
    const std::string modules = server.Dir().file("modules");
    ASSERT_EQ(0, ::mkdir(modules.c_str(), 0755));
    kvtest::WriteFile(modules + "/isapi.lua", kIsapiModule);
    kvtest::WriteFile(modules + "/json_cmd_hello.lua", kHelloModule);
    ::chmod((modules + "/isapi.lua").c_str(), 0644);
    ::chmod((modules + "/json_cmd_hello.lua").c_str(), 0644);

    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    server.UseFreePort();
    server.EditConfig([&](Json::Value& c) {
        c["customDevInfo"]["useModules"] = true;
        c["customDevInfo"]["modulesPath"] = modules;
        Json::Value& hik = c["cameras"][0];
        hik["customDevInfoType"] = "isapi";
        hik["cdiUrl"] = isapi.BaseUrl("admin", "cam-pw");
        Json::Value anpr = hik;
        anpr["id"] = 2;
        anpr["name"] = "Gate ANPR";
        anpr["customDevInfoType"] = "isapi_anpr";
        anpr.removeMember("instanceId");
        c["cameras"].append(anpr);
    });
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();

    // The module reads the camera's own description through ISAPI.
    Json::Value info;
    int status = 0;
    const auto servicesUp = [&] {
        return kvtest::WaitUntil(
            [&] {
                info = Post(server, R"({"cmd": "get_info", "uid": "gi-1", "args": {"camera": 1}})", &status);
                return status == 200 && info["args"].isMember("model");
            },
            seconds(40), std::chrono::milliseconds(250));
    };
    ASSERT_TRUE(servicesUp()) << status << " " << info << server.Log();
    EXPECT_EQ("get_info.reply", info["cmd"].asString());
    EXPECT_EQ("gi-1", info["uid"].asString());
    EXPECT_EQ("DS-2CD-SIM", info["args"]["model"].asString());
    EXPECT_EQ("SN-E2E-1", info["args"]["sn"].asString());
    EXPECT_EQ("0", info["args"]["channel"].asString());
    // Named by the cam_id the channel commands give it, it is the same camera.
    const Json::Value byCamId =
        Post(server, R"({"cmd": "get_info", "uid": "gi-2", "args": {"cam_id": 65536}})", &status);
    EXPECT_EQ(200, status) << byCamId;
    EXPECT_EQ("SN-E2E-1", byCamId["args"]["sn"].asString()) << byCamId;

    // A server-wide command from json_cmd_hello.lua.
    const Json::Value hello = Post(server, R"({"cmd": "hello", "uid": "h-1", "args": {"name": "ops"}})", &status);
    EXPECT_EQ(200, status) << hello;
    EXPECT_EQ("hello.reply", hello["cmd"].asString()) << hello;
    EXPECT_EQ("hello", hello["args"]["greeting"].asString()) << hello;
    EXPECT_EQ("ops", hello["args"]["name"].asString()) << hello;

    // A list on the server's own neighbourhood is out of a command's reach,
    // by name or number, the server's own /status too: nothing is fetched.
    const std::string port = std::to_string(files.port());
    for (const std::string& url : {files.Url("/len/10"), "http://localhost:" + port + "/len/10",
                                   "http://2130706433:" + port + "/len/10", "http://0.0.0.0:" + port + "/len/10",
                                   server.Url("/status")}) {
        const Json::Value refused = Post(server,
                                         R"({"cmd": "anpr.list.put", "uid": "a-0", "args": {"camera": 2,
                                             "list": {"id": "TrafficBlackList", "url": ")" + url + R"("}}})",
                                         &status);
        EXPECT_EQ(400, refused["args"]["status"].asInt()) << url << " " << refused;
    }
    EXPECT_TRUE(files.LogLines().empty());
    EXPECT_TRUE(isapi.LinesWith("licensePlateAuditData").empty());
    // With the loopback allowed, as the administrator may: 50 MiB of plates
    // relayed into the ANPR camera as they arrive.
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    server.EditConfig([](Json::Value& c) { c["cloudCommands"]["httpProxyAllowedNetworks"].append("127.0.0.1"); });
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_TRUE(servicesUp()) << status << " " << info << server.Log();
    const std::string list = files.Url("/len/52428800");
    const Json::Value put = Post(server,
                                 R"({"cmd": "anpr.list.put", "uid": "a-1", "args": {"camera": 2, "cam_id": 2,
                                     "list": {"id": "TrafficBlackList", "url": ")" + list + R"("}}})",
                                 &status, 120);
    EXPECT_EQ(200, status) << put;
    EXPECT_EQ("anpr.list.put.reply", put["cmd"].asString()) << put;
    EXPECT_EQ(200, put["args"]["status"].asInt()) << put << server.Log();
    const std::vector<std::string> imports = isapi.LinesWith("licensePlateAuditData\", \"sha256");
    ASSERT_EQ(1u, imports.size());
    EXPECT_NE(std::string::npos, imports[0].find("\"size\": 52428800")) << imports[0];

    // A list that is only a redirect is refused.
    const Json::Value moved = Post(server,
                                   R"({"cmd": "anpr.list.put", "uid": "a-2", "args": {"camera": 2,
                                       "list": {"url": ")" + files.Url("/redirect") + R"("}}})",
                                   &status);
    EXPECT_EQ(400, moved["args"]["status"].asInt()) << moved;
    EXPECT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
}

// A module that asks a device again and again until it is told to stop, and
// one that waits on the device for two minutes.
const char* const kSilentDeviceModule = R"LUA(
caps = { requests = { ping = { common = true }, ask = { common = true }, hold = { common = true } } }
function ping(cmd) return { pong = true } end
function ask(cmd)
  while not init_data.stop_func() do
    http.get({ url = "http://127.0.0.1:PORT/ask", timeout = 7000 })
  end
  return { asked = true }
end
function hold(cmd)
  http.get({ url = "http://127.0.0.1:PORT/hold", timeout = 120000 })
  return { held = true }
end
)LUA";

TEST(DeviceServicesEndToEnd, GivenADeviceThatNeverAnswers_WhenTheCommandTimesOut_ThenTheModuleStopsAskingAndTheServerStops) {
    kvtest::RawHttpServer device({kvtest::RawReply{"", true}});
    ServerRun server;
    const std::string modules = server.Dir().file("modules");
    ASSERT_EQ(0, ::mkdir(modules.c_str(), 0755));
    std::string module = kSilentDeviceModule;
    for (size_t at = module.find("PORT"); at != std::string::npos; at = module.find("PORT"))
        module.replace(at, 4, std::to_string(device.port()));
    kvtest::WriteFile(modules + "/json_cmd_silent.lua", module);
    ::chmod((modules + "/json_cmd_silent.lua").c_str(), 0644);
    ASSERT_TRUE(server.StartWithoutDemoCamera()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, kStopBudget)) << server.Log();
    server.EditConfig([&](Json::Value& c) {
        c["customDevInfo"]["useModules"] = true;
        c["customDevInfo"]["modulesPath"] = modules;
    });
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    int status = 0;
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            Post(server, R"({"cmd": "ping", "uid": "p-0"})", &status);
            return status == 200;
        },
        seconds(40), std::chrono::milliseconds(250)))
        << status << server.Log();

    // The client is answered once the command's 30 s are up; the module is
    // told to stop then, and asks the device no more. The answer is the 504,
    // or the module's own, which it gives only once told to stop: the two
    // are due at the same moment, and on a busy machine the module's may
    // come first.
    const auto asking = std::chrono::steady_clock::now();
    const Json::Value late = Post(server, R"({"cmd": "ask", "uid": "a-1"})", &status, 60);
    const auto answeredAfter = std::chrono::steady_clock::now() - asking;
    EXPECT_EQ(200, status) << late;
    EXPECT_TRUE(late["args"]["status"].asInt() == 504 || late["args"]["asked"].asBool()) << late;
    EXPECT_GE(answeredAfter, std::chrono::milliseconds(29900)) << late;
    const size_t asked = device.Requests().size();
    EXPECT_GE(asked, 1u) << device.Log();
    // The service runs one command at a time: once ping is answered, ask has
    // ended.
    const Json::Value pong = Post(server, R"({"cmd": "ping", "uid": "p-1"})", &status);
    EXPECT_EQ(200, status) << pong << server.Log();
    EXPECT_EQ(asked, device.Requests().size()) << device.Log();

    // A stop ends within its time while the module waits on the device.
    std::future<int> held = std::async(std::launch::async, [&] {
        int s = 0;
        Post(server, R"({"cmd": "hold", "uid": "h-1"})", &s, 60);
        return s;
    });
    ASSERT_TRUE(device.WaitForRequests(asked + 1, seconds(20))) << device.Log() << server.Log();
    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(10))) << server.Log();
    held.get();
}

}  // namespace
