#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <json/writer.h>
#include <kvtest/log_capture.h>

#include "cc_jsoncmd/CcMessages.h"
#include "cdi_services/lua_cdi_service.h"
#include "lua_test_bench.h"
#include "utils/mbus/msgbus.h"

using cdi_test::Cmd;
using cdi_test::LuaBench;

namespace {

const char* const kCameraModule = R"LUA(
runs = (runs or 0) + 1
caps = {
  requests = {
    get_info = { useCache = true, cacheTtl = 60000 },
    echo = { handler = "do_echo" },
    ["invoke.ptz"] = { handler = "ptz" },
    config = { useCache = true },
    whole = { common = true },
    nothing = {},
    broken = {},
    ["not a table"] = "x",
  },
  cc_info = { vendor = "sim" },
}
calls = 0
function get_info(cmd)
  calls = calls + 1
  return { model = "M1", calls = calls, fw_version = "1.2", ch = cmd.chIdx, url = init_data.videoUrl }
end
function do_echo(cmd)
  return { got = cmd.args, ch = cmd.chIdx, runs = runs, port = init_data.port, empty = init_data.note,
           stream = init_data.channels["0"].streamIndex, stopped = init_data.stop_func() }
end
function ptz(method, args) return { method = method, speed = args.speed, ch = args.chIdx } end
settings = { { name = "brightness", value = 5 } }
function config(cmd)
  if cmd.cmd == "config.get" then return settings end
  for _, s in ipairs(cmd.args.config) do settings[1].value = s.value end
  return cmd.args.config
end
function whole(cmd) return { ch = cmd.chIdx or "none" } end
function nothing(cmd) end
function broken(cmd) error("device said no") end
)LUA";

cc_cdi::ChannelMap Channels() {
    cc_cdi::ChannelMap map;
    map["0"] = cc_cdi::ChannelInfo("0", {"65536", "cam-a"}, "rtsp://u:p@127.0.0.9:554/main");
    return map;
}

TEST(LuaCdiService, GivenModule_WhenCommandsCome_ThenHandlersAnswerWithChannelCacheAndEnvelopes) {
    LuaBench bench;
    bench.Module("simcam.lua", kCameraModule);
    kvtest::LogCapture announced({"cdi"});
    utils::PropertyMap extra;
    extra.SetValue("port", 554);
    extra.SetValue("note", std::string());
    bench.RegisterScheme("simcam", Channels(), {"unit-1"}, extra);

    Json::Value args(Json::objectValue);
    args["camera"] = 65536;
    Json::Value info = bench.SendWhenServed(Cmd("get_info", args));
    EXPECT_EQ("get_info.reply", info["cmd"].asString());
    EXPECT_EQ("M1", info["args"]["model"].asString());
    EXPECT_EQ("0", info["args"]["ch"].asString());
    EXPECT_EQ("rtsp://u:p@127.0.0.9:554/main", info["args"]["url"].asString());
    // Cached for its time to live: the second answer is the first one.
    EXPECT_EQ(1, bench.One(Cmd("get_info", args))["args"]["calls"].asInt());

    Json::Value echoArgs = args;
    echoArgs["x"] = 7;
    Json::Value echo = bench.One(Cmd("echo", echoArgs));
    EXPECT_EQ("echo.reply", echo["cmd"].asString());
    EXPECT_EQ(7, echo["args"]["got"]["x"].asInt());
    EXPECT_EQ("0", echo["args"]["ch"].asString());
    EXPECT_EQ(554, echo["args"]["port"].asInt());
    EXPECT_FALSE(echo["args"].isMember("empty"));
    EXPECT_EQ(65536, echo["args"]["stream"].asInt());
    EXPECT_FALSE(echo["args"]["stopped"].asBool());

    Json::Value invoke(Json::objectValue);
    invoke["plugin"] = "ptz";
    invoke["method"] = "move";
    invoke["need_reply"] = true;
    invoke["args"]["camera"] = 65536;
    invoke["args"]["speed"] = 3;
    Json::Value ptz = bench.One(Cmd("invoke", invoke));
    EXPECT_EQ("invoke.reply", ptz["cmd"].asString());
    EXPECT_TRUE(ptz["args"]["success"].asBool());
    const Json::Value result = cdi_test::Parse(ptz["args"]["result"].asString());
    EXPECT_EQ("move", result["method"].asString());
    EXPECT_EQ(3, result["speed"].asInt());
    EXPECT_EQ("0", result["ch"].asString());

    // A common request also answers for the device's units, with no channel.
    Json::Value unit(Json::objectValue);
    unit["instance_id"] = "unit-1";
    EXPECT_EQ("none", bench.One(Cmd("whole", unit))["args"]["ch"].asString());

    // Configuration through the cache: an unchanged value does not reach the module.
    Json::Value camera = args;
    camera["type"] = "camera";
    EXPECT_EQ(5, bench.One(Cmd("config.get", camera))["args"]["config"][0]["value"].asInt());
    Json::Value update = camera;
    update["config"][0]["name"] = "brightness";
    update["config"][0]["value"] = 9;
    update["config"][0]["type"] = "camera";
    update["config"][0]["camera"] = 65536;
    Json::Value updated = bench.One(Cmd("config.update", update));
    EXPECT_EQ(9, updated["args"]["config"][0]["value"].asInt()) << updated;
    Json::Value get = bench.One(Cmd("config.get", camera));
    EXPECT_EQ(9, get["args"]["config"][0]["value"].asInt()) << get;

    EXPECT_TRUE(announced.Contains("Got 7 cmds for the service simcam.lua[127.0.0.9]"));
    // No result is null data; a failing function is a failed command.
    EXPECT_TRUE(bench.One(Cmd("nothing", args))["args"].isNull());
    kvtest::LogCapture log({"cdi_lua"});
    Json::Value broken = bench.One(Cmd("broken", args));
    EXPECT_EQ(500, broken["args"]["status"].asInt()) << broken;
    EXPECT_TRUE(log.Contains("Failed to invoke 'broken': ")) << log.Lines().size();
    EXPECT_FALSE(announced.Contains("not a table"));
}

