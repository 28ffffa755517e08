// velmora::Application: the server runner. It owns one core facade, turns the
// runner settings into the core settings, registers cameras, event sources,
// device services and analytics processors, and starts and stops the core.
// The headless command line and its run modes are static members.
//
// Threading: one runner is used from one thread at a time (the headless
// main thread, or a desktop control thread); it takes no lock of its own.
// The core it starts runs on its own threads.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <boost/function.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "velmora/error.h"
#include "velmora/settings.h"

class CMainApp;

namespace utils {
class JsonPersistentStorage;
}
namespace cc_attach_utils {
class TaskCollector;
}

namespace velmora {

class ActiveConfig;
struct ConfigDiff;

// The channel of a camera on its DVR.
struct DvrChAddr {
    utils::EntityId dvrId;
    std::string channel;
};
typedef std::map<utils::StreamId, DvrChAddr> DvrChAddrMap;

struct ParsedSettings {
    enum Mode : int32_t {
        kHelp = 0,
        kVersion = 1,
        kVersionExt = 2,
        kPostInstall = 3,
        kPersonalize = 4,
        kRestoreConfig = 5,
        kRestoreConfigInteractive = 6,
        kRunServer = 7,
        kRecord = 11,
        kHwAccelTest = 12,
        kRecoveryArchiveDb = 13,
    };
    struct StreamRecorderParams {
        StreamRecorderParams(const std::string& file, const std::string& u)
            : outputFile(file), url(u), cameraId(0), quality(1), fromUrl(true) {}
        StreamRecorderParams(const std::string& file, utils::EntityId id, int32_t q)
            : outputFile(file), cameraId(id), quality(q), fromUrl(false) {}
        std::string outputFile;
        std::string url;
        utils::EntityId cameraId;
        int32_t quality;
        bool fromUrl;
    };

    int32_t mode = kRunServer;
    boost::optional<StreamRecorderParams> recorderParams;
    std::string dumpsPath;
    uint64_t dumpsNumber = 20;
    int32_t retryTimeoutSec = 0;
    int32_t retryMaxNumber = 0;
    std::string archiveDirectory;
    std::string configPath;
    std::string activeConfigPath;
    Settings settings;
};

class Application {
public:
    class ApplicationPrivate;

    Application();
    Application(const std::string& configPath, const Settings& settings,
                const std::shared_ptr<ActiveConfig>& activeConfig,
                const boost::shared_ptr<utils::JsonPersistentStorage>& storage);
    ~Application();
    static Application* CreateDummyApplication();

    Application& Prepare(const std::string& activeConfigPath, const Settings& settings,
                         const boost::shared_ptr<utils::JsonPersistentStorage>& storage);
    // Configures and starts the core; throws CamCoreError when it cannot.
    void Start(const boost::function<bool()>& renewHandler);
    void Stop();
    void StartCamCore();
    void StopCamCore();

    // The configuration pass and its steps.
    void ConfigureCamCore(const boost::shared_ptr<utils::JsonPersistentStorage>& storage,
                          const boost::function<bool()>& renewHandler);
    // The folder media-file cameras are read from ("system.mediaRoot", by
    // default "media" in the work directory); part of the configuration
    // pass, and wanted by a core that runs streams without it.
    void ApplyMediaRoot();
    bool AddCamera(const Settings::Camera& camera);
    // Applies a changed configuration to the running core, camera by camera
    // (diff from DiffSettings, without a restart reason): removed cameras
    // close their records and lose their streams, changed ones renew only
    // what changed, added ones start; the others are not touched. The
    // runner's settings become next.
    void ApplyCameraChanges(const Settings& next, const ConfigDiff& diff);
    bool AddCameraWithEvents(const Settings::Camera& camera);
    // The camera's own event source (made anew when it has one already).
    void AddCameraEvents(const Settings::Camera& camera);
    // recordSinceMs >= 0 (monotonic): the camera's recording mode was
    // configured before the core started it (the server's start).
    void StartCameraDetectors(const Settings::Camera& camera, bool applyRecordState, int64_t recordSinceMs = -1);
    void RemoveOrphanedFacesArtifacts(const Json::Value& analytics, const std::list<Settings::Camera>& cameras);
    void CheckArchiveCacheFiles(const std::string& cacheRoot, const Settings& settings);
    // Reads the logging settings of the configuration file again and
    // applies them; the document the channel commands write the file from
    // takes them. `taken` (when set) gets the file read while that document
    // is still locked, so that no command sees the one without the other.
    void ReloadLoggingSettings(const std::function<void(const Json::Value& file)>& taken = {});
    // False for SIGHUP, after the reload; true for a signal that stops.
    bool ProcessStopSignal(int signal, const std::function<void(const Json::Value& file)>& taken = {});
    void SetupInstallType(const std::string& type);

