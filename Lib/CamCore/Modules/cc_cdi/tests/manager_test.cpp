#include <future>
#include <map>
#include <mutex>

#include <gtest/gtest.h>
#include <kvtest/log_capture.h>

#include "cc_cdi/processor.h"
#include "cc_cdi/query_cdi_service.h"
#include "cc_jsoncmd/json_cmd.h"
#include "cdi_test_util.h"
#include "utils/time.h"

namespace {

using cc_cdi::Id;
using cdi_test::Bench;
using cdi_test::CameraChannels;
using cdi_test::Cmd;
using cdi_test::Kind;
using cdi_test::Parse;
using cdi_test::Behaviour;

// The service factory of this test binary: the registry, as the facade installs it.
const bool kFactory = cc_cdi::InitQueryServiceFactory(&device_db::QueryCdiService);

// A scheme of this binary, so that registrations by scheme reach a test service.
std::mutex g_specMutex;
Behaviour g_schemeBehaviour;
utils::PropertyMap g_lastRecord;
boost::shared_ptr<cc_cdi::Service> QueryTestService(const utils::PropertyMap& settings, device_db::Error_t* error) {
    std::lock_guard<std::mutex> lock(g_specMutex);
    g_lastRecord = settings;
    *error = 0;
    if (g_schemeBehaviour.tag == "throw") throw std::runtime_error("factory fails");
    if (g_schemeBehaviour.tag.empty()) {
        *error = device_db::kDeviceConfigFailed;
        return nullptr;
    }
    return cdi_test::TestService::Make(settings, g_schemeBehaviour);
}
const device_db::impl::FunctionFactory kTestScheme("cdi_test", &QueryTestService);

Behaviour Answering(const std::string& tag, std::vector<std::pair<std::string, std::vector<Id>>> cmds) {
    Behaviour s;
    s.tag = tag;
    s.cmds = std::move(cmds);
    return s;
}

TEST(CdiManager, GivenCameraAndServerServices_WhenGetInfo_ThenTheTargetsServiceAnswersWithLocalId) {
    ASSERT_TRUE(kFactory);
    Bench b;
    auto camera = b.Register(Answering("cam", {{"get_info", {}}}), CameraChannels(65536, "door"));
    auto server = b.Register(Answering("srv", {{"get_info", {"ccid"}}}));
    // The runner's numbering: camera 3 is channel "3", its cam_id 196608.
    b.Register(Answering("gate", {{"get_info", {}}}), CameraChannels(3, "gate"));
    struct Case {
        const char* args;
        const char* service;
        const char* id;
        const char* localId;
    } cases[] = {
        {R"({"camera": 65536})", "cam", "65536", "0"},
        {R"({"camera": "65536"})", "cam", "65536", "0"},
        {R"({"instance_id": "door"})", "cam", "door", "0"},
        {R"({"cam_id": 131072})", "srv", "131072", ""},  // no camera service: the server's
        {R"({"cam_id": 196608})", "gate", "3", "0"},
        {R"({"camera": "196608"})", "gate", "3", "0"},
        {R"({})", "srv", "", ""},
    };
    for (const Case& c : cases) {
        const std::vector<Json::Value> replies = b.Send(Cmd("get_info", Parse(c.args)));
        ASSERT_EQ(1u, replies.size()) << c.args;
        EXPECT_EQ("get_info.reply", replies[0]["cmd"].asString());
        EXPECT_EQ(c.service, replies[0]["args"]["service"].asString()) << c.args;
        EXPECT_EQ(c.id, replies[0]["args"]["id"].asString()) << c.args;
        EXPECT_EQ(c.localId, replies[0]["args"]["localId"].asString()) << c.args;
    }
    // A target that is no camera's id is refused, not passed to the server's service.
    const std::vector<Json::Value> refused = b.Send(Cmd("get_info", Parse(R"({"camera": {"a": 1}})")));
    ASSERT_EQ(1u, refused.size());
    EXPECT_EQ(400, refused[0]["args"]["status"].asInt()) << refused[0].toStyledString();
    EXPECT_EQ("get_info: \"camera\" must be a camera's id (a whole number)", refused[0]["args"]["reason"].asString());
    // The announcement asked each service for its device information once.
    EXPECT_EQ(65536, camera->Received().at(0).cmd["args"]["camera"].asInt());
    EXPECT_EQ(-1, server->Received().at(0).cmd["args"]["camera"].asInt());
}

TEST(CdiManager, GivenTwoServicesForOneTarget_ThenTheFirstRegistrationWins) {
    Bench b;
    b.Register(Answering("first", {{"ptz", {"5"}}}));
    kvtest::LogCapture log({"cdi"});
    auto second = b.Register(Answering("second", {{"ptz", {"6", "5"}}}));
    EXPECT_TRUE(log.Contains("Command ptz is already registered and won't be accepted from the service second"));
    for (const char* camera : {"5", "6"}) {
        const std::vector<Json::Value> replies = b.Send(Cmd("ptz", Parse(std::string(R"({"camera": )") + camera + "}")));
        // 6 was refused with 5: nothing serves it, and the sender hears so.
        ASSERT_EQ(1u, replies.size());
        if (std::string(camera) == "5")
            EXPECT_EQ("first", replies[0]["args"]["service"].asString());
        else
            EXPECT_EQ(404, replies[0]["args"]["status"].asInt());
    }
    EXPECT_EQ(0u, second->ReceivedCount());
}

TEST(CdiManager, GivenUnknownOrInvalidCommands_ThenErrorsAreLoggedMaskedAndNothingIsDown) {
    Bench b;
    b.Register(Answering("srv", {{"get_info", {"ccid"}}}));
    kvtest::LogCapture log({"cdi"});
    // "cmd" not text: the manager's subscription sees it under a routed type.
    Json::Value bad = Parse(R"({"cmd": 5, "args": {"password": "hunter2", "url": "rtsp://u:pw@h/"}})");
    b.bus->Post("orv.jsoncmd.run.get_info", bad, utils::mbus::MsgParams());
    b.Flush();
    bool logged = false;
    for (const std::string& l : log.Lines()) {
        if (l.find("invalid command name") == std::string::npos) continue;
        logged = true;
        EXPECT_EQ(std::string::npos, l.find("hunter2")) << l;
        EXPECT_EQ(std::string::npos, l.find("u:pw")) << l;
    }
    EXPECT_TRUE(logged);
    // Still working.
    ASSERT_EQ(1u, b.Send(Cmd("get_info")).size());
}

TEST(CdiManager, GivenCapsWithInvalidEntries_ThenTheyAreRefusedAndInfoIsAskedPerStream) {
    Bench b;
    kvtest::LogCapture log({"cdi"});
    auto s = b.Register(Answering("multi", {{"get_info", {"65536", "ccid", "abc"}}, {"bad", {Id()}}}));
    EXPECT_TRUE(log.Contains("Invalid cmd is ignored: bad (bad)"));
    std::vector<int> cameras;
    for (const cc_cdi::CmdData& c : s->Received()) cameras.push_back(c.cmd["args"]["camera"].asInt());
    EXPECT_EQ((std::vector<int>{65536, -1}), cameras);
}

TEST(CdiManager, GivenServicesThatFail_ThenEveryCommandGetsOneReply) {
    Bench b;
    Behaviour t = Answering("throws", {{"boom", {"ccid"}}});
    t.kind = Kind::kThrow;
    b.Register(t);
    Behaviour s = Answering("silent", {{"hush", {"ccid"}}});
    s.kind = Kind::kSilent;
    b.Register(s);
    Behaviour w = Answering("twice", {{"echo", {"ccid"}}});
    w.kind = Kind::kTwice;
    auto twice = b.Register(w);
    Behaviour o = Answering("odd", {{"odd", {"ccid"}}});
    o.kind = Kind::kOddReply;
    b.Register(o);
    const std::vector<Json::Value> odd = b.Send(Cmd("odd"));
    ASSERT_EQ(1u, odd.size());
    EXPECT_EQ(500, odd[0]["args"]["status"].asInt());
    EXPECT_EQ("the device service's reply to odd cannot be read", odd[0]["args"]["reason"].asString());
    for (const char* name : {"boom", "hush"}) {
        const std::vector<Json::Value> replies = b.Send(Cmd(name));
        ASSERT_EQ(1u, replies.size()) << name;
        EXPECT_EQ(std::string(name) + ".reply", replies[0]["cmd"].asString());
        EXPECT_EQ(500, replies[0]["args"]["status"].asInt());
        EXPECT_EQ("Cdi error 1", replies[0]["args"]["reason"].asString());
    }
    Json::Value echo = Cmd("echo");
    echo["uid"] = "keep-me";
    const std::vector<Json::Value> replies = b.Send(echo);
    b.FlushService(*twice);  // its second answer, if any, is posted by now
    b.Flush();
    ASSERT_EQ(1u, replies.size());
    EXPECT_EQ("keep-me", replies[0]["uid"].asString());
}

// A service whose queue is full is busy: the command it cannot take is
// answered at once as busy (429 to a JSON client), not as a failure.
TEST(CdiManager, GivenABusyService_ThenACommandItsFullQueueRefusesIsAnsweredBusy) {
    Bench b;
    Behaviour behaviour = Answering("busy", {{"slow", {"ccid"}}});
    behaviour.kind = Kind::kBlock;
    auto busy = b.Register(behaviour);
    std::mutex m;
    std::vector<int> results;
    auto post = [&] {
        cc_cdi::CmdWithCb c;
        c.cmd = Cmd("slow");
        c.callback = [&](const cc_cdi::ResultRef& r) {
            std::lock_guard<std::mutex> lock(m);
            results.push_back(r.error);
        };
        b.manager->Post(c);
    };
    post();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return busy->ReceivedCount() == 1; }));
    for (int i = 0; i < 201; ++i) post();
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(m);
        return results.size() == 1;
    }));
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_EQ(cc_cdi::kErrorBusy, results[0]);
    }
    const std::vector<Json::Value> replies = b.Send(Cmd("slow"));
    ASSERT_EQ(1u, replies.size());
    EXPECT_EQ(429, replies[0]["args"]["status"].asInt()) << replies[0].toStyledString();
    EXPECT_EQ("busy: the device's command queue is full", replies[0]["args"]["reason"].asString());
    *behaviour.gate = true;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(m);
        return results.size() == 202;
    }));
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(201, std::count(results.begin(), results.end(), 0));
}

