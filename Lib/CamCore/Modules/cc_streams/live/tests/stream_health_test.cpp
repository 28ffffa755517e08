// A camera's health: the rules over what its stream saw, and a stream that
// goes offline when its frames stop and back online when they return, with
// the state and its cause published.
#include <gtest/gtest.h>

#include <json/json.h>

#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>

#include "cc_streams/media_stream_encoded.h"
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
