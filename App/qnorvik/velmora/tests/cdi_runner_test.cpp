// Device commands through the runner's real start: a scheme of this test
// binary serves the cameras and the DVR the runner registers, and curl talks
// to it through POST /jsoncmd of the core's HTTP server.
#include <mutex>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <kvtest/kvtest.h>
#include <orvlog/logcore.h>

#include "CamCore/main_app.h"
#include "cc_cdi/query_cdi_service.h"
#include "test_service.h"
#include "utils/file.h"
#include "utils/system.h"
#include "utils/json_persistent_storage.h"
#include "utils/mbus/msgbus.h"
#include "velmora/application.h"
#include "velmora/config_diff.h"
#include "velmora/config_loader.h"

namespace {

boost::shared_ptr<cc_cdi::Service> QueryRunnerTestService(const utils::PropertyMap& settings,
                                                          device_db::Error_t* error) {
    cdi_test::Behaviour behaviour;
    behaviour.tag = "runner-test";
    std::vector<cc_cdi::Id> units;
    if (const cc_cdi::ChannelMap* channels = settings.GetValue<cc_cdi::ChannelMap>("channels"))
        for (const auto& ch : *channels) {
            units.push_back(ch.second.globalIds.at(0));
            behaviour.settings[ch.second.globalIds.at(0)]["fps"] = 25;
        }
    behaviour.cmds = {{"get_info", {}}, {"config", units}};
    behaviour.restart = {"fps"};
    *error = 0;
    return cdi_test::TestService::Make(settings, behaviour);
}
const device_db::impl::FunctionFactory kRunnerScheme("cdi_runner_test", &QueryRunnerTestService);

Json::Value ParseText(const std::string& text) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value v;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &v, &errors)) return Json::Value();
    return v;
}

class CdiRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        CamCore::ClearModules();
        saved = utils::GetCurrentDir();
        utils::SetCurrentDir(dir.path());
        CMainApp::SetupCdiFactory();
    }
    void TearDown() override {
        if (app) app->StopCamCore();
        app.reset();
        utils::SetCurrentDir(saved);
        orvlog::LogCore::Get().RemoveAllSinks();
    }

    Json::Value Post(const std::string& body) {
        std::string out;
        kvtest::Run({"curl", "-s", "--max-time", "20", "-X", "POST", "-H", "Content-Type: application/json",
                     "--data-binary", body, "http://127.0.0.1:" + std::to_string(port) + "/jsoncmd"},
                    &out);
        return ParseText(out);
    }

    kvtest::TempDir dir;
    std::string saved;
    int port = kvtest::FreeTcpPort();
    std::unique_ptr<velmora::Application> app;
};