// A command posted with a callback has no response type: the manager's own
// refusals must reach the callback, as a service's answer does.
TEST(CdiManager, GivenCallbackCommandsNothingServes_ThenTheCallbackGetsTheRefusal) {
    Bench b;
    const struct {
        const char* cmd;
        int status;
    } cases[] = {
        {R"({"cmd": "snapshot", "args": {}})", 404},
        {R"({"cmd": "invoke", "args": {"plugin": "none", "need_reply": true}})", 404},
        {R"({"cmd": "invoke", "args": {}})", 400},
        {R"({"cmd": "invoke.firmware", "args": {"plugin": "other"}})", 400},
    };
    for (const auto& t : cases) {
        auto got = std::make_shared<std::promise<std::pair<int, Json::Value>>>();
        std::future<std::pair<int, Json::Value>> f = got->get_future();
        cc_cdi::CmdWithCb c;
        c.cmd = Parse(t.cmd);
        c.callback = [got](const cc_cdi::ResultRef& r) {
            Json::Value v;
            r.Take(&v);
            got->set_value({r.error, v});
        };
        b.manager->Post(c);
        ASSERT_EQ(std::future_status::ready, f.wait_for(kvtest::Scaled(std::chrono::seconds(10)))) << t.cmd;
        const std::pair<int, Json::Value> r = f.get();
        EXPECT_EQ(cc_cdi::kErrorFailed, r.first) << t.cmd;
        EXPECT_EQ(t.status, r.second["args"]["status"].asInt()) << t.cmd;
    }
    // A refusal is no information about the target.
    Json::Value info;
    EXPECT_FALSE(b.manager->GetInfo(utils::StreamId(7), info, 10000));
}

