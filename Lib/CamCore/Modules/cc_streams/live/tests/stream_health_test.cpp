// A camera's health: the rules over what its stream saw, and a stream that
// goes offline when its frames stop and back online when they return, with
// the state and its cause published.
#include <climits>
#include <vector>

#include <gtest/gtest.h>

#include <json/json.h>

#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>

#include "cc_streams/media_stream_encoded.h"
#include "cc_streams/picture_interval.h"
#include "cc_streams/stream_allocator.h"
#include "cc_streams/stream_health.h"
#include "stream_test_util.h"

using namespace cc_stream;

TEST(StreamHealthRules, StateAndCauseFromWhatTheStreamSaw) {
    const int64_t now = 100000;
    const std::string fault = "pictures arrive but none can be kept: its key frames of 12000000 bytes ...";
    const struct {
        const char* what;
        StreamObservation seen;
        bool online;
        const char* status;
        std::string cause;
    } cases[] = {
        {"a frame just now", {now, now - 10, false, false, "", ""}, true, "online", ""},
        {"the window's last millisecond", {now, now - kOnlineWindowMs, false, false, "", ""}, true, "online", ""},
        {"just past the window", {now, now - kOnlineWindowMs - 1, false, false, "", ""}, false, "offline",
         "no picture has arrived from the camera in the last 3 s"},
        {"frames that cannot be kept", {now, now - 10, false, false, fault, ""}, true, "faulty", fault},
        {"none kept, and none arrive", {now, now - 60000, false, false, fault, ""}, false, "offline", fault},
        // The source's words say what mends it: they come before the fault.
        {"refused after frames", {now, now - 60000, false, false, fault, "connection refused"}, false, "offline",
         "connection refused"},
        {"401 before any frame", {now, 0, false, false, "", "401 Unauthorized"}, false, "offline",
         "401 Unauthorized"},
        {"being connected", {now, 0, false, false, "", ""}, false, "offline", ""},
        // Offline at once when the source says its stream stopped.
        {"stopped just now", {now, now - 10, false, false, "", "", false}, false, "offline",
         "the camera's stream stopped"},
        {"stopped by a failure", {now, now - 10, false, false, "", "connection closed", false}, false, "offline",
         "connection closed"},
        {"turned off", {now, now - 10, true, false, "", "connection refused"}, false, "offline",
         "the camera is turned off"},
        {"forced as active", {now, 0, false, true, "", ""}, true, "online", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const StreamHealth h = JudgeHealth(c.seen);
        EXPECT_EQ(c.online, h.online);
        EXPECT_EQ(c.status, h.status);
        EXPECT_EQ(c.cause, h.cause);
    }
}

// A camera of few pictures is online for a few of its own intervals: 3 s at
// the least (and before any interval is measured), 3 minutes at the most.
TEST(StreamHealthRules, GivenACamerasPictureInterval_ThenItIsOnlineForThreeOfThemWithinBounds) {
    const int64_t now = 1000000;
    const struct {
        int64_t interval;  // measured; 0: not yet
        int64_t window;    // what it is online for
        const char* cause;  // once that has passed
    } cases[] = {
        {0, 3000, "no picture has arrived from the camera in the last 3 s"},
        {40, 3000, "no picture has arrived from the camera in the last 3 s"},
        {1000, 3000, "no picture has arrived from the camera in the last 3 s"},
        {2000, 6000, "no picture has arrived from the camera in the last 6 s"},
        {4000, 12000, "no picture has arrived from the camera in the last 12 s"},
        {10000, 30000, "no picture has arrived from the camera in the last 30 s"},
        {60000, 180000, "no picture has arrived from the camera in the last 180 s"},
        {600000, 180000, "no picture has arrived from the camera in the last 180 s"},
        {INT64_MAX, 180000, "no picture has arrived from the camera in the last 180 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval);
        EXPECT_EQ(c.window, OnlineWindowMs(c.interval));
        StreamObservation seen{now, now - c.window, false, false, "", ""};
        seen.intervalMs = c.interval;
        EXPECT_TRUE(JudgeHealth(seen).online);
        seen.lastFrame = now - c.window - 1;
        const StreamHealth h = JudgeHealth(seen);
        EXPECT_FALSE(h.online);
        EXPECT_EQ(c.cause, h.cause);
    }
}

// From a camera's first picture to its second nothing says how long its
// pictures take: it is online for the longest window while its stream is
// connected (its session watches it), and offline at once when its source
// says the stream stopped. Sound alone measures nothing and waits no longer.
TEST(StreamHealthRules, GivenOnlyAFirstPicture_ThenOnlineForTheLongestWindowWhileConnected) {
    const int64_t now = 1000000;
    const struct {
        int64_t interval;
        bool pictured;
        int64_t window;
    } cases[] = {
        {0, false, kOnlineWindowMs},  // nothing yet, or sound only
        {0, true, kLongestOnlineWindowMs},
        {40, true, kOnlineWindowMs},
        {10000, true, 30000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.interval) + (c.pictured ? " pictured" : ""));
        EXPECT_EQ(c.window, OnlineWindowMs(c.interval, c.pictured));
        StreamObservation seen{now, now - c.window, false, false, "", ""};
        seen.intervalMs = c.interval;
        seen.pictured = c.pictured;
        EXPECT_TRUE(JudgeHealth(seen).online);
        seen.connected = false;
        EXPECT_FALSE(JudgeHealth(seen).online);
        seen.connected = true;
        seen.lastFrame = now - c.window - 1;
        EXPECT_FALSE(JudgeHealth(seen).online);
    }
}

// The interval is the median of the last five steps between the pictures'
// times: one stall or a reconnection moves it not, a camera whose rate
// changes is followed within three pictures, and a time that goes back, or
// a step longer than 3 minutes, is no step.
TEST(PictureIntervalRules, GivenPictureTimes_ThenTheIntervalIsTheMedianOfTheLastSteps) {
    const struct {
        const char* what;
        std::vector<int64_t> times;
        int64_t interval;
    } cases[] = {
        {"no picture", {}, 0},
        {"one picture", {1000}, 0},
        {"two pictures 10 s apart", {1000, 11000}, 10000},
        {"25 a second with a stall of 5 s", {0, 40, 80, 120, 160, 5160, 5200, 5240}, 40},
        {"two steps of 4 s after 25 a second", {0, 40, 80, 120, 160, 4160, 8160}, 40},
        {"three steps of 4 s after 25 a second", {0, 40, 80, 120, 160, 4160, 8160, 12160}, 4000},
        {"a time that goes back", {100000, 5000, 5040, 5080}, 40},
        {"a step of 200 s", {0, 200000, 210000}, 10000},
        {"alike steps of a minute", {0, 60000, 120000, 180000}, 60000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PictureInterval interval;
        for (int64_t t : c.times) interval.Add(t);
        EXPECT_EQ(c.interval, interval.Ms());
    }
}

namespace {

struct StreamHealthTest : ::testing::Test {
    boost::shared_ptr<utils::mbus::MsgBus> bus{new utils::mbus::MsgBus("core")};
    StreamAllocator allocator;
    st::BusRecorder info{bus, "orv.stream."};
    st::ClockShift clock;

    std::unique_ptr<MediaStreamEncoded> Make() {
        MediaStream::InitParams p;
        p.key = StreamKey(utils::StreamId(utils::EntityId(Json::Value(1))), STREAM_QUALITY_HIGH, false);
        return std::unique_ptr<MediaStreamEncoded>(new MediaStreamEncoded(
            p, allocator.GetDispatcherBus(), utils::MediaCircularBuffer::Limits{1 << 20, 10}, true, nullptr, bus));
    }
    // The last health the stream published.
    Json::Value Published() { return info.LastWith("orv.stream.info.s#65536.q#h", "state")["data"]; }
};

}  // namespace

TEST_F(StreamHealthTest, GivenFramesThatStop_ThenOfflineAfterTheWindowWithTheCause_AndOnlineWhenTheyReturn) {
    clock.Hold();
    kvtest::LogCapture log({"stream"});
    auto s = Make();
    s->OnNewVideoFrame(1000, true);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return info.Count("orv.stream.conn.s#65536.q#h.on") == 1; }));
    s->FollowHealth();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Published()["state"] == "online"; })) << Published();
    // Its first picture alone: it is online for as long as pictures may take.
    clock.Set(kLongestOnlineWindowMs - 1000);
    s->FollowHealth();
    EXPECT_TRUE(s->GetHealth().online);
    clock.Set(0);
    s->OnNewVideoFrame(1040, false);  // 25 a second: the window is 3 s

    clock.Set(kOnlineWindowMs);  // still within the window: nothing changes
    s->FollowHealth();
    EXPECT_TRUE(s->IsStreamConnected());
    EXPECT_TRUE(s->GetHealth().online);

    clock.Set(kOnlineWindowMs + 1);
    s->FollowHealth();
    EXPECT_FALSE(s->IsStreamConnected());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return info.Count("orv.stream.conn.s#65536.q#h.off") == 1; }));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Published()["state"] == "offline"; })) << Published();
    EXPECT_EQ("no picture has arrived from the camera in the last 3 s", Published()["cause"].asString());
    // The journal's line, once.
    EXPECT_EQ(1u, log.Count("is offline: no picture has arrived from the camera in the last 3 s"));

    // The source's failure is the cause from then on, as every report gives it.
    s->SourceFailed(1, "connection refused");
    s->FollowHealth();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Published()["cause"] == "connection refused"; })) << Published();
    EXPECT_EQ("connection refused", s->GetHealth().cause);

    s->OnNewVideoFrame(9000, true);
    EXPECT_TRUE(s->IsStreamConnected());
    s->FollowHealth();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Published()["state"] == "online"; })) << Published();
    EXPECT_EQ("", Published()["cause"].asString());
    EXPECT_EQ(2u, info.Count("orv.stream.conn.s#65536.q#h.on"));
    EXPECT_EQ(1u, log.Count("is online again"));
    EXPECT_EQ(1u, log.Count("is offline"));  // a new cause while offline is no new line
}

