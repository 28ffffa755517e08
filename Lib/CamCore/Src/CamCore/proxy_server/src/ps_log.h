// Log lines of the relay server go to the core's main logger "ccdll".
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <orvlog/logger.h>

#include "utils/legacy/ccdll_logger.h"

#define PS_LOG(sev) ORV_LOG(ccdll, ::orvlog::sev)

namespace Koravel {
namespace Proxy {

// How long a periodic or bulk step of the relay took: made at its start with
// a fixed name, logs "Scope[<name>] took <ms> ms" at trace on every way out.
// Measured on the monotonic clock, so a wall-clock step never shows as a
// long or negative duration.
class ScopedTimer {
public:
    explicit ScopedTimer(std::string name) : m_name(std::move(name)), m_start(std::chrono::steady_clock::now()) {}
    ~ScopedTimer() {
        const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - m_start)
                               .count();
        PS_LOG(Trace) << "Scope[" << m_name << "] took " << ms << " ms";
    }
    ScopedTimer(const ScopedTimer&) = delete;
    ScopedTimer& operator=(const ScopedTimer&) = delete;

private:
    std::string m_name;
    std::chrono::steady_clock::time_point m_start;
};

}  // namespace Proxy
}  // namespace Koravel
