// What the HTTP stream drivers share about a failed attempt: the log line
// and the handler's NotifyError, once per run of the same failure.
#pragma once

#include <cstdint>
#include <string>

#include "device_db/logger.h"
#include "device_db/media.h"

namespace http_base {

// A request waits this long at most between two attempts.
constexpr int32_t kMaxRetryDelayMs = 30000;
// Connecting, sending and every receive of a stream request.
constexpr int kStreamIdleTimeoutMs = 10000;

// Logs "<driver> <operation>: <name>: <url without password>: <what>" at
// error and tells the handler; a failure equal to the previous one is logged
// at debug only (a camera answering 401 for an hour says so once). Called on
// one request's worker thread.
class FailureReporter {
public:
    typedef ::orvlog::Logger& (*LoggerAccessor)();
    FailureReporter(const char* driver, const std::string& url, const std::string& name,
                    LoggerAccessor logger = &::orv_log_logger__device_db);
    void Report(device_db::media::Handler* handler, int32_t code, const char* operation, const std::string& what);
    // After an attempt that worked: the next failure is reported again.
    void Clear() { last_.clear(); }

private:
    const char* driver_;
    LoggerAccessor logger_;
    std::string url_;
    std::string name_;
    std::string last_;
};

// SourceError code of an HTTP status that ended an attempt.
int32_t ErrorCodeOfStatus(int status);

}  // namespace http_base
