// The plug-in's device side against the device simulator (dahua_sim.py) over
// dhsdk: shared logins and their back-off, live and playback sessions, alarm
// sessions, the media and event sources of the protocol, refused stops and a
// device that dies mid-stream.
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <kvtest/http_devices.h>
#include <kvtest/kvtest.h>

#include <dhsdk/dhsdk_internal.h>
#include <utils/time.h>

#include "dahua_bridge/dvr_service.h"
#include "dahua_bridge/protocol.h"

namespace {

using namespace std::chrono;

const char kSimDescription[] = R"({"users": {"u": "p"}, "channels": 4,
    "recordings": {"2": [[1700000000, 1700003600]]}})";

class ShimTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        dhsdk::SetKeepAlivePeriod(300);
    }
    std::string Url(const std::string& userInfo, const std::string& path = "0", const std::string& host = "127.0.0.1") {
        return "dahua-bridge://" + userInfo + "@" + host + ":" + std::to_string(sim.port()) + "/" + path;
    }
    int Logins() { return int(sim.LinesWith("\"login\"").size()); }
    binary_sdk::SdkSkeleton& sdk = dahua_sdk::GetDahuaSdkInstance();
    kvtest::HttpDevice sim{kvtest::HttpDevice::kDahuaSim, kSimDescription};
};

struct Frames {
    std::mutex m;
    std::vector<binary_sdk::MediaData> items;  // data pointers dropped
    void Add(const binary_sdk::MediaData& d) {
        std::lock_guard<std::mutex> lock(m);
        binary_sdk::MediaData copy = d;
        copy.data = nullptr;
        items.push_back(copy);
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(m);
        return items.size();
    }
};

TEST_F(ShimTest, OneLoginPerAddressAndOtherCredentialsNeverRideIt) {
    ASSERT_EQ(1, sdk.GetState());
    DvrServicePtr a = sdk.GetDvrService(Url("u:p", "0"));
    DvrServicePtr b = sdk.GetDvrService(Url("u:p", "1"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_FALSE(sdk.GetDvrService(Url("u:other", "0")));
    EXPECT_EQ(a, sdk.GetDvrService("dahua-bridge://127.0.0.1:" + std::to_string(sim.port()) + "/"));
    EXPECT_NE(binary_sdk::MakeDvrKey("192.0.2.7", 37777), binary_sdk::MakeDvrKey("192.0.2.73", 7777));
    EXPECT_EQ("[::1]:37777", binary_sdk::MakeDvrKey("::1", 37777));
    EXPECT_TRUE(a->Connect());
    EXPECT_TRUE(b->Connect());
    EXPECT_EQ(4, a->GetChannelsCount());
    EXPECT_EQ(1, Logins());
    // A device URL without a port gets the SDK port.
    utils::Url noPort;
    ASSERT_TRUE(noPort.Parse("dahua-bridge://u:p@192.0.2.9/", false));
    DvrServicePtr defaultPort = sdk.GetDvrService(noPort);
    ASSERT_TRUE(defaultPort);
    EXPECT_EQ(37777, defaultPort->GetPort());
}

// A count written with a blank after "=" is read (it was refused, and the
// login with it, once only the end of a value was trimmed).
TEST_F(ShimTest, GivenACountWithABlankBeforeIt_ThenTheLoginReadsIt) {
    sim.SetMode(R"({"blankValues": true})");
    DvrServicePtr d = sdk.GetDvrService(Url("u:p"));
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->Connect());
    EXPECT_EQ(4, d->GetChannelsCount());
}

TEST_F(ShimTest, RefusedLoginsBackOffAndAWrongPasswordIsNeverRetried) {
    sim.SetMode(R"({"loginStatus": 503})");
    kvtest::HttpDevice other(kvtest::HttpDevice::kDahuaSim, kSimDescription);
    DvrServicePtr refused = sdk.GetDvrService(Url("u:p"));
    DvrServicePtr wrong = sdk.GetDvrService("dahua-bridge://u:wrong@127.0.0.1:" + std::to_string(other.port()) + "/0");
    ASSERT_TRUE(refused && wrong);
    const auto start = steady_clock::now();
    EXPECT_FALSE(refused->Connect());
    EXPECT_FALSE(wrong->Connect());
    EXPECT_FALSE(refused->Connect());  // within the back-off: no attempt
    EXPECT_EQ(1, Logins());
    const size_t challenged = other.LinesWith("challenged").size();
    EXPECT_EQ(2u, challenged);
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        refused->Connect();
        wrong->Connect();
        return Logins() >= 2;
    }, seconds(20)));
    EXPECT_GE(steady_clock::now() - start, milliseconds(4900));
    // The next period is longer than the first.
    const auto second = steady_clock::now();
    while (steady_clock::now() - second < seconds(7)) {
        refused->Connect();
        std::this_thread::sleep_for(milliseconds(200));
    }
    EXPECT_EQ(2, Logins());
    // The wrong password was tried once (a challenge and the refused answer).
    EXPECT_EQ(challenged, other.LinesWith("challenged").size());
    EXPECT_FALSE(wrong->Connect());
}

