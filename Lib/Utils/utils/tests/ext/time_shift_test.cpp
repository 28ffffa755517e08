#include <gtest/gtest.h>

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