// A command whose sender stopped waiting while it sat in the service's queue
// is answered as failed and never reaches the device; the one behind it runs.
TEST(CdiManager, GivenACommandWhoseTimeRanOutInTheQueue_ThenTheServiceDoesNotRunIt) {
    Bench b;
    Behaviour behaviour = Answering("late", {{"slow", {"ccid"}}});
    behaviour.kind = Kind::kBlock;
    auto service = b.Register(behaviour);
    std::mutex m;
    std::map<std::string, int> results;
    auto post = [&](const std::string& uid) {
        cc_cdi::CmdWithCb c;
        c.cmd = Cmd("slow");
        c.cmd["uid"] = uid;
        c.callback = [&, uid](const cc_cdi::ResultRef& r) {
            std::lock_guard<std::mutex> lock(m);
            results[uid] = r.error;
        };
        b.manager->Post(c);
    };
    post("running");
    ASSERT_TRUE(kvtest::WaitUntil([&] { return service->ReceivedCount() == 1; }));
    const int usual = cc_jsoncmd::CommandAnswerTimeMs(Json::Value());
    cc_jsoncmd::SetDefaultCommandAnswerTimeMs(1);
    post("expired");
    b.Flush();
    cc_jsoncmd::SetDefaultCommandAnswerTimeMs(usual);
    post("waiting");
    b.Flush();
    const long long queued = utils::GetMonotonicTimeInMs();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return utils::GetMonotonicTimeInMs() > queued + 1; }));
    *behaviour.gate = true;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(m);
        return results.size() == 3;
    }));
    b.FlushService(*service);
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(cc_cdi::kErrorNone, results["running"]);
    EXPECT_EQ(cc_cdi::kErrorFailed, results["expired"]);
    EXPECT_EQ(cc_cdi::kErrorNone, results["waiting"]);
    const std::vector<cc_cdi::CmdData> ran = service->Received();
    ASSERT_EQ(2u, ran.size());
    EXPECT_EQ("waiting", ran[1].cmd["uid"].asString());
}

