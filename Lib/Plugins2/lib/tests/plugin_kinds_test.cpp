// The plug-in kinds against real peers: /bin/sh for command-line plug-ins,
// the pkst peer (python3) and socat for pkst plug-ins, Lua 5.3 for Lua
// plug-ins.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <kvtest/pkst_peer.h>
#include <kvtest/socat.h>

#include "plugins2/plugin.h"
#include "plugins2/plugin_kinds.h"

namespace {

using Koravel::Plugin::PluginCLI;
using Koravel::Plugin::PluginPkst;

Json::Value J(const std::string& text) {
    Json::Value v;
    EXPECT_TRUE(Json::Reader().parse(text, v)) << text;
    return v;
}

std::shared_ptr<PluginCLI> Cli(const std::string& methods) {
    return std::make_shared<PluginCLI>(J(R"({"type": "cli", "methods": )" + methods + "}"));
}

TEST(PluginCli, GivenMethods_WhenRun_ThenShellOutputAndExitStatusDecide) {
    auto cli = Cli(R"({
        "show": {"command": "printf '%s|%s' %1% %2%", "args": ["cam", "@args"]},
        "fail": {"command": "printf ok; exit 1"},
        "third": {"command": "echo '[%3%]100%%'", "args": ["a", "b"]},
        "slow": {"command": "sleep 30", "timeout": 300}
    })");
    std::string reply;
    EXPECT_TRUE(cli->run("show", J(R"({"cam": "1"})"), &reply));
    EXPECT_EQ("1|{\"cam\":\"1\"}\n", reply);
    // "@args" is the text callers have always had: jsoncpp's one-line form.
    const Json::Value odd = J(R"({"cam": "1", "z": "\u00e9\u0001\"\\/", "n": [1, 2.5, -0.0, 1e300, null, true],
                                  "o": {}, "a": [], "b": {"x": -9223372036854775808}})");
    reply.clear();
    EXPECT_TRUE(cli->run("show", odd, &reply));
    EXPECT_EQ("1|" + Json::FastWriter().write(odd), reply);
    reply.clear();
    EXPECT_FALSE(cli->run("fail", Json::Value(), &reply));
    EXPECT_EQ("ok", reply);
    reply.clear();
    EXPECT_TRUE(cli->run("third", J(R"({"a": "x", "b": true})"), &reply));
    EXPECT_EQ("[]100%\n", reply);

    kvtest::LogCapture log({"utils"});
    reply = "untouched";
    EXPECT_FALSE(cli->run("show", J(R"({"cam": 1})"), &reply));
    EXPECT_TRUE(log.Contains("Unexpected argument type: cam"));
    EXPECT_FALSE(cli->run("show", J(R"({})"), &reply));
    EXPECT_TRUE(log.Contains("Missing mandatory argument: cam"));
    EXPECT_EQ("untouched", reply);
    EXPECT_FALSE(cli->run("nope", Json::Value(), &reply));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(cli->run("slow", Json::Value(), &reply));
    EXPECT_LT(std::chrono::steady_clock::now() - start, kvtest::Scaled(std::chrono::seconds(10)));
}

TEST(PluginCli, GivenHostileValues_WhenRun_ThenTheyStayLiteralText) {
    kvtest::TempDir dir;
    const std::string marker = dir.file("M");
    // The same value in every quoting context a template may use.
    auto cli = Cli(R"({
        "bare": {"command": "printf '%s' %1%", "args": ["v"]},
        "single": {"command": "printf '%s' '%1%'", "args": ["v"]},
        "double": {"command": "printf '%s' \"%1%\"", "args": ["v"]}
    })");
    const std::vector<std::string> values = {
        "a'b", "a\"b", "x; touch " + marker, "$(touch " + marker + ")", "`touch " + marker + "`",
        "x\ntouch " + marker, "'; touch " + marker + "; '", "\"; touch " + marker + "; \"", "${HOME}*?[a]"};
    for (const char* method : {"bare", "single", "double"}) {
        for (const std::string& v : values) {
            Json::Value args(Json::objectValue);
            args["v"] = v;
            std::string reply;
            EXPECT_TRUE(cli->run(method, args, &reply)) << method << ": " << v;
            EXPECT_EQ(v, reply) << method;
            EXPECT_NE(0, ::access(marker.c_str(), F_OK)) << method << " ran a command from: " << v;
        }
    }
}

