#include "device_db/reopen_scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "kvtest/kvtest.h"

namespace {

using device_db::media::ReopenScheduler;

// The entry the scheduler's thread waits on is cancelled while it waits,
// then an earlier one comes: the wait ends on time and reads nothing of the
// cancelled entry (the address sanitizer saw a wait read the freed timer);
// what was cancelled never runs, what was not runs once.
TEST(ReopenSchedulerTest, GivenTheAwaitedEntryCancelled_WhenAnotherComes_ThenOnlyThatOneRuns) {
    ReopenScheduler scheduler(1);
    std::atomic<int> far{0}, near{0}, dropped{0};
    const ReopenScheduler::Id waitedOn = scheduler.Schedule(60000, false, [&] { ++far; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the thread waits on it now
    scheduler.Cancel(waitedOn);
    const ReopenScheduler::Id soon = scheduler.Schedule(200, false, [&] { ++dropped; });
    scheduler.Cancel(soon);
    scheduler.Schedule(10, true, [&] {
        ++near;
        scheduler.ReleaseSlot();
    });
    ASSERT_TRUE(kvtest::WaitUntil([&] { return near.load() == 1; }, std::chrono::seconds(10)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(0, far.load());
    EXPECT_EQ(0, dropped.load());
    EXPECT_EQ(1, near.load());
    EXPECT_EQ(0u, scheduler.Pending());
    EXPECT_EQ(0, scheduler.SlotsInUse());
}

}  // namespace
