// MotionDetectorPage: the "Motion detector" tab of the device settings
// dialog. It chooses between the server's software motion detector and
// the camera's own, sets the sensitivity (1..100, marked Low/Medium/High)
// and edits the areas excluded from detection on the live preview
// (VideoOutputWidgetWithExcludeZones). For a DVR only the detector choice
// shows. Other fields of the detector record pass through. GUI thread only.
#pragma once

#include <memory>
#include <string>

#include <QWidget>

#include "qnorvik/SettingsConverter.h"
#include "utils/string_pair_list.h"

class VideoOutputWidgetWithExcludeZones;

namespace Ui {
class MotionDetectorPage;
}

class MotionDetectorPage : public QWidget {
    Q_OBJECT

public:
    explicit MotionDetectorPage(QWidget* parent);
    ~MotionDetectorPage() override;

    void Init(const Settings::MotionDetector& detector, bool isDvr, bool isDvrChannel);
    Settings::MotionDetector GetSettings() const;
    VideoOutputWidgetWithExcludeZones* videoWidget() const;

public slots:
    void UpdateSwMotionDetection(bool swPossible, bool cameraDetector, const std::string& detectorType);
    void OnConnectParamsChanged(const utils::StringPairList& parameters) { parameters_ = parameters; }
    void OnPreviewStateChanged(int state);
    void SetHintLabel(const QString& text);
    void ClearExcludeZones();
    void UpdateMdSensitivity(int sensitivity);
    void OpenCustomEventsDialog();
    void OnUpdateSwMotionDetection();
    void UpdateSensitivityLabeles();

signals:
    void UpdateSensitivity(int sensitivity);
    void LinkActivated(const QString& target);
    void NeedRestartPrevew();
    void ExternalMotionDetectorChanged(bool useCamera);

private:
    Settings::MotionDetector record_;
    Json::Value onvif_;
    bool isDvr_ = false, isDvrChannel_ = false;
    bool swPossible_ = false, cameraDetector_ = false;
    utils::StringPairList parameters_;
    std::unique_ptr<Ui::MotionDetectorPage> ui_;
};
