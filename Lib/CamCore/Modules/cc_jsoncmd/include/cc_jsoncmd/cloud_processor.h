// Carries JSON messages from the bus to the cloud over the main relay
// connection, on three channels (bus context + sender each): command replies
// ("orv.conn.send.jsoncmd"), event commands ("orv.jsoncmd.events.*") and bulky
// multi-part replies ("orv.conn.send.aux.jsoncmd"). The connection comes from
// the first "orv.conn.main.on" that carries a data source.
// Construction and destruction may run on any thread; the destructor stops and
// detaches the senders first, so a handler still running cannot send after it.
// The three contexts stay on the bus; a later processor on the same bus takes
// them over.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>
#include <orvlog/logger.h>

namespace utils {
namespace mbus {
class MsgBus;
}
}  // namespace utils

namespace cc_jsoncmd {

ORV_LOG_DECLARE_LOGGER(ccdll_jsoncmd);

class CloudProcessor {
public:
    struct Params {
        std::uint32_t packSize;  // queue limit of the main channel's sender, in packets
        std::uint32_t msgSize;   // queue limit of the main channel's bus context, in messages
    };

    // max(256, 128 * streams), in unsigned 32-bit arithmetic.
    static std::uint32_t LimitForStreams(std::uint32_t streams);

    // Throws std::runtime_error when a context or the subscriptions cannot be made.
    CloudProcessor(const boost::shared_ptr<utils::mbus::MsgBus>& bus, const Params& params);
    ~CloudProcessor();
    CloudProcessor(const CloudProcessor&) = delete;
    CloudProcessor& operator=(const CloudProcessor&) = delete;

    class Private;

private:
    Private* d_;
};

}  // namespace cc_jsoncmd
