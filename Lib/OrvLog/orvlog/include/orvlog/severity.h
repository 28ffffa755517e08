// Severities of log records: one bit each, so filter rules, loggers and
// appenders can accept any union of them. Plain values, usable from any thread.
#pragma once

#include <cstdint>

namespace orvlog {

enum Severity : std::uint32_t {
    Trace = 1,
    Debug = 2,
    Info = 4,
    Warning = 8,
    Error = 16,
    Fatal = 32,
};

// Every severity, and every severity but Trace.
constexpr Severity kAllSeverities = static_cast<Severity>(63);
constexpr Severity kAllButTrace = static_cast<Severity>(62);

constexpr Severity operator|(Severity a, Severity b) {
    return static_cast<Severity>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr Severity operator&(Severity a, Severity b) {
    return static_cast<Severity>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}

// The letter of the lowest set bit ("T", "D", "I", "W", "E", "F"); "U" when
// that bit is none of the six (no bit at all, or 64 and above).
const char* SeverityToString(Severity severity);

}  // namespace orvlog
