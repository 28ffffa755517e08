// CMainApp: the facade through which the server runner drives the core.
//
// Life: make it, CamCore::SetMainApp, Configure, Create, add cameras and
// services, StartCamCore, later StopCamCore and Destroy (StartCamCore may
// follow a stop again). These run on one control thread, one after another;
// the facade takes no lock for them. The forwarding operations (detectors,
// recording, cloud clock) may be called from any thread once Create has
// returned; each module behind them guards itself. Failures are reported by
// results and log lines on the "ccdll" logger; the facade throws nothing of
// its own, but an exception from a module's constructor reaches the caller.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <json/value.h>

#include "CamCore/module_places.h"
#include "CamCore/settings.h"

namespace utils {
class JsonPersistentStorage;
namespace mbus {
class Msg;
class MsgBus;
}  // namespace mbus
}  // namespace utils

namespace cc_eventsrc {
class CachedState;
}
namespace cc_stream {
class PreviewStream;
}
class CPreviewStreamCallback;
struct AUDIO_FORMAT;
enum StreamQuality : int32_t;
namespace kdsp {
class Service;
}
namespace cc_event_storage {
class AbstractEventStorage;
}
namespace CamCore {
class AsyncTaskFinalizer;
}

class CMainApp {
public:
    CMainApp();
    ~CMainApp();
    CMainApp(const CMainApp&) = delete;
    CMainApp& operator=(const CMainApp&) = delete;

    void Configure(const CamCore::Settings& settings,
                   const boost::shared_ptr<utils::JsonPersistentStorage>& storage);
    int Create();
    bool StartCamCore(int64_t uin, const char* password);
    // Why the last Create or StartCamCore failed, as the log says it; empty
    // when it did not fail.
    std::string GetFailure() const;
    void StopCamCore();
    void Destroy();

    bool IsCreated() const;
    bool IsStarted() const;

    CamCore::Settings& Settings() const;
    utils::JsonPersistentStorage* GetSharedStorage() const;
    utils::JsonPersistentStorage* GetConfigStorage() const;
    boost::shared_ptr<utils::mbus::MsgBus> GetMsgBus() const;
    // Stops the tasks that their owners gave up; lives as long as the facade.
    CamCore::AsyncTaskFinalizer* GetAsyncTaskFinalizer() const;
    // The module in a place, or null when the place is empty.
    std::shared_ptr<CamCore::CoreModule> GetModule(CamCore::Place place) const;
    std::shared_ptr<CamCore::CoreModule> GetKdspService() const;
    // The event storage (from Create to Destroy; empty otherwise).
    boost::shared_ptr<cc_event_storage::AbstractEventStorage> GetEventStorage() const;
    // The device-protocol client service, as device services of "kdsp"
    // devices are registered with; empty without one.
    boost::shared_ptr<kdsp::Service> GetKdspClient() const;

    // Installs the process-wide factory of device services by URL scheme.
    static void SetupCdiFactory();

    // Stream-only mode (live preview and stream recording without Create).
    bool InitOnlyStreams();
    bool StartOnlyStreams();
    void StopOnlyStreams();
    // A preview reader of a stream (owned by the caller; Stop it before it
    // goes): pictures converted to colourSpace at the stream's own size and,
    // with an audio format, the stream's sound resampled to it, all handed
    // to the callback on the reader's thread. The callback's noDetectorState
    // set: the motion grid is the stream's own, not widened by the cached
    // detector state. Null, with a log line, when the core is not created or
    // the stream cannot be previewed. Any thread.
    cc_stream::PreviewStream* StartPreview(const utils::StreamId& camera, StreamQuality quality, bool preview,
                                           unsigned colourSpace, const AUDIO_FORMAT* audio,
                                           CPreviewStreamCallback* callback);