TEST_F(ShimTest, ADroppedDeviceIsLoggedInAgainAtOnceAndPlaysLiveAndPlayback) {
    DvrServicePtr dvr = sdk.GetDvrService(Url("u:p"));
    ASSERT_TRUE(dvr && dvr->Connect());
    Frames live;
    binary_sdk::PlaySessionPtr session =
        dvr->StartLivePlay(0, [&](const binary_sdk::MediaData& d) { live.Add(d); });
    ASSERT_TRUE(session);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return live.Count() >= 10; }, seconds(20)));
    {
        std::lock_guard<std::mutex> lock(live.m);
        EXPECT_TRUE(live.items[0].key);
        EXPECT_EQ(8, live.items[0].settings.videoCodec);
        EXPECT_EQ(320, live.items[0].settings.width);
        const int64_t now = utils::GetLocalTimeInMs();
        EXPECT_LT(std::llabs(now - live.items.back().time), 5000);
    }
    EXPECT_FALSE(dvr->StartLivePlay(4, [](const binary_sdk::MediaData&) {}));
    EXPECT_FALSE(dvr->StartLivePlay(-1, [](const binary_sdk::MediaData&) {}));
    dvr->StopLivePlay(session);
    EXPECT_EQ(0, dhsdk::OpenPlayCount());

    // Playback at speed 4: three speed steps; the frames start at the asked time.
    Frames played;
    const int64_t from = 1700000100000LL;
    binary_sdk::PlaySessionPtr playback = dvr->StartArchivePlay(
        1, [&](const binary_sdk::MediaData& d) { played.Add(d); }, from, from + 3600000, 4);
    ASSERT_TRUE(playback);
    EXPECT_EQ(std::vector<int>{4}, dhsdk::PlaybackSpeeds());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return played.Count() >= 5; }, seconds(20)));
    {
        std::lock_guard<std::mutex> lock(played.m);
        EXPECT_GE(played.items[0].time, from);
        EXPECT_LT(played.items[0].time, from + 1000);
    }
    dvr->StopArchivePlay(playback);
    // Speeds above 16 are played at 16.
    playback = dvr->StartArchivePlay(1, [](const binary_sdk::MediaData&) {}, from, from + 3600000, 32);
    ASSERT_TRUE(playback);
    EXPECT_EQ(std::vector<int>{16}, dhsdk::PlaybackSpeeds());
    dvr->StopArchivePlay(playback);

    sim.Kill(false);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !dvr->IsConnected(); }, seconds(20)));
    sim.Kill(true);
    const int before = Logins();
    EXPECT_TRUE(dvr->Connect());
    EXPECT_EQ(before + 1, Logins());
}

