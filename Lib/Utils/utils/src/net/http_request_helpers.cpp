#include "utils/http_request_helpers.h"

#include <mutex>
#include <stdexcept>

#include "utils/async_task.h"
#include "utils/logging.h"
#include "utils/read_ahead.h"
#include "utils/url.h"

namespace utils {

void PerformHttpRequestWithCallback(ClientCancelWrapper<StreamSocketClient>* client, const std::string& method,
                                    const std::string& url, const HttpRequestParams& params,
                                    AbstractHttpRequestCallback* callback) {
    impl::PerformHttpRequestWithCallbackImpl(client, method, url, params, callback);
}

void PerformHttpRequestWithCallback(const std::string& method, const std::string& url,
                                    const HttpRequestParams& params, AbstractHttpRequestCallback* callback) {
    ClientCancelWrapper<StreamSocketClient> client;
    impl::PerformHttpRequestWithCallbackImpl(&client, method, url, params, callback);
}

namespace {

// The streaming result, collecting into a string with a cap on what it keeps
// in memory.
class CollectingResult : public HttpRequestStreamingResult {
public:
    CollectingResult(std::string* body, bool keepResponse, size_t cap)
        : HttpRequestStreamingResult(nullptr, keepResponse), body_(body), cap_(cap) {}

    bool OnHeader(int code, const HttpResponse& head) override {
        const bool ok = HttpRequestStreamingResult::OnHeader(code, head);
        // A repeated request (after a redirect or a challenge) starts over.
        if (body_) body_->clear();
        total_ = 0;
        unsigned long length = 0;
        bool known = false;
        if (ok && body_ && ValueOf<unsigned long>(*head.Options(), "Content-Length", &length, &known, true) &&
            known && length <= cap_)
            body_->reserve(ReadAheadRoom(0, length));
        return ok;
    }

    bool OnData(const void* data, size_t size) override {
        if (size > cap_ - total_) {
            exceeded_ = true;
            return false;
        }
        total_ += size;
        if (!HttpRequestStreamingResult::OnData(data, size)) return false;
        if (body_) body_->append(static_cast<const char*>(data), size);
        return true;
    }