TEST(CdiManager, GetInfoWaitsForTheAnswerAndCancelDropsQueuedCommands) {
    Bench b;
    b.Register(Answering("srv", {{"get_info", {"ccid"}}}));
    Json::Value info;
    EXPECT_TRUE(b.manager->GetInfo(utils::StreamId(65536), info, 10000));
    EXPECT_EQ("srv", info["service"].asString());
    b.manager->Cancel();
    b.manager->Cancel();
    EXPECT_FALSE(b.manager->GetInfo(utils::StreamId(65536), info, 0));
    b.manager->Stop();
    b.manager->Stop();
}

TEST(CdiManager, GivenTheLastReferenceDropsOnTheServicesOwnContext_ThenTheServiceIsReleasedElsewhere) {
    Bench b;
    utils::PropertyMap settings;
    settings.SetValue("msgBus", b.bus);
    settings.SetValue("cdiManAddr", utils::mbus::Addr("CdiCtx", "default"));
    Behaviour behaviour = Answering("self", {});
    boost::shared_ptr<cc_cdi::Service> service = cdi_test::TestService::Make(settings, behaviour);
    auto* raw = static_cast<cdi_test::TestService*>(service.get());
    // The service's own work holds the last reference: a task queued behind
    // a held one, which runs after the test has let go of the service.
    std::shared_ptr<std::atomic<bool>> gate = behaviour.gate;
    raw->PostCb([gate] {
        while (!*gate) std::this_thread::yield();
    });
    raw->PostCb([service] {});
    service.reset();
    *gate = true;
    EXPECT_TRUE(kvtest::WaitUntil([&] { return behaviour.deleted->load(); }));
}

// ---------------------------------------------------------------- configuration

Behaviour Config(const std::string& tag, std::vector<Id> units,
            std::map<std::string, std::map<std::string, Json::Value>> settings, std::set<std::string> restart = {}) {
    Behaviour s;
    s.tag = tag;
    s.cmds = {{"config", units}};
    s.settings = std::move(settings);
    s.restart = std::move(restart);
    return s;
}

std::set<std::string> Names(const Json::Value& reply) {
    std::set<std::string> names;
    for (const Json::Value& item : reply["args"]["config"]) names.insert(item["name"].asString());
    return names;
}

TEST(CdiConfig, GivenTwoServicesOfAUnit_WhenConfigGet_ThenOneMergedReply) {
    Bench b;
    b.Register(Config("a", {"65536", "ccid"}, {{"65536", {{"fps", 25}}}, {"ccid", {{"name", "srv"}}}}));
    b.Register(Config("b", {"65536"}, {{"65536", {{"bitrate", 4000}, {"gop", 50}}}}));
    Json::Value get = Parse(R"({"cmd": "config.get", "uid": "u-7", "args": {"type": "camera", "camera": 65536}})");
    std::vector<Json::Value> replies = b.Send(get);
    ASSERT_EQ(1u, replies.size());
    EXPECT_EQ("config.get.reply", replies[0]["cmd"].asString());
    EXPECT_EQ("u-7", replies[0]["uid"].asString());
    EXPECT_EQ((std::set<std::string>{"fps", "bitrate", "gop"}), Names(replies[0]));
    // Both services share the index of 65536: the server unit reaches b too.
    replies = b.Send(Parse(R"({"cmd": "config.get", "args": {"type": "server"}})"));
    ASSERT_EQ(1u, replies.size());
    EXPECT_EQ((std::set<std::string>{"name"}), Names(replies[0]));
}

