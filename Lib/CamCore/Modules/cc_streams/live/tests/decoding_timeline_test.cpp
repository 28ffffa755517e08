// The decoding times and compositions a stream keeps of cameras whose
// clocks step, whose encoders stamp single frames off, whose compositions
// are out of range, and of a server whose own clock is set.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <cc_streams/decoding_timeline.h>

using cc_stream::DecodingTimeline;

namespace {

const int64_t kInterval = 40;            // 25 frames a second
const int64_t kWallAtStart = 1700000000000;   // the wall clock at the first frame
const int64_t kMonoAtStart = 5000;          // the monotonic clock then

// Frames of a camera sending 25 a second with 3 B-frames between
// references: the composition of each frame in decoding order (I P B B B).
int32_t BFrameComposition(size_t i) {
    return i % 4 == 1 ? int32_t(4 * kInterval) : i % 4 == 0 ? int32_t(kInterval) : 0;
}

struct CameraFrame {
    int64_t time;         // the camera's decoding time
    int32_t composition;  // the camera's
    int64_t arrival;      // wall clock; the monotonic clock keeps pace with it unless `clockSet`
    int64_t clockSet = 0;  // the server's clock set by this much before the frame came
    bool rebased = false;  // the source mapped the camera's times anew at it
};

struct KeptFrame {
    int64_t time;
    int32_t composition;
    unsigned fixed;
};

std::vector<CameraFrame> WellBehavedCamera(size_t count) {
    std::vector<CameraFrame> frames;
    for (size_t i = 0; i < count; ++i)
        frames.push_back({kWallAtStart - 100 + int64_t(i) * kInterval, BFrameComposition(i),
                          kWallAtStart + int64_t(i) * kInterval});
    return frames;
}

std::vector<KeptFrame> KeepAll(const std::vector<CameraFrame>& frames) {
    DecodingTimeline timeline;
    std::vector<KeptFrame> kept;
    int64_t set = 0;
    for (const CameraFrame& f : frames) {
        set += f.clockSet;
        int64_t time = f.time;
        int32_t composition = f.composition;
        const unsigned fixed =
            timeline.Apply(&time, &composition, f.arrival + set, kMonoAtStart + f.arrival - kWallAtStart, f.rebased);
        kept.push_back({time, composition, fixed});
    }
    return kept;
}

size_t CorrectedOf(const std::vector<KeptFrame>& kept, unsigned what) {
    size_t n = 0;
    for (const KeptFrame& k : kept) n += (k.fixed & what) ? 1 : 0;
    return n;
}

// Decoding times `kInterval` apart (but at `gaps`, where they are `gap`), each
// frame shown as much later as the camera said.
void ExpectCamerasPace(const std::vector<KeptFrame>& kept, const std::vector<CameraFrame>& frames, size_t gap = 0,
                       int64_t gapMs = 0) {
    for (size_t i = 1; i < kept.size(); ++i) {
        EXPECT_EQ(i == gap ? gapMs : kInterval, kept[i].time - kept[i - 1].time) << i;
        EXPECT_EQ(frames[i].composition, kept[i].composition) << i;
    }
}

}  // namespace

TEST(DecodingTimeline, GivenAWellBehavedCamera_ThenItsFramesAreKeptAsTheyCome) {
    const std::vector<CameraFrame> frames = WellBehavedCamera(500);
    const std::vector<KeptFrame> kept = KeepAll(frames);
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(frames[i].time, kept[i].time) << i;
        EXPECT_EQ(frames[i].composition, kept[i].composition) << i;
        EXPECT_EQ(DecodingTimeline::kNone, kept[i].fixed) << i;
    }
}

TEST(DecodingTimeline, GivenACameraWhoseClockStepsOrJumps_ThenTheTimelineGoesOnAtItsPace) {
    struct Case {
        const char* name;
        int64_t by;       // ms the camera's times move
        size_t every;     // frames between moves
        bool once;        // one frame moved, not all after it
        size_t stepped;   // frames taken as a new start, per move
        int64_t held;     // ms a busy server held the frames from each move on, handing them on at once
    };
    for (const Case& c : {Case{"2 s back every 4 s", -2000, 100, false, 1, 0},
                          Case{"10 s back every 20 s", -10000, 500, false, 1, 0},
                          Case{"6 h ahead", 6 * 3600000LL, 300, false, 1, 0},
                          Case{"a day back", -86400000LL, 300, false, 1, 0},
                          Case{"one frame 700 ms early every 37", -700, 37, true, 2, 0},
                          Case{"one frame 2 s late every 37", 2000, 37, true, 2, 0},
                          Case{"2 s back every 4 s, on a busy server", -2000, 100, false, 1, 300},
                          Case{"6 h ahead, on a busy server", 6 * 3600000LL, 300, false, 1, 1500},
                          Case{"one frame 2 s late every 37, on a busy server", 2000, 37, true, 2, 300}}) {
        SCOPED_TRACE(c.name);
        std::vector<CameraFrame> frames = WellBehavedCamera(990);
        int64_t moved = 0;
        for (size_t i = 1; i < frames.size(); ++i) {
            if (i % c.every == 0) moved += c.by;
            frames[i].time += moved;
            if (c.once && i % c.every == 0) moved = 0;
            // Held, the frames come together when the server goes on.
            const int64_t due = frames[i - i % c.every].arrival + c.held;
            frames[i].arrival = std::max(frames[i].arrival, due);
        }
        const std::vector<KeptFrame> kept = KeepAll(frames);
        ExpectCamerasPace(kept, frames);
        EXPECT_EQ(c.stepped * ((frames.size() - 1) / c.every), CorrectedOf(kept, DecodingTimeline::kStepped));
        EXPECT_EQ(0u, CorrectedOf(kept, DecodingTimeline::kComposition));
        // Still on the server's clock: stamped no later than they came.
        EXPECT_LE(kept.back().time, frames.back().arrival);
        EXPECT_GE(kept.back().time, frames.back().arrival - 200);
    }
}

