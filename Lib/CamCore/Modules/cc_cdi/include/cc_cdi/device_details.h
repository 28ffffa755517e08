// "device.details.poll" and "device.details.request": a client names a
// device's address and credentials and gets what the device services found
// out about it, through device probing. "poll" tries "onvif", "isapi",
// "dahua" and "lapi"; "request" asks the one scheme of "inspection_protocol".
//
// Both commands and every probe callback run on the one thread of the
// context "ctx.device.details"; a command is answered once, when its probe
// has ended. At most kMaxProbes probes run at once (a further command gets
// 429); a handler goes once it has answered. Only commands that a transport
// marked with an "origin" are served (else 403), and only for an address
// that utils::OutboundHostAllowed passes (else 503).
//
// The executor is made when the core starts and destroyed when it stops, on
// the facade's control thread (never on its own context); its destructor
// ends the subscriptions, removes the context (waiting for a handler that
// still runs there), then lets the probes go.
#pragma once

#include <memory>

#include <boost/shared_ptr.hpp>

namespace utils {
namespace mbus {
class MsgBus;
}
}  // namespace utils

namespace cc_inspection {

class Executor {
public:
    static constexpr unsigned kMaxProbes = 4;
    static constexpr unsigned kDefaultTimeoutMs = 30000;

    // Throws std::runtime_error "failed to subscribe" when the bus refuses.
    explicit Executor(const boost::shared_ptr<utils::mbus::MsgBus>& bus);
    ~Executor();
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    class Private;

private:
    std::unique_ptr<Private> d_;
};

}  // namespace cc_inspection
