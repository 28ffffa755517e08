// The HTTP client engine and the types through which callers talk to it:
// request parameters, the proxy description, the callback with its outcome
// codes, two ready-made callbacks, the pre-read replaying decorator and the
// cancel wrapper of the client.
//
// The engine runs on the caller's thread and calls the callback only there.
// Another thread cancels a request through ClientCancelWrapper::Cancel(); the
// wrapper and the callback belong to the caller and must outlive the call.
// Lock order: SyncHttpRequest's mutex before the wrapper's mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "utils/cancellable_client.h"
#include "utils/http_request.h"
#include "utils/sockaddr.h"
#include "utils/stream_socket_client.h"
#include "utils/string_pair_list.h"

namespace utils {

class AbstractHttpRequestCallback {
public:
    enum Error_t {
        HttpNoError = 0,
        HttpInvalidUrl = 1,
        HttpProxyConnectFailed = 2,
        HttpConnectFailed = 3,
        HttpSecureSessionFailed = 4,
        HttpSendFailed = 5,
        HttpRedirectFailed = 6,
        HttpBadContentLength = 7,
        HttpHeaderReadFailed = 8,
        HttpHeaderParseFailed = 9,
        HttpReadFailed = 10,
        HttpChunkedFailed = 11,
        HttpCanceled = 12,
        HttpTimeout = 13,
        HttpOtherError = 14,
    };

    struct InputData {
        const void* data;
        uint64_t size;
        int32_t error;  // non-zero: the body cannot be produced
    };

    struct CompletionAction {
        bool repeat;
        int32_t delayMs;
    };

    virtual ~AbstractHttpRequestCallback() {}
    // false: do not read the body.
    virtual bool OnHeader(int statusCode, const HttpResponse& response) = 0;
    // false: stop reading.
    virtual bool OnData(const void* data, size_t size) = 0;
    virtual CompletionAction OnMessageComplete(Error_t error) = 0;
    // The next portion of a streamed request body; null data or size 0 ends it.
    virtual InputData GetNextInputData() {
        InputData none = {nullptr, 0, 0};
        return none;
    }

    static std::string GetErrorDescription(Error_t error);
};

// Records the outcome of one request; fields are read by the owner after the call.
class AbstractSingleShotHttpRequestCallback : public AbstractHttpRequestCallback {
public:
    explicit AbstractSingleShotHttpRequestCallback(bool keepResponse)
        : statusCode(-1), completed(false), keepResponse(keepResponse), error(HttpOtherError) {}

    bool OnHeader(int statusCode, const HttpResponse& response) override;
    CompletionAction OnMessageComplete(Error_t error) override;

    int32_t statusCode;
    bool completed;
    bool keepResponse;
    HttpResponse response;
    Error_t error;
};

// Also writes the body to a stream (not owned; null drops it).
class HttpRequestStreamingResult : public AbstractSingleShotHttpRequestCallback {
public:
    HttpRequestStreamingResult(std::ostream* body, bool keepResponse)
        : AbstractSingleShotHttpRequestCallback(keepResponse), body_(body), headSeen_(false) {}

    bool OnHeader(int statusCode, const HttpResponse& response) override;
    bool OnData(const void* data, size_t size) override;

private:
    std::ostream* body_;
    bool headSeen_;
};

struct HttpProxyInfo {
    std::string host;  // empty: no proxy
    uint32_t port = 0;
    std::string user;  // empty: no proxy credentials
    std::string password;
};

// A connection made before the request (a camera's reopen look): the
// request's first connect to that host and port takes it instead of
// connecting again. The last copy closes a descriptor nobody took. Any thread.
class PreparedConnection {
public:
    PreparedConnection(int fd, const std::string& host, const std::string& port);
    ~PreparedConnection();
    PreparedConnection(const PreparedConnection&) = delete;
    PreparedConnection& operator=(const PreparedConnection&) = delete;
    // The descriptor for a connect to host:port, once; -1 for another
    // address or when taken.
    int Take(const std::string& host, const std::string& port);

private:
    std::mutex lock_;
    int fd_;
    const std::string host_;
    const std::string port_;
};

struct HttpRequestParams {
    StringPairList headers;
    std::string body;
    int timeoutMs = -1;            // whole request, redirects and retries included; negative none
    int requestTimeoutMs = 30000;  // connect, TLS and send of one attempt (when timeoutMs < 0)
    int recvTimeoutMs = 30000;     // each receive of the response (when timeoutMs < 0)
    int spareTimeoutMs = -1;
    int maxRedirects = 4;          // 0 delivers redirects; negative means the engine's own cap
    uint8_t tlsFlags = 0;          // bit 0: do not verify the server
    // SHA-256 of the one server certificate to accept (64 hex digits, colons
    // and case ignored) instead of verifying it against the CAs; empty: none.
    std::string tlsPinnedSha256;
    // Trusted CAs for this request instead of the process's (a request made
    // for a configuration other than the running one); null: the process's.
    std::shared_ptr<const OpensslCaSettings> tlsCaSettings;
    // Answer a Basic challenge only over TLS (Digest is answered either way).
    bool basicOnlyOverTls = false;
    // Refuse a redirect to another scheme, host or port.
    bool sameOriginRedirectsOnly = false;
    // Keep path and query out of the engine's log lines (they carry credentials).
    bool hideTargetInLog = false;
    HttpProxyInfo proxy;
    size_t headerBufferSize = 2048;
    size_t bodyBufferSize = 1024;
    bool recvWholeBuffers = false;
    bool requireResponseHeader = true;
    bool decodeChunked = true;
    ConnectionMode connectionMode = ModeAuto;
    bool authPrerequest = false;
    // Taken by the first direct connect to its host and port; null: none.
    std::shared_ptr<PreparedConnection> preparedConnection;
};

// Replays bytes read past a response head before the inner client's own.
// The bytes belong to the creator and must outlive the decorator.
class ClientWithReadPreBufferDecorator : public AbstractCancellableClient {
public:
    ClientWithReadPreBufferDecorator(AbstractCancellableClient* inner, const char* begin, const char* end)
        : inner_(inner), begin_(begin), end_(end) {}

