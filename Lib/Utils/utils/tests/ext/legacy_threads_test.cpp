// The older thread, lock, event, gate and timer classes.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "kvtest/kvtest.h"
#include "utils/legacy/thread.h"

namespace {

struct LegCounter : CCallbackSchedulerTimer {
    std::atomic<int> ticks{0};
    int keepGoingFor = 1000000;
    int lastId = -1;
    int CallbackSchedulerTimer(int id) override {
        lastId = id;
        return ++ticks < keepGoingFor ? 1 : 0;
    }
};

uint32_t LegSetFlag(void* arg) {
    static_cast<std::atomic<int>*>(arg)->store(1);
    return 7;
}

uint32_t LegWaitGate(void* arg) {
    auto* gate = static_cast<std::atomic<int>*>(arg);
    while (gate->load() == 0) std::this_thread::yield();
    return 0;
}

}  // namespace

TEST(LegacyThread, GivenFinishedThread_WhenStartedAgain_ThenSucceedsAndJoins) {
    CThread t;
    std::atomic<int> flag{0};
    EXPECT_EQ(0, t.CreateThread(nullptr, nullptr));
    ASSERT_EQ(1, t.CreateThread(&LegSetFlag, &flag));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !t.IsRunning(); }));
    EXPECT_EQ(1, flag.load());
    // Ended with nobody waiting: the object can start another thread.
    flag = 0;
    ASSERT_EQ(1, t.CreateThread(&LegSetFlag, &flag));
    t.WaitThread();
    EXPECT_EQ(1, flag.load());
    EXPECT_FALSE(t.IsRunning());
    t.WaitThread();  // nothing registered: returns at once
}

TEST(LegacyThread, GivenRunningThread_WhenStartedAgainOrDestroyed_ThenRefusedAndDestructorWaits) {
    std::atomic<int> gate{0};
    auto t = std::make_unique<CThread>();
    ASSERT_EQ(1, t->CreateThread(&LegWaitGate, &gate));
    EXPECT_EQ(0, t->CreateThread(&LegWaitGate, &gate));
    std::thread opener([&] { gate = 1; });
    t.reset();  // blocks until the function returned
    opener.join();
    EXPECT_EQ(1, gate.load());
}

TEST(LegacyLocks, MutexLockerAndEvent) {
    utils::ThreadMutex m;
    {
        CMutexLocker l(&m, false);
        EXPECT_FALSE(l.IsLocked());
        l.Lock();
        l.Lock();
        EXPECT_TRUE(l.IsLocked());
    }
    std::atomic<bool> taken{false};
    std::thread([&] {
        taken = m.TryLock();
        if (taken) m.Unlock();
    }).join();
    EXPECT_TRUE(taken);  // the locker released its single level

    CConditionWait ev;
    uint32_t timedOut = 5;
    EXPECT_EQ(0, ev.WaitCondition(0, &timedOut));
    EXPECT_EQ(1u, timedOut);
    EXPECT_EQ(0, ev.WaitCondition(-5, &timedOut));
    EXPECT_EQ(1u, timedOut);
    std::thread setter([&] { ev.SetCondition(); });
    EXPECT_EQ(1, ev.WaitCondition(10000, &timedOut));
    setter.join();
    EXPECT_EQ(0u, timedOut);
    EXPECT_EQ(1, ev.WaitCondition(0, &timedOut));  // stays set
    EXPECT_EQ(1, ev.WaitCondition());
    ev.ResetCondition();
    EXPECT_EQ(0, ev.WaitCondition(20, &timedOut));
    EXPECT_EQ(1u, timedOut);
}

TEST(LegacyLocks, ReadWriteGate) {
    CConditionReadWrite g;
    ASSERT_EQ(0, g.Create());
    EXPECT_EQ(1, g.EnterRead());
    EXPECT_EQ(1, g.EnterRead());
    std::atomic<int> writerIn{0};
    std::thread writer([&] { writerIn = g.EnterWrite() ? 1 : -1; });
    // Once the writer waits, readers are refused at once.
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        if (g.EnterRead() == 0) return true;
        g.LeaveRead();
        return false;
    }));
    EXPECT_EQ(0, g.EnterWrite());  // a second writer never queues
    g.LeaveRead();
    EXPECT_EQ(0, writerIn.load());
    g.LeaveRead();
    writer.join();
    EXPECT_EQ(1, writerIn.load());
    EXPECT_EQ(0, g.EnterRead());
    g.LeaveWrite();
    EXPECT_EQ(1, g.EnterRead());
    g.LeaveRead();
    g.Destroy();
}

TEST(LegacyTimer, GivenCallbackReturningFalse_WhenStarted_ThenCalledOnceAfterAPeriod) {
    LegCounter cb;
    cb.keepGoingFor = 1;
    CSchedulerTimer timer;
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(1, timer.Start(&cb, 50, 1000));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return cb.ticks.load() == 1; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
    EXPECT_EQ(1000, cb.lastId);
    timer.Stop();  // the thread has ended by itself; Stop still cleans up
    EXPECT_EQ(1, cb.ticks.load());
    timer.Stop();  // already stopped
    ASSERT_EQ(1, timer.Start(&cb, 10, 1));  // restartable
    timer.Stop();
}

TEST(LegacyTimer, GivenRunningTimer_WhenStopped_ThenNoMoreTicksAndStopRightAfterStartTicksNever) {
    LegCounter cb;
    CSchedulerTimer timer;
    ASSERT_EQ(1, timer.Start(&cb, 5, 0));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return cb.ticks.load() >= 3; }));
    timer.Stop();
    int after = cb.ticks.load();
    LegCounter idle;
    CSchedulerTimer quick;
    ASSERT_EQ(1, quick.Start(&idle, 60000, 0));
    quick.Stop();
    EXPECT_EQ(0, idle.ticks.load());
    EXPECT_EQ(after, cb.ticks.load());
}