TEST_F(ShimTest, AlarmsReachTheSessionsOfTheLogin) {
    DvrServicePtr dvr = sdk.GetDvrService(Url("u:p"));
    ASSERT_TRUE(dvr && dvr->Connect());
    EXPECT_FALSE(dvr->StartEventsListen(0, [](binary_sdk::EventType, int) {}));
    std::mutex m;
    std::vector<std::string> first, second;
    auto record = [&](std::vector<std::string>* to) {
        return [&m, to](binary_sdk::EventType t, int n) {
            std::lock_guard<std::mutex> lock(m);
            to->push_back(std::to_string(int(t)) + ":" + std::to_string(n));
        };
    };
    auto s1 = dvr->StartEventsListen(binary_sdk::kAllChannels, record(&first));
    auto s2 = dvr->StartEventsListen(binary_sdk::kAllChannels, [&](binary_sdk::EventType t, int n) {
        record(&second)(t, n);
        throw std::runtime_error("a failing receiver");
    });
    ASSERT_TRUE(s1 && s2);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return sim.StreamOpenings("event") == 1; }, seconds(10)));

    const char motion[] = {1, 0, 1, 0};
    dahua_sdk::AlarmCallbackDispatcher(dvr->GetHandle(), 0x2102, motion, 4);
    const char inputs[] = {0, 1};
    dahua_sdk::AlarmCallbackDispatcher(dvr->GetHandle(), 0x2101, inputs, 2);
    const char inactive[] = {2, 0};
    dahua_sdk::AlarmCallbackDispatcher(dvr->GetHandle(), 0x2104, inactive, 2);
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_EQ((std::vector<std::string>{"2:0", "2:2", "8:1", "7:1"}), first);
        EXPECT_EQ((std::vector<std::string>{"2:0", "2:2", "7:1"}), second);
        first.clear();
    }
    // The device's own report: video loss on channel 3.
    sim.SendStream(R"({"stream": "event", "parts": [{"text": "--myboundary\r\nContent-Type: text/plain\r\n\r\nCode=VideoLoss;action=Start;index=3\r\n\r\n"}]})");
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(m);
        return !first.empty();
    }, seconds(10)));
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_EQ("1:3", first[0]);
    }
    dvr->StopEventsListen(s1);
    dvr->StopEventsListen(s2);
}

TEST_F(ShimTest, AGarbledStreamStillDeliversEveryGoodFrame) {
    sim.SetMode(R"({"garble": true})");
    DvrServicePtr dvr = sdk.GetDvrService(Url("u:p"));
    ASSERT_TRUE(dvr && dvr->Connect());
    Frames live;
    auto session = dvr->StartLivePlay(0, [&](const binary_sdk::MediaData& d) { live.Add(d); });
    ASSERT_TRUE(session);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return live.Count() >= 30; }, seconds(20)));
    dvr->StopLivePlay(session);
    std::lock_guard<std::mutex> lock(live.m);
    EXPECT_TRUE(live.items[0].key);
    for (size_t i = 1; i < live.items.size(); ++i) {
        EXPECT_GT(live.items[i].size, 0u);
        EXPECT_GT(live.items[i].time, live.items[i - 1].time) << i;
    }
    EXPECT_TRUE(dvr->IsConnected());
}

class CollectingHandler : public device_db::media::Handler {
public:
    void SetStreamParams(const device_db::media::StreamParams& p) override {
        std::lock_guard<std::mutex> lock(m);
        if (p.video) params.push_back(*p.video);
    }
    void WriteMedia(const device_db::media::Packet& p) override {
        std::lock_guard<std::mutex> lock(m);
        keys.push_back(p.key_frame != 0);
    }
    void NotifyError(const device_db::media::SourceError&) override {}
    size_t Count() {
        std::lock_guard<std::mutex> lock(m);
        return keys.size();
    }
    std::mutex m;
    std::vector<cc_stream::VideoParams> params;
    std::vector<bool> keys;
};

