// The live preview of one camera on a stream-only core, run off the GUI
// thread.
//
// CamCoreSessionPreview turns the process-wide core facade into a core that
// carries only this camera: a runner made for it adds the camera (the
// desktop record converted into a runner record, nothing recorded), a
// preview reader delivers RGB24 pictures and 8000 Hz mono 16-bit PCM, and
// the camera's motion and sound detectors run. Its destruction stops the
// stream-only core again. It refuses to start while the server runs in
// this process (the facade is the server's then).
//
// AsyncPreviewCtl runs a session on its worker: Start (operation 0; 0
// started, -1 failed), Stop (1), and the detector updates (2 sensitivity,
// 3 sound threshold, 4 exclusion zones; -1 without a session). At most one
// session exists; a start stops the running one first. Other threads reach
// the running session (PTZ commands) only through Session(), a strong
// reference that keeps it alive while they use it. The pending values
// are set under the lock on the caller's thread and read on the worker.
#pragma once

#include <memory>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "CamCore/ptz_request.h"
#include "cc_cdi/motion_zones.h"
#include "cc_streams/stream_params.h"
#include "preview/AbstractAsyncOperation.h"
#include "qnorvik/ApplicationSettings.h"
#include "utils/entity_id.h"
#include "utils/mutex.h"
#include "velmora/settings.h"

class CPreviewStreamCallback;
class PreviewStreamCallback;
namespace cc_stream {
class PreviewStream;
}
namespace velmora {
class Application;
}

class CamCoreSessionPreview {
public:
    // Empty when the server runs in this process or the stream-only core
    // cannot be made.
    static boost::shared_ptr<CamCoreSessionPreview> Create();
    ~CamCoreSessionPreview();
    CamCoreSessionPreview(const CamCoreSessionPreview&) = delete;
    CamCoreSessionPreview& operator=(const CamCoreSessionPreview&) = delete;

    // The preview reader (the caller owns it) or null.
    cc_stream::PreviewStream* Start(const utils::StreamId& stream, const ApplicationSettings::IpCamera& camera,
                                    StreamQuality quality, bool preview,
                                    const std::shared_ptr<PreviewStreamCallback>& callback);
    void UpdateMotionDetectorSensitivity(const utils::StreamId& stream, int sensitivity);
    void UpdateMotionDetectorExcludeZone(const utils::StreamId& stream,
                                         const std::vector<device_db::motion_detector::Rectangle>& zones);
    bool UpdateAudioDetector(const utils::StreamId& stream, int threshold,
                             const std::shared_ptr<PreviewStreamCallback>& callback);
    // Queues the command (its camera named by stream or by "cam_id") on the
    // PTZ thread of the previewed camera; false when the core has no PTZ
    // device for it.
    bool RunPtzCommand(const REQUEST_PTZ_CONTROL& command);
    // Why the camera's source last failed while it gives no pictures, in
    // the server's words; empty otherwise. Any thread.
    std::string SourceFailure(const utils::StreamId& stream);
    void StopAndDestroy();

    // The runner record of the desktop camera for the chosen stream.
    static velmora::Settings::Camera MakeRunnerCamera(const ApplicationSettings::IpCamera& camera,
                                                      StreamQuality quality, bool preview);

private:
    CamCoreSessionPreview();
    std::unique_ptr<velmora::Application> application_;
};

class AsyncPreviewCtl : public AbstractAsyncOperation {
    Q_OBJECT

public:
    enum Operation_t { kStart = 0, kStop = 1, kSensitivity = 2, kAudioSensitivity = 3, kExcludeZones = 4 };

    explicit AsyncPreviewCtl(const std::shared_ptr<PreviewStreamCallback>& callback);
    ~AsyncPreviewCtl() override;

    void Start(const ApplicationSettings::IpCamera& camera, StreamQuality quality, bool preview);
    void Stop();
    void UpdateSensitivity(int sensitivity);
    // A negative threshold takes the pending camera's own.
    void UpdateAudioSensitivity(int threshold);
    void UpdateExcludeMotionZones(const std::vector<device_db::motion_detector::Rectangle>& zones);
    bool IsStarted() const;
    // The running session, held by the caller for as long as it uses it;
    // empty while none runs. Any thread.
    boost::shared_ptr<CamCoreSessionPreview> Session() const;

protected:
    int ExecuteImpl(int operation) override;

private:
    int DoStart();
    int DoStop();

    cc_stream::PreviewStream* stream_ = nullptr;
    boost::shared_ptr<CamCoreSessionPreview> session_;  // set and cleared on the worker under sessionLock_
    mutable utils::ThreadMutex sessionLock_;
    std::shared_ptr<PreviewStreamCallback> callback_;
    utils::StreamId streamId_;
    mutable utils::ThreadMutex lock_;
    ApplicationSettings::IpCamera camera_;
    StreamQuality quality_ = STREAM_QUALITY_HIGH;
    bool preview_ = false;
    int sensitivity_ = -1;
    int soundThreshold_ = -1;
    std::vector<device_db::motion_detector::Rectangle> zones_;
};
