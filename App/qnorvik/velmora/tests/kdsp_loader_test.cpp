// Settings fetched from a device over the device protocol, against a real
// msgpack peer on loopback.
#include <gtest/gtest.h>
#include <kvtest/kdsp_peer.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <utils/entity_id.h>
#include <utils/string_pair_list.h>
#include <utils/url.h>

#include "velmora/config_loader.h"
#include "velmora/kdsp_settings_loader.h"

namespace {

const char* kInfo = R"({"vendor": "Acme", "model": "NV4", "fw_version": "1.2", "serial": "SN1",
    "macs": ["bin:001a2b3c4d5e"],
    "targets": {"cam2": {"live": {}}, "cam10": {"live": {"profiles": ["main", {"name": "sub"}, {"third": 1}, "x"]}},
                "cam1": {"live": {"profiles": 5}, "ptz": 1, "archive": 1, "config": 1},
                "default": {"live": {}}, "empty": {}}})";

const char* kAccount = R"({"k": "{\"uin\": 77, \"email\": \"dev@x\", \"password\": \"pw\", \"serverName\": \"box\"}"})";

std::string Replies(const std::string& info, const std::string& account) {
    return "{\"system.get_info\": " + info + ", \"persistent_data.get\": " + account + "}";
}

class KdspLoaderTest : public ::testing::Test {
protected:
    // The "logs" profile without rules keeps the test's log capture in place.
    velmora::Settings Load(std::string config) {
        config.insert(1, R"("logs": {"profile": {}}, )");
        kvtest::WriteFile(dir.file("camcored.config"), config);
        velmora::Settings s;
        velmora::LoadSettings(dir.file("camcored.config"), "", nullptr, &s);
        return s;
    }
    kvtest::TempDir dir;
};

TEST_F(KdspLoaderTest, GivenFullMode_ThenCamerasAccountIdentityAndArchiveComeFromTheDevice) {
    kvtest::KdspPeer peer(kvtest::KdspPeer::RepliesScript(Replies(std::string("{\"reply\": ") + kInfo + "}", std::string("{\"reply\": ") + kAccount + "}")));
    kvtest::LogCapture log({"kdsp"});
    velmora::Settings s = Load(R"({"kdsp": {"url": ")" + peer.url() + R"("}, "cameras": [{"url": "rtsp://x/1"}]})");
    std::vector<std::string> names;
    for (const auto& c : s.cameras) names.push_back(c.name + "#" + std::to_string(c.id.AsInt()));
    EXPECT_EQ((std::vector<std::string>{"#0", "cam1#1", "cam10#2", "cam2#3"}), names);
    auto cam1 = std::next(s.cameras.begin());
    EXPECT_EQ(peer.url() + "/?target=cam1&profile=0", cam1->high.url);
    EXPECT_TRUE(cam1->usePtz);
    EXPECT_EQ("kdsp", cam1->customDevInfoType);
    EXPECT_EQ("kdsp", cam1->mdType);
    EXPECT_EQ("Acme", cam1->manufacturer);
    auto cam10 = std::next(cam1);
    EXPECT_EQ(peer.url() + "/?target=cam10&profile=main", cam10->high.url);
    EXPECT_EQ(peer.url() + "/?target=cam10&profile=sub", cam10->medium.url);
    EXPECT_EQ(peer.url() + "/?target=cam10&profile=third", cam10->low.url);
    EXPECT_FALSE(s.cameras.front().useCamera);
    EXPECT_EQ("Acme", s.system.vendor);
    EXPECT_EQ("kdsp", s.system.deviceSerialNumberFormat);
    EXPECT_EQ(77, s.account.uin);
    EXPECT_EQ("001a2b3c4d5e", s.account.iface);
    EXPECT_EQ(77, s.config["account"]["uin"].asInt());
    EXPECT_EQ("001a2b3c4d5e", s.config["personalization"]["macAddr"].asString());
    ASSERT_EQ(1u, s.archives.count(utils::EntityId(0)));
    EXPECT_EQ(0u, s.archives[utils::EntityId(0)].path.find(peer.url() + "/?stream_map="));
    // The device's archive names each camera by the stream the server records it under.
    utils::Url url;
    utils::StringPairList query;
    std::string map;
    ASSERT_TRUE(url.Parse(s.archives[utils::EntityId(0)].path, true) && url.DissectQuery(&query) &&
                query.Value("stream_map", &map));
    EXPECT_NE(std::string::npos, map.find(std::to_string(utils::CameraStreamId(cam1->id).AsInt()) + "=cam1;")) << map;
    EXPECT_NE(std::string::npos, map.find("1=cam1;")) << map;
    EXPECT_TRUE(log.Contains("has incorrect live profile type"));
}

TEST_F(KdspLoaderTest, GivenConfiguredAccountOrPersonalizationMode_ThenConfiguredValuesStay) {
    kvtest::KdspPeer peer(kvtest::KdspPeer::RepliesScript(Replies(std::string("{\"reply\": ") + kInfo + "}", std::string("{\"reply\": ") + kAccount + "}")));
    velmora::Settings s = Load(R"({"personalization": {"processor": {"type": "kdsp", "url": ")" + peer.url() +
                               R"("}}, "account": {"uin": 5}, "cameras": [{"url": "rtsp://x/1"}]})");
    EXPECT_EQ(5, s.account.uin);
    ASSERT_EQ(1u, s.cameras.size());
    EXPECT_EQ("rtsp://x/1", s.cameras.front().high.url);
    EXPECT_EQ("NV4", s.system.deviceModel);
}

