// The channel and archive configuration handlers and the channel preview
// handler in their place, made at every start. Until the source manager
// exists the place keeps its own driver registry for the previews.
#include <cc_channel/config_ctl_manager.h>
#include <cc_channel/config_state.h>
#include <cc_channel/preview_manager.h>
#include <cc_jsoncmd/cc_info_service.h>
#include <cc_streams/media_stream.h>
#include <cc_streams/media_stream_manager.h>
#include <device_db/default_protocols.h>
#include <device_db/protocol_manager.h>

#include <boost/make_shared.hpp>

#include "CamCore/main_app.h"
#include "CamCore/module_places.h"
#include "live_streams.h"
#include "utils/http_client.h"
#include "utils/json_persistent_storage.h"

namespace CamCore {
namespace {

// A camera's live state as "device.channel.get" gives it: its main
// stream's health, with the fault that keeps its pictures from being shown
// or recorded and the cause of whatever is not well.
Json::Value CameraState(const cc_stream::MediaStreamManager& streams, const utils::EntityId& camera) {
    Json::Value state(Json::objectValue);
    const std::shared_ptr<cc_stream::MediaStream> stream =
        streams.FindStream(cc_stream::StreamKey(utils::CameraStreamId(camera), STREAM_QUALITY_HIGH, false));
    const cc_stream::StreamHealth health = stream ? stream->GetHealth() : cc_stream::StreamHealth();
    const std::string fault = stream ? stream->GetSourceFault() : std::string();
    state["online"] = health.online;
    state["status"] = health.status;
    if (!fault.empty()) state["fault"] = fault;
    if (!health.cause.empty()) state["cause"] = health.cause;
    return state;
}

class ChannelPlace : public CoreModule {
public:
    bool Create(const CoreContext& ctx) override {
        boost::shared_ptr<utils::JsonPersistentStorage> config = ctx.configStorage;
        std::shared_ptr<utils::JsonPersistentStorage> storage(config.get(),
                                                              [config](utils::JsonPersistentStorage*) {});
        std::function<bool()> renew;
        if (ctx.renewHandler) renew = ctx.renewHandler;
        state_ = std::make_shared<cc_channel::ConfigState>(storage, renew);
        // Clients who open a view right after the reply to a change that
        // restarts the core reach the restarted core instead of this one.
        CMainApp* app = ctx.app;
        state_->SetRenewNotice([app](bool coming) {
            cc_msg::CcInfoService::NoteRestartComing(coming);
            std::shared_ptr<CoreModule> m = app ? app->GetModule(Place::kHttpServer) : nullptr;
            if (auto* http = dynamic_cast<HttpServerService*>(m.get())) http->HoldForRestart(coming);
        });
        if (ctx.changeCheck) state_->SetChangeCheck(ctx.changeCheck);
        if (ctx.valueCheck) state_->SetValueCheck(ctx.valueCheck);
        ctx.settings->configHash = state_->LockAndGetConfigHash();
        utils::HttpProxyInfo proxy;
        if (ctx.settings->useHttpProxy) {
            proxy.host = ctx.settings->httpProxyHost;
            proxy.port = static_cast<uint32_t>(ctx.settings->httpProxyPort);
            proxy.user = ctx.settings->httpProxyLogin;
            proxy.password = ctx.settings->httpProxyPassword;
        }
        registry_ = boost::make_shared<device_db::ProtocolManager>();
        device_db::AddDefaultProtocols(*registry_);
        // Archives go into the work directory, or stay where one is kept
        // already (a folder the user configured by hand).
        cc_channel::ArcConfigOptions archiveOptions;
        const std::string& configPath = ctx.settings->configPath;
        if (configPath.rfind('/') != std::string::npos && configPath.rfind('/') > 0)
            archiveOptions.roots.push_back(configPath.substr(0, configPath.rfind('/')));
        for (const ArchiveSettings& a : ctx.settings->archives)
            if (!a.path.empty()) archiveOptions.roots.push_back(a.path);
        cc_channel::ChannelManagerOptions channelOptions;
        if (std::shared_ptr<cc_stream::MediaStreamManager> streams = LiveStreamManagerFor(ctx))
            channelOptions.channelState = [streams](const utils::EntityId& camera) { return CameraState(*streams, camera); };
        ctl_.reset(new cc_channel::ConfigCtlManager(ctx.bus, state_, channelOptions, archiveOptions));
        preview_.reset(new cc_channel::PreviewManager(registry_, proxy, ctx.bus));
        return true;
    }
    void Destroy(const CoreContext&) override {
        ctl_.reset();
        preview_.reset();
    }

private:
    std::shared_ptr<cc_channel::ConfigState> state_;
    boost::shared_ptr<device_db::ProtocolManager> registry_;
    std::unique_ptr<cc_channel::ConfigCtlManager> ctl_;
    std::unique_ptr<cc_channel::PreviewManager> preview_;
};

const BuiltInModule kChannels(Place::kChannelManager,
                              [](const CoreContext&) { return std::make_shared<ChannelPlace>(); });

}  // namespace
}  // namespace CamCore
