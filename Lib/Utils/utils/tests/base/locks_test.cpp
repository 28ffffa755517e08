#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

#include <netdb.h>

#include <gtest/gtest.h>

#include "kvtest/kvtest.h"
#include "utils/condition_variable.h"
#include "utils/error.h"
#include "utils/mutex.h"
#include "utils/resource_locker.h"
#include "utils/time.h"

namespace {

TEST(MutexTest, GivenOwnedMutex_WhenOwnerLocksAgain_ThenThrowsWithDeadlockCode) {
    utils::Mutex m;
    m.Lock();
    try {
        m.Lock();
        FAIL() << "relock did not throw";
    } catch (const utils::Error& e) {
        EXPECT_EQ(std::string("pthread_mutex_lock ret:") + std::to_string(EDEADLK), e.what());
    }
    std::thread other([&] { EXPECT_FALSE(m.TryLock()); });
    other.join();
    m.Unlock();
    EXPECT_TRUE(m.TryLock());
    m.Unlock();
}

TEST(MutexTest, GivenThreadMutexLockedTwice_WhenUnlockedOnce_ThenOtherThreadsStillBlocked) {
    utils::ThreadMutex m;
    m.Lock();
    m.Lock();
    m.Unlock();
    bool tookAfterOne = true;
    std::thread([&] { tookAfterOne = m.TryLock(); }).join();
    EXPECT_FALSE(tookAfterOne);
    m.Unlock();
    bool tookAfterTwo = false;
    std::thread([&] {
        tookAfterTwo = m.TryLock();
        if (tookAfterTwo) m.Unlock();
    }).join();
    EXPECT_TRUE(tookAfterTwo);
}

TEST(MutexTest, UniqueLockTracksOwnershipAndReleasesInDestructor) {
    utils::Mutex m;
    {
        utils::UniqueLock<utils::Mutex> lck(m);
        EXPECT_TRUE(lck.IsLocked());
        lck.Unlock();
        EXPECT_FALSE(lck.IsLocked());
        lck.Unlock();  // a second release does nothing
        lck.Lock();
        EXPECT_TRUE(lck.IsLocked());
    }
    EXPECT_TRUE(m.TryLock());
    m.Unlock();
}

TEST(SharedMutexTest, ReadersShareAndWriterExcludes) {
    utils::SharedMutex m;
    {
        utils::SharedLock<utils::SharedMutex> r1(m);
        utils::SharedLock<utils::SharedMutex> r2(m);  // a second reader does not block
        EXPECT_TRUE(r2.IsLocked());
    }
    std::atomic<bool> writerIn{false};
    utils::SharedLock<utils::SharedMutex> reader(m);
    std::thread writer([&] {
        utils::UniqueLock<utils::SharedMutex> w(m);
        writerIn = true;
    });
    EXPECT_FALSE(writerIn.load());
    reader.Unlock();
    writer.join();
    EXPECT_TRUE(writerIn.load());
}

TEST(SharedMutexRSTest, GivenReaderInside_WhenWriterWaits_ThenNewReadersWaitForWriter) {
    utils::SharedMutexRS m;
    m.LockShared();

    std::atomic<bool> writerIn{false}, writerRelease{false}, reader2In{false};
    std::thread writer([&] {
        m.Lock();
        writerIn = true;
        while (!writerRelease) std::this_thread::yield();
        m.Unlock();
    });
    // Once the writer has entered, a reader's try fails.
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        if (m.TryLockShared()) {
            m.UnlockShared();
            return false;
        }
        return true;
    }));
    EXPECT_FALSE(writerIn.load());
    EXPECT_FALSE(m.TryLock());

    std::thread reader2([&] {
        m.LockShared();
        reader2In = true;
        m.UnlockShared();
    });
    m.UnlockShared();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return writerIn.load(); }));
    EXPECT_FALSE(reader2In.load());  // the writer holds the lock
    writerRelease = true;
    writer.join();
    reader2.join();
    EXPECT_TRUE(reader2In.load());

    EXPECT_TRUE(m.TryLock());
    m.Unlock();
    m.UnlockShared();  // nobody holds it shared: nothing happens
    EXPECT_TRUE(m.TryLockShared());
    m.UnlockShared();
}

TEST(ConditionVariableTest, WaitForWithoutTimeReturnsFalseAtOnce) {
    utils::Mutex m;
    utils::ConditionVariable cv;
    utils::UniqueLock<utils::Mutex> lck(m);
    for (int ms : {0, -5}) {
        const long long start = utils::GetMonotonicTimeInMs();
        EXPECT_FALSE(cv.WaitFor(lck, ms)) << ms;
        EXPECT_LT(utils::GetMonotonicTimeInMs() - start, 1000) << ms;
    }
}

