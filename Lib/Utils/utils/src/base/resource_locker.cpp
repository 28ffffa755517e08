#include "utils/resource_locker.h"

#include <cassert>
#include <cstdint>
#include <cstdlib>

#include "utils/condition_variable.h"
#include "utils/mutex.h"
#include "utils/time.h"

namespace utils {

struct ResourceLocker::Private {
    explicit Private(uint64_t max) : maxHolders(max) {}

    // Monotonic time of the last release; never released is its own state
    // because the monotonic clock starts at boot, not at 1970.
    long long lastRelease = 0;
    bool everReleased = false;
    mutable ThreadMutex timeMutex;

    uint64_t holders = 0;
    bool releaseEnabled = true;
    bool acquireEnabled = true;
    uint64_t maxHolders;
    mutable Mutex mutex;
    ConditionVariable acquired;  // signalled on every acquire
    ConditionVariable room;      // acquirers wait here for room
};

ResourceLocker::ResourceLocker(unsigned char maxHolders) {
    assert(maxHolders > 0 && "maxSize > 0");
    if (maxHolders == 0) std::abort();
    d_ = new Private(maxHolders);
}

ResourceLocker::~ResourceLocker() { delete d_; }

bool ResourceLocker::TryLock(unsigned ms) {
    UniqueLock<Mutex> lck(d_->mutex);
    const int32_t waitMs = static_cast<int32_t>(ms);
    const long long deadline = GetMonotonicTimeInMs() + waitMs;
    for (;;) {
        if (!d_->acquireEnabled) return false;
        if (d_->holders < d_->maxHolders) {
            ++d_->holders;
            d_->acquired.NotifyOne();
            return true;
        }
        if (waitMs <= 0) return false;
        long long left = deadline - GetMonotonicTimeInMs();
        if (left <= 0) return false;
        if (!d_->room.WaitFor(lck, static_cast<int>(left))) return false;
    }
}

void ResourceLocker::Unlock() {
    bool nowFree = false;
    {
        UniqueLock<Mutex> lck(d_->mutex);
        if (d_->releaseEnabled && d_->holders != 0) {
            --d_->holders;
            nowFree = d_->holders == 0;
            d_->room.NotifyOne();
        }
    }
    if (nowFree) {
        LockGuard<ThreadMutex> g(d_->timeMutex);
        d_->lastRelease = GetMonotonicTimeInMs();
        d_->everReleased = true;
    }
}

bool ResourceLocker::IsUnlocked(long long ms) const {
    {
        UniqueLock<Mutex> lck(d_->mutex);
        if (d_->holders != 0) return false;
    }
    LockGuard<ThreadMutex> g(d_->timeMutex);
    if (!d_->everReleased) return true;
    return std::llabs(GetMonotonicTimeInMs() - d_->lastRelease) > ms;
}

void ResourceLocker::Disable() {
    UniqueLock<Mutex> lck(d_->mutex);
    if (d_->acquireEnabled) {
        d_->acquireEnabled = false;
        d_->room.NotifyAll();
    }
}

}  // namespace utils
