// Failures that logging itself meets cannot be logged through the logging
// library; they go to standard error, once per failure episode.
#pragma once

#include <atomic>
#include <string>

namespace orvlog {
namespace internal {

// Writes "orvlog: " + text + "\n" to standard error in one write call.
void ReportToStderr(const std::string& text);

// Reports the first failure and stays quiet until a success re-arms it, so a
// target that keeps failing costs one line, and a new outage is seen again.
class FailureReporter {
public:
    FailureReporter() : reported_(false) {}
    void Failed(const std::string& text) {
        if (!reported_.exchange(true, std::memory_order_relaxed)) ReportToStderr(text);
    }
    void Succeeded() {
        if (reported_.load(std::memory_order_relaxed)) reported_.store(false, std::memory_order_relaxed);
    }

private:
    std::atomic<bool> reported_;
};

// The text of an errno value, thread-safely.
std::string ErrnoText(int err);

}  // namespace internal
}  // namespace orvlog
