// DeviceSettingsDialog: the modal dialog in which the user edits one device
// (a webcam, an IP camera or a DVR/NVR; a DVR channel is edited as an IP
// camera): a name line with a use/don't-use button, the pages in tabs, OK
// and Cancel. SetSettings loads a model item (or a device record, kind -1
// for a found device whose kind is not known yet), exec() runs it, and
// after acceptance GetSettings writes the result back; what no page edits
// passes through unchanged. The General page is GeneralPage; the other
// tabs are RecordingPage, MotionDetectorPage, AudioDetectorPage,
// SchedulePage, PtzPage and, for IP cameras and webcams, the camera's own
// analytics settings (AnalyticsGeneral).
//
// A name holds at most 63 UTF-8 bytes (a name a device gives is cut at a
// character boundary). Cancel gives back the ids the dialog took for new
// channel cameras. GUI thread only.
#pragma once

#include <memory>
#include <vector>

#include <QDialog>
#include <QIcon>
#include <QValidator>

#include "qnorvik/ApplicationSettings.h"
#include "qnorvik/SettingsConverter.h"

class AnalyticsGeneral;
class AudioDetectorPage;
class CameraPreviewManager;
class GeneralPage;
class MotionDetectorPage;
class PtzPage;
class RecordingPage;
class SchedulePage;

namespace Ui {
class DeviceSettingsDialog;
}

// Refuses a text of more than limit UTF-8 bytes; never Intermediate.
class Utf8LenValidator : public QValidator {
    Q_OBJECT

public:
    Utf8LenValidator(quint64 limit, QObject* parent) : QValidator(parent), limit_(limit) {}
    State validate(QString& input, int& pos) const override;

private:
    quint64 limit_;
};

// The longest head of text that fits in limit UTF-8 bytes.
QString TruncateUtf8(const QString& text, int limit);

class DeviceSettingsDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kNameLimit = 63;

    DeviceSettingsDialog(ApplicationSettings* settings, QWidget* parent);
    ~DeviceSettingsDialog() override;

    void SetSettings(const Settings& settings);
    void SetSettings(const ApplicationSettings::WebCamera& webcam);
    // disabledChannel: a DVR channel that its DVR keeps among its disabled
    // streams; its pages are shown disabled and it is never previewed.
    void SetSettings(const ApplicationSettings::IpCamera& camera, bool disabledChannel = false);
    void SetSettings(const ApplicationSettings::Dvr& dvr);
    // The names of devices listed beside the settings' own (those the setup
    // wizard has not saved yet): an automatic name avoids them too, and a
    // name one of them or of the settings' devices has is pointed out
    // under the name field. Before SetSettings.
    void SetOtherDeviceNames(const QStringList& names);
    Settings GetSettings() const;
    void GetSettings(ApplicationSettings::WebCamera& webcam) const;
    void GetSettings(ApplicationSettings::IpCamera& camera) const;
    void GetSettings(ApplicationSettings::Dvr& dvr) const;
    template <class Record>
    void GetSettings(Record* record) const {
        GetSettings(*record);
    }
    int GetDeviceType() const;
    bool IsDisabledChannel() const;
    GeneralPage* generalPage() const { return general_; }
    RecordingPage* recordingPage() const { return recording_; }
    SchedulePage* schedulePage() const { return schedule_; }
    AudioDetectorPage* audioPage() const { return audio_; }
    MotionDetectorPage* motionPage() const { return motion_; }
    PtzPage* ptzPage() const { return ptz_; }

signals:
    void PreviewStateChanged(int state);

public slots:
    void OnAccepted();
    void OnUseCamera();
    void OnTabChanged(int index);
    void EditingCameraNameFinished();
    void OnChangedDeviceName(const QString& base = QString());
    void OnUpdateDeviceName(const QString& name);
    void OnTabLinkActivated(const QString& target);
    void UpdatePtzPage();
    void OnDeviceTypeChanged();
    void OnPreview();
    void OnPreviewStarted(int code);
    void OnPreviewStopped();
    void RestartPreview();
    void UpdateExcludeMotionZones();
    void done(int r) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The dialog as wide as its widest page and its tab row need: every tab
    // title in sight (no scroll arrows), and showing a tab never widens it.
    void FitTabs();
    bool ValidateFields();
    void CreatePreviewManager();
    // The tabs after General, in their order.
    std::vector<QWidget*> Pages() const;
    QString GenerateNewName(const QString& base) const;
    void SetUseDevice(bool use);
    void SetName(const QString& name);
    // The hint under the name field, shown while another device has it.
    void ShowNameTaken();

    std::unique_ptr<Ui::DeviceSettingsDialog> ui_;
    ApplicationSettings* settings_;
    QIcon inUseIcon_, notInUseIcon_;
    bool nameSetByUser_ = true;
    QStringList otherNames_;
    int pendingResult_ = -1;
    bool previewRunning_ = false;
    CameraPreviewManager* preview_ = nullptr;
    Settings record_;
    GeneralPage* general_;
    RecordingPage* recording_;
    MotionDetectorPage* motion_;
    AudioDetectorPage* audio_;
    SchedulePage* schedule_;
    PtzPage* ptz_;
    AnalyticsGeneral* analytics_;
};
