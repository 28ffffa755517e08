// Trace lines around a scope on the "utils" logger.
#pragma once

#include <string>

namespace utils {
namespace details {

// The caller writes the "Enter scope" line itself (ScopedLogger::Enter does
// it for simple cases); the destructor writes the matching
// "<cls> Leave scope `op' <<<" line at trace severity when a sink wants it.
class ScopedLogger {
public:
    ScopedLogger(const char* cls, const char* op);
    ~ScopedLogger();
    ScopedLogger(const ScopedLogger&) = delete;
    ScopedLogger& operator=(const ScopedLogger&) = delete;

    // Writes "<cls> Enter scope `op' >>>" followed by extra (may be empty).
    void Enter(const std::string& extra = std::string()) const;
    // Writes "<cls> " text at trace severity.
    void Trace(const std::string& text) const;

private:
    const char* cls_;
    const char* op_;
};

}  // namespace details
}  // namespace utils
