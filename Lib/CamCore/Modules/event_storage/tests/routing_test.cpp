// The road of an event on a real bus: channel handlers, the source wrapper
// and manager, the cached detector state, the software detector's control
// source, the continuous source and the accounter.
#include <algorithm>
#include <atomic>
#include <mutex>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <kvtest/kvtest.h>

#include <cc_jsoncmd/CcMessages.h>
#include <device_db/event_detectors.h>
#include <device_db/motion_detector/continuous.h>
#include <event_storage/cached_state.h>
#include <event_storage/ch_handler.h>
#include <event_storage/event_source_manager.h>
#include <event_storage/event_storage.h>
#include <event_storage/msg_accounter.h>
#include <event_storage/sw_eventsrc.h>
#include <utils/json_persistent_storage.h>
#include <utils/mbus/msg.h>
#include <utils/mbus/msgbus.h>
#include <utils/time.h>

namespace {

using device_db::event::Event;

utils::StreamId Cam(int n) { return utils::StreamId::FromInt(n << 16); }

// Every message of the given patterns, as "type payload".
class Recorder {
public:
    Recorder(const boost::shared_ptr<utils::mbus::MsgBus>& bus, const std::vector<std::string>& patterns)
        : bus_(bus), ctx_("rec" + std::to_string(reinterpret_cast<uintptr_t>(this))) {
        bus_->CreateContext(ctx_, utils::mbus::GroupParams::kUnlimited, utils::mbus::GroupParams::kRefuse);
        std::vector<utils::mbus::SbsParams> sbs;
        for (const std::string& p : patterns)
            sbs.emplace_back(p, ctx_,
                             [this](const boost::shared_ptr<utils::mbus::Msg>& m) {
                                 std::lock_guard<std::mutex> lock(mutex_);
                                 types_.push_back(std::string(m->GetType()));
                                 payloads_.push_back(m->GetJsonDataCopy());
                                 return utils::mbus::kKeepSubscription;
                             },
                             0);
        EXPECT_TRUE(bus_->Subscribe(sbs, &ids_, true));
    }
    ~Recorder() {
        ids_.clear();
        bus_->RemoveContext(ctx_, true);
    }
    std::vector<std::string> Types() {
        std::lock_guard<std::mutex> lock(mutex_);
        return types_;
    }
    Json::Value Payload(size_t i) {
        std::lock_guard<std::mutex> lock(mutex_);
        return i < payloads_.size() ? payloads_[i] : Json::Value();
    }
    size_t Count() { return Types().size(); }
    bool WaitCount(size_t n) { return kvtest::WaitUntil([&] { return Count() >= n; }); }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        types_.clear();
        payloads_.clear();
    }
    // Waits until a marker posted now comes back (the recorder must listen
    // to "routing.marker"): everything posted before it has arrived.
    bool Drain() {
        const size_t before = Count();
        bus_->Post("routing.marker", utils::mbus::MsgParams());
        return kvtest::WaitUntil([&] {
            std::vector<std::string> t = Types();
            return t.size() > before && t.back() == "routing.marker";
        });
    }

private:
    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    std::string ctx_;
    std::mutex mutex_;
    std::vector<std::string> types_;
    std::vector<Json::Value> payloads_;
    std::vector<utils::mbus::SbsId> ids_;
};

Event Ev(const std::string& type, const std::string& channel = "") {
    Event e;
    e.type = type;
    e.channel = channel;
    e.time_ms = 1234;
    return e;
}

struct Routing : ::testing::Test {
    boost::shared_ptr<utils::mbus::MsgBus> bus = boost::make_shared<utils::mbus::MsgBus>("routing.test");
    ~Routing() override { bus->Stop(); }
};