TEST(LuaCdiService, GivenChangedModule_WhenCalledAgain_ThenFreshStateWithRebuiltInitData) {
    LuaBench bench;
    bench.Module("simcam.lua", kCameraModule);
    bench.RegisterScheme("simcam", Channels());
    Json::Value args(Json::objectValue);
    args["camera"] = 65536;
    EXPECT_EQ(1, bench.SendWhenServed(Cmd("echo", args))["args"]["runs"].asInt());
    EXPECT_EQ(1, bench.One(Cmd("echo", args))["args"]["runs"].asInt());
    bench.Module("simcam.lua", std::string(kCameraModule) + "\nfunction do_echo(cmd) return { v2 = true, runs = runs } end\n");
    // Whatever the clock's granularity, a file with a new time is a new module.
    timespec times[2] = {{time(nullptr) + 5, 0}, {time(nullptr) + 5, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, bench.dir.file("simcam.lua").c_str(), times, 0));
    Json::Value after = bench.One(Cmd("echo", args));
    EXPECT_TRUE(after["args"]["v2"].asBool()) << after;
    EXPECT_EQ(1, after["args"]["runs"].asInt());  // globals of the old state are gone
}

TEST(LuaCdiService, GivenModuleFolderProblems_ThenNoServiceAndNoCrash) {
    kvtest::TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    kvtest::TempDir outside;
    kvtest::WriteFile(outside.file("evil.lua"), "caps = { requests = { x = {} } }");
    ::chmod(outside.file("evil.lua").c_str(), 0644);
    kvtest::WriteFile(dir.file("open.lua"), "caps = { requests = { x = {} } }");
    ::chmod(dir.file("open.lua").c_str(), 0666);
    ASSERT_EQ(0, ::symlink(outside.file("evil.lua").c_str(), dir.file("link.lua").c_str()));
    auto bus = boost::make_shared<utils::mbus::MsgBus>("lua.refuse");
    struct Case {
        const char* scheme;
        const char* modules;
        device_db::Error_t error;
    } cases[] = {
        {"../" , dir.path().c_str(), device_db::kDeviceNotFound},
        {"link", dir.path().c_str(), device_db::kDeviceNotFound},
        {"absent", dir.path().c_str(), device_db::kDeviceNotFound},
        {"open", dir.path().c_str(), device_db::kQueryDeviceFailed},
        {"open", "", device_db::kDeviceNotFound},
    };
    for (const Case& c : cases) {
        utils::PropertyMap reg;
        reg.SetValue("msgBus", bus);
        reg.SetValue("schemes", std::string(c.scheme));
        reg.SetValue("modulesPath", std::string(c.modules));
        device_db::Error_t error = -1;
        EXPECT_FALSE(device_db::lua_cdi::LuaCdiService::Create(reg, &error)) << c.scheme;
        EXPECT_EQ(c.error, error) << c.scheme;
    }
    bus->Stop();
}

