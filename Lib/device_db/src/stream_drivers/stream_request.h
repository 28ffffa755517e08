// One endless stream request of an HTTP driver, made again after every end
// through the shared reopen scheduler: each attempt begins with a look at
// the camera's address and gets its worker thread (utils::AsyncHttpRequest)
// only once the camera answered. Between attempts, and while the camera
// cannot be reached, the request holds no thread, descriptor or buffer.
//
// The callback sees what it sees with the engine alone (heads, data, the end
// of each attempt); its OnMessageComplete decides the pause before the next
// attempt as it would for the engine. A look that fails goes to `unreached`,
// which reports it and returns the pause before the next look.
//
// The look's connection is the attempt's own: the request goes over it (a
// camera that serves one client at a time sees one connection).
//
// Threading: Start and Stop come from the owner, never at the same time. The
// callback runs on each attempt's worker, `unreached` on the scheduler's
// thread, never two at once. Stop returns once neither runs or will run.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include <boost/shared_ptr.hpp>

#include "device_db/reopener.h"
#include "utils/http_client.h"

namespace utils {
class AsyncHttpRequest;
}

namespace http_base {

class StreamRequest : private utils::AbstractHttpRequestCallback {
public:
    using Unreached = std::function<int64_t(const std::string& words)>;
    StreamRequest(const std::string& url, utils::AbstractHttpRequestCallback* callback,
                  const utils::HttpRequestParams& params, Unreached unreached);
    // Stops.
    ~StreamRequest() override;
    StreamRequest(const StreamRequest&) = delete;
    StreamRequest& operator=(const StreamRequest&) = delete;

    void Start();
    void Stop();

private:
    bool OnHeader(int statusCode, const utils::HttpResponse& response) override {
        return callback_->OnHeader(statusCode, response);
    }
    bool OnData(const void* data, size_t size) override { return callback_->OnData(data, size); }
    CompletionAction OnMessageComplete(Error_t error) override;
    InputData GetNextInputData() override { return callback_->GetNextInputData(); }

    // The scheduler's thread.
    void Open(int fd);
    void Release();

    const std::string url_;
    std::string host_;  // where the looks go
    std::string port_;
    utils::AbstractHttpRequestCallback* const callback_;
    const utils::HttpRequestParams params_;
    std::mutex lock_;
    boost::shared_ptr<utils::AsyncHttpRequest> request_;
    device_db::media::Reopener reopener_;
};

}  // namespace http_base
