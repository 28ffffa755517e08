// The session's built-in plug-ins over a scripted environment, the camera
// number rule, and ad hoc chaining in front of a plug-in of the same name.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <plugin_stateless/plugin_stateless.h>
#include <plugins2/plugin.h>

#include "cloud_session/cam_core.h"

namespace {

Json::Value Args(const std::string& text) {
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
}

TEST(CloudPlugins, CameraNumbersAreDecimal32BitIntegersAsTextOrNumber) {
    struct Case {
        const char* args;
        bool ok;
        int value;
    } cases[] = {{R"({"camera": "12"})", true, 12},          {R"({"camera": 12})", true, 12},
                 {R"({"camera": "+7"})", true, 7},           {R"({"camera": "-1"})", true, -1},
                 {R"({"camera": "2147483647"})", true, 2147483647},
                 {R"({"camera": "2147483648"})", false, 0},  {R"({"camera": " 1"})", false, 0},
                 {R"({"camera": "1a"})", false, 0},          {R"({"camera": ""})", false, 0},
                 {R"({"camera": "-"})", false, 0},           {R"({"camera": [1]})", false, 0},
                 {R"({"camera": {}})", false, 0},            {R"({})", false, 0}};
    for (const Case& c : cases) {
        if (c.ok) {
            EXPECT_EQ(c.value, cloud_session::CameraArgument(Args(c.args), "")) << c.args;
        } else {
            EXPECT_THROW(cloud_session::CameraArgument(Args(c.args), ""), std::runtime_error) << c.args;
        }
    }
    EXPECT_EQ(-1, cloud_session::CameraArgument(Args("{}"), "-1"));
}

TEST(CloudPlugins, AdhocPluginsRunFirstAndTheEarlierOneGivesTheAnswer) {
    Koravel::Plugin::Manager m;
    std::vector<std::string> calls;
    m.registerPlugin("p", Koravel::Plugin::PluginStateless::Create(
                              [&](const std::string&, const Json::Value&, std::string* reply) {
                                  calls.push_back("folder");
                                  *reply = "from folder";
                                  return true;
                              }));
    bool firstAnswer = true;
    m.registerAdhocPlugin("p", Koravel::Plugin::PluginStateless::Create(
                                   [&](const std::string&, const Json::Value&, std::string* reply) {
                                       calls.push_back("built-in");
                                       *reply = "thrown away";
                                       return firstAnswer;
                                   }));
    std::string reply = "caller's";
    EXPECT_TRUE(m.getPlugin("p")->run("POST", Json::Value(), &reply));
    EXPECT_EQ((std::vector<std::string>{"built-in", "folder"}), calls);
    EXPECT_EQ("from folder", reply);
    firstAnswer = false;
    calls.clear();
    EXPECT_FALSE(m.getPlugin("p")->run("POST", Json::Value(), &reply));
    EXPECT_EQ((std::vector<std::string>{"built-in"}), calls);

    // Alone, a successful ad hoc plug-in leaves the caller's reply as it was.
    m.registerAdhocPlugin("q", Koravel::Plugin::PluginStateless::Create(
                                   [](const std::string&, const Json::Value&, std::string* r) {
                                       *r = "x";
                                       return true;
                                   }));
    reply = "kept";
    EXPECT_TRUE(m.getPlugin("q")->run("POST", Json::Value(), &reply));
    EXPECT_EQ("kept", reply);
    EXPECT_EQ("", m.getPlugin("q")->getType());
}

TEST(CloudPlugins, BuiltInsActOnTheCoreAndRefuseBadArguments) {
    cloud_session::SessionEnv env;
    std::vector<std::string> turned;
    env.turnStreamOff = [&](const utils::StreamId& s, bool off) {
        turned.push_back(std::to_string(s.AsInt()) + (off ? " off" : " on"));
    };
    env.archiveStatus = [](const utils::StreamId& s) {
        Json::Value a(Json::arrayValue);
        a.append(s.AsInt());
        return a;
    };
    CCamCore session(env);
    ASSERT_TRUE(session.LoadPlugins("", "", ""));
    auto plugins = session.GetPluginManager();
    ASSERT_TRUE(plugins);
    EXPECT_FALSE(plugins->getPlugin("kill"));  // diagnostics are off by default
    EXPECT_FALSE(plugins->getPlugin("freeze_nk"));

    std::string reply;
    auto run = [&](const char* name, const char* method, const char* args) {
        reply.clear();
        return plugins->getPlugin(name)->run(method, Args(args), &reply);
    };
    // A wrong value is refused as the caller's mistake, naming the member.
    auto refused = [&](const char* name, const char* method, const char* args, const char* member) {
        try {
            run(name, method, args);
        } catch (const Koravel::Plugin::BadArgument& e) {
            return std::string(e.what()).find(std::string("'") + member + "'") != std::string::npos;
        }
        return false;
    };
    EXPECT_TRUE(run("mute_server", "POST", R"({"camera": 3, "mute": "on"})"));
    EXPECT_TRUE(run("mute_server", "POST", R"({"camera": "3", "mute": "off"})"));
    EXPECT_TRUE(refused("mute_server", "POST", R"({"camera": 3, "mute": "ON"})", "mute"));
    EXPECT_TRUE(run("mute_server", "GET", R"({"camera": 3, "mute": "on"})"));
    EXPECT_EQ((std::vector<std::string>{"3 off", "3 on"}), turned);

    // The cloud's camera flags go through "mute_server"; a deleted camera is on again.
    turned.clear();
    EXPECT_TRUE(run("cloud_cc_info", "POST",
                    R"({"info": {"cameras": {"9": {"imitate_offline": true}, "10": {"imitate_offline": true,
                       "deleted": true}, "11": {"mute_sound": true}}}})"));
    EXPECT_EQ((std::vector<std::string>{"10 on", "9 off"}), turned);
    EXPECT_TRUE(refused("cloud_cc_info", "POST", R"({"info": {"cameras": {"x": {"imitate_offline": true}}}})", "camera"));

    ASSERT_TRUE(run("archive_status", "GET", R"({"camera": 4})"));
    EXPECT_EQ(Args(R"({"archives": [4]})"), Args(reply));
    ASSERT_TRUE(run("archive_status", "GET", "{}"));
    EXPECT_EQ(Args(R"({"archives": [-1]})"), Args(reply));
    EXPECT_TRUE(refused("archive_status", "POST", "{}", "method"));
    EXPECT_TRUE(refused("archive_status", "GET", R"({"camera": "one"})", "camera"));

    EXPECT_TRUE(refused("stream_prebuffer", "GET", R"({"camera": 1, "state": "on", "substream": "high"})", "method"));
    EXPECT_TRUE(refused("stream_prebuffer", "POST", R"({"camera": 1, "state": "maybe", "substream": "high"})", "state"));
    EXPECT_TRUE(refused("stream_prebuffer", "POST", R"({"camera": 1, "state": "on", "substream": "ultra"})", "substream"));
    EXPECT_FALSE(run("stream_prebuffer", "POST", R"({"camera": 1, "state": "on", "substream": "high"})"));  // no streams
    EXPECT_FALSE(run("motion_zone_search", "GET", R"({"camera": 1})"));
}

