#include "CamCore/main_app.h"

#include "CamCore/async_task_finalizer.h"

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>
#include <cc_cdi/cdi_manager.h>
#include <cc_cdi/query_cdi_service.h>
#include <event_storage/cached_state.h>
#include <event_storage/event_storage.h>
#include <mediacodec/media_codec.h>
#include <orvlog/logger.h>
#include <plugins2/plugin.h>
#include <server_plugins/notify_event.h>

#include "CamCore/bus_messages.h"
#include "utils/file.h"
#include "utils/json_persistent_storage.h"
#include "utils/legacy/ccdll_logger.h"
#include "utils/legacy/thread.h"
#include "utils/mbus/msgbus.h"
#include "utils/mbus/sbs_id.h"
#include "utils/mutex.h"
#include "utils/openssl_utils.h"
#include "utils/outbound_address.h"
#include "utils/string_utils.h"
#include "utils/time.h"
#include "utils/url.h"

#define CC_LOG(sev) ORV_LOG(ccdll, ::orvlog::sev)

namespace CamCore {

const char* const kDefaultProxyHost = "relay.koravel.net";
const char* const kJsonCmdOriginKey = "origin";
const char* const kJsonCmdOriginCloud = "cloud";
int kCloudStopTimeoutMs = 20000;

namespace {

std::mutex g_codecMutex;
CodecLibrary g_codec;

CodecLibrary CurrentCodec() {
    std::lock_guard<std::mutex> lock(g_codecMutex);
    return g_codec;
}

std::mutex g_mainAppMutex;
boost::weak_ptr<CMainApp> g_mainApp;
CMainApp* g_mainAppRaw = nullptr;

}  // namespace

void SetCodecLibrary(const CodecLibrary& library) {
    std::lock_guard<std::mutex> lock(g_codecMutex);
    g_codec = library;
}

void SetMainApp(const boost::shared_ptr<CMainApp>& app) {
    std::lock_guard<std::mutex> lock(g_mainAppMutex);
    g_mainApp = app;
    g_mainAppRaw = app.get();
}

CMainApp* MainApp() {
    std::lock_guard<std::mutex> lock(g_mainAppMutex);
    boost::shared_ptr<CMainApp> app = g_mainApp.lock();
    return app ? g_mainAppRaw : nullptr;
}

Settings& GetSettings() {
    CMainApp* app = MainApp();
    if (!app) throw std::logic_error("CamCore::GetSettings: no facade installed");
    return app->Settings();
}

}  // namespace CamCore

using CamCore::Place;

