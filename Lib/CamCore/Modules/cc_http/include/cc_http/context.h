// The embedded HTTP(S)/WebSocket server: its I/O thread, the optional TLS
// context, the listener, the handler registrar and the optional watchdog.
// Made and destroyed on the owner's thread, never on the I/O thread; the
// destructor returns once the listener and every connection are gone.
#pragma once

#include <memory>

#include "cc_http/listener.h"
#include "cc_http/settings.h"

namespace http_backend {

// How long the destructor waits beyond the stop grace for the listener and
// its connections to go before it ends the I/O thread anyway (ms; the tests
// shorten it).
extern int kStopMarginMs;

class Context {
public:
    // Binds at once; throws on a bad certificate or key file, a port that cannot
    // be bound, or a non-loopback address without an access token.
    explicit Context(const Settings& settings);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    std::shared_ptr<Listener> GetListener() const;

    class Private;

private:
    std::shared_ptr<Private> d_;
};

}  // namespace http_backend
