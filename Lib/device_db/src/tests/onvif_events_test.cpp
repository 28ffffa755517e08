// The ONVIF event source against the device simulator: the pull-point loop
// with the camera's clock, topic filter fallback, channels from configuration
// tokens, auto-repeat, retries and back-off, Stop while the camera stalls and
// no subscription left behind; and the custom event definitions.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <json/reader.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <kvtest/onvif_device.h>
#include <kvtest/test_certs.h>

#include "device_db/event_detectors.h"
#include "device_db/motion_detector/onvif_event_loop.h"

namespace {

using onvif_utils::events::OnvifCustomEvent;
using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

Json::Value OnvifJson(const std::string& text) {
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
}

struct Report {
    std::string topic;
    std::string channel;
    bool repeated;
    OnvifCustomEvent::EventType type;
    steady_clock::time_point at;
};

class RecordingProcessor : public onvif_utils::events::EventProcessor {
public:
    void FilteredMessage(const OnvifCustomEvent& e, const std::string& channel, bool repeated) override {
        std::lock_guard<std::mutex> lock(m_);
        reports_.push_back({e.topic, channel, repeated, e.eventType, steady_clock::now()});
    }
    std::vector<Report> Reports() const {
        std::lock_guard<std::mutex> lock(m_);
        return reports_;
    }
    size_t Count(bool repeated) const {
        size_t n = 0;
        for (const Report& r : Reports()) n += r.repeated == repeated;
        return n;
    }

private:
    mutable std::mutex m_;
    std::vector<Report> reports_;
};

// One loop on its own thread over a simulated camera.
class LoopRun {
public:
    LoopRun(const kvtest::OnvifDevice& device, std::vector<OnvifCustomEvent> events, const std::string& password = "secret")
        : control(boost::make_shared<onvif_utils::events::SessionControl>()),
          processor(boost::make_shared<RecordingProcessor>()) {
        const onvif_utils::OnvifConnectParams connection("admin", password, device.Url());
        onvif_utils::events::SessionParameters parameters;
        parameters.collectStatistics = true;
        control->SetNewEvents(events);
        auto c = control;
        auto p = processor;
        thread = std::thread([parameters, connection, c, p] { onvif_utils::events::RunLoop(parameters, connection, c, p); });
    }
    ~LoopRun() { Stop(); }
    milliseconds Stop() {
        const auto t0 = steady_clock::now();
        control->Stop();
        if (thread.joinable()) thread.join();
        return std::chrono::duration_cast<milliseconds>(steady_clock::now() - t0);
    }
    boost::shared_ptr<onvif_utils::events::SessionControl> control;
    boost::shared_ptr<RecordingProcessor> processor;
    std::thread thread;
};

size_t CountLines(const kvtest::OnvifDevice& device, const std::string& needle) {
    size_t n = 0;
    for (const std::string& l : device.LogLines()) n += l.find(needle) != std::string::npos;
    return n;
}

// Every subscription the camera made was ended by an Unsubscribe.
void ExpectNoOrphanSubscription(const kvtest::OnvifDevice& device) {
    EXPECT_GE(CountLines(device, "\"subscribed\""), 1u);
    EXPECT_EQ(CountLines(device, "\"subscribed\""), CountLines(device, "\"unsubscribed\""));
}

TEST(OnvifCustomEvents, GivenDefinitions_ThenTheyReadOrFailWithTheirReason) {
    struct Case {
        const char* json = "";
        const char* error = "";  // empty: parses
        const char* topic = "";
        std::vector<std::string> values;
        OnvifCustomEvent::AutoRepeatType repeat = OnvifCustomEvent::Off;
        OnvifCustomEvent::EventType type = OnvifCustomEvent::Alarm;
        std::string source;
        OnvifCustomEvent::SourceTokenType token = OnvifCustomEvent::VideoSource;
    };
    typedef OnvifCustomEvent E;
    const std::vector<Case> cases = {
        {R"({"topic": "VideoSource/MotionAlarm"})", "", "VideoSource/MotionAlarm", {}, E::Off, E::Alarm, "", E::VideoSource},
        {R"({"topic": "T", "data": {"name": "State"}, "repeat": "on", "type": "motion"})", "", "T", {"true", "1"}, E::On,
         E::Motion, "", E::VideoSource},
        {R"({"topic": "T", "data": {"name": "S", "activeValue": "false"}, "type": "sound"})", "", "T", {"false", "0"},
         E::Off, E::Sound, "", E::VideoSource},
        {R"({"topic": "T", "data": {"name": "S", "activeValue": "On"}, "repeat": "auto"})", "", "T", {"On"}, E::Auto,
         E::Alarm, "", E::VideoSource},
        {R"({"topic": "T", "data": {"name": "S", "activeValue": 1}})", "", "T", {"1"}, E::Off, E::Alarm, "", E::VideoSource},
        {R"({"topic": "T", "repeat": "auto"})", "", "T", {}, E::Off, E::Alarm, "", E::VideoSource},
        {R"({"topic": "T", "type": "Motion"})", "", "T", {}, E::Off, E::Alarm, "", E::VideoSource},
        {R"({"topic": "T", "channelId": {"source": "VideoSourceConfigurationToken", "type": "VideoSourceConfiguration"}})",
         "", "T", {}, E::Off, E::Alarm, "VideoSourceConfigurationToken", E::VideoSourceConfiguration},
        {R"({"topic": ""})", "empty event topic", "", {}, E::Off, E::Alarm, "", E::VideoSource},
        {R"({"type": "motion"})", "empty event topic", "", {}, E::Off, E::Alarm, "", E::VideoSource},
        {R"({"topic": "T", "data": {"activeValue": "1"}})", "invalid data.name empty", "", {}, E::Off, E::Alarm, "", E::VideoSource},
        {R"({"topic": "T", "data": "State"})", "invalid data: not an object", "", {}, E::Off, E::Alarm, "", E::VideoSource},
        {R"({"topic": "T", "data": {"name": "S"}, "repeat": "twice"})", "invalid repeat value: twice", "", {}, E::Off, E::Alarm, "", E::VideoSource},
        {R"({"topic": "T", "channelId": {"type": "VideoSource"}})", "invalid channelId.source empty", "", {}, E::Off, E::Alarm, "", E::VideoSource},
        {R"({"topic": "T", "channelId": {"source": "Source"}})", "invalid channelId.type: ", "", {}, E::Off, E::Alarm, "", E::VideoSource},
        {R"({"topic": ["T"]})", "invalid topic: not a text", "", {}, E::Off, E::Alarm, "", E::VideoSource},
        {R"(["T"])", "invalid event: not an object", "", {}, E::Off, E::Alarm, "", E::VideoSource},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        if (*c.error) {
            try {
                OnvifCustomEvent::ParseFromJson(OnvifJson(c.json));
                ADD_FAILURE() << "parsed";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(c.error, std::string(e.what()));
            }
            continue;
        }
        const OnvifCustomEvent e = OnvifCustomEvent::ParseFromJson(OnvifJson(c.json));
        EXPECT_EQ(c.topic, e.topic);
        EXPECT_EQ(c.values, e.data.values);
        EXPECT_EQ(c.repeat, e.autoRepeat);
        EXPECT_EQ(c.type, e.eventType);
        EXPECT_EQ(c.source, e.channel.source);
        EXPECT_EQ(c.token, e.channel.tokenType);
    }
    EXPECT_FALSE(OnvifCustomEvent::ParseFromJson(OnvifJson(R"({"topic": "T", "data": {"name": "S", "activeValue": "On"}})"))
                     .data.IsActive("on"));
}

TEST(OnvifEventProtocol, GivenOptions_ThenOnlyArraysOfDefinitionsInUseAreRead) {
    device_db::onvif::Protocol protocol;
    EXPECT_EQ(std::vector<std::string>{"onvif"}, protocol.GetNames());
    device_db::event::SourceSettings s;
    s.type = "onvif";
    s.url = "http://admin:p%40ss@127.0.0.1:8000";
    s.channels[""].value = OnvifJson(R"([{"topic": ""}, {"use": "false", "topic": "T"},
                                          {"use": true, "topic": "T", "type": "sound"}])");
    s.channels["2"].value = Json::Value();
    EXPECT_NE(nullptr, protocol.GetEventSource(s));  // the unused broken one is never read
    s.channels[""].value = OnvifJson(R"([{"use": "true", "topic": ""}])");
    EXPECT_THROW(protocol.GetEventSource(s), std::runtime_error);
    s.channels[""].value = OnvifJson(R"({"events": []})");
    try {
        protocol.GetEventSource(s);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string("onvif.events is not Json.Array"), e.what());
    }
    s.channels[""].value = Json::Value();
    s.url = "http://[::1";
    EXPECT_THROW(protocol.GetEventSource(s), std::runtime_error);
}

