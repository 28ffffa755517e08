#include "utils/async_task_processor.h"

#include <boost/bind/bind.hpp>
#include <boost/shared_ptr.hpp>

#include <cassert>
#include <exception>

#include "utils/logging.h"
#include "utils/async_task.h"
#include "utils/details/scoped_logger.h"
#include "utils/mutex.h"
#include "utils/thread_semaphore.h"
#include "utils/threadsafe_queue.h"

#define ATP_COMPONENT "utils::AsyncTaskProcessor"

namespace utils {

typedef tsq::ThreadsafeQueue<boost::function<void()> > AtpTaskQueue;

struct AsyncTaskProcessor::Private {
    explicit Private(unsigned maxQueueSize) : maxQueueSize(maxQueueSize ? maxQueueSize : 1), queue(this->maxQueueSize, true, true) {}

    void Worker();
    // Called with `control` held; takes `mutex` only to hand over the stop
    // command, so tasks still draining may push (and find no worker).
    void Stop();

    // Held by Start and Stop throughout, the wait for the worker included.
    ThreadMutex control;
    // Guards `worker` and the pushes; never held while waiting for the worker.
    ThreadMutex mutex;
    unsigned long maxQueueSize;
    AtpTaskQueue queue;
    boost::shared_ptr<AsyncTaskResult> worker;
};

void AsyncTaskProcessor::Private::Worker() {
    details::ScopedLogger scope(ATP_COMPONENT, "Task processor thread");
    scope.Enter();
    for (;;) {
        boost::function<void()> task;
        if (!queue.PopFront(&task)) break;
        if (!task) break;  // the stop command
        try {
            task();
        } catch (const std::exception& e) {
            UTILS_LOG(Error, ATP_COMPONENT) << "task failed: " << e.what();
        } catch (...) {
            UTILS_LOG(Error, ATP_COMPONENT) << "task failed with an unknown exception";
        }
    }
    UTILS_LOG(Trace, ATP_COMPONENT) << "Reveived empty command. Stop task processor thread.";
}

void AsyncTaskProcessor::Private::Stop() {
    details::ScopedLogger scope(ATP_COMPONENT, "AsyncTaskProcessor::Private::Stop()");
    scope.Enter();
    boost::shared_ptr<AsyncTaskResult> ending;
    {
        LockGuard<ThreadMutex> g(mutex);
        if (!worker) return;
        // The stop command goes behind every queued task, even in a full
        // queue: growing by one slot loses nothing and does not block.
        AtpTaskQueue::Lock lock(queue);
        queue.PushUnsafe(lock.GetUniqueLock(), boost::function<void()>(), AtpTaskQueue::BackProxy(),
                         tsq::OverflowPolicy::kGrow, 0, true);
        ending.swap(worker);
    }
    // Outside `mutex`: a draining task that pushes a follow-up (as chained
    // steps do) would otherwise wait for this wait, which waits for it.
    ending->Wait();
    AtpTaskQueue::Lock lock(queue);
    lock.SetMaxSize(maxQueueSize);
}

AsyncTaskProcessor::AsyncTaskProcessor(unsigned maxQueueSize) : d_(new Private(maxQueueSize)) {}

AsyncTaskProcessor::~AsyncTaskProcessor() { Stop(); }

void AsyncTaskProcessor::Start() {
    LockGuard<ThreadMutex> c(d_->control);
    d_->Stop();
    Private* d = d_.get();
    LockGuard<ThreadMutex> g(d_->mutex);
    d_->worker = InvokeAsyncTask([d] { d->Worker(); });
}

void AsyncTaskProcessor::Stop() {
    LockGuard<ThreadMutex> c(d_->control);
    d_->Stop();
}

bool AsyncTaskProcessor::IsStarted() const {
    LockGuard<ThreadMutex> g(d_->mutex);
    return static_cast<bool>(d_->worker);
}

void AsyncTaskProcessor::PushTask(const boost::function<void()>& task) {
    assert(static_cast<bool>(task));
    LockGuard<ThreadMutex> g(d_->mutex);
    if (!d_->worker) return;
    UTILS_LOG(Trace, ATP_COMPONENT) << "Push new task!";
    AtpTaskQueue::Lock lock(d_->queue);
    d_->queue.PushUnsafe(lock.GetUniqueLock(), task, AtpTaskQueue::BackProxy(), tsq::OverflowPolicy::kWait, 0, true);
}

struct DelayedTask::Private {
    Private() : delayMs(0), cancel(0) {}
    boost::function<void()> task;
    unsigned delayMs;
    ThreadSemaphore cancel;
};

DelayedTask::DelayedTask() : d_(new Private) {}

DelayedTask::DelayedTask(const boost::function<void()>& task, unsigned delayMs) : d_(new Private) {
    d_->task = task;
    d_->delayMs = delayMs;
}

DelayedTask::~DelayedTask() {}

void DelayedTask::SetTask(const boost::function<void()>& task) { d_->task = task; }
void DelayedTask::SetDelay(unsigned delayMs) { d_->delayMs = delayMs; }

void DelayedTask::Invoke() {
    if (d_->cancel.Wait(d_->delayMs)) return;
    if (d_->task) d_->task();
}

void DelayedTask::Cancel() { d_->cancel.Post(); }

boost::function<void()> DelayedTask::MakeCallback() { return boost::bind(&DelayedTask::Invoke, this); }

}  // namespace utils
