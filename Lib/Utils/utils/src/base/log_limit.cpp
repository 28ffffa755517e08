#include "utils/log_limit.h"

#include <algorithm>

#include "utils/time.h"

namespace utils {

bool LogLimit::Allow(uint64_t* held) { return AllowAt(GetMonotonicTimeInMs(), held); }

bool LogLimit::AllowAt(int64_t nowMs, uint64_t* held) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A time before the period's start (threads racing with their clock
    // readings) counts as inside it.
    if (!started_ || nowMs - periodStartMs_ >= periodMs_) {
        started_ = true;
        periodStartMs_ = nowMs;
        written_ = 0;
    }
    if (written_ >= burst_) {
        ++held_;
        return false;
    }
    ++written_;
    if (held) *held = held_;
    held_ = 0;
    return true;
}

uint64_t LogLimit::Restart() {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t had = held_;
    held_ = 0;
    started_ = false;
    return had;
}

LogKindLimit::Verdict LogKindLimit::Judge(const std::string& kind, uint64_t* held) {
    return JudgeAt(kind, GetMonotonicTimeInMs(), held);
}

LogKindLimit::Verdict LogKindLimit::JudgeAt(const std::string& kind, int64_t nowMs, uint64_t* held) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (held) *held = 0;
    if (!started_ || kind != kind_) {
        // What the other kind held back is not this kind's count.
        started_ = true;
        kind_ = kind;
        limit_.Restart();
        limit_.AllowAt(nowMs);
        return kFirst;
    }
    return limit_.AllowAt(nowMs, held) ? kRepeat : kHeld;
}

void LogKindLimit::Restart() {
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = false;
    kind_.clear();
    limit_.Restart();
}

bool LogLimits::Allow(const std::string& key, uint64_t* held) { return AllowAt(key, GetMonotonicTimeInMs(), held); }

bool LogLimits::AllowAt(const std::string& key, int64_t nowMs, uint64_t* held) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = limits_.find(key);
    if (it == limits_.end()) {
        if (limits_.size() >= kMaxKeys) limits_.clear();
        it = limits_.emplace(key, std::unique_ptr<LogLimit>(new LogLimit(periodMs_))).first;
    }
    return it->second->AllowAt(nowMs, held);
}

bool LogTally::Allow(const std::string& kind, const std::string& source, LogHeld* held) {
    return AllowAt(kind, source, GetMonotonicTimeInMs(), held);
}

bool LogTally::AllowAt(const std::string& kind, const std::string& source, int64_t nowMs, LogHeld* held) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = kinds_.find(kind);
    if (it == kinds_.end()) {
        if (kinds_.size() >= kMaxKinds) kinds_.clear();
        it = kinds_.emplace(kind, Kind()).first;
        it->second.periodStartMs = nowMs - periodMs_;
    }
    Kind& k = it->second;
    // A time before the period's start (threads racing with their clock
    // readings) counts as inside it.
    if (nowMs - k.periodStartMs < periodMs_) {
        ++k.held;
        auto s = k.sources.find(source);
        if (s != k.sources.end())
            ++s->second;
        else if (k.sources.size() < kMaxSources)
            k.sources.emplace(source, 1);
        return false;
    }
    if (held) {
        held->count = k.held;
        held->top.assign(k.sources.begin(), k.sources.end());
        const size_t n = std::min(kTop, held->top.size());
        std::partial_sort(held->top.begin(), held->top.begin() + n, held->top.end(),
                          [](const std::pair<std::string, uint64_t>& a, const std::pair<std::string, uint64_t>& b) {
                              return a.second > b.second || (a.second == b.second && a.first < b.first);
                          });
        held->top.resize(n);
    }
    k.periodStartMs = nowMs;
    k.held = 0;
    k.sources.clear();
    return true;
}

std::ostream& operator<<(std::ostream& os, const LogHeld& held) {
    if (held.count == 0) return os;
    os << " (and " << held.count << " more like it";
    for (size_t i = 0; i < held.top.size(); ++i)
        os << (i ? ", " : ", most from ") << held.top[i].first << " (" << held.top[i].second << ")";
    return os << ")";
}

std::ostream& operator<<(std::ostream& os, const LogRepeats& repeats) {
    if (repeats.count > 0) os << " (and " << repeats.count << " more like it)";
    return os;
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

}  // namespace utils
