// What the HTTP stream drivers share about their attempts: the log line and
// the handler's NotifyError, once per run of the same failure, and the pause
// before the next attempt.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "device_db/http_base.h"
#include "device_db/logger.h"
#include "device_db/media.h"
#include "utils/http_client.h"
#include "utils/log_limit.h"

namespace http_base {

// A request waits this long at most between two attempts.
constexpr int32_t kMaxRetryDelayMs = 30000;
// Connecting, sending and every receive of a stream request.
constexpr int kStreamIdleTimeoutMs = 10000;

// Logs "<driver> <operation>: <name>: <url without password>: <what>" at
// error and tells the handler; a failure equal to the previous one is logged
// at debug only, marked "(again)", but for one line a minute with the count
// of the others (a camera answering 401 for an hour says so once, then once
// a minute). Called on one request's worker thread.
class FailureReporter {
public:
    typedef ::orvlog::Logger& (*LoggerAccessor)();
    FailureReporter(const char* driver, const std::string& url, const std::string& name,
                    LoggerAccessor logger = &::orv_log_logger__device_db);
    void Report(device_db::media::Handler* handler, int32_t code, const char* operation, const std::string& what);
    // After an attempt that worked: the next failure is reported again.
    void Clear() { lines_.Restart(); }
    // The failures of a request that brings no video (a separate audio URL)
    // leave the stream running.
    void SetCarriesVideo(bool video) { carriesVideo_ = video; }

private:
    const char* driver_;
    LoggerAccessor logger_;
    std::string url_;
    std::string name_;
    utils::LogKindLimit lines_;
    bool carriesVideo_ = true;
};

// SourceError code of an HTTP status that ended an attempt.
int32_t ErrorCodeOfStatus(int status);

// The attempts of one background request, on its workers (one attempt at a
// time) and the reopen scheduler's thread between them: an attempt
// fails when something was reported through Fail, when the engine ends it
// with an error, or when its response brought no data; a failed attempt is
// repeated after a growing pause, another one after the normal delay.
class AttemptTracker {
public:
    AttemptTracker(const char* driver, const std::string& url, const std::string& name, int32_t normalDelayMs,
                   FailureReporter::LoggerAccessor logger = &::orv_log_logger__device_db)
        : failures_(driver, url, name, logger), retry_(normalDelayMs), normal_(normalDelayMs) {}

    void SetCarriesVideo(bool video) { failures_.SetCarriesVideo(video); }
    // A new response head: nothing has gone wrong with it yet.
    void BeginResponse() { failed_ = delivered_ = false; }
    void Delivered() { delivered_ = true; }
    void Fail(device_db::media::Handler* handler, int32_t code, const char* operation, const std::string& what) {
        failed_ = true;
        failures_.Report(handler, code, operation, what);
    }
    // The engine's repeat decision at the end of an attempt: none after a stop.
    utils::AbstractHttpRequestCallback::CompletionAction Complete(device_db::media::Handler* handler,
                                                                  utils::AbstractHttpRequestCallback::Error_t error);
    // The camera did not answer the look before an attempt (or refused it):
    // reported as a failed attempt; the pause before the next look.
    int32_t Unreached(device_db::media::Handler* handler, const std::string& words) {
        BeginResponse();
        Fail(handler, device_db::media::SourceError::Connection, "Connect", words);
        return retry_.Next(true);
    }
    // A new Start: failures are reported afresh and the pause starts short.
    void Restart() {
        failures_.Clear();
        retry_ = RetryDelay(normal_);
        stopping_ = false;
    }
    // Before the owner cancels the request: the attempt that the cancel cuts
    // short (which the engine may report as a failed read) is no failure.
    // Any thread.
    void Stopping() { stopping_ = true; }

private:
    FailureReporter failures_;
    RetryDelay retry_;
    int32_t normal_;
    bool failed_ = false;
    bool delivered_ = false;
    std::atomic<bool> stopping_{false};
};

}  // namespace http_base
