// The decoding times and compositions a stream keeps of cameras whose
// clocks step, drift or give garbage, whose encoders stamp single frames
// off, whose compositions are out of range, of a machine too busy to take
// frames as they come, and of a server whose own clock is set.
#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <cc_streams/decoding_timeline.h>

using cc_stream::DecodingTimeline;

namespace {

const int64_t kInterval = 40;                 // 25 frames a second
const int64_t kWallAtStart = 1700000000000;   // the wall clock at the first frame
const int64_t kMonoAtStart = 5000;            // the monotonic clock then

// Frames of a camera sending 25 a second with 3 B-frames between
// references: the composition of each frame in decoding order (P B B B,
// each P shown after the three decoded after it).
int32_t BFrameComposition(size_t i) { return i % 4 == 0 ? int32_t(4 * kInterval) : 0; }

struct CameraFrame {
    int64_t time;          // the camera's decoding time, as the source gives it
    int32_t composition;   // the camera's
    int64_t arrival;       // wall clock; the monotonic clock keeps pace with it unless `clockSet`
    int64_t clockSet = 0;  // the server's clock set by this much before the frame came
    int64_t shifted = 0;   // the source's time shift moved its mapping by this much at it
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

// The frames through a timeline, each mapped by the source's time shift
// (which starts at no offset) before.
std::vector<KeptFrame> KeepAll(const std::vector<CameraFrame>& frames) {
    DecodingTimeline timeline;
    std::vector<KeptFrame> kept;
    int64_t set = 0, shift = 0;
    for (const CameraFrame& f : frames) {
        set += f.clockSet;
        shift += f.shifted;
        int64_t time = f.time + shift;
        int32_t composition = f.composition;
        const unsigned fixed = timeline.Apply(&time, &composition, f.time, f.arrival + set,
                                              kMonoAtStart + f.arrival - kWallAtStart);
        kept.push_back({time, composition, fixed});
    }
    return kept;
}

size_t CorrectedOf(const std::vector<KeptFrame>& kept, unsigned what) {
    size_t n = 0;
    for (const KeptFrame& k : kept) n += (k.fixed & what) ? 1 : 0;
    return n;
}

// What must hold of every stream kept: decoding times that rise, each frame
// shown within the reordering range after it and at a time no other frame
// is shown at. Texts of what does not.
std::vector<std::string> Broken(const std::vector<KeptFrame>& kept) {
    std::vector<std::string> wrong;
    std::set<int64_t> shown;
    const int64_t most = DecodingTimeline::kReorderIntervals * kInterval;
    for (size_t i = 0; i < kept.size() && wrong.size() < 5; ++i) {
        const KeptFrame& k = kept[i];
        if (i > 0 && k.time <= kept[i - 1].time) wrong.push_back("frame " + std::to_string(i) + " decoded after the last");
        if (k.composition < 0 || k.composition > most)
            wrong.push_back("frame " + std::to_string(i) + " shown " + std::to_string(k.composition) + " ms after");
        if (!shown.insert(k.time + k.composition).second)
            wrong.push_back("frame " + std::to_string(i) + " shown at another's time");
    }
    return wrong;
}

// Frames that lie more than kAheadMs after their arrival, unless a
// millisecond after the frame before (frames that come in one millisecond).
std::vector<std::string> FurtherAheadThanTheBound(const std::vector<KeptFrame>& kept,
                                                  const std::vector<CameraFrame>& frames) {
    std::vector<std::string> wrong;
    for (size_t i = 0; i < kept.size() && wrong.size() < 5; ++i) {
        const int64_t ahead = kept[i].time - frames[i].arrival;
        if (ahead > DecodingTimeline::kAheadMs && (i == 0 || kept[i].time > kept[i - 1].time + 1))
            wrong.push_back("frame " + std::to_string(i) + " " + std::to_string(ahead) + " ms ahead");
    }
    return wrong;
}

// Decoding times `kInterval` apart (but at `gap`, where they are `gapMs`),
// each frame shown as much later as the camera said.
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

// What a camera does to its times is corrected, what the machine does to
// their arrivals is not: a busy server that holds frames back and hands
// them on at once, or late from the start, moves no frame, while a camera
// clock that drifts is followed with the spacing changed by an eighth at
// most, and one that gives garbage is paced anew.
TEST(DecodingTimeline, GivenLateMachinesOrCamerasThatDriftOrGiveGarbage_ThenOnlyTheCamerasTimesAreCorrected) {
    struct Case {
        const char* name;
        double rate;          // the camera's clock against the server's
        int64_t holdEvery;    // ms: the machine (or the camera) holds the frames this often ...
        int64_t holdFor;      // ... for this long, then hands them on at once
        int64_t lateAtStart;  // ms the first frames come late, less and less for 3 s
        bool garbage;         // every frame stamped at random
        unsigned allowed;     // the corrections it may have
        bool untouched;       // every frame kept as it came
    };
    const unsigned drawn = DecodingTimeline::kDrawn;
    for (const Case& c : {
             Case{"late machine, bunches of 3 s", 1, 7000, 3000, 0, false, 0, true},
             Case{"late machine, bunches of 500 ms every second", 1, 1000, 500, 0, false, 0, true},
             Case{"machine late at the start", 1, 0, 0, 350, false, 0, true},
             Case{"camera's burst of 10 s every minute", 1, 60000, 10000, 0, false, 0, true},
             Case{"camera 10 % slow", 0.9, 0, 0, 0, false, drawn, false},
             Case{"camera 10 % fast", 1.1, 0, 0, 0, false, drawn, false},
             Case{"camera 5 % slow on a busy machine", 0.95, 5000, 1500, 0, false, drawn, false},
             Case{"camera 5 % fast, late at the start", 1.05, 0, 0, 350, false, drawn, false},
             Case{"garbage times", 1, 0, 0, 0, true, ~0u, false},
         }) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(7);
        std::vector<CameraFrame> frames = WellBehavedCamera(15000);  // 10 minutes
        for (size_t i = 0; i < frames.size(); ++i) {
            CameraFrame& f = frames[i];
            const int64_t sent = f.arrival;
            f.time = frames[0].time + std::llround(double(sent - kWallAtStart) * c.rate);
            if (c.garbage) f.time = int64_t(random() % 100000000000ULL);
            if (c.holdEvery > 0 && (sent - kWallAtStart) % c.holdEvery >= c.holdEvery - c.holdFor) {
                // Held until the end of the hold, then handed on within a few ms each.
                const int64_t end = sent - (sent - kWallAtStart) % c.holdEvery + c.holdEvery;
                f.arrival = end + ((sent - kWallAtStart) % c.holdEvery - (c.holdEvery - c.holdFor)) / 40;
            }
            if (sent - kWallAtStart < 3000) f.arrival += c.lateAtStart * (3000 - (sent - kWallAtStart)) / 3000;
            if (i > 0) f.arrival = std::max(f.arrival, frames[i - 1].arrival);
        }
        // The source's time shift maps the first frame onto its arrival.
        frames[0].shifted = frames[0].arrival - 100 - frames[0].time;
        const std::vector<KeptFrame> kept = KeepAll(frames);
        EXPECT_EQ(std::vector<std::string>(), Broken(kept));
        EXPECT_EQ(0u, CorrectedOf(kept, ~c.allowed));
        if (c.untouched) {
            // The camera's spacing from where the time shift put the first.
            for (size_t i = 0; i < kept.size(); ++i) {
                ASSERT_EQ(frames[i].time - frames[0].time, kept[i].time - kept[0].time) << i;
                ASSERT_EQ(frames[i].composition, kept[i].composition) << i;
            }
            continue;
        }
        for (size_t i = 1; i < kept.size(); ++i) {
            const int64_t step = kept[i].time - kept[i - 1].time;
            if (c.garbage) {
                ASSERT_EQ(kInterval, step) << i;
                continue;
            }
            // The camera's own step, drawn an eighth at most; and each frame
            // still shown where the camera put it among its neighbours.
            const double own = double(kInterval) * c.rate;
            ASSERT_GE(double(step), own - double(kInterval) / 8 - 1) << i;
            ASSERT_LE(double(step), own + double(kInterval) / 8 + 1) << i;
            ASSERT_EQ(frames[i].composition, kept[i].composition) << i;
        }
        // On the server's clock: every frame from the first minute on within
        // a second of when it was sent, as the camera's send pace says.
        for (size_t i = 1500; i < kept.size(); ++i)
            ASSERT_LE(std::llabs(kept[i].time - (kWallAtStart - 100 + int64_t(i) * kInterval)), 1000) << i;
    }
}

// A session that starts with 10 s of old frames at once: the source's time
// shift maps the first onto its arrival, which would put the stream 10 s
// ahead of the frames' times. No frame lies more than kAheadMs after its
// arrival: the rest of the burst is packed at that bound, B-frames in
// their order, and the frames after it go on at the camera's pace.
TEST(DecodingTimeline, GivenABurstOfOldFramesPlacedAtTheFirstOnesArrival_ThenNoFrameLiesFurtherAheadThanTheBound) {
    std::vector<CameraFrame> frames = WellBehavedCamera(7500);  // 5 minutes
    for (size_t i = 0; i < 250; ++i) frames[i].arrival = kWallAtStart + 10000 + int64_t(i) / 25;
    frames[0].shifted = frames[0].arrival - frames[0].time;
    const std::vector<KeptFrame> kept = KeepAll(frames);
    EXPECT_EQ(std::vector<std::string>(), Broken(kept));
    EXPECT_EQ(0u, CorrectedOf(kept, ~unsigned(DecodingTimeline::kDrawn | DecodingTimeline::kAhead)));
    EXPECT_GT(CorrectedOf(kept, DecodingTimeline::kAhead), 150u);
    EXPECT_EQ(std::vector<std::string>(), FurtherAheadThanTheBound(kept, frames));
    // From the second minute on at the camera's pace, never before their arrival.
    for (size_t i = 3000; i < kept.size(); ++i) {
        ASSERT_EQ(kInterval, kept[i].time - kept[i - 1].time) << i;
        ASSERT_GE(kept[i].time - frames[i].arrival, 0) << i;
    }
}

// A camera that reconnects and at each session hands on 15 s of frames it
// held back, as fast as the link takes them (400 times their pace) or at
// two or four times it, then goes on live or says nothing until the server
// gives up on it (10 s) and connects again: each session's source maps its
// first frame onto its arrival. Ten minutes of it, and one whose clock is
// 20 % slow: every frame kept, in order, the camera's clock in charge, and
// the stream within kAheadMs of the server's clock from each session's
// start to the last frame.
TEST(DecodingTimeline, GivenCamerasThatBurstAtEachSessionOrRunSlow_ThenTheStreamStaysOnTheServersClock) {
    struct Case {
        const char* name;
        int64_t burstMs;    // stream time each session hands on at `pace` (0: none)
        int64_t pace;       // how many times faster than their pace
        int64_t liveMs;     // then live frames for this long
        int64_t silenceMs;  // then nothing for this long
        double rate;        // the camera's clock against the server's
    };
    for (const Case& c : {Case{"bursts of 15 s at each session", 15000, 400, 0, 11000, 1},
                          Case{"bursts of 30 s at each session", 30000, 400, 0, 11000, 1},
                          Case{"bursts of 15 s at 400x, then live", 15000, 400, 30000, 5000, 1},
                          Case{"bursts of 15 s at 4x, then live", 15000, 4, 30000, 5000, 1},
                          Case{"bursts of 15 s at 2x, then live", 15000, 2, 30000, 5000, 1},
                          Case{"clock 20 % slow", 0, 1, 0, 0, 0.8}, Case{"clock 25 % slow", 0, 1, 0, 0, 0.75},
                          Case{"clock 25 % fast", 0, 1, 0, 0, 1.25}}) {
        SCOPED_TRACE(c.name);
        std::vector<CameraFrame> frames;
        int64_t wall = kWallAtStart, source = kWallAtStart, shift = 0;
        size_t sessions = 0;
        while (wall < kWallAtStart + 600000) {
            if (c.burstMs > 0) {
                // A session: its held-back frames at `pace` (a millisecond
                // apart at most), its source's mapping anew.
                const size_t first = frames.size();
                for (int64_t t = 0; t < c.burstMs; t += kInterval)
                    frames.push_back({source + t, BFrameComposition(frames.size()), wall + t / c.pace});
                frames[first].shifted = frames[first].arrival - frames[first].time - shift;
                shift += frames[first].shifted;
                source += c.burstMs;
                wall += c.burstMs / c.pace;
                for (int64_t t = 0; t < c.liveMs; t += kInterval)
                    frames.push_back({source + t, BFrameComposition(frames.size()), wall + t});
                source += c.liveMs + c.silenceMs;
                wall += c.liveMs + c.silenceMs;
                ++sessions;
                continue;
            }
            frames.push_back({source + std::llround(double(wall - kWallAtStart) * c.rate) - kWallAtStart + kWallAtStart,
                              BFrameComposition(frames.size()), wall});
            wall += kInterval;
        }
        const std::vector<KeptFrame> kept = KeepAll(frames);
        EXPECT_EQ(std::vector<std::string>(), Broken(kept));
        EXPECT_EQ(0u, CorrectedOf(kept, DecodingTimeline::kServerClock));
        EXPECT_EQ(std::vector<std::string>(), FurtherAheadThanTheBound(kept, frames));
        // A clock that drifts is behind by what it drifted before the
        // drawing caught up, within the bound; a session's burst is old.
        for (size_t i = c.burstMs > 0 ? 0 : 3000; i < kept.size(); ++i) {
            ASSERT_GE(kept[i].time - frames[i].arrival, c.burstMs > 0 ? -c.burstMs : -2000) << i;
        }
        if (c.burstMs > 0) {
            EXPECT_GE(sessions, 10u);
        } else {
            EXPECT_LE(std::llabs(kept.back().time - frames.back().arrival), 2000);
        }
        if (c.liveMs > 0) {
            // Live frames are no further behind their arrival than the bound
            // (nor ahead, above).
            for (size_t i = 1; i < kept.size(); ++i) {
                if (frames[i].arrival - frames[i - 1].arrival == kInterval) {
                    ASSERT_GE(kept[i].time - frames[i].arrival, -DecodingTimeline::kAheadMs) << i;
                }
            }
        }
    }
}

// A clock off by more than can be followed is put on the server's clock,
// its rate measured.
TEST(DecodingTimeline, GivenACameraClockFarOff_ThenItsFramesArePutOnTheServersClockWithItsRateMeasured) {
    for (double rate : {0.6, 1.5}) {
        SCOPED_TRACE(rate);
        DecodingTimeline timeline;
        std::vector<KeptFrame> kept;
        std::vector<int64_t> arrivals;
        for (int64_t i = 0; i < 15000; ++i) {
            const int64_t wall = kWallAtStart + i * kInterval;
            const int64_t source = kWallAtStart + std::llround(double(i * kInterval) * rate);
            int64_t time = source;
            int32_t composition = BFrameComposition(size_t(i));
            const unsigned fixed = timeline.Apply(&time, &composition, source, wall, kMonoAtStart + i * kInterval);
            kept.push_back({time, composition, fixed});
            arrivals.push_back(wall);
        }
        EXPECT_EQ(std::vector<std::string>(), Broken(kept));
        EXPECT_GT(CorrectedOf(kept, DecodingTimeline::kServerClock), 10000u);
        EXPECT_NEAR(rate, timeline.MeasuredRate(), 0.05);
        EXPECT_LE(std::llabs(kept.back().time - arrivals.back()), 2000);
    }
}

// A clock 40 % slow for two minutes that then runs right: on the server's
// clock at its measured rate, with no hole in the stream at the switch,
// and back on the camera's own clock once it runs right, near the wall
// clock from then on.
TEST(DecodingTimeline, GivenACameraClockFarOffThatComesRight_ThenItGoesBackToItsOwnClockWithoutAHole) {
    DecodingTimeline timeline;
    std::vector<KeptFrame> kept;
    std::vector<int64_t> arrivals;
    double rateAtSwitch = 0;
    int64_t source = kWallAtStart;
    for (int64_t i = 0; i < 9000; ++i) {  // 6 minutes
        const int64_t wall = kWallAtStart + i * kInterval;
        source += i < 3000 ? kInterval * 6 / 10 : kInterval;
        int64_t time = source;
        int32_t composition = BFrameComposition(size_t(i));
        const unsigned fixed = timeline.Apply(&time, &composition, source, wall, kMonoAtStart + i * kInterval);
        if ((fixed & DecodingTimeline::kServerClock) && rateAtSwitch == 0) rateAtSwitch = timeline.MeasuredRate();
        kept.push_back({time, composition, fixed});
        arrivals.push_back(wall);
    }
    EXPECT_EQ(std::vector<std::string>(), Broken(kept));
    EXPECT_NEAR(0.6, rateAtSwitch, 0.05);
    for (size_t i = 1; i < kept.size(); ++i) ASSERT_LE(kept[i].time - kept[i - 1].time, 3 * kInterval) << i;
    // Back on its own clock within half a minute of running right.
    EXPECT_GT(CorrectedOf(std::vector<KeptFrame>(kept.begin() + 2000, kept.begin() + 3000), DecodingTimeline::kServerClock),
              900u);
    EXPECT_EQ(0u, CorrectedOf(std::vector<KeptFrame>(kept.begin() + 3750, kept.end()), ~0u));
    for (size_t i = 3000; i < kept.size(); ++i) ASSERT_LE(std::llabs(kept[i].time - arrivals[i]), 2000) << i;
}

TEST(DecodingTimeline, GivenACameraWhoseClockStepsOrJumps_ThenTheTimelineGoesOnAtItsPace) {
    struct Case {
        const char* name;
        int64_t by;       // ms the camera's times move
        size_t every;     // frames between moves
        bool once;        // one frame moved, not all after it
        size_t stepped;   // frames taken as a new start, per move
        int64_t held;     // ms a busy server held the frames from each move on, handing them on at once
        bool shifted;     // the source's time shift follows the camera's clock at each move
    };
    for (const Case& c : {Case{"2 s back every 4 s", -2000, 100, false, 1, 0, false},
                          Case{"10 s back every 20 s", -10000, 500, false, 1, 0, false},
                          Case{"10 s ahead every 20 s", 10000, 500, false, 1, 0, false},
                          Case{"10 s ahead every 20 s, the time shift set anew", 10000, 500, false, 1, 0, true},
                          Case{"6 h ahead", 6 * 3600000LL, 300, false, 1, 0, false},
                          Case{"a day back", -86400000LL, 300, false, 1, 0, false},
                          Case{"a day back, the time shift set anew", -86400000LL, 300, false, 1, 0, true},
                          Case{"one frame 700 ms early every 37", -700, 37, true, 2, 0, false},
                          Case{"one frame 2 s late every 37", 2000, 37, true, 2, 0, false},
                          Case{"2 s back every 4 s, on a busy server", -2000, 100, false, 1, 300, false},
                          Case{"6 h ahead, on a busy server", 6 * 3600000LL, 300, false, 1, 1500, false},
                          Case{"one frame 2 s late every 37, on a busy server", 2000, 37, true, 2, 300, false}}) {
        SCOPED_TRACE(c.name);
        std::vector<CameraFrame> frames = WellBehavedCamera(990);
        int64_t moved = 0;
        for (size_t i = 1; i < frames.size(); ++i) {
            if (i % c.every == 0) {
                moved += c.by;
                // The time shift maps the camera's new times onto the arrival.
                if (c.shifted) frames[i].shifted = -c.by;
            }
            frames[i].time += moved;
            if (c.once && i % c.every == 0) moved = 0;
            // Held, the frames come together when the server goes on.
            const int64_t due = frames[i - i % c.every].arrival + c.held;
            frames[i].arrival = std::max(frames[i].arrival, due);
        }
        const std::vector<KeptFrame> kept = KeepAll(frames);
        ExpectCamerasPace(kept, frames);
        EXPECT_EQ(c.stepped * ((frames.size() - 1) / c.every), CorrectedOf(kept, DecodingTimeline::kStepped));
        EXPECT_EQ(CorrectedOf(kept, ~0u), CorrectedOf(kept, DecodingTimeline::kStepped));
        // Still on the server's clock: stamped no later than they came.
        EXPECT_LE(kept.back().time, frames.back().arrival);
        EXPECT_GE(kept.back().time, frames.back().arrival - 200);
    }
}

// The source's time shift sets its mapping anew (a busy server handed a
// frame on more than its tolerance late): the camera's spacing holds, and
// nothing was corrected, since the camera did nothing.
TEST(DecodingTimeline, GivenASourceThatMapsTheCamerasTimesAnew_ThenTheCamerasSpacingHolds) {
    std::vector<CameraFrame> frames = WellBehavedCamera(200);
    for (size_t i = 100; i < frames.size(); ++i) frames[i].arrival = std::max(frames[i].arrival, frames[100].arrival + 2500);
    frames[100].shifted = 2500;
    frames[160].shifted = -2500;
    const std::vector<KeptFrame> kept = KeepAll(frames);
    ExpectCamerasPace(kept, frames);
    EXPECT_EQ(0u, CorrectedOf(kept, ~0u));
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
    frames[4].time -= 50;  // 10 ms before the frame before it
    const std::vector<KeptFrame> kept = KeepAll(frames);
    EXPECT_EQ(kept[3].time + 1, kept[4].time);
    EXPECT_EQ(DecodingTimeline::kReordered, kept[4].fixed);
    // Shown when the camera said: its composition is what is left of it.
    EXPECT_EQ(frames[4].time + frames[4].composition, kept[4].time + kept[4].composition);
    EXPECT_EQ(frames[5].time, kept[5].time);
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

TEST(DecodingTimeline, GivenTwoFramesToBeShownAtOneTime_ThenTheLaterIsShownAMillisecondOnAndCounted) {
    std::vector<CameraFrame> frames = WellBehavedCamera(20);
    // Frame 6 (a B-frame) shown where frame 4, its P, is.
    frames[6].composition = int32_t(frames[4].time + frames[4].composition - frames[6].time);
    const std::vector<KeptFrame> kept = KeepAll(frames);
    EXPECT_EQ(std::vector<std::string>(), Broken(kept));
    EXPECT_EQ(kept[4].time + kept[4].composition + 1, kept[6].time + kept[6].composition);
    EXPECT_EQ(DecodingTimeline::kShownTwice, kept[6].fixed);
    EXPECT_EQ(1u, CorrectedOf(kept, ~0u));
}

// Gaps in a camera's frames (frames it left out, a burst) do not widen the
// range of compositions: it stays eight of the camera's frame intervals.
TEST(DecodingTimeline, GivenACameraThatLeavesFramesOut_ThenTheCompositionRangeStaysEightOfItsIntervals) {
    std::vector<CameraFrame> frames;
    for (size_t i = 0; i < 3000; ++i) {
        const int64_t gap = i % 3 == 2 ? 300 : 0;  // one in three a frame or more later
        const int64_t at = i == 0 ? kWallAtStart : frames.back().arrival + kInterval + gap;
        frames.push_back({at - 100, 0, at});
    }
    DecodingTimeline timeline;
    for (const CameraFrame& f : frames) {
        int64_t time = f.time;
        int32_t composition = 0;
        timeline.Apply(&time, &composition, f.time, f.arrival, kMonoAtStart + f.arrival - kWallAtStart);
    }
    // The average step is 140 ms; the camera's frames still come 40 ms apart.
    EXPECT_LE(timeline.MaxCompositionMs(), 8 * 80);
}

TEST(DecodingTimeline, GivenTheServersClockIsSet_ThenTheStreamFollowsIt) {
    for (int64_t set : {-3600000LL, 3600000LL}) {
        SCOPED_TRACE(set);
        std::vector<CameraFrame> frames = WellBehavedCamera(200);
        // The source's time shift maps the camera's times onto the server's
        // clock anew, and the kept ones follow.
        frames[100].clockSet = set;
        frames[100].shifted = set;
        const std::vector<KeptFrame> kept = KeepAll(frames);
        for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(frames[i].time + (i >= 100 ? set : 0), kept[i].time) << i;
        EXPECT_EQ(0u, CorrectedOf(kept, ~0u));
    }
}

// A camera of a picture every second to one a minute keeps its own spacing,
// also when its source held the first picture back (for up to a second, as
// it does until the camera's pace shows): nothing is corrected. A second
// picture whose time lies ahead of its own arrival is still a jump.
TEST(DecodingTimeline, GivenACameraOfAPictureEveryFewSeconds_ThenItsOwnSpacingIsKept) {
    struct Case {
        int64_t step;         // ms between pictures
        int64_t firstHeld;    // ms the first picture came late (no later than the second)
        int64_t secondAhead;  // ms the second picture's time lies ahead of its arrival
        size_t stepped;       // pictures taken as a new start
    };
    for (const Case& c : {Case{1000, 0, 0, 0}, Case{1000, 1000, 0, 0}, Case{2000, 1100, 0, 0}, Case{4000, 0, 0, 0},
                          Case{4000, 1100, 0, 0}, Case{10000, 1100, 0, 0}, Case{60000, 1100, 0, 0},
                          Case{10000, 1100, 5000, 1}}) {
        SCOPED_TRACE(std::to_string(c.step) + " ms apart, the first " + std::to_string(c.firstHeld) +
                     " ms late, the second " + std::to_string(c.secondAhead) + " ms ahead");
        std::vector<CameraFrame> frames;
        for (int64_t i = 0; i < 20; ++i) {
            const int64_t at = kWallAtStart + i * c.step + (i * 7) % 13;  // the network's jitter
            frames.push_back({kWallAtStart - 100 + i * c.step + (i > 0 ? c.secondAhead : 0), 0, at});
        }
        frames[0].arrival += c.firstHeld;
        const std::vector<KeptFrame> kept = KeepAll(frames);
        EXPECT_EQ(c.stepped, CorrectedOf(kept, DecodingTimeline::kStepped));
        EXPECT_EQ(c.stepped, CorrectedOf(kept, ~0u));
        if (c.stepped) continue;
        for (size_t i = 1; i < kept.size(); ++i) EXPECT_EQ(c.step, kept[i].time - kept[i - 1].time) << i;
        EXPECT_LE(kept.back().time, frames.back().arrival);
    }
}

// A camera of a picture every second to one every ten seconds, on a machine
// that now and then stalls the stream's reader for half a second to 3 s:
// the pictures sent during a stall come at its end, a few ms apart, up to
// its length late. That lateness is the machine's: of a camera whose clock
// is right no picture is moved, neither those that came late nor the first
// on time after them. One whose clock runs 10 % slow is still drawn to the
// server's clock, or put on it.
TEST(DecodingTimeline, GivenACameraOfAPictureEveryFewSecondsAndAReaderThatStalls_ThenOnlyAClockThatDriftsIsDrawn) {
    struct Case {
        int64_t step;  // ms between pictures
        int percent;   // the camera's clock against the server's
        unsigned allowed;
    };
    const unsigned drawn = DecodingTimeline::kDrawn;
    for (const Case& c : {Case{1000, 100, 0}, Case{3000, 100, 0}, Case{10000, 100, 0}, Case{1000, 90, drawn},
                          Case{3000, 90, drawn | DecodingTimeline::kServerClock}}) {
        SCOPED_TRACE(std::to_string(c.step) + " ms apart, the clock at " + std::to_string(c.percent) + " %");
        const int64_t stalls[] = {500, 900, 1200, 1500, 2100, 2500, 3000};
        std::vector<CameraFrame> frames;
        size_t late = 0;
        for (int64_t i = 0; i * c.step < 600000; ++i) {  // 10 minutes
            const int64_t sent = kWallAtStart + i * c.step;
            const int64_t jitter = (i * 7) % 13;  // the network's
            int64_t arrival = sent + jitter;
            // A stall every 17.371 s from the 20th second on, of the lengths above in turn.
            const int64_t since = sent - kWallAtStart - 20000;
            const int64_t behind = since < 0 ? 0 : stalls[since / 17371 % 7] - since % 17371;
            if (behind > 0) {
                arrival = sent + behind + jitter;
                late += behind > DecodingTimeline::kDriftMs ? 1 : 0;
            }
            if (!frames.empty()) arrival = std::max(arrival, frames.back().arrival + 1);
            frames.push_back({kWallAtStart - 100 + i * c.step * c.percent / 100, 0, arrival});
        }
        ASSERT_GT(late, 4u);
        const std::vector<KeptFrame> kept = KeepAll(frames);
        EXPECT_EQ(std::vector<std::string>(), Broken(kept));
        EXPECT_EQ(0u, CorrectedOf(kept, ~c.allowed));
        if (c.allowed == 0) {
            for (size_t i = 1; i < kept.size(); ++i)
                ASSERT_EQ(frames[i].time - frames[i - 1].time, kept[i].time - kept[i - 1].time) << i;
            continue;
        }
        EXPECT_GT(CorrectedOf(kept, drawn), 0u);
        EXPECT_LE(std::llabs(kept.back().time - frames.back().arrival), DecodingTimeline::kFarMs);
    }
}