TEST(OnvifEventLoop, GivenACameraAnHourAheadThatRefusesFilters_ThenBuiltInMotionAndSoundArriveOnTheirChannels) {
    kvtest::OnvifDevice device(R"({"users": {"admin": "secret"}, "clockOffset": 3600, "builtinTopics": true,
        "mode": {"refuseFilter": true},
        "notifications": [
          {"topic": "tns1:VideoSource/MotionAlarm", "source": {"Source": "VideoSource_1"},
           "data": {"State": "true"}, "operation": "Initialized"},
          {"topic": "tns1:RuleEngine/CellMotionDetector/Motion", "afterMs": 300,
           "source": {"VideoSourceConfigurationToken": "VSC_1"}, "data": {"IsMotion": "true"}},
          {"topic": "tns1:RuleEngine/CellMotionDetector/Motion", "afterMs": 500,
           "source": {"VideoSourceConfigurationToken": "VSC_1"}, "data": {"IsMotion": "false"}},
          {"topic": "tns1:RuleEngine/CellMotionDetector/Motion", "afterMs": 700,
           "source": {"VideoSourceConfigurationToken": "Unknown"}, "data": {"IsMotion": "1"}},
          {"topic": "tns1:AudioAnalytics/Audio/DetectedSound", "afterMs": 900,
           "source": {"AudioSourceConfigurationToken": "ASC_1"}, "data": {"isSoundDetected": "true"}},
          {"topic": "tns1:Device/Trigger/DigitalInput", "afterMs": 1000, "data": {"LogicalState": "true"}},
          {"topic": "tns1:RuleEngine/CellMotionDetector/Motion", "afterMs": 1100, "data": {"Other": "true"}}]})");
    kvtest::LogCapture log;
    LoopRun run(device, {});
    ASSERT_TRUE(kvtest::WaitUntil([&] { return run.processor->Reports().size() >= 4; }, seconds(20)))
        << device.Output();
    const std::vector<Report> r = run.processor->Reports();
    EXPECT_EQ("VideoSource/MotionAlarm", r[0].topic);
    EXPECT_EQ("VideoSource_1", r[0].channel);
    EXPECT_EQ("RuleEngine/CellMotionDetector/Motion", r[1].topic);
    EXPECT_EQ("VideoSource_1", r[1].channel);  // mapped from its configuration token
    EXPECT_EQ("", r[2].channel);               // a token the camera does not have
    EXPECT_EQ("AudioAnalytics/Audio/DetectedSound", r[3].topic);
    EXPECT_EQ(OnvifCustomEvent::Sound, r[3].type);
    // Once for the topic, naming the camera.
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] { return log.Contains("the camera's event RuleEngine/CellMotionDetector/Motion came without its data"); }));
    EXPECT_EQ(1u, log.Count("came without its data"));
    for (const std::string& l : log.Lines(orvlog::Warning))
        if (l.find("came without its data") != std::string::npos) {
            EXPECT_EQ(0u, l.find("ONVIF events of camera ")) << l;
        }
    EXPECT_TRUE(log.Contains("the camera refused a subscription filtered by topic; subscribing to all its events"));
    EXPECT_TRUE(log.Contains("end of event: RuleEngine/CellMotionDetector/Motion"));
    EXPECT_EQ(1u, CountLines(device, "\"refusedFilter\""));
    EXPECT_EQ(1u, CountLines(device, "\"filter\": false"));
    EXPECT_EQ(0u, CountLines(device, "NotAuthorized"));  // the clock offset signs every request right
    EXPECT_LT(run.Stop(), kvtest::Scaled(seconds(3)));
    ExpectNoOrphanSubscription(device);
    EXPECT_EQ(0u, run.processor->Count(true));  // none of these repeats
}

