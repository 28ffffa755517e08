// Answers "device.channel.get", "device.channel.put", "device.channel.delete"
// and "server-deleted" on a bus context the caller created ("ctx.device.channel").
// Every change is made on a copy of the settings under the storage lock and
// written durably before the reply; the host's renew handler runs after the
// reply on a thread of its own. Commands run one at a time on the context's
// thread; the destructor returns once no command or renew of this manager runs.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include <boost/shared_ptr.hpp>

#include "cc_channel/channel_params.h"

namespace utils {
namespace mbus {
class MsgBus;
}
}  // namespace utils

namespace cc_channel {

class ConfigState;

struct ChannelManagerOptions {
    // URL schemes channels may use.
    std::set<std::string> urlSchemes = DefaultUrlSchemes();
    // Milliseconds between a delivered reply and the renew.
    int renewDelayMs = 2000;
    // The live state of a camera, a channel's "state" in "device.channel.get"
    // replies (called on the handler's thread; empty: no "state").
    std::function<Json::Value(const utils::EntityId& camera)> channelState;
};

// Response type of commands from the authenticated cloud link.
extern const char* const kCloudRespType;

class ChannelManager {
public:
    // Throws std::runtime_error "ChannelManager: failed to subscribe on events".
    ChannelManager(const boost::shared_ptr<utils::mbus::MsgBus>& bus, const std::shared_ptr<ConfigState>& state,
                   const std::string& contextName, const ChannelManagerOptions& options = ChannelManagerOptions());
    ~ChannelManager();
    ChannelManager(const ChannelManager&) = delete;
    ChannelManager& operator=(const ChannelManager&) = delete;

    class Private;

private:
    std::unique_ptr<Private> d_;
};

}  // namespace cc_channel
