// Condition variable paired with utils::Mutex. Timed waits measure against the
// monotonic clock. Every operation may be called from any thread; a failing
// native wait ends the process (std::terminate).
#pragma once

#include <pthread.h>

#include "utils/mutex.h"

namespace utils {

class ConditionVariable {
public:
    ConditionVariable();  // throws utils::Error "pthread_cond_init ret:<code>"
    ~ConditionVariable();
    ConditionVariable(const ConditionVariable&) = delete;
    ConditionVariable& operator=(const ConditionVariable&) = delete;

    void NotifyOne();
    void NotifyAll();

    // lck must hold its mutex. Wake-ups without a notification happen: callers
    // re-check their condition in a loop.
    void Wait(UniqueLock<Mutex>& lck);
    // Waits at most ms milliseconds (negative counts as 0). True when woken,
    // false when the time ran out.
    bool WaitFor(UniqueLock<Mutex>& lck, int ms);

private:
    pthread_cond_t* c_;
};

}  // namespace utils
