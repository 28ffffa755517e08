// Owner of the channel configuration commands: opens the bus context
// "ctx.device.channel" and runs the channel manager and the archive
// configuration manager on it. Made and destroyed on the host's thread.
#pragma once

#include <memory>

#include <boost/shared_ptr.hpp>

#include "cc_channel/arc_config_manager.h"
#include "cc_channel/channel_manager.h"

namespace cc_channel {

class ConfigCtlManager {
public:
    ConfigCtlManager(const boost::shared_ptr<utils::mbus::MsgBus>& bus, const std::shared_ptr<ConfigState>& state,
                     const ChannelManagerOptions& channelOptions = ChannelManagerOptions(),
                     const ArcConfigOptions& archiveOptions = ArcConfigOptions());
    ~ConfigCtlManager();
    ConfigCtlManager(const ConfigCtlManager&) = delete;
    ConfigCtlManager& operator=(const ConfigCtlManager&) = delete;

private:
    std::unique_ptr<ChannelManager> channels_;
    std::unique_ptr<ArcConfigManager> archives_;
};

}  // namespace cc_channel
