// The information service on a real bus: replies, notifications, patch
// merging, the online state, subscriptions (snapshot first, then changes)
// and the draining of main-connection messages.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <json/writer.h>

#include "cc_jsoncmd/cc_info_service.h"
#include "cc_jsoncmd/cc_info_subscribe.h"
#include "jsoncmd_test_util.h"
#include "utils/mbus/msg_container.h"
#include "utils/property_map.h"

using namespace cc_msg;
using jctest::ParseJson;

namespace {

class FakeBuilder : public CcInfoBuilder {
public:
    Json::Value server = ParseJson(R"({"version": "1"})");
    Json::Value streams = ParseJson(R"({"4": {"id": 4, "is_turned_off": false, "is_forced_as_active": false,
                                            "online": false, "streams": {"2": true, "1": false, "0": true}}})");
    Json::Value GetCamCoreInfo(bool) override { return server; }
    Json::Value GetStreamsInfo() override { return streams; }
    Json::Value GetStreamInfoChanged(const utils::StreamId& id) override { return streams[std::to_string(id.AsInt())]; }
};

class InfoServiceTest : public jctest::BusFixture {
protected:
    InfoServiceTest() {
        builder = boost::make_shared<FakeBuilder>();
        SetCcInfoBuilder(builder);
        service.reset(new CcInfoService(bus));
    }
    ~InfoServiceTest() override {
        service.reset();
        SetCcInfoBuilder(nullptr);
    }
    void Post(const std::string& type, const std::string& json) {
        ASSERT_TRUE(bus->Post(type, ParseJson(json), utils::mbus::MsgParams()));
    }
    void Request(const cc_msg::Request& r) {
        ASSERT_TRUE(bus->Post(kCcisRequestMsgType, cc_msg::Request(r), utils::mbus::MsgParams().SetAddr(kCcisAddr)));
    }
    // Starts the core and lets the service fetch its bases (the cloud link
    // asks for the stream list as soon as it connects).
    void Start() {
        Post("orv.cc.start.begin", "null");
        Settle();
        Request(cc_msg::Request("get_cloud_stream_info"));
        Settle();
    }
    // Everything the service posted in answer to what was sent so far.
    std::vector<jctest::Seen> Settle() {
        Drain(kCcisCtxName);
        Drain("probe");
        std::vector<jctest::Seen> out = rec.Get();
        rec.Clear();
        return out;
    }

    boost::shared_ptr<FakeBuilder> builder;
    std::unique_ptr<CcInfoService> service;
};

}  // namespace

TEST_F(InfoServiceTest, BeforeStartAnswersFromPatchesOnly) {
    Watch("orv.ccis.*");
    Request(cc_msg::Request("get_cc_info"));
    auto seen = Settle();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ("orv.ccis.cc_info.stat", seen[0].type);
    EXPECT_EQ(Json::Value(Json::objectValue), seen[0].data);

    Post("orv.client.cc_info", R"({"id": "cdi1", "data": {"plugins": ["a"]}})");
    Post("orv.client.cc_info", R"({"id": "cdi1", "data": {"plugins": ["a"]}})");  // same patch: no notification
    Post("orv.client.cc_info", R"({"id": "cdi2", "data": {"plugins": ["a", "b"]}})");
    Post("orv.client.cc_info", R"({"id": "unknown", "data": null})");
    seen = Settle();
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ(ParseJson(R"({"plugins": ["a", "b"]})"), seen[1].data);

    Start();
    Request(cc_msg::Request("get_cc_info"));
    seen = Settle();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(ParseJson(R"({"version": "1", "plugins": ["a", "b"]})"), seen[0].data);
}

