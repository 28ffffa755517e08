#include "utils/thread_semaphore.h"

#include <cerrno>

#include "monotonic_wait.h"
#include "utils/error.h"

namespace utils {

ThreadSemaphore::ThreadSemaphore(unsigned count) : count_(count) {
    if (pthread_mutex_init(&mutex_, nullptr) != 0)
        throw Error("ThreadSemaphore::ThreadSemaphore(): pthread_mutex_init() failed");
    if (detail::InitMonotonicCond(&cond_) != 0) {
        pthread_mutex_destroy(&mutex_);
        throw Error("ThreadSemaphore::ThreadSemaphore(): InitCondVariable() failed");
    }
}

ThreadSemaphore::~ThreadSemaphore() {
    pthread_cond_destroy(&cond_);
    pthread_mutex_destroy(&mutex_);
}

void ThreadSemaphore::Post() {
    pthread_mutex_lock(&mutex_);
    if (count_ == UINT32_MAX) {
        pthread_mutex_unlock(&mutex_);
        throw Error("ThreadSemaphore::Post(): semapthore value overflow");
    }
    ++count_;
    pthread_cond_signal(&cond_);
    pthread_mutex_unlock(&mutex_);
}

bool ThreadSemaphore::Wait(unsigned ms) {
    const timespec deadline = detail::MonotonicDeadline(ms);
    pthread_mutex_lock(&mutex_);
    while (count_ == 0) {
        int rc = pthread_cond_timedwait(&cond_, &mutex_, &deadline);
        if (rc == ETIMEDOUT) break;
        if (rc != 0) {
            pthread_mutex_unlock(&mutex_);
            throw Error("ThreadSemaphore::Wait(ms): pthread_cond_timedwait() failed");
        }
    }
    bool taken = count_ != 0;
    if (taken) --count_;
    pthread_mutex_unlock(&mutex_);
    return taken;
}

}  // namespace utils