TEST(OnvifEventLoop, GivenCustomAlarmInputs_ThenOnRepeatsUntilInactiveAndAutoYieldsToASelfRepeatingCamera) {
    kvtest::OnvifDevice device(R"({"users": {"admin": "secret"},
        "eventTopics": [
          {"topic": "tns1:Device/Trigger/DigitalInput", "source": {"InputToken": "tt:ReferenceToken"},
           "data": {"LogicalState": "xs:boolean"}},
          {"topic": "tns1:Device/Trigger/Relay", "source": {"RelayToken": "tt:ReferenceToken"},
           "data": {"LogicalState": "xs:boolean"}}],
        "notifications": [
          {"topic": "tns1:Device/Trigger/DigitalInput", "source": {"InputToken": "IN_1"}, "data": {"LogicalState": "true"}},
          {"topic": "tns1:Device/Trigger/DigitalInput", "afterMs": 6000, "source": {"InputToken": "IN_1"},
           "data": {"LogicalState": "false"}},
          {"topic": "tns1:Device/Trigger/Relay", "source": {"RelayToken": "R_1"}, "data": {"LogicalState": "true"},
           "repeatMs": 1000}]})");
    kvtest::LogCapture log;
    std::vector<OnvifCustomEvent> events = {
        OnvifCustomEvent::ParseFromJson(OnvifJson(R"({"topic": "Device/Trigger/DigitalInput", "repeat": "on",
            "data": {"name": "LogicalState"}, "channelId": {"source": "InputToken", "type": "VideoSource"}})")),
        OnvifCustomEvent::ParseFromJson(OnvifJson(R"({"topic": "Device/Trigger/Relay", "repeat": "auto",
            "data": {"name": "LogicalState"}})")),
        OnvifCustomEvent::ParseFromJson(OnvifJson(R"({"topic": "Device/Missing"})"))};
    LoopRun run(device, events);
    auto repeatsOf = [&](const std::string& topic) {
        size_t n = 0;
        for (const Report& r : run.processor->Reports()) n += r.repeated && r.topic == topic;
        return n;
    };
    // On: repeated about every 4 s while active, with the first message's channel.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return repeatsOf("Device/Trigger/DigitalInput") >= 1; }, seconds(20)));
    for (const Report& r : run.processor->Reports()) {
        if (r.topic == "Device/Trigger/DigitalInput") {
            EXPECT_EQ("IN_1", r.channel);
        }
    }
    // Auto: the camera repeats the relay itself, so the loop stops repeating it.
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] { return log.Contains("the camera repeats its event Device/Trigger/Relay while it lasts"); }));
    EXPECT_EQ(0u, repeatsOf("Device/Trigger/Relay"));
    // After the input's inactive message no more repetitions come.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return log.Contains("end of event: Device/Trigger/DigitalInput"); },
                                  seconds(20)));
    const size_t after = repeatsOf("Device/Trigger/DigitalInput");
    EXPECT_LE(after, 2u);
    EXPECT_TRUE(log.Contains("the camera has no event with the topic Device/Missing of the custom events"));
    const auto since = steady_clock::now();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return steady_clock::now() - since > seconds(5); }, seconds(10)));
    EXPECT_EQ(after, repeatsOf("Device/Trigger/DigitalInput"));
    run.Stop();
    ExpectNoOrphanSubscription(device);
}

