// The server runner: construction, prepare, start and stop, the core
// configuration pass, camera registration, device services, analytics and
// the camera detectors.
#include "velmora/application.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <cstdio>
#include <set>

#include <boost/make_shared.hpp>
#include <cc_cdi/types.h>
#include <cdi_services/base_anpr_list.h>
#include <json/value.h>

#include "CamCore/lua_funcs.h"
#include "CamCore/main_app.h"
#ifdef KV_HAVE_MEDIA_FILES
#include "device_db/stream_drivers.h"
#include "device_db/vid_file_demux/file_source.h"
#endif
#include "utils/http_request_helpers.h"
#include "utils/file.h"
#include "utils/json_persistent_storage.h"
#include "utils/logging.h"
#include "utils/md5.h"
#include "utils/thread.h"
#include "utils/time.h"
#include "utils/mbus/msgbus.h"
#include "utils/string_utils.h"
#include "utils/system.h"
#include "utils/url.h"
#include "velmora/active_config.h"
#include "velmora/cloud.h"
#include "velmora/config_diff.h"
#include "velmora/config_keys.h"
#include "velmora/config_loader.h"
#include "velmora/log.h"
#include "velmora/paths.h"
#include "velmora/state_announcer.h"
#include "events.h"

namespace velmora {

namespace {

const utils::EntityId kDefaultArchiveKey(0);


std::string Md5Hex(const std::string& text) {
    md5_state_t s;
    md5_byte_t digest[16];
    md5_init(&s);
    md5_append(&s, reinterpret_cast<const md5_byte_t*>(text.data()), static_cast<int>(text.size()));
    md5_finish(&s, digest);
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return std::string(hex, 32);
}

std::string Quoted(const char* key, const std::string& value) { return std::string(key) + "=`" + value + "'"; }


bool IsOneOf(const std::string& v, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (v == w) return true;
    return false;
}

}  // namespace

class Application::ApplicationPrivate {
public:
    std::string configPath;
    std::string cacheDirName = "cache";
    Settings settings;
    boost::shared_ptr<CMainApp> mainApp;
    ServerStateAnnouncer stateAnnouncer;
    CloudConfiguration cloudConfiguration;
    std::shared_ptr<ActiveConfig> activeConfig;
    boost::shared_ptr<utils::JsonPersistentStorage> storage;
    std::string installType;

    // The DVRs and channel addresses the device services were registered with.
    std::vector<CamCore::DvrSettings> cdiDvrs;
    DvrChAddrMap cdiAddresses;
    // Enabled cameras of the start that the core did not take (past its
    // camera limit, or without a stream): neither recorded nor watched.
    std::set<utils::EntityId> unserved;

