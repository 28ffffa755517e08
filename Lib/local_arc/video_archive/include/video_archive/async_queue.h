// A value queue drained by one background thread: AddValue may be called from
// any thread; the handler runs on the queue's thread, one value at a time, in
// the order added. StopAndWait (also run by the destructor) refuses further
// values, lets the thread handle every value queued before, and returns when
// the thread has ended. It must not be called from the handler. A queue made
// with a batch handler hands it everything queued since its last call, in
// order, at once (so that it can apply them together).
#pragma once

#include <cassert>
#include <exception>
#include <vector>

#include <boost/bind/bind.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <utils/async_task.h>
#include <utils/condition_variable.h>
#include <utils/logging.h>
#include <utils/mutex.h>

namespace utils {

template <class T>
class AsyncQueue {
public:
    typedef boost::function<void(const T&)> Handler;
    typedef boost::function<void(const std::vector<T>&)> BatchHandler;

    AsyncQueue(const Handler& handler, unsigned batchCapacity)
        : stopped_(false), batchCapacity_(batchCapacity), handler_(handler) {
        assert(!handler_.empty() && "func_");
        task_ = InvokeAsyncTask(boost::bind(&AsyncQueue::BackgroundLoop, this));
    }

    struct Batches {};
    AsyncQueue(Batches, const BatchHandler& handler, unsigned batchCapacity)
        : stopped_(false), batchCapacity_(batchCapacity), batchHandler_(handler) {
        assert(!batchHandler_.empty() && "func_");
        task_ = InvokeAsyncTask(boost::bind(&AsyncQueue::BackgroundLoop, this));
    }

    // A queue that cannot be drained would lose values silently: end the process instead.
    ~AsyncQueue() {
        try {
            StopAndWait();
        } catch (...) {
            std::terminate();
        }
    }

    AsyncQueue(const AsyncQueue&) = delete;
    AsyncQueue& operator=(const AsyncQueue&) = delete;

    // false once the queue is stopped; the value is then dropped.
    bool AddValue(const T& value) {
        UniqueLock<Mutex> lock(mutex_);
        if (stopped_) return false;
        pending_.push_back(value);
        cond_.NotifyOne();
        return true;
    }

    void StopAndWait() {
        if (!task_ || task_->IsReady()) {
            UniqueLock<Mutex> lock(mutex_);
            stopped_ = true;
            if (!task_) return;
        }
        {
            UniqueLock<Mutex> lock(mutex_);
            stopped_ = true;
            cond_.NotifyOne();
        }
        if (task_) task_->Wait();
    }

    bool IsStopped() const {
        UniqueLock<Mutex> lock(const_cast<Mutex&>(mutex_));
        return stopped_;
    }

private:
    void BackgroundLoop() {
        for (;;) {
            std::vector<T> batch;
            batch.reserve(batchCapacity_);
            bool last = false;
            {
                UniqueLock<Mutex> lock(mutex_);
                while (pending_.empty() && !stopped_) cond_.Wait(lock);
                if (pending_.empty()) last = true;
                else batch.swap(pending_);
            }
            if (last) return;
            if (batchHandler_) {
                Run([&] { batchHandler_(batch); });
                continue;
            }
            for (const T& value : batch) Run([&] { handler_(value); });
        }
    }

    template <class F>
    static void Run(const F& f) {
        try {
            f();
        } catch (const std::exception& e) {
            UTILS_LOG_ERROR("async_queue") << "error = " << e.what();
        } catch (...) {
            UTILS_LOG_ERROR("async_queue") << "unknown error";
        }
    }

    Mutex mutex_;
    ConditionVariable cond_;
    bool stopped_;
    std::vector<T> pending_;
    unsigned batchCapacity_;
    Handler handler_;
    BatchHandler batchHandler_;
    boost::shared_ptr<AsyncTaskResult> task_;
};

}  // namespace utils
