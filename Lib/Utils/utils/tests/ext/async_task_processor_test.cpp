#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "kvtest/kvtest.h"
#include "utils/async_task.h"
#include "utils/async_task_processor.h"
#include "utils/threadsafe_register.h"

namespace {

using utils::AsyncTaskProcessor;

class Recorder {
public:
    void Add(int v) {
        std::lock_guard<std::mutex> g(m_);
        seen_.push_back(v);
    }
    std::vector<int> Seen() {
        std::lock_guard<std::mutex> g(m_);
        return seen_;
    }

private:
    std::mutex m_;
    std::vector<int> seen_;
};

TEST(ThreadsafeRegisterTest, GivenHeldValue_WhenPushing_ThenRefusedUntilTaken) {
    utils::ThreadsafeRegister<int> reg;
    int out = 0;
    EXPECT_FALSE(reg.TryTake(&out));
    EXPECT_TRUE(reg.TryPushBack(1));
    EXPECT_FALSE(reg.TryPushBack(2));
    EXPECT_TRUE(reg.TryTake(&out));
    EXPECT_EQ(out, 1);
    EXPECT_TRUE(reg.TryPushBack(3));
    EXPECT_TRUE(reg.TryTake(nullptr));
    EXPECT_FALSE(reg.TryTake(&out));

    // A waiting taker gets the value another thread hands over.
    std::thread producer([&] { EXPECT_TRUE(reg.TryPushBack(7)); });
    EXPECT_EQ(reg.PopFront(&out, utils::tsq::UnderflowPolicy::kWait, 0), utils::tsq::Error::kOk);
    EXPECT_EQ(out, 7);
    producer.join();
}

TEST(AsyncTaskProcessorTest, GivenStoppedProcessor_WhenPushing_ThenNothingRuns) {
    Recorder r;
    AsyncTaskProcessor p(10);
    EXPECT_FALSE(p.IsStarted());
    p.PushTask([&] { r.Add(1); });
    p.Start();
    EXPECT_TRUE(p.IsStarted());
    p.Stop();
    EXPECT_FALSE(p.IsStarted());
    EXPECT_TRUE(r.Seen().empty());
}

TEST(AsyncTaskProcessorTest, GivenQueuedTasksAndAThrowingOne_WhenStopped_ThenAllRanInOrder) {
    Recorder r;
    AsyncTaskProcessor p(65535);
    p.Start();
    p.PushTask([&] { r.Add(1); });
    p.PushTask([&] { throw std::runtime_error("bad task"); });
    p.PushTask([&] { r.Add(2); });
    p.PushTask([] { throw 42; });
    p.PushTask([&] { r.Add(3); });
    p.Stop();
    EXPECT_EQ(r.Seen(), std::vector<int>({1, 2, 3}));

    p.Start();
    p.PushTask([&] { r.Add(4); });
    p.Start();  // drains the running worker first
    p.PushTask([&] { r.Add(5); });
    p.Stop();
    EXPECT_EQ(r.Seen(), std::vector<int>({1, 2, 3, 4, 5}));
}

TEST(AsyncTaskProcessorTest, GivenFullQueue_WhenStopped_ThenNoQueuedTaskIsLost) {
    Recorder r;
    std::atomic<bool> gate(false), busy(false);
    AsyncTaskProcessor p(2);
    p.Start();
    p.PushTask([&] {
        busy = true;
        while (!gate) std::this_thread::yield();
        r.Add(1);
    });
    ASSERT_TRUE(kvtest::WaitUntil([&] { return busy.load(); }));
    p.PushTask([&] { r.Add(2); });
    p.PushTask([&] { r.Add(3); });  // the queue is full now
    std::thread stopper([&] { p.Stop(); });
    gate = true;
    stopper.join();
    EXPECT_EQ(r.Seen(), std::vector<int>({1, 2, 3}));

    // The queue keeps its capacity: a full queue still blocks pushers until
    // the worker frees a slot.
    gate = false;
    busy = false;
    p.Start();
    p.PushTask([&] {
        busy = true;
        while (!gate) std::this_thread::yield();
    });
    ASSERT_TRUE(kvtest::WaitUntil([&] { return busy.load(); }));
    p.PushTask([&] { r.Add(4); });
    p.PushTask([&] { r.Add(5); });
    std::atomic<bool> pushed(false);
    std::thread pusher([&] {
        p.PushTask([&] { r.Add(6); });
        pushed = true;
    });
    EXPECT_FALSE(kvtest::WaitUntil([&] { return pushed.load(); }, std::chrono::milliseconds(50)));
    gate = true;
    pusher.join();
    p.Stop();
    EXPECT_EQ(r.Seen(), std::vector<int>({1, 2, 3, 4, 5, 6}));
}

// A task that chains a follow-up step while another thread stops its
// processor: the stop drains it and returns (the follow-up finds no worker).
TEST(AsyncTaskProcessorTest, GivenATaskPushingWhileStopWaitsForIt_WhenStopped_ThenStopReturns) {
    Recorder r;
    std::atomic<bool> running(false), stopping(false);
    AsyncTaskProcessor p(10);
    p.Start();
    p.PushTask([&] {
        running = true;
        while (!stopping) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // Stop is waiting for this task now
        r.Add(1);
        p.PushTask([&] { r.Add(2); });
    });
    ASSERT_TRUE(kvtest::WaitUntil([&] { return running.load(); }));
    std::promise<void> stopped;
    std::thread stopper([&] {
        stopping = true;
        p.Stop();
        stopped.set_value();
    });
    if (stopped.get_future().wait_for(kvtest::Scaled(std::chrono::seconds(20))) != std::future_status::ready) {
        ADD_FAILURE() << "Stop waits for a task that waits for Stop";
        std::fflush(stdout);
        std::_Exit(1);  // both threads stay blocked: nothing would end this process
    }
    stopper.join();
    ASSERT_FALSE(r.Seen().empty());
    EXPECT_EQ(r.Seen()[0], 1);
    EXPECT_FALSE(p.IsStarted());
}

TEST(DelayedTaskTest, GivenDelayOrCancel_WhenInvoked_ThenRunsOnlyWithoutCancel) {
    std::atomic<int> runs(0);
    utils::DelayedTask now([&] { ++runs; }, 0);
    now.Invoke();
    EXPECT_EQ(runs.load(), 1);

    utils::DelayedTask cancelled([&] { ++runs; }, 0);
    cancelled.Cancel();
    cancelled.Invoke();
    EXPECT_EQ(runs.load(), 1);
    cancelled.Invoke();  // each Cancel counts once
    EXPECT_EQ(runs.load(), 2);

    // The usual use: the delay runs on a thread of its own and another
    // thread cancels it before it expires.
    utils::DelayedTask killer;
    killer.SetTask([&] { ++runs; });
    killer.SetDelay(60000);
    boost::shared_ptr<utils::AsyncTaskResult> t = utils::InvokeAsyncTask(killer.MakeCallback());
    killer.Cancel();
    t->Wait();
    EXPECT_TRUE(t->IsReady());
    EXPECT_EQ(runs.load(), 2);

    utils::DelayedTask empty;
    empty.Invoke();  // no task set: nothing to run
}

}  // namespace
