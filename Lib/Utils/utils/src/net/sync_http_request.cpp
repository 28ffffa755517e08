#include "utils/sync_http_request.h"

#include <cassert>
#include <memory>
#include <mutex>
#include <sstream>

#include "utils/http_request_helpers.h"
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

SyncHttpRequest::SyncHttpRequest(const HttpRequestParams& params, size_t maxBodySize)
    : d_(new Private(params, maxBodySize)) {}

SyncHttpRequest::~SyncHttpRequest() { delete d_; }

SyncHttpRequest::Result SyncHttpRequest::Perform(const std::string& method, const std::string& url,
                                                 const HttpRequestParams& params, std::string* body,
                                                 HttpResponse* response) {
    assert(d_);
    std::unique_ptr<ClientCancelWrapper<StreamSocketClient>> client(new ClientCancelWrapper<StreamSocketClient>);
    {
        std::lock_guard<std::mutex> lock(d_->mutex);
        if (d_->cancelled || d_->active) return Result(AbstractHttpRequestCallback::HttpCanceled, -1);
        d_->active = client.get();
    }
    const HttpOutcome outcome =
        impl::PerformCollectingHttpRequest(client.get(), method, url, params, d_->maxBodySize, body, response);
    {
        std::lock_guard<std::mutex> lock(d_->mutex);
        d_->active = nullptr;
    }
    return Result(outcome.error, outcome.status);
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
    return Perform("GET", url, impl::GetParams(d_->params), body, response);
}

SyncHttpRequest::Result SyncHttpRequest::HttpPost(const std::string& url, const std::string& data,
                                                  const std::string& contentType, std::string* body,
                                                  HttpResponse* response) {
    assert(d_);
    return Perform("POST", url, impl::PostParams(d_->params, data, contentType), body, response);
}

void SyncHttpRequest::Cancel() {
    assert(d_);
    std::lock_guard<std::mutex> lock(d_->mutex);
    d_->cancelled = true;
    if (d_->active) d_->active->Cancel();
}

}  // namespace utils
