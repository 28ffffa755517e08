// The local HTTP(S)/WebSocket server in its place: made at Create from the
// core settings, listening between StartCamCore and StopCamCore.
#include <cc_http/context.h>
#include <cc_http/token_auth.h>
#include <cc_http/url_router.h>
#include <cc_jsoncmd/websocket_http.h>
#include <cc_jsoncmd/websocket_processor.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include <json/writer.h>
#include <plugins2/plugin.h>

#include <orvlog/logger.h>
#include <utils/legacy/ccdll_logger.h>

#include "CamCore/main_app.h"
#include "CamCore/module_places.h"
#include "live_streams.h"

#define CC_LOG(sev) ORV_LOG(ccdll, ::orvlog::sev)

namespace CamCore {
namespace {

// A "camera" argument: a decimal integer in the 32-bit range, as text or as a
// JSON integer; absent reads as empty text, which is refused.
int CameraArgument(const Json::Value& args, const char* fallback) {
    const Json::Value& v = args.isObject() ? args["camera"] : Json::Value::nullSingleton();
    std::string text;
    if (v.isNull())
        text = fallback;
    else if (v.isString())
        text = v.asString();
    else if (v.isIntegral())
        text = std::to_string(v.asLargestInt());
    else
        throw std::runtime_error("invalid 'camera' argument");
    const size_t digits = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (text.size() == digits || text.find_first_not_of("0123456789", digits) != std::string::npos)
        throw std::runtime_error("invalid 'camera' argument: '" + text + "'");
    errno = 0;
    const long long n = std::strtoll(text.c_str(), nullptr, 10);
    if (errno != 0 || n < INT32_MIN || n > INT32_MAX) throw std::runtime_error("camera out of range: " + text);
    return int(n);
}

// "archive_status" (GET, "camera" optional): the recording status of the
// archives of one camera, or of all archives with "camera" -1 or absent, as
// {"archives": [...]}.
class ArchiveStatusPlugin : public Koravel::Plugin::AbstractPlugin {
public:
    explicit ArchiveStatusPlugin(CMainApp* app) : app_(app) {}
    bool run(const std::string& method, const Json::Value& args, std::string* reply) override {
        if (method != "GET") {
            CC_LOG(Error) << "ArchiveStatusCommand(" << method << ") FAILED: not supported";
            return false;
        }
        try {
            const int camera = CameraArgument(args, "-1");
            if (reply) reply->clear();
            std::shared_ptr<CoreModule> m = app_ ? app_->GetModule(Place::kArchiveMonitoring) : nullptr;
            auto* status = dynamic_cast<ArchiveStatusService*>(m.get());
            if (!status) throw std::runtime_error("archive monitoring is not available");
            Json::Value out(Json::objectValue);
            out["archives"] = camera != -1 ? status->RecordStatus(utils::CameraStreamId(utils::EntityId(camera)))
                                           : status->RecordStatus();
            if (reply) *reply = Json::StyledWriter().write(out);
            return true;
        } catch (const std::exception& e) {
            CC_LOG(Error) << "ArchiveStatusCommand(" << method << ") FAILED: " << e.what();
            return false;
        }
    }

private:
    CMainApp* app_;
};

// The plugins the HTTP route runs. The cloud session owns the server's
// plugin registry; until it is part of this core, the built-in plugins that
// only read the core live here.
std::shared_ptr<Koravel::Plugin::Manager> MakeBuiltInPlugins(CMainApp* app) {
    auto plugins = std::make_shared<Koravel::Plugin::Manager>();
    CC_LOG(Info) << "CCamCore::LoadBuiltInPlugins(): loading archive status command plugin";
    plugins->registerPlugin("archive_status", std::make_shared<ArchiveStatusPlugin>(app));
    return plugins;
}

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
            std::shared_ptr<Koravel::Plugin::Manager> plugins = MakeBuiltInPlugins(app);
            hooks.pluginManager = [plugins] { return plugins; };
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