TEST_F(Routing, StreamHandlerClassifiesThrottlesAndGates) {
    Recorder rec(bus, {"orv.stream.detect.*", "orv.vca.*", "orv.acs.*", "orv.ctrl.event_src.mdcache_upd*",
                       "routing.marker"});
    auto handler = cc_eventsrc::MakeHandler(bus, Cam(3), STREAM_QUALITY_HIGH);
    const int64_t start = utils::GetMonotonicTimeInMs();
    for (const char* t : {"motion", "motion", "orv.alarm_input", "alert", "videoloss", "sound", "call"}) {
        Event e = Ev(t);
        handler->Handle(e);
    }
    Event json = Ev("orv.vca.line_detection.event");
    json.data["type"] = "wrong";
    json.data["ts"] = 1;
    handler->Handle(json);
    EXPECT_TRUE(json.data.isNull());
    ASSERT_TRUE(rec.WaitCount(7));
    ASSERT_TRUE(rec.Drain());
    const std::vector<std::string> types = rec.Types();
    const std::string s = "orv.stream.detect.s#" + std::to_string(Cam(3).AsInt()) + ".";
    const std::string update = "orv.ctrl.event_src.mdcache_upd.s#" + std::to_string(Cam(3).AsInt()) + ".q#h";
    // One motion update a second at most: a slow machine may see a second one.
    std::multiset<std::string> got;
    size_t updates = 0;
    for (const std::string& t : types) {
        if (t == update)
            ++updates;
        else if (t != "routing.marker")
            got.insert(t);
    }
    EXPECT_GE(updates, 1u);
    const std::multiset<std::string> want = {s + "motion", s + "alert", s + "videoloss", s + "sound", s + "call",
                                             "orv.vca.line_detection.event.s#" + std::to_string(Cam(3).AsInt())};
    EXPECT_EQ(want, got);
    for (size_t i = 0; i < types.size(); ++i) {
        const Json::Value p = rec.Payload(i);
        if (types[i].compare(0, 18, "orv.stream.detect.") == 0) {
            EXPECT_EQ(1234, p["time"].asInt());
        }
        if (types[i].compare(0, 8, "orv.vca.") == 0) {
            EXPECT_TRUE(p["cloud_fmt"].asBool());
            EXPECT_EQ("orv.vca.line_detection.event", p["type"].asString());
            EXPECT_EQ(1234, p["ts"].asInt());
            EXPECT_EQ(Cam(3).AsInt(), p["camera"].asInt());
        }
    }
    // The hold-off counts from the event that passed: "motion" passes again
    // after 5 s, "videoloss" not yet.
    rec.Clear();
    int64_t passedAt = 0;
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            Event e = Ev("motion");
            handler->Handle(e);
            for (const std::string& t : rec.Types())
                if (t == s + "motion") {
                    if (!passedAt) passedAt = utils::GetMonotonicTimeInMs();
                    return true;
                }
            return false;
        },
        std::chrono::seconds(20), std::chrono::milliseconds(100)));
    EXPECT_GE(passedAt - start, 5000);
    ASSERT_TRUE(rec.Drain());
    rec.Clear();
    // Still within the 15 s of "videoloss" (unless the machine stalled).
    const bool lossHeld = utils::GetMonotonicTimeInMs() - start < 14000;
    Event loss = Ev("videoloss");
    handler->Handle(loss);
    // A closed gate drops everything, JSON events too.
    cc_eventsrc::StreamChHandler::Params p;
    p.enabled = std::make_shared<cc_eventsrc::AtomicBool>(false);
    cc_eventsrc::StreamChHandler gated(bus, Cam(4), p);
    Event a = Ev("motion"), b = Ev("orv.acs.event");
    gated.Handle(a);
    gated.Handle(b);
    ASSERT_TRUE(rec.Drain());
    std::vector<std::string> after = rec.Types();
    if (!lossHeld) after.erase(std::remove(after.begin(), after.end(), s + "videoloss"), after.end());
    EXPECT_EQ(std::vector<std::string>{"routing.marker"}, after);
}

TEST_F(Routing, DeviceHandlerPostsEverythingAsJsonEventsOfTheDevice) {
    Recorder rec(bus, {"orv.alarm_input*", "motion*"});
    cc_eventsrc::DeviceChHandler device(bus, utils::EntityId::FromInt(9));
    Event a = Ev("orv.alarm_input", "device");
    a.data["event_data"]["port"] = "2";
    device.Handle(a);
    Event m = Ev("motion", "device");
    device.Handle(m);
    ASSERT_TRUE(rec.WaitCount(2));
    const std::vector<std::string> types = rec.Types();
    ASSERT_EQ(2u, types.size());
    for (size_t i = 0; i < 2; ++i) {
        const Json::Value p = rec.Payload(i);
        EXPECT_EQ(9, p["event_data"]["dvr"].asInt());
        EXPECT_TRUE(p["cloud_fmt"].asBool());
        if (types[i] == "orv.alarm_input") {
            EXPECT_EQ("2", p["event_data"]["port"].asString());
        }
    }
}