TEST(LuaCdiService, GivenBadModules_ThenNothingAnnouncedOrErrorRepliesAndServiceStaysUp) {
    LuaBench bench;
    bench.Module("syntax.lua", "caps = { requests = { x = {} ");
    bench.Module("nocaps.lua", "caps = {}");
    bench.Module("badargs.lua", R"LUA(
caps = { requests = { ["invoke.io"] = {}, ok = {}, bad = { useCache = "yes", cacheTtl = {} } } }
function io(method, args) return args end
function ok(cmd) return function() end end
)LUA");
    kvtest::LogCapture log({"cdi_lua"});
    bench.RegisterScheme("syntax", Channels());
    bench.RegisterScheme("nocaps", {});
    cc_cdi::ChannelMap second;
    second["0"] = cc_cdi::ChannelInfo("0", {"131072"}, "rtsp://127.0.0.10/");
    bench.RegisterScheme("badargs", second);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return log.Count("No caps") >= 2; }));
    EXPECT_TRUE(log.Contains("Load failed: Init Lua module failed for script '"));
    EXPECT_TRUE(log.Contains("Got invalid caps object"));

    // "chIdx" on invoke arguments that are not an object: an error reply, the
    // service stays up. The manager cannot target a channel with such a
    // command, so it is handed to the service directly.
    utils::PropertyMap reg;
    reg.SetValue("msgBus", bench.bus);
    reg.SetValue("schemes", std::string("badargs"));
    reg.SetValue("modulesPath", bench.dir.path());
    reg.SetValue("channels", second);
    reg.SetValue("probe", true);
    device_db::Error_t error = -1;
    boost::shared_ptr<cc_cdi::Service> service = device_db::lua_cdi::LuaCdiService::Create(reg, &error);
    auto* lua = dynamic_cast<device_db::lua_cdi::LuaCdiService*>(service.get());
    ASSERT_NE(nullptr, lua);
    auto caps = std::make_shared<cc_cdi::ServiceCaps>();
    auto loaded = std::make_shared<std::atomic<bool>>(false);
    lua->PostCb([lua, caps, loaded] {
        Json::Value capsJson;
        lua->LoadCaps(*caps, capsJson);
        *loaded = true;
    });
    ASSERT_TRUE(kvtest::WaitUntil([&] { return loaded->load(); }));
    ASSERT_TRUE(caps->cmds.count("invoke.io"));
    auto replies = std::make_shared<std::vector<Json::Value>>();
    auto m = std::make_shared<std::mutex>();
    auto record = [replies, m](const cc_cdi::ResultRef& r) {
        Json::Value v;
        r.Take(&v);
        std::lock_guard<std::mutex> lock(*m);
        replies->push_back(v);
    };
    Json::Value invoke = Cmd("invoke", cdi_test::Parse(R"({"plugin": "io", "need_reply": true, "args": [1]})"));
    cc_cdi::CmdData bad("131072", invoke, record, caps->cmds["invoke.io"], "0");
    lua->Accept(bad);
    cc_cdi::CmdData ok("131072", Cmd("ok"), record, caps->cmds["ok"], "0");
    lua->Accept(ok);
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(*m);
        return replies->size() == 2;
    }));
    EXPECT_EQ("invoke.reply", (*replies)[0]["cmd"].asString());
    EXPECT_FALSE((*replies)[0]["args"]["success"].asBool());
    EXPECT_EQ("Cdi error 1", (*replies)[0]["args"]["result"].asString());
    EXPECT_EQ("ok.reply", (*replies)[1]["cmd"].asString());
    EXPECT_TRUE(log.Contains("its argument is not an object"));
    service.reset();

    Json::Value args(Json::objectValue);
    args["camera"] = 131072;
    Json::Value fn = bench.SendWhenServed(Cmd("ok", args));
    EXPECT_EQ("ok.reply", fn["cmd"].asString());  // a function comes back as its text
    EXPECT_TRUE(log.Contains("Failed to process caps for bad: "));
}

