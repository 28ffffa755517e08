#include <chrono>

#include <utils/http_request_helpers.h>
#include <utils/url.h>

#include "ptz/ptz_device.h"
#include "ptz_log.h"

namespace ptz {

namespace {
// Answers of a PTZ camera are short; a longer one is not read further.
constexpr size_t kMaxAnswerBytes = 256 * 1024;
}  // namespace

std::string LogUrl(const std::string& url) { return utils::PrepareUrlForLogging(url); }

const std::string* PickCommand(PtzMoveDirection direction, const std::string& left, const std::string& right,
                               const std::string& up, const std::string& down) {
    switch (direction) {
        case PtzMoveLeft: return &left;
        case PtzMoveRight: return &right;
        case PtzMoveUp: return &up;
        case PtzMoveDown: return &down;
        default: return nullptr;
    }
}

bool HttpLink::WithClient(const std::function<void(Client*)>& fn) {
    auto client = std::make_shared<Client>();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (interrupted_) return false;
        cancelCurrent_ = [client] { client->Cancel(); };
    }
    fn(client.get());
    std::lock_guard<std::mutex> lock(mutex_);
    cancelCurrent_ = nullptr;
    return true;
}

int HttpLink::Perform(const std::string& method, const std::string& url, const std::string& data, std::string* body,
                      int timeoutMs, bool cancellable) {
    utils::HttpRequestParams params;
    params.timeoutMs = timeoutMs > 0 && timeoutMs < kPtzRequestTimeoutMs ? timeoutMs : kPtzRequestTimeoutMs;
    params.requestTimeoutMs = params.recvTimeoutMs = params.spareTimeoutMs = -1;
    params.maxRedirects = 4;
    // Some vendors put the password into the query.
    params.hideTargetInLog = true;
    if (method == "GET")
        params = utils::impl::GetParams(params);
    else
        params.body = data;
    utils::HttpOutcome outcome;
    auto run = [&](Client* client) {
        outcome = utils::impl::PerformCollectingHttpRequest(client, method, url, params, kMaxAnswerBytes, body,
                                                            nullptr);
    };
    if (cancellable) {
        if (!WithClient(run)) return -1;
    } else {
        Client client;
        run(&client);
    }
    return outcome.Succeeded() ? outcome.status : (outcome.status < 1 ? outcome.status : -1);
}

int HttpLink::Get(const std::string& url, std::string* body, int timeoutMs) {
    return Perform("GET", url, "", body, timeoutMs, true);
}

int HttpLink::Put(const std::string& url, const std::string& data, int timeoutMs) {
    return Perform("PUT", url, data, nullptr, timeoutMs, true);
}

int HttpLink::SendStop(const std::string& op, const std::string& method, const std::string& url, const std::string& data) {
    int status = -1;
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = Perform(method, url, data, nullptr, kPtzRequestTimeoutMs, false);
        if (status >= 200 && status < 300) return status;
        if (Interrupted()) break;
    }
    PTZ_LOG(Error) << op << ": the camera did not take the stop request, status " << status;
    return status;
}

bool HttpLink::Pause(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return interrupted_; });
}

void HttpLink::Interrupt() {
    std::lock_guard<std::mutex> lock(mutex_);
    interrupted_ = true;
    if (cancelCurrent_) cancelCurrent_();
    wake_.notify_all();
}

bool HttpLink::Interrupted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return interrupted_;
}

}  // namespace ptz