TEST(OnvifEventLoop, GivenACameraThatStallsMidAnswer_ThenStopReturnsWithinAboutASecondAndUnsubscribes) {
    kvtest::OnvifDevice device(R"({"users": {"admin": "secret"}, "builtinTopics": true})");
    LoopRun run(device, {});
    ASSERT_TRUE(kvtest::WaitUntil([&] { return device.CountOps("PullMessages") >= 1; }, seconds(20)));
    device.SetMode(R"({"stallOps": ["PullMessages"]})");
    const size_t pulls = device.CountOps("PullMessages");
    // Wait until a pull is stuck in the camera.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return device.CountOps("PullMessages") > static_cast<int>(pulls); },
                                  seconds(20)));
    EXPECT_LT(run.Stop(), kvtest::Scaled(milliseconds(2500)));
    ExpectNoOrphanSubscription(device);
}

TEST(OnvifEventLoop, GivenACameraThatRestartsOrFails_ThenANewSessionFollowsFiveSecondsAfterTheLast) {
    kvtest::OnvifDevice device(R"({"users": {"admin": "secret"}, "builtinTopics": true})");
    kvtest::LogCapture log;
    LoopRun run(device, {});
    ASSERT_TRUE(kvtest::WaitUntil([&] { return CountLines(device, "\"subscribed\"") >= 1; }, seconds(20)));
    device.Restart();  // the pull point is gone: the session fails, a new one comes
    ASSERT_TRUE(kvtest::WaitUntil([&] { return CountLines(device, "\"subscribed\"") >= 2; }, seconds(20)));
    device.Notify(R"([{"topic": "tns1:VideoSource/MotionAlarm", "source": {"Source": "VideoSource_1"},
                      "data": {"State": "true"}}])");
    ASSERT_TRUE(kvtest::WaitUntil([&] { return run.processor->Count(false) >= 1; }, seconds(20)));
    // A session that fails is tried again 5 s after it began.
    device.SetMode(R"({"faultOps": ["GetEventProperties"]})");
    device.Restart();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return device.CountOps("GetCapabilities") >= 4; }, seconds(30)));
    std::vector<double> starts;
    for (const std::string& l : device.LogLines())
        if (l.find("\"op\": \"GetCapabilities\"") != std::string::npos) starts.push_back(OnvifJson(l)["mono"].asDouble());
    const double gap = starts[3] - starts[2];
    EXPECT_GE(gap, 4.5);
    EXPECT_LE(gap, 5.0 + kvtest::Scaled(seconds(3)).count() / 1000.0);
    EXPECT_TRUE(log.Contains(": the session ended: "));
    run.Stop();
    // Each ended session asked to unsubscribe, though the restarted camera
    // had forgotten its pull points.
    EXPECT_GE(device.CountOps("Unsubscribe"), 2);
}