// A camera that is not there is answered 404, and an update naming one
// changes nothing, not even the items for cameras that are there.
TEST(CdiConfig, GivenACameraThatIsNotThere_WhenConfigCommands_Then404AndNothingChanges) {
    Bench b;
    auto a = b.Register(Config("a", {"65536"}, {{"65536", {{"fps", 25}}}}, {"fps"}));
    for (const char* text : {R"({"cmd": "config.get", "args": {"type": "camera", "camera": 7}})",
                             R"({"cmd": "config", "args": {"camera": 7}})",
                             R"({"cmd": "config.update", "args": {"config": [
                                 {"name": "fps", "value": 10, "type": "camera", "camera": 7}]}})",
                             R"({"cmd": "config.update", "args": {"config": [
                                 {"name": "fps", "value": 10, "type": "camera", "camera": 65536},
                                 {"name": "fps", "value": 10, "type": "camera", "camera": 7}]}})"}) {
        const std::vector<Json::Value> replies = b.Send(Parse(text));
        ASSERT_EQ(1u, replies.size()) << text;
        EXPECT_EQ(404, replies[0]["args"]["status"].asInt()) << text << replies[0];
        EXPECT_NE(std::string::npos, replies[0]["args"]["reason"].asString().find("no camera 7")) << replies[0];
    }
    for (const cc_cdi::CmdData& d : a->Received()) EXPECT_NE("config.update", d.cmd["cmd"].asString());
}

// Between a camera's registration and its service's announcement the
// configuration commands for it are refused as not ready, not answered with
// no settings; a unit the starting service does not serve is unaffected.
TEST(CdiConfig, GivenAServiceStillAnnouncing_WhenConfigCommands_ThenNotReadyUntilItHasAnnounced) {
    Bench b;
    Behaviour slow = Config("slow", {}, {{"65536", {{"fps", 25}}}});
    slow.capsGate = std::make_shared<std::atomic<bool>>(false);
    struct Opened {  // a check that ends the test early lets the service's context go
        std::shared_ptr<std::atomic<bool>> gate;
        ~Opened() { *gate = true; }
    } opened{slow.capsGate};
    auto s = b.Register(slow, CameraChannels(65536, "door"), cc_cdi::kDeviceTypeCamera, false);
    ASSERT_TRUE(s);
    b.Flush();
    for (const char* text : {R"({"cmd": "config.get", "args": {"type": "camera", "camera": 65536}})",
                             R"({"cmd": "config", "args": {"camera": 65536}})",
                             R"({"cmd": "config.update", "args": {"config": [
                                 {"name": "fps", "value": 10, "type": "camera", "camera": 65536}]}})"}) {
        const std::vector<Json::Value> replies = b.Send(Parse(text));
        ASSERT_EQ(1u, replies.size()) << text;
        EXPECT_EQ(503, replies[0]["args"]["status"].asInt()) << text << replies[0];
    }
    std::vector<Json::Value> replies = b.Send(Parse(R"({"cmd": "config.get", "args": {"camera": 7}})"));
    ASSERT_EQ(1u, replies.size());
    EXPECT_EQ(404, replies[0]["args"]["status"].asInt()) << replies[0];
    EXPECT_EQ(0u, s->ReceivedCount());

    *slow.capsGate = true;
    b.WaitAnnounced(*s);
    replies = b.Send(Parse(R"({"cmd": "config.get", "args": {"type": "camera", "camera": 65536}})"));
    ASSERT_EQ(1u, replies.size());
    EXPECT_EQ(200, replies[0]["args"]["status"].asInt()) << replies[0];
    EXPECT_EQ((std::set<std::string>{"fps"}), Names(replies[0]));
}

