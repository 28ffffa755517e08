#include "cdi_onvif/calls.h"

#include <chrono>
#include <stdexcept>

#include <onvif_utils/onvif_transport.h>

namespace cdi_onvif {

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

std::string CancellableCalls::Send(const std::string& url, const onvif_utils::OnvifRequest& request, int timeoutMs,
                                   const std::string& label) {
    Scope scope(*this, label);
    return onvif_utils::SendRequestAndGetAnswer(scope.client(), url, request, timeoutMs, label);
}

bool CancellableCalls::TimeDelta(const onvif_utils::OnvifConnectParams& params, int64_t* delta, int timeoutMs) {
    try {
        Scope scope(*this, "GetSystemDateAndTime");
        return onvif_utils::GetOnvifTimeDelta(scope.client(), params, delta, timeoutMs);
    } catch (const std::runtime_error&) {
        return false;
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

bool CancellableCalls::IsCancelled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cancelled_;
}

}  // namespace cdi_onvif
