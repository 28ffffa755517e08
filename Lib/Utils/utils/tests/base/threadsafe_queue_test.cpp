#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kvtest/kvtest.h"
#include "utils/single_value_list.h"
#include "utils/threadsafe_queue.h"
#include "utils/time.h"

namespace {

using utils::tsq::Error;
using utils::tsq::OverflowPolicy;
using utils::tsq::UnderflowPolicy;
using Queue = utils::tsq::ThreadsafeQueue<int>;

std::vector<int> QueueContents(Queue& q, unsigned long* maxSize = nullptr) {
    Queue::Lock lock(q);
    if (maxSize != nullptr) *maxSize = lock.MaxSize();
    return std::vector<int>(lock.Data().begin(), lock.Data().end());
}

TEST(ThreadsafeQueueTest, GivenFullQueue_WhenPushUnsafe_ThenPolicyDecides) {
    struct Case {
        const char* name;
        OverflowPolicy policy;
        unsigned ms;
        Error result;
        std::vector<int> contents;
        unsigned long maxSize;
    } cases[] = {
        {"fail", OverflowPolicy::kFail, 0, Error::kOverflow, {1, 2}, 2},
        {"replace last", OverflowPolicy::kReplaceLast, 0, Error::kOk, {1, 3}, 2},
        {"drop oldest", OverflowPolicy::kDropOldest, 0, Error::kOk, {2, 3}, 2},
        {"grow", OverflowPolicy::kGrow, 0, Error::kOk, {1, 2, 3}, 3},
        {"wait for 0", OverflowPolicy::kWaitFor, 0, Error::kOverflow, {1, 2}, 2},
        {"wait for negative", OverflowPolicy::kWaitFor, 0x80000000u, Error::kOverflow, {1, 2}, 2},
        {"unknown", static_cast<OverflowPolicy>(99), 0, Error::kOverflow, {1, 2}, 2},
    };
    for (const Case& c : cases) {
        Queue q(2, true, true);
        ASSERT_TRUE(q.TryPushBack(1));
        ASSERT_TRUE(q.TryPushBack(2));
        EXPECT_FALSE(q.TryPushBack(9)) << c.name;
        {
            Queue::Lock lock(q);
            EXPECT_EQ(c.result, q.PushUnsafe(lock.GetUniqueLock(), 3, Queue::BackProxy(),
                                             c.policy, c.ms, true))
                << c.name;
        }
        unsigned long maxSize = 0;
        EXPECT_EQ(c.contents, QueueContents(q, &maxSize)) << c.name;
        EXPECT_EQ(c.maxSize, maxSize) << c.name;

        // PushBack, which wakes its taker after the lock, decides the same.
        Queue other(2, true, true);
        ASSERT_TRUE(other.TryPushBack(1));
        ASSERT_TRUE(other.TryPushBack(2));
        EXPECT_EQ(c.result, other.PushBack(3, c.policy, c.ms)) << c.name;
        EXPECT_EQ(c.contents, QueueContents(other, &maxSize)) << c.name;
        EXPECT_EQ(c.maxSize, maxSize) << c.name;
    }
    Queue off(2, true, false);
    EXPECT_EQ(Error::kDisabled, off.PushBack(1, OverflowPolicy::kFail, 0));
    EXPECT_TRUE(QueueContents(off).empty());
}

TEST(ThreadsafeQueueTest, GivenFullQueue_WhenWaitForRoom_ThenTimesOutOrGetsRoom) {
    Queue q(1, true, true);
    ASSERT_TRUE(q.TryPushBack(1));
    {
        Queue::Lock lock(q);
        const long long start = utils::GetMonotonicTimeInMs();
        EXPECT_EQ(Error::kOverflow, q.PushUnsafe(lock.GetUniqueLock(), 2, Queue::BackProxy(),
                                                 OverflowPolicy::kWaitFor, 50, true));
        const long long waited = utils::GetMonotonicTimeInMs() - start;
        EXPECT_GE(waited, 50);
        EXPECT_LT(waited, 5000);
    }
    std::thread taker([&] { EXPECT_TRUE(q.PopFront(nullptr)); });
    {
        Queue::Lock lock(q);
        EXPECT_EQ(Error::kOk, q.PushUnsafe(lock.GetUniqueLock(), 2, Queue::BackProxy(),
                                           OverflowPolicy::kWaitFor, 20000, true));
    }
    taker.join();
    EXPECT_EQ(std::vector<int>{2}, QueueContents(q));
}

TEST(ThreadsafeQueueTest, ForcePushesNeverFailWhileEnabled) {
    Queue q(2, true, true);
    EXPECT_TRUE(q.ForcePushBack(1));
    EXPECT_TRUE(q.ForcePushBack(2));
    EXPECT_TRUE(q.ForcePushBack(3));  // full: the newest is overwritten
    EXPECT_EQ((std::vector<int>{1, 3}), QueueContents(q));

    EXPECT_TRUE(q.ForcePush(10, Queue::BackProxy(), [](int& newest, int v) { newest += v; }));
    EXPECT_EQ((std::vector<int>{1, 13}), QueueContents(q));
    int out = 0;
    ASSERT_EQ(Error::kOk, q.PopFront(&out, UnderflowPolicy::kNoWait, 0));
    EXPECT_TRUE(q.ForcePush(20, Queue::BackProxy(), [](int&, int) { FAIL() << "room left"; }));
    EXPECT_EQ((std::vector<int>{13, 20}), QueueContents(q));

    {
        Queue::Lock lock(q);
        lock.SetPushEnabled(false);
    }
    EXPECT_FALSE(q.ForcePushBack(4));
    EXPECT_FALSE(q.ForcePush(4, Queue::BackProxy(), [](int&, int) {}));
    EXPECT_FALSE(q.TryPushBack(4));
    Queue::Lock lock(q);
    EXPECT_EQ(Error::kDisabled, q.PushUnsafe(lock.GetUniqueLock(), 4, Queue::BackProxy(),
                                             OverflowPolicy::kGrow, 0, true));
}

TEST(ThreadsafeQueueTest, TakesFollowUnderflowPolicyAndTheirEnd) {
    Queue q(10, true, true);
    int out = 0;
    long long start = utils::GetMonotonicTimeInMs();
    EXPECT_EQ(Error::kUnderflow, q.PopFront(&out, UnderflowPolicy::kNoWait, 0));
    EXPECT_EQ(Error::kUnderflow, q.PopFront(&out, UnderflowPolicy::kWaitFor, 0));
    EXPECT_EQ(Error::kUnderflow, q.PopBack(&out, static_cast<UnderflowPolicy>(7), 1000));
    EXPECT_LT(utils::GetMonotonicTimeInMs() - start, 1000);

    start = utils::GetMonotonicTimeInMs();
    EXPECT_EQ(Error::kUnderflow, q.PopFront(&out, UnderflowPolicy::kWaitFor, 100));
    const long long waited = utils::GetMonotonicTimeInMs() - start;
    EXPECT_GE(waited, 100);
    EXPECT_LT(waited, 5000);

    for (int v : {1, 2, 3}) ASSERT_TRUE(q.TryPushBack(v));
    EXPECT_EQ(Error::kOk, q.PeekBack(&out, UnderflowPolicy::kNoWait, 0));
    EXPECT_EQ(3, out);
    EXPECT_EQ(Error::kOk, q.PopBack(&out, UnderflowPolicy::kNoWait, 0));
    EXPECT_EQ(3, out);
    EXPECT_EQ(Error::kOk, q.PopFront(&out, UnderflowPolicy::kNoWait, 0));
    EXPECT_EQ(1, out);
    EXPECT_EQ(Error::kOk, q.PopFront(nullptr, UnderflowPolicy::kNoWait, 0));
    EXPECT_EQ(std::vector<int>{}, QueueContents(q));

    for (UnderflowPolicy policy : {UnderflowPolicy::kWait, UnderflowPolicy::kWaitFor}) {
        std::thread putter([&] { q.TryPushBack(42); });
        out = 0;
        EXPECT_EQ(Error::kOk, q.PopFront(&out, policy, 20000));
        EXPECT_EQ(42, out);
        putter.join();
    }
}

TEST(ThreadsafeQueueTest, GivenBlockedTakerAndPutter_WhenDirectionsSwitchedOff_ThenBothGetDisabled) {
    Queue q(1, true, true);
    std::atomic<int> takeResult{-1};
    std::thread taker([&] {
        int out = 0;
        takeResult = static_cast<int>(q.PopFront(&out, UnderflowPolicy::kWait, 0));
    });
    {
        // Switch taking off and put an element in the same step: the taker
        // must still see kDisabled.
        Queue::Lock lock(q);
        lock.SetPopEnabled(false);
        lock.Data().push_back(5);
    }
    taker.join();
    EXPECT_EQ(static_cast<int>(Error::kDisabled), takeResult.load());
    int out = 0;
    EXPECT_EQ(Error::kDisabled, q.PopFront(&out, UnderflowPolicy::kNoWait, 0));
    EXPECT_FALSE(q.PopFront(&out));

    std::atomic<int> putResult{-1};
    std::thread putter([&] {
        Queue::Lock lock(q);
        putResult = static_cast<int>(q.PushUnsafe(lock.GetUniqueLock(), 6, Queue::BackProxy(),
                                                  OverflowPolicy::kWait, 0, true));
    });
    {
        Queue::Lock lock(q);
        lock.SetPushEnabled(false);
    }
    putter.join();
    EXPECT_EQ(static_cast<int>(Error::kDisabled), putResult.load());
}

TEST(ThreadsafeQueueTest, GivenBlockedPutter_WhenCleared_ThenItPuts) {
    Queue q(1, true, true);
    ASSERT_TRUE(q.TryPushBack(1));
    std::thread putter([&] {
        Queue::Lock lock(q);
        EXPECT_EQ(Error::kOk, q.PushUnsafe(lock.GetUniqueLock(), 2, Queue::BackProxy(),
                                           OverflowPolicy::kWait, 0, true));
    });
    q.Clear();
    putter.join();
    EXPECT_EQ(std::vector<int>{2}, QueueContents(q));
}

TEST(ThreadsafeQueueTest, GivenWaitingTakers_WhenThreeArePut_ThenAllAreWoken) {
    // A lock holder putting three at once, and PushBack, which wakes a taker
    // after releasing the lock, one at a time.
    for (const bool underLock : {true, false}) {
        Queue q(10, true, true);
        std::atomic<int> started{0}, taken{0}, failed{0};
        std::vector<std::thread> takers;
        for (int i = 0; i < 3; ++i) {
            takers.emplace_back([&] {
                ++started;
                int out = 0;
                // A taker left asleep would time out here.
                if (q.PopFront(&out, UnderflowPolicy::kWaitFor, 15000) == Error::kOk) ++taken;
                else ++failed;
            });
        }
        ASSERT_TRUE(kvtest::WaitUntil([&] { return started == 3; }));
        if (underLock) {
            Queue::Lock lock(q);
            for (int v : {1, 2, 3})
                ASSERT_EQ(Error::kOk, q.PushUnsafe(lock.GetUniqueLock(), v, Queue::BackProxy(),
                                                   OverflowPolicy::kFail, 0, false));
        } else {
            for (int v : {1, 2, 3}) ASSERT_EQ(Error::kOk, q.PushBack(v, OverflowPolicy::kFail, 0));
        }
        for (std::thread& t : takers) t.join();
        EXPECT_EQ(3, taken.load()) << underLock;
        EXPECT_EQ(0, failed.load()) << underLock;
    }
}

TEST(ThreadsafeQueueTest, LockPopFrontTakesOrWaits) {
    Queue q(2, true, true);
    ASSERT_TRUE(q.TryPushBack(1));
    int out = 0;
    {
        Queue::Lock lock(q);
        EXPECT_EQ(Error::kOk, lock.PopFront(&out, UnderflowPolicy::kNoWait, 0));
        EXPECT_EQ(1, out);
        EXPECT_EQ(Error::kUnderflow, lock.PopFront(&out, UnderflowPolicy::kNoWait, 0));
        EXPECT_EQ(Error::kUnderflow, lock.PopFront(&out, UnderflowPolicy::kWaitFor, 0));
    }
    // A putter waiting for room is woken by the slot that a Lock holder frees.
    ASSERT_TRUE(q.TryPushBack(1));
    ASSERT_TRUE(q.TryPushBack(2));
    std::thread putter([&] {
        Queue::Lock lock(q);
        EXPECT_EQ(Error::kOk, q.PushUnsafe(lock.GetUniqueLock(), 3, Queue::BackProxy(),
                                           OverflowPolicy::kWaitFor, 15000, true));
    });
    {
        Queue::Lock lock(q);
        EXPECT_EQ(Error::kOk, lock.PopFront(&out, UnderflowPolicy::kNoWait, 0));
    }
    putter.join();
    EXPECT_EQ((std::vector<int>{2, 3}), QueueContents(q));

    q.Clear();
    std::thread late([&] { q.TryPushBack(7); });
    {
        Queue::Lock lock(q);
        EXPECT_EQ(Error::kOk, lock.PopFront(&out, UnderflowPolicy::kWait, 0));
        EXPECT_EQ(7, out);
        lock.SetPopEnabled(false);
        EXPECT_EQ(Error::kDisabled, lock.PopFront(&out, UnderflowPolicy::kNoWait, 0));
    }
    late.join();
}

TEST(ThreadsafeQueueTest, SingleValueListKeepsLatestValue) {
    using Mailbox = utils::tsq::ThreadsafeQueue<std::string, utils::single_value_list<std::string>>;
    Mailbox box(1, true, true);
    std::string out;
    EXPECT_EQ(Error::kUnderflow, box.PeekBack(&out, UnderflowPolicy::kNoWait, 0));
    EXPECT_TRUE(box.TryPushBack(std::string("first")));
    EXPECT_FALSE(box.TryPushBack(std::string("second")));
    EXPECT_EQ(Error::kOk, box.PeekBack(&out, UnderflowPolicy::kNoWait, 0));
    EXPECT_EQ("first", out);
    {
        Mailbox::Lock lock(box);
        EXPECT_EQ(Error::kOk, box.PushUnsafe(lock.GetUniqueLock(), std::string("third"),
                                             Mailbox::BackProxy(), OverflowPolicy::kReplaceLast,
                                             0, true));
        EXPECT_EQ(1u, lock.Size());
    }
    EXPECT_EQ(Error::kOk, box.PopFront(&out, UnderflowPolicy::kNoWait, 0));
    EXPECT_EQ("third", out);
    EXPECT_EQ(Error::kUnderflow, box.PopFront(&out, UnderflowPolicy::kNoWait, 0));
}

}  // namespace
