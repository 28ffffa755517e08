// The local HTTP(S)/WebSocket server in its place: made at Create from the
// core settings, listening between StartCamCore and StopCamCore.
#include <cc_http/context.h>
#include <cc_http/token_auth.h>
#include <cc_http/url_router.h>
#include <cc_jsoncmd/websocket_http.h>
#include <cc_jsoncmd/websocket_processor.h>

#include <algorithm>
#include <cstdint>

#include <plugins2/plugin.h>

#include <orvlog/logger.h>
#include <utils/legacy/ccdll_logger.h>

#include "CamCore/main_app.h"
#include "CamCore/module_places.h"
#include "live_streams.h"

#define CC_LOG(sev) ORV_LOG(ccdll, ::orvlog::sev)

namespace CamCore {
namespace {

class HttpServerPlace : public CoreModule, public HttpServerService {
public:
    void HoldForRestart(bool coming) override {
        if (!context_) return;
        if (coming)
            context_->GetListener()->HoldForRestart();
        else
            context_->GetListener()->Resume();
    }
    bool Create(const CoreContext& ctx) override {
        const Settings& s = *ctx.settings;
        http_backend::Settings hs;
        hs.port = static_cast<std::uint16_t>(s.streamerPort);
        hs.connectionLimit = static_cast<std::uint32_t>(std::max(s.localViewLimit, 0));
        hs.watchdogInterval = static_cast<std::uint32_t>(std::max(s.localViewCheckInterval, 0));
        hs.certificateChainFile = s.sslCertFile;
        hs.privateKeyFile = s.sslKeyFile;
        hs.accessTokenSet = !s.localViewToken.empty();
        hs.address = s.localViewAddress;
        hs.allowedOrigins = s.localViewAllowedOrigins;
        try {
            context_ = std::make_unique<http_backend::Context>(hs);
            cc_http_backend::CoreHooks hooks;
            CMainApp* app = ctx.app;
            if (app) hooks.isConnectedToKoravel = [app] { return app->IsConnectedToKoravel(); };
            boost::shared_ptr<utils::JsonPersistentStorage> storage = ctx.sharedStorage;
            hooks.sharedStorage = [storage] { return storage.get(); };
            // The plug-ins are the cloud session's.
            hooks.pluginManager = [app]() -> std::shared_ptr<Koravel::Plugin::Manager> {
                auto* s = app ? dynamic_cast<PluginService*>(app->GetModule(Place::kCloudSession).get()) : nullptr;
                return s ? s->GetPluginManager() : nullptr;
            };
            std::shared_ptr<http_backend::Listener> listener = context_->GetListener();
            listener->authenticator = cc_jsoncmd::AdmitWebsocketsOnlyWithToken(
                cc_http_backend::TokenAuth(s.localViewToken), !s.localViewToken.empty());
            cc_http_backend::UrlRouter router(ctx.bus, hooks);
#ifdef KV_HAVE_MEDIA_ROUTES
            AddLiveMediaRoutes(router, ctx);
#endif
            listener->httpHandler = router;
            cc_jsoncmd::WebsocketSessionAcceptor::RegisterContext(ctx.bus, 131072);
            listener->webSocketHandler = cc_jsoncmd::WebsocketSessionAcceptor(ctx.bus);
        } catch (const std::exception& e) {
            CC_LOG(Error) << "failed to initialize http backend on port " << s.streamerPort << ": " << e.what();
            context_.reset();
            return false;
        }
        return true;
    }
    bool Start(const CoreContext&) override {
        if (context_) context_->GetListener()->Start();
        return static_cast<bool>(context_);
    }
    void Stop(const CoreContext&) override {
        if (context_) context_->GetListener()->Stop();
    }
    void Destroy(const CoreContext&) override { context_.reset(); }

private:
    std::unique_ptr<http_backend::Context> context_;
};

const BuiltInModule kHttpServer(Place::kHttpServer,
                                [](const CoreContext&) { return std::make_shared<HttpServerPlace>(); });

}  // namespace
}  // namespace CamCore
