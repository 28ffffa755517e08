// The configuration copy sent to the cloud after a start.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include <json/reader.h>

#include "kvtest/cloud_rest.h"
#include "kvtest/log_capture.h"
#include "velmora/cloud.h"

namespace {

Json::Value CcParsed(const std::string& text) {
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
}

TEST(CloudConfigurationTest, DisabledSentWithoutSecretsAndStoppedPromptly) {
    kvtest::CloudRestPeer cloud(R"({"accounts": [{"login": "o@x", "password": "p"}],
        "servers": [{"uin": 900, "password": "srv", "name": "S", "owner": "o@x", "id": "s900"}]})");
    ::setenv("KORAVEL_OPENSSL_CA_FILE", cloud.CaFile().c_str(), 1);
    kvtest::LogCapture log({"velmi"});
    velmora::Settings settings;
    Json::Value config;
    config["account"]["uin"] = 900;
    config["account"]["password"] = "srv";
    config["localView"]["passwordHash"] = "h";
    config["system"]["removeServerCmd"] = "rm -rf /";
    config["cameras"][0]["id"] = 1;
    {
        velmora::CloudConfiguration off;
        off.Send(config, settings);
        EXPECT_TRUE(log.Has("Cloud configuration is disabled: uin=0"));
    }
    settings.system.cloudConfig = true;
    settings.account.uin = 900;
    settings.account.password = "srv";
    settings.network.koravelApiUrl = cloud.BaseUrl();
    settings.network.useHttpProxy = false;
    settings.network.httpProxyUrl = "http://proxy-not-used:1";
    {
        velmora::CloudConfiguration upload;
        upload.Send(config, settings);
        config["cameras"][0]["id"] = 2;
        upload.Send(config, settings);  // the first upload ends before the second starts
        // The first upload may have finished (and logged its OK) before the
        // second began: wait for the second's content at the cloud.
        // (The cloud holds it a moment before the uploader logs its OK.)
        ASSERT_TRUE(kvtest::WaitUntil([&] {
            const Json::Value st = CcParsed(cloud.State());
            return st["configurations"].size() == 1u &&
                   CcParsed(st["configurations"][0]["content"].asString())["cameras"][0]["id"].asInt() == 2 &&
                   log.Contains("Sending configuration to the Cloud... OK");
        }));
    }
    const Json::Value state = CcParsed(cloud.State());
    ASSERT_EQ(1u, state["configurations"].size());
    const Json::Value sent = CcParsed(state["configurations"][0]["content"].asString());
    EXPECT_EQ(2, sent["cameras"][0]["id"].asInt());
    EXPECT_FALSE(sent["account"].isMember("password"));
    EXPECT_FALSE(sent["localView"].isMember("passwordHash"));
    EXPECT_FALSE(sent["system"].isMember("removeServerCmd"));
    EXPECT_EQ(900, sent["account"]["uin"].asInt());

    // Refused uploads are retried later; the uploader still stops at once.
    settings.account.password = "wrong";
    const auto start = std::chrono::steady_clock::now();
    {
        velmora::CloudConfiguration refused;
        refused.Send(config, settings);
        ASSERT_TRUE(kvtest::WaitUntil([&] { return log.Contains("Sending configuration to the Cloud... FAILED: "); }));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
