// The plug-in registry: descriptor folders, ad hoc chaining, and the device
// service that answers "invoke" commands through a real command manager.
#include <sys/stat.h>
#include <unistd.h>

#include <future>

#include <gtest/gtest.h>
#include <json/writer.h>
#include <json/reader.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>

#include "cdi_test_util.h"
#include "plugin_stateless/plugin_stateless.h"
#include "plugins2/plugin.h"

namespace {

using Koravel::Plugin::Manager;

class DescriptorFolder : public ::testing::Test {
protected:
    DescriptorFolder() { ::chmod(dir.path().c_str(), 0755); }
    void Put(const std::string& name, const std::string& text, mode_t mode = 0644) {
        kvtest::WriteFile(dir.file(name), text);
        ::chmod(dir.file(name).c_str(), mode);
    }
    unsigned Load(const std::string& pkstUrl = std::string()) {
        return Koravel::Plugin::LoadPluginsFromDirectory(dir.path(), pkstUrl, std::string(), manager.get());
    }
    kvtest::TempDir dir;
    std::shared_ptr<Manager> manager = std::make_shared<Manager>();
};

TEST_F(DescriptorFolder, GivenDescriptors_WhenLoaded_ThenJsonFilesInOrderAndBadOnesNamed) {
    Put("a.json", R"({"type": "stub"})");
    Put("b.conf", R"({"type": "stub"})");                          // not a descriptor
    Put("x.y.json", R"({"type": "cli", "methods": {}})");             // the plug-in x
    Put("x.json", R"({"type": "stub"})");                             // x, listed first
    Put("c.json", R"({"type": "stub", /* a comment */ "other": 1})");  // comments are fine
    Put("bad.json", "{not json");
    Put("kind.json", R"({"type": "telnet"})");
    Put("arr.json", R"([1, 2])");
    Put("typed.json", R"({"type": "cli", "methods": {"m": {"args": "cam"}}})");
    Put("pk.json", R"({"type": "pkst"})");
    Put("open.json", R"({"type": "stub"})", 0666);
    kvtest::LogCapture log({"utils"});
    EXPECT_EQ(3u, Load());
    EXPECT_EQ((std::vector<std::string>{"a", "c", "x"}), manager->allPluginNames());
    const std::string prefix = "failed to load plugin from file " + dir.path() + "/";
    EXPECT_TRUE(log.Contains(prefix + "bad.json: parse JSON error"));
    EXPECT_TRUE(log.Contains(prefix + "kind.json: unknown plugin type: telnet"));
    EXPECT_TRUE(log.Contains(prefix + "arr.json: "));
    EXPECT_TRUE(log.Contains(prefix + "typed.json: "));
    EXPECT_TRUE(log.Contains(prefix + "pk.json: PKST server URL is not specified"));
    EXPECT_TRUE(log.Contains(prefix + "open.json: the plug-in descriptor"));
    EXPECT_TRUE(log.Contains(prefix + "x.y.json: the name 'x' is taken by an earlier file"));
    EXPECT_TRUE(log.Contains("Loading plugin: name=`a', type=`stub'"));
}

TEST_F(DescriptorFolder, GivenUnsafeOrMissingFolder_WhenLoaded_ThenNothingLoads) {
    Put("a.json", R"({"type": "stub"})");
    ::chmod(dir.path().c_str(), 0777);
    kvtest::LogCapture log({"utils"});
    EXPECT_EQ(0u, Load());
    EXPECT_TRUE(log.Contains("no plug-in is loaded: the plug-in folder '" + dir.path() + "' is writable"));
    EXPECT_EQ(0u, Koravel::Plugin::LoadPluginsFromDirectory(dir.file("none"), "", "", manager.get()));
    EXPECT_TRUE(log.Contains("failed to read plugin directory content: " + dir.file("none")));
    EXPECT_TRUE(manager->allPluginNames().empty());
}

TEST(PluginManager, GivenAdhocPlugins_WhenRun_ThenTheyRunFirstOverAStubOrTheFolderPlugin) {
    Manager m;
    int calls = 0;
    auto adhoc = Koravel::Plugin::PluginStateless::Create([&](const std::string&, const Json::Value& a, std::string* r) {
        ++calls;
        *r = "dropped";
        return a.isObject();
    });
    m.registerAdhocPlugin("free", adhoc);
    std::string reply;
    EXPECT_TRUE(m.getPlugin("free")->run("GET", Json::Value(Json::objectValue), &reply));
    EXPECT_EQ("", reply);
    EXPECT_FALSE(m.getPlugin("free")->run("GET", Json::Value(), &reply));
    EXPECT_EQ(2, calls);
    m.unregisterPlugin("free");
    m.unregisterPlugin("never");
    EXPECT_TRUE(m.allPluginNames().empty());
    m.registerPlugin("a", std::make_shared<Koravel::Plugin::PluginStub>());
    m.unregisterAllPlugins();
    EXPECT_TRUE(m.allPluginNames().empty());
}

// ---------------------------------------------------------------- invoke

class InvokeService : public ::testing::Test {
protected:
    void SetUp() override {
        manager->registerPlugin("echo", Koravel::Plugin::PluginStateless::Create(
                                            [](const std::string& m, const Json::Value& a, std::string* r) {
                                                *r = m + ":" + a["x"].asString();
                                                return true;
                                            }));
        manager->registerPlugin("quiet", Koravel::Plugin::PluginStateless::Create(
                                             [](const std::string&, const Json::Value&, std::string*) { return false; }));
        manager->registerPlugin("loud", Koravel::Plugin::PluginStateless::Create(
                                            [](const std::string&, const Json::Value&, std::string* r) {
                                                *r = "why";
                                                return false;
                                            }));
        manager->registerPlugin("gone", std::make_shared<Koravel::Plugin::PluginStub>());
        manager->RegisterAsCdiService(bench.bus);
        // The command manager takes "invoke" from its start, so its
        // subscription says nothing of this service: wait until the manager
        // has made the service, then until its announcement has run on the
        // service's context and been taken on the manager's.
        boost::shared_ptr<cc_cdi::SingleCtxService> service;
        ASSERT_TRUE(kvtest::WaitUntil([&] {
            for (const auto& s : bench.manager->DbgGetNonChannelServices())
                if ((service = boost::dynamic_pointer_cast<cc_cdi::SingleCtxService>(s))) return true;
            return false;
        }));
        bench.FlushService(*service);
        bench.Flush();
    }
    Json::Value Invoke(const std::string& plugin, const char* origin = "http") {
        Json::Value args(Json::objectValue);
        args["plugin"] = plugin;
        args["method"] = "POST";
        args["need_reply"] = true;
        args["args"]["x"] = "1";
        Json::Value cmd = cdi_test::Cmd("invoke", args);
        if (origin) cmd["origin"] = origin;
        std::vector<Json::Value> replies = bench.Send(cmd);
        return replies.size() == 1 ? replies[0] : Json::Value();
    }
    cdi_test::Bench bench;
    std::shared_ptr<Manager> manager = std::make_shared<Manager>();
};

TEST_F(InvokeService, GivenPlugins_WhenInvoked_ThenInvokeReplyCarriesTheirText) {
    const Json::Value ok = Invoke("echo");
    EXPECT_EQ("invoke.reply", ok["cmd"].asString()) << ok;
    EXPECT_TRUE(ok["args"]["success"].asBool());
    EXPECT_EQ("\"POST:1\"\n", ok["args"]["result"].asString());
    // Failures keep their text and say that they failed.
    manager->unregisterPlugin("gone");
    struct Failure {
        const char* plugin;
        const char* result;
    } failures[] = {{"quiet", "\"failed\"\n"}, {"loud", "\"why\"\n"}, {"gone", "\"not found\"\n"}};
    for (const Failure& f : failures) {
        const Json::Value r = Invoke(f.plugin);
        EXPECT_EQ(f.result, r["args"]["result"].asString()) << f.plugin;
        EXPECT_FALSE(r["args"]["success"].asBool()) << f.plugin;
    }
    EXPECT_EQ(404, Invoke("never")["args"]["status"].asInt());
    Json::Value quiet = cdi_test::Cmd("invoke", cdi_test::Parse(R"({"plugin": "echo", "method": "GET", "args": {"x": "1"}})"));
    quiet["origin"] = "http";
    const std::vector<Json::Value> none = bench.Send(quiet);
    ASSERT_EQ(1u, none.size());
    EXPECT_EQ(204, none[0]["args"]["status"].asInt()) << none[0];
    // A call without its method is the caller's mistake, answered so.
    quiet["args"].removeMember("method");
    const std::vector<Json::Value> bare = bench.Send(quiet);
    ASSERT_EQ(1u, bare.size());
    EXPECT_EQ(400, bare[0]["args"]["status"].asInt()) << bare[0];
}

TEST_F(InvokeService, GivenNoOrigin_WhenInvoked_ThenRefused403) {
    const Json::Value r = Invoke("echo", nullptr);
    EXPECT_EQ(403, r["args"]["status"].asInt()) << r;
}

TEST_F(InvokeService, GivenCallbackCommand_WhenInvoked_ThenTheCallbackGetsTheReply) {
    cc_cdi::CmdWithCb c;
    c.cmd = cdi_test::Parse(R"({"cmd": "invoke", "origin": "cloud", "args": {"plugin": "echo", "method": "GET",
                                "need_reply": true, "args": {"x": "2"}}})");
    auto got = std::make_shared<std::promise<Json::Value>>();
    c.callback = [got](const cc_cdi::ResultRef& r) {
        Json::Value v;
        r.Take(&v);
        got->set_value(v);
    };
    bench.manager->Post(c);
    std::future<Json::Value> f = got->get_future();
    ASSERT_EQ(std::future_status::ready, f.wait_for(kvtest::Scaled(std::chrono::seconds(10))));
    const Json::Value reply = f.get();
    EXPECT_EQ("invoke.reply", reply["cmd"].asString()) << reply;
    EXPECT_EQ("\"GET:2\"\n", reply["args"]["result"].asString()) << reply;
}

}  // namespace