// A device event source that counts its starts and stops and raises events
// on request.
class FakeSource : public device_db::event::Source {
public:
    void Start(const boost::function<void(Event&)>& sink) override {
        if (failStart) throw std::runtime_error("cannot start");
        std::lock_guard<std::mutex> lock(mutex);
        this->sink = sink;
        ++starts;
    }
    void Stop() override {
        std::lock_guard<std::mutex> lock(mutex);
        sink.clear();
        ++stops;
    }
    bool Raise(const std::string& type, const std::string& channel) {
        std::lock_guard<std::mutex> lock(mutex);
        if (sink.empty()) return false;
        Event e = Ev(type, channel);
        sink(e);
        return true;
    }
    bool Running() {
        std::lock_guard<std::mutex> lock(mutex);
        return !sink.empty();
    }

    std::mutex mutex;
    boost::function<void(Event&)> sink;
    std::atomic<int> starts{0}, stops{0};
    bool failStart = false;
};

TEST_F(Routing, WrapperStartsWithTheFirstChannelAndRoutesByChannelKey) {
    EXPECT_THROW(cc_eventsrc::EventSourceWrapper(cc_eventsrc::SourceWrapperParams(
                     boost::make_shared<FakeSource>(), bus, cc_eventsrc::SourceOutParams())),
                 std::runtime_error);
    cc_eventsrc::SourceOutParams out;
    out.id = "dvr";
    out.device = utils::EntityId::FromInt(2);
    out.channels[Cam(1)].channel = "0";
    out.channels[Cam(2)].channel = "1";
    EXPECT_THROW(cc_eventsrc::EventSourceWrapper(cc_eventsrc::SourceWrapperParams(nullptr, bus, out)),
                 std::runtime_error);
    auto source = boost::make_shared<FakeSource>();
    Recorder rec(bus, {"orv.stream.detect.*", "orv.acs.*"});
    {
        cc_eventsrc::EventSourceWrapper w(cc_eventsrc::SourceWrapperParams(source, bus, out));
        w.EnableChannel(Cam(1));
        w.EnableChannel(Cam(1));
        w.EnableChannel(Cam(2));
        w.EnableChannel(Cam(9));  // not served
        EXPECT_EQ(1, source->starts.load());
        w.DisableChannel(Cam(1));
        EXPECT_EQ(0, source->stops.load());
        ASSERT_TRUE(source->Raise("motion", "0"));  // closed channel: dropped
        ASSERT_TRUE(source->Raise("motion", "1"));
        ASSERT_TRUE(source->Raise("motion", "7"));  // no such channel
        ASSERT_TRUE(source->Raise("orv.acs.event", "device"));
        ASSERT_TRUE(rec.WaitCount(2));
        std::multiset<std::string> types;
        for (const std::string& t : rec.Types()) types.insert(t);
        EXPECT_EQ((std::multiset<std::string>{"orv.stream.detect.s#" + std::to_string(Cam(2).AsInt()) + ".motion",
                                              "orv.acs.event"}),
                  types);
        w.DisableChannel(Cam(2));
        EXPECT_EQ(1, source->stops.load());
        w.DisableChannel(Cam(2));
        EXPECT_EQ(1, source->stops.load());
        w.EnableChannel(Cam(2));
        EXPECT_EQ(2, source->starts.load());
    }
    EXPECT_EQ(2, source->stops.load());  // the wrapper's end stops it

    // A one-camera source: every event reaches its one stream, whatever its channel.
    cc_eventsrc::SourceOutParams one;
    one.channels[Cam(5)];
    one.channels[Cam(6)];
    auto single = boost::make_shared<FakeSource>();
    cc_eventsrc::EventSourceWrapper w(cc_eventsrc::SourceWrapperParams(single, bus, one));
    w.EnableChannel(Cam(6));  // after the first: no channel
    EXPECT_EQ(0, single->starts.load());
    single->failStart = true;
    EXPECT_THROW(w.EnableChannel(Cam(5)), std::runtime_error);
    single->failStart = false;
    w.EnableChannel(Cam(5));
    EXPECT_EQ(1, single->starts.load());
    rec.Clear();
    ASSERT_TRUE(single->Raise("sound", "device"));
    ASSERT_TRUE(rec.WaitCount(1));
    EXPECT_EQ("orv.stream.detect.s#" + std::to_string(Cam(5).AsInt()) + ".sound", rec.Types()[0]);
}