    // Cameras and services.
    bool AddVideoInputDevice(const CamCore::MediaStreamSettings& stream, CamCore::MediaSourceSettings& source);
    bool AddEventSource(const CamCore::EventSourceSettings& source, const CamCore::EventSourceOut& out);
    bool AddStreamSniffer(const utils::StreamId& camera, int quality, const Json::Value& settings);
    // A sniffer of the camera's stream that writes the file at `path`
    // itself (the stream recorder's); before the camera's streams are
    // added. Throws the file's open error; false without a sniffers module.
    bool AddStreamDumpFile(const utils::StreamId& camera, int quality, const std::string& path);
    bool AddPtzDevice(const utils::StreamId& camera, const std::string& url, const utils::PropertyMap& properties);
    // Queues a PTZ command on its camera's command thread and returns at
    // once; false when the camera has no PTZ device or its queue is full.
    bool RunPtzCommand(const REQUEST_PTZ_CONTROL& command);
    void RegisterCdiService(const utils::PropertyMap& service);
    // Unregisters the device services that serve a camera (its stream id as
    // decimal text, or its instance id); how many there were.
    size_t UnregisterCdiServices(const std::string& id);
    bool AddAnalyticsProcessor(const utils::StreamId& camera, const std::string& name,
                               const Json::Value& cameraSettings, const Json::Value& globalSettings);
    bool SetHwAccel(const utils::StreamId& camera, const std::string& decoder, const std::string& encoder);
    void SetChannelRenewHandler(const boost::function<bool()>& handler);
    // How the renew handler will take a changed settings root: the reason
    // why it restarts the core for it, or empty when it applies the change
    // in place. Called on the channel commands' thread; applies from the
    // next start of the channel handlers.
    void SetChannelChangeCheck(const boost::function<std::string(const Json::Value& root)>& check);
    // The host's start-up reading of a settings root (a line for each member
    // it would name): the channel and archive commands refuse to write what
    // would add a line. Set before Create.
    void SetConfigValueCheck(const std::function<std::vector<std::string>(const Json::Value& root)>& check);

    // While the core runs (control thread): one camera stream's sources are
    // replaced (its clients keep reading; false when that cannot be done in
    // place), or it takes its camera's new name and events in place
    // (UpdateVideoInputStream), or the stream is removed (its readers end).
    // A camera records into an archive from now on, or stops recording (its
    // record closed and listed; its records stay searchable). recordNow
    // starts the recording at once (a camera that was recording and is
    // joined anew).
    bool ReplaceVideoInputSource(const CamCore::MediaStreamSettings& stream, CamCore::MediaSourceSettings& source);
    bool UpdateVideoInputStream(const CamCore::MediaStreamSettings& stream, bool eventsChanged);
    bool RemoveVideoInputDevice(const utils::StreamId& camera, int quality, bool preview);
    bool AddArchiveCamera(const utils::EntityId& archive, const CamCore::ArchiveSettings::CameraSettings& camera,
                          bool recordNow = false);
    bool RemoveArchiveCamera(const utils::EntityId& camera, bool* wasRecording = nullptr);
    // Checks a camera's display model; the model kept is the block as given.
    // Throws std::runtime_error naming what is wrong.
    bool ParseOsdModelSettings(const Json::Value& osd, Json::Value& model);
    bool AddOsdModel(const utils::StreamId& camera, const Json::Value& model);
    bool RegisterP2tDevice(const utils::PropertyMap& device);
    void RemoveOrphanedFacesArtifacts(const Json::Value& settings, std::vector<utils::StreamId> cameras);
    void ResetSendBufs(const utils::StreamId& camera);

    // The out frame stream of a "viewport" stream, for a producer inside the
    // process; empty when the stream is unknown or not a viewport, or its
    // out stream is held by another producer.
    std::shared_ptr<OutFrameStream> AcquireOutFrameStream(const utils::StreamId& camera, int quality);

    // Whether the camera's main stream gets frames, and why its source last
    // failed while it gets none (empty: no failure known); false when the
    // camera has no stream. Any thread.
    bool GetStreamPlayState(const utils::StreamId& camera, bool* playing, std::string* failure);
    int GetVideoStreamCount();
    utils::StreamId GetStreamIndex(int index);
    void TurnStreamOff(const utils::StreamId& camera);
    void TurnStreamOn(const utils::StreamId& camera);

