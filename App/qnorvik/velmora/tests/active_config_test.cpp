// The active configuration script: replacing the configuration at load,
// hooks around start and stop, and scripts that fail or never end.
#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>

#include "velmora/active_config.h"
#include "velmora/config_loader.h"

namespace {

class ActiveConfigTest : public ::testing::Test {
protected:
    std::string Script(const std::string& text) {
        const std::string path = dir.file("active" + std::to_string(++n) + ".lua");
        kvtest::WriteFile(path, text);
        return path;
    }
    kvtest::TempDir dir;
    int n = 0;
};

TEST_F(ActiveConfigTest, GivenScriptResults_ThenTheConfigurationIsKeptOrReplaced) {
    Json::Value config;
    config["account"]["uin"] = 7;
    Json::Value same = config;
    velmora::ActiveConfig::Create(Script("return init_data.config"), &same);
    EXPECT_EQ(config.toStyledString(), same.toStyledString());
    Json::Value untouched = config;
    velmora::ActiveConfig::Create(Script("local x = 1"), &untouched);
    EXPECT_EQ(config.toStyledString(), untouched.toStyledString());
    Json::Value replaced = config;
    velmora::ActiveConfig::Create(Script("return {localView = {streamerPort = init_data.config.account.uin + 1}}"),
                                  &replaced);
    EXPECT_FALSE(replaced.isMember("account"));
    EXPECT_EQ(8, replaced["localView"]["streamerPort"].asInt());
}

TEST_F(ActiveConfigTest, GivenHooks_ThenTheyShareStateAndFailuresOnlyWarn) {
    Json::Value config;
    auto active = velmora::ActiveConfig::Create(
        Script("count = 0\n"
               "function before_start() count = count + 1 end\n"
               "function after_stop() error('stop failed ' .. count) end\n"
               "after_start = 5\n"),
        &config);
    kvtest::LogCapture log({"utils"});
    active->CallIfAvailable("before_start");
    active->CallIfAvailable("after_start");
    active->CallIfAvailable("missing");
    active->CallIfAvailable("after_stop");
    ASSERT_EQ(1u, log.Lines().size());
    EXPECT_NE(std::string::npos, log.Lines()[0].find("<active_config> call of 'after_stop' func failed: "));
    EXPECT_NE(std::string::npos, log.Lines()[0].find("stop failed 1"));
}

TEST_F(ActiveConfigTest, GivenStartupTypeOrSectionPath_ThenTheScriptIsChosenAndUnloadedAsSaid) {
    Json::Value config;
    config["activeConfig"]["path"] = Script("function before_start() error('must not run') end");
    config["activeConfig"]["type"] = "startup";
    kvtest::LogCapture log({"utils"});
    auto active = velmora::ActiveConfig::Create("", &config);
    active->CallIfAvailable("before_start");
    EXPECT_TRUE(log.Contains("<active_config> startup active config has finished and unloaded"));
    EXPECT_FALSE(log.Contains("must not run"));
    config["activeConfig"]["type"] = "Startup";
    active = velmora::ActiveConfig::Create("", &config);
    active->CallIfAvailable("before_start");
    EXPECT_TRUE(log.Contains("must not run"));
}

TEST_F(ActiveConfigTest, GivenBrokenOrEndlessScript_ThenLoadingFailsWithItsText) {
    const int saved = velmora::ActiveConfig::kLoadTimeLimitMs;
    velmora::ActiveConfig::kLoadTimeLimitMs = 300;
    struct Case {
        std::string script, text;
    };
    for (const Case& c : std::vector<Case>{{"return {", "active config error: "},
                                           {"error('boom')", "boom"},
                                           {"while true do end", "script ran longer than 300 ms"}}) {
        Json::Value config;
        try {
            velmora::ActiveConfig::Create(Script(c.script), &config);
            ADD_FAILURE() << c.script;
        } catch (const velmora::CamCoreError& e) {
            EXPECT_EQ(0u, std::string(e.what()).find("active config error: ")) << e.what();
            EXPECT_NE(std::string::npos, std::string(e.what()).find(c.text)) << e.what();
        }
    }
    // A hook that never ends is stopped as well.
    Json::Value config;
    auto active = velmora::ActiveConfig::Create(Script("function before_start() while true do end end"), &config);
    kvtest::LogCapture log({"utils"});
    active->CallIfAvailable("before_start");
    EXPECT_TRUE(log.Contains("script ran longer than 300 ms"));
    velmora::ActiveConfig::kLoadTimeLimitMs = saved;
}

TEST_F(ActiveConfigTest, GivenScriptWithoutFile_ThenItSuppliesTheWholeConfiguration) {
    velmora::Settings s;
    velmora::LoadSettings("", Script("return {account = {uin = 99}, localView = {streamerPort = 8090}}"), nullptr, &s);
    EXPECT_EQ(99, s.account.uin);
    EXPECT_EQ(8090, s.localView.streamerPort);
}

}  // namespace
