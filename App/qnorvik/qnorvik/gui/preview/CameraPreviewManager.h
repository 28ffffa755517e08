// CameraPreviewManager: what a dialog holds to show one camera live. It
// owns the preview control and its callback, and moves what the core
// delivers into the views: pictures (with their motion grid) into a
// VideoOutputWidget, PCM into an AudioOutputWidget or, without one, into
// the video view's sound output, the sound level into the audio view's
// meter. A preview that announces no stream within the video time-out
// (20000 ms; tests shorten it) is stopped and the view shows "Video not
// available", as after a failed start or while the server runs. Until its
// first picture, the view says why the camera's source fails as soon as the
// core knows it ("Video not available: 401 Unauthorized"), while the
// source keeps trying.
//
// The core's reader thread only copies into a queue of 10 elements (the
// newest dropped when full) and a bounded PCM buffer; a thread of the
// desktop's worker pool takes the queue and hands the latest picture over
// to the GUI thread, where the views are changed: a slow GUI sees the newest picture, never a backlog.
// Every Start empties the queue, and what a previous preview still
// delivers is not shown.
#pragma once

#include <memory>
#include <vector>

#include <QObject>
#include <boost/shared_ptr.hpp>

#include "cc_cdi/motion_zones.h"
#include "cc_streams/stream_params.h"
#include "qnorvik/ApplicationSettings.h"

class AudioOutputWidget;
class CamCoreSessionPreview;
class VideoOutputWidget;

class CameraPreviewManager : public QObject {
    Q_OBJECT

public:
    static constexpr int kDefaultVideoTimeoutMs = 20000;
    // How often a preview asks the core for its camera's health.
    static constexpr int kFailurePollMs = 500;
    // PCM waiting for the GUI thread beyond this many bytes is dropped.
    static constexpr size_t kMaxPendingPcm = 32768;

    CameraPreviewManager(VideoOutputWidget* video, AudioOutputWidget* audio, QObject* parent);
    ~CameraPreviewManager() override;

    void Start(const ApplicationSettings::IpCamera& camera, StreamQuality quality, bool preview);
    void Stop();
    void UpdateExcludeMotionZones(const std::vector<device_db::motion_detector::Rectangle>& zones);
    void SetVideoOutput(VideoOutputWidget* video);
    // The core running this preview, held while the caller uses it (PTZ
    // commands); empty while no preview runs.
    boost::shared_ptr<CamCoreSessionPreview> Session() const;

    // The time-out of managers made from now on (0: the default).
    static void SetVideoTimeoutMs(int ms);

    class Private;

signals:
    void Started(int result);
    void Stopped();

public slots:
    void UpdateSensitivity(int sensitivity);
    void UpdateAudioSensitivity(int threshold);
    void OnCompleteAsyncOperation(int operation, int result);
    void OnStreamInfo();
    void OnNewVideoFrame();
    void OnNewAudioFrame();
    void OnGetVideoFrameInfoTimeout();
    void OnNewAudioDetectionInfo();

private slots:
    void ShowSourceFailure();
    void DeliverPicture();
    void DeliverSound();

private:
    void ShowNotAvailable(const QString& why = QString());
    // Why the camera is not well, from its health in the core, in the user's
    // words with its address; empty while it plays.
    QString SourceFailure() const;

    std::unique_ptr<Private> d_;
};