TEST_F(ShimTest, TheProtocolServesLiveSourcesAndAlarmEvents) {
    dahua_bridge::Protocol protocol;
    EXPECT_EQ(std::vector<std::string>{"dahua-bridge"}, protocol.GetNames());
    device_db::media::SourceSettings media;
    media.log_tag = "cam1";
    for (const char* bad : {"1/", "abc", "", "-2"}) {
        media.url = Url("u:p", bad);
        try {
            protocol.GetService(media);
            ADD_FAILURE() << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ("dahua-bridge: failed to parse channel for: cam1", std::string(e.what())) << bad;
        }
    }
    int channel = -1;
    EXPECT_TRUE(dahua_bridge::ParseChannel("+3", &channel));
    EXPECT_EQ(3, channel);

    media.url = Url("u:p", "9");
    auto far = boost::dynamic_pointer_cast<device_db::media::Source>(protocol.GetService(media));
    ASSERT_TRUE(far);
    auto handler = boost::make_shared<CollectingHandler>();
    try {
        far->Start(handler);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ("failed to start playing: cam1, ch: 9", std::string(e.what()));
    }

    media.url = Url("u:p", "0");
    auto source = boost::dynamic_pointer_cast<device_db::media::Source>(protocol.GetService(media));
    ASSERT_TRUE(source);
    source->Start(handler);
    EXPECT_THROW(source->Start(handler), std::runtime_error);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return handler->Count() >= 5; }, seconds(20)));
    source->Stop();
    {
        std::lock_guard<std::mutex> lock(handler->m);
        ASSERT_EQ(1u, handler->params.size());
        EXPECT_EQ(8, handler->params[0].codec);
        EXPECT_EQ(240, handler->params[0].height);
        EXPECT_TRUE(handler->keys[0]);
    }

    device_db::event::SourceSettings events;
    events.type = "dahua-bridge";
    events.url = Url("u:p", "");
    auto alarms = boost::dynamic_pointer_cast<device_db::event::Source>(protocol.GetService(events));
    ASSERT_TRUE(alarms);
    std::mutex m;
    std::vector<std::string> got;
    alarms->Start([&](device_db::event::Event& e) {
        std::lock_guard<std::mutex> lock(m);
        got.push_back(e.type + "/" + e.channel);
    });
    EXPECT_THROW(alarms->Start([](device_db::event::Event&) {}), std::runtime_error);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return sim.StreamOpenings("event") >= 1; }, seconds(10)));
    sim.SendStream(R"({"stream": "event", "parts": [{"text": "Code=VideoMotion;action=Start;index=1\r\nCode=AlarmLocal;action=Start;index=2\r\n"}]})");
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(m);
        return got.size() >= 3;
    }, seconds(10)));
    alarms->Stop();
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ((std::vector<std::string>{"motion/1", "orv.alarm_input/device", "alert/2"}), got);
}

TEST_F(ShimTest, RefusedStopsAndADeviceKilledMidStream) {
    DvrServicePtr dvr = sdk.GetDvrService(Url("u:p"));
    ASSERT_TRUE(dvr && dvr->Connect());
    auto frames = std::make_shared<Frames>();
    binary_sdk::PlaySessionPtr session = dvr->StartLivePlay(0, [frames](const binary_sdk::MediaData& d) { frames->Add(d); });
    ASSERT_TRUE(session);
    dhsdk::SetRefuseStops(true);
    dvr->StopLivePlay(session);
    session.reset();
    EXPECT_EQ(1u, dahua_sdk::failed_stops::Count());
    // The kept session goes on receiving safely.
    const size_t seen = frames->Count();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return frames->Count() > seen + 3; }, seconds(10)));
    dhsdk::SetRefuseStops(false);
    dahua_sdk::failed_stops::Retry();
    EXPECT_EQ(0u, dahua_sdk::failed_stops::Count());
    EXPECT_EQ(0, dhsdk::OpenPlayCount());

    // Live and playback running when the device dies.
    Frames a, b;
    auto live = dvr->StartLivePlay(1, [&](const binary_sdk::MediaData& d) { a.Add(d); });
    const int64_t from = 1700000100000LL;
    auto playback = dvr->StartArchivePlay(1, [&](const binary_sdk::MediaData& d) { b.Add(d); }, from, from + 60000, 1);
    ASSERT_TRUE(live && playback);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return a.Count() > 2 && b.Count() > 2; }, seconds(20)));
    sim.Kill(false);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !dvr->IsConnected(); }, seconds(20)));
    dvr->StopLivePlay(live);  // ignored while the connection is lost
    dvr.reset();              // the last holder logs out and stops the plays
    EXPECT_EQ(0, dhsdk::OpenPlayCount());
    EXPECT_EQ(0, dhsdk::OpenLoginCount());
}

}  // namespace
