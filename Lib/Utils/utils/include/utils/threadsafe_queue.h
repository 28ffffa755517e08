// The bounded producer-consumer queue of every hand-over between threads.
//
// Any number of threads may put and take at once; all state is guarded by the
// queue's mutex. Takers wait only for elements, putters only for room; every
// element put or taken wakes exactly one waiter, while Clear and switching a
// direction off (through a Lock) wake all of that direction. Timed waits run
// on the monotonic clock. The destructor wakes nobody: owners switch both
// directions off and let their threads go before destroying a queue.
#pragma once

#include <cassert>
#include <climits>
#include <cstdint>
#include <deque>
#include <utility>

#include "utils/condition_variable.h"
#include "utils/mutex.h"
#include "utils/time.h"

namespace utils {
namespace tsq {

enum class Error : int32_t {
    kOk = 0,
    kDisabled = 1,   // the direction is switched off
    kOverflow = 2,   // full, or the wait for room timed out
    kUnderflow = 3,  // empty, or the wait for an element timed out
};

// What a put does when the queue is full.
enum class OverflowPolicy : int32_t {
    kFail = 0,         // kOverflow
    kReplaceLast = 1,  // the new value replaces the element at the push end
    kDropOldest = 2,   // the element at the other end goes, the new one is put
    kGrow = 3,         // put anyway and raise the maximum to the new size
    kWaitFor = 4,      // wait for room up to the time-out
    kWait = 5,         // wait for room without limit
};

// What a take or peek does when the queue is empty.
enum class UnderflowPolicy : int32_t {
    kNoWait = 0,   // kUnderflow
    kWaitFor = 1,  // wait up to the time-out
    kWait = 2,     // wait without limit
};

template <class T, class Container = std::deque<T>>
class ThreadsafeQueue {
public:
    using value_type = T;
    using container_type = Container;

    struct BackProxy;

    // The front end of the container. Made empty it only names the end;
    // made over a container (under the queue's lock) it works on it.
    struct FrontProxy {
        using Opposite = BackProxy;
        FrontProxy() = default;
        explicit FrontProxy(Container& c) : c_(&c) {}
        template <class U>
        void Push(U&& v) const { c_->push_front(std::forward<U>(v)); }
        void Pop() const { c_->pop_front(); }
        T& Get() const { return c_->front(); }
        Container* c_ = nullptr;
    };

    struct BackProxy {
        using Opposite = FrontProxy;
        BackProxy() = default;
        explicit BackProxy(Container& c) : c_(&c) {}
        template <class U>
        void Push(U&& v) const { c_->push_back(std::forward<U>(v)); }
        void Pop() const { c_->pop_back(); }
        T& Get() const { return c_->back(); }
        Container* c_ = nullptr;
    };

    // Scoped hold of the queue's mutex. The holder may batch puts and takes
    // with notify false and change the container, the maximum and the two
    // switches directly; Notify (and the destructor) then wakes as many
    // waiters as the changes since the lock was taken call for.
    class Lock {
    public:
        explicit Lock(ThreadsafeQueue& q) : q_(&q), lock_(q.mutex_) { Snapshot(); }
        ~Lock() {
            if (lock_.IsLocked()) Notify();
        }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

        Error PopFront(T* out, UnderflowPolicy policy, unsigned ms);
        void Notify();

        UniqueLock<Mutex>& GetUniqueLock() { return lock_; }
        ThreadsafeQueue& Queue() { return *q_; }
        Container& Data() { return q_->container_; }
        std::size_t Size() const { return q_->container_.size(); }
        unsigned long MaxSize() const { return q_->maxSize_; }
        void SetMaxSize(unsigned long maxSize) {
            assert(maxSize > 0);
            q_->maxSize_ = maxSize;
        }
        bool PopEnabled() const { return q_->popEnabled_; }
        bool PushEnabled() const { return q_->pushEnabled_; }
        void SetPopEnabled(bool on) { q_->popEnabled_ = on; }
        void SetPushEnabled(bool on) { q_->pushEnabled_ = on; }

    private:
        void Snapshot() {
            size_ = q_->container_.size();
            maxSize_ = q_->maxSize_;
            popEnabled_ = q_->popEnabled_;
            pushEnabled_ = q_->pushEnabled_;
        }

        ThreadsafeQueue* q_;
        UniqueLock<Mutex> lock_;
        std::size_t size_ = 0;
        unsigned long maxSize_ = 0;
        bool popEnabled_ = false;
        bool pushEnabled_ = false;
    };

    // maxSize > 0; ULONG_MAX means unbounded.
    ThreadsafeQueue(unsigned long maxSize, bool popEnabled, bool pushEnabled)
        : popEnabled_(popEnabled), pushEnabled_(pushEnabled), maxSize_(maxSize) {
        assert(maxSize > 0 && "maxSize > 0");
    }
    ThreadsafeQueue(const ThreadsafeQueue&) = delete;
    ThreadsafeQueue& operator=(const ThreadsafeQueue&) = delete;

