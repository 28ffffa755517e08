// A DVR/NVR's channel cameras brought in line with the channels it reports:
// cameras of channels still there are refreshed, new channels get cameras,
// cameras of channels gone are set aside as disabled ones (and come back,
// the same records, when their channels do). The channel work runs on
// copies, on a worker during a full update; ids are drawn and the device
// archive composed on the GUI thread when a result is applied, so a run
// dropped after Escape takes no id and leaves the settings alone.
#include "device_settings/GeneralPagePrivate.h"
#include "wizard/AsyncUpdater.h"

namespace {

QString Text(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

void UpdateDvrChannel(ApplicationSettings::IpCamera& camera, const std::string& channelId,
                      const boost::shared_ptr<introspection::DvrUpdater>& dvr) {
    const introspection::CameraDescription d = dvr->UpdateChannel(channelId).first;
    camera.streamHigh.url = Text(d.urls.video);
    camera.streamMedium.url = Text(d.urls.video_medium);
    camera.streamLow.url = Text(d.urls.video_low);
    camera.streamPreview.url = Text(d.urls.video_preview);
    camera.ptzUrl = Text(d.ptz);
    camera.audioUrl = Text(d.audio);
    camera.customDevInfoType = Text(d.custom_device_info);
    if (!d.md.empty()) camera.motionDetector.mdType = d.md;
    static const char* const kTransports[] = {"auto", "udp", "tcp"};
    if (d.urls.transport >= 0 && d.urls.transport <= 2)
        camera.rtspTransport = QString::fromLatin1(kTransports[d.urls.transport]);
}

DvrSubdevicesUpdater::DvrSubdevicesUpdater(const utils::StringPairList& dictionary,
                                           const boost::shared_ptr<introspection::DvrUpdater>& dvr,
                                           GeneralPage::Cameras cameras, GeneralPage::Cameras detached,
                                           int channelCount, const QString& manufacturer, const QString& model,
                                           const utils::EntityId& dvrId, const utils::EntityId& defaultArchiveId)
    : dictionary_(dictionary),
      dvr_(dvr),
      cameras_(std::move(cameras)),
      channelCount_(channelCount),
      manufacturer_(manufacturer),
      model_(model),
      dvrId_(dvrId),
      defaultArchiveId_(defaultArchiveId) {
    for (auto& e : detached) cameras_.emplace(e.first, std::move(e.second));  // the enabled record wins on equal keys
}

DvrChannelsResult DvrSubdevicesUpdater::Update() const {
    DvrChannelsResult result;
    if (!dvr_) return result;
    result.code = dvr_->Update(dictionary_);
    if (result.code != introspection::Ok) return result;
    return UpdateSubdevices();
}

DvrChannelsResult DvrSubdevicesUpdater::UpdateSubdevices() const {
    GeneralPage::Cameras cameras = cameras_;
    return Match(&cameras);
}

DvrChannelsResult DvrSubdevicesUpdater::TakeSubdevices() && { return Match(&cameras_); }

DvrChannelsResult DvrSubdevicesUpdater::Match(GeneralPage::Cameras* cameras) const {
    DvrChannelsResult result;
    result.code = introspection::Ok;
    std::uint32_t count = static_cast<std::uint32_t>(std::max(channelCount_, 0));
    if (count == 0) {
        const auto info = dvr_->GetDeviceInfo();
        if (info.second && !info.first.channels.empty()) count = info.first.channels.front();
    }
    std::vector<std::string> ids = dvr_->ChannelsId(count);
    for (auto& e : *cameras) {
        const std::string key = e.first.toStdString();
        const auto at = std::find(ids.begin(), ids.end(), key);
        if (at == ids.end()) {
            result.detached.emplace_hint(result.detached.end(), e.first, std::move(e.second));
            continue;
        }
        ApplicationSettings::IpCamera& camera = e.second;
        UpdateDvrChannel(camera, key, dvr_);
        if (!camera.archiveId.IsValid()) camera.archiveId = defaultArchiveId_;
        result.cameras.emplace_hint(result.cameras.end(), e.first, std::move(camera));
        ids.erase(at);
    }
    for (const std::string& id : ids) {
        ApplicationSettings::IpCamera camera;
        camera.archiveId = defaultArchiveId_;
        camera.dvrId = dvrId_;
        camera.manufacturer = manufacturer_;
        camera.model = model_;
        camera.name = GeneralPage::tr("Camera %1").arg(result.cameras.size() + 1);
        UpdateDvrChannel(camera, id, dvr_);
        result.cameras[Text(id)] = std::move(camera);
    }
    return result;
}

DvrSubdevicesUpdater GeneralPagePrivate::MakeSubdevicesUpdater(
    const utils::StringPairList& dictionary, const boost::shared_ptr<introspection::DvrUpdater>& dvr,
    int channelCount, bool take) {
    utils::EntityId defaultArchive;
    for (const auto& a : settings->archives)
        if (a.second.IsDefaultArchive()) {
            defaultArchive = a.first;
            break;
        }
    if (!defaultArchive.IsValid()) {
        // Made with the default settings when it is missing.
        ApplicationSettings::Archive& fallback = settings->archives[ApplicationSettings::kDefaultArchiveId];
        if (!fallback.id.IsValid()) fallback = ApplicationSettings::Archive::DefaultArchiveSettings();
        defaultArchive = ApplicationSettings::kDefaultArchiveId;
    }
    // Taken (the fast path, whose result always replaces them) or copied.
    return DvrSubdevicesUpdater(dictionary, dvr, take ? std::move(channelCameras) : channelCameras,
                                take ? std::move(detachedCameras) : detachedCameras, channelCount,
                                ui->manufCB->currentText(), ui->modelCB->currentText(), device.id, defaultArchive);
}

void GeneralPagePrivate::ApplyChannels(DvrChannelsResult result,
                                       const boost::shared_ptr<introspection::DvrUpdater>& dvr) {
    channelCameras = std::move(result.cameras);
    detachedCameras = std::move(result.detached);
    std::map<utils::EntityId, std::string> streams;
    for (auto& e : channelCameras) {
        ApplicationSettings::IpCamera& camera = e.second;
        if (!camera.id.IsValid()) camera.id = settings->general.cameraIds.GenerateId();
        streams[camera.id] = e.first.toStdString();
    }
    const std::string archive = dvr->UpdateArchive(streams).first;
    archiveUrl = UpdateArchiveUrl(Text(archive), archiveUrl);
    emit q->ExternalArchiveSupported(archiveUrl);
}

introspection::UpdateResult GeneralPagePrivate::AsyncUpdateDvrDescription(
    boost::shared_ptr<introspection::DvrUpdater> dvr, const utils::StringPairList& dictionary, int channelCount,
    QWidget* parent) {
    const DvrSubdevicesUpdater run = MakeSubdevicesUpdater(dictionary, dvr, channelCount, false);
    DvrChannelsResult result;
    if (!RunBehindBusyDialog<DvrChannelsResult>([run]() { return run.Update(); }, [dvr]() { dvr->Cancel(); },
                                                parent, &result))
        return introspection::NotFinished;
    if (result.code == introspection::Ok) ApplyChannels(std::move(result), dvr);
    return result.code;
}

void GeneralPagePrivate::UpdateDvrSubdevicesDescription(boost::shared_ptr<introspection::DvrUpdater> dvr,
                                                        int channelCount) {
    if (!dvr) return;
    ApplyChannels(MakeSubdevicesUpdater(utils::StringPairList(), dvr, channelCount, true).TakeSubdevices(), dvr);
}