TEST(CloudPlugins, DiagnosticPluginsExistOnlyWhenAskedForAndFreezesAreBounded) {
    cloud_session::SessionEnv env;
    env.diagnosticPlugins = true;
    std::vector<uint32_t> freezes;
    env.freezeKernel = [&](uint32_t ms) {
        freezes.push_back(ms);
        return true;
    };
    CCamCore session(env);
    session.LoadPlugins("", "", "");
    auto freeze = session.GetPluginManager()->getPlugin("freeze_nk");
    ASSERT_TRUE(freeze);
    std::string reply;
    for (const char* bad : {R"({"time": "0"})", R"({"time": "61"})", R"({"time": "4294967"})", R"({"time": "-1"})",
                            R"({})"})
        EXPECT_THROW(freeze->run("POST", Args(bad), &reply), Koravel::Plugin::BadArgument) << bad;
    EXPECT_TRUE(freeze->run("POST", Args(R"({"time": 2})"), &reply));
    EXPECT_EQ((std::vector<uint32_t>{2000}), freezes);
    auto kill = session.GetPluginManager()->getPlugin("kill");
    ASSERT_TRUE(kill);
    EXPECT_THROW(kill->run("POST", Args(R"({"signal": "TERM"})"), &reply), Koravel::Plugin::BadArgument);  // the prefix is required
    EXPECT_TRUE(kill->run("POST", Args(R"({"signal": "sigwinch"})"), &reply));  // ignored by default
}

}  // namespace
