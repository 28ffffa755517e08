// The owner's view of the server's listener. Callbacks are set before Start
// and not changed afterwards; they run on the I/O thread. Start and Stop may be
// called from any thread but the I/O thread's callbacks; both take effect on
// the I/O thread. Stop shuts the registered sessions down and closes every
// remaining connection after the stop grace time.
#pragma once

#include <functional>

#include "cc_http/http_types.h"
#include "cc_http/session.h"

namespace http_backend {

class Listener {
public:
    virtual ~Listener() = default;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    // A restart of the server in this process is coming: take no more
    // connections but serve those open, and on destruction hand the
    // listening socket to the next listener made for the same address and
    // port, so that clients who connect meanwhile wait in its queue instead
    // of being refused or cut off. A socket nobody takes within 30 s is
    // closed. HoldForRestart is in effect when it returns; Resume takes
    // connections again (the restart was called off).
    virtual void HoldForRestart() {}
    virtual void Resume() {}

    std::function<bool(const Request&)> authenticator;
    std::function<void(HttpSession&)> httpHandler;
    std::function<void(WebSocketSession&)> webSocketHandler;
};

}  // namespace http_backend
