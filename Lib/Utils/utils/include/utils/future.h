// A value that one side sets once and other sides wait for.
//
// FutureSharedState holds the value, its state and the lock. Promise is the
// setting side: when the last Promise of a state that was never set goes
// away, the state fails (every waiter wakes) and the loss is logged.
// SharedFuture is the waiting side. Every member may be called from any
// thread; Wait and WaitFor block the caller.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <typeinfo>

#include <boost/shared_ptr.hpp>

namespace utils {

template <class T>
class FutureSharedState {
public:
    enum State { kPending = 0, kFailed = 1, kValue = 2 };

    void SetValue(T value) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (state_ != kPending) throw std::logic_error("FutureSharedState second SetValue");
            value_ = std::move(value);
            state_ = kValue;
        }
        cond_.notify_all();
    }
    void SetException() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (state_ != kPending) throw std::logic_error("FutureSharedState second SetException");
            state_ = kFailed;
        }
        cond_.notify_all();
    }
    // Fails a pending state; false when it was settled already.
    bool FailIfPending() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (state_ != kPending) return false;
            state_ = kFailed;
        }
        cond_.notify_all();
        return true;
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        cond_.wait(lock, [this] { return state_ != kPending; });
    }
    // Waits at most ms milliseconds (none for ms < 1); true once settled.
    bool WaitFor(long long ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (ms >= 1) cond_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return state_ != kPending; });
        return state_ != kPending;
    }
    State GetState() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return state_;
    }
    T GetValue() const {
        std::lock_guard<std::mutex> lock(mutex_);
        if (state_ == kFailed) throw std::logic_error("FutureSharedState GetValue not value");
        if (state_ == kPending) throw std::logic_error("FutureSharedState GetValue not ready");
        return value_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cond_;
    State state_ = kPending;
    T value_{};
};

namespace detail {
// Logs that a promise went away unset ("Promise ... not ready in dtor").
void LogPromiseNotReady(const char* type);
}  // namespace detail

template <class T>
class Promise {
public:
    explicit Promise(const boost::shared_ptr<FutureSharedState<T>>& state) : state_(state) {}
    Promise(const Promise&) = delete;
    Promise& operator=(const Promise&) = delete;
    ~Promise() {
        if (state_ && state_->FailIfPending()) detail::LogPromiseNotReady(typeid(T).name());
    }
    void SetValue(T value) { state_->SetValue(std::move(value)); }
    void SetException() { state_->SetException(); }
    const boost::shared_ptr<FutureSharedState<T>>& GetState() const { return state_; }

private:
    boost::shared_ptr<FutureSharedState<T>> state_;
};

template <class T>
class SharedFuture {
public:
    explicit SharedFuture(const boost::shared_ptr<FutureSharedState<T>>& state) : state_(state) {}
    void Wait() const { state_->Wait(); }
    bool WaitFor(long long ms) const { return state_->WaitFor(ms); }
    bool HasValue() const { return state_->GetState() == FutureSharedState<T>::kValue; }
    T GetValue() const { return state_->GetValue(); }

private:
    boost::shared_ptr<FutureSharedState<T>> state_;
};

}  // namespace utils