TEST(CdiConfig, GivenLearntOwners_WhenConfigUpdate_ThenItemsGoToTheirOwnersAndStreamsRestartOnce) {
    Bench b;
    auto a = b.Register(Config("a", {"65536", "ccid"}, {{"65536", {{"fps", 25}}}, {"ccid", {{"name", "srv"}}}},
                               {"fps"}));
    auto c = b.Register(Config("c", {"65536"}, {{"65536", {{"bitrate", 4000}}}}));
    Json::Value update = Parse(R"({"cmd": "config.update", "uid": "u-9", "args": {"config": [
        {"name": "fps", "value": 15, "type": "camera", "camera": 65536},
        {"name": "name", "value": "new", "type": "server"},
        {"name": "bitrate", "value": 2000, "type": "camera", "camera": 65536},
        {"name": "fresh", "value": 1, "type": "camera", "camera": 65536}]}})");
    const std::vector<Json::Value> replies = b.Send(update);
    ASSERT_EQ(1u, replies.size());
    const Json::Value& reply = replies[0];
    EXPECT_EQ("config.update.reply", reply["cmd"].asString());
    EXPECT_EQ("u-9", reply["uid"].asString());
    // a: one share for 65536 (fps, fresh) and one for the server (name); c: bitrate, fresh.
    auto updates = [](const boost::shared_ptr<cdi_test::TestService>& s) {
        std::vector<cc_cdi::CmdData> out;
        for (const cc_cdi::CmdData& d : s->Received())
            if (d.cmd["cmd"] == "config.update") out.push_back(d);
        return out;
    };
    const std::vector<cc_cdi::CmdData> toA = updates(a), toC = updates(c);
    ASSERT_EQ(2u, toA.size());
    ASSERT_EQ(1u, toC.size());
    std::map<std::string, std::set<std::string>> byUnit;
    for (const cc_cdi::CmdData& d : toA)
        for (const Json::Value& item : d.cmd["args"]["config"]) byUnit[d.id.Str()].insert(item["name"].asString());
    EXPECT_EQ((std::set<std::string>{"fps", "fresh"}), byUnit["65536"]);
    EXPECT_EQ((std::set<std::string>{"name"}), byUnit["ccid"]);
    EXPECT_EQ(2u, toC.back().cmd["args"]["config"].size());
    for (const Json::Value& item : reply["args"]["config"]) {
        EXPECT_FALSE(item.isMember("is_stream_restarted"));
        if (item["name"] == "name") {
            EXPECT_EQ("server", item["type"].asString());
        } else {
            EXPECT_EQ("camera", item["type"].asString());
            EXPECT_EQ(65536, item["camera"].asInt());
        }
    }
    EXPECT_EQ(5u, reply["args"]["config"].size());  // fps, fresh (a), name, bitrate, fresh (c)
    ASSERT_TRUE(kvtest::WaitUntil([&] { return b.Restarts().size() == 1; }));
    b.Flush();
    EXPECT_EQ((std::vector<std::vector<Id>>{{"65536"}}), b.Restarts());
}

TEST(CdiConfig, GivenAFailingService_ThenTheMergedReplyStillGoesOut) {
    Bench b;
    b.Register(Config("a", {"65536"}, {{"65536", {{"fps", 25}}}}));
    Behaviour silent = Config("s", {"65536"}, {});
    silent.kind = Kind::kSilent;
    b.Register(silent);
    Behaviour thrower = Config("t", {"65536"}, {});
    thrower.kind = Kind::kThrow;
    b.Register(thrower);
    const std::vector<Json::Value> replies = b.Send(Parse(R"({"cmd": "config.get", "args": {"camera": 65536}})"));
    ASSERT_EQ(1u, replies.size());
    EXPECT_EQ((std::set<std::string>{"fps"}), Names(replies[0]));
}

TEST(CdiConfig, BadConfigCommandsAreAnsweredWith400) {
    Bench b;
    b.Register(Config("a", {"65536"}, {{"65536", {{"fps", 25}}}}));
    for (const char* text : {R"({"cmd": "config.get", "args": [1]})",
                             R"({"cmd": "config.get", "args": {"camera": {"x": 1}}})",
                             R"({"cmd": "config.update", "args": {"config": {"name": "fps"}}})",
                             R"({"cmd": "config.update", "args": {"config": [1, "x"]}})"}) {
        const std::vector<Json::Value> replies = b.Send(Parse(text));
        ASSERT_EQ(1u, replies.size()) << text;
        EXPECT_EQ(400, replies[0]["args"]["status"].asInt()) << text;
    }
    // An update with nothing to do: the empty reply.
    const std::vector<Json::Value> replies = b.Send(Parse(R"({"cmd": "config.update", "args": {}})"));
    ASSERT_EQ(1u, replies.size());
    EXPECT_EQ(0u, replies[0]["args"]["config"].size());
}

TEST(CdiConfig, SplitConfigUpdateCases) {
    auto bus = boost::make_shared<utils::mbus::MsgBus>("split");
    auto proc = boost::make_shared<cc_cdi::ConfigProcessor>(bus);
    cc_cdi::ConfigProcessor::ShareMap shares;
    proc->SplitConfigUpdate(shares, Parse(R"({"cmd": "config.update", "args": {"config": [{"name": "x", "type": "server"}]}})"));
    EXPECT_TRUE(shares.empty());  // no index yet
    proc->SplitConfigUpdate(shares, Parse(R"({"cmd": "config.update"})"));
    EXPECT_TRUE(shares.empty());
    bus->Stop();
}

// ---------------------------------------------------------------- reply cache

