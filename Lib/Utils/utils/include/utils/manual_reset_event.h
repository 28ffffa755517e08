<<<<<<< HEAD
// An event that stays set once set: Set wakes every waiter, and every later
// wait returns at once. Any thread may set or wait.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
=======
// An event that stays set until it is reset: one side sets it, any number of
// threads wait for it with a limit. Every operation may be called from any
// thread; waiters are woken with a notify-all.
#pragma once

#include "utils/condition_variable.h"
#include "utils/mutex.h"
>>>>>>> main

namespace utils {

class ManualResetEvent {
public:
<<<<<<< HEAD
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
=======
    explicit ManualResetEvent(bool set = false) : set_(set) {}
    ManualResetEvent(const ManualResetEvent&) = delete;
    ManualResetEvent& operator=(const ManualResetEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    // 0 when the event is set on entry or becomes set before ms have passed,
    // 1 when the time ran out with the event clear. Below 1 ms it only looks.
    int WaitFor(long long ms) const;

private:
    mutable Mutex mutex_;
    mutable ConditionVariable cond_;
    bool set_;
};

// Base of classes that are neither copied nor assigned.
class Noncopyable {
protected:
    Noncopyable() = default;
    ~Noncopyable() = default;

public:
    Noncopyable(const Noncopyable&) = delete;
    Noncopyable& operator=(const Noncopyable&) = delete;
>>>>>>> main
};

}  // namespace utils
