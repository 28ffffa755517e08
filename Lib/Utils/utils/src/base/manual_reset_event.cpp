#include "utils/manual_reset_event.h"

#include "utils/time.h"

namespace utils {

void ManualResetEvent::Set() {
    UniqueLock<Mutex> lock(mutex_);
    set_ = true;
    cond_.NotifyAll();
}

void ManualResetEvent::SetAndWakeAfterUnlock() {
    {
        UniqueLock<Mutex> lock(mutex_);
        set_ = true;
    }
    cond_.NotifyAll();
}

void ManualResetEvent::Reset() {
    UniqueLock<Mutex> lock(mutex_);
    set_ = false;
}

bool ManualResetEvent::IsSet() const {
    UniqueLock<Mutex> lock(mutex_);
    return set_;
}

int ManualResetEvent::WaitFor(long long ms) const {
    UniqueLock<Mutex> lock(mutex_);
    if (set_) return 0;
    if (ms < 1) return 1;
    // Deadline on the monotonic clock, so spurious wake-ups do not stretch the wait.
    const long long deadline = GetMonotonicTimeInMs() + ms;
    while (!set_) {
        const long long left = deadline - GetMonotonicTimeInMs();
        if (left <= 0) break;
        cond_.WaitFor(lock, left > 0x7fffffff ? 0x7fffffff : static_cast<int>(left));
    }
    return set_ ? 0 : 1;
}

void ManualResetEvent::Wait() const {
    UniqueLock<Mutex> lock(mutex_);
    while (!set_) cond_.Wait(lock);
}

}  // namespace utils