TEST_F(Routing, ManagerOpensChannelsWhileWantedAndSwitchedOn) {
    EXPECT_THROW(cc_eventsrc::EventSourceManager(nullptr), std::runtime_error);
    cc_eventsrc::EventSourceManager mgr(bus);
    const utils::StreamId cam = Cam(1), off = Cam(2);
    EXPECT_TRUE(mgr.AddState(cam, true));
    EXPECT_FALSE(mgr.AddState(cam, false));
    EXPECT_TRUE(mgr.AddState(off, false));
    auto post = [&](const char* cmd, const utils::StreamId& s) {
        bus->Post(cc_msg::event_source::GetMsgType(cmd, s), utils::mbus::MsgParams());
    };
    auto source = boost::make_shared<FakeSource>();
    cc_eventsrc::SourceOutParams out;
    out.channels[cam];
    post("start", cam);  // before any source: counted
    mgr.AddSource(source, out);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return source->Running(); }));  // the sync opens it
    post("start", cam);
    post("stop", cam);
    post("stop", cam);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !source->Running(); }));
    post("stop", cam);  // nothing to stop
    post("start", cam);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return source->Running(); }));
    post("disable", cam);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !source->Running(); }));
    post("enable", cam);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return source->Running(); }));

    // A newer source takes the camera over and is opened by its sync.
    auto newer = boost::make_shared<FakeSource>();
    mgr.AddSource(newer, out);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return newer->Running(); }));
    EXPECT_FALSE(source->Running());

    // Switched off with a client: closed until "enable".
    auto second = boost::make_shared<FakeSource>();
    cc_eventsrc::SourceOutParams out2;
    out2.channels[off];
    mgr.AddSource(second, out2);
    post("start", off);
    post("enable", Cam(77));  // unknown: forgotten
    post("disable", cam);     // handled after the commands above
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !newer->Running(); }));
    EXPECT_EQ(0, second->starts.load());
    post("enable", off);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return second->Running(); }));
}

TEST_F(Routing, CacheIsActiveForOnePeriodAfterAMotionUpdate) {
    EXPECT_THROW(cc_eventsrc::CachedStateManager(nullptr, 1000), std::runtime_error);
    cc_eventsrc::CachedStateManager cache(bus, 11000);
    auto state = cache.GetState(Cam(1));
    EXPECT_EQ(state, cache.GetState(Cam(1)));
    EXPECT_FALSE(state->IsActive(STREAM_QUALITY_HIGH));
    // Motion through a handler: a motion update at high quality.
    cc_eventsrc::SourceOutParams out;
    out.channels[Cam(1)];
    auto source = boost::make_shared<FakeSource>();
    cc_eventsrc::EventSourceWrapper w(cc_eventsrc::SourceWrapperParams(source, bus, out));
    w.EnableChannel(Cam(1));
    ASSERT_TRUE(source->Raise("alert", ""));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return state->IsActive(STREAM_QUALITY_HIGH); }));
    EXPECT_FALSE(state->IsActive(STREAM_QUALITY_MEDIUM));
    // A medium-quality update ends the high one at once; no quality part means high.
    bus->Post(cc_msg::event_source::MotionUpdate(Cam(1), STREAM_QUALITY_MEDIUM), utils::mbus::MsgParams());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return state->IsActive(STREAM_QUALITY_MEDIUM); }));
    EXPECT_FALSE(state->IsActive(STREAM_QUALITY_HIGH));
    // A period of 0 is refused; 300 ms makes the next update short.
    bus->Post("orv.ctrl.event_src.mdcache_period", 0u, utils::mbus::MsgParams());
    bus->Post("orv.ctrl.event_src.mdcache_period", Json::Value("300"), utils::mbus::MsgParams());
    bus->Post("orv.ctrl.event_src.mdcache_period", 300u, utils::mbus::MsgParams());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return cache.GetPeriod() == 300; }));
    bus->Post(cc_msg::event_source::GetMsgType("mdcache_upd", Cam(2)), utils::mbus::MsgParams());
    auto other = cache.GetState(Cam(2));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return other->IsActive(STREAM_QUALITY_HIGH); }));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return !other->IsActive(STREAM_QUALITY_HIGH); }));
}

