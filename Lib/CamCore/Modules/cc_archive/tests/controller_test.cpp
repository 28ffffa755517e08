#include <gtest/gtest.h>

#include <thread>

#include "cc_archive/play_controller.h"

#include <utils/time.h>

using namespace cc_archive;

namespace {

video_arch2::ArchiveFrame Video(int64_t t, bool key) {
    static const unsigned char b[1] = {0};
    return video_arch2::ArchiveFrame(b, 1, video_arch2::kVideoFrameId, t, key);
}

video_arch2::ArchiveRecordInfo Record(int64_t b, int64_t e) {
    return video_arch2::ArchiveRecordInfo(b, e, video_arch2::CodecInfo(320, 240, 25, 8, -1, 0, 0, 1));
}

}  // namespace

TEST(PlayControllers, KindFollowsSpeedAndArchiveCapabilities) {
    video_arch2::ArchiveCaps plain;
    plain.speeds = {1, 2, 4, 8};
    video_arch2::ArchiveCaps internal = plain;
    internal.internalSpeedPlay = true;
    video_arch2::ArchiveCaps smooth = plain;
    smooth.smoothSpeedPlay = 4u;
    video_arch2::ArchiveCaps seek = plain;
    seek.keyFrameSeek = true;
    video_arch2::ArchiveCaps slow;
    slow.speeds = {1, 2, 4};
    enum Kind { kNone, kStandard, kSpeed, kRac };
    struct Case {
        int speedType;
        const video_arch2::ArchiveCaps* caps;
        Kind kind;
        unsigned speed;
        int fps;
    } cases[] = {
        {-1, &plain, kNone, 0, 0},     {7, &plain, kNone, 0, 0},       {3, &slow, kNone, 0, 0},
        {0, &plain, kStandard, 1, 10}, {3, &internal, kStandard, 8, 10}, {2, &smooth, kStandard, 4, 10},
        {3, &smooth, kSpeed, 8, 10},   {3, &seek, kRac, 8, 10},        {1, &plain, kSpeed, 2, 10},
    };
    for (const Case& c : cases) {
        ArchiveControlParams p;
        p.speedType = c.speedType;
        p.uploadFps = 10;
        p.startTime = 5000;
        std::unique_ptr<ArchivePlayController> ctl = CreateController(p, *c.caps);
        const Kind kind = !ctl ? kNone
                          : dynamic_cast<RacArchiveSpeedPlayController*>(ctl.get()) ? kRac
                          : dynamic_cast<ArchiveSpeedPlayController*>(ctl.get())    ? kSpeed
                                                                                    : kStandard;
        EXPECT_EQ(kind, c.kind) << c.speedType;
        if (!ctl) continue;
        EXPECT_EQ(ctl->GetSpeed(), c.speed) << c.speedType;
        EXPECT_EQ(ctl->GetUploadFps(), c.fps) << c.speedType;
    }
    ArchivePlayController real(1001, 1);
    EXPECT_EQ(real.GetUploadFps(), 25);
    EXPECT_TRUE(real.IsRealMode());
    // Four times as fast at the recorded pace is still paced by the recorded times.
    ArchiveControlParams fast;
    fast.speedType = 2;
    fast.uploadFps = 1001;
    std::unique_ptr<ArchivePlayController> x4 = CreateController(fast, smooth);
    ASSERT_TRUE(x4);
    EXPECT_TRUE(x4->IsRealMode());
    EXPECT_EQ(x4->GetUploadFps(), 25);
    EXPECT_EQ(x4->GetSpeed(), 4u);
}

// The recorded pace at four times: a second of record (25 frames) is sent in
// a quarter of a second, never at once.
TEST(PlayControllers, GivenTheRecordedPaceAtFourTimes_ThenASecondOfRecordTakesAQuarterOfASecond) {
    ArchivePlayController ctl(1001, 4);
    const int64_t begin = utils::GetMonotonicTimeInMs();
    for (int period = 0; period < 2; ++period) {
        for (int i = 0; i < 25; ++i) {
            ctl.UpdateUploadSegmentStat(Video(1000000 + 40 * (25 * period + i), i == 0));
            ASSERT_EQ(ctl.PerformUploadSpeedCtrl(), 0);
        }
    }
    const int64_t took = utils::GetMonotonicTimeInMs() - begin;
    EXPECT_GE(took, 49 * 40 / 4 - 2);  // every step of 40 ms, the one between the periods too
}

// At the recorded pace, four periods of 25 frames 10 ms apart take the 990 ms
// that the record spans: the step from one period's last frame to the next
// one's first is waited for (each period took its 24 steps only, 4 % fast).
TEST(PlayControllers, GivenTheRecordedPace_ThenPeriodsFollowEachOtherAtTheRecordedSteps) {
    ArchivePlayController ctl(1001, 1);
    ctl.OnRecordInfo(Record(0, 10000), nullptr);
    const int64_t begin = utils::GetMonotonicTimeInMs();
    for (int i = 0; i < 100; ++i) {
        ctl.UpdateUploadSegmentStat(Video(1000 + 10 * i, i % 25 == 0));
        ASSERT_EQ(ctl.PerformUploadSpeedCtrl(), 0);
    }
    EXPECT_GE(utils::GetMonotonicTimeInMs() - begin, 990 - 2);
}