    const Settings& GetSettings() const;
    Settings& MutableSettings();
    void SetActiveConfig(const std::shared_ptr<ActiveConfig>& active);
    CMainApp& MainApp() const;
    const std::string& InstallType() const;

    // Headless command line and run modes.
    static boost::optional<ParsedSettings> ParseCommandLine(int argc, char** argv);
    // Only the modes that print and end (help, version, extended version),
    // with nothing else done: none for any other command line. Throws
    // utils::getoptxx::OptionParserError for one that does not parse.
    static boost::optional<ParsedSettings> ParseInformationalCommandLine(int argc, char** argv);
    // Runs such a mode; its exit status (-1 for any other mode).
    static int RunInformationalMode(const ParsedSettings& parsed);
    static int PrintVersion();
    static int PrintVersionExt();
    static int RunPostInstallAction();
    static int RunPersonalization(ParsedSettings&& parsed);
    static int RunCloudConfigRestoration(ParsedSettings&& parsed);
    static int RunCloudConfigRestorationInteractive(ParsedSettings&& parsed);
    static int RunRecording(ParsedSettings&& parsed);
    static int RunHWAccelTest(ParsedSettings&& parsed);
    static int RunRecoveryArchiveDb(ParsedSettings&& parsed);
    static int RunCamCore(ParsedSettings&& parsed);
    static int RunCamCoreAsService(ParsedSettings&& parsed);
    static std::pair<bool, int32_t> PerformPersonalization(
        const std::string& configPath, Settings& settings,
        boost::shared_ptr<cc_attach_utils::TaskCollector>& collector);

    // Called by RunCamCore once the core runs (the headless program prints
    // the addresses a user opens); empty by default.
    static boost::function<void(Application&)> onServerStarted;

private:
    // The error text of a core that could not be created or started: what
    // the core says of it and the configuration file.
    std::string CoreFailure(const char* what) const;
    std::shared_ptr<ApplicationPrivate> d_;
};

// Analytics set-up.
void AddAnalyticsProcessor(utils::EntityId cameraId, const Json::Value& cameraAnalytics,
                           const Json::Value& globalAnalytics);
void ExtractLocalFaceMatchingSettings(Json::Value& out, const Json::Value& analytics);
void ExtractFacePrivateSettings(Json::Value& out, const Json::Value& analytics);
void ExtractTamperingSettings(Json::Value& out, const Json::Value& analytics);

// Registers the scripts' common "cc" functions, the account attach among them.
void RegisterLuaCcCommonUtils(const boost::weak_ptr<utils::JsonPersistentStorage>& storage);
void EnableAwayMode();
void DisableAwayMode();

// Schemes of the device service of a camera (no duplicates, any order).
std::vector<std::string> GetSchemes(const Settings::Camera& camera);
// "orv.stream.info.s#<id>.q#<h|m|l>[p]".
std::string MakeStreamInfoMsgType(const utils::StreamId& stream, int quality, bool preview);

// Records one camera stream into a pkst dump file while it lives.
class StreamRecorder {
public:
    struct Params {
        std::string outputFile;
        Settings::Camera camera;
    };
    // Records until destroyed; a recording that wrote nothing leaves no
    // file it made behind.
    StreamRecorder(Application& app, const Params& params);
    ~StreamRecorder();

    // Why the camera failed while nothing of it is recorded yet (its
    // source's reason, and its address); empty otherwise. Any thread.
    std::string FailureBeforeFirstFrame() const;
    // Something of the camera is in the file.
    bool Recorded() const;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

}  // namespace velmora
