// CameraPreviewDialog: the modal window that shows one camera live with
// sound and lets the user pick the stream quality ("High", and "Medium",
// "Low", "Preview" where the camera has those streams); for a DVR/NVR it
// also switches between the channel cameras. Each change stops the preview
// and starts it again once the stop has completed; closing waits for the
// stop too. "Settings..." closes it with IsShowSettings() true. GUI thread
// only.
#pragma once

#include <memory>

#include <QDialog>
#include <QMetaType>

#include "qnorvik/ApplicationSettings.h"
#include "cc_streams/stream_params.h"

namespace Ui {
class CameraPreviewDialog;
}
class CameraPreviewManager;
class VideoOutputWidget;

struct StreamSettings {
    StreamQuality quality = STREAM_QUALITY_HIGH;
    bool preview = false;
};
Q_DECLARE_METATYPE(StreamSettings)
Q_DECLARE_METATYPE(ApplicationSettings::IpCamera)

class CameraPreviewDialog : public QDialog {
    Q_OBJECT

public:
    CameraPreviewDialog(const ApplicationSettings::IpCamera& camera, bool showSettingsButton, QWidget* parent);
    CameraPreviewDialog(const ApplicationSettings::Dvr& dvr, const ApplicationSettings& settings,
                        bool showSettingsButton, QWidget* parent);
    ~CameraPreviewDialog() override;

    bool IsShowSettings() const { return showSettings_; }
    void done(int result) override;
    VideoOutputWidget* VideoWidget() const;
    CameraPreviewManager* Manager() const { return manager_; }

public slots:
    void OnSettings();
    void OnPreviewStarted(int result);
    void OnPreviewStopped();
    void ChangeCameraRight();
    void ChangeCameraLeft();
    void ChangeCameraByCombox(int index);
    void ChangeQualityByCombox(int index);

private:
    void SetupUi(const QString& title, bool showSettingsButton);
    void InitQualities();
    ApplicationSettings::IpCamera CurrentCamera() const;
    StreamSettings CurrentQuality() const;
    void Restart();
    void RunPreview();

    std::unique_ptr<Ui::CameraPreviewDialog> ui_;
    CameraPreviewManager* manager_ = nullptr;
    bool showSettings_ = false;
    int pendingResult_ = -1;
    ApplicationSettings::Dvr dvr_;
    ApplicationSettings settings_;
    bool restart_ = false;
    bool singleCamera_ = true;
    ApplicationSettings::IpCamera camera_;
};