TEST(ConditionVariableTest, WaitForTimesOutAfterItsTimeOnTheMonotonicClock) {
    utils::Mutex m;
    utils::ConditionVariable cv;
    utils::UniqueLock<utils::Mutex> lck(m);
    // Stepping the wall clock must not change how long a wait lasts.
    utils::SetWallClockShiftForTests(-3600 * 1000LL);
    const long long start = utils::GetMonotonicTimeInMs();
    while (cv.WaitFor(lck, 60)) {
        // wake-ups without notification are allowed; keep waiting
    }
    const long long waited = utils::GetMonotonicTimeInMs() - start;
    utils::SetWallClockShiftForTests(0);
    EXPECT_GE(waited, 60);
    EXPECT_LT(waited, 5000);
}

TEST(ConditionVariableTest, WaitForReturnsTrueWhenNotifiedInTime) {
    utils::Mutex m;
    utils::ConditionVariable cv;
    bool flag = false;
    std::thread notifier([&] {
        utils::UniqueLock<utils::Mutex> lck(m);
        flag = true;
        cv.NotifyAll();
    });
    {
        utils::UniqueLock<utils::Mutex> lck(m);
        while (!flag) ASSERT_TRUE(cv.WaitFor(lck, 10000));
    }
    notifier.join();
}

TEST(ResourceLockerTest, GivenOneHolder_WhenFull_ThenTryFailsUntilReleased) {
    utils::ResourceLocker locker(1);
    EXPECT_TRUE(locker.IsUnlocked(1000LL * 3600 * 24 * 365));  // never held: free
    EXPECT_TRUE(locker.TryLock(0));
    EXPECT_FALSE(locker.IsUnlocked(0));
    const long long start = utils::GetMonotonicTimeInMs();
    EXPECT_FALSE(locker.TryLock(0));
    EXPECT_LT(utils::GetMonotonicTimeInMs() - start, 1000);
    locker.Unlock();
    EXPECT_FALSE(locker.IsUnlocked(100000));  // released just now
    EXPECT_TRUE(kvtest::WaitUntil([&] { return locker.IsUnlocked(20); }));
    EXPECT_TRUE(locker.TryLock(0));
    locker.Unlock();
    locker.Unlock();  // no holder: nothing happens
    EXPECT_TRUE(locker.TryLock(0));
    EXPECT_FALSE(locker.TryLock(0));
}

TEST(ResourceLockerTest, GivenWaitingAcquirer_WhenHolderReleases_ThenItGetsIn) {
    utils::ResourceLocker locker(2);
    ASSERT_TRUE(locker.TryLock(0));
    ASSERT_TRUE(locker.TryLock(0));
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = locker.TryLock(10000) ? 1 : 0; });
    locker.Unlock();
    waiter.join();
    EXPECT_EQ(1, result.load());
}

TEST(ResourceLockerTest, GivenWaitingAcquirer_WhenDisabled_ThenItFailsAtOnceAndReleaseStillWorks) {
    utils::ResourceLocker locker(1);
    ASSERT_TRUE(locker.TryLock(0));
    std::atomic<int> result{-1};
    const long long start = utils::GetMonotonicTimeInMs();
    std::thread waiter([&] { result = locker.TryLock(20000) ? 1 : 0; });
    locker.Disable();
    waiter.join();
    EXPECT_EQ(0, result.load());
    EXPECT_LT(utils::GetMonotonicTimeInMs() - start, 10000);
    locker.Unlock();
    EXPECT_TRUE(kvtest::WaitUntil([&] { return locker.IsUnlocked(-1); }));
    EXPECT_FALSE(locker.TryLock(0));
}

TEST(ErrorTest, ErrorKeepsErrnoAndTextFunctionsName) {
    errno = ENOENT;
    utils::ResourceError e("create thread error11");
    errno = 0;
    EXPECT_EQ(ENOENT, e.Errno());
    EXPECT_STREQ("create thread error11", e.what());
    errno = ENOENT;
    EXPECT_EQ("No such file or directory", utils::StrError());
    EXPECT_EQ(utils::StrError(), utils::SockStrError());
    EXPECT_EQ(std::string(gai_strerror(-2)), utils::GAIStrError(-2));
}

}  // namespace
