// Where the modules of the other core subsystems plug into the facade.
//
// CMainApp creates, starts, stops and destroys the core's modules in fixed
// orders. Each position in those orders is a Place. A subsystem joins the core
// by registering a factory for its place (RegisterModule), usually from an
// adapter compiled into this library when that subsystem's target exists.
// A place without a factory does nothing and says so once in the log: the
// facade never pretends that a missing module works.
//
// Threading: the factories and the lifecycle calls of CoreModule run on the
// facade's control thread (the runner's), one after another. The service
// interfaces below may be called from any thread; an implementation guards
// itself. RegisterModule may be called from any thread; a factory registered
// while a facade runs takes effect at that facade's next Create.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <json/value.h>

#include "CamCore/ptz_request.h"
#include "CamCore/settings.h"
#include "utils/day_interval.h"
#include "utils/entity_id.h"
#include "utils/property_map.h"

namespace utils {
class JsonPersistentStorage;
namespace mbus {
class MsgBus;
}
}  // namespace utils

class CMainApp;
class CPreviewStreamCallback;
class OutFrameStream;
struct AUDIO_FORMAT;
namespace cc_stream {
class PreviewStream;
}
namespace cc_eventsrc {
class CachedState;
}
namespace Koravel {
namespace Plugin {
class Manager;
}
}  // namespace Koravel
namespace kdsp {
class Service;
}
class CNetworkKernelSSL;
namespace cc_event_storage {
class AbstractEventStorage;
}

