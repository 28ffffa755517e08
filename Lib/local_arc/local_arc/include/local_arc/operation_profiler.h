// A scoped timer around operations that may be slow: when the time from
// construction to destruction reaches the threshold, one trace line goes to
// the "utils" logger. A stack object of the measuring thread.
#pragma once

#include <cstdint>

namespace utils {

class OperationProfiler {
public:
    OperationProfiler(const char* component, const char* operation, uint32_t thresholdMs);
    ~OperationProfiler();
    OperationProfiler(const OperationProfiler&) = delete;
    OperationProfiler& operator=(const OperationProfiler&) = delete;

    // The duration from start to now, modulo 2^32 ms (so a wrapping clock still measures right).
    static uint32_t Elapsed(uint32_t startMs, uint32_t nowMs) { return nowMs - startMs; }

private:
    const char* component_;
    const char* operation_;
    uint32_t thresholdMs_;
    uint32_t startMs_;
};

}  // namespace utils
