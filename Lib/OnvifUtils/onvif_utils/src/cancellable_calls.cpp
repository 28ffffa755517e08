#include "onvif_utils/cancellable_calls.h"

#include <chrono>
#include <stdexcept>

namespace onvif_utils {

// Registers a fresh client for one exchange, so that Cancel can reach it.
class CancellableCalls::Scope {
public:
    Scope(CancellableCalls& calls, const std::string& label) : calls_(calls) {
        std::lock_guard<std::mutex> lock(calls_.mutex_);
        if (calls_.cancelled_) throw std::runtime_error("[" + label + "] cancelled");
        calls_.running_.insert(&client_);
    }
    ~Scope() {
        std::lock_guard<std::mutex> lock(calls_.mutex_);
        calls_.running_.erase(&client_);
    }
    Client* client() { return &client_; }

private:
    CancellableCalls& calls_;
    Client client_;
};

std::string CancellableCalls::Send(const std::string& url, const OnvifRequest& request, int timeoutMs,
                                   const std::string& label, const TransportOptions& options) {
    Scope scope(*this, label);
    std::string answer = SendRequestAndGetAnswer(scope.client(), url, request, timeoutMs, label, options);
    if (IsCancelled()) throw std::runtime_error("[" + label + "] cancelled");
    return answer;
}

RawAnswer CancellableCalls::SendRaw(const std::string& url, const OnvifRequest& request, int timeoutMs,
                                    const std::string& label, const TransportOptions& options,
                                    utils::AbstractHttpRequestCallback::Error_t* error) {
    Scope scope(*this, label);
    RawAnswer answer = SendRequest(scope.client(), url, request, timeoutMs, options, error);
    if (IsCancelled()) throw std::runtime_error("[" + label + "] cancelled");
    return answer;
}

bool CancellableCalls::TimeDelta(const OnvifConnectParams& params, int64_t* delta, int timeoutMs, bool* refused) {
    if (refused) *refused = false;
    try {
        Scope scope(*this, "GetSystemDateAndTime");
        int64_t measured = 0;
        if (!GetOnvifTimeDelta(scope.client(), params, &measured, timeoutMs, refused) || IsCancelled()) return false;
        if (delta) *delta = measured;
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

std::string CancellableCalls::ServiceUrl(const OnvifConnectParams& params, int64_t timeDelta,
                                         const std::string& serviceName, int timeoutMs) {
    try {
        Scope scope(*this, "GetCapabilities");
        std::string url = GetOnvifServiceUrl(scope.client(), params, timeDelta, serviceName, timeoutMs);
        return IsCancelled() ? std::string() : url;
    } catch (const std::runtime_error&) {
        return std::string();
    }
}

bool CancellableCalls::Sleep(unsigned ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return cancelled_; });
}

void CancellableCalls::Cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    for (Client* client : running_) client->Cancel();
    wake_.notify_all();
}

void CancellableCalls::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = false;
}

bool CancellableCalls::IsCancelled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cancelled_;
}

}  // namespace onvif_utils
