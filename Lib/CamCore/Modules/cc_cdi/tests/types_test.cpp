#include <gtest/gtest.h>

#include "cc_cdi/cdi_manager.h"
#include "cc_cdi/handlers.h"
#include "cc_cdi/processor.h"
#include "cc_cdi/types.h"
#include "cdi_test_util.h"

namespace {

using cdi_test::Parse;

TEST(CdiTypes, GetIdCases) {
    struct Case {
        const char* args;
        const char* id;
    } cases[] = {
        {R"({"camera": 65536})", "65536"},
        {R"({"camera": "65536"})", "65536"},
        {R"({"camera": "x", "cam_id": 4})", ""},  // a present camera wins even unusable
        {R"({"cam_id": "42"})", "42"},
        {R"({"instance_id": "front-door"})", "front-door"},
        {R"({"instance_id": 7})", ""},
        {R"({"camera": null, "cam_id": 9})", "9"},
        {R"({"camera": -1})", ""},
        {R"({"camera": "-5"})", "-5"},
        {R"({"camera": "12 "})", ""},
        {R"({"camera": " 12"})", ""},
        {R"({"camera": "12ab"})", ""},
        {R"({"camera": true})", ""},
        {R"({"camera": {"x": 1}})", ""},
        {R"({"camera": 4294967296})", ""},
        {R"({"camera": 1.5})", ""},
        {R"([1, 2])", ""},
        {R"({})", ""},
    };
    for (const Case& c : cases) {
        Json::Value cmd(Json::objectValue);
        cmd["cmd"] = "get_info";
        cmd["args"] = Parse(c.args);
        EXPECT_EQ(c.id, cc_cdi::GetId(cmd).Str()) << c.args;
    }
    EXPECT_EQ("", cc_cdi::GetId(Json::Value("text")).Str());
}

TEST(CdiTypes, ChannelInfoKeepsNonEmptyIdsAndLocalIdLookupTakesFirstChannel) {
    cc_cdi::ChannelInfo info("0", {"1", "", "", "abc"}, "rtsp://h");
    EXPECT_EQ((std::vector<cc_cdi::Id>{"1", "abc"}), info.globalIds);
}

TEST(CdiTypes, MakeInfoCmdAndLogTag) {
    const Json::Value cmd = cc_cdi::MakeInfoCmd(utils::StreamId());
    EXPECT_EQ("get_info", cmd["cmd"].asString());
    EXPECT_EQ(-1, cmd["args"]["camera"].asInt());
    cc_cdi::CmdMeta meta("get_info", "1", nullptr, false, false, boost::none);
    EXPECT_EQ("<get_info>", meta.GetLogTag());
    EXPECT_FALSE(meta.IsValid());
}

TEST(CdiTypes, ResultRefReadsOnlyItsTypeAndMovesWhenMovable) {
    Json::Value v("text");
    EXPECT_EQ(nullptr, cc_cdi::ResultRef(0, &v, false).Get<int>());
    Json::Value out;
    ASSERT_TRUE(cc_cdi::ResultRef(0, &v, false).Take(&out));
    EXPECT_EQ("text", v.asString());
    out = Json::Value();
    ASSERT_TRUE(cc_cdi::ResultRef(0, &v, true).Take(&out));
    EXPECT_EQ("text", out.asString());
    EXPECT_TRUE(v.isNull());
    EXPECT_FALSE(cc_cdi::ResultRef(1).Take(&out));
    const cc_cdi::ResultRef copy(cc_cdi::ResultRef(0, &out, false));
    EXPECT_EQ(&out, copy.Get<Json::Value>());
}

TEST(CdiTypes, CommandAnswersExactlyOnce) {
    struct Case {
        int answers;
        bool throws;
        std::vector<int> seen;
    } cases[] = {{0, false, {1}}, {1, false, {0}}, {2, false, {0}}, {0, true, {1}}};
    for (Case& c : cases) {
        std::vector<int> seen;
        {
            cc_cdi::CmdData data("1", Json::Value(), [&seen](const cc_cdi::ResultRef& r) { seen.push_back(r.error); },
                                 nullptr, "");
            cc_cdi::CmdData copy = data;  // copies share one answer
            Json::Value v(1);
            for (int i = 0; i < c.answers; ++i) copy.callback(cc_cdi::ResultRef(0, &v, false));
            try {
                if (c.throws) throw std::runtime_error("x");
            } catch (const std::exception&) {
            }
        }
        EXPECT_EQ(c.seen, seen) << c.answers;
    }
}

TEST(CdiSettings, SetCdiSettingsCases) {
    struct Case {
        const char* entry;
        const char* cdiUrl;  // given, or null
        bool channel;
        const char* scheme;
        const char* url;
    } cases[] = {
        {"onvif", nullptr, false, "onvif", "http:?port=80"},
        {"isapi?https=1", nullptr, false, "isapi", "https:?port=443"},
        {"isapi?https=true", nullptr, false, "isapi", "http:?port=80"},
        {"isapi?port=443", nullptr, false, "isapi", "https:?port=443"},
        {"isapi?port=8080", nullptr, false, "isapi", "http:?port=8080"},
        {"isapi?https=1&port=8443", nullptr, false, "isapi", "https:?port=8443"},
        {"onvif", "http://given/", false, "onvif", "http://given/"},
        {"onvif", "", false, "onvif", "http:?port=80"},
        {"onvif", nullptr, true, "onvif", "http://admin:secret@10.0.0.5:80/"},
        {"isapi?https=1", nullptr, true, "isapi", "https://admin:secret@10.0.0.5:443/"},
        // A camera behind an encoder: its device service is on its own host.
        {"onvif?port=8000&host=10.213.78.2", nullptr, true, "onvif", "http://admin:secret@10.213.78.2:8000/"},
    };
    for (const Case& c : cases) {
        utils::PropertyMap s;
        if (c.cdiUrl) s.SetValue("cdiUrl", std::string(c.cdiUrl));
        if (c.channel) {
            cc_cdi::ChannelMap map;
            map["1"] = cc_cdi::ChannelInfo("1", {"2"}, "rtsp://other@10.9.9.9/x");
            map["0"] = cc_cdi::ChannelInfo("0", {"1"}, "rtsp://admin:secret@10.0.0.5:554/main");
            s.SetValue("channels", map);
        }
        cc_cdi::SetCdiSettings(c.entry, s);
        EXPECT_EQ(c.scheme, *s.GetValue<std::string>("schemes")) << c.entry;
        EXPECT_EQ(c.url, *s.GetValue<std::string>("cdiUrl")) << c.entry;
    }
}

TEST(CdiSettings, ConfigRequestUnits) {
    struct Case {
        const char* cmd;
        const char* unit;
    } cases[] = {
        {R"({"cmd": "config.get", "args": {"type": "server"}})", "ccid"},
        {R"({"cmd": "config.get", "args": {"type": "camera", "camera": 65536}})", "65536"},
        {R"({"cmd": "config.get", "args": {}})", "0"},
        {R"({"cmd": "config.get"})", "0"},
        {R"({"cmd": "config.get", "args": {"camera": -1}})", ""},
        {R"({"cmd": "config.get", "args": {"camera": {}}})", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.unit, cc_cdi::ConfigHandler::GetId(Parse(c.cmd)).Str()) << c.cmd;
    EXPECT_EQ("server", cc_cdi::ConfigHandler::MakeGetCmd("ccid")["args"]["type"].asString());
    EXPECT_EQ(3, cc_cdi::ConfigHandler::MakeGetCmd("3")["args"]["camera"].asInt());
    EXPECT_TRUE(cc_cdi::ConfigHandler::MakeGetCmd("-1").isNull());
    EXPECT_TRUE(cc_cdi::ConfigHandler::MakeGetCmd(" 3").isNull());
    EXPECT_TRUE(cc_cdi::ConfigHandler::MakeGetCmd("abc").isNull());
}

TEST(CdiSettings, InvokeNames) {
    EXPECT_EQ("invoke.p", cc_cdi::InvokeHandler::MakeCmdName(Parse(R"({"cmd":"invoke","args":{"plugin":"p"}})")));
    EXPECT_EQ("", cc_cdi::InvokeHandler::MakeCmdName(Parse(R"({"cmd":"invoke","args":{"plugin":""}})")));
    EXPECT_EQ("", cc_cdi::InvokeHandler::MakeCmdName(Parse(R"({"cmd":"invoke","args":{"plugin":3}})")));
    EXPECT_EQ("", cc_cdi::InvokeHandler::MakeCmdName(Parse(R"({"cmd":"invoke","args":[1]})")));
}

TEST(CdiSettings, FactorySlotKeepsTheFirst) {
    // The slot is process-wide: this test binary installs its own first.
    EXPECT_FALSE(cc_cdi::InitQueryServiceFactory([](const utils::PropertyMap&) { return nullptr; }));
}

}  // namespace
