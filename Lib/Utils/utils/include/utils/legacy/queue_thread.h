// A FIFO of items served one at a time by a worker thread that starts with
// the first item and ends by itself after an idle time-out.
//
// Threading: AddToQueue and StopQueue may be called from any thread but the
// worker; the callback runs on the worker without any lock of the queue, so
// items of one queue never overlap. WaitWorker joins the worker and must not
// be called from it. The destructor stops the queue and waits for the worker.
#pragma once

#include <cstdint>
#include <deque>

#include <orvlog/logger.h>

#include "utils/legacy/ccdll_logger.h"
#include "utils/legacy/thread.h"
#include "utils/mutex.h"

#define KV_QUEUE_LOG(sev) ORV_LOG(ccdll, ::orvlog::sev)

template <class T>
class CQueueThreadCallback {
public:
    virtual ~CQueueThreadCallback() {}
    // Serves one item; false drops everything still queued and ends the worker.
    virtual bool ProcessQueueThread(T item) = 0;
};

template <class T>
class CQueueThread {
public:
    CQueueThread() {}
    virtual ~CQueueThread() {
        {
            CMutexLocker lock(&queueLock_);
            stopped_ = 1;
            dropPending_ = 1;
            WakeLocked();
        }
        worker_.WaitThread();
    }
    CQueueThread(const CQueueThread&) = delete;
    CQueueThread& operator=(const CQueueThread&) = delete;

    // Opens the queue. idleTimeoutMs: -1 the worker never ends by itself,
    // 0 it ends as soon as the queue is empty. maxItems: how many items may
    // wait at once (0: no limit); AddToQueue refuses beyond it.
    void Open(CQueueThreadCallback<T>* callback, int idleTimeoutMs, size_t maxItems) {
        CMutexLocker lock(&queueLock_);
        callback_ = callback;
        idleTimeoutMs_ = idleTimeoutMs;
        maxItems_ = maxItems;
        stopped_ = 0;
        dropPending_ = 0;
    }

    bool AddToQueue(const T& item) {
        CMutexLocker lock(&queueLock_);
        if (!callback_) {
            KV_QUEUE_LOG(Warning) << "CQueueThread::AddToQueue: failed! init callback first!";
            return false;
        }
        if (stopped_) {
            KV_QUEUE_LOG(Debug) << "CQueueThread::AddToQueue: queue stopped";
            return false;
        }
        if (maxItems_ && items_.size() >= maxItems_) {
            KV_QUEUE_LOG(Debug) << "CQueueThread::AddToQueue: queue full (" << items_.size() << " items)";
            return false;
        }
        items_.push_back(item);
        WakeLocked();
        if (threadActive_) return true;
        KV_QUEUE_LOG(Trace) << "CQueueThread::AddToQueue: wait active thread begin";
        // The previous worker has left its loop (it cleared threadActive_
        // under this lock and takes it no more).
        worker_.WaitThread();
        KV_QUEUE_LOG(Trace) << "CQueueThread::AddToQueue: wait active thread end";
        threadActive_ = 1;
        if (!worker_.CreateThread(&CQueueThread::ThreadFunc, this)) {
            threadActive_ = 0;
            KV_QUEUE_LOG(Error) << "CQueueThread::AddToQueue: failed!";
            return false;
        }
        return true;
    }

    // Asks the worker to end: after the queued items, or at once after the
    // item in hand when dropPending is set (the queued items are discarded).
    // Every later AddToQueue is refused.
    void StopQueue(bool dropPending = false) {
        CMutexLocker lock(&queueLock_);
        KV_QUEUE_LOG(Trace) << "CQueueThread::StopQueue";
        if (!callback_) {
            KV_QUEUE_LOG(Error) << "CQueueThread::StopQueue: failed! Either already stopped or init callback first!";
            return;
        }
        stopped_ = 1;
        if (dropPending) {
            dropPending_ = 1;
            items_.clear();
        }
        WakeLocked();
    }

    void WaitWorker() { worker_.WaitThread(); }

    size_t Size() {
        CMutexLocker lock(&queueLock_);
        return items_.size();
    }
    bool IsWorkerActive() {
        CMutexLocker lock(&queueLock_);
        return threadActive_ != 0;
    }

private:
    static uint32_t ThreadFunc(void* self) {
        static_cast<CQueueThread*>(self)->ProcessorThread();
        return 0;
    }

    // Under the queue lock.
    void WakeLocked() { wake_.SetCondition(); }

    void ProcessorThread() {
        KV_QUEUE_LOG(Trace) << "CQueueThread::ProcessorThread: started";
        CMutexLocker lock(&queueLock_, true);
        while (true) {
            if (items_.empty() || dropPending_) {
                if (stopped_) {
                    KV_QUEUE_LOG(Debug) << "CQueueThread::ProcessorThread: stop";
                    break;
                }
                if (idleTimeoutMs_ == 0) break;
                wake_.ResetCondition();
                const int timeoutMs = idleTimeoutMs_;
                lock.Unlock();
                uint32_t timedOut = 0;
                if (timeoutMs < 0)
                    wake_.WaitCondition();
                else
                    wake_.WaitCondition(timeoutMs, &timedOut);
                lock.Lock();
                if (timedOut && items_.empty() && !stopped_) {
                    KV_QUEUE_LOG(Debug) << "CQueueThread::ProcessorThread: wait queue timeout";
                    break;
                }
                continue;  // a wake-up that brought nothing waits again
            }
            T item = items_.front();
            items_.pop_front();
            CQueueThreadCallback<T>* callback = callback_;
            lock.Unlock();
            const bool carryOn = callback->ProcessQueueThread(item);
            lock.Lock();
            if (!carryOn) {
                KV_QUEUE_LOG(Warning) << "CQueueThread::ProcessorThread: ProcessQueue has returned FALSE";
                items_.clear();
                break;
            }
        }
        threadActive_ = 0;
        lock.Unlock();
        KV_QUEUE_LOG(Trace) << "CQueueThread::ProcessorThread: finished";
    }

    CQueueThreadCallback<T>* callback_ = nullptr;
    int idleTimeoutMs_ = -1;
    size_t maxItems_ = 0;
    CThread worker_;
    utils::ThreadMutex queueLock_;
    int threadActive_ = 0;
    std::deque<T> items_;
    CConditionWait wake_;
    int stopped_ = 1;
    int dropPending_ = 0;
};

#undef KV_QUEUE_LOG
