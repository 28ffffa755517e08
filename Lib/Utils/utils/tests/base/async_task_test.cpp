#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kvtest/kvtest.h"
#include "utils/async_task.h"
#include "utils/thread_join.h"
#include "utils/thread_semaphore.h"
#include "utils/time.h"

namespace {

TEST(AsyncTaskTest, ResultTellsHowTheTaskEnded) {
    struct Case {
        const char* name;
        boost::function<void()> fn;
        bool exception;
    } cases[] = {
        {"returns", [] {}, false},
        {"throws std", [] { throw std::runtime_error("boom"); }, true},
        {"throws int", [] { throw 7; }, true},
        {"empty function", boost::function<void()>(), true},
    };
    for (const Case& c : cases) {
        boost::shared_ptr<utils::AsyncTaskResult> r = utils::InvokeAsyncTask(c.fn);
        r->Wait();
        EXPECT_TRUE(r->IsReady()) << c.name;
        EXPECT_EQ(c.exception, r->IsException()) << c.name;
        r->Wait();  // already waited: returns at once
    }
}

TEST(AsyncTaskTest, GivenRunningTask_ThenNotReadyUntilItEnds) {
    utils::ThreadSemaphore release(0);
    boost::shared_ptr<utils::AsyncTaskResult> r =
        utils::InvokeAsyncTask([&] { release.Wait(20000); });
    EXPECT_FALSE(r->IsReady());
    release.Post();
    EXPECT_TRUE(kvtest::WaitUntil([&] { return r->IsReady(); }));
    r->Wait();
    EXPECT_FALSE(r->IsException());
}

TEST(AsyncTaskTest, GivenResultDroppedWithoutWait_ThenTaskIsJoinedFirst) {
    utils::ThreadSemaphore release(0);
    std::atomic<bool> ended{false};
    utils::Thread dropper([&] {
        boost::shared_ptr<utils::AsyncTaskResult> r = utils::InvokeAsyncTask([&] {
            release.Wait(20000);
            ended = true;
        });
    });  // the result goes here while the task still runs
    release.Post();
    dropper.Join();
    EXPECT_TRUE(ended.load());
}

TEST(AsyncTimerTest, GivenNoFirstDelay_ThenCallsAtOnceUntilCallbackDeclines) {
    utils::ThreadSemaphore thirdCall(0);
    std::atomic<int> calls{0};
    boost::shared_ptr<utils::AsyncTimerCtl> timer =
        utils::StartAsyncTimer(0, 0, [&](unsigned*) {
            if (++calls < 3) return true;
            thirdCall.Post();
            return false;
        });
    ASSERT_TRUE(thirdCall.Wait(20000));
    timer->Stop();
    EXPECT_EQ(3, calls.load());
    timer->Stop();  // a second stop does nothing
}

TEST(AsyncTimerTest, CallbackSetsTheNextPause) {
    std::vector<long long> at;
    utils::ThreadSemaphore second(0);
    boost::shared_ptr<utils::AsyncTimerCtl> timer =
        utils::StartAsyncTimer(0, 3600 * 1000, [&](unsigned* pauseMs) {
            at.push_back(utils::GetMonotonicTimeInMs());
            *pauseMs = 50;
            if (at.size() < 2) return true;
            second.Post();
            return false;
        });
    // With the original hour-long pause the second call would never come.
    ASSERT_TRUE(second.Wait(20000));
    timer->Stop();
    ASSERT_EQ(2u, at.size());
    EXPECT_GE(at[1] - at[0], 50);
}

TEST(AsyncTimerTest, GivenAWake_ThenTheCallRunsAtOnce_AndWakesDuringACallMakeOneMore) {
    utils::ThreadSemaphore called(0), release(0);
    std::atomic<int> calls{0};
    boost::shared_ptr<utils::AsyncTimerCtl> timer =
        utils::StartAsyncTimer(3600 * 1000, 3600 * 1000, [&](unsigned*) {
            const int n = ++calls;
            called.Post();
            if (n == 1) release.Wait(20000);
            return true;
        });
    timer->Wake();  // cuts the hour-long first delay short
    ASSERT_TRUE(called.Wait(20000));
    for (int i = 0; i < 3; ++i) timer->Wake();
    release.Post();
    ASSERT_TRUE(called.Wait(20000));  // the wakes of the call make one more, at once
    EXPECT_FALSE(called.Wait(300));
    EXPECT_EQ(2, calls.load());
    const long long start = utils::GetMonotonicTimeInMs();
    timer->Stop();
    EXPECT_LT(utils::GetMonotonicTimeInMs() - start, 5000);
}

TEST(AsyncTimerTest, GivenFirstDelayPending_WhenStopped_ThenReturnsAtOnceWithoutCall) {
    std::atomic<int> calls{0};
    boost::shared_ptr<utils::AsyncTimerCtl> timer =
        utils::StartAsyncTimer(3600 * 1000, 10, [&](unsigned*) {
            ++calls;
            return true;
        });
    const long long start = utils::GetMonotonicTimeInMs();
    timer->Stop();
    EXPECT_LT(utils::GetMonotonicTimeInMs() - start, 5000);
    EXPECT_EQ(0, calls.load());
}

TEST(AsyncTimerTest, GivenCallbackRunning_WhenStopped_ThenWaitsForItAndCallsNoMore) {
    utils::ThreadSemaphore entered(0), stopping(0), release(0);
    std::atomic<int> calls{0};
    std::atomic<bool> firstCallDone{false};
    boost::shared_ptr<utils::AsyncTimerCtl> timer =
        utils::StartAsyncTimer(0, 0, [&](unsigned*) {
            if (++calls == 1) {
                entered.Post();
                release.Wait(20000);
                firstCallDone = true;
            }
            return true;
        });
    ASSERT_TRUE(entered.Wait(20000));
    bool doneWhenStopReturned = false;
    int callsWhenStopReturned = 0;
    utils::Thread stopper([&] {
        stopping.Post();
        timer->Stop();
        doneWhenStopReturned = firstCallDone;
        callsWhenStopReturned = calls;
    });
    ASSERT_TRUE(stopping.Wait(20000));
    release.Post();
    stopper.Join();
    EXPECT_TRUE(doneWhenStopReturned);
    EXPECT_EQ(callsWhenStopReturned, calls.load());
}

// The owner of a timer may let it go from the callback, as an object that
// holds its own timer does when a tick drops its last reference: the timer
// thread ends when the callback returns and calls nothing more (it used to
// free what the timer thread still read).
TEST(AsyncTimerTest, GivenTheCallbackDestroyingItsTimer_ThenTheThreadEndsAfterItWithoutAnotherCall) {
    auto threads = [] { return kvtest::FilesIn("/proc/self/task").size(); };
    // ThreadSanitizer's runtime starts a thread of its own at the process's
    // first thread creation: one made and joined first keeps it out of the
    // count.
    std::thread([] {}).join();
    // The thread that joins the timer's, made on the first thread handed to
    // it, stays: a thread that joins itself makes it first.
    {
        std::mutex started;
        std::thread self;
        std::atomic<bool> handed{false};
        {
            std::lock_guard<std::mutex> l(started);
            self = std::thread([&] {
                std::lock_guard<std::mutex> l2(started);
                utils::JoinThread(self);
                handed = true;
            });
        }
        ASSERT_TRUE(kvtest::WaitUntil([&] { return handed && utils::ThreadsLeftToJoin() == 0; }));
    }
    const size_t before = threads();
    std::mutex m;
    boost::shared_ptr<utils::AsyncTimerCtl> timer;
    std::atomic<int> calls{0};
    std::atomic<bool> destroyed{false};
    {
        // The first call waits for the timer to be stored.
        std::lock_guard<std::mutex> l(m);
        timer = utils::StartAsyncTimer(0, 0, [&](unsigned*) {
            ++calls;
            boost::shared_ptr<utils::AsyncTimerCtl> last;
            {
                std::lock_guard<std::mutex> l2(m);
                last.swap(timer);
            }
            last.reset();
            destroyed = true;
            return true;
        });
    }
    ASSERT_TRUE(kvtest::WaitUntil([&] { return destroyed.load(); }));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return threads() == before; }));
    EXPECT_EQ(1, calls.load());
}

TEST(AsyncTimerTest, GivenEmptyCallback_ThenNoThreadAndStopDoesNothing) {
    boost::shared_ptr<utils::AsyncTimerCtl> timer =
        utils::StartAsyncTimer(0, 0, boost::function<bool(unsigned*)>());
    timer->Stop();
    timer.reset();
}

}  // namespace