TEST_F(Routing, SoftwareDetectorSourcePostsItsCommands) {
    EXPECT_THROW(cc_sw_eventsrc::MdCtrlProtocol(nullptr), std::runtime_error);
    cc_sw_eventsrc::MdCtrlProtocol protocol(bus);
    EXPECT_EQ((std::vector<std::string>{"default", "standard"}), protocol.GetNames());
    device_db::event::SourceSettings settings;
    settings.type = "default";
    for (const char* bad : {"-1", "abc", "5x", " 5", ""}) {
        settings.channels.clear();
        settings.channels[bad];
        EXPECT_THROW(protocol.GetService(settings), std::runtime_error) << bad;
    }
    settings.channels.clear();
    EXPECT_THROW(protocol.GetService(settings), std::runtime_error);
    settings.channels[std::to_string(Cam(5).AsInt())];
    auto source = boost::dynamic_pointer_cast<device_db::event::Source>(protocol.GetService(settings));
    ASSERT_TRUE(source);
    Recorder rec(bus, {"orv.ctrl.event_src.sw.*"});
    source->Stop();  // never started: nothing
    source->Start({});
    EXPECT_THROW(source->Start({}), std::runtime_error);
    source->Stop();
    source->Start({});
    ASSERT_TRUE(rec.WaitCount(3));
    const std::string s = ".s#" + std::to_string(Cam(5).AsInt());
    EXPECT_EQ((std::vector<std::string>{"orv.ctrl.event_src.sw.start" + s, "orv.ctrl.event_src.sw.stop" + s,
                                        "orv.ctrl.event_src.sw.start" + s}),
              rec.Types());
}

TEST(ContinuousSource, ReportsMotionAtStartAndEveryPeriod) {
    device_db::continuous::Protocol protocol;
    EXPECT_EQ(std::vector<std::string>{"continuous"}, protocol.GetNames());
    device_db::event::SourceSettings settings;
    const struct {
        const char* url;
        uint32_t period;
    } cases[] = {{"", 1}, {"http://127.0.0.1/", 1}, {"http://127.0.0.1/?period=10", 10}, {"http://h/?period=abc", 1},
                 {"http://h/?period=0", 1}};
    for (const auto& c : cases) {
        settings.url = c.url;
        auto s = boost::dynamic_pointer_cast<device_db::motion_detector::ContinuousMotionDetector>(
            protocol.GetEventSource(settings));
        ASSERT_TRUE(s) << c.url;
        EXPECT_EQ(c.period, s->GetPeriod()) << c.url;
    }
    settings.url = "::not a url";
    EXPECT_THROW(protocol.GetEventSource(settings), std::exception);
    device_db::motion_detector::ContinuousMotionDetector source(1);
    EXPECT_THROW(source.Start({}), std::runtime_error);
    std::atomic<int> events{0};
    source.Start([&](Event& e) {
        EXPECT_EQ("motion", e.type);
        ++events;
    });
    EXPECT_THROW(source.Start([](Event&) {}), std::runtime_error);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return events.load() >= 2; }));
    source.Stop();
    const int seen = events.load();
    source.Stop();
    EXPECT_EQ(seen, events.load());
}

// ---------------------------------------------------------------- accounter

class FailingStorage : public cc_event_storage::FakeEventStorage {
public:
    bool Save(const boost::shared_ptr<utils::mbus::Msg>&, Json::Value*) override { return false; }
};

