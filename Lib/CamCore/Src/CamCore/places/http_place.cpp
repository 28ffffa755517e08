// The local HTTP(S)/WebSocket server in its place: made at Create from the
// core settings, listening between StartCamCore and StopCamCore.
#include <cc_http/context.h>
#include <cc_http/release_queue.h>
#include <cc_http/token_auth.h>
#include <cc_http/url_router.h>
#include <cc_jsoncmd/websocket_http.h>
#include <cc_jsoncmd/websocket_processor.h>

#include <algorithm>
#include <cstdint>

#include <plugins2/plugin.h>

#include <orvlog/logger.h>
#include <utils/legacy/ccdll_logger.h>
#include <utils/system.h>

#include "CamCore/bus_messages.h"
#include "CamCore/main_app.h"
#include "CamCore/module_places.h"
#include "live_streams.h"

#define CC_LOG(sev) ORV_LOG(ccdll, ::orvlog::sev)

namespace CamCore {
namespace {

// A camera the core has: one its recording knows, or, not recorded, one of
// its streams.
std::function<bool(const utils::StreamId&)> CoreHasCamera(CMainApp* app) {
    return [app](const utils::StreamId& camera) {
        std::shared_ptr<CoreModule> m = app->GetModule(Place::kRecordManager);
        auto* r = dynamic_cast<RecordService*>(m.get());
        if (r && r->IsStateExists(camera)) return true;
        for (int i = 0, n = app->GetVideoStreamCount(); i < n; ++i)
            if (app->GetStreamIndex(i) == camera) return true;
        return false;
    };
}

// "/plugin/mdctl" over the recording's and the motion detectors' places,
// each looked up at its call; the update goes out on the core's bus and the
// change into the core's configuration document.
void FillMotionDetectorHooks(CMainApp* app, const CoreContext& ctx, cc_http_backend::MotionDetectorHooks& h) {
    const boost::shared_ptr<utils::mbus::MsgBus> bus = ctx.bus;
    auto motion = [app]() { return app->GetModule(Place::kMotionDetectors); };
    h.isRegistered = CoreHasCamera(app);
    h.getSettings = [motion](const utils::StreamId& camera, unsigned* level, bool* record) {
        std::shared_ptr<CoreModule> m = motion();
        auto* s = dynamic_cast<MotionService*>(m.get());
        const MotionDetectorSettings settings = s ? s->GetSettings(camera) : MotionDetectorSettings();
        *level = unsigned(std::max(settings.sensitivity, 0));
        *record = settings.enabled;
    };
    h.getZoneRects = [motion](const utils::StreamId& camera) {
        std::vector<std::array<float, 4>> out;
        std::shared_ptr<CoreModule> m = motion();
        if (auto* s = dynamic_cast<MotionService*>(m.get()))
            for (const MotionService::ExcludedRect& r : s->GetExcludedRects(camera))
                out.push_back({r.topLeft.x, r.topLeft.y, r.bottomRight.x, r.bottomRight.y});
        return out;
    };
    h.deleteZones = [app](const utils::StreamId& camera) { app->MotionZoneDeleteList(camera); };
    h.addZoneRect = [app](const utils::StreamId& camera, const std::array<float, 4>& p) {
        return app->MotionZoneAddExcludeRect(camera, ZonePoint{p[0], p[1]}, ZonePoint{p[2], p[3]});
    };
    h.postUpdate = [bus](const utils::StreamId& camera, boost::optional<unsigned> sensitivity,
                         boost::optional<bool> record) {
        bus->Post(cc_msg::event_source::Update(camera, sensitivity, record), utils::mbus::MsgParams());
    };
    boost::shared_ptr<utils::JsonPersistentStorage> config = ctx.configStorage;
    h.configStorage = [config] { return config.get(); };
}

// "/vca/<module>/config" over the analytics place, looked up at each call,
// and the core's configuration document.
void FillAnalyticsHooks(CMainApp* app, const CoreContext& ctx, cc_http_backend::AnalyticsHooks& h) {
    auto analytics = [app]() { return app->GetModule(Place::kAnalytics); };
    h.getGlobalSettings = [analytics](const std::string& module) {
        std::shared_ptr<CoreModule> m = analytics();
        auto* a = dynamic_cast<AnalyticsService*>(m.get());
        return a ? a->GetGlobalProcessorSettings(module) : Json::Value();
    };
    h.getStreamSettings = [analytics](const std::string& module, const utils::StreamId& camera) {
        std::shared_ptr<CoreModule> m = analytics();
        auto* a = dynamic_cast<AnalyticsService*>(m.get());
        return a ? a->GetStreamProcessorSettings(module, camera) : Json::Value();
    };
    h.resetStreamSettings = [analytics](const std::string& module, const utils::StreamId& camera,
                                        const Json::Value& settings) {
        std::shared_ptr<CoreModule> m = analytics();
        auto* a = dynamic_cast<AnalyticsService*>(m.get());
        return a && a->ResetStreamProcessorSettings(module, camera, settings);
    };
    boost::shared_ptr<utils::JsonPersistentStorage> config = ctx.configStorage;
    h.configStorage = [config] { return config.get(); };
}

// "/ptz" over the PTZ place, looked up at each call.
void FillPtzHooks(CMainApp* app, cc_http_backend::PtzHooks& h) {
    h.getInfo = [app](const utils::StreamId& camera) -> boost::optional<std::string> {
        std::shared_ptr<CoreModule> m = app->GetModule(Place::kPtz);
        auto* ptz = dynamic_cast<PtzService*>(m.get());
        return ptz ? ptz->GetInfo(camera) : boost::none;
    };
    h.addCommand = [app](const utils::StreamId& camera, int move, int zoom) {
        REQUEST_PTZ_CONTROL command;
        command.stream = camera;
        command.move = move;
        command.zoom = zoom;
        return app->RunPtzCommand(command);
    };
}

// Descriptors the process keeps beside the HTTP server's connections: its
// logs, databases, listening sockets and event loops, and for each camera
// the sockets of its streams and the archive's open fragment files (a
// fragment's data, index and journal, two fragments at a switch).
constexpr std::uint64_t kKeptDescriptors = 256;
constexpr std::uint64_t kKeptPerCamera = 16;
// However few are left, the server can still be reached.
constexpr std::uint32_t kLeastOpen = 64;

// The connections the open-file limit leaves room for, and the limit that
// binds of those served: a configured one within them, else what the
// descriptors allow. An eighth of them stays for connections not served yet,
// so that a newcomer at the limit is read and may take the place of an idle
// keep-alive connection; one client holds at most a quarter of those served.
void SizeConnections(const Settings& s, http_backend::Settings& hs) {
    const std::uint64_t files = static_cast<std::uint64_t>(utils::GetMaxOpenFdNumber());
    const std::uint64_t cameras = s.channels.size() + s.channelDvr.size();
    const std::uint64_t kept = kKeptDescriptors + kKeptPerCamera * cameras;
    const std::uint32_t open = files >= kept + kLeastOpen
                                   ? static_cast<std::uint32_t>(std::min<std::uint64_t>(files - kept, UINT32_MAX))
                                   : kLeastOpen;
    const std::uint32_t served = open - open / 8;
    const std::uint32_t configured = static_cast<std::uint32_t>(std::max(s.localViewLimit, 0));
    hs.openLimit = open;
    if (configured != 0 && configured <= served) {
        hs.connectionLimit = configured;
        hs.limitHint = "Raise localView.limit.";
    } else {
        hs.connectionLimit = served;
        hs.limitHint = "Raise the open-file limit (LimitNOFILE, ulimit -n).";
        if (configured != 0)
            CC_LOG(Warning) << "localView.limit " << configured << " is more connections than the open-file limit ("
                            << files << ") leaves room for beside " << cameras
                            << " cameras, archives and logs: at most " << served << " are served";
    }
    if (files < kept + kLeastOpen)
        CC_LOG(Warning) << "the open-file limit (" << files << ") leaves no room for connections beside " << cameras
                        << " cameras, archives and logs: raise it (LimitNOFILE, ulimit -n)";
    CC_LOG(Info) << "HTTP server: up to " << open << " connections open at once, " << hs.connectionLimit
                 << " served, a quarter of them for one client (open-file limit " << files << ", " << kept
                 << " kept for " << cameras << " cameras, archives and logs)";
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
        SizeConnections(s, hs);
        if (s.localViewStallTimeout > 0)
            hs.timeouts.stallMs = static_cast<unsigned>(std::min(s.localViewStallTimeout, 4000000)) * 1000u;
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
            hooks.koravelNotLinkedReason = [app]() -> std::string {
                auto* s = app ? dynamic_cast<CloudLinkService*>(app->GetModule(Place::kCloudSession).get()) : nullptr;
                return s ? s->NotLinkedReason() : std::string();
            };
            boost::shared_ptr<utils::JsonPersistentStorage> storage = ctx.sharedStorage;
            hooks.sharedStorage = [storage] { return storage.get(); };
            // The plug-ins are the cloud session's.
            hooks.pluginManager = [app]() -> std::shared_ptr<Koravel::Plugin::Manager> {
                auto* s = app ? dynamic_cast<PluginService*>(app->GetModule(Place::kCloudSession).get()) : nullptr;
                return s ? s->GetPluginManager() : nullptr;
            };
            if (app) FillMotionDetectorHooks(app, ctx, hooks.motionDetector);
            if (app) FillAnalyticsHooks(app, ctx, hooks.analytics);
            if (app) FillPtzHooks(app, hooks.ptz);
            if (app) hooks.knowsCamera = CoreHasCamera(app);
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
            failure_ = "cannot listen on " + (s.localViewAddress.empty() ? std::string("*") : s.localViewAddress) + ":" +
                       std::to_string(s.streamerPort) + ": " + e.what();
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
    std::string Failure() const override { return failure_; }

private:
    std::unique_ptr<http_backend::Context> context_;
    std::string failure_;
};

const BuiltInModule kHttpServer(Place::kHttpServer,
                                [](const CoreContext&) { return std::make_shared<HttpServerPlace>(); });
// A request handler that work of another module held past its server ends
// on a thread of its own, joined here.
const AtCoreEnd kLateReleases(10, [] { http_backend::JoinLateReleases(); });

}  // namespace
}  // namespace CamCore