TEST(PluginCli, GivenEndlessOutput_WhenRun_ThenTheReplyIsCapped) {
    auto cli = Cli(R"({"zero": {"command": "head -c 100M /dev/zero", "timeout": 60000}})");
    std::string reply;
    EXPECT_TRUE(cli->run("zero", Json::Value(), &reply));
    EXPECT_EQ(PluginCLI::kMaxOutput, reply.size());
}

// ---------------------------------------------------------------- pkst

TEST(PluginPkst, GivenUrls_WhenConstructed_ThenAddressesOrRefusals) {
    EXPECT_EQ(std::string(1, '\0') + "/run/plug.sock", PluginPkst("p", "pkst-local:///run/plug.sock?abstract=1").Address());
    EXPECT_EQ("/run/plug.sock", PluginPkst("p", "pkst-local:///run/plug.sock?abstract=yes").Address());
    EXPECT_EQ(9000, PluginPkst("p", "pkst-tcp://127.0.0.1:9000").Port());
    struct Case {
        const char* url;
        const char* error;
    } cases[] = {{"pkst-tcp://127.0.0.1", "bad PKST URL: TCP port is not specified: pkst-tcp://127.0.0.1"},
                 {"pkst-tcp://192.0.2.1:9000", "bad PKST URL: not a loopback address: pkst-tcp://192.0.2.1:9000"},
                 {"http://127.0.0.1:9000", "bad PKST URL: http://127.0.0.1:9000"},
                 {"not a url", "bad PKST URL: not a url"}};
    for (const Case& c : cases) {
        try {
            PluginPkst p("p", c.url);
            ADD_FAILURE() << c.url;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(c.error, std::string(e.what()));
        }
    }
}

std::vector<Json::Value> Requests(const kvtest::PkstPeer& peer) {
    std::vector<Json::Value> out;
    for (const std::string& line : peer.LogLines()) {
        Json::Value v = J(line);
        if (v.isMember("request")) out.push_back(J(v["request"].asString()));
    }
    return out;
}

TEST(PluginPkst, GivenServerReplies_WhenRun_ThenResultFollowsTypeFlagsAndSize) {
    struct Case {
        std::string mode;
        bool ok;
        std::string reply;  // expected reply (unchanged "-" on failure)
        std::string logged;
    } cases[] = {{"ok:hello", true, "hello", ""},
                 {"empty", true, "", ""},
                 {"fail:no such method", false, "-", "msg=`PKST plugin server error (14 bytes)'"},
                 {"fail:", false, "-", "msg=`PKST plugin server error'"},
                 {"big", false, "-", "payload size is too large"},
                 {"wrong-type", false, "-", "reply packet is not of type 'Call Plugin Reply'"},
                 {"short", false, "-", "failed to receive reply packet header"}};
    for (const Case& c : cases) {
        for (bool local : {false, true}) {
            kvtest::PkstPeer::Options o;
            o.plugin = c.mode;
            o.tcp = !local;
            o.local = local;
            kvtest::PkstPeer peer(o);
            PluginPkst plugin("weather", local ? peer.LocalUrl() : peer.TcpUrl());
            kvtest::LogCapture log({"utils"});
            std::string reply = "-";
            EXPECT_EQ(c.ok, plugin.run("GET", J(R"({"city": "Oslo"})"), &reply)) << c.mode;
            EXPECT_EQ(c.reply, reply) << c.mode;
            if (!c.logged.empty()) {
                EXPECT_TRUE(log.Contains("Failed to execute plugin via PKST: name=`weather', method=`GET'")) << c.mode;
                EXPECT_TRUE(log.Contains(c.logged)) << c.mode;
            }
            const std::vector<Json::Value> requests = Requests(peer);
            ASSERT_EQ(1u, requests.size()) << c.mode;
            EXPECT_EQ(J(R"({"name": "weather", "method": "GET", "args": {"city": "Oslo"}})"), requests[0]);
        }
    }
}