TEST_F(CdiRunnerTest, GivenCameraAndDvr_WhenGetInfoAndConfigUpdate_ThenTheServiceAnswersAndStreamsRestartOnce) {
    const std::string path = dir.file("camcored.config");
    kvtest::WriteFile(path, R"({"logs": {"profile": {}},
        "localView": {"useLocalView": true, "address": "127.0.0.1", "streamerPort": )" + std::to_string(port) + R"(},
        "cameras": [
          {"id": 1, "name": "cam1", "url": "animation://", "customDevInfoType": "cdi_runner_test", "instanceId": "front"},
          {"id": 2, "url": "animation://", "customDevInfoType": "cdi_runner_test"},
          {"id": 3, "url": "animation://", "customDevInfoType": "cdi_runner_test"}],
        "dvrs": [{"id": 7, "name": "nvr", "useDvr": true, "streams": [[2, "9"], [3, "3"], [4, "5"]]}]})");
    app.reset(new velmora::Application(path, velmora::Settings(), nullptr, nullptr));
    velmora::LoadSettings(path, "", nullptr, &app->MutableSettings());
    app->ConfigureCamCore(boost::make_shared<utils::JsonPersistentStorage>(), boost::function<bool()>());
    app->StartCamCore();
    ASSERT_TRUE(kvtest::WaitForTcpPort(port));

    struct Case {
        const char* args;
        const char* localId;
        int type;
        std::vector<std::string> channels;
    } cases[] = {
        {R"({"camera": 1})", "0", 1, {"0"}},
        {R"({"instance_id": "front"})", "0", 1, {"0"}},
        {R"({"camera": 2})", "9", 2, {"3", "9"}},
        {R"({"camera": "3"})", "3", 2, {"3", "9"}},
    };
    for (const Case& c : cases) {
        const std::string body = std::string(R"({"cmd": "get_info", "uid": "u1", "args": )") + c.args + "}";
        Json::Value reply;
        // The services register while the core starts.
        EXPECT_TRUE(kvtest::WaitUntil([&] {
            reply = Post(body);
            return reply["args"]["service"] == "runner-test" && reply["args"]["localId"] == c.localId;
        })) << c.args << ": " << reply.toStyledString();
        EXPECT_EQ("get_info.reply", reply["cmd"].asString());
        EXPECT_EQ("u1", reply["uid"].asString());
        EXPECT_EQ(c.type, reply["args"]["deviceType"].asInt()) << c.args;
        std::vector<std::string> channels;
        for (const Json::Value& ch : reply["args"]["channels"]) channels.push_back(ch.asString());
        EXPECT_EQ(c.channels, channels) << c.args;
    }

    auto bus = app->MainApp().GetMsgBus();
    std::mutex mutex;
    std::vector<std::string> restarts;
    bus->CreateContext("test.restarts", boost::none, utils::mbus::GroupParams::kRefuse);
    utils::mbus::SbsId sbs = bus->Subscribe(utils::mbus::SbsParams("vid.restart.*", "test.restarts",
                                                                   [&](const boost::shared_ptr<utils::mbus::Msg>& m) {
                                                                       std::lock_guard<std::mutex> lock(mutex);
                                                                       restarts.emplace_back(m->GetType());
                                                                       return utils::mbus::kKeepSubscription;
                                                                   },
                                                                   0),
                                            true);
    const Json::Value reply = Post(R"({"cmd": "config.update", "uid": "u2", "args": {"config": [
        {"name": "fps", "value": 15, "type": "camera", "camera": 1}]}})");
    EXPECT_EQ("config.update.reply", reply["cmd"].asString()) << reply.toStyledString();
    EXPECT_EQ("u2", reply["uid"].asString());
    ASSERT_EQ(1u, reply["args"]["config"].size()) << reply.toStyledString();
    EXPECT_EQ(15, reply["args"]["config"][0]["value"].asInt());
    EXPECT_FALSE(reply["args"]["config"][0].isMember("is_stream_restarted"));
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return restarts.size() >= 6;
    }));
    // A later command through the same contexts finds no second restart queued.
    Post(R"({"cmd": "config.get", "uid": "u3", "args": {"camera": 1}})");
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::sort(restarts.begin(), restarts.end());
        EXPECT_EQ((std::vector<std::string>{"vid.restart.s#1.q#h", "vid.restart.s#1.q#hp", "vid.restart.s#1.q#l",
                                            "vid.restart.s#1.q#lp", "vid.restart.s#1.q#m", "vid.restart.s#1.q#mp"}),
                  restarts);
    }

    // Camera 1 changed while the server runs: its old service goes first and
    // a new one serves what it is now.
    velmora::Settings next = app->GetSettings();
    for (velmora::Settings::Camera& c : next.cameras)
        if (c.id == utils::EntityId(1)) c.instanceId = "porch";
    const velmora::ConfigDiff diff = velmora::DiffSettings(app->GetSettings(), next);
    ASSERT_EQ(1u, diff.changed.size());
    app->ApplyCameraChanges(next, diff);
    Json::Value moved;
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        moved = Post(R"({"cmd": "get_info", "uid": "u4", "args": {"instance_id": "porch"}})");
        return moved["args"]["service"] == "runner-test";
    })) << moved.toStyledString();
    EXPECT_EQ("0", moved["args"]["localId"].asString());
    EXPECT_EQ(404, Post(R"({"cmd": "get_info", "uid": "u5", "args": {"instance_id": "front"}})")["args"]["status"].asInt());

    // A camera added on a channel of the DVR: the DVR's one service is made
    // anew with the three channels.
    velmora::Settings more = app->GetSettings();
    velmora::Settings::Camera fourth = more.cameras.back();
    fourth.id = utils::EntityId(4);
    fourth.instanceId.clear();
    more.cameras.push_back(fourth);
    app->ApplyCameraChanges(more, velmora::DiffSettings(app->GetSettings(), more));
    for (const char* camera : {"4", "2"}) {
        Json::Value dvr;
        EXPECT_TRUE(kvtest::WaitUntil([&] {
            dvr = Post(std::string(R"({"cmd": "get_info", "uid": "u6", "args": {"camera": )") + camera + "}}");
            return dvr["args"]["channels"].size() == 3;
        })) << camera << ": " << dvr.toStyledString();
        EXPECT_EQ(2, dvr["args"]["deviceType"].asInt());
    }
}

}  // namespace