namespace {

// The cloud clock difference, shared with the event forwarding to the cloud.
struct ClockDifference {
    utils::ThreadMutex mutex;
    int64_t used = 0;
    int64_t lastReal = 0;
};

int64_t ReadDifference(ClockDifference& clock) {
    clock.mutex.Lock();
    const int64_t v = clock.used;
    clock.mutex.Unlock();
    return v;
}

// Sends an accounted event over the cloud control connection.
bool PostJsonEventToCtlConnection(const boost::shared_ptr<utils::mbus::MsgBus>& bus, const Json::Value& event,
                                  const utils::StreamId& stream, const std::shared_ptr<ClockDifference>& clock) {
    Json::Value cmd(Json::objectValue);
    cmd["cmd"] = "event";
    if (stream.IsValid()) cmd["camera"] = stream.AsInt();
    cmd["args"] = event;
    const int64_t diff = ReadDifference(*clock);
    if (diff != 0 && event.isMember("ts") && event["ts"].isInt64())
        cmd["args"]["ts"] = Json::Int64(event["ts"].asInt64() + diff);
    boost::shared_ptr<utils::mbus::Msg> msg = cc_msg::MakeEventJsonCmdMsg("msgaccounter", cmd);
    return static_cast<bool>(bus->Post(msg, utils::mbus::MsgParams()));
}

bool PostJsonEventToWebsocket(const boost::shared_ptr<utils::mbus::MsgBus>& bus, const Json::Value& event) {
    return static_cast<bool>(bus->Post("orv.websock.send.all", event, utils::mbus::MsgParams()));
}

// Subscribes on a named context, making the context when it is missing.
utils::mbus::SbsId SubscribeOn(utils::mbus::MsgBus& bus, const std::string& type, const std::string& context,
                               const utils::mbus::MsgHandler& handler) {
    bus.CreateContext(context, boost::none, utils::mbus::GroupParams::kRefuse);
    return bus.Subscribe(utils::mbus::SbsParams(type, context, handler, 0), true);
}

// Makes a folder and its missing parents (0700); true when it exists afterwards.
bool MakeFolders(const std::string& path) {
    if (path.empty()) return false;
    std::string part;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        part = path.substr(0, pos);
        if (part.empty()) continue;
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

class CMainApp::Private : public MediaCodecCallback {
public:
    explicit Private(CMainApp* owner);
    ~Private() override;

    // Create (6.101)
    bool Create();
    bool InitializeNetworkKernel();
    void ReadRelayOverride();
    void AddAccountedEvents();
    void RegisterEventStoragePlugin();
    void RegisterNotifyEventPlugin();
    void ReportCriticalError(const std::string& what);
    // Logs why Create or StartCamCore fails, for the operation op, and keeps
    // it for GetFailure; false.
    bool Fail(const char* op, const std::string& why);
    // The place's failure to be made, with the reason it gives.
    bool FailPlace(const char* op, Place place, CamCore::CoreModule* m, const char* what = "cannot be created");

    // Start and stop (6.103, 6.104, 6.105)
    bool StartCamCore(int64_t uin, const char* password);
    bool StartPlace(Place place, const char* what, const char* started, const char* failedPrefix);
    bool StartChannelManager();
    bool StartJsonCmdHandlers();
    void StopCamCore();
    void StopNextModule(unsigned module);
    void OnCallbackStopComplete(unsigned module);
    void StopPlace(Place place, const char* stopping, const char* stopped);
    void StopJsonCmdHandlers();
    void Destroy();
    void FinalizeNetworkKernel();

    // Bus handlers (6.106)
    utils::mbus::HandlerResult OnRestartStreams(const boost::shared_ptr<utils::mbus::Msg>& msg);
    utils::mbus::HandlerResult OnServerDeleted(const boost::shared_ptr<utils::mbus::Msg>& msg);

    // Places
    CamCore::CoreContext Context();
    CamCore::CoreModule* Make(Place place);
    CamCore::CoreModule* Get(Place place);
    void Release(Place place);
    void ReportEmpty(Place place);
    template <class Service>
    Service* ServiceOf(Place place) {
        CamCore::CoreModule* m = Get(place);
        Service* s = m ? dynamic_cast<Service*>(m) : nullptr;
        if (!s) ReportEmpty(place);
        return s;
    }
    bool CodecCreate();
    void CodecDestroy();

    CMainApp* owner;
    boost::shared_ptr<utils::mbus::MsgBus> bus;
    std::shared_ptr<ClockDifference> clock;
    CamCore::Settings settings;
    // Changed on the main thread only, through SetModule; other threads read
    // a slot through GetModule while the core starts or stops.
    std::array<std::shared_ptr<CamCore::CoreModule>, static_cast<size_t>(Place::kCount)> modules;
    // Stores m in the place's slot; answers what the slot held.
    std::shared_ptr<CamCore::CoreModule> SetModule(Place place, std::shared_ptr<CamCore::CoreModule> m);
    std::array<std::atomic<bool>, static_cast<size_t>(Place::kCount)> emptyReported{};
    bool created = false;
    bool started = false;
    bool codecUp = false;
    std::string failure;  // why the last Create or StartCamCore failed
    unsigned pendingStops = 0;
    // Signalled by the cloud link's stop completion; shared with the
    // completion callback, which may come after a time-out.
    std::shared_ptr<CConditionWait> stopWait;
    std::mutex lastConnMutex;
    std::condition_variable lastConnCond;
    bool lastConnSignalled = false;
    boost::shared_ptr<utils::JsonPersistentStorage> sharedStorage;
    boost::shared_ptr<utils::JsonPersistentStorage> configStorage;
    boost::function<bool()> channelRenewHandler;
    boost::function<std::string(const Json::Value&)> channelChangeCheck;
    std::function<std::vector<std::string>(const Json::Value&)> configValueCheck;
    // The detectors' cached state per stream, fed from the bus.
    cc_eventsrc::CachedStateManager detectorStates;
    std::vector<utils::mbus::SbsId> jsonCmdSubscriptions;
    std::vector<Place> jsonCmdHandlers;
    int64_t uin = 0;
    std::string password;
    // Stops the tasks that modules gave up; ends after every module.
    std::unique_ptr<CamCore::AsyncTaskFinalizer> finalizer;
};

CMainApp::Private::Private(CMainApp* o)
    : owner(o), bus(boost::make_shared<utils::mbus::MsgBus>("main")), clock(std::make_shared<ClockDifference>()),
      configStorage(boost::make_shared<utils::JsonPersistentStorage>()), detectorStates(bus, 11000),
      finalizer(new CamCore::AsyncTaskFinalizer()) {
    for (auto& f : emptyReported) f = false;
    // The modules that live as long as the facade.
    for (Place p : {Place::kSniffers, Place::kSourceManager, Place::kMediaStreams, Place::kInfoService,
                    Place::kStreamWatch, Place::kArchiveManager, Place::kScheduler, Place::kSoundDetector,
                    Place::kBenchmark, Place::kHwAccel, Place::kMotionDetectors, Place::kPtz})
        Make(p);
}

CMainApp::Private::~Private() {
    if (started || created) Destroy();
    // No handler of this object may run once it goes.
    bus->Stop();
    for (size_t i = modules.size(); i-- > 0;) SetModule(static_cast<Place>(i), nullptr);
    finalizer->Stop();
    CamCore::RunCoreEndStops();  // what the modules' own ends released
}

CamCore::CoreContext CMainApp::Private::Context() {
    CamCore::CoreContext c;
    c.bus = bus;
    c.settings = &settings;
    c.sharedStorage = sharedStorage;
    c.configStorage = configStorage;
    c.finalizer = finalizer.get();
    c.app = owner;
    c.uin = uin;
    c.password = password;
    c.httpLoopbackOnly = settings.localViewToken.empty();
    if (!channelRenewHandler.empty()) {
        boost::function<bool()> h = channelRenewHandler;
        c.renewHandler = [h]() { return h(); };
    }
    if (!channelChangeCheck.empty()) {
        boost::function<std::string(const Json::Value&)> check = channelChangeCheck;
        c.changeCheck = [check](const Json::Value& root) { return check(root); };
    }
    c.valueCheck = configValueCheck;
    auto* streams = dynamic_cast<CamCore::StreamService*>(Get(Place::kMediaStreams));
    int64_t limit = 128 * static_cast<int64_t>(streams ? streams->GetStreamCount() : 0);
    c.cloudPacketLimit = static_cast<uint32_t>(std::min<int64_t>(std::max<int64_t>(limit, 256), UINT32_MAX));
    return c;
}

void CMainApp::Private::ReportEmpty(Place place) {
    bool expected = false;
    if (emptyReported[static_cast<size_t>(place)].compare_exchange_strong(expected, true))
        CC_LOG(Warning) << "CMainApp: no " << CamCore::PlaceName(place)
                        << " module in this build; its place does nothing";
}

CamCore::CoreModule* CMainApp::Private::Make(Place place) {
    CamCore::ModuleFactory factory = CamCore::GetModuleFactory(place);
    SetModule(place, nullptr);
    if (!factory) {
        ReportEmpty(place);
        return nullptr;
    }
    SetModule(place, factory(Context()));
    if (!modules[static_cast<size_t>(place)]) ReportEmpty(place);
    return modules[static_cast<size_t>(place)].get();
}

CamCore::CoreModule* CMainApp::Private::Get(Place place) { return modules[static_cast<size_t>(place)].get(); }

std::shared_ptr<CamCore::CoreModule> CMainApp::Private::SetModule(Place place, std::shared_ptr<CamCore::CoreModule> m) {
    return std::atomic_exchange(&modules[static_cast<size_t>(place)], std::move(m));
}

void CMainApp::Private::Release(Place place) {
    std::shared_ptr<CamCore::CoreModule> m = SetModule(place, nullptr);
    if (m) m->Destroy(Context());
}

bool CMainApp::Private::CodecCreate() {
    CamCore::CodecLibrary lib = CamCore::CurrentCodec();
    codecUp = lib.create ? lib.create() : MediaCodec_Create(this) != 0;
    return codecUp;
}

void CMainApp::Private::CodecDestroy() {
    CamCore::CodecLibrary lib = CamCore::CurrentCodec();
    if (lib.destroy)
        lib.destroy();
    else
        MediaCodec_Destroy();
    codecUp = false;
}

// ---------------------------------------------------------------- Create

bool CMainApp::Private::Fail(const char* op, const std::string& why) {
    CC_LOG(Error) << op << ": " << why;
    failure = why;
    return false;
}

bool CMainApp::Private::FailPlace(const char* op, Place place, CamCore::CoreModule* m, const char* what) {
    std::string why = std::string(CamCore::PlaceName(place)) + " " + what;
    const std::string reason = m ? m->Failure() : std::string();
    if (!reason.empty()) why += ": " + reason;
    return Fail(op, why);
}

bool CMainApp::Private::Create() {
    CC_LOG(Trace) << "CMainApp::Create";
    failure.clear();
    {
        utils::JsonPersistentStorage::Lock lock(configStorage.get());
        lock.SetPathToStorageFile(settings.configPath, ".tmp");
        lock.Update();
    }
    if (created) {
        CC_LOG(Info) << "MainApp::Create: already created!";
        return false;
    }
    if (started) {
        CC_LOG(Info) << "MainApp::Create: already started!";
        return false;
    }
    const int64_t cachePeriod = static_cast<int64_t>(settings.commonArchive.postRecordTime) +
                                static_cast<int64_t>(settings.commonArchive.preRecordTime) + 3000;
    bus->Post(cc_msg::event_source::UpdateCachePeriodMsg(
                  static_cast<unsigned>(std::min<int64_t>(cachePeriod, UINT32_MAX))),
              utils::mbus::MsgParams());

    const CamCore::CoreContext ctx = Context();
    auto createPlace = [&](Place p) -> bool {
        CamCore::CoreModule* m = Make(p);
        return !m || m->Create(Context()) || FailPlace("CMainApp::Create", p, m);
    };

    if (!createPlace(Place::kDeviceProtocol) || !createPlace(Place::kDiscovery)) {
        Destroy();
        return false;
    }
    if (auto* hw = ServiceOf<CamCore::HwAccelService>(Place::kHwAccel)) hw->SetCapabilities(settings.hwAccelLimits);
    if (settings.proxyMaxConnections <= 0) settings.proxyMaxConnections = 199;
    ReadRelayOverride();
    if (!createPlace(Place::kCloudSession) || !createPlace(Place::kEventStorage) ||
        !createPlace(Place::kMsgAccounter)) {
        Destroy();
        return false;
    }
    if (auto* acc = ServiceOf<CamCore::AccounterService>(Place::kMsgAccounter)) {
        boost::shared_ptr<utils::mbus::MsgBus> b = bus;
        std::shared_ptr<ClockDifference> c = clock;
        acc->AddSender([b, c](const Json::Value& event, const utils::StreamId& stream) {
            return PostJsonEventToCtlConnection(b, event, stream, c);
        });
    }
    if (!createPlace(Place::kExternalModules)) {
        Destroy();
        return false;
    }
    RegisterEventStoragePlugin();
    RegisterNotifyEventPlugin();
    if (settings.useHttpProxy) {
        CC_LOG(Debug) << "MainApp: network proxy " << settings.httpProxyHost << ":" << settings.httpProxyPort
                      << ", login: " << settings.httpProxyLogin;
    } else {
        CC_LOG(Trace) << "MainApp: network proxy none";
    }
    if (settings.useLocalView) {
        if (!createPlace(Place::kHttpServer)) {
            Destroy();
            return false;
        }
        if (auto* acc = ServiceOf<CamCore::AccounterService>(Place::kMsgAccounter)) {
            boost::shared_ptr<utils::mbus::MsgBus> b = bus;
            acc->AddSender([b](const Json::Value& event, const utils::StreamId&) {
                return PostJsonEventToWebsocket(b, event);
            });
        }
    }
    AddAccountedEvents();

    {
        CamCore::CodecLibrary lib = CamCore::CurrentCodec();
        if (lib.setLogLevel)
            lib.setLogLevel(settings.ffmpegLogLevel);
        else
            MediaCodec_SetFfmpegLogLevel(settings.ffmpegLogLevel);
    }
    if (!CodecCreate()) {
        Fail("CMainApp::Create", "the media codec library cannot be started");
        Destroy();
        return false;
    }
    {
        CamCore::CodecLibrary lib = CamCore::CurrentCodec();
        std::map<int, std::vector<std::string>> hw =
            lib.supportedHwAccel ? lib.supportedHwAccel() : MediaCodec_GetSupportedVideoHwAccel();
        if (auto* s = ServiceOf<CamCore::HwAccelService>(Place::kHwAccel)) s->SetCodecHwAccelMap(hw);
    }

    // An archive whose folder cannot be made records nothing; the others,
    // the cameras and the local view go on. The archive manager fails to
    // open it, says so in the archive's status and tries it again later.
    for (CamCore::ArchiveSettings& archive : settings.archives) {
        if (archive.useArchive && !archive.path.empty() && archive.path.find("://") == std::string::npos &&
            !MakeFolders(archive.path))
            // A warning: the archive manager's error line that follows says
            // why and what mends it.
            CC_LOG(Warning) << "CMainApp::Create: archive path cannot be made: " << archive.path << ": "
                            << std::strerror(errno) << "; the archive records nothing until it can";
    }
    // The device-protocol archive kinds reach their devices through the
    // core's own client service.
    boost::shared_ptr<kdsp::Service> kdspClient;
    if (auto* s = ServiceOf<CamCore::DeviceProtocolService>(Place::kDeviceProtocol)) kdspClient = s->GetClientService();
    for (CamCore::ArchiveSettings& archive : settings.archives) {
        archive.properties.SetValue("kdspService", kdspClient);
        if (auto* a = ServiceOf<CamCore::ArchiveService>(Place::kArchiveManager)) a->CreateArchive(archive);
    }

    if (!createPlace(Place::kStreamPools) || !createPlace(Place::kRawEncoder)) {
        Destroy();
        return false;
    }
    if (!InitializeNetworkKernel()) return false;
    if (!createPlace(Place::kCdiManager)) {
        Destroy();
        return false;
    }
    bus->CreateContext("CdiCtx", boost::none, utils::mbus::GroupParams::kRefuse);
    utils::mbus::SbsId restartSbs = bus->Subscribe(
        utils::mbus::SbsParams("orv.cdi.streams.restart", "CdiCtx",
                               [this](const boost::shared_ptr<utils::mbus::Msg>& m) { return OnRestartStreams(m); }, 0),
        false);
    (void)restartSbs;
    if (!createPlace(Place::kAnalytics) || !createPlace(Place::kRecordManager) ||
        !createPlace(Place::kArchiveMonitoring)) {
        Destroy();
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(lastConnMutex);
        lastConnSignalled = false;
    }
    created = true;
    (void)ctx;
    return true;
}

bool CMainApp::Private::InitializeNetworkKernel() {
    CamCore::CoreModule* kernel = Make(Place::kNetworkKernel);
    if (!kernel) return true;
    if (!kernel->Create(Context())) {
        FailPlace("CMainApp::InitializeNetworkKernel", Place::kNetworkKernel, kernel);
        Destroy();
        return false;
    }
    if (!kernel->Start(Context())) {
        FailPlace("CMainApp::InitializeNetworkKernel", Place::kNetworkKernel, kernel, "cannot be started");
        kernel->Destroy(Context());
        SetModule(Place::kNetworkKernel, nullptr);
        Destroy();
        return false;
    }
    return true;
}

// The relay address may be overridden by "CamCoreRemote.txt" in the work
// directory (the folder of the configuration file), never elsewhere.
void CMainApp::Private::ReadRelayOverride() {
    if (settings.configPath.empty()) return;
    const size_t slash = settings.configPath.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : settings.configPath.substr(0, slash);
    const std::string path = dir + "/CamCoreRemote.txt";
    std::string text;
    if (!utils::ReadFile(path, &text)) return;
    std::vector<std::string> lines;
    utils::SplitString(text, "\n", true, &lines);
    std::string host = lines.empty() ? std::string() : utils::TrimString(lines[0]);
    if (host.empty() || host.size() > 254) return;
    settings.proxyHost = host;
    if (lines.size() > 1) {
        const std::string port = utils::TrimString(lines[1]).substr(0, 9);
        int value = 0;
        // The number at the start of the line, as atoi reads it.
        if (utils::StringToInt(port.data(), port.data() + port.size(), &value, false, nullptr) && value > 0 &&
            value <= 65535)
            settings.proxyPort = value;
    }
    CC_LOG(Warning) << "CMainApp::Create: relay address overridden by " << path << ": " << settings.proxyHost << ":"
                    << settings.proxyPort;
}

void CMainApp::Private::RegisterEventStoragePlugin() {
    auto* events = ServiceOf<CamCore::EventStorageService>(Place::kEventStorage);
    boost::shared_ptr<cc_event_storage::AbstractEventStorage> storage = events ? events->GetEventStorage() : nullptr;
    std::shared_ptr<Koravel::Plugin::AbstractPlugin> plugin = storage ? storage->CreatePlugin() : nullptr;
    if (!plugin) return;
    auto* plugins = dynamic_cast<CamCore::PluginService*>(Get(Place::kCloudSession));
    std::shared_ptr<Koravel::Plugin::Manager> manager = plugins ? plugins->GetPluginManager() : nullptr;
    if (!manager) {
        CC_LOG(Error) << "CMainApp::Create: no plug-in manager; \"local_event_storage\" is not registered";
        return;
    }
    manager->registerPlugin("local_event_storage", plugin);
}

void CMainApp::Private::RegisterNotifyEventPlugin() {
    auto* plugins = dynamic_cast<CamCore::PluginService*>(Get(Place::kCloudSession));
    std::shared_ptr<Koravel::Plugin::Manager> manager = plugins ? plugins->GetPluginManager() : nullptr;
    std::shared_ptr<Koravel::Plugin::AbstractPlugin> plugin = manager ? manager->getPlugin("notify_event") : nullptr;
    if (plugin) cc_events::RegisterNotifyEventPluginContext(plugin, bus);
}

void CMainApp::Private::AddAccountedEvents() {
    auto* acc = ServiceOf<CamCore::AccounterService>(Place::kMsgAccounter);
    if (!acc) return;
    static const struct {
        const char* pattern;
        unsigned flags;
    } kRows[] = {{"pir", 4}, {"orv.alarm_input*", 4}, {"orv.pir*", 4},
                 {"orv.vca.*", 5}, {"orv.acs.*", 5}, {"orv.exception.*", 4}};
    for (const auto& row : kRows)
        if (!acc->Subscribe(row.pattern, row.flags))
            CC_LOG(Error) << "Failed to subscribe to '" << row.pattern << "'";
}

void CMainApp::Private::ReportCriticalError(const std::string& what) {
    Json::Value v(Json::objectValue);
    v["what"] = what;
    v["ts"] = Json::Int64(utils::GetLocalTimeInMs());
    bus->Post("critical_error", v, utils::mbus::MsgParams());
}

// ---------------------------------------------------------------- Start

bool CMainApp::Private::StartPlace(Place place, const char* what, const char* startedLine,
                                   const char* failedPrefix) {
    (void)what;
    try {
        CamCore::CoreModule* m = Make(place);
        if (m && !m->Create(Context())) throw std::runtime_error("cannot be created");
        CC_LOG(Debug) << startedLine;
        return true;
    } catch (const std::exception& e) {
        return Fail("CMainApp::StartCamCore", failedPrefix + std::string(e.what()));
    }
}

bool CMainApp::Private::StartChannelManager() {
    try {
        if (!channelRenewHandler.empty()) CC_LOG(Debug) << "ChannelManager uses handler";
        CamCore::CoreModule* m = Make(Place::kChannelManager);
        if (m && !m->Create(Context())) throw std::runtime_error("cannot be created");
        CC_LOG(Debug) << "ChannelManager started";
        return true;
    } catch (const std::exception& e) {
        return Fail("CMainApp::StartCamCore", std::string("ChannelManager starting failed with exception: ") + e.what());
    }
}

bool CMainApp::Private::StartJsonCmdHandlers() {
    try {
        utils::mbus::SbsId id = SubscribeOn(*bus, cc_msg::MakeRunJsonCmdMsgType("server-deleted"), "main_app.ctx",
                                            [this](const boost::shared_ptr<utils::mbus::Msg>& m) {
                                                return OnServerDeleted(m);
                                            });
        const bool valid = id.IsValid();
        jsonCmdSubscriptions.push_back(std::move(id));
        if (!valid) return Fail("CMainApp::StartCamCore", "failed to register server-deleted handler");
        for (Place p : {Place::kHttpProxyHandler, Place::kFileProxyHandler, Place::kFileOpsHandler,
                        Place::kSysMonitor}) {
            CamCore::CoreModule* m = Make(p);
            jsonCmdHandlers.push_back(p);
            if (m && !m->Create(Context()))
                throw std::runtime_error(std::string(CamCore::PlaceName(p)) + " cannot be created");
        }
        if (!bus->Post("sysmon.start_monitor", settings.sysmonitor, utils::mbus::MsgParams()))
            CC_LOG(Error) << "SysMonitorService post command failed";
        CamCore::CoreModule* m = Make(Place::kSysMonMonitor);
        jsonCmdHandlers.push_back(Place::kSysMonMonitor);
        if (m && !m->Create(Context())) throw std::runtime_error("system monitor log cannot be created");
        return true;
    } catch (const std::exception& e) {
        return Fail("CMainApp::StartCamCore", std::string("jsoncmd failed with exception: ") + e.what());
    }
}

bool CMainApp::Private::StartCamCore(int64_t u, const char* pwd) {
    if (!created) {
        CC_LOG(Warning) << "StartCamCore: You should call CreateCamCore before any operations!";
        return false;
    }
    if (started) {
        CC_LOG(Debug) << "StartCamCore: Already started!";
        return false;
    }
    uin = u;
    password = pwd ? pwd : "";
    started = true;
    failure.clear();
    bus->Post("orv.cc.start.begin", utils::mbus::MsgParams());

    auto fail = [this]() {
        StopCamCore();
        return false;
    };
    // The plug-ins answer as device commands ("invoke.<name>").
    if (auto* plugins = dynamic_cast<CamCore::PluginService*>(Get(Place::kCloudSession)))
        if (std::shared_ptr<Koravel::Plugin::Manager> manager = plugins->GetPluginManager())
            manager->RegisterAsCdiService(bus);
    if (!StartPlace(Place::kInspection, "inspection", "inspection started",
                    "inspection starting failed with exception: ") ||
        !StartPlace(Place::kDiscoveryCommands, "discovery", "discovery handling started",
                    "discovery handling failed with exception: ") ||
        !StartChannelManager() || !StartJsonCmdHandlers())
        return fail();

    // The stop releases the record manager; a start after a stop makes it again.
    if (!Get(Place::kRecordManager)) {
        CamCore::CoreModule* m = Make(Place::kRecordManager);
        if (m && !m->Create(Context())) {
            FailPlace("CMainApp::StartCamCore", Place::kRecordManager, m);
            return fail();
        }
    }
    if (CamCore::CoreModule* archive = Get(Place::kArchiveManager)) {
        if (!archive->Start(Context())) {
            FailPlace("CMainApp::StartCamCore", Place::kArchiveManager, archive, "cannot be started");
            return fail();
        }
    }
    if (settings.enableBenchmark)
        if (CamCore::CoreModule* bench = Get(Place::kBenchmark)) bench->Start(Context());
    if (CamCore::CoreModule* m = Make(Place::kCloudCommands)) {
        if (!m->Create(Context())) {
            FailPlace("CMainApp::StartCamCore", Place::kCloudCommands, m);
            return fail();
        }
    }
    if (uin != 0) {
        auto* link = ServiceOf<CamCore::CloudLinkService>(Place::kCloudSession);
        if (link) {
            if (!link->StartLink(uin, password, settings.proxyMaxConnections, settings.connectionMode)) {
                Fail("CMainApp::StartCamCore", "the cloud link cannot be started");
                return fail();
            }
        } else {
            CC_LOG(Warning) << "CMainApp::StartCamCore: no cloud link in this build; account " << uin
                            << " stays offline";
        }
    } else {
        CC_LOG(Debug) << "CMainApp::StartCamCore: not personalized - uin = 0";
    }
    if (CamCore::CoreModule* a = Get(Place::kAnalytics)) a->Start(Context());
    if (CamCore::CoreModule* http = Get(Place::kHttpServer))
        if (!http->Start(Context())) CC_LOG(Error) << "CMainApp::StartCamCore: HTTP listener start error!";
    if (CamCore::CoreModule* watch = Get(Place::kStreamWatch)) {
        if (!watch->Start(Context())) {
            FailPlace("CMainApp::StartCamCore", Place::kStreamWatch, watch, "cannot be started");
            return fail();
        }
    }
    if (CamCore::CoreModule* sound = Get(Place::kSoundDetector)) {
        if (!sound->Start(Context())) {
            FailPlace("CMainApp::StartCamCore", Place::kSoundDetector, sound, "cannot be started");
            return fail();
        }
    }
    if (CamCore::CoreModule* md = Get(Place::kMotionDetectors)) md->Start(Context());
    {
        std::lock_guard<std::mutex> lock(lastConnMutex);
        lastConnSignalled = false;
    }
    if (CamCore::CoreModule* sched = Get(Place::kScheduler)) {
        if (!sched->Start(Context())) {
            FailPlace("CMainApp::StartCamCore", Place::kScheduler, sched, "cannot be started");
            return fail();
        }
    }
    if (CamCore::CoreModule* raw = Get(Place::kRawEncoder)) {
        if (!raw->Start(Context())) {
            FailPlace("CMainApp::StartCamCore", Place::kRawEncoder, raw, "cannot be started");
            return fail();
        }
    }
    // Logged only once every module runs, so the line means what it says.
    CC_LOG(Trace) << "CMainApp::StartCamCore: Video server start OK!";
    if (sharedStorage) {
        utils::JsonPersistentStorage::Lock lock(sharedStorage.get());
        lock.GetRoot()["statistics"]["uptime"] = Json::Int64(utils::GetMonotonicTimeInMs());
    }
    bus->Post("orv.cc.start.end", utils::mbus::MsgParams());
    return true;
}

// ---------------------------------------------------------------- Stop

void CMainApp::Private::StopCamCore() {
    CC_LOG(Trace) << "StopCamCore: Begin!";
    if (!created) {
        CC_LOG(Warning) << "StopCamCore: You should call CreateCamCore before any operations!";
        return;
    }
    if (!started) {
        CC_LOG(Warning) << "StopCamCore: Not started!!";
        return;
    }
    bus->Post("orv.cc.stop.begin", utils::mbus::MsgParams());
    const CamCore::CoreContext ctx = Context();
    if (auto* m = Get(Place::kSoundDetector)) m->Stop(ctx);
    if (auto* m = Get(Place::kScheduler)) m->Stop(ctx);
    if (auto* m = Get(Place::kDeviceProtocol)) m->Stop(ctx);
    if (auto* m = Get(Place::kStreamWatch)) m->Stop(ctx);
    if (auto* m = Get(Place::kCdiManager)) m->Stop(ctx);
    // The raw-stream encoders go before the devices: their start (posted at
    // the end of the core's start) and every stream-information change build
    // readers and converters, which a stopped core must not get.
    if (auto* m = Get(Place::kRawEncoder)) m->Stop(ctx);
    if (auto* s = dynamic_cast<CamCore::StreamService*>(Get(Place::kMediaStreams))) s->StopAllDevices();
    if (auto* m = Get(Place::kAnalytics)) m->Stop(ctx);
    if (auto* m = Get(Place::kMotionDetectors)) m->Stop(ctx);
    pendingStops = 1;
    if (auto* m = Get(Place::kHttpServer)) m->Stop(ctx);
    stopWait = std::make_shared<CConditionWait>();
    StopNextModule(1);
    CC_LOG(Trace) << "StopCamCore: Stop module OK";
    stopWait.reset();
    if (auto* m = Get(Place::kRecordManager)) m->Stop(ctx);
    Release(Place::kRecordManager);
    CC_LOG(Trace) << "StopCamCore: Archive manager stop begin!";
    if (auto* m = Get(Place::kArchiveManager)) m->Stop(ctx);
    CC_LOG(Trace) << "StopCamCore: Archive manager stop end!";
    {
        std::lock_guard<std::mutex> lock(lastConnMutex);
        if (!lastConnSignalled) {
            lastConnSignalled = true;
            lastConnCond.notify_all();
        }
    }
    Release(Place::kCloudCommands);
    StopPlace(Place::kInspection, "inspection is stopping...", "inspection stopped");
    StopPlace(Place::kDiscoveryCommands, "discovery command handler is stopping...",
              "discovery command handler stopped...");
    StopPlace(Place::kChannelManager, "ChannelManager handler is stopping...", "ChannelManager handler stopped");
    StopJsonCmdHandlers();
    started = false;
    bus->Post("orv.cc.stop.end", utils::mbus::MsgParams());
    CC_LOG(Trace) << "StopCamCore: complete";
}

static const char* ModuleName(unsigned module) {
    return module == 0 ? "local streamer" : module == 1 ? "video server" : "unknown";
}

void CMainApp::Private::StopNextModule(unsigned module) {
    CC_LOG(Trace) << "StopModuleBegin: " << ModuleName(module);
    std::shared_ptr<CConditionWait> wait = stopWait;
    wait->ResetCondition();
    auto* link = dynamic_cast<CamCore::CloudLinkService*>(Get(Place::kCloudSession));
    if (link) {
        // The completion may arrive after the time-out below; it then finds
        // this wait alive through its own reference and changes nothing else.
        std::weak_ptr<CConditionWait> weak = wait;
        std::shared_ptr<std::atomic<bool>> waiting = std::make_shared<std::atomic<bool>>(true);
        link->StopLink([this, weak, module, waiting]() {
            if (std::shared_ptr<CConditionWait> w = weak.lock()) {
                if (waiting->load()) OnCallbackStopComplete(module);
                w->SetCondition();
            }
        });
        uint32_t timedOut = 0;
        if (!wait->WaitCondition(CamCore::kCloudStopTimeoutMs, &timedOut)) {
            waiting->store(false);
            CC_LOG(Error) << "StopModuleBegin: " << ModuleName(module) << ": no stop completion within "
                          << CamCore::kCloudStopTimeoutMs << " ms, going on without it";
            return;
        }
    } else {
        // A link that never started completes at once.
        OnCallbackStopComplete(module);
    }
    CC_LOG(Trace) << "StopModuleBegin: " << ModuleName(module) << " OK";
}

void CMainApp::Private::OnCallbackStopComplete(unsigned module) {
    if (pendingStops > 0) --pendingStops;
    CC_LOG(Trace) << "CMainApp::OnCallbackStopComplete: elapsed to close " << pendingStops;
    CC_LOG(Trace) << "StopModuleEnd: " << ModuleName(module);
    if (pendingStops == 0) CC_LOG(Debug) << "CMainApp::OnCallbackStopComplete: Ok!";
    if (std::shared_ptr<CConditionWait> w = stopWait) w->SetCondition();
}

void CMainApp::Private::StopPlace(Place place, const char* stopping, const char* stopped) {
    CC_LOG(Debug) << stopping;
    if (auto* m = Get(place)) m->Stop(Context());
    Release(place);
    CC_LOG(Debug) << stopped;
}

void CMainApp::Private::StopJsonCmdHandlers() {
    for (auto it = jsonCmdHandlers.rbegin(); it != jsonCmdHandlers.rend(); ++it) {
        if (auto* m = Get(*it)) m->Stop(Context());
        Release(*it);
    }
    jsonCmdHandlers.clear();
    while (!jsonCmdSubscriptions.empty()) {
        bus->Unsubscribe(jsonCmdSubscriptions.back());
        jsonCmdSubscriptions.pop_back();
    }
}

// ---------------------------------------------------------------- Destroy

void CMainApp::Private::Destroy() {
    CC_LOG(Trace) << "CMainApp::Destroy begin!";
    if (started) StopCamCore();
    const CamCore::CoreContext ctx = Context();
    Release(Place::kCdiManager);
    CC_LOG(Trace) << "CMainApp::Destroy: Stop video server OK!";
    Release(Place::kRawEncoder);
    if (auto* m = Get(Place::kArchiveManager)) m->Destroy(ctx);
    CC_LOG(Trace) << "CMainApp::Destroy: archive manager destroy OK!";
    Release(Place::kStreamPools);
    CC_LOG(Trace) << "StopCamCore: multiencoder destroy OK!";
    Release(Place::kHttpServer);
    std::shared_ptr<CamCore::CoreModule> discovery = SetModule(Place::kDiscovery, nullptr);
    if (created || codecUp) {
        if (auto* m = Get(Place::kPtz)) m->Destroy(ctx);
        CC_LOG(Debug) << "PTZ Device manager destroyed";
        Release(Place::kAnalytics);
        if (auto* m = Get(Place::kSniffers)) m->Stop(ctx);
        FinalizeNetworkKernel();
        if (codecUp) {
            CodecDestroy();
            CC_LOG(Debug) << "MediaCodec library destroyed";
        }
        if (auto* s = dynamic_cast<CamCore::StreamService*>(Get(Place::kMediaStreams))) {
            s->ResetAll();
            s->DeleteAllDevices();
        }
        CC_LOG(Trace) << "CMainApp::Destroy: devices destroy OK!";
    }
    created = false;
    for (Place p : {Place::kArchiveMonitoring, Place::kRecordManager, Place::kHttpServer, Place::kExternalModules,
                    Place::kMsgAccounter, Place::kEventStorage, Place::kCloudSession})
        Release(p);
    if (discovery) discovery->Destroy(ctx);
    discovery.reset();
    Release(Place::kDeviceProtocol);
    // Nothing of this core runs past its end: the threads the libraries
    // share between its modules go too.
    CamCore::RunCoreEndStops();
    CC_LOG(Trace) << "CMainApp::Destroy end!";
}

void CMainApp::Private::FinalizeNetworkKernel() {
    CamCore::CoreModule* kernel = Get(Place::kNetworkKernel);
    CC_LOG(Trace) << "CMainApp::FinalizeNetworkKernel: Stop NK...";
    if (kernel) kernel->Stop(Context());
    CC_LOG(Trace) << "CMainApp::FinalizeNetworkKernel: Stop NK... DONE";
    CC_LOG(Trace) << "CMainApp::FinalizeNetworkKernel: Destroy NK...";
    Release(Place::kNetworkKernel);
    CC_LOG(Trace) << "CMainApp::Destroy: Destroy NK... DONE!";
}

// ---------------------------------------------------------------- Handlers

utils::mbus::HandlerResult CMainApp::Private::OnRestartStreams(const boost::shared_ptr<utils::mbus::Msg>& msg) {
    const cc_cdi::RestartStreams* request = msg ? msg->GetData<cc_cdi::RestartStreams>() : nullptr;
    if (!request) return utils::mbus::kKeepSubscription;
    for (const std::string& text : request->ids) {
        CC_LOG(Debug) << "OnRestartStreams(): restart " << text;
        int value = -1;
        if (text.empty() || !utils::StringToInt(text.data(), text.data() + text.size(), &value, true, nullptr))
            value = -1;
        const utils::StreamId camera(value);
        for (bool preview : {false, true})
            for (int q : {1, 2, 4})
                bus->Post(CamCore::MakeRestartMsgType(camera, q, preview), utils::mbus::MsgParams());
    }
    return utils::mbus::kKeepSubscription;
}

utils::mbus::HandlerResult CMainApp::Private::OnServerDeleted(const boost::shared_ptr<utils::mbus::Msg>& msg) {
    // Only the authenticated cloud channel may say that the account dropped
    // this server; the transports mark each command with where it came from.
    const Json::Value* envelope = msg ? msg->GetData<Json::Value>() : nullptr;
    if (!envelope || !envelope->isObject() || (*envelope)[CamCore::kJsonCmdOriginKey] != CamCore::kJsonCmdOriginCloud) {
        CC_LOG(Warning) << "server-deleted refused: the command did not come from the cloud channel";
        return utils::mbus::kKeepSubscription;
    }
    CC_LOG(Warning) << "Server has been deleted from Koravel account!";
    auto* plugins = dynamic_cast<CamCore::PluginService*>(Get(Place::kCloudSession));
    if (!plugins) return utils::mbus::kKeepSubscription;
    std::string output;
    CC_LOG(Info) << "Executing 'detach_server' plugin...";
    boost::optional<bool> result = plugins->RunPlugin("detach_server", "POST", Json::Value(), &output);
    if (!result) return utils::mbus::kKeepSubscription;
    CC_LOG(Info) << "Executing 'detach_server' plugin... DONE" << " status=" << (*result ? 1 : 0) << ", output='"
                 << output << "'";
    return utils::mbus::kKeepSubscription;
}

// ================================================================ CMainApp

CMainApp::CMainApp() : d_(new Private(this)) { utils::InitializeOpensslLibrary(); }

CMainApp::~CMainApp() = default;

void CMainApp::Configure(const CamCore::Settings& settings,
                         const boost::shared_ptr<utils::JsonPersistentStorage>& storage) {
    d_->settings = settings;
    // Every fetch a command aims is held to the same allow-list.
    utils::SetOutboundAllowedNetworks(settings.cloudProxyAllowedNetworks);
    d_->sharedStorage = storage ? storage : boost::make_shared<utils::JsonPersistentStorage>();
}

int CMainApp::Create() {
    try {
        return d_->Create() ? 1 : 0;
    } catch (const std::exception& e) {
        // Nothing half-made stays behind; the caller still gets the error.
        d_->Fail("CMainApp::Create", e.what());
        d_->Destroy();
        throw;
    }
}

bool CMainApp::StartCamCore(int64_t uin, const char* password) {
    try {
        return d_->StartCamCore(uin, password);
    } catch (const std::exception& e) {
        d_->Fail("CMainApp::StartCamCore", std::string("start failed: ") + e.what());
        d_->StopCamCore();
        return false;
    }
}
std::string CMainApp::GetFailure() const { return d_->failure; }
void CMainApp::StopCamCore() { d_->StopCamCore(); }
void CMainApp::Destroy() { d_->Destroy(); }
bool CMainApp::IsCreated() const { return d_->created; }
bool CMainApp::IsStarted() const { return d_->started; }
CamCore::Settings& CMainApp::Settings() const { return d_->settings; }
utils::JsonPersistentStorage* CMainApp::GetSharedStorage() const { return d_->sharedStorage.get(); }
utils::JsonPersistentStorage* CMainApp::GetConfigStorage() const { return d_->configStorage.get(); }
boost::shared_ptr<utils::mbus::MsgBus> CMainApp::GetMsgBus() const { return d_->bus; }

CamCore::AsyncTaskFinalizer* CMainApp::GetAsyncTaskFinalizer() const { return d_->finalizer.get(); }

std::shared_ptr<CamCore::CoreModule> CMainApp::GetModule(CamCore::Place place) const {
    return std::atomic_load(&d_->modules[static_cast<size_t>(place)]);
}

std::shared_ptr<CamCore::CoreModule> CMainApp::GetKdspService() const {
    return GetModule(Place::kDeviceProtocol);
}

boost::shared_ptr<kdsp::Service> CMainApp::GetKdspClient() const {
    auto* s = dynamic_cast<CamCore::DeviceProtocolService*>(d_->Get(Place::kDeviceProtocol));
    return s ? s->GetClientService() : boost::shared_ptr<kdsp::Service>();
}

void CMainApp::SetupCdiFactory() {
    if (!cc_cdi::InitQueryServiceFactory(&device_db::QueryCdiService)) return;
    // The registry reads the Lua device-module settings of the installed core.
    device_db::SetModulesSettingsProvider([](bool* useModules, std::string* modulesPath) {
        CMainApp* app = CamCore::MainApp();
        if (!app) return false;
        *useModules = app->Settings().useCustomDevInfoModules;
        *modulesPath = app->Settings().customDevInfoModulesPath;
        return true;
    });
}

// ---------------------------------------------------------------- stream-only mode

bool CMainApp::InitOnlyStreams() {
    if (!d_->CodecCreate()) {
        CC_LOG(Error) << "StartOnlyStreams: MediaCodec_Create failed!";
        StopOnlyStreams();
        return false;
    }
    CamCore::CoreModule* pools = d_->Make(Place::kStreamPools);
    CamCore::CoreModule* kdsp = d_->Make(Place::kDeviceProtocol);
    if ((pools && !pools->Create(d_->Context())) || (kdsp && !kdsp->Create(d_->Context()))) {
        CC_LOG(Error) << "StartOnlyStreams: stream modules cannot be created";
        StopOnlyStreams();
        return false;
    }
    d_->created = true;
    return true;
}

bool CMainApp::StartOnlyStreams() {
    if (CamCore::CoreModule* watch = d_->Get(Place::kStreamWatch)) {
        if (!watch->Start(d_->Context())) {
            CC_LOG(Warning) << "StartOnlyStreams: Video stream watch start error!";
            StopOnlyStreams();
            return false;
        }
    }
    if (CamCore::CoreModule* sound = d_->Get(Place::kSoundDetector)) {
        if (!sound->Start(d_->Context())) {
            CC_LOG(Error) << "StartOnlyStreams: sound detector start error!";
            StopOnlyStreams();
            return false;
        }
    }
    if (CamCore::CoreModule* md = d_->Get(Place::kMotionDetectors)) md->Start(d_->Context());
    return true;
}

void CMainApp::StopOnlyStreams() {
    const CamCore::CoreContext ctx = d_->Context();
    if (auto* m = d_->Get(Place::kStreamWatch)) m->Stop(ctx);
    if (auto* m = d_->Get(Place::kSoundDetector)) m->Stop(ctx);
    auto* streams = dynamic_cast<CamCore::StreamService*>(d_->Get(Place::kMediaStreams));
    if (streams) streams->StopAllDevices();
    if (auto* m = d_->Get(Place::kMotionDetectors)) m->Stop(ctx);
    d_->Release(Place::kStreamPools);
    CC_LOG(Trace) << "StopOnlyStreams: multiencoder destroy OK!";
    if (auto* m = d_->Get(Place::kSniffers)) m->Stop(ctx);
    if (streams) streams->DeleteAllDevices();
    if (d_->codecUp) d_->CodecDestroy();
    CC_LOG(Debug) << "StartOnlyStreams: MediaCodec library destroyed";
    if (streams) streams->ResetAll();
    CC_LOG(Trace) << "StopOnlyStreams:  devices destroy OK!";
    d_->created = false;
    if (auto* m = d_->Get(Place::kPtz)) m->Destroy(ctx);
    CC_LOG(Debug) << "PTZ Device manager destroyed";
    if (auto* m = d_->Get(Place::kDeviceProtocol)) m->Stop(ctx);
    CamCore::RunCoreEndStops();
}

cc_stream::PreviewStream* CMainApp::StartPreview(const utils::StreamId& camera, StreamQuality quality, bool preview,
                                                unsigned colourSpace, const AUDIO_FORMAT* audio,
                                                CPreviewStreamCallback* callback) {
    if (!d_->created) {
        CC_LOG(Error) << "CMainApp::StartPreview: the core is not created, " << camera;
        return nullptr;
    }
    auto* streams = d_->ServiceOf<CamCore::StreamService>(Place::kMediaStreams);
    cc_stream::PreviewStream* stream =
        streams ? streams->StartPreview(camera, int(quality), preview, colourSpace, audio, callback,
                                        d_->detectorStates.GetState(camera))
                : nullptr;
    if (!stream) CC_LOG(Error) << "CMainApp::StartPreview: no preview of " << camera << ", quality " << int(quality);
    return stream;
}

// ---------------------------------------------------------------- forwarding

namespace {
std::string StreamLabel(const utils::StreamId& camera, int quality, bool preview) {
    const char* q = quality == 1 ? "h" : quality == 2 ? "m" : quality == 4 ? "l" : "_";
    return "[s#" + std::to_string(camera.AsInt()) + ".q#" + q + (preview ? "p" : "") + "]";
}
}  // namespace

bool CMainApp::AddVideoInputDevice(const CamCore::MediaStreamSettings& stream, CamCore::MediaSourceSettings& source) {
    if (!d_->created) {
        CC_LOG(Warning) << "AddVideoInputDevice: You should call CreateCamCore before any operations!";
        return false;
    }
    const std::string name = StreamLabel(stream.stream, stream.quality, stream.preview);
    source.primary.name = name;
    if (source.audio) source.audio->name = name;
    auto* s = d_->ServiceOf<CamCore::SourceService>(Place::kSourceManager);
    return s && s->AddStreamWithSource(stream, source);
}

bool CMainApp::AddEventSource(const CamCore::EventSourceSettings& source, const CamCore::EventSourceOut& out) {
    auto* s = d_->ServiceOf<CamCore::SourceService>(Place::kSourceManager);
    return s && s->AddEventSource(source, out);
}

bool CMainApp::AddStreamSniffer(const utils::StreamId& camera, int quality, const Json::Value& settings) {
    auto* s = d_->ServiceOf<CamCore::SnifferService>(Place::kSniffers);
    return s && s->Add(camera, quality, settings);
}

bool CMainApp::AddStreamDumpFile(const utils::StreamId& camera, int quality, const std::string& path) {
    auto* s = d_->ServiceOf<CamCore::SnifferService>(Place::kSniffers);
    return s && s->AddFile(camera, quality, path);
}

bool CMainApp::AddPtzDevice(const utils::StreamId& camera, const std::string& url,
                            const utils::PropertyMap& properties) {
    utils::Url parsed;
    if (!parsed.Parse(url, true)) {
        CC_LOG(Error) << "Cannot add PTZ device: bad URL: " << utils::PrepareUrlForLogging(url);
        return false;
    }
    auto* s = d_->ServiceOf<CamCore::PtzService>(Place::kPtz);
    return s && s->CreatePtzDevice(camera, url, properties);
}

bool CMainApp::RunPtzCommand(const REQUEST_PTZ_CONTROL& command) {
    // Any thread: the HTTP route and the desktop program call it.
    std::shared_ptr<CamCore::CoreModule> m = GetModule(Place::kPtz);
    auto* s = dynamic_cast<CamCore::PtzService*>(m.get());
    return s && s->AddCommand(command);
}

void CMainApp::RegisterCdiService(const utils::PropertyMap& service) {
    d_->bus->Post(cc_cdi::kSrvRegMsg, service, utils::mbus::MsgParams());
}

size_t CMainApp::UnregisterCdiServices(const std::string& id) {
    auto* s = dynamic_cast<CamCore::CdiManagerService*>(d_->Get(Place::kCdiManager));
    return s ? s->UnregisterServices(id) : 0;
}

bool CMainApp::AddAnalyticsProcessor(const utils::StreamId& camera, const std::string& name,
                                     const Json::Value& cameraSettings, const Json::Value& globalSettings) {
    auto* s = d_->ServiceOf<CamCore::AnalyticsService>(Place::kAnalytics);
    return s && s->AddProcessor(camera, name, cameraSettings, globalSettings);
}

bool CMainApp::SetHwAccel(const utils::StreamId& camera, const std::string& decoder, const std::string& encoder) {
    if (decoder.empty() && encoder.empty()) return true;
    auto* s = d_->ServiceOf<CamCore::HwAccelService>(Place::kHwAccel);
    bool result = true;
    if (!decoder.empty()) result = s && s->AddDec(camera, decoder);
    if (!encoder.empty() && !(s && s->AddEnc(camera, encoder))) result = false;
    return result;
}

void CMainApp::SetChannelRenewHandler(const boost::function<bool()>& handler) { d_->channelRenewHandler = handler; }

void CMainApp::SetChannelChangeCheck(const boost::function<std::string(const Json::Value&)>& check) {
    d_->channelChangeCheck = check;
}

void CMainApp::SetConfigValueCheck(const std::function<std::vector<std::string>(const Json::Value&)>& check) {
    d_->configValueCheck = check;
}

bool CMainApp::ReplaceVideoInputSource(const CamCore::MediaStreamSettings& stream,
                                       CamCore::MediaSourceSettings& source) {
    if (!d_->created) return false;
    source.primary.name = StreamLabel(stream.stream, stream.quality, stream.preview);
    if (source.audio) source.audio->name = source.primary.name;
    auto* s = d_->ServiceOf<CamCore::SourceService>(Place::kSourceManager);
    return s && s->ReplaceSource(stream, source);
}

bool CMainApp::UpdateVideoInputStream(const CamCore::MediaStreamSettings& stream, bool eventsChanged) {
    if (!d_->created) return false;
    auto* s = d_->ServiceOf<CamCore::SourceService>(Place::kSourceManager);
    return s && s->UpdateStream(stream, eventsChanged);
}

bool CMainApp::RemoveVideoInputDevice(const utils::StreamId& camera, int quality, bool preview) {
    auto* s = d_->ServiceOf<CamCore::SourceService>(Place::kSourceManager);
    return s && s->RemoveStream(camera, quality, preview);
}

bool CMainApp::AddArchiveCamera(const utils::EntityId& archive, const CamCore::ArchiveSettings::CameraSettings& camera,
                                bool recordNow) {
    auto* a = d_->ServiceOf<CamCore::ArchiveService>(Place::kArchiveManager);
    return a && a->AddCamera(archive, camera, recordNow);
}

bool CMainApp::RemoveArchiveCamera(const utils::EntityId& camera, bool* wasRecording) {
    if (wasRecording) *wasRecording = false;
    auto* a = d_->ServiceOf<CamCore::ArchiveService>(Place::kArchiveManager);
    return a && a->RemoveCamera(camera, wasRecording);
}

// The display model is checked by the stream modules; the model kept is the
// block as given. Parse errors pass through as std::runtime_error.
bool CMainApp::ParseOsdModelSettings(const Json::Value& osd, Json::Value& model) {
    auto* s = d_->ServiceOf<CamCore::StreamService>(Place::kMediaStreams);
    if (!s) {
        CC_LOG(Warning) << "CMainApp::ParseOsdModelSettings: no stream module, the model is not checked";
        if (!osd.isObject()) return false;
    } else if (!s->ParseOsdModel(osd)) {
        return false;
    }
    model = osd;
    return true;
}

std::shared_ptr<OutFrameStream> CMainApp::AcquireOutFrameStream(const utils::StreamId& camera, int quality) {
    auto* s = d_->ServiceOf<CamCore::StreamService>(Place::kMediaStreams);
    return s ? s->AcquireOutFrameStream(camera, quality) : nullptr;
}

bool CMainApp::AddOsdModel(const utils::StreamId&, const Json::Value&) { return false; }

bool CMainApp::RegisterP2tDevice(const utils::PropertyMap& device) {
    // Every camera is offered; only one with a push-to-talk address asks for
    // what this build lacks.
    const std::string* url = device.GetValue<std::string>("p2tUrl");
    ORV_LOG(ccdll, url && !url->empty() ? ::orvlog::Error : ::orvlog::Debug)
        << "Cannot add P2t device: build without PUSH2TALK devices support";
    return false;
}

void CMainApp::RemoveOrphanedFacesArtifacts(const Json::Value&, std::vector<utils::StreamId>) {
    CC_LOG(Debug) << "Faces analytics is not supported";
}

void CMainApp::ResetSendBufs(const utils::StreamId&) {}

bool CMainApp::GetStreamPlayState(const utils::StreamId& camera, bool* playing, std::string* failure) {
    auto* s = d_->ServiceOf<CamCore::StreamService>(Place::kMediaStreams);
    return s && s->PlayState(camera, playing, failure);
}

int CMainApp::GetVideoStreamCount() {
    auto* s = dynamic_cast<CamCore::StreamService*>(d_->Get(Place::kMediaStreams));
    return s ? s->GetStreamCount() : 0;
}

utils::StreamId CMainApp::GetStreamIndex(int index) {
    auto* s = dynamic_cast<CamCore::StreamService*>(d_->Get(Place::kMediaStreams));
    return s ? s->GetStreamIndex(index) : utils::StreamId();
}

void CMainApp::TurnStreamOff(const utils::StreamId& camera) {
    if (auto* s = d_->ServiceOf<CamCore::StreamService>(Place::kMediaStreams)) s->TurnStreamOff(camera);
    d_->bus->Post(cc_msg::event_source::GetMsgType("disable", camera), utils::mbus::MsgParams());
}

void CMainApp::TurnStreamOn(const utils::StreamId& camera) {
    if (auto* s = d_->ServiceOf<CamCore::StreamService>(Place::kMediaStreams)) s->TurnStreamOn(camera);
    d_->bus->Post(cc_msg::event_source::GetMsgType("enable", camera), utils::mbus::MsgParams());
}

boost::shared_ptr<cc_event_storage::AbstractEventStorage> CMainApp::GetEventStorage() const {
    auto* events = d_->ServiceOf<CamCore::EventStorageService>(Place::kEventStorage);
    return events ? events->GetEventStorage() : nullptr;
}

std::shared_ptr<cc_eventsrc::CachedState> CMainApp::GetDetectorCachedState(const utils::StreamId& id) {
    return d_->detectorStates.GetState(id);
}

void CMainApp::SetDetectorCachedPeriod(unsigned periodMs) {
    d_->bus->Post(cc_msg::event_source::UpdateCachePeriodMsg(periodMs), utils::mbus::MsgParams());
}

void CMainApp::MotionDetectorStart(const utils::StreamId& camera) {
    d_->bus->Post(cc_msg::event_source::GetMsgType("start", camera), utils::mbus::MsgParams());
}

void CMainApp::MotionDetectorStop(const utils::StreamId& camera) {
    d_->bus->Post(cc_msg::event_source::GetMsgType("stop", camera), utils::mbus::MsgParams());
}

void CMainApp::UpdateMotionDetectorSensitivity(const utils::StreamId& camera, int sensitivity) {
    d_->bus->Post(cc_msg::event_source::Update(camera, static_cast<unsigned>(sensitivity), boost::none),
                  utils::mbus::MsgParams());
}

void CMainApp::UpdateMotionDetectorExculudeZone(const utils::StreamId& camera,
                                                const std::vector<Rectangle>& rectangles) {
    auto* zones = d_->ServiceOf<CamCore::MotionService>(Place::kMotionDetectors);
    if (zones) zones->DeleteZoneList(camera);
    for (const Rectangle& r : rectangles) {
        if (!(r.left < r.right && r.top < r.bottom && r.right <= 10000 && r.bottom <= 10000)) continue;
        CamCore::ZonePoint a{static_cast<float>(r.left) / 100.0f, static_cast<float>(r.top) / 100.0f};
        CamCore::ZonePoint b{static_cast<float>(r.right) / 100.0f, static_cast<float>(r.bottom) / 100.0f};
        if (zones) zones->AddExcludeZoneRect(camera, a, b);
    }
    d_->bus->Post(cc_msg::event_source::Update(camera, boost::none, boost::none), utils::mbus::MsgParams());
}

CamCore::MotionDetectorSettings CMainApp::GetMotionDetectorSettings(const utils::StreamId& camera) {
    auto* s = d_->ServiceOf<CamCore::MotionService>(Place::kMotionDetectors);
    return s ? s->GetSettings(camera) : CamCore::MotionDetectorSettings();
}

void CMainApp::SetMotionDetectorSettings(const utils::StreamId& camera,
                                         const CamCore::MotionDetectorSettings& settings) {
    if (auto* s = d_->ServiceOf<CamCore::MotionService>(Place::kMotionDetectors)) s->SetSettings(camera, settings);
}

bool CMainApp::MotionZoneAddExcludeRect(const utils::StreamId& camera, CamCore::ZonePoint a, CamCore::ZonePoint b) {
    auto* s = d_->ServiceOf<CamCore::MotionService>(Place::kMotionDetectors);
    return s && s->AddExcludeZoneRect(camera, a, b);
}

bool CMainApp::MotionZoneAddExcludePoly(const utils::StreamId& camera, const std::vector<CamCore::ZonePoint>& points) {
    auto* s = d_->ServiceOf<CamCore::MotionService>(Place::kMotionDetectors);
    return s && s->AddExcludeZonePoly(camera, points);
}

void CMainApp::MotionZoneDeleteList(const utils::StreamId& camera) {
    if (auto* s = d_->ServiceOf<CamCore::MotionService>(Place::kMotionDetectors)) s->DeleteZoneList(camera);
}

void CMainApp::MotionZoneDeleteAll() {
    if (auto* s = d_->ServiceOf<CamCore::MotionService>(Place::kMotionDetectors)) s->DeleteAllZones();
}

bool CMainApp::SetupSoundDetector(const utils::StreamId& camera, int level,
                                  const std::weak_ptr<CPreviewStreamCallback>& callback) {
    return UpdateSoundDetector(camera, level, callback);
}

bool CMainApp::UpdateSoundDetector(const utils::StreamId& camera, int level,
                                   const std::weak_ptr<CPreviewStreamCallback>& callback) {
    auto* s = d_->ServiceOf<CamCore::SoundService>(Place::kSoundDetector);
    return s && s->UpdateSoundDetector(camera, level, callback);
}

bool CMainApp::StartSoundDetector(const utils::StreamId& camera) {
    auto* s = d_->ServiceOf<CamCore::SoundService>(Place::kSoundDetector);
    return s && s->StartSoundDetector(camera);
}

void CMainApp::StopSoundDetector(const utils::StreamId& camera) {
    if (auto* s = d_->ServiceOf<CamCore::SoundService>(Place::kSoundDetector)) s->StopSoundDetector(camera);
}

bool CMainApp::StopAllSoundDetectors() {
    auto* s = d_->ServiceOf<CamCore::SoundService>(Place::kSoundDetector);
    return s && s->StopAllSoundDetectors();
}

bool CMainApp::SchedulerAddTask(const utils::StreamId& camera, const utils::DayInterval& interval) {
    auto* s = d_->ServiceOf<CamCore::SchedulerService>(Place::kScheduler);
    return s && s->AddTask(camera, interval);
}

void CMainApp::SchedulerDeleteTaskList(const utils::StreamId& camera) {
    if (auto* s = d_->ServiceOf<CamCore::SchedulerService>(Place::kScheduler)) s->DeleteTaskList(camera);
}

void CMainApp::SchedulerDeleteAll() {
    if (auto* s = d_->ServiceOf<CamCore::SchedulerService>(Place::kScheduler)) s->DeleteAllTasks();
}

static bool SetRecordState(CMainApp::Private& d, const utils::StreamId& camera, int state, int64_t sinceMs = -1) {
    auto* s = d.ServiceOf<CamCore::RecordService>(Place::kRecordManager);
    return s && s->SetRecordState(camera, state, sinceMs);
}

bool CMainApp::SetRecordStateDisable(const utils::StreamId& camera) { return SetRecordState(*d_, camera, 0); }
bool CMainApp::SetRecordStateDetection(const utils::StreamId& camera) { return SetRecordState(*d_, camera, 1); }
bool CMainApp::SetRecordStateContinuous(const utils::StreamId& camera, int64_t sinceMs) {
    return SetRecordState(*d_, camera, 2, sinceMs);
}

void CMainApp::ManualRecordStart(const utils::StreamId& camera) {
    CC_LOG(Debug) << "Starting manual recording: " << camera.AsInt();
    if (auto* s = d_->ServiceOf<CamCore::RecordService>(Place::kRecordManager)) s->ManualRecordStart(camera, "");
}

void CMainApp::ManualRecordStop(const utils::StreamId& camera) {
    CC_LOG(Debug) << "Stopping manual recording: " << camera.AsInt();
    if (auto* s = d_->ServiceOf<CamCore::RecordService>(Place::kRecordManager)) s->ManualRecordStop(camera, "");
}

bool CMainApp::Discovery(std::vector<Json::Value>& devices) {
    auto* s = dynamic_cast<CamCore::DiscoveryService*>(d_->Get(Place::kDiscovery));
    return s && s->Run(&devices);
}

void CMainApp::PostMsg(const boost::shared_ptr<utils::mbus::Msg>& message) {
    d_->bus->Post(message, utils::mbus::MsgParams());
}

void CMainApp::PostMsg(const std::string& type, const utils::StreamId& camera, const Json::Value& data) {
    const std::string full = camera.IsValid() ? type + ".s#" + std::to_string(camera.AsInt()) : type;
    d_->bus->Post(full, data, utils::mbus::MsgParams());
}

void CMainApp::UpdateCloudTimeDiff(int64_t cloudTimeMs) {
    if (!d_->settings.useCloudTimeSync) return;
    const int64_t real = cloudTimeMs - static_cast<int64_t>(utils::GetLocalTimeInMs());
    const double quarters = std::round(static_cast<double>(real) / 900000.0);  // halves away from zero
    ClockDifference& c = *d_->clock;
    int64_t last, used;
    c.mutex.Lock();
    const int64_t delta = real - c.lastReal;
    if (delta > 60000 || delta < -60000) {
        c.lastReal = real;
        c.used = static_cast<int64_t>(quarters) * 900000;
    }
    last = c.lastReal;
    used = c.used;
    c.mutex.Unlock();
    CC_LOG(Info) << "update CloudTimeDiff: real: " << real << ", last: " << last << ", used: " << used;
}

int64_t CMainApp::GetCloudTimeDiffMs() const { return ReadDifference(*d_->clock); }

bool CMainApp::IsConnectedToKoravel() const {
    auto* s = dynamic_cast<CamCore::CloudLinkService*>(d_->Get(Place::kCloudSession));
    return s && s->IsConnected();
}

void CMainApp::SetClosingLastConnection() {
    std::lock_guard<std::mutex> lock(d_->lastConnMutex);
    if (!d_->lastConnSignalled) {
        d_->lastConnSignalled = true;
        d_->lastConnCond.notify_all();
    }
}

bool CMainApp::WaitClosingLastConnection() {
    std::unique_lock<std::mutex> lock(d_->lastConnMutex);
    d_->lastConnCond.wait(lock, [this] { return d_->lastConnSignalled; });
    return true;
}
