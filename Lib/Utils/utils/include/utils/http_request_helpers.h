// Requests through the HTTP engine: synchronously on the calling thread, on a
// worker thread of their own, or as one blocking call that collects the body.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <boost/shared_ptr.hpp>

#include "utils/http_client.h"

namespace utils {

// Runs the request on the calling thread through client (which another thread
// may cancel), repeating it as the callback asks; returns after the
// callback's OnMessageComplete.
void PerformHttpRequestWithCallback(ClientCancelWrapper<StreamSocketClient>* client, const std::string& method,
                                    const std::string& url, const HttpRequestParams& params,
                                    AbstractHttpRequestCallback* callback);

// One request on a worker thread of its own; the callback (not owned) is
// called on that thread and must outlive Wait. Wait and CancelAndWait may be
// called from any thread, any number of times; the destructor cancels and
// waits.
class AsyncHttpRequest {
public:
    static boost::shared_ptr<AsyncHttpRequest> Invoke(const std::string& method, const std::string& url,
                                                      AbstractHttpRequestCallback* callback,
                                                      const HttpRequestParams& params);
    ~AsyncHttpRequest();
    AsyncHttpRequest(const AsyncHttpRequest&) = delete;
    AsyncHttpRequest& operator=(const AsyncHttpRequest&) = delete;

    void Wait();
    void CancelAndWait();

private:
    AsyncHttpRequest() {}
    ClientCancelWrapper<StreamSocketClient> client_;
    std::thread worker_;
    std::mutex joinLock_;
};

// One blocking request with a new client. On success the head goes to
// response and the body to output (each when not null) and the status is
// returned; a failed exchange leaves both untouched and returns the status
// (-1 when there was none).
int PerformHttpRequest(const std::string& method, const std::string& url, const HttpRequestParams& params,
                       std::string* output, HttpResponse* response);

}  // namespace utils
