// The SOAP exchanges of one ONVIF conversation partner (a device service, an
// event loop), each through a socket client of its own, with one stop mark
// for all of them: Cancel breaks every exchange in flight and every pause,
// and refuses those that come after until Reset.
//
// Threads: Send, SendRaw, TimeDelta, ServiceUrl and Sleep may run on several
// threads at once; Cancel and Reset may come from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "onvif_utils/connect.h"
#include "onvif_utils/onvif_request.h"
#include "onvif_utils/onvif_transport.h"

namespace onvif_utils {

class CancellableCalls {
public:
    typedef utils::ClientCancelWrapper<utils::StreamSocketClient> Client;

    // The answer of a request that succeeded; std::runtime_error otherwise
    // (also "[LABEL] cancelled" once Cancel ran).
    std::string Send(const std::string& url, const OnvifRequest& request, int timeoutMs, const std::string& label,
                     const TransportOptions& options = TransportOptions());
    // The raw answer, for callers that judge the status themselves; throws
    // only "[LABEL] cancelled". error gets the client's outcome.
    RawAnswer SendRaw(const std::string& url, const OnvifRequest& request, int timeoutMs, const std::string& label,
                      const TransportOptions& options = TransportOptions(),
                      utils::AbstractHttpRequestCallback::Error_t* error = nullptr);
    // GetOnvifTimeDelta through a client of this set; false when cancelled.
    bool TimeDelta(const OnvifConnectParams& params, int64_t* delta, int timeoutMs, bool* refused = nullptr);
    // GetOnvifServiceUrl through a client of this set; empty when cancelled.
    std::string ServiceUrl(const OnvifConnectParams& params, int64_t timeDelta, const std::string& serviceName,
                           int timeoutMs);
    // Waits ms milliseconds; false at once when cancelled before or during.
    bool Sleep(unsigned ms);
    void Cancel();
    // Takes the stop mark away: later exchanges run again.
    void Reset();
    bool IsCancelled() const;

private:
    class Scope;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool cancelled_ = false;
    std::set<Client*> running_;
};

}  // namespace onvif_utils
