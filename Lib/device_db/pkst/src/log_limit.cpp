#include "pkst/log_limit.h"

#include "utils/time.h"

namespace utils {
namespace pkst {

bool LogRateLimit::Allow(uint64_t* suppressed) {
    const int64_t now = GetMonotonicTimeInMs();
    int64_t start = windowStart_.load();
    if (now - start >= windowMs_ && windowStart_.compare_exchange_strong(start, now)) used_ = 0;
    if (used_.fetch_add(1) < burst_) {
        const uint64_t held = dropped_.exchange(0);
        if (suppressed) *suppressed = held;
        return true;
    }
    ++dropped_;
    return false;
}

std::string EscapeForLog(const std::string& text, size_t maxBytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    const size_t n = text.size() < maxBytes ? text.size() : maxBytes;
    out.reserve(n + 8);
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    if (n < text.size()) out += "...";
    return out;
}

}  // namespace pkst
}  // namespace utils
