#include <thread>

#include <gtest/gtest.h>

#include "utils/manual_reset_event.h"
#include "utils/time.h"

TEST(ManualResetEventTest, GivenAClearEvent_WhenWaiting_ThenTimesOutOrWakesOnSetAndStaysSet) {
    utils::ManualResetEvent ev;
    EXPECT_EQ(ev.WaitFor(0), 1);
    const long long start = utils::GetMonotonicTimeInMs();
    EXPECT_EQ(ev.WaitFor(30), 1);
    EXPECT_GE(utils::GetMonotonicTimeInMs() - start, 30);

    std::thread setter([&] { ev.Set(); });
    EXPECT_EQ(ev.WaitFor(10000), 0);
    setter.join();
    EXPECT_EQ(ev.WaitFor(0), 0);  // stays set
    EXPECT_TRUE(ev.IsSet());
    ev.Reset();
    EXPECT_EQ(ev.WaitFor(0), 1);
}
