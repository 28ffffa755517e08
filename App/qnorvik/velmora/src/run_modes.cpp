// The headless runner's run modes.
#include <fcntl.h>
#include <sys/stat.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/make_shared.hpp>

#ifdef KV_HAVE_ARCHIVE_RECOVERY
#include <local_arc/recovery.h>
#endif

#include "CamCore/lua_funcs.h"
#include "CamCore/main_app.h"
#include "cc_jsoncmd/CcMessages.h"
#include "events.h"
#include "utils/file.h"
#include "utils/json_persistent_storage.h"
#include "utils/mbus/msg.h"
#include "utils/mbus/msgbus.h"
#include "utils/signals.h"
#include "utils/system.h"
#include "cc_attach_utils/hybrid.h"
#include "utils/thread.h"
#include "utils/url.h"
#include "velmora/active_config.h"
#include "velmora/cloud.h"
#include "velmora/application.h"
#include "velmora/config_diff.h"
#include "velmora/config_loader.h"
#include "velmora/log.h"

namespace velmora {

namespace {

std::vector<uint32_t> GenerateDelaysInMsec(int seconds) {
    if (seconds <= 0) return {};
    const uint32_t ms = static_cast<uint32_t>(seconds) * 1000u;
    return {ms, ms * 2u, ms * 4u, ms * 8u};
}

// Runs attempt() until its result is not one of the retried ones, the
// attempt limit is reached or the schedule says stop; `restart` results put
// the schedule back on its first delay.
int RunWithRetries(const ParsedSettings& parsed, const std::function<int()>& attempt, int restart, int retry) {
    std::vector<uint32_t> delays = GenerateDelaysInMsec(parsed.retryTimeoutSec);
    if (delays.empty()) delays.push_back(0);
    size_t cursor = 0;
    for (uint32_t number = 1;; ++number) {
        const int result = attempt();
        if (result == restart)
            cursor = 0;
        else if (result != retry)
            return result;
        if (parsed.retryMaxNumber > 0 && number == static_cast<uint32_t>(parsed.retryMaxNumber)) return result;
        const uint32_t delay = delays[cursor];
        if (delay == 0) return result;
        VELMI_LOG(Info) << "Next attempt in " << delay << " ms (result " << result << ")";
        utils::Sleep(delay);
        if (cursor + 1 < delays.size()) ++cursor;
    }
}

koravel_rest::attach::Settings ExtractPersonalizeSettings(const Settings& settings) {
    koravel_rest::attach::Settings s;
    s.hwId.iface = settings.account.iface;
    s.hwId.deviceId = settings.account.deviceId;
    s.application.buildType = GetAppBuildType();
    s.application.version = GetAppVersion();
    s.device.SetVendorOrEnv(settings.system.vendor, "KORAVEL_VENDOR");
    s.device.serialNumber = settings.system.deviceSerialNumber;
    s.device.serialNumberFormat = settings.system.deviceSerialNumberFormat;
    s.connection.SetApiUrl(settings.network.koravelApiUrl);
    if (settings.network.useHttpProxy) s.connection.SetHttpProxy(settings.network.httpProxyUrl);
    return s;
}

// The channel renew handler runs on the channel manager's renew thread and
// hands the change to the control thread, which applies it; the handler
// returns once the change is applied in place, or once a core restart for it
// begins (the restart takes the handler's manager with it, so the handler
// must not wait for it).
class RenewExchange {
public:
    // Renew thread: asks the control thread and waits for its answer.
    bool Ask(pthread_t control) {
        std::unique_lock<std::mutex> lock(m_);
        // The control thread no longer listens (the server stops, and its
        // stop waits for this renew): declined at once.
        if (closed_) return false;
        requested_ = true;
        answered_ = false;
        if (::pthread_kill(control, SIGUSR2) != 0) {
            requested_ = false;
            return false;
        }
        cv_.wait(lock, [this] { return answered_; });
        return accepted_;
    }
    // Control thread: whether a renew waits; then its answer (also when
    // the server stops, so that no renew thread waits on).
    bool Requested() {
        std::lock_guard<std::mutex> lock(m_);
        return requested_;
    }
    void Answer(bool accepted) {
        std::lock_guard<std::mutex> lock(m_);
        AnswerLocked(accepted);
    }
    // Control thread, once it stops listening: a renew waiting now or asking
    // later is declined.
    void Close() {
        std::lock_guard<std::mutex> lock(m_);
        closed_ = true;
        AnswerLocked(false);
    }
    // The settings document in force, as the file holds it (channel thread
    // reads, control thread writes).
    void SetRunning(const Json::Value& doc) {
        std::lock_guard<std::mutex> lock(m_);
        running_ = doc;
    }
    // A SIGHUP read the logging sections of the file: they are in force now
    // (under the lock of the document the commands write, so that a command
    // checked meanwhile sees both or neither).
    void TakeReloaded(const Json::Value& file) {
        std::lock_guard<std::mutex> lock(m_);
        TakeReloadedSections(file, &running_);
    }
    // The check the channel commands make before their reply; remembers the
    // answer, so that a restart announced is a restart made.
    std::string Check(const Json::Value& next) {
        std::lock_guard<std::mutex> lock(m_);
        const std::string reason = CoreRestartReason(running_, next);
        announcedRestart_ = !reason.empty();
        return reason;
    }
    std::string Reason(const Json::Value& next) {
        std::lock_guard<std::mutex> lock(m_);
        std::string reason = CoreRestartReason(running_, next);
        if (reason.empty() && announcedRestart_) reason = "a core restart was announced for this change";
        announcedRestart_ = false;
        return reason;
    }

private:
    void AnswerLocked(bool accepted) {
        if (!requested_) return;
        requested_ = false;
        answered_ = true;
        accepted_ = accepted;
        cv_.notify_all();
    }