TEST_F(KdspLoaderTest, GivenDeviceThatFailsOrIsSilent_ThenConfiguredCamerasStayAndTheReasonIsLogged) {
    // A device that answers is waited for as long as a loaded machine may
    // need to connect and answer; a silent one only as long as it takes to
    // see the time-out.
    struct Case {
        std::string replies, logged;
        std::chrono::milliseconds wait;
    };
    const std::vector<Case> cases = {
        {Replies("{\"error\": 5}", "{\"error\": 5}"), "Settings loading through KDSP failed: error 5",
         kvtest::Scaled(std::chrono::seconds(10))},
        {Replies("{\"reply\": {\"vendor\": \"x\"}}", "{\"error\": 5}"),
         "Settings loading through KDSP failed: bad system.get_info reply", kvtest::Scaled(std::chrono::seconds(10))},
        {Replies("{\"silent\": true}", "{\"silent\": true}"), "Settings loading through KDSP timeout",
         std::chrono::milliseconds(500)},
    };
    for (const Case& c : cases) {
        velmora::KdspSettingsLoader::kQueryTimeoutMs = static_cast<int>(c.wait.count());
        kvtest::KdspPeer peer(kvtest::KdspPeer::RepliesScript(c.replies));
        kvtest::LogCapture log;
        velmora::Settings s = Load(R"({"kdsp": {"url": ")" + peer.url() + R"("}, "cameras": [{"url": "rtsp://x/1"}]})");
        ASSERT_EQ(1u, s.cameras.size()) << c.logged;
        EXPECT_EQ("rtsp://x/1", s.cameras.front().high.url);
        EXPECT_TRUE(log.Contains("<KdspLoadSettings> Caught exception: " + c.logged)) << c.logged;
    }
    velmora::KdspSettingsLoader::kQueryTimeoutMs = 10000;
}

TEST_F(KdspLoaderTest, GivenSilentAccountQuery_ThenCamerasAreStillConfiguredWithAWarning) {
    // Long enough for the first query's answer on a loaded machine; the
    // silent one takes all of it.
    velmora::KdspSettingsLoader::kQueryTimeoutMs = static_cast<int>(kvtest::Scaled(std::chrono::seconds(3)).count());
    kvtest::KdspPeer peer(kvtest::KdspPeer::RepliesScript(Replies(std::string("{\"reply\": ") + kInfo + "}", "{\"silent\": true}")));
    kvtest::LogCapture log({"kdsp"});
    velmora::Settings s = Load(R"({"kdsp": {"url": ")" + peer.url() + R"("}})");
    EXPECT_EQ(4u, s.cameras.size());
    EXPECT_EQ(0, s.account.uin);
    EXPECT_TRUE(log.Has("OnError: Settings loading through KDSP timeout"));
    velmora::KdspSettingsLoader::kQueryTimeoutMs = 10000;
}

TEST_F(KdspLoaderTest, GivenUnusableUrl_ThenNoEndpointAndNothingChanges) {
    kvtest::LogCapture log;
    velmora::Settings s = Load(R"({"kdsp": {"url": "http://127.0.0.1:1"}, "cameras": [{"url": "rtsp://x/1"}]})");
    EXPECT_EQ(1u, s.cameras.size());
    EXPECT_TRUE(log.Contains("invalid scheme: http"));
    EXPECT_TRUE(log.Contains("QueryGetInfo: kdsp.system.get_info: failed to create request"));
}

}  // namespace
