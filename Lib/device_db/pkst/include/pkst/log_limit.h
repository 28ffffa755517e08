// Helpers for warnings about what a peer sends, one line per packet or
// datagram: a limit on how many lines a site writes, and outside text made
// short and printable before it reaches a log line.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace utils {
namespace pkst {

// Lets through at most `burst` lines per window of `windowMs` on the
// monotonic clock; the rest are counted. Safe from any thread.
class LogRateLimit {
public:
    explicit LogRateLimit(uint32_t burst = 10, int64_t windowMs = 10000) : burst_(burst), windowMs_(windowMs) {}
    // True when a line may be written now; *suppressed (when not null) then
    // gets the number of lines held back since the last one let through.
    bool Allow(uint64_t* suppressed = nullptr);

private:
    const uint32_t burst_;
    const int64_t windowMs_;
    std::atomic<int64_t> windowStart_{0};
    std::atomic<uint32_t> used_{0};
    std::atomic<uint64_t> dropped_{0};
};

// At most maxBytes of text, every byte outside printable ASCII as \xHH and a
// "..." when cut.
std::string EscapeForLog(const std::string& text, size_t maxBytes = 64);

}  // namespace pkst
}  // namespace utils