    bool Exceeded() const { return exceeded_; }

private:
    std::string* body_;
    size_t cap_;
    size_t total_ = 0;
    bool exceeded_ = false;
};

}  // namespace

namespace impl {

HttpOutcome PerformCollectingHttpRequest(ClientCancelWrapper<StreamSocketClient>* client, const std::string& method,
                                         const std::string& url, const HttpRequestParams& params,
                                         size_t maxBodySize, std::string* body, HttpResponse* response) {
    std::string collected;
    CollectingResult callback(body ? &collected : nullptr, response != nullptr, maxBodySize);
    PerformHttpRequestWithCallbackImpl(client, method, url, params, &callback);
    HttpOutcome outcome;
    if (!callback.completed) return outcome;
    outcome.error = callback.error;
    outcome.status = callback.statusCode;
    // A body cut at the cap is not the body: never report it as one.
    if (callback.Exceeded() && outcome.error == AbstractHttpRequestCallback::HttpNoError)
        outcome.error = AbstractHttpRequestCallback::HttpReadFailed;
    if (outcome.Succeeded()) {
        if (response) {
            response->SetHttpVersion(callback.response.HttpVersion());
            response->SetStatusCode(callback.response.StatusCode());
            response->SetStatusPhrase(callback.response.StatusPhrase());
            *response->Options() = *callback.response.Options();
        }
        if (body) body->swap(collected);
    }
    return outcome;
}

HttpRequestParams GetParams(HttpRequestParams base) {
    base.body.clear();
    base.headers.AddValue("Accept", "*/*");
    return base;
}

HttpRequestParams PostParams(HttpRequestParams base, const std::string& data, const std::string& contentType) {
    base.body = data;
    base.headers.AddValue("Accept", "*/*");
    if (!data.empty()) base.headers.AddValue("Content-Type", contentType);
    return base;
}

}  // namespace impl

namespace {

HttpRequestParams ConvenienceParams(const HttpProxyInfo* proxy, const std::string& requestBody,
                                    const StringPairList& headers, int timeoutMs, bool followRedirects,
                                    ConnectionMode mode) {
    HttpRequestParams params;
    params.headers = headers;
    params.body = requestBody;
    params.timeoutMs = timeoutMs;
    params.requestTimeoutMs = params.recvTimeoutMs = params.spareTimeoutMs = -1;
    params.maxRedirects = followRedirects ? 4 : 0;
    if (proxy) params.proxy = *proxy;
    params.headerBufferSize = 2048;
    params.bodyBufferSize = 1024;
    params.connectionMode = mode;
    return params;
}

}  // namespace

int PerformHttpRequest(const std::string& method, const std::string& url, const HttpRequestParams& params,
                       std::string* body, HttpResponse* response) {
    ClientCancelWrapper<StreamSocketClient> client;
    const HttpOutcome outcome =
        impl::PerformCollectingHttpRequest(&client, method, url, params, kMaxCollectedBodySize, body, response);
    if (outcome.Succeeded()) return outcome.status;
    UTILS_LOG_DEBUG("utils::PerformHttpRequest")
        << "Request failed, status: " << outcome.status
        << ", error: " << AbstractHttpRequestCallback::GetErrorDescription(outcome.error);
    // A head may have come before the failure: its status is not the result.
    return outcome.status < 1 ? outcome.status : -1;
}

int PerformHttpRequest(const std::string& method, const std::string& url, const HttpProxyInfo* proxy,
                       const std::string& requestBody, const StringPairList& headers, std::string* body,
                       HttpResponse* response, int timeoutMs, bool followRedirects, ConnectionMode mode) {
    return PerformHttpRequest(method, url,
                              ConvenienceParams(proxy, requestBody, headers, timeoutMs, followRedirects, mode), body,
                              response);
}

int PerformHttpRequest(const std::string& method, const std::string& url, const std::string& requestBody,
                       const StringPairList& headers, std::string* body, HttpResponse* response, int timeoutMs,
                       bool followRedirects, ConnectionMode mode) {
    return PerformHttpRequest(method, url, nullptr, requestBody, headers, body, response, timeoutMs,
                              followRedirects, mode);
}

int HttpGet(const std::string& url, const HttpProxyInfo* proxy, std::string* body, HttpResponse* response,
            int timeoutMs, bool followRedirects, ConnectionMode mode) {
    return PerformHttpRequest(
        "GET", url, impl::GetParams(ConvenienceParams(proxy, "", StringPairList(), timeoutMs, followRedirects, mode)),
        body, response);
}

int HttpGet(const std::string& url, std::string* body, HttpResponse* response, int timeoutMs, bool followRedirects,
            ConnectionMode mode) {
    return HttpGet(url, nullptr, body, response, timeoutMs, followRedirects, mode);
}

int HttpPost(const std::string& url, const HttpProxyInfo* proxy, const std::string& requestBody,
             const std::string& contentType, std::string* body, HttpResponse* response, int timeoutMs,
             bool followRedirects, ConnectionMode mode) {
    return PerformHttpRequest(
        "POST", url,
        impl::PostParams(ConvenienceParams(proxy, "", StringPairList(), timeoutMs, followRedirects, mode), requestBody,
                         contentType),
        body, response);
}

int HttpPost(const std::string& url, const std::string& requestBody, const std::string& contentType,
             std::string* body, HttpResponse* response, int timeoutMs, bool followRedirects, ConnectionMode mode) {
    return HttpPost(url, nullptr, requestBody, contentType, body, response, timeoutMs, followRedirects, mode);
}

int ConnectThroughHttpProxy(const std::string& host, const std::string& port, const HttpProxyInfo& proxy,
                            StreamSocketClient* client, unsigned long maxHeaderSize, int timeoutMs,
                            ConnectionMode mode) {
    int status = 0;
    const AbstractHttpRequestCallback::Error_t error =
        impl::ConnectThroughHttpProxyImpl(host, port, proxy, client, maxHeaderSize, timeoutMs, &status, mode);
    if (error == AbstractHttpRequestCallback::HttpNoError ||
        error == AbstractHttpRequestCallback::HttpProxyConnectFailed)
        return status;
    if (error == AbstractHttpRequestCallback::HttpHeaderParseFailed) return 0;
    return -1;
}

bool HttpProxyInfoFromUrl(const std::string& proxyUrl, HttpProxyInfo& out) {
    Url url;
    if (!url.Parse(proxyUrl, true)) return false;
    const std::string host = url.Host();
    const std::string portText = url.Port();
    unsigned long port = 80;
    if (!portText.empty()) {
        if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos) return false;
        port = std::stoul(portText);
    }
    if (host.empty() || port < 1 || port > 65535) return false;
    HttpProxyInfo info;
    info.host = host;
    info.port = port;
    ParseUrlEscapedUserInfo(url.UserInfo(), &info.user, &info.password);
    out = info;
    return true;
}

