// What a listener does when an accept fails for want of descriptors or
// memory: it waits before the next accept instead of spinning on the error,
// and says so in a few lines, not one per try. One listener's I/O thread uses
// one object; it is not shared between threads.
#pragma once

#include <cstdint>

#include "utils/log_limit.h"

namespace utils {

// EMFILE, ENFILE, ENOBUFS, ENOMEM: accepting again at once fails the same way.
bool IsAcceptResourceShortage(int error);

class AcceptBackoff {
public:
    // The pause before the next accept after one more failed one: 100 ms,
    // then doubling up to 500 ms.
    unsigned Failed();
    // Whether this failure deserves a log line: the first of a run, then at
    // most one every 10 s.
    bool ShouldLog() const { return logThis_; }
    // Failures in the current run.
    uint32_t Failures() const { return failures_; }
    // An accept succeeded: the run is over. Answers the failures it had.
    uint32_t Succeeded();

private:
    uint32_t failures_ = 0;
    unsigned delayMs_ = 0;
    LogLimit lines_{10000};
    bool logThis_ = false;
};

}  // namespace utils
