#include "utils/http_request_helpers.h"

#include "utils/logging.h"

namespace utils {

void PerformHttpRequestWithCallback(ClientCancelWrapper<StreamSocketClient>* client, const std::string& method,
                                    const std::string& url, const HttpRequestParams& params,
                                    AbstractHttpRequestCallback* callback) {
    impl::PerformHttpRequestWithCallbackImpl(client, method, url, params, callback);
}

boost::shared_ptr<AsyncHttpRequest> AsyncHttpRequest::Invoke(const std::string& method, const std::string& url,
                                                             AbstractHttpRequestCallback* callback,
                                                             const HttpRequestParams& params) {
    boost::shared_ptr<AsyncHttpRequest> req(new AsyncHttpRequest);
    AsyncHttpRequest* self = req.get();
    req->worker_ = std::thread([self, method, url, callback, params] {
        PerformHttpRequestWithCallback(&self->client_, method, url, params, callback);
    });
    return req;
}

AsyncHttpRequest::~AsyncHttpRequest() { CancelAndWait(); }

void AsyncHttpRequest::Wait() {
    std::lock_guard<std::mutex> g(joinLock_);
    if (worker_.joinable()) worker_.join();
}

void AsyncHttpRequest::CancelAndWait() {
    client_.Cancel();
    Wait();
}

namespace {
class HrhCollect : public AbstractSingleShotHttpRequestCallback {
public:
    HrhCollect() : AbstractSingleShotHttpRequestCallback(true) {}
    bool OnHeader(int status, const HttpResponse& response) override {
        body.clear();
        return AbstractSingleShotHttpRequestCallback::OnHeader(status, response);
    }
    bool OnData(const void* data, size_t size) override {
        body.append(static_cast<const char*>(data), size);
        return true;
    }
    std::string body;
};
}  // namespace

int PerformHttpRequest(const std::string& method, const std::string& url, const HttpRequestParams& params,
                       std::string* output, HttpResponse* response) {
    try {
        ClientCancelWrapper<StreamSocketClient> client;
        HrhCollect cb;
        PerformHttpRequestWithCallback(&client, method, url, params, &cb);
        if (cb.statusCode < 1 || cb.error != AbstractHttpRequestCallback::HttpNoError) {
            UTILS_LOG_DEBUG("utils::PerformHttpRequest")
                << "Request failed, status: " << cb.statusCode
                << ", error: " << AbstractHttpRequestCallback::GetErrorDescription(cb.error);
            return cb.statusCode;
        }
        if (response) *response = cb.response;
        if (output) output->swap(cb.body);
        return cb.statusCode;
    } catch (const std::exception&) {
        UTILS_LOG_DEBUG("utils::PerformHttpRequest") << "Failed to complete PerformHttpRequestWithCallback()";
        return -1;
    }
}

}  // namespace utils