// ---- AsyncHttpRequest

class AsyncHttpRequest::Private {
public:
    Private(const std::string& m, const std::string& u, AbstractHttpRequestCallback* cb, const HttpRequestParams& p)
        : method(m), url(u), params(p), callback(cb) {
        if (!callback || params.bodyBufferSize == 0)
            throw std::runtime_error("utils::AsyncHttpRequest::Private::Private(): Invalid params");
        task = InvokeAsyncTask([this] { TaskFunc(); });
    }

    void TaskFunc() {
        try {
            impl::PerformHttpRequestWithCallbackImpl(&client, method, url, params, callback);
        } catch (const std::exception& e) {
            UTILS_LOG_ERROR("utils::AsyncHttpRequest::Private::TaskFunc") << "Error: " << e.what();
        } catch (...) {
            UTILS_LOG_ERROR("utils::AsyncHttpRequest::Private::TaskFunc") << "Unknown exception";
        }
    }

    ClientCancelWrapper<StreamSocketClient> client;
    std::mutex lock;
    boost::shared_ptr<AsyncTaskResult> task;
    std::string method;
    std::string url;
    HttpRequestParams params;
    AbstractHttpRequestCallback* callback;
};

AsyncHttpRequest::AsyncHttpRequest(const std::string& method, const std::string& url,
                                   AbstractHttpRequestCallback* callback, const HttpRequestParams& params)
    : d_(new Private(method, url, callback, params)) {}

boost::shared_ptr<AsyncHttpRequest> AsyncHttpRequest::Invoke(const std::string& method, const std::string& url,
                                                             AbstractHttpRequestCallback* callback,
                                                             const HttpRequestParams& params) {
    try {
        return boost::shared_ptr<AsyncHttpRequest>(new AsyncHttpRequest(method, url, callback, params));
    } catch (const std::exception& e) {
        UTILS_LOG_ERROR("utils::AsyncHttpRequest::Invoke") << "Error: " << e.what();
    } catch (...) {
        UTILS_LOG_ERROR("utils::AsyncHttpRequest::Invoke") << "Unknown exception";
    }
    return {};
}

AsyncHttpRequest::~AsyncHttpRequest() { CancelAndWait(); }

void AsyncHttpRequest::Cancel() { d_->client.Cancel(); }

void AsyncHttpRequest::Wait() {
    std::lock_guard<std::mutex> g(d_->lock);
    if (d_->task) d_->task->Wait();
}

void AsyncHttpRequest::CancelAndWait() {
    Cancel();
    Wait();
}

bool AsyncHttpRequest::IsCompleted() {
    std::lock_guard<std::mutex> g(d_->lock);
    return !d_->task || d_->task->IsReady();
}

}  // namespace utils