    void AddJsonCommandAsCdi();
    // Registers the device services of the cameras; with `only`, of those
    // cameras and of every DVR that holds one of them.
    void CreateCdiServices(const std::vector<CamCore::DvrSettings>& dvrs, const DvrChAddrMap& addresses,
                           const std::set<utils::StreamId>* only = nullptr);
};

boost::function<void(Application&)> Application::onServerStarted;

Application::Application() : d_(std::make_shared<ApplicationPrivate>()) {
    d_->mainApp = boost::make_shared<CMainApp>();
    d_->activeConfig = ActiveConfig::CreateDummy();
    d_->storage = boost::make_shared<utils::JsonPersistentStorage>();
    CamCore::SetMainApp(d_->mainApp);
}

Application::Application(const std::string& configPath, const Settings& settings,
                         const std::shared_ptr<ActiveConfig>& activeConfig,
                         const boost::shared_ptr<utils::JsonPersistentStorage>& storage)
    : d_(std::make_shared<ApplicationPrivate>()) {
    d_->configPath = configPath;
    d_->settings = settings;
    d_->mainApp = boost::make_shared<CMainApp>();
    d_->activeConfig = activeConfig ? activeConfig : ActiveConfig::CreateDummy();
    d_->storage = storage ? storage : boost::make_shared<utils::JsonPersistentStorage>();
    d_->installType = "service";
    CamCore::SetMainApp(d_->mainApp);
}

Application::~Application() = default;

Application* Application::CreateDummyApplication() { return new Application(); }

const Settings& Application::GetSettings() const { return d_->settings; }
Settings& Application::MutableSettings() { return d_->settings; }
void Application::SetActiveConfig(const std::shared_ptr<ActiveConfig>& active) {
    d_->activeConfig = active ? active : ActiveConfig::CreateDummy();
}
CMainApp& Application::MainApp() const { return *d_->mainApp; }
const std::string& Application::InstallType() const { return d_->installType; }
void Application::SetupInstallType(const std::string& type) { d_->installType = type; }

void RegisterLuaCcCommonUtils(const boost::weak_ptr<utils::JsonPersistentStorage>& storage) {
    cc_lua::RegisterCommonLuaFuncs(storage, PersonalizeCamCore, PersonalizeHybrid,
                                   [](const std::string& vendor, const std::string& sn, const std::string& format) {
                                       return GetExtraPersonalizationData(vendor, sn, format);
                                   });
}

void EnableAwayMode() {}
void DisableAwayMode() {}

Application& Application::Prepare(const std::string& activeConfigPath, const Settings& settings,
                                  const boost::shared_ptr<utils::JsonPersistentStorage>& storage) {
    d_->storage = storage ? storage : boost::make_shared<utils::JsonPersistentStorage>();
    RegisterLuaCcCommonUtils(d_->storage);
    CMainApp::SetupCdiFactory();
    d_->settings = settings;
    LoadSettings(d_->configPath, activeConfigPath, &d_->activeConfig, &d_->settings);
    return *this;
}

void Application::Start(const boost::function<bool()>& renewHandler) {
    {
        utils::JsonPersistentStorage::Lock lock(d_->storage.get());
        lock.GetRoot() = Json::Value();
    }
    ConfigureCamCore(d_->storage, renewHandler);
    StartCamCore();
}

void Application::Stop() { StopCamCore(); }

std::string Application::CoreFailure(const char* what) const {
    const std::string why = d_->mainApp->GetFailure();
    return "the server core cannot be " + std::string(what) + (why.empty() ? std::string() : ": " + why) +
           (d_->configPath.empty() ? std::string() : " (configuration `" + d_->configPath + "')");
}

void Application::StartCamCore() {
    EnableAwayMode();
    VELMI_LOG(Info) << "Starting video server: uin=" << d_->settings.account.uin;
    cc_lua::RegisterSystemLuaFuncs();
    d_->activeConfig->CallIfAvailable("before_start");
    // The cameras start with the core and their modes are switched on after
    // it: a continuous record configured now reaches back to here.
    const int64_t configuredAt = utils::GetMonotonicTimeInMs();
    if (!d_->mainApp->StartCamCore(d_->settings.account.uin, d_->settings.account.password.c_str()))
        throw CamCoreError(CoreFailure("started"));
    d_->activeConfig->CallIfAvailable("after_start");
    VELMI_LOG(Info) << "Video server is started.";
    for (const Settings::Camera& c : d_->settings.cameras) {
        if (d_->unserved.count(c.id)) continue;
        auto a = d_->settings.archives.find(c.archiveId);
        StartCameraDetectors(c, a != d_->settings.archives.end() && a->second.useArchive, configuredAt);
    }
    d_->stateAnnouncer.Start();
    d_->cloudConfiguration.Send(d_->settings.config, d_->settings);
}

void Application::StopCamCore() {
    // The upload reads the settings of this run: it ends before the core does.
    d_->cloudConfiguration.Stop();
    d_->stateAnnouncer.Stop();
    VELMI_LOG(Info) << "Stopping video server...";
    // Fault seam of the tests of a stop that never ends (the desktop's stop
    // guard): with KORAVEL_FAULT_HANG_STOP set, the stop waits forever here.
    if (const char* hang = std::getenv("KORAVEL_FAULT_HANG_STOP"); hang && *hang) {
        VELMI_LOG(Warning) << "Application::StopCamCore: KORAVEL_FAULT_HANG_STOP is set: the stop hangs";
        for (;;) utils::Sleep(1000);
    }
    d_->activeConfig->CallIfAvailable("before_stop");
    d_->mainApp->StopCamCore();
    d_->activeConfig->CallIfAvailable("after_stop");
    VELMI_LOG(Info) << "Destroy Video Server!";
    d_->mainApp->Destroy();
    DisableAwayMode();
    VELMI_LOG(Info) << "Video server is stopped.";
}

// ---------------------------------------------------------------- configuration pass

void Application::ApplyMediaRoot() {
#ifdef KV_HAVE_MEDIA_FILES
    // Media-file cameras read only under this folder; a relative name is
    // taken in the work directory.
    const std::string& configured = d_->settings.system.mediaRoot;
    std::string mediaRoot = configured.empty() ? std::string("media") : configured;
    if (mediaRoot[0] != '/') mediaRoot = GetFileInWorkDirectory(mediaRoot);
    vid_file_demux::SetMediaRoot(mediaRoot);
    VELMI_LOG(Info) << "Media files are played from under `" << mediaRoot << "' only";
#endif
}

void Application::ConfigureCamCore(const boost::shared_ptr<utils::JsonPersistentStorage>& storage,
                                   const boost::function<bool()>& renewHandler) {
    Settings& S = d_->settings;
    VELMI_LOG(Debug) << "Configuring video server...";
    CamCore::Settings core;
    core.buildType = GetAppBuildType();
    core.whitelabelType = GetAppWhitelabelType();
    core.installType = d_->installType;
    ApplyMediaRoot();
    VELMI_LOG(Info) << "vendor: '" << S.system.vendor << "', deviceModel: '" << S.system.deviceModel
                    << "', deviceSerial: '" << S.system.deviceSerialNumber << "', firmwareVersion: '"
                    << S.system.firmwareVersion << "'";
    core.vendor = S.system.vendor;
    core.deviceModel = S.system.deviceModel;
    core.deviceSerialNumber = S.system.deviceSerialNumber;
    core.deviceSerialNumberFormat = S.system.deviceSerialNumberFormat;
    core.firmwareVersion = S.system.firmwareVersion;
    core.timezone = S.system.timezone;
    core.language = S.language;
    core.removeServerCmd = S.system.removeServerCmd;
    core.configPath = d_->configPath;
    core.enableBenchmark = !S.disableBenchmark;
    const int32_t version[4] = {3, 10, 0, 7663};
    std::copy(version, version + 4, core.appVersion);

    // Step 4: archive camera lists. A camera naming an archive that does not
    // exist is refused: recording "somewhere" with an empty path loses data.
    for (const Settings::Camera& c : S.cameras) {
        if (!c.useCamera) continue;
        auto archive = S.archives.find(c.archiveId);
        if (archive == S.archives.end()) {
            if (c.archiveId.IsValid())
                throw ConfigurationError("configuration error: camera " + CameraLabel(c) + ": archiveId " +
                                   std::to_string(c.archiveId.AsInt()) + " names no archive");
            continue;
        }
        archive->second.cameras.push_back({c.id, static_cast<int32_t>(c.recordQuality)});
    }
    // Step 5: webcam recording from the default archive.
    auto def = S.archives.find(kDefaultArchiveKey);
    if (def != S.archives.end()) {
        const Settings::Archive& D = def->second;
        core.commonArchive.webcamBuffering = D.webcamBuffering;
        core.commonArchive.webcamVideoCodec = D.webcamVideoFormat != 0 ? 8 : 4;
        core.commonArchive.webcamBitRate = D.webcamBitRate;
        core.commonArchive.webcamFrameRate = D.webcamFrameRate;
        if (D.preRecordTime >= 0) core.commonArchive.preRecordTime = static_cast<uint32_t>(D.preRecordTime);
        if (D.postRecordTime >= 0) core.commonArchive.postRecordTime = static_cast<uint32_t>(D.postRecordTime);
        core.recordEventDuration = D.recordEventDuration;
    }
    // Step 6: archives in key order (the invalid key first).
    for (const auto& entry : S.archives) {
        const Settings::Archive& A = entry.second;
        CamCore::ArchiveSettings a;
        a.id = A.id;
        a.useArchive = A.useArchive;
        a.cameras = A.cameras;
        a.path = A.path;
        a.name = A.name;
        if (A.useArchive) {
            a.dbPath = A.dbPath;
            a.dbBackupPath = A.dbBackupPath;
            a.sizeLimit = A.sizeLimit;
            a.sizeToCleanup = A.sizeToCleanup;
            a.timeLimitHours = A.timeLimitHours;
            a.maxFragmentDuration = A.maxFragmentDuration;
            a.maxFragmentSize = A.maxFragmentSize;
            a.maxEventLogSize = A.maxEventLogSize;
            a.criticalAvailDiskSpace = A.criticalAvailDiskSpace;
            a.consistencyCheckShift = static_cast<int32_t>(std::min<uint32_t>(A.consistencyCheckShift, INT32_MAX));
        }
        core.archives.push_back(a);
    }
    // Step 7: plug-ins.
    core.pluginsJsonPath = S.plugins.json;
    core.pkstUrl = S.plugins.pkstUrl;
    core.luaHandler = S.plugins.luaHandler;
    VELMI_LOG(Info) << "Plugin directory (JSON): " << S.plugins.json;
    // Step 8: HTTP proxy.
    if (S.network.useHttpProxy) {
        utils::HttpProxyInfo proxy;
        if (utils::HttpProxyInfoFromUrl(S.network.httpProxyUrl, proxy)) {
            core.httpProxyHost = proxy.host;
            core.httpProxyPort = static_cast<int32_t>(proxy.port);
            core.httpProxyLogin = proxy.user;
            core.httpProxyPassword = proxy.password;
            core.useHttpProxy = true;
        } else {
            VELMI_LOG(Warning) << "failed to parse HTTP proxy URL: `"
                               << utils::PrepareUrlForLogging(S.network.httpProxyUrl) << "'";
        }
    }
    // Step 9: cloud relay.
    if (!S.network.koravelProxyHost.empty()) core.proxyHost = S.network.koravelProxyHost;
    if (S.network.koravelProxyPort > 0) core.proxyPort = S.network.koravelProxyPort;
    if (!S.network.authCheckerUrl.empty()) core.authCheckerUrl = S.network.authCheckerUrl;
    if (!S.network.authCheckerBypassToken.empty()) core.authCheckerBypassToken = S.network.authCheckerBypassToken;
    core.sslCipherList = S.network.sslCipherList;
    core.proxyMaxConnections = S.network.koravelProxyMaxConnections;
    core.connectionMode = static_cast<int32_t>(S.network.connectionMode);
    core.useCloudTimeSync = S.network.useCloudTimeSync;
    VELMI_LOG(Info) << "Network settings: proxyHost: " << core.proxyHost << ", proxyPort: " << core.proxyPort;
    // Step 10: local HTTP access.
    core.useLocalView = S.localView.useLocalView;
    if (S.localView.useLocalView) {
        if (!S.localView.passwordHash.empty()) {
            core.localViewToken = S.localView.passwordHash;
        } else if (!S.localView.password.empty()) {
            core.localViewToken = Md5Hex(S.localView.password);
            core.localViewPassword = S.localView.password;
        }
        if (S.localView.streamerPort > 0) core.streamerPort = S.localView.streamerPort;
        core.localViewLimit = S.localView.limit;
        core.localViewLiveLimit = S.localView.liveLimit;
        core.localViewStallTimeout = static_cast<int32_t>(std::min<uint32_t>(S.localView.stallTimeout, INT32_MAX));
        core.localViewAddress = S.localView.address;
        core.localViewAllowedOrigins = S.localView.allowedOrigins;
        core.sslCertFile = S.localView.sslCertFile;
        core.sslKeyFile = S.localView.sslKeyFile;
        core.localViewCheckInterval = static_cast<int32_t>(std::min<uint32_t>(S.localView.checkInterval, INT32_MAX));
        VELMI_LOG(Info) << "Local network settings: streamerPort: " << core.streamerPort;
    }
    // Steps 11, 12: DVRs.
    for (const Settings::Dvr& d : S.dvrs) {
        if (!d.useDvr) continue;
        CamCore::DvrSettings dvr;
        dvr.name = d.name;
        dvr.instanceId = d.instanceId;
        dvr.id = d.id;
        for (const auto& s : d.streams) dvr.channels.emplace_back(utils::CameraStreamId(s.first), s.second);
        core.dvrs.push_back(dvr);
    }
    for (const CamCore::DvrSettings& dvr : core.dvrs)
        for (const auto& ch : dvr.channels) core.channelDvr[ch.first] = dvr.id;
    // Step 13.
    core.useLocalEventStorage = S.localEvents.useLocalStorage;
    core.localEventsWorkDirectory = GetWorkDirectory();
    core.localEventsDbPath = S.localEvents.dbPath.empty() || S.localEvents.dbPath[0] == '/'
                                 ? S.localEvents.dbPath
                                 : GetFileInWorkDirectory(S.localEvents.dbPath);
    core.localEventsTimeLimit = S.localEvents.timeLimit;
    core.externalModulesPath = S.externalModules.path;
    core.externalModulesEnabled = S.externalModules.enabled;
    core.useCustomDevInfoModules = S.customDevInfo.useModules;
    core.customDevInfoModulesPath = S.customDevInfo.modulesPath;
    core.ffmpegLogLevel = S.ffmpegLogLevel;
    core.hwAccelLimits = S.hwAccel.limits;
    core.runForcedStreamsOnDetection = S.extendedStreamsCtrl.runForcedStreamsOnDetection;
    core.disableStreamForceRestart = S.extendedStreamsCtrl.disableStreamForceRestart;
    // Step 14.
    for (const Settings::Camera& c : S.cameras) {
        core.channels[utils::CameraStreamId(c.id)].instanceId = c.instanceId;
        core.forcedActiveStreams[utils::CameraStreamId(c.id)] = c.forceStreamAsActive;
    }
    // Step 15.
    ExtractLocalFaceMatchingSettings(core.localFaceMatching, S.analytics);
    ExtractFacePrivateSettings(core.facePrivate, S.analytics);
    ExtractTamperingSettings(core.tampering, S.analytics);
    core.reservedJson1 = S.reservedJson1;
    core.reservedJson2 = S.reservedJson2;
    core.sysmonitor = S.sysmonitor;
    core.cloudProxyAllowedNetworks = S.cloudProxyAllowedNetworks;
    core.uploadAllowedUrlPrefixes = S.uploadAllowedUrlPrefixes;
    // Steps 16 to 18. The commands write nothing that the next start would
    // name as a key or value it does not know.
    d_->mainApp->SetConfigValueCheck([](const Json::Value& root) { return CheckConfigKeys(root); });
    d_->mainApp->Configure(core, storage);
    CheckArchiveCacheFiles(d_->cacheDirName, S);
    if (!d_->mainApp->Create()) throw CamCoreError(CoreFailure("created"));
    // Step 19: channel addresses, the first DVR wins.
    DvrChAddrMap addresses;
    for (const Settings::Dvr& d : S.dvrs)
        for (const auto& s : d.streams) addresses.emplace(utils::CameraStreamId(s.first), DvrChAddr{d.id, s.second});
    // Step 20: ISAPI channel numbers.
    for (const Settings::Camera& c : S.cameras) {
        auto it = addresses.find(utils::CameraStreamId(c.id));
        if (it == addresses.end()) continue;
        const std::string md = c.mdType.substr(0, c.mdType.find('?'));
        const std::string cdi = c.customDevInfoType.substr(0, c.customDevInfoType.find('?'));
        const auto hik = {"isapi", "hikvision_bin", "hikvision-bin"};
        if (!IsOneOf(md, hik) && !IsOneOf(cdi, hik)) continue;
        utils::Url url;
        if (!url.Parse(c.high.url, true)) continue;
        const std::vector<std::string> segments = url.PathSegments();
        std::string channel;
        bool found = false;
        for (size_t i = 0; i + 1 < segments.size() && !found; ++i)
            if (segments[i] == "channels") {
                channel = segments[i + 1];
                found = true;
            }
        if (!found) continue;
        if (channel.size() >= 3) channel.resize(channel.size() - 2);
        if (!channel.empty() && channel != it->second.channel) {
            VELMI_LOG(Debug) << "fix channel for cam: " << c.id << ", from: " << it->second.channel
                             << ", to: " << channel;
            it->second.channel = channel;
        }
    }
    // Steps 21, 22: cameras and their event sources.
    EventSourceMap events;
    for (const Settings::Camera& c : S.cameras) {
        if (AddCamera(c)) {
            CollectEventSourceParams(events, c, addresses);
        } else if (c.useCamera) {
            // Its archive took it in step 4: a record of a camera without a
            // stream would retry for ever.
            d_->unserved.insert(c.id);
            d_->mainApp->RemoveArchiveCamera(c.id);
        }
    }
    for (const auto& e : events) d_->mainApp->AddEventSource(e.second.first, e.second.second);
    // Step 23: device services.
    d_->cdiDvrs = core.dvrs;
    d_->cdiAddresses = addresses;
    d_->CreateCdiServices(core.dvrs, addresses);
    d_->AddJsonCommandAsCdi();
    // Steps 24, 25: analytics.
    for (const Settings::Camera& c : S.cameras)
        if (c.useCamera && !c.high.url.empty()) AddAnalyticsProcessor(c.id, c.analytics, S.analytics);
    RemoveOrphanedFacesArtifacts(S.analytics, S.cameras);
    // Step 26, 27.
    if (!renewHandler.empty())
        if (CMainApp* app = CamCore::MainApp()) app->SetChannelRenewHandler(renewHandler);
    {
        utils::JsonPersistentStorage::Lock lock(d_->mainApp->GetSharedStorage());
        lock.GetRoot()["cc_config"] = S.config;
    }
    VELMI_LOG(Trace) << "Video server is configured.";
}

// ---------------------------------------------------------------- cameras

namespace {

struct StreamChoice {
    const Settings::Camera::SubStreamSettings* stream;
    const char* type;
};

StreamChoice ChooseStream(const Settings::Camera& c, int quality, bool preview) {
    static const Settings::Camera::SubStreamSettings kNone;
    if (preview) return {&c.preview, "preview"};
    if (quality == 4) return {&c.low, "low quality"};
    if (quality == 2) return {&c.medium, "medium quality"};
    if (quality == 1) return {&c.high, "high quality"};
    return {&kNone, ""};
}

// True when the driver of a video URL's scheme reads a separate audio URL
// itself (MJPEG cameras with a WAV microphone).
bool DriverReadsAudioUrl(const std::string& scheme) {
#ifdef KV_HAVE_MEDIA_FILES
    const std::vector<std::string> names = mjpeg::Protocol::Names();
    return std::find(names.begin(), names.end(), scheme) != names.end();
#else
    (void)scheme;
    return false;
#endif
}

// The core's description of one camera stream and its source(s); false when
// the slot's URL does not parse.
bool DescribeCameraStream(const Settings::Camera& c, int quality, bool preview, CamCore::MediaStreamSettings* out,
                          CamCore::MediaSourceSettings* sourceOut) {
    const StreamChoice choice = ChooseStream(c, quality, preview);
    utils::Url url;
    if (!url.Parse(choice.stream->url, true) || url.Scheme().empty()) return false;
    CamCore::MediaStreamSettings& stream = *out;
    stream.stream = utils::CameraStreamId(c.id);
    stream.quality = quality;
    stream.preview = preview;
    stream.name = c.name;
    stream.bufferSizeLimit = static_cast<int64_t>(choice.stream->bufferLimitKiB) * 1024;
    stream.bufferTimeLimit = choice.stream->bufferLimitSec;
    stream.timeShiftDisabled = c.disableTimeShift;
    stream.timestampControl = c.enableTimestampCtl;
    stream.cameraMotionDetection = quality == 1 && !preview && c.useCameraMotionDetector;
    CamCore::MediaSourceSettings& source = *sourceOut;
    source.primary.url = choice.stream->url;
    source.primary.maxVideoFrameSize = choice.stream->videoMaxFrameSize;
    source.primary.maxAudioFrameSize = choice.stream->audioMaxFrameSize;
    source.primary.rtspTransport = c.rtspTransport;
    source.primary.connectionPing = c.connectionPing;
    if (preview) {
        source.primary.audio = false;
    } else if (c.audioUrl.empty()) {
        source.primary.audio = c.useSound;
    } else if (DriverReadsAudioUrl(url.Scheme())) {
        // One source runs both requests: a second source of the same scheme
        // would take the audio bytes for pictures.
        source.primary.audio = c.useSound;
        source.primary.audioUrl = c.audioUrl;
    } else {
        source.primary.audio = false;
        source.audio = CamCore::MediaSource();
        source.audio->url = c.audioUrl;
    }
    return true;
}

bool AddCameraStream(CMainApp& app, const Settings::Camera& c, int quality, bool preview) {
    const StreamChoice choice = ChooseStream(c, quality, preview);
    const std::string label = Quoted("name", c.name) + ", " + EntityText(c.id) + ", " + Quoted("type", choice.type);
    CamCore::MediaStreamSettings stream;
    CamCore::MediaSourceSettings source;
    if (!DescribeCameraStream(c, quality, preview, &stream, &source)) {
        // A camera without this optional stream leaves its URL empty: only an
        // address that does not parse is an error.
        ORV_LOG(velmi, choice.stream->url.empty() ? ::orvlog::Debug : ::orvlog::Error)
            << "Failed to parse stream device name: " << label;
        return false;
    }
    if (!preview) {
        auto it = c.sniffers.find(quality);
        if (it != c.sniffers.end() && !it->second.isNull()) {
            try {
                app.AddStreamSniffer(stream.stream, quality, it->second);
            } catch (const std::exception& e) {
                VELMI_LOG(Error) << "Adding stream sniffer for " << c.id << " quality: " << quality
                                 << " failed with error: " << e.what();
            }
        }
    }
    if (app.AddVideoInputDevice(stream, source)) return true;
    VELMI_LOG(Error) << "Failed to add video input device for stream: " << label;
    return false;
}

// New sources for one stream of a changed camera; false when the stream
// must be made anew instead.
bool ReplaceCameraSource(CMainApp& app, const Settings::Camera& c, int quality, bool preview) {
    CamCore::MediaStreamSettings stream;
    CamCore::MediaSourceSettings source;
    if (!DescribeCameraStream(c, quality, preview, &stream, &source)) return false;
    return app.ReplaceVideoInputSource(stream, source);
}

// A stream of a changed camera takes its new name (and the camera's own
// events) in place.
void UpdateCameraStream(CMainApp& app, const Settings::Camera& c, int quality, bool preview, bool eventsChanged) {
    CamCore::MediaStreamSettings stream;
    CamCore::MediaSourceSettings source;
    if (!DescribeCameraStream(c, quality, preview, &stream, &source)) return;
    if (!app.UpdateVideoInputStream(stream, eventsChanged))
        VELMI_LOG(Error) << "ApplyCameraChanges: camera " << CameraLabel(c) << ": stream " << quality
                         << (preview ? " (preview)" : "") << " cannot take the change in place";
}

}  // namespace

bool Application::AddCamera(const Settings::Camera& c) {
    const std::string label = CameraLabel(c);
    std::string summary = label + ", useSound=" + (c.useSound ? "1" : "0") + ", " +
                          Quoted("streamHigh.url", utils::PrepareUrlForLogging(c.high.url));
    const std::pair<const char*, const std::string*> others[] = {
        {"streamMedium.url", &c.medium.url}, {"streamLow.url", &c.low.url}, {"streamPreview.url", &c.preview.url}};
    for (const auto& o : others)
        if (!o.second->empty()) summary += ", " + Quoted(o.first, utils::PrepareUrlForLogging(*o.second));
    if (c.useSound && !c.audioUrl.empty()) summary += ", " + Quoted("audioUrl", utils::PrepareUrlForLogging(c.audioUrl));
    if (c.usePtz) summary += ", " + Quoted("ptzUrl", utils::PrepareUrlForLogging(c.ptzUrl));
    summary += ", " + Quoted("mdType", c.mdType);
    if (!c.useCamera || c.high.url.empty()) {
        VELMI_LOG(Info) << "Camera is disabled: " << label;
        return false;
    }
    CMainApp& app = *d_->mainApp;
    const utils::StreamId stream = utils::CameraStreamId(c.id);
    bool hwdec = true;
    if (c.osd.isObject() && !c.osd.empty()) {
        VELMI_LOG(Info) << "enable OSD on " << c.id;
        if (!c.hwdec.empty()) {
            VELMI_LOG(Warning) << " disable in osd mode hw acceleration for decode on " << c.id;
            hwdec = false;
        }
        if (!app.AddOsdModel(stream, c.osd)) VELMI_LOG(Error) << " failed add OSD model on " << c.id;
    }
    if (!app.SetHwAccel(stream, hwdec ? c.hwdec : std::string(), c.hwenc))
        VELMI_LOG(Error) << " failed set hw acceleration on " << c.id;
    VELMI_LOG(Info) << "Add camera: " << summary;
    if (!AddCameraStream(app, c, 1, false)) return false;
    AddCameraStream(app, c, 2, false);
    AddCameraStream(app, c, 4, false);
    AddCameraStream(app, c, 1, true);
    if (c.usePtz) {
        VELMI_LOG(Info) << "Add PTZ deveice: " << label << ", " << Quoted("ptzUrl", utils::PrepareUrlForLogging(c.ptzUrl));
        utils::PropertyMap ptz;
        ptz.SetValue("kdspService", app.GetKdspClient());
        if (!app.AddPtzDevice(stream, c.ptzUrl, ptz)) VELMI_LOG(Error) << "Add PTZ device failed: " << label;
    }
    utils::PropertyMap p2t;
    p2t.SetValue("p2tUrl", c.p2tUrl);
    p2t.SetValue("streamIndex", stream);
    p2t.SetValue("kdspService", app.GetKdspService());
    CMainApp* global = CamCore::MainApp();
    if (!(global ? global : &app)->RegisterP2tDevice(p2t))
        ORV_LOG(velmi, c.p2tUrl.empty() ? ::orvlog::Debug : ::orvlog::Error) << "Add p2t device failed:" << label;
    return true;
}

namespace {

bool RecordsInArchive(const Settings& s, const Settings::Camera& c) {
    auto a = s.archives.find(c.archiveId);
    return a != s.archives.end() && a->second.useArchive;
}

// The camera starts recording into its archive (at once with recordNow).
void JoinArchive(CMainApp& app, const Settings& s, const Settings::Camera& c, bool recordNow) {
    auto archive = s.archives.find(c.archiveId);
    if (archive == s.archives.end()) {
        if (c.archiveId.IsValid())
            VELMI_LOG(Error) << "ApplyCameraChanges: camera " << CameraLabel(c) << ": archiveId "
                             << c.archiveId.AsInt() << " names no archive; it is not recorded";
        return;
    }
    if (!archive->second.useArchive) return;
    if (!app.AddArchiveCamera(c.archiveId, {c.id, static_cast<int32_t>(c.recordQuality)}, recordNow))
        VELMI_LOG(Error) << "ApplyCameraChanges: camera " << CameraLabel(c) << " cannot record into archive "
                         << c.archiveId.AsInt();
}

}  // namespace

void Application::ApplyCameraChanges(const Settings& next, const ConfigDiff& diff) {
    CMainApp& app = *d_->mainApp;
    // The detectors read the schedules from here.
    d_->settings = next;
    for (const Settings::Camera& c : diff.removed) {
        const utils::StreamId stream = utils::CameraStreamId(c.id);
        VELMI_LOG(Info) << "Remove camera: " << CameraLabel(c);
        d_->unserved.erase(c.id);
        app.SetRecordStateDisable(stream);
        app.SchedulerDeleteTaskList(stream);
        // The record is closed and listed before the streams go.
        app.RemoveArchiveCamera(c.id);
        for (int slot = 0; slot < 4; ++slot)
            if (HasStream(c, slot))
                app.RemoveVideoInputDevice(stream, kStreamSlots[slot].quality, kStreamSlots[slot].preview);
        // The information service rebuilds its description and finds none.
        app.GetMsgBus()->Post(MakeStreamInfoMsgType(stream, 1, false), utils::mbus::MsgParams());
    }
    for (const CameraChange& ch : diff.changed) {
        const Settings::Camera& c = ch.after;
        const utils::StreamId stream = utils::CameraStreamId(c.id);
        VELMI_LOG(Info) << "Change camera: " << CameraLabel(c);
        bool remade = false;
        for (int slot = 0; slot < 4; ++slot) {
            const StreamSlot& s = kStreamSlots[slot];
            StreamChange what = ch.streams[slot];
            if (what == StreamChange::kNone && !HasStream(c, slot)) continue;
            if (what == StreamChange::kSource && !ReplaceCameraSource(app, c, s.quality, s.preview))
                what = StreamChange::kRecreate;
            if (what == StreamChange::kRecreate || what == StreamChange::kRemove) {
                app.RemoveVideoInputDevice(stream, s.quality, s.preview);
                remade = true;
            }
            if (what == StreamChange::kRecreate || what == StreamChange::kAdd) {
                AddCameraStream(app, c, s.quality, s.preview);
            } else if (what != StreamChange::kRemove && (ch.renamed || (slot == 0 && ch.cameraEvents))) {
                // Its viewers and recording stay: the stream takes the change.
                UpdateCameraStream(app, c, s.quality, s.preview, slot == 0 && ch.cameraEvents);
            }
        }
        // The record streams read the streams made before: they join anew,
        // recording on if they recorded.
        if (remade || ch.archive) {
            bool recording = false;
            app.RemoveArchiveCamera(c.id, &recording);
            JoinArchive(app, next, c, recording);
        }
        // A camera-side detector that changed is made anew before it starts.
        if (ch.before.mdType != c.mdType || ch.before.eventUrl != c.eventUrl || ch.before.onvif != c.onvif ||
            ch.before.useMotionDetector != c.useMotionDetector ||
            ch.before.useCameraMotionDetector != c.useCameraMotionDetector)
            AddCameraEvents(c);
        if (ch.recording) StartCameraDetectors(c, RecordsInArchive(next, c));
        // The information service describes the camera anew (its name, its streams).
        app.GetMsgBus()->Post(MakeStreamInfoMsgType(stream, 1, false), utils::mbus::MsgParams());
    }
    for (const Settings::Camera& c : diff.added) {
        if (!AddCamera(c)) continue;
        AddCameraEvents(c);
        JoinArchive(app, next, c, false);
        StartCameraDetectors(c, RecordsInArchive(next, c));
    }
    // Device services: the old service of a changed or removed camera (and
    // of its DVR) goes first, then the cameras and DVRs concerned register anew.
    std::set<utils::StreamId> cdiTouched;
    for (const Settings::Camera& c : diff.removed) cdiTouched.insert(utils::CameraStreamId(c.id));
    for (const CameraChange& ch : diff.changed) cdiTouched.insert(utils::CameraStreamId(ch.after.id));
    for (const Settings::Camera& c : diff.added) cdiTouched.insert(utils::CameraStreamId(c.id));
    std::set<utils::StreamId> cdiGone = cdiTouched;
    for (const CamCore::DvrSettings& d : d_->cdiDvrs) {
        bool touched = false;
        for (const auto& ch : d.channels) touched = touched || cdiTouched.count(ch.first);
        if (touched)
            for (const auto& ch : d.channels) cdiGone.insert(ch.first);  // one service serves the whole DVR
    }
    for (const utils::StreamId& stream : cdiGone) app.UnregisterCdiServices(std::to_string(stream.AsInt()));
    if (!cdiTouched.empty()) d_->CreateCdiServices(d_->cdiDvrs, d_->cdiAddresses, &cdiTouched);
    utils::JsonPersistentStorage::Lock lock(app.GetSharedStorage());
    lock.GetRoot()["cc_config"] = next.config;
}

std::vector<std::string> GetSchemes(const Settings::Camera& c) {
    std::set<std::string> schemes;
    std::string type = c.customDevInfoType;
    std::replace(type.begin(), type.end(), '-', '_');
    if (!type.empty()) schemes.insert(type);
    const size_t q = type.find('?');
    const std::string base = type.substr(0, q);
    const std::string query = q == std::string::npos ? std::string() : type.substr(q);
    std::string vendor;
    if (c.manufacturer == "Dahua" || c.manufacturer == "Nobelic") {
        vendor = "dahua";
    } else if (c.manufacturer == "Hikvision") {
        vendor = "isapi";
    } else if (c.manufacturer == "Zephel") {
        vendor = c.model == "Zephel Pro Lite" ? "onvif" : "isapi";
    } else if (c.manufacturer == "<ONVIF>") {
        vendor = "onvif";
    }
    if (!vendor.empty())
        schemes.insert(vendor + query);
    else if (base == "dh")
        schemes.insert("dahua" + query);
    return std::vector<std::string>(schemes.begin(), schemes.end());
}

// ---------------------------------------------------------------- device services

namespace {

cc_cdi::ChannelInfo MakeChannel(const std::string& id, const Settings::Camera& c) {
    const utils::StreamId stream = utils::CameraStreamId(c.id);
    return cc_cdi::ChannelInfo(id, {stream.IsValid() ? std::to_string(stream.AsInt()) : std::string(), c.instanceId},
                               c.high.url);
}

// The registration settings carry exactly the types the device services read:
// a key of another type is silently absent to them.
void FillRegistration(utils::PropertyMap& reg, const Settings::Camera& c, const std::string& name,
                      cc_cdi::DeviceType deviceType, CMainApp& app, const Settings::CustomDevInfo& devInfo) {
    // Where plate lists may come from, and how large they may be.
    reg.SetValue(cdi_anpr_list::kListHostsKey, devInfo.anprListHosts);
    reg.SetValue(cdi_anpr_list::kListMaxBytesKey, static_cast<unsigned long long>(devInfo.anprListMaxBytes));
    reg.SetValue(cc_cdi::keys::kChannels, cc_cdi::ChannelMap());
    reg.SetValue(cc_cdi::keys::kName, name);
    reg.SetValue(cc_cdi::keys::kCdiUrl, c.cdiUrl);
    reg.SetValue(cc_cdi::keys::kFirmwareUrl, c.firmwareUrl);
    reg.SetValue(cc_cdi::keys::kSchemes, GetSchemes(c));
    reg.SetValue(cc_cdi::keys::kDeviceType, deviceType);
    reg.SetValue(cc_cdi::keys::kKdspService, app.GetKdspClient());
}

}  // namespace

void Application::ApplicationPrivate::CreateCdiServices(const std::vector<CamCore::DvrSettings>& dvrs,
                                                        const DvrChAddrMap& addresses,
                                                        const std::set<utils::StreamId>* only) {
    CMainApp& app = *mainApp;
    auto dvrOf = [&dvrs](const utils::StreamId& stream, std::string* channelName) -> const CamCore::DvrSettings* {
        for (const CamCore::DvrSettings& d : dvrs)
            for (const auto& ch : d.channels)
                if (ch.first == stream) {
                    if (channelName) *channelName = ch.second;
                    return &d;
                }
        return nullptr;
    };
    std::set<utils::EntityId> touchedDvrs;
    if (only)
        for (const utils::StreamId& stream : *only)
            if (const CamCore::DvrSettings* d = dvrOf(stream, nullptr)) touchedDvrs.insert(d->id);
    std::map<utils::EntityId, utils::PropertyMap> dvrRegistrations;
    for (const Settings::Camera& c : settings.cameras) {
        if (!c.useCamera) continue;
        const utils::StreamId stream = utils::CameraStreamId(c.id);
        std::string channelName;
        const CamCore::DvrSettings* dvr = dvrOf(stream, &channelName);
        if (only && !only->count(stream) && !(dvr && touchedDvrs.count(dvr->id))) continue;
        if (GetSchemes(c).empty() && c.cdiUrl.empty()) continue;
        if (dvr) {
            std::string address = channelName;
            auto it = addresses.find(stream);
            if (it == addresses.end()) {
                VELMI_LOG(Error) << "cdi channel fixind failed for cam: " << c.id;
            } else if (it->second.channel != channelName) {
                VELMI_LOG(Debug) << "cdi replace channel for cam: " << c.id << ", from: " << channelName
                                 << ", to: " << it->second.channel;
                address = it->second.channel;
            }
            utils::PropertyMap& reg = dvrRegistrations[dvr->id];
            if (!reg.HasValue(cc_cdi::keys::kChannels))
                FillRegistration(reg, c, dvr->name, cc_cdi::kDeviceTypeDvr, app, settings.customDevInfo);
            (*reg.GetValue<cc_cdi::ChannelMap>(cc_cdi::keys::kChannels))[address] = MakeChannel(address, c);
        } else {
            utils::PropertyMap reg;
            FillRegistration(reg, c, c.name, cc_cdi::kDeviceTypeCamera, app, settings.customDevInfo);
            (*reg.GetValue<cc_cdi::ChannelMap>(cc_cdi::keys::kChannels))["0"] = MakeChannel("0", c);
            app.RegisterCdiService(reg);
        }
    }
    for (const auto& r : dvrRegistrations) app.RegisterCdiService(r.second);
}

void Application::ApplicationPrivate::AddJsonCommandAsCdi() {
    if (!settings.customDevInfo.useModules || settings.customDevInfo.modulesPath.empty()) return;
    std::vector<std::string> entries;
    if (!utils::GetDirectoryContents(settings.customDevInfo.modulesPath, &entries)) return;
    CMainApp& app = *mainApp;
    for (const std::string& e : entries) {
        if (e.size() < 9 || e.compare(0, 9, "json_cmd_") != 0 || e.size() < 4 ||
            e.compare(e.size() - 4, 4, ".lua") != 0)
            continue;
        const std::string base = e.substr(0, e.size() - 4);
        if (base.size() < 9) continue;
        utils::PropertyMap reg;
        reg.SetValue("name", base.substr(9));
        reg.SetValue(cc_cdi::keys::kUnitIds, std::vector<cc_cdi::Id>{cc_cdi::kServerId});
        reg.SetValue(cc_cdi::keys::kMsgBus, app.GetMsgBus());
        reg.SetValue("schemes", base);
        app.RegisterCdiService(reg);
    }
}

// ---------------------------------------------------------------- analytics, cache, logging

void ExtractLocalFaceMatchingSettings(Json::Value& out, const Json::Value& analytics) {
    if (!analytics.isObject()) return;
    out = analytics["faces"];
    if (out.isNull()) out = analytics["plugin_faces"];
    if (out.isNull()) out = analytics["tevian_faces"];
}

void ExtractFacePrivateSettings(Json::Value& out, const Json::Value& analytics) {
    if (analytics.isObject()) out = analytics["face_private"];
}

void ExtractTamperingSettings(Json::Value& out, const Json::Value& analytics) {
    if (analytics.isObject()) out = analytics["tampering"];
}

void AddAnalyticsProcessor(utils::EntityId cameraId, const Json::Value& cameraAnalytics,
                           const Json::Value& globalAnalytics) {
    if (!cameraAnalytics.isObject()) return;
    CMainApp* app = CamCore::MainApp();
    for (const std::string& name : cameraAnalytics.getMemberNames()) {
        if (name == "global") {
            VELMI_LOG(Warning) << "AddAnalyticsProcessor: processor named 'global' is not allowed, skipping...";
            continue;
        }
        const Json::Value global = globalAnalytics.isObject() ? globalAnalytics[name] : Json::Value();
        std::string processor = name;
        if (name == "tevian_faces" || name == "plugin_faces") {
            processor = "faces";
            VELMI_LOG(Info) << "AddAnalyticsProcessor: legacy processor '" << name << "' was converted to '"
                            << processor << "'";
        }
        if (!app || !app->AddAnalyticsProcessor(utils::CameraStreamId(cameraId), processor, cameraAnalytics[name], global))
            VELMI_LOG(Error) << "AddAnalyticsProcessor: failed for camera " << cameraId << ", processorName: " << name;
    }
}

void Application::RemoveOrphanedFacesArtifacts(const Json::Value& analytics,
                                               const std::list<Settings::Camera>& cameras) {
    std::vector<utils::StreamId> streams;
    for (const Settings::Camera& c : cameras) streams.push_back(utils::CameraStreamId(c.id));
    d_->mainApp->RemoveOrphanedFacesArtifacts(analytics, streams);
}

void Application::CheckArchiveCacheFiles(const std::string& cacheRoot, const Settings& settings) {
    // Only below an absolute root: a relative name is taken in the work
    // directory, never in whatever the current directory happens to be.
    std::string root = cacheRoot;
    if (root.empty()) return;
    if (root[0] != '/') root = GetFileInWorkDirectory(root);
    std::vector<std::string> entries;
    if (!utils::GetDirectoryContents(root + utils::GetPathSeparator(), &entries)) return;
    for (const std::string& e : entries) {
        int value = 0;
        if (e.empty() || !utils::StringToInt(e.data(), e.data() + e.size(), &value, true, nullptr)) continue;
        if (settings.archives.count(utils::EntityId::FromInt(value))) continue;
        const std::string path = root + utils::GetPathSeparator() + e;
        // RemoveAll removes a link itself and never follows it.
        if (!utils::RemoveAll(path)) VELMI_LOG(Error) << "Cannot remove Cache dir: " << path;
    }
}

namespace {

// The logging sections the file was just read with go into the document the
// commands write the file from, so that the next command keeps them. When
// the rest of the file is what the document holds, the document is the file
// again (and the next write keeps no copy of it aside as someone's edit);
// other edits stay the file's own, kept aside at the next write as before.
// `taken` runs while the document is still locked.
void TakeLoggingSections(utils::JsonPersistentStorage* storage, const Json::Value& file,
                         const std::function<void(const Json::Value&)>& taken) {
    if (!storage || !file.isObject()) return;
    utils::JsonPersistentStorage::Lock lock(storage);
    Json::Value& root = lock.GetRoot();
    if (!root.isObject()) return;
    if (!(WithoutReloadedSections(root) == WithoutReloadedSections(file) && lock.Update() &&
          WithoutReloadedSections(lock.GetRoot()) == WithoutReloadedSections(file)))
        TakeReloadedSections(file, &lock.GetRoot());
    if (taken) taken(file);
}

}  // namespace

void Application::ReloadLoggingSettings(const std::function<void(const Json::Value& file)>& taken) {
    try {
        Json::Value doc;
        LoadSettingsFromFile(d_->configPath, &doc);
        ConfigureLogging(doc, &d_->settings);
        TakeLoggingSections(d_->mainApp ? d_->mainApp->GetConfigStorage() : nullptr, doc, taken);
        VELMI_LOG(Info) << "Logging settings have successfully been updated!";
    } catch (const std::exception& e) {
        VELMI_LOG(Error) << "Failed to update logging settings: " << e.what();
    }
}

bool Application::ProcessStopSignal(int signal, const std::function<void(const Json::Value& file)>& taken) {
    if (signal == SIGHUP) {
        ReloadLoggingSettings(taken);
        return false;
    }
    return true;
}

}  // namespace velmora
