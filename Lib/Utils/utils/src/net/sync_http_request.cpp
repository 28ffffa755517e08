#include "utils/sync_http_request.h"

#include <cassert>
#include <memory>
#include <mutex>
#include <sstream>

#include "utils/stream_socket_client.h"

namespace utils {

class SyncHttpRequest::Private {
public:
    Private(const HttpRequestParams& p, size_t maxBody) : params(p), maxBodySize(maxBody) {}

    HttpRequestParams params;
    size_t maxBodySize;
    std::mutex mutex;
    bool cancelled = false;
    ClientCancelWrapper<StreamSocketClient>* active = nullptr;
};

namespace {

// The streaming result, collecting into a string (no stream, no final copy)
// with a cap on what it keeps in memory.
class SyncCappedResult : public HttpRequestStreamingResult {
public:
    SyncCappedResult(std::string* body, bool keepResponse, size_t cap)
        : HttpRequestStreamingResult(nullptr, keepResponse), body_(body), cap_(cap) {}

    bool OnHeader(int code, const HttpResponse& head) override {
        bool ok = HttpRequestStreamingResult::OnHeader(code, head);
        unsigned long length = 0;
        bool known = false;
        if (ok && body_ && ValueOf<unsigned long>(*head.Options(), "Content-Length", &length, &known, true) && known &&
            length <= cap_)
            body_->reserve(length);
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

SyncHttpRequest::SyncHttpRequest(const HttpRequestParams& params, size_t maxBodySize)
    : d_(new Private(params, maxBodySize)) {}

SyncHttpRequest::~SyncHttpRequest() { delete d_; }

SyncHttpRequest::Result SyncHttpRequest::Perform(const std::string& method, const std::string& url,
                                                 const HttpRequestParams& params, std::string* body,
                                                 HttpResponse* response) {
    assert(d_);
    std::string collected;
    SyncCappedResult callback(body ? &collected : nullptr, response != nullptr, d_->maxBodySize);
    std::unique_ptr<ClientCancelWrapper<StreamSocketClient>> client(new ClientCancelWrapper<StreamSocketClient>);
    {
        std::lock_guard<std::mutex> lock(d_->mutex);
        if (d_->cancelled || d_->active) return Result(AbstractHttpRequestCallback::HttpCanceled, -1);
        d_->active = client.get();
    }
    impl::PerformHttpRequestWithCallbackImpl(client.get(), method, url, params, &callback);
    Result result(AbstractHttpRequestCallback::HttpOtherError, -1);
    if (callback.completed) {
        result = Result(callback.error, callback.statusCode);
        // A body cut at the cap is not the body: never report it as one.
        if (callback.Exceeded() && result.first == AbstractHttpRequestCallback::HttpNoError)
            result.first = AbstractHttpRequestCallback::HttpReadFailed;
        if (result.second > 0 && result.first == AbstractHttpRequestCallback::HttpNoError) {
            if (response) {
                response->SetHttpVersion(callback.response.HttpVersion());
                response->SetStatusCode(callback.response.StatusCode());
                response->SetStatusPhrase(callback.response.StatusPhrase());
                *response->Options() = *callback.response.Options();
            }
            if (body) body->swap(collected);
        }
    }
    {
        std::lock_guard<std::mutex> lock(d_->mutex);
        d_->active = nullptr;
    }
    return result;
}

SyncHttpRequest::Result SyncHttpRequest::Perform(const std::string& method, const std::string& url,
                                                 const std::string& requestBody, const StringPairList& headers,
                                                 std::string* body, HttpResponse* response) {
    assert(d_);
    HttpRequestParams params(d_->params);
    params.body = requestBody;
    params.headers.Join(headers);
    return Perform(method, url, params, body, response);
}

SyncHttpRequest::Result SyncHttpRequest::HttpGet(const std::string& url, std::string* body,
                                                 HttpResponse* response) {
    assert(d_);
    HttpRequestParams params(d_->params);
    params.body.clear();
    params.headers.AddValue("Accept", "*/*");
    return Perform("GET", url, params, body, response);
}

SyncHttpRequest::Result SyncHttpRequest::HttpPost(const std::string& url, const std::string& data,
                                                  const std::string& contentType, std::string* body,
                                                  HttpResponse* response) {
    assert(d_);
    HttpRequestParams params(d_->params);
    params.body = data;
    params.headers.AddValue("Accept", "*/*");
    if (!data.empty()) params.headers.AddValue("Content-Type", contentType);
    return Perform("POST", url, params, body, response);
}

void SyncHttpRequest::Cancel() {
    assert(d_);
    std::lock_guard<std::mutex> lock(d_->mutex);
    d_->cancelled = true;
    if (d_->active) d_->active->Cancel();
}

}  // namespace utils
