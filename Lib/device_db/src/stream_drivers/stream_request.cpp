#include "stream_request.h"

#include "device_db/logger.h"
#include "utils/http_request_helpers.h"
#include "utils/url.h"

namespace http_base {

namespace {
// A worker that cannot be made is tried again after this long.
const int64_t kNoWorkerPauseMs = 1000;
}  // namespace

StreamRequest::StreamRequest(const std::string& url, utils::AbstractHttpRequestCallback* callback,
                             const utils::HttpRequestParams& params, Unreached unreached)
    : url_(url),
      callback_(callback),
      params_(params),
      reopener_(
          url, [this](int fd) { Open(fd); },
          [unreached](const device_db::media::Reopener::Failure& f) { return unreached(f.words); },
          [this] { Release(); }, true) {
    device_db::media::Reopener::Target(url, &host_, &port_);
}

StreamRequest::~StreamRequest() { Stop(); }

void StreamRequest::Start() { reopener_.Start(); }

void StreamRequest::Stop() {
    reopener_.Stop();
    boost::shared_ptr<utils::AsyncHttpRequest> request;
    {
        std::lock_guard<std::mutex> l(lock_);
        request.swap(request_);
    }
    if (request) request->CancelAndWait();
}

void StreamRequest::Open(int fd) {
    Release();  // one that ended before this attempt
    utils::HttpRequestParams params = params_;
    if (fd >= 0) params.preparedConnection = std::make_shared<utils::PreparedConnection>(fd, host_, port_);
    boost::shared_ptr<utils::AsyncHttpRequest> request = utils::AsyncHttpRequest::Invoke("GET", url_, this, params);
    if (!request) {
        DEVDB_LOG_ERROR("http_base") << "Open: cannot start the request for " << utils::PrepareUrlForLogging(url_);
        reopener_.Again(kNoWorkerPauseMs);
        return;
    }
    std::lock_guard<std::mutex> l(lock_);
    request_ = request;
}

void StreamRequest::Release() {
    boost::shared_ptr<utils::AsyncHttpRequest> ended;
    {
        std::lock_guard<std::mutex> l(lock_);
        ended.swap(request_);
    }
    // Its worker has returned from its last callback: the wait is short.
    if (ended) ended->Wait();
}

utils::AbstractHttpRequestCallback::CompletionAction StreamRequest::OnMessageComplete(Error_t error) {
    const CompletionAction action = callback_->OnMessageComplete(error);
    // The worker ends here; the next attempt is the scheduler's.
    if (action.repeat) reopener_.Again(action.delayMs > 0 ? action.delayMs : 0);
    return {false, 0};
}

}  // namespace http_base