TEST(PluginPkst, GivenSilentOrAbsentServer_WhenRun_ThenOneBudgetEndsTheCall) {
    kvtest::PkstPeer::Options o;
    o.plugin = "silent";
    kvtest::PkstPeer peer(o);
    PluginPkst plugin("p", peer.TcpUrl());
    EXPECT_EQ(15000, PluginPkst::kBudgetMs);
    plugin.SetBudget(800);
    std::string reply;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(plugin.run("GET", Json::Value(), &reply));
    const auto took = std::chrono::steady_clock::now() - start;
    // The budget is kept in whole milliseconds of the monotonic clock: its
    // end is the millisecond the call began in plus 800, so on this finer
    // clock the call may end up to 1 ms short of 800 ms. The kernel's slack
    // on the 800 ms wait (0.8 ms) mostly hides it; a timer firing in that
    // slack on a busy machine, or a task without slack, shows it.
    const double tookMs = std::chrono::duration<double, std::milli>(took).count();
    EXPECT_GE(tookMs, 799.0);
    EXPECT_LT(took, kvtest::Scaled(std::chrono::seconds(5))) << tookMs << " ms";

    PluginPkst closed("p", "pkst-tcp://127.0.0.1:" + std::to_string(kvtest::FreeTcpPort()));
    kvtest::LogCapture log({"utils"});
    EXPECT_FALSE(closed.run("GET", Json::Value(), &reply));
    EXPECT_TRUE(log.Contains("msg=`failed to connect to PKST server'"));
}

TEST(PluginPkst, GivenLocalServerOfAnotherUserOrAnOpenFolder_WhenRun_ThenRefused) {
    kvtest::TempDir dir;
    // A socket in a folder others may write to is not trusted.
    ASSERT_EQ(0, ::mkdir(dir.file("open").c_str(), 0700));
    ASSERT_EQ(0, ::chmod(dir.file("open").c_str(), 0777));
    const std::string openSock = dir.file("open/p.sock");
    kvtest::SocatProcess open({"UNIX-LISTEN:" + openSock + ",fork", "SYSTEM:cat"}, 0, openSock);
    kvtest::LogCapture log({"utils"});
    std::string reply;
    EXPECT_FALSE(PluginPkst("p", "pkst-local://" + openSock).run("GET", Json::Value(), &reply));
    EXPECT_TRUE(log.Contains("is not 0700"));

    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the peer runs as another user (nobody)";
    const std::string setpriv = kvtest::FindProgram("setpriv");
    ASSERT_FALSE(setpriv.empty());
    const std::string name = dir.file("abstract.sock");
    kvtest::Process other({setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", kvtest::FindProgram("socat"),
                           "ABSTRACT-LISTEN:" + name + ",fork", "SYSTEM:cat"});
    PluginPkst plugin("p", "pkst-local://" + name + "?abstract=1");
    // The listener is up once a call gets past the connect.
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        plugin.run("GET", Json::Value(), &reply);
        return log.Contains("runs as another user (65534)");
    }));
}

// ---------------------------------------------------------------- Lua

class LuaPlugins : public ::testing::Test {
protected:
    void Write(const std::string& name, const std::string& text) {
        const std::string path = dir.file(name);
        const std::string tmp = path + ".tmp";
        kvtest::WriteFile(tmp, text);
        ::chmod(tmp.c_str(), 0644);
        ASSERT_EQ(0, ::rename(tmp.c_str(), path.c_str()));
    }
    bool Run(const std::string& name, const Json::Value& args, std::string* reply) {
        auto p = manager.getPlugin(name);
        return p && p->run("GET", args, reply);
    }
    kvtest::TempDir dir;
    Koravel::Plugin::Manager manager;
};