TEST(DecodingTimeline, GivenASourceThatMapsTheCamerasTimesAnew_ThenTheTimelineGoesOnAtItsPace) {
    // A busy server held the frames; the time shift of the source set the
    // late one's time to its arrival, the ones after it a frame apart on.
    std::vector<CameraFrame> frames = WellBehavedCamera(200);
    for (size_t i = 100; i < frames.size(); ++i) {
        frames[i].arrival = std::max(frames[i].arrival, frames[100].arrival + 700);
        frames[i].time = frames[i].time + 800;
    }
    frames[100].rebased = true;
    const std::vector<KeptFrame> kept = KeepAll(frames);
    ExpectCamerasPace(kept, frames);
    EXPECT_EQ(1u, CorrectedOf(kept, DecodingTimeline::kStepped));
}

// A camera whose clock runs slow or fast stays on the server's clock: its
// times are drawn back to their delay at the start, a little a frame, with
// no frame shown out of its place.
TEST(DecodingTimeline, GivenACameraWhoseClockRunsSlowOrFast_ThenItsTimesStayOnTheServersClock) {
    for (const double rate : {0.99, 1.01}) {
        SCOPED_TRACE(rate);
        std::vector<CameraFrame> frames = WellBehavedCamera(7500);  // 5 minutes
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i].time = frames[0].time + int64_t(double(frames[i].time - frames[0].time) * rate);
        const std::vector<KeptFrame> kept = KeepAll(frames);
        for (size_t i = 1; i < kept.size(); ++i) {
            const int64_t step = kept[i].time - kept[i - 1].time;
            ASSERT_GE(step, kInterval * 15 / 16 - 2) << i;
            ASSERT_LE(step, kInterval * 17 / 16 + 2) << i;
            ASSERT_EQ(frames[i].composition, kept[i].composition) << i;
        }
        EXPECT_EQ(0u, CorrectedOf(kept, ~0u));
        // Within a second of where it started on the server's clock (100 ms
        // behind it); without the pull it would be 3 s off by now.
        const int64_t lag = frames.back().arrival - kept.back().time;
        EXPECT_LE(std::llabs(lag - 100), 1000) << lag;
    }
}

TEST(DecodingTimeline, GivenACameraThatStopsForAWhile_ThenTheGapIsKept) {
    std::vector<CameraFrame> frames = WellBehavedCamera(200);
    for (size_t i = 100; i < frames.size(); ++i) {
        frames[i].time += 5000;
        frames[i].arrival += 5000;
    }
    const std::vector<KeptFrame> kept = KeepAll(frames);
    ExpectCamerasPace(kept, frames, 100, 5000 + kInterval);
    EXPECT_EQ(0u, CorrectedOf(kept, ~0u));
}

TEST(DecodingTimeline, GivenTimesThatGoBackALittle_ThenTheyArePutJustAfterTheLastAndShownAsTheCameraSaid) {
    std::vector<CameraFrame> frames = WellBehavedCamera(10);
    frames[5].time -= 50;  // 10 ms before the frame before it
    const std::vector<KeptFrame> kept = KeepAll(frames);
    EXPECT_EQ(kept[4].time + 1, kept[5].time);
    EXPECT_EQ(DecodingTimeline::kReordered, kept[5].fixed);
    // Shown when the camera said: its composition is what is left of it.
    EXPECT_EQ(frames[5].time + frames[5].composition, kept[5].time + kept[5].composition);
    EXPECT_EQ(frames[6].time, kept[6].time);
}

TEST(DecodingTimeline, GivenCompositionsOutOfRange_ThenTheyAreSetToTheNearestEndAndCounted) {
    const DecodingTimeline fresh;
    const int32_t most = int32_t(fresh.MaxCompositionMs());
    EXPECT_EQ(8 * kInterval, most);
    struct Case {
        int32_t given, kept;
    };
    for (const Case& c : {Case{-1000, 0}, Case{-1200, 0}, Case{-3600000, 0}, Case{8388607, most},
                          Case{-8388608, 0}, Case{most, most}, Case{most + 1, most}, Case{-1, 0}}) {
        SCOPED_TRACE(c.given);
        std::vector<CameraFrame> frames = WellBehavedCamera(20);
        frames[10].composition = c.given;
        const std::vector<KeptFrame> kept = KeepAll(frames);
        EXPECT_EQ(c.kept, kept[10].composition);
        EXPECT_EQ(c.kept == c.given ? DecodingTimeline::kNone : DecodingTimeline::kComposition, kept[10].fixed);
        EXPECT_EQ(frames[10].time, kept[10].time);
        EXPECT_EQ(frames[11].composition, kept[11].composition);
    }
}

TEST(DecodingTimeline, GivenTheServersClockIsSet_ThenTheStreamFollowsIt) {
    for (int64_t set : {-3600000LL, 3600000LL}) {
        SCOPED_TRACE(set);
        std::vector<CameraFrame> frames = WellBehavedCamera(200);
        // The camera's times follow the server's clock (the source re-bases
        // them on it), and so do the kept ones.
        frames[100].clockSet = set;
        for (size_t i = 100; i < frames.size(); ++i) frames[i].time += set;
        const std::vector<KeptFrame> kept = KeepAll(frames);
        for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(frames[i].time, kept[i].time) << i;
        EXPECT_EQ(0u, CorrectedOf(kept, ~0u));
    }
}