    Error_t Connect(const std::string& host, const std::string& service, int timeoutMs) override {
        return inner_->Connect(host, service, timeoutMs);
    }
    Error_t Sleep(int ms) override { return inner_->Sleep(ms); }
    Error_t Close() override { return inner_->Close(); }
    void Reset() override { inner_->Reset(); }
    Error_t Cancel() override { return inner_->Cancel(); }
    Error_t Recv(void* buffer, size_t size, size_t* received, int timeoutMs) override;
    Error_t Send(const void* buffer, size_t size, size_t* sent, int timeoutMs) override {
        return inner_->Send(buffer, size, sent, timeoutMs);
    }
    ~ClientWithReadPreBufferDecorator() override {}

private:
    AbstractCancellableClient* inner_;
    const char* begin_;
    const char* end_;
};

// Makes Cancel() sticky and safe against the engine resetting the client:
// under one mutex it either cancels the current client or marks the wrapper
// so that the engine's next check stops. Once cancelled, every receive and
// send ends at once with ErrCanceled: the client sees a cancellation only
// when it has to wait, and a peer that always has more data ready (a camera
// sending faster than it is read) would never make it wait.
template <class T>
class ClientCancelWrapper : public T {
public:
    ClientCancelWrapper() : cancelled_(false) {}

    AbstractCancellableClient::Error_t Cancel() override {
        std::lock_guard<std::mutex> lock(mutex_);
        AbstractCancellableClient::Error_t rc = AbstractCancellableClient::ErrNone;
        if (!cancelled_.load(std::memory_order_relaxed)) {
            cancelled_.store(true, std::memory_order_release);
            rc = T::Cancel();
        }
        return rc;
    }

    AbstractCancellableClient::Error_t Recv(void* buffer, size_t size, size_t* received, int timeoutMs) override {
        if (cancelled_.load(std::memory_order_acquire)) {
            if (received) *received = 0;
            return AbstractCancellableClient::ErrCanceled;
        }
        return T::Recv(buffer, size, received, timeoutMs);
    }

    AbstractCancellableClient::Error_t Send(const void* buffer, size_t size, size_t* sent, int timeoutMs) override {
        if (cancelled_.load(std::memory_order_acquire)) {
            if (sent) *sent = 0;
            return AbstractCancellableClient::ErrCanceled;
        }
        return T::Send(buffer, size, sent, timeoutMs);
    }

    // Runs f under the mutex with the cancelled flag (for the engine).
    template <class F>
    bool WithLock(F f) {
        std::lock_guard<std::mutex> lock(mutex_);
        return f(cancelled_.load(std::memory_order_relaxed));
    }

    bool IsCancelled() { return cancelled_.load(std::memory_order_acquire); }

private:
    std::mutex mutex_;
    std::atomic<bool> cancelled_;
};

namespace impl {

// Performs the request with its redirects, authentication retries and the
// repetitions the callback asks for; every outcome goes to OnMessageComplete.
void PerformHttpRequestWithCallbackImpl(ClientCancelWrapper<StreamSocketClient>* client, const std::string& method,
                                        const std::string& url, const HttpRequestParams& params,
                                        AbstractHttpRequestCallback* callback);

// Connects to the proxy and opens a CONNECT tunnel to host:port. Only a 2xx
// answer opens the tunnel; any other answer gives HttpProxyConnectFailed.
AbstractHttpRequestCallback::Error_t ConnectThroughHttpProxyImpl(const std::string& host, const std::string& port,
                                                                 const HttpProxyInfo& proxy,
                                                                 StreamSocketClient* client, size_t bufferSize,
                                                                 int timeoutMs, int* statusCode,
                                                                 ConnectionMode mode);

}  // namespace impl
}  // namespace utils