// Each request has 5 s. A camera holds a pull for its 3 s Timeout; one that
// answers a second later still keeps its session (a loop timing a pull by the
// pull's own Timeout, or by one budget shared between requests, would drop
// it), while an answer 2 s past the limit ends the session and a new one
// follows. The margins are a second or more either side of the limit: a
// reply 100 ms inside it is within the scheduling noise of a loaded machine.
TEST(OnvifEventLoop, GivenRepliesNearTheTimeOut_ThenOnesInsideItKeepTheSessionAndLaterOnesEndIt) {
    kvtest::OnvifDevice device(R"({"users": {"admin": "secret"}, "builtinTopics": true})");
    kvtest::LogCapture log;
    LoopRun run(device, {});
    ASSERT_TRUE(kvtest::WaitUntil([&] { return device.CountOps("PullMessages") >= 1; }, seconds(20)));
    device.SetMode(R"({"delayOps": {"PullMessages": 1000}})");
    const int pulls = device.CountOps("PullMessages");
    // Two pulls began after the change: the first of them answered, after 4 s.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return device.CountOps("PullMessages") >= pulls + 2; }, seconds(20)));
    device.Notify(R"([{"topic": "tns1:VideoSource/MotionAlarm", "source": {"Source": "VideoSource_1"},
                      "data": {"State": "true"}}])");
    ASSERT_TRUE(kvtest::WaitUntil([&] { return run.processor->Count(false) >= 1; }, seconds(20)));
    EXPECT_EQ(1u, CountLines(device, "\"subscribed\""));
    EXPECT_FALSE(log.Contains(": the session ended: "));
    // Held 3 s after a 4 s delay: the answer comes 2 s after the limit.
    device.SetMode(R"({"delayOps": {"PullMessages": 4000}})");
    ASSERT_TRUE(kvtest::WaitUntil([&] { return CountLines(device, "\"subscribed\"") >= 2; }, seconds(30)));
    EXPECT_TRUE(log.Contains("ONVIF request timeout"));
    run.Stop();
}