TEST(LuaCdiService, GivenHooksAndFeatures_ThenMainConnectionHooksPublishAndRelayPortsRoute) {
    LuaBench bench;
    bench.Module("relaycam.lua", R"LUA(
caps = { requests = { get_info = {} }, on_main_connected = "up", on_main_disconnected = "down" }
function up() return { cc_info = { tag = "conn", online = true } } end
function down() cache_storage:set("down", true) end
function get_info(cmd)
  return { model = "R", features = { relay_outputs = { ports = { ["1"] = {}, ["2"] = {} } } } }
end
)LUA");
    // Function names may not contain a dot: the request names its handler.
    bench.Module("relaycam_relay_outputs.lua", R"LUA(
caps = { requests = { ["relay.set"] = { handler = "set" } } }
function set(cmd) return { port = cmd.args.port, feature = init_data.feature, tag = init_data.logTag } end
)LUA");

    std::mutex m;
    std::vector<Json::Value> infos;
    utils::mbus::SbsId sbs = bench.bus->Subscribe(
        utils::mbus::SbsParams("orv.client.cc_info", "test.client",
                               [&](const boost::shared_ptr<utils::mbus::Msg>& msg) {
                                   std::lock_guard<std::mutex> lock(m);
                                   if (const Json::Value* v = msg->GetData<Json::Value>()) infos.push_back(*v);
                                   return utils::mbus::kKeepSubscription;
                               },
                               0),
        true);
    bench.RegisterScheme("relaycam", Channels());
    Json::Value args(Json::objectValue);
    args["camera"] = 65536;
    EXPECT_EQ("R", bench.SendWhenServed(Cmd("get_info", args))["args"]["model"].asString());

    bench.bus->Post("orv.ccis.conn.main.on", utils::mbus::MsgParams());
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(m);
        for (const Json::Value& v : infos)
            if (v["data"]["online"].asBool() && !v["data"].isMember("tag") &&
                v["id"].asString().compare(0, 9, "cdi_conn_") == 0)
                return true;
        return false;
    }));

    // Two live ports behind one announcement; an unknown port is 404.
    Json::Value set(Json::objectValue);
    set["camera"] = 65536;
    set["port"] = "1";
    Json::Value one = bench.SendWhenServed(Cmd("relay.set", set));
    EXPECT_EQ("1", one["args"]["port"].asString()) << one;
    EXPECT_EQ("relay_outputs", one["args"]["feature"].asString());
    set["port"] = "2";
    Json::Value two = bench.One(Cmd("relay.set", set));
    EXPECT_EQ("2", two["args"]["port"].asString());
    set["port"] = "9";
    Json::Value nine = bench.One(Cmd("relay.set", set));
    EXPECT_EQ("relay.set.reply", nine["cmd"].asString());
    EXPECT_EQ(404, nine["args"]["status"].asInt());
    EXPECT_EQ("port not found", nine["args"]["Reason"].asString());
    // A second fresh answer naming the feature requests nothing new.
    EXPECT_EQ("R", bench.One(Cmd("get_info", args))["args"]["model"].asString());
    bench.Flush();
    set["port"] = "2";
    EXPECT_EQ("2", bench.One(Cmd("relay.set", set))["args"]["port"].asString());
    sbs.Unsubscribe();
}

}  // namespace