namespace CamCore {

class AsyncTaskFinalizer;

// Every place, in the order the facade creates them. The start, stop and
// teardown orders are the facade's own (see main_app.cpp).
enum class Place : int {
    kDeviceProtocol = 0,  // device-protocol service and driver
    kDiscovery,           // discovery session (exclusive use of the engine)
    kCloudSession,        // cloud session, relay address and cloud link
    kEventStorage,        // event storage
    kMsgAccounter,        // message accounting
    kExternalModules,     // external modules
    kHttpServer,          // local HTTP(S)/WebSocket server
    kArchiveManager,      // archives and their recording writers
    kStreamPools,         // converter, decoder and reader managers
    kRawEncoder,          // raw-stream encoder control
    kNetworkKernel,       // network kernel and its watchdog
    kCdiManager,          // device command manager
    kAnalytics,           // analytics processor manager
    kRecordManager,       // archive recording
    kArchiveMonitoring,   // archive monitoring
    // made at every start, released at every stop
    kInspection,
    kDiscoveryCommands,
    kChannelManager,      // configuration state, channel and preview handlers
    kHttpProxyHandler,
    kFileProxyHandler,
    kFileOpsHandler,
    kSysMonitor,
    kSysMonMonitor,
    kCloudCommands,       // cloud command processor
    // made with the facade
    kMediaStreams,        // media stream manager and video input devices
    kSourceManager,       // stream sources and event sources
    kStreamWatch,
    kSoundDetector,
    kScheduler,
    kBenchmark,
    kMotionDetectors,     // software motion detectors and their zones
    kSniffers,            // stream dump writers
    kHwAccel,             // hardware acceleration manager
    kPtz,                 // PTZ drivers
    kInfoService,         // server information service
    kCount
};

const char* PlaceName(Place place);

// What a module is given when it is made.
struct CoreContext {
    boost::shared_ptr<utils::mbus::MsgBus> bus;
    CamCore::Settings* settings = nullptr;  // the facade's copy, writable
    boost::shared_ptr<utils::JsonPersistentStorage> sharedStorage;
    boost::shared_ptr<utils::JsonPersistentStorage> configStorage;
    CMainApp* app = nullptr;
    // Stops the tasks that modules give up (the facade's; lives with it).
    AsyncTaskFinalizer* finalizer = nullptr;
    // Start arguments of the cloud link.
    int64_t uin = 0;
    std::string password;
    // The local HTTP server listens on loopback only (no access token set).
    bool httpLoopbackOnly = true;
    // Packet and message size limits of the cloud command processor.
    uint32_t cloudPacketLimit = 256;
    // The channel renew handler (may be empty).
    std::function<bool()> renewHandler;
    // The host's check of a changed settings root: why only a core restart
    // applies it, empty when the renew handler applies it in place (may be
    // empty: every change restarts).
    std::function<std::string(const Json::Value& root)> changeCheck;
    // The host's start-up reading of a settings root: a line for each member
    // it would name; what a command would add to them it refuses (may be
    // empty: nothing is refused for it).
    std::function<std::vector<std::string>(const Json::Value& root)> valueCheck;
};

// The folders of the configured archives: what the cloud's file commands
// and file reads may reach.
std::vector<std::string> ArchiveRoots(const CoreContext& ctx);

// A module in its place. Each call runs at the place's step of the
// facade's order; a false result is that step's failure (the facade logs
// the step and unwinds as the step's order says).
class CoreModule {
public:
    virtual ~CoreModule() = default;
    virtual bool Create(const CoreContext&) { return true; }
    virtual bool Start(const CoreContext&) { return true; }
    virtual void Stop(const CoreContext&) {}
    virtual void Destroy(const CoreContext&) {}
    // Why Create or Start last failed, in words an operator acts on; empty
    // when the module says nothing more than that it failed.
    virtual std::string Failure() const { return std::string(); }
};

typedef std::function<std::shared_ptr<CoreModule>(const CoreContext&)> ModuleFactory;

// Installs (or with an empty factory removes) the factory of a place. It wins
// over the module built into this library for that place.
void RegisterModule(Place place, const ModuleFactory& factory);
// The registered factory, else the built-in one, else empty.
ModuleFactory GetModuleFactory(Place place);
// Forgets every registered factory; withBuiltIn also empties the places of
// the built-in modules (tests that want every place empty).
void ClearModules(bool withBuiltIn = false);

// A module built into this library: a static object of its adapter's source
// file names the place and the factory.
struct BuiltInModule {
    BuiltInModule(Place place, const ModuleFactory& factory);
};

// Threads that a subsystem's library keeps for the whole process rather than
// in a module (pools, timers shared by every stream or record): stopped and
// joined once the core is destroyed, after every module, lower orders first;
// each is made again when used again (the core started anew in the same
// process). A static object of the adapter's source file names the stop.
struct AtCoreEnd {
    AtCoreEnd(int order, const std::function<void()>& stop);
};
// Runs every stop of AtCoreEnd (the facade does, at the end of its Destroy).
void RunCoreEndStops();

// ---- Services a module may offer besides its lifecycle (dynamic_cast). ----

// kCloudSession: the cloud link stops asynchronously.
class CloudLinkService {
public:
    virtual ~CloudLinkService() = default;
    // 0 = failure.
    virtual int StartLink(int64_t uin, const std::string& password, int maxConnections, int connectionMode) = 0;
    // Calls done exactly once when the link has stopped, possibly at once on
    // the caller's thread.
    virtual void StopLink(const std::function<void()>& done) = 0;
    virtual bool IsConnected() const = 0;
    // Why the link is not up, as the relay said (empty: no cause known).
    virtual std::string NotLinkedReason() const { return std::string(); }
};

// kCloudSession: plug-ins of the cloud session.
class PluginService {
public:
    virtual ~PluginService() = default;
    // Runs the named plug-in; none when no plug-in has that name.
    virtual boost::optional<bool> RunPlugin(const std::string& name, const std::string& method,
                                            const Json::Value& args, std::string* output) = 0;
    // The registry the plug-ins are run from (empty before they are loaded).
    virtual std::shared_ptr<Koravel::Plugin::Manager> GetPluginManager() const { return nullptr; }
};

// kEventStorage: the core's one event storage (never empty once created).
class EventStorageService {
public:
    virtual ~EventStorageService() = default;
    virtual boost::shared_ptr<cc_event_storage::AbstractEventStorage> GetEventStorage() const = 0;
};

// kMsgAccounter.
class AccounterService {
public:
    typedef std::function<bool(const Json::Value& event, const utils::StreamId& stream)> Sender;
    virtual ~AccounterService() = default;
    virtual void AddSender(const Sender& sender) = 0;
    virtual size_t SenderCount() const = 0;
    // flags: 1 store, 4 hand to the senders. False when not subscribed.
    virtual bool Subscribe(const std::string& pattern, unsigned flags) = 0;
};

// kMediaStreams.
class StreamService {
public:
    virtual ~StreamService() = default;
    virtual int GetStreamCount() const = 0;
    virtual utils::StreamId GetStreamIndex(int position) const = 0;
    virtual void TurnStreamOff(const utils::StreamId& camera) = 0;
    virtual void TurnStreamOn(const utils::StreamId& camera) = 0;
    virtual void StopAllDevices() = 0;
    virtual void DeleteAllDevices() = 0;
    virtual void ResetAll() = 0;
    // Checks a camera's on-screen-display model ("encoder" and "items");
    // true when it is valid. Throws std::runtime_error naming what is wrong.
    // A module that cannot check it takes any object.
    virtual bool ParseOsdModel(const Json::Value& osd) { return osd.isObject(); }
    // The out frame stream of a stream fed from inside the process; empty
    // when there is none to hand out.
    virtual std::shared_ptr<OutFrameStream> AcquireOutFrameStream(const utils::StreamId&, int /*quality*/) {
        return nullptr;
    }
    // A preview reader of one stream for a consumer outside the core (owned
    // by the caller), or null when the stream cannot be previewed; audio,
    // when given, is the consumer's PCM format. detector: the stream's cached
    // detector state (may be empty).
    virtual cc_stream::PreviewStream* StartPreview(const utils::StreamId&, int /*quality*/, bool /*preview*/,
                                                   unsigned /*colourSpace*/, const AUDIO_FORMAT* /*audio*/,
                                                   CPreviewStreamCallback*,
                                                   const std::shared_ptr<cc_eventsrc::CachedState>& /*detector*/) {
        return nullptr;
    }
    // Whether the camera's main stream gets frames, and why none of its
    // pictures come through: its source's last failure while it gets none,
    // otherwise the fault that keeps what it delivers from being shown or
    // recorded (empty: nothing known). False when the camera has no stream
    // here.
    virtual bool PlayState(const utils::StreamId&, bool* /*playing*/, std::string* /*failure*/) const {
        return false;
    }
};

// One media source, as the runner describes it.
struct MediaSource {
    std::string url;
    std::string name;
    bool audio = true;
    uint32_t maxVideoFrameSize = 0;
    uint32_t maxAudioFrameSize = 0;
    uint32_t rtspTransport = 0;  // 0 automatic, 1 UDP, 2 TCP
    bool connectionPing = true;
    std::string audioUrl;  // a separate audio stream that this source's driver reads itself
};

struct MediaSourceSettings {
    MediaSource primary;
    boost::optional<MediaSource> audio;  // a separate audio source
};

struct MediaStreamSettings {
    utils::StreamId stream;
    int quality = 1;  // 1 high, 2 medium, 4 low
    bool preview = false;
    std::string name;
    int64_t bufferSizeLimit = 0;
    uint32_t bufferTimeLimit = 0;
    bool timeShiftDisabled = false;
    bool cameraMotionDetection = false;
    bool timestampControl = false;
};

struct EventSourceSettings {
    std::string type;
    std::string url;
    std::string name;
    std::map<std::string, Json::Value> channels;
};

struct EventSourceOut {
    std::string name;
    utils::EntityId dvrId;
    std::map<utils::StreamId, std::string> streams;  // stream -> channel key
};

// kSourceManager.
class SourceService {
public:
    virtual ~SourceService() = default;
    // Makes the stream, its source(s) and the device control; false on any
    // failure or for a stream that exists.
    virtual bool AddStreamWithSource(const MediaStreamSettings& stream, const MediaSourceSettings& source) = 0;
    virtual bool AddEventSource(const EventSourceSettings& source, const EventSourceOut& out) = 0;
    // While the core runs (from the control thread), one stream at a time:
    // New sources for an existing stream, whose clients keep reading; false
    // when that cannot be done in place (unknown stream, the new source
    // delivers another kind): the caller removes the stream and adds it.
    virtual bool ReplaceSource(const MediaStreamSettings&, const MediaSourceSettings&) { return false; }
    // An existing stream takes changed settings that need no new stream:
    // its camera's name and, when eventsChanged (the camera's own events
    // were switched), for a main stream whose camera now gives them, the
    // events its source carries. Its clients keep reading; false for an
    // unknown stream.
    virtual bool UpdateStream(const MediaStreamSettings&, bool /*eventsChanged*/) { return false; }
    // Stops the stream's source and takes the stream out: its readers end.
    // Returns once the source is stopped; false for an unknown stream.
    virtual bool RemoveStream(const utils::StreamId&, int /*quality*/, bool /*preview*/) { return false; }
};

// kRecordManager.
class RecordService {
public:
    virtual ~RecordService() = default;
    // 0 off, 1 detection, 2 continuous. sinceMs >= 0 (monotonic): the mode is
    // in force from then on, as ArchiveRecordManager::SetRecordState's `since`.
    virtual bool SetRecordState(const utils::StreamId& camera, int state, int64_t sinceMs = -1) = 0;
    virtual void ManualRecordStart(const utils::StreamId& camera, const std::string& initiator) = 0;
    virtual void ManualRecordStop(const utils::StreamId& camera, const std::string& initiator) = 0;
    // The camera's recording mode (0 off, 1 detection, 2 continuous); the
    // archive monitoring reports it.
    virtual int GetRecordState(const utils::StreamId&) const { return 0; }
    // The camera is registered with the recording.
    virtual bool IsStateExists(const utils::StreamId&) const { return false; }
    // An event recording named name ("event#" + name), ended by itself after
    // durationMs (0: by EventRecordRemove), when replyType (if any) is posted
    // with replyData. False when this module records no events.
    virtual bool EventRecord(const std::string& /*name*/, const utils::StreamId& /*camera*/, uint32_t /*durationMs*/,
                             const std::string& /*replyType*/, const Json::Value& /*replyData*/) {
        return false;
    }
    virtual bool EventRecordRemove(const std::string& /*name*/, const utils::StreamId& /*camera*/) { return false; }
};

// kHttpServer.
class HttpServerService {
public:
    virtual ~HttpServerService() = default;
    // A configuration change will restart the core (coming), or was called
    // off: the server holds new connections for the next core, or takes
    // them again.
    virtual void HoldForRestart(bool coming) = 0;
};

// kArchiveMonitoring: the recording status of the archives as JSON arrays,
// one object per archive (see cc_archive::ArchiveMonitoring).
class ArchiveStatusService {
public:
    virtual ~ArchiveStatusService() = default;
    // The archives that record the camera, each with that camera only; null
    // when none does.
    virtual Json::Value RecordStatus(const utils::StreamId& camera) const = 0;
    // Every configured archive with all its streams; null when there is none.
    virtual Json::Value RecordStatus() const = 0;
};

// kArchiveManager.
class ArchiveService {
public:
    virtual ~ArchiveService() = default;
    virtual int CreateArchive(const ArchiveSettings& archive) = 0;
    // While the core runs: a camera starts recording into a created archive
    // (it is searched there from now on), or stops recording (its record is
    // closed and listed before this returns; its records stay searchable).
    // False when the archive is unknown, or the camera records nowhere.
    // recordNow starts it at once; *wasRecording tells whether it recorded.
    virtual bool AddCamera(const utils::EntityId& /*archive*/, const ArchiveSettings::CameraSettings&,
                           bool /*recordNow*/) {
        return false;
    }
    virtual bool RemoveCamera(const utils::EntityId& /*camera*/, bool* /*wasRecording*/) { return false; }
};

// kSoundDetector.
class SoundService {
public:
    virtual ~SoundService() = default;
    // callback, held weakly, receives the level of every pass.
    virtual bool UpdateSoundDetector(const utils::StreamId& camera, int level,
                                     const std::weak_ptr<CPreviewStreamCallback>& callback) = 0;
    virtual bool StartSoundDetector(const utils::StreamId& camera) = 0;
    virtual void StopSoundDetector(const utils::StreamId& camera) = 0;
    virtual bool StopAllSoundDetectors() = 0;
};

// kScheduler.
class SchedulerService {
public:
    virtual ~SchedulerService() = default;
    virtual bool AddTask(const utils::StreamId& camera, const utils::DayInterval& interval) = 0;
    virtual void DeleteTaskList(const utils::StreamId& camera) = 0;
    virtual void DeleteAllTasks() = 0;
    // The camera has a recording schedule.
    virtual bool ScheduleExists(const utils::StreamId&) const { return false; }
};

struct ZonePoint {
    float x = 0;  // percent of the width
    float y = 0;  // percent of the height
};

struct MotionDetectorSettings {
    int32_t kind = 0;  // 0 motion history, 1 frame difference
    int32_t sensitivity = 50;
    bool enabled = false;
};

// A snapshot of a software motion detector's grid.
struct MotionGrid {
    int64_t time = 0;  // frame time (ms) of the picture it came from
    uint32_t columns = 0;
    uint32_t rows = 0;
    std::vector<uint8_t> bits;  // ceil(columns * rows / 8) bytes
};

// kMotionDetectors.
class MotionService {
public:
    virtual ~MotionService() = default;
    virtual MotionDetectorSettings GetSettings(const utils::StreamId& camera) const = 0;
    virtual void SetSettings(const utils::StreamId& camera, const MotionDetectorSettings& settings) = 0;
    virtual bool AddExcludeZoneRect(const utils::StreamId& camera, ZonePoint a, ZonePoint b) = 0;
    virtual bool AddExcludeZonePoly(const utils::StreamId& camera, const std::vector<ZonePoint>& points) = 0;
    virtual void DeleteZoneList(const utils::StreamId& camera) = 0;
    virtual void DeleteAllZones() = 0;
    // The camera's rectangular exclusion zones, in percent (polygons left out).
    struct ExcludedRect {
        ZonePoint topLeft;
        ZonePoint bottomRight;
    };
    virtual std::vector<ExcludedRect> GetExcludedRects(const utils::StreamId&) const { return {}; }
    // A software motion detector runs on the camera.
    virtual bool HasSwDetector(const utils::StreamId&) const { return false; }
    // The detector's latest grid of the camera at quality when its frame
    // time differs from lastTime: the time, columns, rows and one bit per
    // 16 x 16 block, first block in the high bit. False, and nothing
    // filled, otherwise.
    virtual bool GetMotionGrid(const utils::StreamId&, int /*quality*/, int64_t /*lastTime*/,
                               MotionGrid* /*grid*/) const {
        return false;
    }
};

// kSniffers.
class SnifferService {
public:
    virtual ~SnifferService() = default;
    // Throws std::exception with the reason for invalid settings.
    virtual bool Add(const utils::StreamId& camera, int quality, const Json::Value& settings) = 0;
    // A sniffer that writes the file at `path` itself; throws its open error.
    virtual bool AddFile(const utils::StreamId& camera, int quality, const std::string& path) = 0;
};

// kDeviceProtocol: the device-protocol client service that device services
// of "kdsp" devices are registered with ("kdspService").
class DeviceProtocolService {
public:
    virtual ~DeviceProtocolService() = default;
    virtual boost::shared_ptr<kdsp::Service> GetClientService() const = 0;
};

// kCdiManager: the device command manager.
class CdiManagerService {
public:
    virtual ~CdiManagerService() = default;
    // Unregisters every device service that serves the global id (a stream
    // id as decimal text or an instance id); the number of services.
    virtual size_t UnregisterServices(const std::string& id) = 0;
};

// kHwAccel.
class HwAccelService {
public:
    virtual ~HwAccelService() = default;
    virtual void SetCapabilities(const HwAccelLimits& limits) = 0;
    virtual void SetCodecHwAccelMap(const std::map<int, std::vector<std::string>>& map) = 0;
    virtual bool AddDec(const utils::StreamId& camera, const std::string& name) = 0;
    virtual bool AddEnc(const utils::StreamId& camera, const std::string& name) = 0;
};

// kAnalytics.
class AnalyticsService {
public:
    virtual ~AnalyticsService() = default;
    virtual bool AddProcessor(const utils::StreamId& camera, const std::string& name, const Json::Value& cameraSettings,
                              const Json::Value& globalSettings) = 0;
    // What the analytics modules of a camera (of the server for the unset
    // id) describe of themselves; null when there is nothing to say.
    virtual Json::Value GetAnalyticsInfo(const utils::StreamId&) const { return Json::Value(); }
    // The settings a module was last added with for every camera, or for one
    // camera (or last reset to); null when there are none.
    virtual Json::Value GetGlobalProcessorSettings(const std::string& /*module*/) const { return Json::Value(); }
    virtual Json::Value GetStreamProcessorSettings(const std::string& /*module*/, const utils::StreamId&) const {
        return Json::Value();
    }
    // Restarts the camera's processor of the module with new settings (kept
    // as they are when no such processor runs); false (nothing changed) when
    // the processor refuses them.
    // May take as long as the processor needs to stop: never on an I/O thread.
    virtual bool ResetStreamProcessorSettings(const std::string& /*module*/, const utils::StreamId&,
                                              const Json::Value& /*settings*/) {
        return false;
    }
};

// kBenchmark: the start-up encoding benchmark's figures (0 until it ran).
class BenchmarkService {
public:
    virtual ~BenchmarkService() = default;
    virtual uint64_t GetEncodeFpsPerPixelH264() const = 0;
    virtual uint64_t GetEncodeFpsPerPixelFLV() const = 0;
};

// kPtz.
class PtzService {
public:
    virtual ~PtzService() = default;
    virtual bool CreatePtzDevice(const utils::StreamId& camera, const std::string& url,
                                 const utils::PropertyMap& properties) = 0;
    // The description of the camera's PTZ device (JSON text); none when the
    // camera has no PTZ device.
    virtual boost::optional<std::string> GetInfo(const utils::StreamId&) const { return boost::none; }
    // Queues the command on its camera's PTZ command thread and returns at
    // once; false when it cannot be queued.
    virtual bool AddCommand(const REQUEST_PTZ_CONTROL&) { return false; }
};

// kNetworkKernel: the core's one network kernel, created and started with
// the core (null before its Create and after its Destroy).
class NetworkKernelService {
public:
    virtual ~NetworkKernelService() = default;
    virtual CNetworkKernelSSL* GetNetworkKernel() = 0;
};

// kDiscovery.
class DiscoveryService {
public:
    virtual ~DiscoveryService() = default;
    // Runs one LAN search; devices as JSON objects.
    virtual bool Run(std::vector<Json::Value>* devices) = 0;
};

}  // namespace CamCore

namespace CamCore {

// The codec library as the facade starts and stops it. Members left empty
// call the real codec library; tests replace them to see a library that
// cannot start.
struct CodecLibrary {
    std::function<void(const std::string& level)> setLogLevel;
    std::function<bool()> create;
    std::function<std::map<int, std::vector<std::string>>()> supportedHwAccel;
    std::function<void()> destroy;
};
void SetCodecLibrary(const CodecLibrary& library);

}  // namespace CamCore

namespace CamCore {

// Hardware acceleration limits and probes; false (and nothing filled) in a
// build without the hardware acceleration module.
bool ExtractHwAccelLimits(const Json::Value& root, HwAccelLimits& out);
void FillHwAccelLimits(const HwAccelLimits& limits, Json::Value& out);
bool HwAccelIsSupported(bool initLibrary);
bool RunHwAccelBenchmark(HwAccelLimits& out, bool initLibrary);

}  // namespace CamCore
