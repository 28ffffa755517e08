// The cloud session in its place: the relay client on the core's network
// kernel, started with the account when the server has one. Data connections
// serve cloud viewers through the session's processors, over the live
// streams and readers of the core's bus.
#include <atomic>
#include <memory>
#include <mutex>

#include <NetworkKernel/NetworkKernelSSL.h>
#include <cc_jsoncmd/cloud_forward.h>
#include <cc_streams/media_reader_manager.h>
#include <boost/make_shared.hpp>
#include <cloud_session/cam_core.h>
#include <cloud_session/cc_info.h>
#include <plugins2/plugin.h>
#include <utils/json_persistent_storage.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <event_storage/cached_state.h>

#include "CamCore/async_task_finalizer.h"
#include "CamCore/main_app.h"
#include "CamCore/module_places.h"
#include "live_streams.h"
#include "utils/legacy/ccdll_logger.h"
#include <orvlog/logger.h>

namespace CamCore {
namespace {

// Blocks the network kernel's thread for a while, once, when the kernel
// runs it.
class KernelFreeze : public CUserCallbackComplete, public CallbackUserData {
public:
    explicit KernelFreeze(uint32_t ms) : ms_(ms) {}
    void OnUserCallbackComplete(unsigned int, CallbackUserData*) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms_));
    }
    void Delete() override { delete this; }

private:
    uint32_t ms_;
};