TEST_F(InfoServiceTest, StreamInfoPatchesAndRebuildsNotifyOnlyForTheHighStream) {
    Watch("orv.ccis.*");
    Start();
    struct Step {
        std::string type, data;
        std::vector<std::string> posted;
    } steps[] = {
        {"orv.stream.info.s#4.q#m", R"({"id": "s#4_x", "data": {"a": 1}})", {}},
        {"orv.stream.info.s#4.q#hp", R"({"id": "s#4_x", "data": {"a": 1}})", {}},
        {"orv.stream.info.s#4.q#h", R"({"id": "s#4_x", "data": {"a": 1}})",
         {"orv.ccis.cloud.stream.info.s#4.upd", "orv.ccis.stream.info.s#4.q#h.upd"}},
        {"orv.stream.info.s#4.q#h", R"({"id": "s#4_x", "data": {"a": 1}})", {}},
        {"orv.stream.info.s#4.q#h", "null", {"orv.ccis.cloud.stream.info.s#4.upd", "orv.ccis.stream.info.s#4.q#h.upd"}},
        {"orv.stream.info.s#4.q#h", R"({"id": "s#4_x", "data": {}})",
         {"orv.ccis.cloud.stream.info.s#4.upd", "orv.ccis.stream.info.s#4.q#h.upd"}},
    };
    for (const Step& s : steps) {
        Post(s.type, s.data);
        std::vector<std::string> types;
        for (const auto& seen : Settle()) types.push_back(seen.type);
        EXPECT_EQ(s.posted, types) << s.type << " " << s.data;
    }
    Post("orv.stream.info.s#4.q#h", R"({"id": "s#4_x", "data": {"a": 2, "streams": {"1": true}}})");
    auto seen = Settle();
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ(2, seen[1].data["a"].asInt());
    EXPECT_TRUE(seen[1].data["streams"]["1"].asBool());
    EXPECT_EQ(4, seen[1].data["id"].asInt());
}

// Each camera's information is made of its own patches only; a removed
// camera's go with it, and one added again under its id starts clean.
TEST_F(InfoServiceTest, GivenPatchesOfSeveralCameras_ThenEachKeepsItsOwnAndARemovedOneLosesItsAll) {
    builder->streams["5"] = ParseJson(R"({"id": 5, "is_turned_off": false, "is_forced_as_active": false})");
    Watch("orv.ccis.*");
    Start();
    auto infoOf = [&](int camera) {
        Post("orv.stream.info.s#" + std::to_string(camera) + ".q#h", "null");
        const auto seen = Settle();
        return seen.empty() ? Json::Value() : seen.back().data;
    };
    Post("orv.stream.info.s#4.q#h", R"({"id": "s#4_a", "data": {"a": 4}})");
    Post("orv.stream.info.s#5.q#h", R"({"id": "s#5_a", "data": {"a": 5}})");
    Post("orv.stream.info.s#5.q#h", R"({"id": "s#5_b", "data": {"b": 5}})");
    Post("orv.stream.info.s#4.q#h", R"({"id": "s#4_a", "data": {"a": 44}})");  // replaces its own
    Settle();
    EXPECT_EQ(44, infoOf(4)["a"].asInt());
    EXPECT_FALSE(infoOf(4).isMember("b"));
    EXPECT_EQ(5, infoOf(5)["a"].asInt());
    EXPECT_EQ(5, infoOf(5)["b"].asInt());

    builder->streams.removeMember("5");
    EXPECT_FALSE(infoOf(5).isMember("a"));
    builder->streams["5"] = ParseJson(R"({"id": 5})");
    const Json::Value again = infoOf(5);
    EXPECT_EQ(5, again["id"].asInt());
    EXPECT_FALSE(again.isMember("a") || again.isMember("b")) << again;
    EXPECT_EQ(44, infoOf(4)["a"].asInt());
}

TEST_F(InfoServiceTest, DeviceInfoIsStoredUnderTheCameraAndLiftsFeatures) {
    Watch("orv.ccis.*");
    Post("orv.device.info.s#3", R"({"id": "x", "data": {"name": "a", "features": {"ptz": true}}})");
    auto seen = Settle();
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ("orv.ccis.device.info.s#3.upd", seen[0].type);
    EXPECT_EQ(ParseJson(R"({"name": "a", "features": {"ptz": true}})"), seen[0].data);
    EXPECT_EQ("orv.ccis.cloud.stream.info.s#3.upd", seen[1].type);
    EXPECT_EQ(ParseJson(R"({"custom_device_info": {"name": "a", "features": {"ptz": true}},
                            "features": {"ptz": true}})"),
              seen[1].data);
    cc_msg::Request r("get_device_info");
    r.cameraId = 3;
    Request(r);
    seen = Settle();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ("orv.ccis.device.info.s#3.stat", seen[0].type);
    EXPECT_EQ(ParseJson(R"({"name": "a", "features": {"ptz": true}})"), seen[0].data);
}

TEST_F(InfoServiceTest, ConnectionStateDrivesTheOnlineFlagOfTheHighStream) {
    Watch("orv.ccis.*");
    Start();
    struct Step {
        std::string type, data;
        std::vector<std::string> posted;
    } steps[] = {
        {"orv.stream.conn.s#4.q#h.on", R"({"is_forced_as_active": true})", {}},
        {"orv.stream.conn.s#4.q#m.on", R"({"is_forced_as_active": false})", {"orv.ccis.stream.conn.s#4.q#m.upd.on"}},
        {"orv.stream.conn.s#4.q#h.on", R"({"is_forced_as_active": false})",
         {"orv.ccis.stream.conn.s#4.q#h.upd.on", "orv.ccis.cloud.stream.info.s#4.upd",
          "orv.ccis.stream.info.s#4.q#h.upd"}},
        {"orv.stream.conn.s#4.q#h.on", R"({"is_forced_as_active": false})", {"orv.ccis.stream.conn.s#4.q#h.upd.on"}},
        {"orv.stream.conn.s#4.q#h.off", "null",
         {"orv.ccis.stream.conn.s#4.q#h.upd.off", "orv.ccis.cloud.stream.info.s#4.upd",
          "orv.ccis.stream.info.s#4.q#h.upd"}},
    };
    for (const Step& s : steps) {
        Post(s.type, s.data);
        std::vector<jctest::Seen> seen = Settle();
        std::vector<std::string> types;
        for (const auto& x : seen) types.push_back(x.type);
        EXPECT_EQ(s.posted, types) << s.type;
        if (types.size() == 3) {
            bool on = s.type.find(".on") != std::string::npos;
            EXPECT_EQ(on, seen[2].data["online"].asBool());
            EXPECT_EQ(on ? 1 : 0, seen[2].data["status"].asInt());
        }
    }
    cc_msg::Request r("get_stream_conn_info");
    r.cameraId = 4;
    Request(r);
    auto seen = Settle();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ("orv.ccis.stream.conn.s#4.q#_.stat", seen[0].type);
    EXPECT_EQ("[null,{\"connected\":false},{\"connected\":true}]\n", Json::FastWriter().write(seen[0].data));

    // A turned-off camera is never online.
    builder->streams["4"]["is_turned_off"] = true;
    Post("orv.stream.info.s#4.q#h", "null");
    Post("orv.stream.conn.s#4.q#h.on", "null");
    seen = Settle();
    ASSERT_FALSE(seen.empty());
    EXPECT_FALSE(seen.back().data["online"].asBool());
}

TEST_F(InfoServiceTest, StreamInfoRepliesListTheAvailableQualities) {
    Watch("orv.ccis.stream.info.*");
    Start();
    cc_msg::Request all("get_stream_info");
    cc_msg::Request cam("get_stream_info");
    cam.cameraId = 4;
    cc_msg::Request medium = cam;
    medium.quality = STREAM_QUALITY_MEDIUM;
    cc_msg::Request low = cam;
    low.quality = STREAM_QUALITY_LOW;
    for (const cc_msg::Request& r : {all, cam, medium, low}) Request(r);
    auto seen = Settle();
    ASSERT_EQ(4u, seen.size());
    EXPECT_EQ("orv.ccis.stream.info.all.stat", seen[0].type);
    EXPECT_TRUE(seen[0].data["4"].isObject());
    EXPECT_EQ("orv.ccis.stream.info.s#4.q#_.stat", seen[1].type);
    ASSERT_EQ(5u, seen[1].data.size());
    EXPECT_EQ(4, seen[1].data[1]["id"].asInt());
    EXPECT_EQ(Json::Value(Json::objectValue), seen[1].data[4]);
    EXPECT_TRUE(seen[1].data[0].isNull() && seen[1].data[2].isNull() && seen[1].data[3].isNull());
    EXPECT_EQ("orv.ccis.stream.info.s#4.q#m.stat", seen[2].type);
    EXPECT_TRUE(seen[2].data.isNull());
    EXPECT_EQ(Json::Value(Json::objectValue), seen[3].data);
}

TEST_F(InfoServiceTest, SubscriptionsGetTheSnapshotFirstThenTheChanges) {
    Start();
    Post("orv.stream.conn.s#4.q#l.on", "null");
    Settle();
    jctest::Recorder calls;
    auto record = [&calls](const std::string& what) {
        calls.Add(utils::mbus::MakeMsg(what, Json::Value(), utils::mbus::MsgParams()));
    };
    utils::mbus::SbsId info = SubscribeStreamInfo(
        bus, "probe",
        [&](const MsgPtr&, const StreamMeta& m, const Json::Value& d) {
            record("info " + m.ToString() + (d.empty() ? " {}" : " full"));
            return utils::mbus::kKeepSubscription;
        },
        utils::StreamId(), boost::none, true);
    utils::mbus::SbsId conn = SubscribeStreamConnState(
        bus, "probe",
        [&](const MsgPtr&, const StreamMeta& m, bool on) {
            record("conn " + m.ToString() + (on ? " on" : " off"));
            return utils::mbus::kKeepSubscription;
        },
        4, STREAM_QUALITY_HIGH, true);
    ASSERT_TRUE(info.IsValid() && conn.IsValid());
    ASSERT_TRUE(calls.WaitSize(2));
    Post("orv.stream.conn.s#4.q#h.on", "null");
    ASSERT_TRUE(calls.WaitSize(4));
    Settle();
    std::vector<std::string> want = {"info s#4.q#l {}", "info s#4.q#h full", "conn s#4.q#h on",
                                      "info s#4.q#h full"};
    // The connection snapshot ("connected" never set) calls nothing; the
    // notification after it does; the online change is a stream update.
    EXPECT_EQ(want, calls.Types());
}

TEST_F(InfoServiceTest, GivenSubscribersOfOneKind_WhenEachAsksForTheCurrentState_ThenOnlyTheAskerIsAnswered) {
    Start();
    Post("orv.stream.conn.s#4.q#h.on", "null");
    Settle();
    jctest::Recorder calls;
    // Handler of subscriber i: "<i> stat" for the current state, "<i> change" after it.
    auto note = [&calls](int i, const MsgPtr& m) {
        const std::string t(m->GetType());
        const bool stat = t.size() > 5 && t.compare(t.size() - 5, 5, ".stat") == 0;
        calls.Add(utils::mbus::MakeMsg(std::to_string(i) + (stat ? " stat" : " change"), Json::Value(),
                                       utils::mbus::MsgParams()));
        return utils::mbus::kKeepSubscription;
    };
    using Subscribe = std::function<utils::mbus::SbsId(int)>;
    struct Case {
        const char* kind;
        const char* watch;  // what the other subscribers of this information match
        Subscribe subscribe;
        const char* changeType;
        const char* changeData;
    } cases[] = {
        {"connection state", "orv.ccis.stream.conn.*",
         [&](int i) {
             return SubscribeStreamConnState(
                 bus, "probe", [&, i](const MsgPtr& m, const StreamMeta&, bool) { return note(i, m); }, 4,
                 STREAM_QUALITY_HIGH, true);
         },
         "orv.stream.conn.s#4.q#h.off", "null"},
        {"device info", "orv.ccis.device.info.*",
         [&](int i) {
             return SubscribeDeviceInfo(
                 bus, "probe", [&, i](const MsgPtr& m, const StreamMeta&, const Json::Value&) { return note(i, m); },
                 4, true);
         },
         "orv.device.info.s#4", R"({"id": "x", "data": {"name": "b"}})"},
        {"stream info", "orv.ccis.stream.info.*",
         [&](int i) {
             return SubscribeStreamInfo(
                 bus, "probe", [&, i](const MsgPtr& m, const StreamMeta&, const Json::Value&) { return note(i, m); },
                 4, STREAM_QUALITY_HIGH, true);
         },
         "orv.stream.info.s#4.q#h", R"({"id": "s#4_x", "data": {"a": 1}})"},
        {"server info", "orv.ccis.cc_info.*",
         [&](int i) { return SubscribeCcInfo(bus, "probe", [&, i](const MsgPtr& m) { return note(i, m); }, true); },
         "orv.client.cc_info", R"({"id": "cdi1", "data": {"plugins": ["a"]}})"},
    };
    for (const Case& c : cases) {
        calls.Clear();
        Watch(c.watch);
        std::vector<utils::mbus::SbsId> subs;
        for (int i = 0; i < 3; ++i) {
            subs.push_back(c.subscribe(i));
            ASSERT_TRUE(subs.back().IsValid()) << c.kind;
            ASSERT_TRUE(calls.WaitSize(size_t(i) + 1)) << c.kind;
        }
        for (const jctest::Seen& seen : Settle())
            EXPECT_EQ(std::string::npos, seen.type.find(".stat")) << c.kind << ": " << seen.type << " reached all";
        Post(c.changeType, c.changeData);
        ASSERT_TRUE(calls.WaitSize(6)) << c.kind;
        std::vector<std::string> changes;
        for (const jctest::Seen& seen : Settle()) changes.push_back(seen.type);
        EXPECT_FALSE(changes.empty()) << c.kind << ": the change was not broadcast";
        EXPECT_EQ((std::vector<std::string>{"0 stat", "1 stat", "2 stat", "0 change", "1 change", "2 change"}),
                  calls.Types())
            << c.kind;
    }
}

// An asker whose context falls behind still gets its answer. Its queue holds
// one message and its thread is held 600 ms in the handler of the first
// answer: the second answer fills the queue and the third waits for room (one
// dropped would leave its subscriber without a state for good).
TEST_F(InfoServiceTest, GivenAnAskerHeldWithItsQueueFull_WhenTheAnswersArrive_ThenEveryAskerGetsItsOwn) {
    Start();
    Post("orv.stream.conn.s#4.q#h.on", "null");
    Settle();
    ASSERT_TRUE(bus->CreateContext("slow", 1ul, utils::mbus::GroupParams::kRefuse));
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> connected{0};
    auto held = [&](const MsgPtr&, const StreamMeta&, bool on) {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&open] { return open; });
        if (on) ++connected;
        return utils::mbus::kKeepSubscription;
    };
    std::vector<utils::mbus::SbsId> subs;
    for (int i = 0; i < 3; ++i) {
        subs.push_back(SubscribeStreamConnState(bus, "slow", held, 4, STREAM_QUALITY_HIGH, true));
        EXPECT_TRUE(subs.back().IsValid());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    {
        std::lock_guard<std::mutex> l(m);
        open = true;
    }
    cv.notify_all();
    EXPECT_TRUE(kvtest::WaitUntil([&connected] { return connected.load() == 3; })) << connected.load() << " of 3";
    for (utils::mbus::SbsId& id : subs) id.Unsubscribe();
}

TEST_F(InfoServiceTest, MainConnectionStateReachesTheRequesterAddress) {
    bus->CreateContext("mc", boost::none, utils::mbus::GroupParams::kRefuse);
    jctest::Recorder states;
    utils::mbus::SbsId id = SubscribeMainConnState(bus, utils::mbus::Addr("mc", ""),
                                                   [&](const MsgPtr& m, bool on) {
                                                       states.Add(utils::mbus::MakeMsg(
                                                           std::string(m->GetType()) + (on ? " on" : " off"),
                                                           Json::Value(), utils::mbus::MsgParams()));
                                                       return utils::mbus::kKeepSubscription;
                                                   });
    ASSERT_TRUE(states.WaitSize(1));
    utils::PropertyMap map;
    map.SetValue("connDataSrc", boost::shared_ptr<cc_nk_utils::NkConnDataSource>(new jctest::RecordingSource()));
    bus->Post("orv.conn.main.on", std::move(map), utils::mbus::MsgParams());
    ASSERT_TRUE(states.WaitSize(2));
    EXPECT_EQ((std::vector<std::string>{"orv.ccis.conn.main.off.stat off", "orv.ccis.conn.main.on on"}),
              states.Types());
}

TEST(MainConnDrain, PendingStatesCollapseToTheirBoundaries) {
    using utils::mbus::MakeMsg;
    struct Case {
        std::vector<std::string> queued, left;
    } cases[] = {
        {{"orv.ccis.conn.main.on", "orv.ccis.conn.main.off", "orv.ccis.conn.main.on", "orv.ccis.conn.main.off"},
         {"orv.ccis.conn.main.on#0", "orv.ccis.conn.main.off#3"}},
        {{"orv.ccis.conn.main.on", "orv.ccis.conn.main.off", "orv.ccis.conn.main.off.stat"},
         {"orv.ccis.conn.main.on#0", "orv.ccis.conn.main.off.stat#2"}},
        {{"orv.ccis.conn.main.on", "x.other", "orv.ccis.conn.main.on.stat", "orv.ccis.conn.main.on"},
         {"orv.ccis.conn.main.on#3", "x.other"}},
        // The service's own group holds the cloud session's messages.
        {{"orv.conn.main.on", "orv.conn.main.off", "orv.conn.main.on", "y"}, {"orv.conn.main.on#2", "y"}},
    };
    for (const Case& c : cases) {
        std::deque<utils::mbus::detail::ExecData> q;
        for (size_t i = 0; i < c.queued.size(); ++i) {
            utils::mbus::detail::ExecData d;
            d.msg = MakeMsg(c.queued[i], Json::Value(static_cast<int>(i)), utils::mbus::MsgParams());
            q.push_back(std::move(d));
        }
        utils::mbus::MsgContainer container(q);
        DrainMainConnMsgs(1ul, boost::none, container);
        std::vector<std::string> left;
        for (const auto& d : q) {
            std::string t(d.msg->GetType());
            // "#n": the position the surviving message was queued at.
            if (t.find("main") != std::string::npos) t += "#" + std::to_string(d.msg->GetJsonData().asInt());
            left.push_back(t);
        }
        EXPECT_EQ(c.left, left);
    }
}

TEST(InfoServiceLifecycle, AServiceMadeAgainOnTheSameBusTakesOverItsContext) {
    auto bus = boost::make_shared<utils::mbus::MsgBus>("again");
    { CcInfoService first(bus); }
    CcInfoService second(bus);
    bus->CreateContext("probe", boost::none, utils::mbus::GroupParams::kRefuse);
    jctest::Recorder rec;
    utils::mbus::SbsId id = bus->Subscribe(utils::mbus::SbsParams("orv.ccis.cc_info.stat", "probe",
                                                                  [&](const MsgPtr& m) {
                                                                      rec.Add(m);
                                                                      return utils::mbus::kKeepSubscription;
                                                                  },
                                                                  0),
                                           true);
    ASSERT_TRUE(RequestCurrCcInfo(bus, 200));
    EXPECT_TRUE(rec.WaitSize(1));
    bus->Stop();
}

// A camera well before a restart of the core is answered with what it last
// said, as restarting, while the old core tears its stream down and in the
// new core until its new stream says how it is; then with the new core's own.
TEST_F(InfoServiceTest, GivenACoreRestart_ThenACameraIsRestartingWithItsLastInformationUntilItsNewStreamSaysHowItIs) {
    builder->streams["9"] = ParseJson(R"({"id": 9, "is_turned_off": false, "is_forced_as_active": false})");
    Watch("orv.ccis.stream.info.*");
    Start();
    auto answer = [&] {
        Request(cc_msg::Request("get_stream_info"));
        Json::Value info;
        for (const auto& seen : Settle())
            if (seen.type == "orv.ccis.stream.info.all.stat") info = seen.data["9"];
        return info;
    };
    // A stream's news reaches the service's cache on the bus's own turn:
    // taken in before the next request.
    auto health = [&](const std::string& state, const std::string& cause) {
        Post("orv.stream.info.s#9.q#h", R"({"id": "s#9_health", "data": {"state": ")" + state + R"(", "cause": ")" +
                                            cause + R"("}})");
        Settle();
    };
    health("online", "");
    Post("orv.stream.info.s#9.q#h", R"({"id": "s#9_dropped", "data": {"received_frames": 250}})");
    Settle();
    EXPECT_EQ("online", answer()["state"].asString());

    CcInfoService::NoteRestartComing(true);
    health("offline", "");  // the old core's stream goes
    Json::Value restarting = answer();
    EXPECT_EQ("restarting", restarting["state"].asString()) << restarting;
    EXPECT_EQ(250, restarting["received_frames"].asInt()) << restarting;

    service.reset();
    service.reset(new CcInfoService(bus));
    Start();
    restarting = answer();
    EXPECT_EQ("restarting", restarting["state"].asString()) << restarting;
    EXPECT_EQ(250, restarting["received_frames"].asInt()) << restarting;
    health("offline", "");  // connecting
    EXPECT_EQ("restarting", answer()["state"].asString());
    health("offline", "connection refused");
    const Json::Value own = answer();
    EXPECT_EQ("offline", own["state"].asString()) << own;
    EXPECT_FALSE(own.isMember("received_frames")) << own;
}