    // Puts at the back when enabled and not full; otherwise false, value untouched.
    template <class U>
    bool TryPushBack(U&& value) {
        UniqueLock<Mutex> lck(mutex_);
        if (!pushEnabled_ || container_.size() >= maxSize_) return false;
        container_.push_back(std::forward<U>(value));
        takers_.NotifyOne();
        return true;
    }

    // Puts at the back under the given overflow policy, like PushUnsafe, and
    // wakes a taker only once the lock is free again: a taker woken while
    // its putter still held the lock would at once sleep again on it. For
    // queues that outlive every putter's call (a taker must not destroy the
    // queue because of what it took).
    template <class U>
    Error PushBack(U&& value, OverflowPolicy policy, unsigned ms) {
        UniqueLock<Mutex> lck(mutex_);
        const std::size_t before = container_.size();
        const Error e = PushUnsafe(lck, std::forward<U>(value), BackProxy(), policy, ms, false);
        const bool added = container_.size() > before;
        lck.Unlock();
        if (added) takers_.NotifyOne();
        return e;
    }

    // Puts at the back; when full the newest element is overwritten instead.
    // False only when putting is switched off.
    template <class U>
    bool ForcePushBack(U&& value) {
        UniqueLock<Mutex> lck(mutex_);
        if (!pushEnabled_) return false;
        if (container_.size() < maxSize_) {
            container_.push_back(std::forward<U>(value));
            takers_.NotifyOne();
        } else {
            container_.back() = std::forward<U>(value);
        }
        return true;
    }

    // Puts at the proxy's end; when full, merge(newest element, value) folds
    // the value in under the queue's lock. False only when putting is off.
    template <class U, class Proxy, class Merge>
    bool ForcePush(U&& value, Proxy, Merge merge) {
        UniqueLock<Mutex> lck(mutex_);
        if (!pushEnabled_) return false;
        Proxy end(container_);
        if (container_.size() < maxSize_) {
            end.Push(std::forward<U>(value));
            takers_.NotifyOne();
        } else {
            merge(end.Get(), std::forward<U>(value));
        }
        return true;
    }

    // Waits without limit; false when taking is (or becomes) switched off.
    bool PopFront(T* out) {
        UniqueLock<Mutex> lck(mutex_);
        return PopUnsafe(lck, out, FrontProxy(), UnderflowPolicy::kWait, 0, true) == Error::kOk;
    }

    Error PopFront(T* out, UnderflowPolicy policy, unsigned ms) {
        UniqueLock<Mutex> lck(mutex_);
        return PopUnsafe(lck, out, FrontProxy(), policy, ms, true);
    }

    Error PopBack(T* out, UnderflowPolicy policy, unsigned ms) {
        UniqueLock<Mutex> lck(mutex_);
        return PopUnsafe(lck, out, BackProxy(), policy, ms, true);
    }

    // Copies the newest element and leaves it in place.
    Error PeekBack(T* out, UnderflowPolicy policy, unsigned ms) {
        UniqueLock<Mutex> lck(mutex_);
        T* element = nullptr;
        Error e = PeekUnsafeMut(lck, &element, BackProxy(), policy, ms);
        if (e == Error::kOk && out != nullptr) *out = *element;
        return e;
    }

    void Clear() {
        UniqueLock<Mutex> lck(mutex_);
        container_.clear();
        if (pushEnabled_) putters_.NotifyAll();
    }

    // lock must hold this queue's mutex (normally the one inside a Lock).
    template <class U, class Proxy>
    Error PushUnsafe(UniqueLock<Mutex>& lock, U&& value, Proxy, OverflowPolicy policy,
                     unsigned ms, bool notify) {
        assert(lock.IsLocked() && lock.GetMutex() == &mutex_);
        if (!pushEnabled_) return Error::kDisabled;
        Proxy end(container_);
        if (container_.size() >= maxSize_) {
            switch (policy) {
            case OverflowPolicy::kReplaceLast:
                end.Get() = std::forward<U>(value);
                return Error::kOk;
            case OverflowPolicy::kDropOldest: {
                typename Proxy::Opposite oldest(container_);
                oldest.Pop();
                end.Push(std::forward<U>(value));
                return Error::kOk;
            }
            case OverflowPolicy::kGrow:
                end.Push(std::forward<U>(value));
                maxSize_ = container_.size();
                if (notify) takers_.NotifyOne();
                return Error::kOk;
            case OverflowPolicy::kWaitFor: {
                const int32_t limit = static_cast<int32_t>(ms);
                if (limit <= 0) return Error::kOverflow;
                const long long deadline = GetMonotonicTimeInMs() + limit;
                while (container_.size() >= maxSize_) {
                    if (!pushEnabled_) return Error::kDisabled;
                    const long long left = deadline - GetMonotonicTimeInMs();
                    if (left <= 0) return Error::kOverflow;
                    if (!putters_.WaitFor(lock, static_cast<int>(left))) return Error::kOverflow;
                }
                if (!pushEnabled_) return Error::kDisabled;
                break;
            }
            case OverflowPolicy::kWait:
                while (pushEnabled_ && container_.size() >= maxSize_) putters_.Wait(lock);
                if (!pushEnabled_) return Error::kDisabled;
                break;
            default:
                return Error::kOverflow;
            }
        }
        end.Push(std::forward<U>(value));
        if (notify) takers_.NotifyOne();
        return Error::kOk;
    }

