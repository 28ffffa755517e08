// An event that stays set once set: Set wakes every waiter, and every later
// wait returns at once. Any thread may set or wait.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace utils {

class ManualResetEvent {
public:
    void Set() {
        std::lock_guard<std::mutex> lock(mutex_);
        set_ = true;
        cv_.notify_all();
    }
    bool IsSet() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return set_;
    }
    // 0 once the event is set (also when it already was), 1 when the time-out passed first.
    int WaitFor(unsigned long ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return set_; }) ? 0 : 1;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool set_ = false;
};

}  // namespace utils