TEST_F(LuaPlugins, GivenResults_WhenRun_ThenReplyIsTheirText) {
    ::chmod(dir.path().c_str(), 0755);
    Write("h.lua", R"(
        function nothing() end
        function isnil() return nil end
        function table_(m, a) return {a = 1, m = m, c = a.c} end
        function num() return 42 end
        function boom() error("bad thing") end
        function escape() return os.execute("true") end
        function loader() return load("return 1")() end
    )");
    manager.SetLuaHandlerRoot(dir.path());
    Json::Value params(Json::objectValue);
    params["handler"] = "h.lua";
    for (const char* n : {"nothing", "isnil", "table_", "num", "boom", "escape", "loader", "missing"})
        ASSERT_TRUE(manager.registerLuaPlugin(n, params, "")) << n;
    std::string reply = "x";
    EXPECT_TRUE(Run("nothing", Json::Value(), &reply));
    EXPECT_EQ("", reply);
    EXPECT_TRUE(Run("isnil", Json::Value(), &reply));
    EXPECT_EQ("nil", reply);
    EXPECT_TRUE(Run("table_", J(R"({"c": [1, 2]})"), &reply));
    EXPECT_EQ("{\"a\":1,\"c\":[1,2],\"m\":\"GET\"}\n", reply);
    EXPECT_TRUE(Run("num", Json::Value(), &reply));
    EXPECT_EQ("42", reply);
    kvtest::LogCapture log({"utils"});
    reply = "kept";
    EXPECT_FALSE(Run("boom", Json::Value(), &reply));
    EXPECT_EQ("kept", reply);
    EXPECT_TRUE(log.Contains("plugin 'boom': "));
    EXPECT_TRUE(log.Contains("bad thing"));
    EXPECT_FALSE(Run("escape", Json::Value(), &reply));
    EXPECT_FALSE(Run("loader", Json::Value(), &reply));
    EXPECT_FALSE(Run("missing", Json::Value(), &reply));
    EXPECT_TRUE(log.Contains("RunFunc(): expected type: function, got type: "));
}

TEST_F(LuaPlugins, GivenSharedAndPrivateContexts_WhenRun_ThenGlobalsAreSharedOrNotAndEditsReload) {
    ::chmod(dir.path().c_str(), 0755);
    Write("count.lua", R"(
        n = n or 0
        function a() n = n + 1 return n end
        function b() n = n + 1 return n end
        function c() n = n + 1 return n end
    )");
    manager.SetLuaHandlerRoot(dir.path());
    Json::Value shared = J(R"({"handler": "count.lua", "context": "shared"})");
    Json::Value priv = J(R"({"handler": "count.lua", "context": "private"})");
    ASSERT_TRUE(manager.registerLuaPlugin("a", shared, ""));
    ASSERT_TRUE(manager.registerLuaPlugin("b", J(R"({"handler": "count.lua"})"), ""));
    ASSERT_TRUE(manager.registerLuaPlugin("c", priv, ""));
    std::string r;
    EXPECT_TRUE(Run("a", Json::Value(), &r) && r == "1");
    EXPECT_TRUE(Run("b", Json::Value(), &r) && r == "2");
    EXPECT_TRUE(Run("c", Json::Value(), &r) && r == "1");

    Write("count.lua", "function a() return 'edited' end\nfunction b() return 'edited' end\n");
    EXPECT_TRUE(Run("a", Json::Value(), &r));
    EXPECT_EQ("edited", r);

    kvtest::LogCapture log({"utils"});
    EXPECT_FALSE(manager.registerLuaPlugin("d", J(R"({"handler": "count.lua", "context": "Shared"})"), ""));
    EXPECT_TRUE(log.Contains("Plugin 'd': got invalid context: 'Shared'"));
    EXPECT_FALSE(manager.registerLuaPlugin("e", Json::Value(Json::objectValue), ""));
    EXPECT_TRUE(log.Contains("Create lua plugin 'e' failed: default lua handler path is empty"));
    EXPECT_FALSE(manager.registerLuaPlugin("f", J(R"({"handler": "../count.lua"})"), ""));
    EXPECT_FALSE(manager.registerLuaPlugin("g", J(R"({"handler": "/etc/passwd"})"), ""));
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), manager.allPluginNames());

    // A handler others may change is not run.
    ::chmod(dir.file("count.lua").c_str(), 0666);
    Write("other.lua", "function o() return 1 end\n");
    ::chmod(dir.file("other.lua").c_str(), 0666);
    ASSERT_TRUE(manager.registerLuaPlugin("o", J(R"({"handler": "other.lua"})"), ""));
    EXPECT_FALSE(Run("o", Json::Value(), &r));
    EXPECT_TRUE(log.Contains("writable by group or others"));
}

}  // namespace