// Key frames the stream's buffer cannot take: nothing of the camera can be
// shown or kept, and its health says so with the size, until a key frame is
// taken again.
TEST_F(StreamHealthTest, GivenAKeyFrameTheBufferRefuses_ThenFaultyWithItsSizeUntilAKeyFrameIsKept) {
    const st::H264Clip& clip = st::Clip();
    auto s = Make();
    s->SetVideoStreamParams(8);
    ASSERT_TRUE(s->WriteVideoFrame(clip.frames[0].data(), uint32_t(clip.frames[0].size()), true, 1000));
    EXPECT_EQ("online", s->GetHealth().status);
    const st::Bytes huge(17 << 20, 0);  // over what any buffer of a stream grows to
    EXPECT_FALSE(s->WriteVideoFrame(huge.data(), uint32_t(huge.size()), true, 1040));
    const StreamHealth h = s->GetHealth();
    EXPECT_EQ("faulty", h.status);
    EXPECT_EQ(0u, h.cause.find("pictures arrive but none can be kept: its key frames of 17825792 bytes")) << h.cause;
    EXPECT_EQ(h.cause, s->GetSourceFault());
    ASSERT_TRUE(s->WriteVideoFrame(clip.frames[0].data(), uint32_t(clip.frames[0].size()), true, 1080));
    EXPECT_EQ("online", s->GetHealth().status);
    EXPECT_EQ("", s->GetHealth().cause);
}

