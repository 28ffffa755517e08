// The state of GeneralPage and the steps its sources share: the fields shown
// for each kind of device (GeneralPage.cpp), what the device's updater finds
// (GeneralPageUpdates.cpp), the URL menu, the checks on OK and the proposed
// names (GeneralPageTools.cpp) and a DVR/NVR's channel cameras
// (DvrChannelCameras.cpp). GUI thread only.
#pragma once

#include <set>

#include <QAction>
#include <QUrl>
#include <boost/shared_ptr.hpp>

#include "device_description/factory.h"
#include "device_settings/GeneralPage.h"
#include "ui_GeneralPage.h"

class QWidget;

// Channel cameras computed for a DVR/NVR. New records (and records without
// an id) carry an invalid id until the GUI thread draws ids for them.
struct DvrChannelsResult {
    introspection::UpdateResult code = introspection::NotFinished;
    GeneralPage::Cameras cameras;
    GeneralPage::Cameras detached;
};

// The channel work of one run, made on the GUI thread and run on a copy
// anywhere: it reads only what it holds.
class DvrSubdevicesUpdater {
public:
    DvrSubdevicesUpdater(const utils::StringPairList& dictionary,
                         const boost::shared_ptr<introspection::DvrUpdater>& dvr, GeneralPage::Cameras cameras,
                         GeneralPage::Cameras detached, int channelCount, const QString& manufacturer,
                         const QString& model, const utils::EntityId& dvrId, const utils::EntityId& defaultArchiveId);
    // Queries the device, then UpdateSubdevices(); a null updater gives 4.
    DvrChannelsResult Update() const;
    // The channel work alone, from what the updater already knows.
    DvrChannelsResult UpdateSubdevices() const;
    // The same, moving the cameras out of this updater.
    DvrChannelsResult TakeSubdevices() &&;

private:
    DvrChannelsResult Match(GeneralPage::Cameras* cameras) const;

    utils::StringPairList dictionary_;
    boost::shared_ptr<introspection::DvrUpdater> dvr_;
    GeneralPage::Cameras cameras_;
    int channelCount_;
    QString manufacturer_;
    QString model_;
    utils::EntityId dvrId_;
    utils::EntityId defaultArchiveId_;
};

// Refreshes one camera from the recorder's description of its channel.
void UpdateDvrChannel(ApplicationSettings::IpCamera& camera, const std::string& channelId,
                      const boost::shared_ptr<introspection::DvrUpdater>& dvr);

// The schemes of pictures served over HTTP.
bool IsJpeg(const QString& url);
// newUrl with the time-zone fix the user set on oldUrl carried over.
QString UpdateArchiveUrl(const QString& newUrl, const QString& oldUrl);

class GeneralPagePrivate {
public:
    GeneralPagePrivate(ApplicationSettings* settings, GeneralPage* page);

    // Form and kind rules.
    void SetupForm();
    void Init(const Settings& record);
    void ApplyKindRules();
    void GuiShowNetwork(bool showUrl, bool showHost);
    void ForceSetVideoUrl(const QString& high, const QString& medium, const QString& low, const QString& preview,
                          bool encoded);
    // The device's user name and password from a new stream URL that
    // carries its own; without them those the user typed stay. Both fields
    // show what the device now has (their signals blocked by the caller).
    void TakeUrlCredentials(const QUrl& url);
    void UpdateShowAdvSettings();
    void UpdateShowBackendSettings();
    void UpdateShowUpdateButton();
    void SetAudioInputDeviceSettings();
    void OnUpdateSpecificUseHttps(bool on);

    // Introspection.
    utils::StringPairList MakeDictionary() const;
    // The host, user and password fields into the device, then the
    // dictionary, announced.
    utils::StringPairList TakeConnectionFields();
    void UpdateIntrospector(const QString& manufacturer, const QString& model);
    // An IP camera whose main stream lies on another host than its address
    // (the IP field): its streams keep that host through later updates.
    bool StreamHostIsOther() const;
    introspection::CameraDescription MakeCameraDescripion(const std::string& video, const std::string& medium,
                                                          const std::string& low, const std::string& preview,
                                                          const std::string& audio, const std::string& ptz,
                                                          const std::string& md, const std::string& archive) const;
    introspection::CameraDescription MakeCameraDescripionWithVideoAndAudio(const std::string& ptz,
                                                                           const std::string& md,
                                                                           const std::string& archive) const;
    introspection::DvrDescription MakeShortDvrDescripion(const std::string& video, const std::string& md,
                                                         int channels) const;
    introspection::DvrDescription MakeFullDvrDescripion(const std::string& md, int channels) const;
    void FastUpdateDescription(boost::shared_ptr<introspection::CameraUpdater> camera,
                               boost::shared_ptr<introspection::DvrUpdater> dvr);
    introspection::UpdateResult UpdateDescription(boost::shared_ptr<introspection::CameraUpdater> camera,
                                                  boost::shared_ptr<introspection::DvrUpdater> dvr);
    void UpdateDeviceInfo(boost::shared_ptr<introspection::CameraUpdater> camera,
                          boost::shared_ptr<introspection::DvrUpdater> dvr);
    void UpdateChannelsInfo(boost::shared_ptr<introspection::DvrUpdater> dvr);
    void UpdateDeviceInformationImpl(boost::shared_ptr<introspection::CameraUpdater> camera,
                                     boost::shared_ptr<introspection::DvrUpdater> dvr, int channelCount);
    void ShowUpdateError(introspection::UpdateResult result);
    int OnUpdateInfo();
    QWidget* BusyDialogParent() const;
    QWidget* ErrorBoxParent() const;
    std::string ModelKey(const QString& model) const;

    // Channel cameras.
    introspection::UpdateResult AsyncUpdateDvrDescription(boost::shared_ptr<introspection::DvrUpdater> dvr,
                                                          const utils::StringPairList& dictionary, int channelCount,
                                                          QWidget* parent);
    void UpdateDvrSubdevicesDescription(boost::shared_ptr<introspection::DvrUpdater> dvr, int channelCount);
    DvrSubdevicesUpdater MakeSubdevicesUpdater(const utils::StringPairList& dictionary,
                                               const boost::shared_ptr<introspection::DvrUpdater>& dvr,
                                               int channelCount, bool take);
    void ApplyChannels(DvrChannelsResult result, const boost::shared_ptr<introspection::DvrUpdater>& dvr);

    GeneralPage* q;
    Ui::GeneralPage* ui = nullptr;
    ApplicationSettings* settings;

    Settings::Device device;
    Settings::Video video;
    Settings::Audio audio;
    Settings::Advanced advanced;
    QString archiveUrl;
    int firstChannel = 0;
    GeneralPage::Cameras channelCameras;
    GeneralPage::Cameras detachedCameras;
    size_t initialChannelCount = 0;
    GeneralPage::Cameras initialCameras;
    utils::EntityId largestInitialCameraId;
    std::string motionDetectorType;
    std::string ptzUrl;
    int identityLock = 2;

    QAction* previewAction = nullptr;
    QAction* editUrlAction = nullptr;
    QAction* copyUrlAction = nullptr;
    QAction* openInBrowserAction = nullptr;

    bool advancedAvailable = true;
    bool isDvrMode = false;
    bool isDvrChannel = false;
    std::unique_ptr<introspection::Factory> factory;
    boost::shared_ptr<introspection::CameraUpdater> cameraUpdater;
    boost::shared_ptr<introspection::DvrUpdater> dvrUpdater;
    bool customUpdaterInUse = true;
    bool resetUrlsOnManufacturerChange = true;
};