    // Detectors (through bus messages) and recording.
    void SetDetectorCachedPeriod(unsigned periodMs);
    // The cached detector state of a stream, made inactive on first request.
    std::shared_ptr<cc_eventsrc::CachedState> GetDetectorCachedState(const utils::StreamId& id);
    void MotionDetectorStart(const utils::StreamId& camera);
    void MotionDetectorStop(const utils::StreamId& camera);
    void UpdateMotionDetectorSensitivity(const utils::StreamId& camera, int sensitivity);
    struct Rectangle {
        uint32_t left, top, right, bottom;  // hundredths of a percent (0..10000)
    };
    void UpdateMotionDetectorExculudeZone(const utils::StreamId& camera, const std::vector<Rectangle>& rectangles);
    CamCore::MotionDetectorSettings GetMotionDetectorSettings(const utils::StreamId& camera);
    void SetMotionDetectorSettings(const utils::StreamId& camera, const CamCore::MotionDetectorSettings& settings);
    bool MotionZoneAddExcludeRect(const utils::StreamId& camera, CamCore::ZonePoint a, CamCore::ZonePoint b);
    bool MotionZoneAddExcludePoly(const utils::StreamId& camera, const std::vector<CamCore::ZonePoint>& points);
    void MotionZoneDeleteList(const utils::StreamId& camera);
    void MotionZoneDeleteAll();
    // The stream's sound threshold in percent; callback (held weakly, may be
    // empty) receives the level of each pass on the detector's thread.
    bool SetupSoundDetector(const utils::StreamId& camera, int level,
                            const std::weak_ptr<CPreviewStreamCallback>& callback = {});
    bool UpdateSoundDetector(const utils::StreamId& camera, int level,
                             const std::weak_ptr<CPreviewStreamCallback>& callback = {});
    bool StartSoundDetector(const utils::StreamId& camera);
    void StopSoundDetector(const utils::StreamId& camera);
    bool StopAllSoundDetectors();
    bool SchedulerAddTask(const utils::StreamId& camera, const utils::DayInterval& interval);
    void SchedulerDeleteTaskList(const utils::StreamId& camera);
    void SchedulerDeleteAll();
    bool SetRecordStateDisable(const utils::StreamId& camera);
    bool SetRecordStateDetection(const utils::StreamId& camera);
    // sinceMs >= 0 (monotonic): the mode was configured before the core
    // started the camera; its record begins with the camera's first frame.
    bool SetRecordStateContinuous(const utils::StreamId& camera, int64_t sinceMs = -1);
    void ManualRecordStart(const utils::StreamId& camera);
    void ManualRecordStop(const utils::StreamId& camera);
    bool Discovery(std::vector<Json::Value>& devices);

    // Bus.
    void PostMsg(const boost::shared_ptr<utils::mbus::Msg>& message);
    void PostMsg(const std::string& type, const utils::StreamId& camera, const Json::Value& data);

    // Cloud clock and connections.
    void UpdateCloudTimeDiff(int64_t cloudTimeMs);
    int64_t GetCloudTimeDiffMs() const;
    bool IsConnectedToKoravel() const;
    void SetClosingLastConnection();
    bool WaitClosingLastConnection();

    // The facade's private state; public only for its own source files.
    class Private;

private:
    std::unique_ptr<Private> d_;
};

namespace CamCore {

// Installs the process-wide facade (kept by a weak reference only).
void SetMainApp(const boost::shared_ptr<CMainApp>& app);
// The installed facade, or null when none is installed or it is gone.
CMainApp* MainApp();
// The installed facade's settings; only while one exists.
CamCore::Settings& GetSettings();

// How long the stop waits for the cloud link before giving up on it.
extern int kCloudStopTimeoutMs;

}  // namespace CamCore
