// A stop request shared by a worker and its owner: a state (0 running,
// 1 cancelled, 2 deadline passed) and an optional deadline on the monotonic
// millisecond clock. Any thread may cancel or check at any time.
#pragma once

#include <atomic>
#include <cstdint>

#include "utils/time.h"

namespace utils {

class CancelCondition {
public:
    enum State : std::int32_t { kRunning = 0, kCancelled = 1, kDeadline = 2 };

    explicit CancelCondition(std::int64_t deadlineMs = 0) : deadline_(deadlineMs) {}

    void Cancel() { state_.exchange(kCancelled); }
    std::int32_t State() const { return state_.load(); }
    // True once cancelled or past the deadline (which then sets state 2).
    bool IsStopped() {
        std::int32_t s = state_.load();
        if (s != kRunning) return true;
        if (deadline_ > 0 && GetMonotonicTimeInMs() >= deadline_) {
            state_.compare_exchange_strong(s, kDeadline);
            return true;
        }
        return false;
    }

private:
    std::atomic<std::int32_t> state_{kRunning};
    std::int64_t deadline_;
};

}  // namespace utils