// A camera with only sound is online while its sound frames arrive: a
// sound frame written to a stream without pictures, as its source writes it.
TEST_F(StreamHealthTest, GivenSoundFramesOfACameraWithoutPictures_ThenOnlineAsPicturesMakeIt) {
    clock.Hold();
    auto s = Make();
    s->SetAudioStreamParams(101, AudioParams(101, 8000, 1, 2), {});
    const st::Bytes sound(160, 0xd5);
    ASSERT_TRUE(s->WriteAudioFrame(sound.data(), uint32_t(sound.size()), 1000));
    EXPECT_TRUE(s->IsStreamConnected());
    EXPECT_EQ("online", s->GetHealth().status);
    EXPECT_EQ("", s->GetHealth().cause);
    clock.Set(kOnlineWindowMs + 1);
    s->FollowHealth();
    EXPECT_FALSE(s->IsStreamConnected());
    EXPECT_EQ("offline", s->GetHealth().status);
}

// The stream information's "online" and its health's "state" change
// together: the health goes out with each change of the connection, not a
// second later at the watch's next look.
TEST_F(StreamHealthTest, GivenTheConnectionChanges_ThenItsHealthIsPublishedWithIt) {
    clock.Hold();
    auto s = Make();
    s->OnNewVideoFrame(1000, true);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return info.Count("orv.stream.conn.s#65536.q#h.on") == 1; }));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Published()["state"] == "online"; })) << Published();

    s->SourceFailed(1, "connection closed");
    s->SourceStopped();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return info.Count("orv.stream.conn.s#65536.q#h.off") == 1; }));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Published()["state"] == "offline"; })) << Published();
    EXPECT_EQ("connection closed", Published()["cause"].asString());

    s->OnNewVideoFrame(1040, true);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Published()["state"] == "online"; })) << Published();
    EXPECT_EQ("", Published()["cause"].asString());
}

// A camera of a picture every 10 s stays online between its pictures, and
// the watch leaves it alone; it goes offline only after three of its
// intervals without a picture, with that said.
TEST_F(StreamHealthTest, GivenACameraOfAPictureEveryTenSeconds_ThenItStaysOnlineBetweenPicturesAndTheWatchLeavesIt) {
    clock.Hold();
    auto s = Make();
    s->OnNewVideoFrame(1000, true);
    clock.Set(10000);
    s->OnNewVideoFrame(11000, true);
    EXPECT_EQ(10000, s->GetPictureIntervalMs());
    clock.Set(10000 + 29999);
    s->FollowHealth();
    EXPECT_TRUE(s->IsStreamConnected());
    EXPECT_TRUE(s->GetHealth().online);
    EXPECT_TRUE(s->IsUpdatedAtTime());  // past the watch's 22 s, within the camera's window
    clock.Set(10000 + 30001);
    s->FollowHealth();
    EXPECT_FALSE(s->IsStreamConnected());
    EXPECT_FALSE(s->IsUpdatedAtTime());
    EXPECT_EQ("no picture has arrived from the camera in the last 30 s", s->GetHealth().cause);
}
