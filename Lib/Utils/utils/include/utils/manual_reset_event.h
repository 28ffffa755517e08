// An event that stays set until it is reset: one side sets it, any number of
// threads wait for it with a limit. Every operation may be called from any
// thread; waiters are woken with a notify-all.
#pragma once

#include "utils/condition_variable.h"
#include "utils/mutex.h"

namespace utils {

class ManualResetEvent {
public:
    explicit ManualResetEvent(bool set = false) : set_(set) {}
    ManualResetEvent(const ManualResetEvent&) = delete;
    ManualResetEvent& operator=(const ManualResetEvent&) = delete;

    void Set();
    // Set, with the waiters woken after the lock is released, so that a woken
    // waiter does not go back to sleep on the lock its setter still holds.
    // Only for callers that keep the event alive until this returns, even
    // when a waiter returns first (Set itself leaves the event alone once it
    // unlocks).
    void SetAndWakeAfterUnlock();
    void Reset();
    bool IsSet() const;
    // 0 when the event is set on entry or becomes set before ms have passed,
    // 1 when the time ran out with the event clear. Below 1 ms it only looks.
    int WaitFor(long long ms) const;
    // Waits, without a limit, until the event is set.
    void Wait() const;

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
};

}  // namespace utils
