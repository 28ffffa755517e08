// A cap on the drop lines one search writes, so that a flood of bad replies
// costs a few log lines.
#pragma once

#include <atomic>

namespace discovery {

class RateLimitedLog {
public:
    static const int kLinesPerSearch = 16;
    bool Allow() { return lines_.fetch_add(1) < kLinesPerSearch; }
    void Reset() { lines_ = 0; }

private:
    std::atomic<int> lines_{0};
};

}  // namespace discovery