TEST(CdiCache, EntriesExpireOnTheMonotonicClockAndClearPerChannel) {
    Bench b;
    auto s = b.Register(Answering("c", {{"x", {"ccid"}}}), CameraChannels(65536, "door"));
    Json::Value out;
    s->SetCacheTtl("k", "65536", 1);
    s->UpdateCache("k", "65536", Json::Value(5));
    s->UpdateCache("k", Id(), Json::Value(6));  // common entry, no ttl
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !s->GetCacheValue("k", "65536", out); }));
    EXPECT_TRUE(s->GetCacheValue("k", Id(), out));
    EXPECT_EQ(6, out.asInt());
    s->SetCacheTtl("k", "65536", boost::none);
    s->UpdateCache("k", "65536", Json::Value(7));
    s->UpdateCache("k", "door", Json::Value(8));
    s->ClearChannelCache("door");
    EXPECT_FALSE(s->GetCacheValue("k", "65536", out));
    EXPECT_FALSE(s->GetCacheValue("k", "door", out));
    EXPECT_TRUE(s->GetCacheValue("k", Id(), out));
}

// ---------------------------------------------------------------- registry

TEST(CdiRegistry, TableHoldsTheSchemesInOrderAndNamesMatchExactly) {
    const char* names[] = {"onvif", "onvif_relay_outputs", "kdsp", "kdsp_local"};
    for (const char* n : names) ASSERT_NE(nullptr, device_db::impl::FactoryDatabase::Find(n)) << n;
    EXPECT_EQ(device_db::impl::FactoryDatabase::Find("onvif"), device_db::impl::FactoryDatabase::Find("onvif"));
    EXPECT_EQ(nullptr, device_db::impl::FactoryDatabase::Find("ONVIF"));
    EXPECT_EQ(nullptr, device_db::impl::FactoryDatabase::Find("onvif_"));
    EXPECT_STREQ("device not found", device_db::ErrorCodeToString(2));
    EXPECT_STREQ("unknown error", device_db::ErrorCodeToString(9));
}

TEST(CdiRegistry, QueryCdiServiceCases) {
    auto bus = boost::make_shared<utils::mbus::MsgBus>("registry");
    struct Case {
        const char* scheme;  // null: none given
        bool force;
        const char* specTag;
        bool made;
        const char* line;
    } cases[] = {
        {nullptr, false, "x", false, "QueryCdiService: Got empty scheme"},
        {"", false, "x", false, "QueryCdiService: Got empty scheme"},
        {"cdi_test/../x", false, "x", false, "QueryCdiService: Got invalid scheme"},
        {"rtsp", false, "x", false, "QueryCdiService: No local cdi service for scheme rtsp (code 2)"},
        {"CDI_TEST", false, "x", false, "QueryCdiService: No local cdi service for scheme CDI_TEST (code 2)"},
        {"cdi_test", false, "x", true,
         "QueryCdiService: No loadable cdi service for scheme cdi_test (code 0). Searching for the local cdi service"},
        {"cdi_test", true, "x", true,
         "QueryCdiService: No loadable cdi service for scheme cdi_test (code 2). Searching for the local cdi service"},
        {"cdi_test", false, "", false, "QueryCdiService: No local cdi service for scheme cdi_test (code 3)"},
        {"cdi_test", false, "throw", false, "QueryCdiService: [cdi_test]:factory fails"},
        {"onvif", false, "x", false, "QueryCdiService: No local cdi service for scheme onvif (code 3)"},  // no "cdiUrl"
    };
    for (const Case& c : cases) {
        {
            std::lock_guard<std::mutex> lock(g_specMutex);
            g_schemeBehaviour = Answering(c.specTag, {});
        }
        utils::PropertyMap record;
        record.SetValue("msgBus", bus);
        if (c.scheme) record.SetValue("schemes", std::string(c.scheme));
        if (c.force) record.SetValue("forceUseCdiModules", true);
        record.SetValue("modulesPath", std::string("/given"));
        kvtest::LogCapture log({"devdb"});
        boost::shared_ptr<cc_cdi::Service> s = device_db::QueryCdiService(record);
        EXPECT_EQ(c.made, s != nullptr) << (c.scheme ? c.scheme : "-");
        EXPECT_TRUE(log.Contains(c.line)) << (c.scheme ? c.scheme : "-") << " wants " << c.line;
        if (c.made) {
            std::lock_guard<std::mutex> lock(g_specMutex);
            EXPECT_EQ("/given", *g_lastRecord.GetValue<std::string>("modulesPath"));
        }
    }
    // With the modules on, a record without a folder gets the core's.
    device_db::SetModulesSettingsProvider([](bool* use, std::string* path) {
        *use = true;
        *path = "/core/modules";
        return true;
    });
    {
        std::lock_guard<std::mutex> lock(g_specMutex);
        g_schemeBehaviour = Answering("x", {});
    }
    utils::PropertyMap record;
    record.SetValue("msgBus", bus);
    record.SetValue("schemes", std::string("cdi_test"));
    kvtest::LogCapture log({"devdb"});
    EXPECT_TRUE(device_db::QueryCdiService(record) != nullptr);
    EXPECT_TRUE(log.Contains("(code 2). Searching for the local cdi service"));
    EXPECT_FALSE(g_lastRecord.HasValue("modulesPath"));  // the scheme's factory gets the caller's record
    device_db::SetModulesSettingsProvider(device_db::ModulesSettingsProvider());
    bus->Stop();
}

