// Relays the body of one HTTP response into the body of a second HTTP request
// while the first is still arriving (a download piped into an upload), and
// the reason phrases of HTTP status codes.
#pragma once

#include <atomic>
#include <memory>
#include <ostream>
#include <string>

#include <boost/shared_ptr.hpp>

#include "utils/http_client.h"
#include "utils/http_request_helpers.h"
#include "utils/threadsafe_register.h"

namespace utils {

namespace http {
typedef int Status;
// The reason phrase of a status code; "Unknown" for codes not in the table.
const char* GetStatusDefinition(Status code);
}  // namespace http

// One overall time-out shared by two threads. Non-positive: no time-out.
class RelativeTimeoutHelper {
public:
    explicit RelativeTimeoutHelper(int timeoutMs);
    // Remaining milliseconds after refreshing (negative: no limit).
    int Refresh();
    int Remaining() const { return remaining_.load(); }
    bool Unlimited() const { return deadline_ < 0; }

private:
    long long deadline_;
    std::atomic<int> remaining_;
};

// The target request's callback: takes body pieces from the source thread
// through a one-slot register (the source runs at most one piece ahead) and
// writes the target's response body to output (may be null).
class HttpRequestSender : public AbstractSingleShotHttpRequestCallback {
public:
    HttpRequestSender(std::ostream* output, RelativeTimeoutHelper* timeout);
    ~HttpRequestSender() override;

    void SetUseForms(bool on);
    void SetChunked(bool on) { chunked_ = on; }
    bool Chunked() const { return chunked_; }
    bool HasForms() const { return !partHeader_.empty() || !closing_.empty(); }
    size_t FormsOverhead() const { return partHeader_.size() + closing_.size(); }
    const std::string& Boundary() const { return boundary_; }

    // Source thread: queue one piece; false once the target has finished.
    bool SendData(const void* data, size_t size);
    // Source thread: the source body has ended.
    void OnRecieverStopped();

    // Target worker thread.
    bool OnData(const void* data, size_t size) override;
    CompletionAction OnMessageComplete(Error_t error) override;
    InputData GetNextInputData() override;

private:
    typedef boost::shared_ptr<std::string> Buffer;
    bool PushPiece(const Buffer& piece);

    bool chunked_ = false;
    std::ostream* output_;
    RelativeTimeoutHelper* timeout_;
    ThreadsafeRegister<Buffer> register_;
    std::string partHeader_;
    std::string closing_;
    std::string boundary_;
    std::atomic<bool> stopped_{false};
    Buffer current_;
};

// The source request's callback. On the source's first 200 head it starts the
// target request (method, url; an "@" in front of url sends the body as a
// one-part form "data"/"data.bin") on the HTTP client's worker thread and
// relays every body piece to it. When the source request returns, the target
// has finished too and GetSenderCallback() holds its result. The destructor
// cancels and waits for a target still running.
class HttpRequestRedirector : public AbstractSingleShotHttpRequestCallback {
public:
    HttpRequestRedirector(std::ostream* output, const std::string& method, const std::string& url, int timeoutMs,
                          bool chunked);
    ~HttpRequestRedirector() override;

    AbstractSingleShotHttpRequestCallback* GetSenderCallback();

    bool OnHeader(int status, const HttpResponse& response) override;
    bool OnData(const void* data, size_t size) override;
    CompletionAction OnMessageComplete(Error_t error) override;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

}  // namespace utils