TEST(OnvifEventLoop, GivenWrongCredentials_ThenTheLoopBacksOffAndLogsEachChangeOnce) {
    kvtest::OnvifDevice device(R"({"users": {"admin": "secret"}, "builtinTopics": true})");
    kvtest::LogCapture log;
    LoopRun run(device, {}, "wrong");
    ASSERT_TRUE(kvtest::WaitUntil([&] { return log.Contains("next session in 10 s"); }, seconds(20)));
    EXPECT_TRUE(log.Contains("next session in 5 s"));
    EXPECT_EQ(2, device.CountOps("GetSystemDateAndTime"));  // no third try before 10 s have passed
    EXPECT_EQ(1u, log.Count("NotAuthorized"));              // the refusal itself logged once
    EXPECT_LT(run.Stop(), kvtest::Scaled(seconds(2)));
}

TEST(OnvifEventSource, GivenTheDetector_ThenItsSinkGetsMotionAndAlertEventsUntilStop) {
    kvtest::OnvifDevice device(R"({"users": {"admin": "secret"}, "eventTopics": [
          {"topic": "tns1:Device/Trigger/DigitalInput", "source": {"InputToken": "tt:ReferenceToken"},
           "data": {"LogicalState": "xs:boolean"}}],
        "notifications": [{"topic": "tns1:Device/Trigger/DigitalInput", "source": {"InputToken": "IN_1"},
                           "data": {"LogicalState": "true"}}]})");
    device_db::onvif::Protocol protocol;
    device_db::event::SourceSettings s;
    s.type = "onvif";
    s.url = "http://admin:secret@127.0.0.1:" + std::to_string(device.port());
    s.channels[""].value = OnvifJson(R"([{"use": "true", "topic": "Device/Trigger/DigitalInput",
        "data": {"name": "LogicalState"}, "channelId": {"source": "InputToken", "type": "VideoSource"}}])");
    auto source = protocol.GetEventSource(s);
    ASSERT_TRUE(source);
    std::mutex m;
    std::vector<device_db::event::Event> got;
    source->Start([&](device_db::event::Event& e) {
        std::lock_guard<std::mutex> lock(m);
        got.push_back(e);
    });
    EXPECT_THROW(source->Start([](device_db::event::Event&) {}), std::runtime_error);
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(m);
        return !got.empty();
    }, seconds(20)));
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_EQ("alert", got[0].type);
        EXPECT_EQ("IN_1", got[0].channel);
        EXPECT_GT(got[0].time_ms, 0);
    }
    source->Stop();
    source->Stop();
    ExpectNoOrphanSubscription(device);
}

TEST(OnvifEventSource, GivenASelfSignedCamera_ThenOnlyItsPinnedCertificateIsTrusted) {
    kvtest::TempDir dir;
    kvtest::TestCa ca(dir.path());
    const kvtest::CertFiles self = ca.Issue({"self", "127.0.0.1", {}, {"127.0.0.1"}, -3600, 86400, true});
    kvtest::OnvifDevice device(R"({"users": {"admin": "secret"}, "builtinTopics": true,
        "tls": {"cert": ")" + self.cert + R"(", "key": ")" + self.key + R"("},
        "notifications": [{"topic": "tns1:VideoSource/MotionAlarm", "source": {"Source": "VideoSource_1"},
                           "data": {"State": "true"}}]})");
    device_db::onvif::Protocol protocol;
    device_db::event::SourceSettings s;
    s.type = "onvif";
    const std::string base = "https://admin:secret@127.0.0.1:" + std::to_string(device.port()) + "/";
    struct Case {
        std::string query;
        bool reached;
    };
    for (const Case& c : std::vector<Case>{{"", false}, {"?certSha256=" + kvtest::CertificateSha256(self.cert), true}}) {
        SCOPED_TRACE(c.query);
        s.url = base + c.query;
        auto source = protocol.GetEventSource(s);
        std::atomic<int> events{0};
        kvtest::LogCapture log;
        source->Start([&](device_db::event::Event&) { ++events; });
        if (c.reached) {
            EXPECT_TRUE(kvtest::WaitUntil([&] { return events.load() >= 1; }, seconds(20)));
        } else {
            EXPECT_TRUE(kvtest::WaitUntil([&] { return log.Contains(": the session ended: "); }, seconds(20)));
            EXPECT_EQ(0, device.CountOps("GetSystemDateAndTime"));
        }
        source->Stop();
    }
}

}  // namespace
