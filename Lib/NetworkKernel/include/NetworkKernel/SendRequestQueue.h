// A bounded ring of preallocated outgoing items for one kernel connection.
// Any thread queues items (EnterSendData ... LeaveSendData, with the queue's
// recursive lock held in between); they leave one at a time, in order, on the
// kernel's I/O thread, only while the connection writes nothing else. The
// owner forwards its send completions to OnSendComplete, destroys the ring
// (Destroy) before it goes itself, and outlives its connection: a pending
// send-finished event refers to the queue.
#pragma once

#include <cstdint>
#include <vector>

#include "NetworkKernel/ConnectionData.h"
#include "NetworkKernel/NetworkKernel.h"
#include "utils/legacy/ccdll_logger.h"
#include "utils/legacy/thread.h"

#include <orvlog/logger.h>

template <class T>
class CSendRequestQueueCallback {
public:
    virtual ~CSendRequestQueueCallback() {}
    virtual T* OnNewSendData() = 0;
    virtual void OnDeleteSendData(T* item) = 0;
    // Hands the item's bytes to the kernel; non-zero when the send started.
    virtual int SendNextData(T* item) = 0;
};

template <class T>
class CSendRequestQueue : public CUserCallbackComplete {
public:
    CSendRequestQueue() {}
    ~CSendRequestQueue() override {}
    CSendRequestQueue(const CSendRequestQueue&) = delete;
    CSendRequestQueue& operator=(const CSendRequestQueue&) = delete;

    int Create(CConnectionData* connection, unsigned int count, CSendRequestQueueCallback<T>* callback) {
        CMutexLocker lock(&lock_);
        Destroy();
        if (count < 2) {
            ORV_LOG(ccdll, ::orvlog::Warning) << "CSendRequestQueue::Create: queue count have to be greater than 1!";
            return 0;
        }
        if (!connection) {
            ORV_LOG(ccdll, ::orvlog::Error) << "CSendRequestQueue::Create: connection data param wrong!";
            return 0;
        }
        count_ = count;
        callback_ = callback;
        connection_ = connection;
        kernel_ = connection->m_lpNetworkKernel;
        ring_.assign(count, nullptr);
        for (unsigned int i = 0; i < count; ++i) {
            ring_[i] = callback->OnNewSendData();
            if (!ring_[i]) {
                ORV_LOG(ccdll, ::orvlog::Error) << "CSendRequestQueue::Create: Send data element memory allocation error!";
                Destroy();
                return 0;
            }
        }
        Reset();
        return 1;
    }

    // The next free item, with the lock held; null (lock released) when the
    // ring is full, counting the item in flight.
    T* EnterSendData() {
        lock_.Lock();
        if (!ring_.empty() && !IsOccupied(write_)) return ring_[write_];
        ORV_LOG(ccdll, ::orvlog::Warning) << "CSendRequestQueue::EnterSendData: Queue overflow!";
        lock_.Unlock();
        return nullptr;
    }

    void LeaveSendData() {
        if (read_ < 0) read_ = static_cast<int>(write_);
        write_ = Next(write_);
        ++queued_;
        Schedule();
        lock_.Unlock();
    }

    // Gives the item taken by EnterSendData back unsent, and the lock.
    void CancelSendData() { lock_.Unlock(); }

    // Queues the send event again for items that wait without one (the
    // kernel's event queue was full when they came).
    void Kick() {
        CMutexLocker lock(&lock_);
        if (queued_) Schedule();
    }

    int OnSendComplete() {
        CMutexLocker lock(&lock_);
        if (ring_.empty()) return 1;
        const bool writing = IsBusySending(connection_);
        if (!writing) inFlight_ = -1;
        if (read_ < 0) {
            scheduled_ = 0;
            return 1;
        }
        if (writing) return 1;
        if (!callback_->SendNextData(ring_[read_])) {
            // The owner's SendNextData says what failed.
            ORV_LOG(ccdll, ::orvlog::Debug) << "CSendRequestQueue::OnSendComplete: SendNextData() = FALSE!";
            return 0;
        }
        inFlight_ = read_;
        --queued_;
        read_ = queued_ ? static_cast<int>(Next(static_cast<unsigned>(read_))) : -1;
        return 1;
    }

    void OnUserCallbackComplete(unsigned int, CallbackUserData*) override {
        if (!OnSendComplete())
            ORV_LOG(ccdll, ::orvlog::Warning) << "CSendRequestQueue::OnUserCallbackComplete: Send complete error!";
    }

    void Reset() {
        CMutexLocker lock(&lock_);
        scheduled_ = 0;
        eventId_ = kNkEventNone;
        read_ = -1;
        write_ = 0;
        queued_ = 0;
        inFlight_ = -1;
    }

    void Destroy() {
        CMutexLocker lock(&lock_);
        for (T*& item : ring_) {
            if (item && callback_) callback_->OnDeleteSendData(item);
            item = nullptr;
        }
        ring_.clear();
        callback_ = nullptr;
        connection_ = nullptr;
        kernel_ = nullptr;
        read_ = -1;
        write_ = 0;
        queued_ = 0;
        inFlight_ = -1;
    }

    unsigned int Count() const { return count_; }
    // Nothing queued and nothing being written.
    bool Idle() {
        CMutexLocker lock(&lock_);
        return queued_ == 0 && !(connection_ && IsBusySending(connection_));
    }

private:
    void Schedule() {
        if (scheduled_ || !kernel_) return;
        eventId_ = kernel_->SetUserCallbackCompleteSendEvent(this, 1, connection_, nullptr, eventId_);
        // 0: no event was queued; the next item or Kick tries again.
        scheduled_ = eventId_ != kNkEventNone;
    }

    unsigned Next(unsigned i) const { return (i + 1) % static_cast<unsigned>(ring_.size()); }
    // Queued (between read and write) or in flight.
    bool IsOccupied(unsigned i) const {
        if (static_cast<int>(i) == inFlight_) return true;
        return queued_ == ring_.size() || (read_ >= 0 && queued_ > 0 &&
                                           ((i + ring_.size() - static_cast<unsigned>(read_)) % ring_.size()) < queued_);
    }

    unsigned int count_ = 0;
    CSendRequestQueueCallback<T>* callback_ = nullptr;
    CConnectionData* connection_ = nullptr;
    CNetworkKernelBase* kernel_ = nullptr;
    std::vector<T*> ring_;
    unsigned write_ = 0;
    int read_ = -1;
    unsigned queued_ = 0;
    int inFlight_ = -1;
    utils::ThreadMutex lock_;
    NkEventId eventId_ = kNkEventNone;
    uint32_t scheduled_ = 0;
};
