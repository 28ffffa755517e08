#include <gtest/gtest.h>

#include <thread>

#include "cc_archive/play_controller.h"
#include "kvtest/kvtest.h"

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

// At the recorded pace every frame goes when it is due, by its own time:
// none more than kPaceLeadMs before it (the pictures' periods went at once
// and then waited, so a camera at one picture every 2 s sent 50 s of record
// at once), none late, at any rate, at four times, and for a record of sound
// alone; a second record goes on from the first without a burst.
TEST(PlayControllers, GivenTheRecordedPace_ThenEveryFrameGoesAtItsTimeLessTheLeadAtMost) {
    static const unsigned char b[1] = {0};
    const video_arch2::CodecInfo pictures(320, 240, 25, 8, -1, 0, 0, 1), sound(0, 0, 0, -1, 3, 48000, 2, 1);
    struct Case {
        const char* what;
        int uploadFps;
        unsigned speed;
        int64_t step;
        int frames;
        bool sound;
    } cases[] = {
        {"one picture every 2 s", 1001, 1, 2000, 3, false},
        {"12 a second", 1001, 1, 83, 30, false},
        {"12 a second, four times", 1001, 4, 83, 60, false},
        {"sound alone", 1001, 1, 21, 120, true},
        {"sound alone, at a picture rate", 5, 1, 21, 120, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ArchivePlayController ctl(c.uploadFps, c.speed);
        const int64_t start = utils::GetMonotonicTimeInMs();
        // Lateness the machine made: the time this thread waited for a core.
        const int64_t waitedBefore = kvtest::ThreadRunQueueWaitMs();
        int64_t recordTime = 0;  // of both records, as played
        for (int record = 0; record < 2; ++record) {
            const int64_t t0 = 1000000 + 3600000 * record;
            ctl.OnRecordInfo(video_arch2::ArchiveRecordInfo(t0, t0 + c.step * c.frames, c.sound ? sound : pictures),
                             nullptr);
            for (int i = 0; i < c.frames; ++i, recordTime += c.step) {
                const int64_t t = t0 + c.step * i;
                const video_arch2::ArchiveFrame f(b, 1, c.sound ? video_arch2::kAudioFrameId : video_arch2::kVideoFrameId,
                                                  t, !c.sound && i % 12 == 0);
                ASSERT_EQ(ctl.PaceFrame(f), 0);
                ctl.UpdateUploadSegmentStat(f);
                ASSERT_EQ(ctl.PerformUploadSpeedCtrl(), 0);
                // Its time at the speed, the first record's first frame at 0;
                // the next record's first frame is due with the last one.
                const int64_t due = (recordTime - (record == 1 ? c.step : 0)) / int64_t(c.speed);
                const int64_t at = utils::GetMonotonicTimeInMs() - start;
                ASSERT_LE(due - at, ArchivePlayController::kPaceLeadMs + 5) << "frame " << i << " of record " << record;
                const int64_t waited = kvtest::ThreadRunQueueWaitMs() - waitedBefore;
                ASSERT_LE(at - std::max<int64_t>(due - ArchivePlayController::kPaceLeadMs, 0), 150 + waited)
                    << "frame " << i << " of record " << record << " late, " << waited
                    << " ms of it waiting for a core";
            }
        }
    }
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

    // A frame due in a minute at the recorded pace.
    ArchivePlayController real(1001, 1);
    real.OnRecordInfo(Record(0, 100000), nullptr);
    ASSERT_EQ(real.PaceFrame(Video(1000, true)), 0);
    std::thread later([&] { result = real.PaceFrame(Video(61000, false)); });
    real.Cancel();
    later.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(real.PaceFrame(Video(1040, false)), 1);
}

// A record with pictures counts its pictures, not its sound.
TEST(PlayControllers, GivenARecordWithPictures_ThenItsSoundIsNotCounted) {
    static const unsigned char b[1] = {0};
    // With pictures, the sound is not what is counted.
    ArchivePlayController pictured(1001, 1);
    pictured.OnRecordInfo(Record(0, 1000), nullptr);
    pictured.UpdateUploadSegmentStat(video_arch2::ArchiveFrame(b, 1, video_arch2::kAudioFrameId, 1000, true));
    EXPECT_EQ(pictured.GetSegmentStatRef().frameCount, 0);
}
