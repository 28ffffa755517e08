// The bus context of a manager of this module and its subscriptions, made
// together: all or nothing. Throws std::runtime_error with the texts that
// name the context or the subscriptions and the bus result.
#pragma once

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <utils/mbus/msgbus.h>

namespace cc_eventsrc {
namespace detail {

inline void SubscribeOnOwnContext(utils::mbus::MsgBus& bus, const char* context,
                                  const std::vector<utils::mbus::SbsParams>& sbs, const std::string& what,
                                  std::vector<utils::mbus::SbsId>* ids) {
    utils::mbus::Result r =
        bus.CreateContext(context, utils::mbus::GroupParams::kUnlimited, utils::mbus::GroupParams::kRefuse);
    std::ostringstream os;
    if (!r) {
        os << "failed to create context: " << context << ", res: " << r;
        throw std::runtime_error(os.str());
    }
    r = bus.Subscribe(sbs, ids, true);
    if (!r) {
        bus.RemoveContext(context, true);
        os << "failed to subscribe on " << what << " messages: " << r;
        throw std::runtime_error(os.str());
    }
}

}  // namespace detail
}  // namespace cc_eventsrc