TEST_F(Routing, AccounterStoresSendsAndCounts) {
    auto stats = boost::make_shared<utils::JsonPersistentStorage>();
    auto storage = boost::make_shared<cc_event_storage::FakeEventStorage>();
    auto acc = cc_msg::MsgAccounter::Create(bus, storage, stats);
    ASSERT_TRUE(acc);
    EXPECT_TRUE(cc_msg::MsgAccounter::Create(bus, storage, stats));  // the contexts are reused
    EXPECT_FALSE(acc->Subscribe("x", 0).IsValid());
    EXPECT_FALSE(acc->Subscribe("x", 8).IsValid());
    std::mutex m;
    std::vector<Json::Value> sent;
    std::vector<utils::StreamId> streams;
    acc->AddSender([](const Json::Value&, const utils::StreamId&) { return false; });
    acc->AddSender([&](const Json::Value& e, const utils::StreamId& s) {
        std::lock_guard<std::mutex> lock(m);
        sent.push_back(e);
        streams.push_back(s);
        return true;
    });
    EXPECT_TRUE(acc->Subscribe("orv.vca.*", 5).IsValid());
    EXPECT_TRUE(acc->Subscribe("orv.pir*", 6).IsValid());
    Json::Value cloud;
    cloud["cloud_fmt"] = true;
    cloud["type"] = "orv.vca.face";
    cloud["subtype"] = "mask";
    cloud["seq_number"] = 77;
    bus->Post(cc_msg::MakeTypeWithStreamId("orv.vca.face", Cam(1)), std::move(cloud));
    bus->Post("orv.pir", Json::Value(Json::objectValue));
    Json::Value plain;
    plain["ts"] = 5;
    plain["chain_id"] = "c";
    bus->Post(cc_msg::MakeTypeWithStreamId("orv.pir", Cam(2)), std::move(plain));
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(m);
        return sent.size() >= 3;
    }));
    std::lock_guard<std::mutex> lock(m);
    for (size_t i = 0; i < sent.size(); ++i) {
        const Json::Value& e = sent[i];
        if (e["type"] == "orv.vca.face") {
            EXPECT_EQ(0, e["seq_number"].asInt());  // the fake's first number, not the message's
            EXPECT_EQ(36u, e["seq_generation"].asString().size());
            EXPECT_NE(cc_event_storage::kZeroGeneration, e["seq_generation"].asString());
            EXPECT_EQ(Cam(1), streams[i]);
        } else if (e.isMember("camera")) {
            EXPECT_EQ("orv.pir", e["type"].asString());
            EXPECT_EQ(5, e["ts"].asInt());
            EXPECT_EQ("c", e["chain_id"].asString());
            EXPECT_EQ(5, e["event_data"]["ts"].asInt());
            EXPECT_EQ(cc_event_storage::kZeroGeneration, e["seq_generation"].asString());
        } else {
            EXPECT_EQ((std::vector<std::string>{"seq_generation", "seq_number", "ts", "type"}), e.getMemberNames());
            EXPECT_FALSE(streams[i].IsValid());
        }
    }
    utils::JsonPersistentStorage::Lock stat(stats.get());
    EXPECT_TRUE(stat.GetRoot()["statistics"]["events"][std::to_string(Cam(2).AsInt())]["orv.pir"]["xts"].isInt64());
    EXPECT_TRUE(stat.GetRoot()["statistics"]["events"][std::to_string(Cam(2).AsInt())]["orv.pir"]["ts"].isInt64());

    // A storage that fails: the event is still sent, unnumbered.
    auto failing = cc_msg::MsgAccounter::Create(bus, boost::make_shared<FailingStorage>(), stats);
    Json::Value got;
    std::atomic<bool> done{false};
    failing->AddSender([&](const Json::Value& e, const utils::StreamId&) {
        got = e;
        done = true;
        return true;
    });
    ASSERT_TRUE(failing->Subscribe("orv.acs.*", 5).IsValid());
    bus->Post("orv.acs.event", Json::Value("text"));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return done.load(); }));
    EXPECT_EQ(0, got["seq_number"].asInt());
    EXPECT_EQ(cc_event_storage::kZeroGeneration, got["seq_generation"].asString());
    EXPECT_FALSE(got.isMember("event_data"));
    EXPECT_TRUE(got["ts"].isInt64());

    // A null camera names no stream, not camera 0.
    auto nullCamera = cc_msg::MsgAccounter::Create(bus, storage, stats);
    std::atomic<bool> seen{false};
    utils::StreamId stream = Cam(3);
    nullCamera->AddSender([&](const Json::Value&, const utils::StreamId& s) {
        stream = s;
        seen = true;
        return true;
    });
    ASSERT_TRUE(nullCamera->Subscribe("orv.door.open", 4).IsValid());
    Json::Value door;
    door["cloud_fmt"] = true;
    door["type"] = "orv.door.open";
    door["camera"] = Json::Value();
    bus->Post("orv.door.open", std::move(door));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return seen.load(); }));
    EXPECT_FALSE(stream.IsValid());
}

}  // namespace