class CloudSessionPlace : public CoreModule,
                          public CloudLinkService,
                          public PluginService,
                          public CCallbackStopComplete {
public:
    bool Create(const CoreContext& ctx) override {
        app_ = ctx.app;
        settings_ = ctx.settings;
        storage_ = ctx.sharedStorage;
        env_.bus = ctx.bus;
        env_.streams = LiveStreamManagerFor(ctx);
        env_.readers = std::make_shared<cc_stream::MediaReaderManager>(*env_.streams, LiveTranscoderFor(ctx));
        CMainApp* app = app_;
        std::shared_ptr<std::atomic<int64_t>> difference = env_.clockDifference;
        Settings* settings = settings_;
        if (settings) difference->store(__atomic_load_n(&settings->cloudTimeShiftMs, __ATOMIC_RELAXED));
        cc_msg::SetCloudClockOffsetGetter([difference] { return difference->load(); });
        env_.storeTimeShift = [this, settings](int64_t d) {
            if (settings) __atomic_store_n(&settings->cloudTimeShiftMs, d, __ATOMIC_RELAXED);
            if (!storage_) return;
            utils::JsonPersistentStorage::Lock lock(storage_.get());
            lock.GetRoot()["cc_config"]["timeshift"] = Json::Int64(d);
        };
        if (app) {
            env_.updateCloudTime = [app](int64_t t) { app->UpdateCloudTimeDiff(t); };
            env_.archiveTimeDifference = [app] { return app->GetCloudTimeDiffMs(); };
            env_.manualRecordStart = [app](const utils::StreamId& s) { app->ManualRecordStart(s); };
            env_.manualRecordStop = [app](const utils::StreamId& s) { app->ManualRecordStop(s); };
            env_.startSoundDetector = [app](const utils::StreamId& s) { return app->StartSoundDetector(s); };
            env_.stopSoundDetector = [app](const utils::StreamId& s) { app->StopSoundDetector(s); };
            env_.closingLastConnection = [app] { app->SetClosingLastConnection(); };
            env_.turnStreamOff = [app](const utils::StreamId& s, bool off) {
                if (off)
                    app->TurnStreamOff(s);
                else
                    app->TurnStreamOn(s);
            };
            env_.archiveStatus = [app](const utils::StreamId& s) {
                auto* status = dynamic_cast<ArchiveStatusService*>(app->GetModule(Place::kArchiveMonitoring).get());
                if (!status) throw std::runtime_error("archive monitoring is not available");
                return s.IsValid() ? status->RecordStatus(s) : status->RecordStatus();
            };
            env_.recordState = [app](const utils::StreamId& s) {
                auto* r = dynamic_cast<RecordService*>(app->GetModule(Place::kRecordManager).get());
                return r ? r->GetRecordState(s) : -1;
            };
            env_.eventRecord = [app](const std::string& source, const utils::StreamId& s, uint32_t ms) {
                auto* r = dynamic_cast<RecordService*>(app->GetModule(Place::kRecordManager).get());
                return r && r->EventRecord(source, s, ms, std::string(), Json::Value());
            };
            env_.ptzInfo = [app](const utils::StreamId& s) -> boost::optional<std::string> {
                auto* ptz = dynamic_cast<PtzService*>(app->GetModule(Place::kPtz).get());
                return ptz ? ptz->GetInfo(s) : boost::none;
            };
            env_.addPtzCommand = [app](const REQUEST_PTZ_CONTROL& c) {
                auto* ptz = dynamic_cast<PtzService*>(app->GetModule(Place::kPtz).get());
                return ptz && ptz->AddCommand(c);
            };
            env_.encodeFpsPerPixel = [app](bool flv) -> uint64_t {
                auto* b = dynamic_cast<BenchmarkService*>(app->GetModule(Place::kBenchmark).get());
                return !b ? 0 : flv ? b->GetEncodeFpsPerPixelFLV() : b->GetEncodeFpsPerPixelH264();
            };
            env_.analyticsInfo = [app](const utils::StreamId& s) {
                auto* a = dynamic_cast<AnalyticsService*>(app->GetModule(Place::kAnalytics).get());
                return a ? a->GetAnalyticsInfo(s) : Json::Value();
            };
            env_.scheduleExists = [app](const utils::StreamId& s) {
                auto* sched = dynamic_cast<SchedulerService*>(app->GetModule(Place::kScheduler).get());
                return sched && sched->ScheduleExists(s);
            };
            env_.hasSwDetector = [app](const utils::StreamId& s) {
                auto* m = dynamic_cast<MotionService*>(app->GetModule(Place::kMotionDetectors).get());
                return m && m->HasSwDetector(s);
            };
            env_.motionGrid = [app](const utils::StreamId& s, int quality, int64_t* lastTime, uint32_t* columns,
                                    uint32_t* rows, std::vector<uint8_t>* blocks) {
                auto* m = dynamic_cast<MotionService*>(app->GetModule(Place::kMotionDetectors).get());
                MotionGrid grid;
                if (!m || !m->GetMotionGrid(s, quality, *lastTime, &grid)) return false;
                *lastTime = grid.time;
                *columns = grid.columns;
                *rows = grid.rows;
                blocks->swap(grid.bits);
                return true;
            };
            env_.recentMotion = [app](const utils::StreamId& s, int quality) {
                std::shared_ptr<cc_eventsrc::CachedState> state = app->GetDetectorCachedState(s);
                return state && state->IsActive(static_cast<StreamQuality>(quality));
            };
        }
        if (AsyncTaskFinalizer* finalizer = ctx.finalizer)
            env_.finalizeTasks = [finalizer](const std::vector<boost::shared_ptr<AbstractAsyncTask>>& tasks) {
                finalizer->Add(tasks);
            };
        env_.isConnected = [this] { return IsConnected(); };
        std::shared_ptr<cc_stream::StreamWatch> watch = LiveStreamWatchFor(ctx);
        env_.keepStreamRunning = [watch](cc_stream::MediaStream* s, bool keep) {
            if (!keep) {
                watch->RemoveVideoStream(s);
                return true;
            }
            return watch->AddVideoStreamIfNotWatched(s);
        };
        env_.freezeKernel = [this](uint32_t ms) {
            CNetworkKernelSSL* kernel = Kernel();
            if (!kernel) return false;
            auto* freeze = new KernelFreeze(ms);
            return kernel->SetUserCallbackCompleteEvent(freeze, 0, freeze, kNkEventNone) != kNkEventNone;
        };
        const char* diagnostic = std::getenv("KORAVEL_DIAGNOSTIC_PLUGINS");
        env_.diagnosticPlugins = diagnostic && std::string(diagnostic) == "1";
        env_.pluginNames = [this] {
            std::shared_ptr<Koravel::Plugin::Manager> m = GetPluginManager();
            return m ? m->allPluginNames() : std::vector<std::string>();
        };
        env_.runPlugin = [this](const std::string& name, const std::string& method, const Json::Value& args,
                                std::string* output, bool* found) {
            boost::optional<bool> r = RunPlugin(name, method, args, output);
            *found = bool(r);
            return r && *r;
        };
        env_.settings = settings_;
        info_ = boost::make_shared<CCamCoreInfo>(env_);
        boost::shared_ptr<CCamCoreInfo> info = info_;
        env_.serverInfo = [info] { return info->GetCamCoreInfo(false); };
        cc_msg::SetCcInfoBuilder(info_);
        try {
            client_.reset(new CCamCore(env_));
        } catch (const std::exception& e) {
            ORV_LOG(ccdll, ::orvlog::Error) << "CloudSessionPlace::Create: " << e.what();
            return false;
        }
        if (settings_)
            client_->LoadPlugins(settings_->pluginsJsonPath, settings_->pkstUrl, settings_->luaHandler);
        else
            client_->LoadPlugins(std::string(), std::string(), std::string());
        return true;
    }
    void Destroy(const CoreContext&) override {
        std::function<void()> none;
        StopLink(none);
        cc_msg::SetCloudClockOffsetGetter(nullptr);
        cc_msg::SetCcInfoBuilder(nullptr);
    }

    int StartLink(int64_t uin, const std::string& password, int maxConnections, int connectionMode) override {
        CNetworkKernelSSL* kernel = Kernel();
        if (!kernel) {
            ORV_LOG(ccdll, ::orvlog::Error) << "CloudSessionPlace::StartLink: no network kernel; the link stays off";
            return 0;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (running_) return 1;
        if (!client_) return 0;
        // The facade has already applied "CamCoreRemote.txt" to the settings.
        if (settings_) {
            client_->Address().Init(nullptr, settings_->proxyHost.c_str(), settings_->proxyPort);
            NETWORK_PROXY_SETTINGS& proxy = client_->ProxySettings();
            CNetworkProxyConnect::ResetProxySettings(&proxy);
            if (settings_->useHttpProxy) {
                proxy.proxyType = 1;
                proxy.proxyHostName = settings_->httpProxyHost;
                proxy.proxyHostPort = settings_->httpProxyPort;
                proxy.proxyLogin = settings_->httpProxyLogin;
                proxy.proxyPassword = settings_->httpProxyPassword;
            }
        }
        const unsigned max = maxConnections > 0 ? static_cast<unsigned>(maxConnections) : 199u;
        if (!client_->Start(uin, password.c_str(), max, utils::ConnectionMode(connectionMode), kernel)) return 0;
        running_ = true;
        return 1;
    }

    void StopLink(const std::function<void()>& done) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!running_ || !client_) {
                if (done) done();
                return;
            }
            running_ = false;
            done_ = done;
        }
        client_->Stop(this, 1);
    }

    void OnCallbackStopComplete(unsigned int) override {
        std::function<void()> done;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done.swap(done_);
        }
        if (done) done();
    }

    boost::optional<bool> RunPlugin(const std::string& name, const std::string& method, const Json::Value& args,
                                    std::string* output) override {
        std::shared_ptr<Koravel::Plugin::Manager> m = GetPluginManager();
        std::shared_ptr<Koravel::Plugin::AbstractPlugin> plugin = m ? m->getPlugin(name) : nullptr;
        if (!plugin) return boost::none;
        std::string scratch;
        try {
            return plugin->run(method, args, output ? output : &scratch);
        } catch (const Koravel::Plugin::BadArgument& e) {
            // Logged by the plug-in: the call fails, as it did, saying why.
            if (output) *output = e.what();
            return false;
        }
    }

    std::shared_ptr<Koravel::Plugin::Manager> GetPluginManager() const override {
        return client_ ? client_->GetPluginManager() : nullptr;
    }

    bool IsConnected() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return running_ && client_ && client_->IsMainLoggedIn();
    }

    std::string NotLinkedReason() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return running_ && client_ ? client_->NotLinkedReason() : std::string();
    }

private:
    CNetworkKernelSSL* Kernel() const {
        if (!app_) return nullptr;
        auto* s = dynamic_cast<NetworkKernelService*>(app_->GetModule(Place::kNetworkKernel).get());
        return s ? s->GetNetworkKernel() : nullptr;
    }

    CMainApp* app_ = nullptr;
    Settings* settings_ = nullptr;
    boost::shared_ptr<utils::JsonPersistentStorage> storage_;
    cloud_session::SessionEnv env_;
    boost::shared_ptr<CCamCoreInfo> info_;
    mutable std::mutex mutex_;
    std::unique_ptr<CCamCore> client_;
    bool running_ = false;
    std::function<void()> done_;
};

const BuiltInModule kCloudSession(Place::kCloudSession,
                                  [](const CoreContext&) { return std::make_shared<CloudSessionPlace>(); });

}  // namespace
}  // namespace CamCore
