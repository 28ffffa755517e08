#include <atomic>

#include <gtest/gtest.h>
#include <unistd.h>

#include "kvtest/kvtest.h"
#include "utils/error.h"
#include "utils/thread.h"
#include "utils/thread_semaphore.h"
#include "utils/time.h"

namespace {

TEST(ThreadTest, JoinWaitsForBodyAndLaterJoinOrDetachReturnAtOnce) {
    std::atomic<int> ran{0};
    std::atomic<int> bodyTid{0};
    utils::Thread t([&] {
        bodyTid = utils::GetThisThreadId();
        ++ran;
    });
    EXPECT_FALSE(t.IsDetached());
    t.Join();
    EXPECT_EQ(1, ran.load());
    EXPECT_TRUE(t.IsDetached());
    t.Join();
    t.Detach();
    EXPECT_TRUE(t.IsDetached());
    EXPECT_NE(0, bodyTid.load());
    EXPECT_NE(utils::GetThisThreadId(), bodyTid.load());
    EXPECT_EQ(static_cast<int>(getpid()), utils::GetThisThreadId());  // main thread
}

TEST(ThreadTest, GivenDetachedOrDestroyedObject_ThenThreadRunsToItsEnd) {
    utils::ThreadSemaphore go(0), done(0);
    {
        utils::Thread t([&] {
            go.Wait(10000);
            done.Post();
        });
        t.Detach();
        t.Join();  // after Detach: returns at once
        EXPECT_TRUE(t.IsDetached());
    }
    go.Post();
    EXPECT_TRUE(done.Wait(10000));

    {
        utils::Thread t([&] {
            go.Wait(10000);
            done.Post();
        });
    }  // destroyed without Join: detached
    go.Post();
    EXPECT_TRUE(done.Wait(10000));
}

TEST(ThreadTest, SleepLastsAtLeastItsTime) {
    const long long start = utils::GetMonotonicTimeInMs();
    utils::Sleep(30);
    EXPECT_GE(utils::GetMonotonicTimeInMs() - start, 30);
}

TEST(ThreadSemaphoreTest, WaitTakesPostedCountsAndFailsAtOnceWhenEmpty) {
    utils::ThreadSemaphore s(2);
    EXPECT_TRUE(s.Wait(0));
    EXPECT_TRUE(s.Wait(0));
    const long long start = utils::GetMonotonicTimeInMs();
    EXPECT_FALSE(s.Wait(0));
    EXPECT_LT(utils::GetMonotonicTimeInMs() - start, 1000);
    s.Post();
    EXPECT_TRUE(s.Wait(0));
}

TEST(ThreadSemaphoreTest, WaitTimesOutOnMonotonicClockAndWakesOnPost) {
    utils::ThreadSemaphore s(0);
    long long start = utils::GetMonotonicTimeInMs();
    EXPECT_FALSE(s.Wait(50));
    const long long waited = utils::GetMonotonicTimeInMs() - start;
    EXPECT_GE(waited, 50);
    EXPECT_LT(waited, 5000);

    utils::Thread poster([&] { s.Post(); });
    start = utils::GetMonotonicTimeInMs();
    EXPECT_TRUE(s.Wait(20000));
    EXPECT_LT(utils::GetMonotonicTimeInMs() - start, 10000);
    poster.Join();
}

TEST(ThreadSemaphoreTest, PostAtLargestCountThrowsAndKeepsCount) {
    utils::ThreadSemaphore s(4294967295u);
    try {
        s.Post();
        FAIL() << "no overflow error";
    } catch (const utils::Error& e) {
        EXPECT_STREQ("ThreadSemaphore::Post(): semapthore value overflow", e.what());
    }
    EXPECT_TRUE(s.Wait(0));
    s.Post();  // room again
    EXPECT_TRUE(s.Wait(0));
}

}  // namespace
