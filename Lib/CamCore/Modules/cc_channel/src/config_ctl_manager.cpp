#include "cc_channel/config_ctl_manager.h"

#include "utils/mbus/msgbus.h"

namespace cc_channel {

namespace {
const char* const kJsonCmdRequestCtx = "ctx.device.channel";
}

ConfigCtlManager::ConfigCtlManager(const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                                   const std::shared_ptr<ConfigState>& state,
                                   const ChannelManagerOptions& channelOptions,
                                   const ArcConfigOptions& archiveOptions) {
    bus->CreateContext(kJsonCmdRequestCtx, 200ul, utils::mbus::GroupParams::kRefuse);
    channels_.reset(new ChannelManager(bus, state, kJsonCmdRequestCtx, channelOptions));
    archives_.reset(new ArcConfigManager(bus, state, kJsonCmdRequestCtx, archiveOptions));
}

ConfigCtlManager::~ConfigCtlManager() {
    archives_.reset();
    channels_.reset();
}

}  // namespace cc_channel