    template <class Proxy>
    Error PopUnsafe(UniqueLock<Mutex>& lock, T* out, Proxy, UnderflowPolicy policy, unsigned ms,
                    bool notify) {
        T* element = nullptr;
        Error e = PeekUnsafeMut(lock, &element, Proxy(), policy, ms);
        if (e != Error::kOk) return e;
        if (out != nullptr) *out = std::move(*element);
        Proxy(container_).Pop();
        if (notify) putters_.NotifyOne();
        return Error::kOk;
    }

    // On kOk *out points at the element at the proxy's end; valid while the
    // lock is held and the container is not changed.
    template <class Proxy>
    Error PeekUnsafeMut(UniqueLock<Mutex>& lock, T** out, Proxy, UnderflowPolicy policy,
                        unsigned ms) const {
        assert(lock.IsLocked() && lock.GetMutex() == &mutex_);
        if (!popEnabled_) return Error::kDisabled;
        if (container_.empty()) {
            switch (policy) {
            case UnderflowPolicy::kWait:
                while (popEnabled_ && container_.empty()) takers_.Wait(lock);
                break;
            case UnderflowPolicy::kWaitFor: {
                const int32_t limit = static_cast<int32_t>(ms);
                if (limit <= 0) return Error::kUnderflow;
                const long long deadline = GetMonotonicTimeInMs() + limit;
                while (popEnabled_ && container_.empty()) {
                    const long long left = deadline - GetMonotonicTimeInMs();
                    if (left <= 0) return Error::kUnderflow;
                    if (!takers_.WaitFor(lock, static_cast<int>(left))) return Error::kUnderflow;
                }
                break;
            }
            default:
                return Error::kUnderflow;
            }
            if (!popEnabled_) return Error::kDisabled;
        }
        *out = &Proxy(container_).Get();
        return Error::kOk;
    }

private:
    // Everything is mutable so that a peek can wait and hand out a pointer
    // from a const queue.
    mutable Container container_;
    bool popEnabled_;
    bool pushEnabled_;
    unsigned long maxSize_;
    mutable Mutex mutex_;
    mutable ConditionVariable takers_;   // signalled by puts
    mutable ConditionVariable putters_;  // signalled by takes and clears
};

template <class T, class Container>
void ThreadsafeQueue<T, Container>::Lock::Notify() {
    ThreadsafeQueue& q = *q_;
    const std::size_t size = q.container_.size();
    if (q.popEnabled_ && popEnabled_) {
        if (size == size_ + 1) q.takers_.NotifyOne();
        else if (size > size_ + 1) q.takers_.NotifyAll();
    } else if (!q.popEnabled_ && popEnabled_) {
        q.takers_.NotifyAll();
    }
    if (q.pushEnabled_ && pushEnabled_) {
        const unsigned long roomNow = q.maxSize_ > size ? q.maxSize_ - size : 0;
        const unsigned long roomBefore = maxSize_ > size_ ? maxSize_ - size_ : 0;
        if (roomNow == roomBefore + 1) q.putters_.NotifyOne();
        else if (roomNow > roomBefore + 1) q.putters_.NotifyAll();
    } else if (!q.pushEnabled_ && pushEnabled_) {
        q.putters_.NotifyAll();
    }
}

template <class T, class Container>
Error ThreadsafeQueue<T, Container>::Lock::PopFront(T* out, UnderflowPolicy policy,
                                                    unsigned ms) {
    ThreadsafeQueue& q = *q_;
    if (!q.popEnabled_) return Error::kDisabled;
    if (q.container_.empty()) {
        if (policy != UnderflowPolicy::kWaitFor && policy != UnderflowPolicy::kWait)
            return Error::kUnderflow;
        // Announce what this holder changed before it sleeps.
        Notify();
        T* element = nullptr;
        Error e = q.PeekUnsafeMut(lock_, &element, FrontProxy(), policy, ms);
        // The others changed the queue meanwhile: count from here on, so the
        // slot freed below is announced when the lock goes.
        Snapshot();
        if (e != Error::kOk) return e;
    }
    if (out != nullptr) *out = std::move(q.container_.front());
    q.container_.pop_front();
    return Error::kOk;
}

}  // namespace tsq
}  // namespace utils
