#include <gtest/gtest.h>

#include <vector>

#include "kvtest/log_capture.h"
#include "utils/time.h"
#include "utils/time_shift.h"

namespace {

TEST(TimeShiftTest, GivenDeviceClockNearLocal_WhenMapped_ThenOffsetHoldsUntilDriftExceedsTolerance) {
    kvtest::LogCapture log({"utils"});
    utils::TimeShift ts("s#1.q#h video");
    ts.Reset(true, 2000);
    EXPECT_TRUE(log.Contains("<s#1.q#h video> timeshift enabled"));
    struct Step {
        std::int64_t frame, local, expected;
    };
    const Step steps[] = {
        {1000500, 1000000, 1000500},  // within tolerance: unchanged
        {1001000, 1003000, 1001000},  // exactly the tolerance: accepted
        {1001000, 1003001, 1003001},  // beyond: synchronised to local time
        {1001500, 1003600, 1003501},  // follows the device clock from the sync point
    };
    for (const Step& s : steps) EXPECT_EQ(ts.FrameToLocalTime(s.frame, s.local), s.expected) << s.frame;
    EXPECT_EQ(ts.GetSyncLocalTime(), 1003001);
    EXPECT_EQ(ts.GetSyncCount(), 1u);
    EXPECT_TRUE(log.Contains("<s#1.q#h video> Sync: 1001000 to 1003001; number = 1"));
    EXPECT_EQ(ts.CalculateSyncedFrameTime(1002000), 1004001);

    utils::TimeShift far("far");
    EXPECT_EQ(far.FrameToLocalTime(500, 1000000), 1000000);  // device clock far off: sync at once
    EXPECT_EQ(far.FrameToLocalTime(2500, 1002100), 1002000);
}

// Sound handed over late by a busy machine, then in a burst: with a late
// hold it keeps the device clock's spacing (no hole, nothing squeezed)
// while the delay lasts less than the hold; a lasting delay, a first frame,
// an early frame, a step back beyond the bound and a device clock that
// steps back are synchronised at once.
TEST(TimeShiftTest, GivenALateHold_WhenFramesComeLate_ThenTheySynchroniseOnlyOnceTheDelayLasts) {
    struct Step {
        std::int64_t frame, local, expected;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::uint32_t syncs;
    };
    const Case cases[] = {
        {"a delay of 4 s, then a burst",
         {{100000, 100000, 100000},
          {100500, 104500, 100500},  // late: kept
          {101000, 105000, 101000},
          {101500, 105010, 101500},  // the burst catches up
          {105000, 105020, 105000},
          {105500, 105500, 105500}},
         0},
        {"a stall of 14 s with a trickle, then a burst",
         {{100000, 100000, 100000},
          {100100, 104000, 100100},
          {100200, 110000, 100200},
          {100300, 114000, 100300},
          {104000, 114200, 104000},
          {110000, 114400, 110000},
          {114500, 114600, 114500}},
         0},
        {"a delay that lasts past 10 s of the device's time",
         {{100000, 100000, 100000},
          {100500, 104500, 100500},    // late: held from here
          {110500, 114500, 110500},    // 10 s of it
          {110520, 114520, 114520},    // past the hold: synchronised
          {111020, 115020, 115020}},   // and followed from there
         1},
        {"the first frame is late", {{100000, 105000, 105000}, {100500, 105500, 105500}}, 1},
        {"an early frame", {{100000, 100000, 100000}, {103000, 100500, 100500}}, 1},
        {"a step back beyond the bound", {{100000, 100000, 100000}, {60000, 100500, 100500}}, 1},
        {"the device clock steps 10 s back",
         {{100000, 100000, 100000}, {100500, 100500, 100500}, {90500, 101000, 101000}, {91000, 101500, 101500}},
         1},
    };
    for (const Case& c : cases) {
        utils::TimeShift ts(c.name);
        ts.Reset(true, 2000);
        ts.SetLateHold(10000, 30000);
        for (const Step& s : c.steps) EXPECT_EQ(ts.FrameToLocalTime(s.frame, s.local), s.expected) << c.name << " " << s.frame;
        EXPECT_EQ(ts.GetSyncCount(), c.syncs) << c.name;
    }
    // Without the hold a late frame is synchronised at once, as before.
    utils::TimeShift plain("plain");
    EXPECT_EQ(plain.FrameToLocalTime(100000, 100000), 100000);
    EXPECT_EQ(plain.FrameToLocalTime(100500, 104500), 104500);
}

TEST(TimeShiftTest, GivenMissingFrameTimes_WhenMapped_ThenLocalTimeOrLastPlusTwenty) {
    kvtest::LogCapture log({"utils"});
    utils::TimeShift ts("cam");
    EXPECT_EQ(ts.FrameToLocalTime(0, 5000), 5000);
    EXPECT_TRUE(log.Contains("<cam> Incorrect frame time = 0"));
    EXPECT_EQ(ts.FrameToLocalTime(-1, 4000), 5020);  // last result not below local time
    EXPECT_EQ(ts.FixIncorrectFrameTime(123, 1), 123);

    utils::TimeShift off("off");
    off.Reset(false, 2000);
    EXPECT_EQ(off.FrameToLocalTime(7, 9999999), 7);
    EXPECT_EQ(off.FrameToLocalTime(0, 800), 800);
    EXPECT_EQ(off.GetSyncCount(), 0u);

    const long long before = utils::GetLocalTimeInMs();
    utils::TimeShift now("now");
    const std::int64_t mapped = now.FrameToLocalTime(0, 0);  // 0 local time means now
    EXPECT_GE(mapped, before);
    EXPECT_LE(mapped, utils::GetLocalTimeInMs());
}

}  // namespace
