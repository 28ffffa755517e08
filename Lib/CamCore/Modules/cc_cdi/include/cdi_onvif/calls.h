// The SOAP exchanges of one ONVIF device service, each through a socket
// client of its own, with one stop mark for all of them: Cancel breaks every
// exchange in flight and every pause, and refuses those that come after.
//
// Threads: Send, TimeDelta and Sleep may run on several threads at once (the
// relay ports do); Cancel may come from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include <onvif_utils/connect.h>
#include <onvif_utils/onvif_request.h>

namespace cdi_onvif {

class CancellableCalls {
public:
    typedef utils::ClientCancelWrapper<utils::StreamSocketClient> Client;

    // The answer of a request that succeeded; std::runtime_error otherwise
    // (also "cancelled" once Cancel ran).
    std::string Send(const std::string& url, const onvif_utils::OnvifRequest& request, int timeoutMs,
                     const std::string& label);
    // onvif_utils::GetOnvifTimeDelta through a client of this set.
    bool TimeDelta(const onvif_utils::OnvifConnectParams& params, int64_t* delta, int timeoutMs);
    // Waits ms milliseconds; false at once when cancelled before or during.
    bool Sleep(unsigned ms);
    void Cancel();
    bool IsCancelled() const;

private:
    class Scope;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool cancelled_ = false;
    std::set<Client*> running_;
};

}  // namespace cdi_onvif