    std::mutex m_;
    std::condition_variable cv_;
    bool closed_ = false;
    bool requested_ = false;
    bool answered_ = false;
    bool accepted_ = false;
    bool announcedRestart_ = false;
    Json::Value running_;
};

Json::Value ReadDocument(const std::string& path) {
    Json::Value doc;
    try {
        LoadSettingsFromFile(path, &doc);
    } catch (const std::exception& e) {
        VELMI_LOG(Error) << "ReadDocument: " << e.what();
    }
    return doc;
}

// The next configuration: applied camera by camera in the running core, or,
// when a setting the modules take only at their start changed, by a core
// restart with the settings the file holds now (the core is made afresh, so
// nothing of the old configuration stays). Settings that no longer load
// leave the running ones in force and the change is declined.
void ApplyChangedConfiguration(std::unique_ptr<Application>& app, const ParsedSettings& parsed,
                               const boost::shared_ptr<utils::JsonPersistentStorage>& storage,
                               const std::function<void()>& start, RenewExchange& exchange) {
    VELMI_LOG(Info) << "The configuration was changed; applying it";
    Settings next = parsed.settings;
    std::shared_ptr<ActiveConfig> active = ActiveConfig::CreateDummy();
    try {
        LoadSettings(parsed.configPath, parsed.activeConfigPath, &active, &next);
    } catch (const std::exception& e) {
        VELMI_LOG(Error) << "ApplyChangedConfiguration: the changed configuration cannot be loaded, keeping the "
                            "running one: "
                         << e.what();
        exchange.Answer(false);
        return;
    }
    const Json::Value document = ReadDocument(parsed.configPath);
    ConfigDiff diff = DiffSettings(app->GetSettings(), next);
    diff.restartReason = exchange.Reason(document);
    if (diff.restartReason.empty()) {
        VELMI_LOG(Info) << "Applying in place: " << diff.added.size() << " camera(s) added, " << diff.changed.size()
                        << " changed, " << diff.removed.size() << " removed";
        app->ApplyCameraChanges(next, diff);
        exchange.SetRunning(document);
        VELMI_LOG(Info) << "The changed configuration is applied";
        exchange.Answer(true);
        return;
    }
    VELMI_LOG(Info) << "The core restarts for the change: " << diff.restartReason;
    exchange.SetRunning(document);
    exchange.Answer(true);
    app->StopCamCore();
    app.reset();
    app.reset(new Application(parsed.configPath, next, active, storage));
    start();
    VELMI_LOG(Info) << "The changed configuration is applied";
}

}  // namespace

int Application::PrintVersion() {
    std::cout << GetBuildVersion() << std::endl;
    return 0;
}

int Application::PrintVersionExt() {
    std::cout << GetVersionExt() << std::endl;
    return 0;
}

int Application::RunPostInstallAction() {
    PostInstallAction();
    return 0;
}

int Application::RunPersonalization(ParsedSettings&& parsed) {
    koravel_rest::attach::ServerSettings server;
    server.serverName = parsed.settings.account.serverName;
    server.login = parsed.settings.account.email;
    server.instanceId = parsed.settings.account.attachTimestamp;
    const koravel_rest::attach::Settings attach = ExtractPersonalizeSettings(parsed.settings);
    return RunWithRetries(
        parsed,
        [&] {
            cc_attach_utils::Personalizer personalizer;
            return personalizer.PersonalizeSync(parsed.configPath, attach, server,
                                                [](const Json::Value& doc) {
                                                    try {
                                                        ConfigureCertVerificationFromJson(doc);
                                                    } catch (const std::exception& e) {
                                                        VELMI_LOG(Warning) << "certificate options: " << e.what();
                                                    }
                                                });
        },
        3, 4);
}

int Application::RunCloudConfigRestoration(ParsedSettings&& parsed) {
    const Settings& s = parsed.settings;
    return RunWithRetries(
        parsed,
        [&] {
            return RestoreCamCoreConfigFromCloud(parsed.configPath, s.cloudConfigRestoration.email,
                                                 s.cloudConfigRestoration.password, s.cloudConfigRestoration.token,
                                                 s.cloudConfigRestoration.sections, s.network.koravelApiUrl,
                                                 s.network.httpProxyUrl);
        },
        2, 6);
}

int Application::RunCloudConfigRestorationInteractive(ParsedSettings&& parsed) {
    const Settings& s = parsed.settings;
    return RestoreCamCoreConfigFromCloudInteractive(parsed.configPath, s.cloudConfigRestoration.email,
                                                    s.cloudConfigRestoration.password, s.cloudConfigRestoration.token,
                                                    s.cloudConfigRestoration.sections, s.network.koravelApiUrl,
                                                    s.network.httpProxyUrl);
}
int Application::RunHWAccelTest(ParsedSettings&&) { return 0; }
int Application::RunCamCoreAsService(ParsedSettings&&) { return 1; }

int Application::RunRecoveryArchiveDb(ParsedSettings&& parsed) {
    try {
        std::string root = utils::NormalizePath(parsed.archiveDirectory);
        if (root.empty()) {
            Json::Value doc;
            LoadSettingsFromFile(parsed.configPath.empty() ? DefaultPathToConfig() : parsed.configPath, &doc);
            if (doc.isObject() && doc["archive"].isObject() && doc["archive"].isMember("path"))
                root = utils::NormalizePath(doc["archive"]["path"].asString());
        }
        VELMI_LOG(Debug) << "Archive directory: " << root;
#ifdef KV_HAVE_ARCHIVE_RECOVERY
        local_arc::RecoveryArchiveDb(root);
        return 0;
#else
        throw std::runtime_error("archive database recovery is not in this build");
#endif
    } catch (const std::exception& e) {
        VELMI_LOG(Error) << "RunRecoveryArchiveDb: " << e.what();
        std::cerr << "RunRecoveryArchiveDb: " << e.what() << std::endl;
        return 2;
    }
}

std::pair<bool, int32_t> Application::PerformPersonalization(
    const std::string& configPath, Settings& settings, boost::shared_ptr<cc_attach_utils::TaskCollector>& collector) {
    const Json::Value& doc = settings.config;
    if (!doc.isObject() || !doc["personalization"].isObject()) return {true, 0};
    const Json::Value& p = doc["personalization"];
    const bool onReboot = p["onRebootPersonalization"].isObject();
    std::string markDir, markPath;
    if (onReboot) {
        const Json::Value& dir = p["onRebootPersonalization"]["pathToMark"];
        markDir = dir.isString() ? dir.asString() : std::string();
        markPath = utils::JoinPath(markDir, "camcore-personalization-run");
        if (!markDir.empty() && ::access(markPath.c_str(), R_OK) == 0) {
            if (settings.account.uin != 0 && !settings.account.password.empty()) {
                VELMI_LOG(Info) << "Skip personalization check to next reboot";
                return {true, 0};
            }
            VELMI_LOG(Info) << "Skip personalization and stop server to next reboot";
            return {false, 0};
        }
        if (!markDir.empty())
            VELMI_LOG(Info) << "First time personalization after reboot";
        else
            VELMI_LOG(Error) << "Cannot check personalization mark";
    }
    std::string savePath, tmpSuffix;
    if (p["saveToFile"].isObject()) {
        const Json::Value& save = p["saveToFile"];
        savePath = save["path"].isString() ? save["path"].asString() : std::string();
        if (savePath.empty()) savePath = configPath;
        tmpSuffix = save["tmpSuffix"].isString() ? save["tmpSuffix"].asString() : std::string();
        if (tmpSuffix.empty()) tmpSuffix = ".tmp";
    }
    koravel_rest::attach::ServerSettings server;
    server.uin = settings.account.uin;
    server.password = settings.account.password;
    const koravel_rest::attach::Settings attach = ExtractPersonalizeSettings(settings);
    if (!collector) collector = boost::make_shared<cc_attach_utils::TaskCollector>();
    const cc_attach_utils::Result result =
        cc_attach_utils::ExecutePersonalize(attach, server, p, collector, cc_attach_utils::CreateOpenCvQrParser);
    VELMI_LOG(Info) << "Personalization result: " << result.code << (result.account ? ", new account" : "");
    if (result.account) {
        const Json::Value account = result.account->ToJson();
        settings.config["account"] = account;
        LoadAccountSettings(settings.config, &settings);
        if (!savePath.empty()) {
            cc_attach_utils::ConfigHolder holder(savePath, savePath + tmpSuffix);
            if (holder.ReadConfigFile()) {
                holder.SetAccount(*result.account);
                if (!holder.WriteConfigFile()) VELMI_LOG(Error) << "Cannot save the account to '" << savePath << "'";
            }
        }
    }
    if (onReboot) {
        if (markDir.empty()) {
            VELMI_LOG(Error) << "Cannot create personalization mark";
        } else {
            const int fd = ::open(markPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0664);
            if (fd < 0)
                VELMI_LOG(Error) << "Cannot create personalization mark in path: '" << markDir << "'";
            else
                ::close(fd);
        }
    }
    switch (result.code) {
        case 0: return {true, 0};
        case 2: return {false, 2};
        default: return {false, 0};
    }
}

int Application::RunCamCore(ParsedSettings&& parsed) {
    // Signals are blocked by main before any thread exists; blocking again
    // here covers callers that did not.
    utils::BlockSignals();
    boost::shared_ptr<utils::JsonPersistentStorage> storage = boost::make_shared<utils::JsonPersistentStorage>();
    // The scripts' "cc" table (cc.probe, cc.storage, cc.attach), as the
    // desktop start-up registers it.
    RegisterLuaCcCommonUtils(storage);
    CMainApp::SetupCdiFactory();
    // The facade exists before the settings load: the readers that consult it
    // (display models, hardware limits) find it.
    std::unique_ptr<Application> app(
        new Application(parsed.configPath, parsed.settings, ActiveConfig::CreateDummy(), storage));
    std::shared_ptr<ActiveConfig> active = ActiveConfig::CreateDummy();
    Settings loaded = parsed.settings;
    LoadSettings(parsed.configPath, parsed.activeConfigPath, &active, &loaded);
    app->MutableSettings() = loaded;
    app->SetActiveConfig(active);
    boost::shared_ptr<cc_attach_utils::TaskCollector> collector;
    const std::pair<bool, int32_t> personalization =
        PerformPersonalization(parsed.configPath, app->MutableSettings(), collector);
    if (!personalization.first) return personalization.second;
    // A channel change by JSON command is written to the configuration file
    // first; the channel manager then calls this handler (on its own thread),
    // which has this thread apply it.
    RenewExchange exchange;
    exchange.SetRunning(ReadDocument(parsed.configPath));
    const pthread_t control = ::pthread_self();
    const boost::function<bool()> renew = [&exchange, control] { return exchange.Ask(control); };
    const boost::function<std::string(const Json::Value&)> check = [&exchange](const Json::Value& root) {
        return exchange.Check(root);
    };
    auto start = [&app, &renew, &check] {
        try {
            app->MainApp().SetChannelChangeCheck(check);
            app->Start(renew);
        } catch (...) {
            // Whatever started is stopped and destroyed before the error leaves.
            app->StopCamCore();
            throw;
        }
    };
    start();
    if (onServerStarted) onServerStarted(*app);
    for (;;) {
        const int signal = utils::WaitStopSignals();
        if (utils::IsUsr2Signal(signal) && exchange.Requested()) {
            ApplyChangedConfiguration(app, parsed, storage, start, exchange);
            continue;
        }
        if (!app->ProcessStopSignal(signal, [&exchange](const Json::Value& file) { exchange.TakeReloaded(file); }))
            continue;
        VELMI_LOG(Info) << "Stop signal " << signal << " received";
        break;
    }
    // A renew still waiting, or one whose delay the stop cuts short, is
    // declined: its manager goes with the core.
    exchange.Close();
    app->StopCamCore();
    return 0;
}

// ---------------------------------------------------------------- stream recorder

struct StreamRecorder::Private {
    Private(Application& a, const Settings::Camera& c, const std::string& file) : app(a), camera(c), outputFile(file) {}
    Application& app;
    Settings::Camera camera;
    std::string outputFile;
    bool existed = false;
    std::vector<utils::mbus::SbsId> subscriptions;
    mutable std::mutex lock;
    std::string failure;  // the camera's first failure, under the lock
};

namespace {

const char kRecorderContext[] = "StreamRecorderCtx";

}  // namespace

StreamRecorder::StreamRecorder(Application& app, const Params& params)
    : d_(new Private(app, params.camera, params.outputFile)) {
    Settings::Camera& c = d_->camera;
    c.id = utils::EntityId(0);
    if (c.name.empty()) c.name = "StreamRecorder";
    c.useCamera = true;
    c.medium.url.clear();
    c.low.url.clear();
    c.preview.url.clear();
    c.customDevInfoType.clear();
    c.usePtz = false;
    c.useMotionDetector = false;
    c.useCameraMotionDetector = false;
    c.useSoundDetector = false;
    c.recordType = "disable";
    c.recordState = "off";
    // The file the user named, where it is named (not a dump of the
    // configuration's, which goes into the dump folder).
    c.sniffers.clear();
    CMainApp* core = CamCore::MainApp();
    if (!core) throw std::runtime_error("CamCore_InitOnlyStreams failed");
    d_->existed = ::access(params.outputFile.c_str(), F_OK) == 0;
    try {
        core->Configure(CamCore::Settings(), nullptr);
        if (!core->InitOnlyStreams()) throw std::runtime_error("CamCore_InitOnlyStreams failed");
        core->MotionZoneDeleteAll();
        if (!core->AddStreamDumpFile(utils::CameraStreamId(c.id), 1, params.outputFile))
            throw std::runtime_error("no stream recorder in this build");
        // The camera's source says why it fails; before its first frame
        // that ends the recording (RunRecording).
        const boost::shared_ptr<utils::mbus::MsgBus> bus = core->GetMsgBus();
        Private* d = d_.get();
        const std::string address = utils::PrepareUrlForLogging(c.high.url);
        if (bus) {
            bus->CreateContext(kRecorderContext, utils::mbus::GroupParams::kUnlimited,
                               utils::mbus::GroupParams::kRefuse);
            const std::vector<utils::mbus::SbsParams> sbs = {utils::mbus::SbsParams(
                cc_msg::MakeStreamSourceErrorMsgType(utils::CameraStreamId(c.id), STREAM_QUALITY_HIGH),
                kRecorderContext,
                [d, address](const boost::shared_ptr<utils::mbus::Msg>& msg) {
                    const Json::Value& data = msg->GetJsonData();
                    std::lock_guard<std::mutex> l(d->lock);
                    if (d->failure.empty())
                        d->failure = address + ": " +
                                     (data["message"].isString() ? data["message"].asString() : std::string("failed"));
                    return utils::mbus::kKeepSubscription;
                },
                0)};
            if (!bus->Subscribe(sbs, &d_->subscriptions, true))
                VELMI_LOG(Warning) << "StreamRecorder: the camera's failures cannot be followed";
        }
        VELMI_LOG(Info) << "Recording into " << params.outputFile;
        if (!app.AddCamera(c)) {
            utils::Url parsed;
            throw std::runtime_error("the camera cannot be opened, nothing was recorded: " + address + ": " +
                                     (parsed.Parse(c.high.url, false) ? "no stream source opens this address"
                                                                      : "the address is not a URL"));
        }
        if (!core->StartOnlyStreams()) throw std::runtime_error("CamCore_StartOnlyStreams failed");
    } catch (...) {
        d_->subscriptions.clear();
        core->StopOnlyStreams();
        // A recording that never began leaves no empty file behind.
        if (!d_->existed) ::unlink(params.outputFile.c_str());
        throw;
    }
}

StreamRecorder::~StreamRecorder() {
    d_->subscriptions.clear();
    if (CMainApp* core = CamCore::MainApp()) core->StopOnlyStreams();
    if (!Recorded() && !d_->existed) ::unlink(d_->outputFile.c_str());
}

bool StreamRecorder::Recorded() const {
    struct stat st;
    return ::stat(d_->outputFile.c_str(), &st) == 0 && st.st_size > 0;
}

std::string StreamRecorder::FailureBeforeFirstFrame() const {
    {
        std::lock_guard<std::mutex> l(d_->lock);
        if (d_->failure.empty()) return std::string();
    }
    // A camera that recorded and then fails is got back by its source.
    if (Recorded()) return std::string();
    std::lock_guard<std::mutex> l(d_->lock);
    return d_->failure;
}

int Application::RunRecording(ParsedSettings&& parsed) {
    Settings settings = parsed.settings;
    std::shared_ptr<ActiveConfig> active = ActiveConfig::CreateDummy();
    Settings::Camera camera;
    const ParsedSettings::StreamRecorderParams& rp = parsed.recorderParams.value();
    utils::BlockSignals();
    Application app(parsed.configPath, settings, active, nullptr);
    if (rp.fromUrl) {
        // Read as the configuration's addresses are: a password typed with a
        // raw "@" or "€" is the URL it means.
        camera.high.url = utils::EscapeTypedUrl(rp.url);
    } else {
        LoadSettings(parsed.configPath, "", &active, &settings);
        const Settings::Camera* found = nullptr;
        for (const Settings::Camera& c : settings.cameras)
            if (c.id == rp.cameraId) found = &c;
        if (!found) {
            VELMI_LOG(Error) << "Camera for recording with " << rp.cameraId << " is not found";
            return -1;
        }
        const Settings::Camera::SubStreamSettings* stream = nullptr;
        if (rp.quality == 4)
            stream = &found->low;
        else if (rp.quality == 2)
            stream = &found->medium;
        else if (rp.quality == 1)
            stream = &found->high;
        else
            throw std::runtime_error("GetStreamByQuality: ivalid quality: " + std::to_string(rp.quality));
        if (stream->url.empty()) {
            VELMI_LOG(Error) << "Camera with " << rp.cameraId << " has not the stream with quality needed for recording";
            return -1;
        }
        camera = *found;
        camera.high = *stream;
    }
    {
        StreamRecorder recorder(app, StreamRecorder::Params{rp.outputFile, camera});
        // A camera that cannot be opened ends the recording by itself; a
        // stop before anything was recorded is no recording either. Either
        // way the file the recording made goes.
        for (;;) {
            const std::string failure = recorder.FailureBeforeFirstFrame();
            if (!failure.empty())
                throw std::runtime_error("the camera cannot be opened, nothing was recorded: " + failure);
            if (utils::WaitStopSignalsFor(200) != 0) break;
        }
        if (!recorder.Recorded())
            throw std::runtime_error("nothing was recorded: the camera sent no frame before the stop (" +
                                     utils::PrepareUrlForLogging(camera.high.url) + ")");
    }
    return 0;
}

}  // namespace velmora
