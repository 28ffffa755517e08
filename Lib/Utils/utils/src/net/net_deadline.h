// One time budget for a function that makes several blocking calls. Not part
// of the public headers.
#pragma once

#include "utils/time.h"

namespace utils {

// Each call gets the time left on the monotonic clock, 0 once the deadline
// has passed; a limit of 0 or below (no wait, or no limit) is handed on as it is.
class NetDeadline {
public:
    explicit NetDeadline(int timeoutMs)
        : timeoutMs_(timeoutMs), deadline_(timeoutMs > 0 ? GetMonotonicTimeInMs() + timeoutMs : 0) {}
    int Left() const {
        if (timeoutMs_ <= 0) return timeoutMs_;
        long long left = deadline_ - GetMonotonicTimeInMs();
        return left > 0 ? static_cast<int>(left) : 0;
    }

private:
    int timeoutMs_;
    long long deadline_;
};

}  // namespace utils