TEST(CdiRegistry, GivenSchemeLists_ThenTheManagerTriesEachWithTheUrlOfTheFirst) {
    Bench b;
    {
        std::lock_guard<std::mutex> lock(g_specMutex);
        g_schemeBehaviour = Answering("by-scheme", {{"get_info", {}}});
    }
    kvtest::LogCapture log({"cdi"});
    utils::PropertyMap reg;
    reg.SetValue("schemes", std::vector<std::string>{"isapi?https=1", "cdi_test"});
    reg.SetValue("channels", CameraChannels(65536, "door"));
    b.bus->Post("orv.cdi.srv.reg", reg, utils::mbus::MsgParams());
    // Until the service announced get_info, the manager answers 404 for it.
    std::vector<Json::Value> replies;
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        replies = b.Send(Cmd("get_info", Parse(R"({"camera": 65536})")));
        return replies.size() == 1 && replies[0]["args"]["status"] != 404;
    }));
    EXPECT_EQ("by-scheme", replies[0]["args"]["service"].asString());
    std::lock_guard<std::mutex> lock(g_specMutex);
    EXPECT_EQ("https://user:pw@10.0.0.5:443/", *g_lastRecord.GetValue<std::string>("cdiUrl"));
    EXPECT_EQ("cdi_test", *g_lastRecord.GetValue<std::string>("schemes"));
    EXPECT_TRUE(log.Contains("OnServiceRegMsg: Created the service by-scheme for scheme cdi_test"));
}

TEST(CdiManager, GivenMistypedRegistrationKeys_ThenEachIsNamed) {
    Bench b;
    kvtest::LogCapture log({"cdi"});
    utils::PropertyMap reg;
    reg.SetValue("deviceType", 1);
    reg.SetValue("unitIds", std::vector<std::string>{"ccid"});
    reg.SetValue("msgbus", b.bus);
    reg.SetValue("schemes", Json::Value(Json::arrayValue));
    b.bus->Post("orv.cdi.srv.reg", reg, utils::mbus::MsgParams());
    b.Flush();
    EXPECT_TRUE(log.Contains("OnServiceRegMsg: registration key 'deviceType' holds an unexpected type and is ignored"));
    EXPECT_TRUE(log.Contains("OnServiceRegMsg: registration key 'unitIds' holds an unexpected type and is ignored"));
    EXPECT_TRUE(log.Contains("OnServiceRegMsg: registration key 'schemes' holds an unexpected type and is ignored"));
    EXPECT_TRUE(log.Contains("OnServiceRegMsg: registration key 'msgbus' is not read; the key is 'msgBus'"));
    EXPECT_TRUE(log.Contains("OnServiceRegMsg: Got invalid service for schemes ''"));
}

TEST(CdiManager, UnregisteredServiceIsStoppedAndItsCommandsGo) {
    Bench b;
    auto s = b.Register(Answering("gone", {{"bye", {"ccid"}}, {"config", {"ccid"}}}));
    b.bus->Post("orv.cdi.srv.unreg", boost::shared_ptr<cc_cdi::Service>(s), utils::mbus::MsgParams());
    b.Flush();
    std::vector<Json::Value> replies = b.Send(Cmd("bye"));
    ASSERT_EQ(1u, replies.size());
    EXPECT_EQ(404, replies[0]["args"]["status"].asInt());
    replies = b.Send(Parse(R"({"cmd": "config.get", "args": {"type": "server"}})"));
    ASSERT_EQ(1u, replies.size());
    EXPECT_EQ(0u, replies[0]["args"]["config"].size());
}

}  // namespace
