// GeneralPage: the "General" tab of the device settings dialog. For the
// device being edited it shows the manufacturer and model (from the model
// lists and the ONVIF source of the introspection factory), a DVR/NVR's
// channel count, the connection (host, user, password) and the main stream
// URL they compose, the audio source and the advanced settings the model
// offers. "Update configuration" asks the device (or the model list) for
// its description behind a busy dialog and fills the stream URLs, audio,
// PTZ and motion detection from it; a device whose kind is not known yet
// is found to be a camera or a DVR/NVR that way. A DVR/NVR's channels
// become IP camera records that keep their ids and names across updates.
//
// Texts from devices and model lists are shown as plain text; URLs go to
// the log with their passwords hidden. Copy URL and Open in browser never
// carry the user information. GUI thread only; the device queries run on
// the desktop's worker pool (wizard/AsyncUpdater.h).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QString>
#include <QWidget>

#include "qnorvik/SettingsConverter.h"
#include "utils/string_pair_list.h"

class GeneralPagePrivate;

namespace Ui {
class GeneralPage;
}

// The preview states a settings dialog reports to its pages.
namespace PreviewStates {
enum PreviewState { Restarting = 0, Started = 1, Stopped = 2 };
}

class GeneralPage : public QWidget {
    Q_OBJECT

public:
    typedef std::map<QString, ApplicationSettings::IpCamera> Cameras;

    GeneralPage(ApplicationSettings* settings, QWidget* parent);
    ~GeneralPage() override;

    void Init(const Settings& settings);
    Settings::Device GetDeviceSettings() const;
    Settings::Video GetVideoSettings() const;
    Settings::Audio GetAudioSettings() const;
    Settings::Advanced GetAdvancedSettings() const;
    Settings::EdgeArchive GetArchiveSettings() const;
    std::pair<Cameras, Cameras> GetSubDevicesSettings() const;
    // The PTZ URL and motion detector type the last description gave.
    std::string PtzUrl() const;
    std::string MotionDetectorType() const;

    QString NewDeviceName(const std::vector<ApplicationSettings::IpCamera>& others, const QString& base) const;
    QString NewDeviceName(const std::vector<ApplicationSettings::Dvr>& others, const QString& base) const;
    bool IsKnowManufacturer() const;
    bool ValidateFields();
    bool CheckDeviceInValidState();
    void OnReject();

    // Where the page's model list comes from; empty (the default): the
    // factory's own list beside the program. Applies to pages made later.
    static void SetModelListPath(const std::string& path);

public slots:
    void OnPreviewStateChanged(int state);
    void OnPtzChanged(const QString& url);
    void OnManufacturerChanged(int channels = -1);
    void OnModelChanged(int channels = -1);
    void OnUrlComponentChanged();
    void OnEditUrl();
    void OnCopyUrl();
    void OnOpenUrlInBrowser();
    void OnChannelsChanged(int index);
    int OnUpdateInfo();
    void OnUpdateSpecificPort(const QString& text);
    void OnUpdateUsePreviewStream(bool on);
    void OnUpdateSpecificUseHttps(bool on);
    void ResetUrls();

signals:
    void ChangeDeviceName();
    void UpdateDeviceName(const QString& name);
    void AudioEnabled(bool enabled);
    void AudioDeviceChanged(int current, int count);
    void PtzUrlChanged(const QString& url);
    void MdChanged(bool hasDetector, bool hasType, const std::string& mdType);
    void UrlsChanged();
    void OnPreview();
    void ChannelsChanged();
    void DeviceTypeChanged();
    void ExternalArchiveSupported(QString url);
    void ConnectParamsChanged(const utils::StringPairList& parameters);

private:
    friend class GeneralPagePrivate;
    std::unique_ptr<GeneralPagePrivate> d_;
    std::unique_ptr<Ui::GeneralPage> ui_;
};
