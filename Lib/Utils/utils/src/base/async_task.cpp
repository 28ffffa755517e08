#include "utils/async_task.h"

#include <atomic>
#include <memory>

#include "utils/thread_semaphore.h"

namespace utils {

// ---- tasks ----

AsyncTaskResult::AsyncTaskResult() : flags_(std::make_shared<Flags>()) {}

AsyncTaskResult::~AsyncTaskResult() { Wait(); }

void AsyncTaskResult::Invoke(const boost::function<void()>& fn, const std::shared_ptr<Flags>& flags) {
    bool failed = false;
    try {
        fn();
    } catch (...) {
        // Exceptions must not cross the start of a thread; the owner learns
        // only that one happened.
        failed = true;
    }
    LockGuard<ThreadMutex> g(flags->mutex);
    flags->exception = flags->exception || failed;
    flags->ready = true;
}

bool AsyncTaskResult::IsReady() const {
    LockGuard<ThreadMutex> g(flags_->mutex);
    return flags_->ready;
}

bool AsyncTaskResult::IsException() const {
    LockGuard<ThreadMutex> g(flags_->mutex);
    return flags_->exception;
}

void AsyncTaskResult::SetReady() {
    LockGuard<ThreadMutex> g(flags_->mutex);
    flags_->ready = true;
}

void AsyncTaskResult::SetException() {
    LockGuard<ThreadMutex> g(flags_->mutex);
    flags_->exception = true;
}

void AsyncTaskResult::Wait() {
    if (!taskThread_) return;
    taskThread_->Join();
    taskThread_.reset();
}

boost::shared_ptr<AsyncTaskResult> InvokeAsyncTask(const boost::function<void()>& fn) {
    boost::shared_ptr<AsyncTaskResult> result(new AsyncTaskResult);
    std::shared_ptr<AsyncTaskResult::Flags> flags = result->flags_;
    result->taskThread_.reset(new Thread([fn, flags] { AsyncTaskResult::Invoke(fn, flags); }));
    return result;
}

// ---- timers ----

struct AsyncTimerCtl::Private {
    Private(unsigned firstDelay, unsigned period, const boost::function<bool(unsigned*)>& cb)
        : stop(0), callback(cb), firstDelayMs(firstDelay), periodMs(period) {}

    void Run() {
        if (Pause(firstDelayMs)) return;
        for (;;) {
            if (!callback(&periodMs)) return;
            if (Pause(periodMs)) return;
        }
    }

    // True when stopped. A wake ends the pause; the flag goes down before
    // the callback runs, so that a wake during the call makes one more.
    bool Pause(unsigned ms) {
        if (!stop.Wait(ms)) return false;
        if (stopped.load()) return true;
        woken.store(false);
        return false;
    }

    std::unique_ptr<Thread> thread;
    ThreadSemaphore stop;  // posted by Stop, and by Wake while no wake is pending
    std::atomic<bool> stopped{false};
    std::atomic<bool> woken{false};
    ThreadMutex stopMutex;
    boost::function<bool(unsigned*)> callback;
    unsigned firstDelayMs;
    unsigned periodMs;  // written by the callback, read by the timer thread only
};

AsyncTimerCtl::AsyncTimerCtl(unsigned firstDelayMs, unsigned periodMs,
                             const boost::function<bool(unsigned*)>& callback)
    : d_(std::make_shared<Private>(firstDelayMs, periodMs, callback)) {
    if (!callback) return;
    std::shared_ptr<Private> d = d_;
    d_->thread.reset(new Thread([d] { d->Run(); }));
}

AsyncTimerCtl::~AsyncTimerCtl() { Stop(); }

void AsyncTimerCtl::Stop() {
    LockGuard<ThreadMutex> g(d_->stopMutex);
    if (!d_->thread) return;
    d_->stopped.store(true);
    d_->stop.Post();
    // Called from the callback, the timer thread sees the stop once the
    // callback returns, and is joined once it has ended: it holds Private.
    d_->thread->Join();
    d_->thread.reset();
}

void AsyncTimerCtl::Wake() {
    if (!d_->woken.exchange(true)) d_->stop.Post();
}

boost::shared_ptr<AsyncTimerCtl> StartAsyncTimer(unsigned firstDelayMs, unsigned periodMs,
                                                 const boost::function<bool(unsigned*)>& callback) {
    return boost::shared_ptr<AsyncTimerCtl>(new AsyncTimerCtl(firstDelayMs, periodMs, callback));
}

}  // namespace utils
