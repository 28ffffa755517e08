#include "utils/condition_variable.h"

#include <cassert>
#include <cerrno>
#include <exception>
#include <memory>
#include <string>

#include "monotonic_wait.h"
#include "utils/error.h"

namespace utils {

ConditionVariable::ConditionVariable() {
    std::unique_ptr<pthread_cond_t> c(new pthread_cond_t);
    int rc = detail::InitMonotonicCond(c.get());
    if (rc != 0) throw Error("pthread_cond_init ret:" + std::to_string(rc));
    c_ = c.release();
}

ConditionVariable::~ConditionVariable() {
    pthread_cond_destroy(c_);
    delete c_;
}

void ConditionVariable::NotifyOne() { pthread_cond_signal(c_); }

void ConditionVariable::NotifyAll() { pthread_cond_broadcast(c_); }

void ConditionVariable::Wait(UniqueLock<Mutex>& lck) {
    assert(lck.IsLocked());
    if (pthread_cond_wait(c_, lck.GetMutex()->NativeHandle()) != 0) std::terminate();
}

bool ConditionVariable::WaitFor(UniqueLock<Mutex>& lck, int ms) {
    assert(lck.IsLocked());
    const timespec deadline = detail::MonotonicDeadline(ms);
    int rc = pthread_cond_timedwait(c_, lck.GetMutex()->NativeHandle(), &deadline);
    if (rc == 0) return true;
    if (rc == ETIMEDOUT) return false;
    std::terminate();
}

}  // namespace utils
