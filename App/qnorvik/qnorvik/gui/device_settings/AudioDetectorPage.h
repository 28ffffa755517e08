// AudioDetectorPage: the "Sound detector" tab of the device settings
// dialog. It switches a camera's sound detection on or off and sets its
// activation threshold (1..100, marked Low/Medium/High); its audio view
// plays the live preview's sound and draws the level with the threshold.
// For a DVR only the switch shows. A DVR whose channels differ opens with
// the switch partially checked until the user changes it. GUI thread only.
#pragma once

#include <memory>

#include <QWidget>

#include "qnorvik/SettingsConverter.h"

class AudioOutputWidget;

namespace Ui {
class AudioDetectorPage;
}

class AudioDetectorPage : public QWidget {
    Q_OBJECT

public:
    explicit AudioDetectorPage(QWidget* parent);
    ~AudioDetectorPage() override;

    void Init(const Settings::MotionDetector& detector, bool isDvr);
    // Only the threshold, the use flag and the mixed flag carry the page's
    // values; the rest is a default record.
    Settings::MotionDetector GetSettings() const;
    AudioOutputWidget* audioWidget() const;

public slots:
    void UpdateUseAudioDetection();
    void UpdateActiavtionThresholdLabeles();
    void OnAudioDeviceChanged(int index, int count);
    void SetHintLabel(const QString& text);

signals:
    void UpdateSensitivity(int threshold);
    void LinkActivated(const QString& target);

private:
    std::unique_ptr<Ui::AudioDetectorPage> ui_;
};
