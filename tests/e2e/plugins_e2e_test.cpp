// Plug-ins and device details as a new user meets them: a folder of plug-in
// descriptors (command line, Lua, stub) named in "plugins" of the
// configuration becomes "invoke" commands of POST /jsoncmd and the route
// /plugin/<name>, and the server information lists them; "device.details.poll"
// of a closed port answers 503 within its time-out.
#include <sys/stat.h>

#include <chrono>

#include <gtest/gtest.h>
#include <json/writer.h>
#include <kvtest/kvtest.h>

#include "server_run.h"

using e2e::HttpStatus;
using e2e::ParseJsonText;
using e2e::ServerRun;
using std::chrono::seconds;

namespace {

Json::Value PostCmd(const ServerRun& server, const Json::Value& cmd, int* status, int timeoutSeconds = 20) {
    std::string body;
    *status = HttpStatus(server.Url("/jsoncmd"), &body, cmd.toStyledString(), timeoutSeconds);
    return ParseJsonText(body);
}

Json::Value Invoke(const ServerRun& server, const std::string& plugin, const std::string& method,
                   const Json::Value& args, int* status) {
    Json::Value cmd(Json::objectValue);
    cmd["cmd"] = "invoke";
    cmd["uid"] = "u-" + plugin;
    cmd["args"]["plugin"] = plugin;
    cmd["args"]["method"] = method;
    cmd["args"]["need_reply"] = true;
    cmd["args"]["args"] = args;
    return PostCmd(server, cmd, status);
}

TEST(PluginsEndToEnd, GivenAPluginFolder_WhenInvokedOrRouted_ThenTheyAnswerAndAreListed) {
    ServerRun server;
    const std::string folder = server.Dir().file("plugins");
    ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
    auto put = [&](const std::string& name, const std::string& text) {
        kvtest::WriteFile(folder + "/" + name, text);
        ::chmod((folder + "/" + name).c_str(), 0644);
    };
    put("greet.json", R"({"type": "cli", "methods": {"GET": {"command": "printf 'hello %s' %1%", "args": ["who"]}}})");
    put("calc.json", R"({"type": "lua", "handler": "calc.lua"})");
    put("calc.lua", "function calc(method, args) return {sum = args.a + args.b, method = method} end\n");
    put("noop.json", R"({"type": "stub"})");
    put("broken.json", "{ nope");

    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();
    ASSERT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
    server.UseFreePort();
    server.EditConfig([&](Json::Value& c) {
        c["plugins"]["json"] = folder;
        e2e::AllowLoopbackPeers(c);
    });
    server.Start();
    ASSERT_TRUE(server.WaitRunning()) << server.Output();

    int status = 0;
    Json::Value who(Json::objectValue);
    who["who"] = "O'Brien; touch " + folder + "/M";
    Json::Value r = Invoke(server, "greet", "GET", who, &status);
    ASSERT_EQ(200, status) << r << server.Log();
    EXPECT_EQ("invoke.reply", r["cmd"].asString()) << r;
    EXPECT_TRUE(r["args"]["success"].asBool()) << r;
    EXPECT_EQ("hello O'Brien; touch " + folder + "/M", ParseJsonText(r["args"]["result"].asString()).asString()) << r;
    EXPECT_NE(0, ::access((folder + "/M").c_str(), F_OK));

    Json::Value ab(Json::objectValue);
    ab["a"] = 2;
    ab["b"] = 3;
    r = Invoke(server, "calc", "POST", ab, &status);
    EXPECT_EQ(200, status) << r;
    const Json::Value sum = ParseJsonText(ParseJsonText(r["args"]["result"].asString()).asString());
    EXPECT_EQ(5, sum["sum"].asInt()) << r;
    EXPECT_EQ("POST", sum["method"].asString());

    r = Invoke(server, "noop", "GET", Json::Value(), &status);
    EXPECT_TRUE(r["args"]["success"].asBool()) << r;
    Json::Value missing(Json::objectValue);
    missing["cmd"] = "invoke";
    missing["uid"] = "no-plugin";
    missing["args"]["need_reply"] = true;
    r = PostCmd(server, missing, &status);
    EXPECT_NE(200, r["args"]["status"].isNull() ? status : r["args"]["status"].asInt()) << r;

    // The same plug-in on its own route, its arguments from the query.
    std::string body;
    ASSERT_EQ(200, HttpStatus(server.Url("/plugin/greet?who=route"), &body)) << body;
    const Json::Value routed = ParseJsonText(body);
    EXPECT_TRUE(routed["args"]["success"].asBool()) << body;
    EXPECT_EQ("hello route", routed["args"]["response"].asString()) << body;

    // The server information lists the folder's plug-ins, not the broken one.
    const Json::Value info = e2e::JsonGet(server.Url("/cc_info"));
    for (const char* name : {"greet", "calc", "noop"}) EXPECT_TRUE(info["plugins"].isMember(name)) << name << info;
    EXPECT_FALSE(info["plugins"].isMember("broken"));
    // The first start set a token (a password hash): requests need it.
    EXPECT_TRUE(info["local_view"]["password_set"].asBool()) << info["local_view"];
    EXPECT_NE(std::string::npos, server.Log().find("broken.json")) << "the log names the file it refused";

    // A closed port: no device service finds anything, 503 within the time-out.
    Json::Value poll(Json::objectValue);
    poll["cmd"] = "device.details.poll";
    poll["uid"] = "poll-1";
    poll["args"]["host"] = "127.0.0.1";
    poll["args"]["port"] = std::to_string(kvtest::FreeTcpPort());
    poll["args"]["timeout"] = 5000;
    const auto start = std::chrono::steady_clock::now();
    r = PostCmd(server, poll, &status);
    EXPECT_EQ(200, status) << r;
    EXPECT_EQ("device.details.poll.reply", r["cmd"].asString()) << r;
    EXPECT_EQ(503, r["args"]["status"].asInt()) << r;
    EXPECT_LT(std::chrono::steady_clock::now() - start, kvtest::Scaled(seconds(10)));

    EXPECT_EQ(0, server.Stop(SIGTERM, seconds(30))) << server.Log();
}

}  // namespace
