// Counting semaphore with a time-limited wait on the monotonic clock.
// Post and Wait may be called from any thread.
#pragma once

#include <cstdint>

#include <pthread.h>

namespace utils {

class ThreadSemaphore {
public:
    // Throws utils::Error when the native mutex or condition cannot be made.
    explicit ThreadSemaphore(unsigned count);
    ~ThreadSemaphore();
    ThreadSemaphore(const ThreadSemaphore&) = delete;
    ThreadSemaphore& operator=(const ThreadSemaphore&) = delete;

    // Adds one and wakes one waiter; throws utils::Error on overflow.
    void Post();
    // Takes one, waiting at most ms milliseconds; false when none came in time.
    // Wait(0) only tries.
    bool Wait(unsigned ms);

private:
    pthread_mutex_t mutex_;
    pthread_cond_t cond_;
    uint32_t count_;
};

}  // namespace utils