TEST(PlayControllers, SpeedPlaySendsOneKeyFramePerIntervalAndEndsAfterTheRecord) {
    // x8 without seeking: a key frame every second of record time; each key
    // frame and the frame after it are sent, the rest skipped.
    const int64_t t0 = 100000;
    ArchiveSpeedPlayController ctl(0, 8, t0);
    ctl.OnRecordInfo(Record(t0, t0 + 3960), nullptr);
    EXPECT_EQ(ctl.GetSkipInterval(), 1000);
    std::vector<int64_t> sent;
    int32_t code = 0;
    for (int i = 0; i < 100 && code != video_arch2::kEndOfStream; ++i) {
        const int64_t t = t0 + 40 * i;
        code = ctl.AcceptFrame(Video(t, i % 25 == 0));
        if (code == kAcceptSend) sent.push_back(t);
    }
    EXPECT_EQ(sent, (std::vector<int64_t>{t0, t0 + 40, t0 + 1000, t0 + 1040, t0 + 2000, t0 + 2040, t0 + 3000,
                                          t0 + 3040}));
    EXPECT_EQ(code, video_arch2::kEndOfStream);  // the frame after the last one sent
    EXPECT_EQ(ctl.GetState(), ArchiveSpeedPlayController::kFinished);

    // A record that ends within one interval of the start: key frame, the next
    // frame, then the end.
    ArchiveSpeedPlayController shortOne(0, 8, t0);
    shortOne.OnRecordInfo(Record(t0, t0 + 500), nullptr);
    EXPECT_EQ(shortOne.AcceptFrame(Video(t0, true)), kAcceptSend);
    EXPECT_EQ(shortOne.AcceptFrame(Video(t0 + 40, false)), kAcceptSend);
    EXPECT_EQ(shortOne.AcceptFrame(Video(t0 + 80, false)), video_arch2::kEndOfStream);
    // Audio is never sent at speed.
    const unsigned char b[1] = {0};
    EXPECT_EQ(shortOne.AcceptFrame(video_arch2::ArchiveFrame(b, 1, video_arch2::kAudioFrameId, t0, false)), kAcceptSkip);
}

TEST(PlayControllers, LatePeriodCatchesUpPastTheLastFrame) {
    ArchiveSpeedPlayController ctl(0, 2, 0);
    ctl.OnRecordInfo(Record(0, 100000), nullptr);
    ArchivePlayController::SegmentStat s;
    s.frameCount = 10;
    s.firstVideoFrameTs = 1000;
    s.lastVideoFrameTs = 5000;
    // 1000 + 100 x 2 would lie before the frames already sent.
    EXPECT_EQ(ctl.OnCtlPeriodEnd(s, 100, true), 0);
    EXPECT_GT(ctl.GetExpectedNextKeyFrameTs(), 5000);
    EXPECT_EQ(ctl.GetState(), ArchiveSpeedPlayController::kWaitKeyFrame);
    // A far catch-up point is taken as it is; rate 1200 per frame -> 2000 ms interval.
    EXPECT_EQ(ctl.OnCtlPeriodEnd(s, 6000, true), 0);
    EXPECT_EQ(ctl.GetExpectedNextKeyFrameTs(), 13001);
    EXPECT_EQ(ctl.GetSkipInterval(), 2000);
    // Past the record's end: end of stream.
    EXPECT_EQ(ctl.OnCtlPeriodEnd(s, 60000, true), video_arch2::kEndOfStream);
}

TEST(PlayControllers, PacingWaitsPerPeriodAndCancelEndsItForGood) {
    SetDefaultUploadFps(0);
    ArchivePlayController none(0, 1);
    for (int i = 0; i < 100; ++i) none.UpdateUploadSegmentStat(Video(40 * i + 40, false));
    EXPECT_EQ(none.PerformUploadSpeedCtrl(), 0);  // no pacing at all

    ArchivePlayController paced(2, 1);
    paced.UpdateUploadSegmentStat(Video(40, true));
    paced.UpdateUploadSegmentStat(Video(80, false));
    EXPECT_EQ(paced.GetSegmentStatRef().frameCount, 2);
    int32_t result = -1;
    std::thread waiter([&] { result = paced.PerformUploadSpeedCtrl(); });  // would wait about a second
    paced.Cancel();
    waiter.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(paced.PerformUploadSpeedCtrl(), 1);  // cancelled for good
}

// A record without pictures is paced by its sound frames at their recorded
// times, whatever the upload rate asks (it counts pictures): 50 frames 10 ms
// apart take the 490 ms they span. Sent unpaced, a minute of sound went out
// in seconds; paced by the rate, five frames a second would take 10 s.
TEST(PlayControllers, GivenASoundOnlyRecord_ThenItsSoundIsPacedAtItsRecordedTimes) {
    static const unsigned char b[1] = {0};
    for (int uploadFps : {1001, 5}) {
        SCOPED_TRACE(uploadFps);
        ArchivePlayController ctl(uploadFps, 1);
        ctl.OnRecordInfo(video_arch2::ArchiveRecordInfo(0, 1000, video_arch2::CodecInfo(0, 0, 0, -1, 3, 48000, 2, 1)),
                         nullptr);
        const int64_t begin = utils::GetMonotonicTimeInMs();
        for (int i = 0; i < 50; ++i) {
            ctl.UpdateUploadSegmentStat(video_arch2::ArchiveFrame(b, 1, video_arch2::kAudioFrameId, 1000 + 10 * i, true));
            ASSERT_EQ(ctl.PerformUploadSpeedCtrl(), 0);
        }
        const int64_t took = utils::GetMonotonicTimeInMs() - begin;
        EXPECT_GE(took, 49 * 10 - 2);
        EXPECT_LT(took, 5000);
    }
    // With pictures, the sound is not what is counted.
    ArchivePlayController pictured(1001, 1);
    pictured.OnRecordInfo(Record(0, 1000), nullptr);
    pictured.UpdateUploadSegmentStat(video_arch2::ArchiveFrame(b, 1, video_arch2::kAudioFrameId, 1000, true));
    EXPECT_EQ(pictured.GetSegmentStatRef().frameCount, 0);
}
