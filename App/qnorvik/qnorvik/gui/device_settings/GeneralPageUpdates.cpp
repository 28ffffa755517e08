// How the General page learns about the device: it picks the camera or
// recorder updater for the chosen maker and model, hands it the address and
// login as they are typed (a quick update without network traffic), runs the
// full update behind the busy dialog when asked, and fills its fields from
// what the updater found.
#include <QFont>
#include <QMainWindow>
#include <QMessageBox>
#include <QUrl>

#include "device_settings/ConnectionDictionary.h"
#include "device_settings/GeneralPagePrivate.h"
#include "startup/Log.h"
#include "utils/url.h"
#include "velmora/paths.h"
#include "window/RosterWindow.h"
#include "wizard/AsyncUpdater.h"
#include "wizard/DeviceLookupDialog.h"

namespace {

template <class T>
T* NearestParent(const QObject* o) {
    for (QObject* p = o ? o->parent() : nullptr; p; p = p->parent())
        if (auto* t = qobject_cast<T*>(p)) return t;
    return nullptr;
}

QString Scheme(const QString& url) { return QUrl::fromEncoded(url.toUtf8(), QUrl::TolerantMode).scheme(); }

template <class Description>
bool HasMotionDetector(const Description& d, const QString& url) {
    const QString scheme = Scheme(url);
    if (scheme == QLatin1String("microdigital") || scheme == QLatin1String("smt")) return true;
    return d.md == "@embedded";
}

QString Text(const std::string& s) { return QString::fromStdString(s); }

Settings::Video Video(const introspection::VideoStreamUrls& urls) {
    Settings::Video v;
    v.urlHigh = Text(urls.video);
    v.urlMedium = Text(urls.video_medium);
    v.urlLow = Text(urls.video_low);
    v.urlPreview = Text(urls.video_preview);
    return v;
}

}  // namespace

QWidget* GeneralPagePrivate::BusyDialogParent() const {
    if (q->isVisible()) return q;
    if (auto* d = NearestParent<QDialog>(q)) return d;
    return NearestParent<QMainWindow>(q);
}

QWidget* GeneralPagePrivate::ErrorBoxParent() const {
    if (q->isVisible()) return q;
    if (auto* d = NearestParent<DeviceLookupDialog>(q)) return d;
    return NearestParent<RosterWindow>(q);
}

std::string GeneralPagePrivate::ModelKey(const QString& model) const {
    return model == GeneralPage::tr("<Default>") ? std::string() : model.toStdString();
}

utils::StringPairList GeneralPagePrivate::MakeDictionary() const {
    ConnectionFields f;
    f.kind = device.type;
    f.host = ui->hostEdit->text().toStdString();
    f.user = device.user.toStdString();
    f.password = device.password.toStdString();
    f.id = device.id;
    f.httpPort = device.specificControlPort;
    f.https = device.specificControlHttps;
    f.usePort = ui->portChB->isChecked();
    f.port = ui->portEdit->text().toStdString();
    f.channel = ui->channelEdit->text().toStdString();
    return MakeConnectionDictionary(f);
}

introspection::CameraDescription GeneralPagePrivate::MakeCameraDescripion(
    const std::string& video, const std::string& medium, const std::string& low, const std::string& preview,
    const std::string& audio, const std::string& ptz, const std::string& md, const std::string& archive) const {
    introspection::CameraDescription d;
    d.urls.transport = introspection::Unset;
    d.urls.video = video;
    d.urls.video_medium = medium;
    d.urls.video_low = low;
    d.urls.video_preview = preview;
    d.audio = audio;
    d.ptz = ptz;
    d.md = md;
    d.archive = archive;
    return d;
}

introspection::CameraDescription GeneralPagePrivate::MakeCameraDescripionWithVideoAndAudio(
    const std::string& ptz, const std::string& md, const std::string& archive) const {
    return MakeCameraDescripion(video.urlHigh.toStdString(), video.urlMedium.toStdString(),
                                video.urlLow.toStdString(), video.urlPreview.toStdString(),
                                audio.audioUrl.toStdString(), ptz, md, archive);
}

introspection::DvrDescription GeneralPagePrivate::MakeShortDvrDescripion(const std::string& videoUrl,
                                                                         const std::string& md,
                                                                         int channels) const {
    introspection::DvrDescription d;
    d.urls.transport = introspection::Unset;
    d.urls.video = videoUrl;
    d.md = md;
    d.channels.push_back(static_cast<std::uint32_t>(channels));
    return d;
}

introspection::DvrDescription GeneralPagePrivate::MakeFullDvrDescripion(const std::string& md, int channels) const {
    introspection::DvrDescription d = MakeShortDvrDescripion(video.urlHigh.toStdString(), md, channels);
    d.urls.video_medium = video.urlMedium.toStdString();
    d.urls.video_low = video.urlLow.toStdString();
    d.urls.video_preview = video.urlPreview.toStdString();
    d.archive = archiveUrl.toStdString();
    d.first_channel = firstChannel;
    return d;
}

bool GeneralPagePrivate::StreamHostIsOther() const {
    if (device.type != 0 || device.ip.isEmpty()) return false;
    const QUrl main = QUrl::fromEncoded(video.urlHigh.toUtf8(), QUrl::TolerantMode);
    return !main.host().isEmpty() && main.host() != device.ip;
}

void GeneralPagePrivate::UpdateIntrospector(const QString& manufacturer, const QString& model) {
    const std::string modelKey = ModelKey(model), manufacturerKey = manufacturer.toStdString();
    const std::string backend = advanced.backendProtocol.toStdString();
    if (!isDvrMode) {
        const boost::shared_ptr<introspection::CameraUpdater> previous = cameraUpdater;
        const introspection::CameraDescription base =
            previous ? MakeCameraDescripion("", "", "", "", "", "", "", "")
                     : MakeCameraDescripionWithVideoAndAudio(ptzUrl, motionDetectorType, archiveUrl.toStdString());
        cameraUpdater = factory->CameraUpdater(manufacturerKey, modelKey,
                                               introspection::MakeCustomIntrospector(base, {}, StreamHostIsOther()));
        customUpdaterInUse = !cameraUpdater;
        if (!cameraUpdater) {
            introspection::CameraDescription fallback;
            if (!previous) {
                fallback = MakeCameraDescripionWithVideoAndAudio(ptzUrl, motionDetectorType, "");
            } else {
                const auto info = previous->GetDeviceInfo();
                fallback = MakeCameraDescripion(video.urlHigh.isEmpty() ? "rtsp:///" : video.urlHigh.toStdString(),
                                                video.urlMedium.toStdString(), video.urlLow.toStdString(),
                                                video.urlPreview.toStdString(), "",
                                                info.second ? info.first.ptz : "", "", "");
            }
            cameraUpdater = introspection::MakeCustomIntrospector(fallback, {}, StreamHostIsOther());
        }
        if (!backend.empty()) {
            auto other = factory->CameraUpdater(backend, "", cameraUpdater);
            if (other) cameraUpdater = other;
        }
        return;
    }
    const introspection::DvrDescription base = dvrUpdater ? MakeShortDvrDescripion("", "", 0)
                                                          : MakeFullDvrDescripion(motionDetectorType, device.channels);
    dvrUpdater = factory->DvrUpdater(manufacturerKey, modelKey, introspection::MakeCustomDvrIntrospector(base, {}));
    if (!backend.empty()) {
        auto other = factory->DvrUpdater(backend, "", dvrUpdater);
        if (other) dvrUpdater = other;
    }
}

utils::StringPairList GeneralPagePrivate::TakeConnectionFields() {
    device.ip = ui->hostEdit->text();
    device.user = ui->usernameEdit->text();
    device.password = ui->passwordEdit->text();
    const utils::StringPairList dictionary = MakeDictionary();
    emit q->ConnectParamsChanged(dictionary);
    return dictionary;
}

void GeneralPagePrivate::FastUpdateDescription(boost::shared_ptr<introspection::CameraUpdater> camera,
                                               boost::shared_ptr<introspection::DvrUpdater> dvr) {
    const utils::StringPairList dictionary = TakeConnectionFields();
    if (!isDvrMode) {
        if (camera) camera->FastUpdate(dictionary);
        return;
    }
    if (!dvr) return;
    dvr->FastUpdate(dictionary);
    if (device.type == 2 && !factory->HasNoInstantUpdateDvr(ui->manufCB->currentText().toStdString()))
        UpdateDvrSubdevicesDescription(dvr, device.channels);
}

introspection::UpdateResult GeneralPagePrivate::UpdateDescription(
    boost::shared_ptr<introspection::CameraUpdater> camera, boost::shared_ptr<introspection::DvrUpdater> dvr) {
    const utils::StringPairList dictionary = TakeConnectionFields();
    if (!isDvrMode) {
        if (!camera) return introspection::NotFinished;
        return AsyncUpdater::Run(camera, dictionary, BusyDialogParent());
    }
    if (device.type != 2 || !dvr) return introspection::NotFinished;
    const int count = static_cast<int>(ui->channelsCB->currentText().toUInt());
    return AsyncUpdateDvrDescription(dvr, dictionary, count, BusyDialogParent());
}

void GeneralPagePrivate::UpdateDeviceInfo(boost::shared_ptr<introspection::CameraUpdater> camera,
                                          boost::shared_ptr<introspection::DvrUpdater> dvr) {
    const auto selectTransport = [this](int transport) {
        if (transport == introspection::Unset) return;
        const int last = ui->rtspTransportCB->count() - 1;
        ui->rtspTransportCB->setCurrentIndex(std::max(0, std::min(transport, last)));
    };
    if (device.type == 0 && camera && !isDvrChannel) {
        const auto info = camera->GetDeviceInfo();
        if (info.second) {
            const introspection::CameraDescription& d = info.first;
            emit q->UpdateDeviceName(Text(d.name));
            video = Video(d.urls);
            audio.audioUrl = Text(d.audio);
            archiveUrl = UpdateArchiveUrl(Text(d.archive), archiveUrl);
            device.customDevInfoType = Text(d.custom_device_info);
            selectTransport(d.urls.transport);
            ui->urlEdit->setText(Text(velmora::ConvertToPreviewUrl(video.urlHigh.toStdString())));
            emit q->PtzUrlChanged(Text(d.ptz));
            emit q->MdChanged(HasMotionDetector(d, video.urlHigh), !d.md.empty(), d.md);
            emit q->ExternalArchiveSupported(archiveUrl);
        }
    } else if (device.type == 0) {
        if (dvr) {
            const auto info = dvr->GetDeviceInfo();
            if (info.second) {
                ui->urlEdit->setText(Text(velmora::ConvertToPreviewUrl(video.urlHigh.toStdString())));
                emit q->MdChanged(HasMotionDetector(info.first, video.urlHigh), !info.first.md.empty(),
                                  info.first.md);
            }
        }
    } else if (device.type == 2 && dvr) {
        const auto info = dvr->GetDeviceInfo();
        if (info.second) {
            const introspection::DvrDescription& d = info.first;
            emit q->UpdateDeviceName(Text(d.name));
            video = Video(d.urls);
            firstChannel = d.first_channel;
            selectTransport(d.urls.transport);
            emit q->MdChanged(HasMotionDetector(d, video.urlHigh), !d.md.empty(), d.md);
        }
    }
    emit q->UrlsChanged();
}

void GeneralPagePrivate::UpdateChannelsInfo(boost::shared_ptr<introspection::DvrUpdater> dvr) {
    if (device.type != 2 || !dvr) return;
    const auto info = dvr->GetDeviceInfo();
    if (!info.second) return;
    const bool was = ui->channelsCB->blockSignals(true);
    ui->channelsCB->clear();
    const std::vector<std::uint32_t>& counts = info.first.channels;
    for (size_t i = 0; i < counts.size(); ++i) {
        ui->channelsCB->addItem(QString::number(counts[i]), static_cast<int>(i));
        if (counts[i] != 0 && (counts[i] & (counts[i] - 1)) == 0) {
            QFont bold = ui->channelsCB->font();
            bold.setWeight(75);
            ui->channelsCB->setItemData(static_cast<int>(i), bold, Qt::FontRole);
        }
    }
    // A DVR whose identity is locked keeps its channel count.
    ui->channelsCB->setEnabled(ui->channelsCB->count() > 1 && identityLock != 2);
    ui->channelsCB->blockSignals(was);
}

void GeneralPagePrivate::UpdateDeviceInformationImpl(boost::shared_ptr<introspection::CameraUpdater> camera,
                                                     boost::shared_ptr<introspection::DvrUpdater> dvr,
                                                     int channelCount) {
    UpdateDeviceInfo(camera, dvr);
    UpdateShowAdvSettings();
    UpdateShowUpdateButton();
    openInBrowserAction->setVisible(IsJpeg(video.urlHigh));
    UpdateChannelsInfo(dvr);
    if (channelCount != -1) {
        const int at = ui->channelsCB->findText(QString::number(channelCount), Qt::MatchExactly);
        ui->channelsCB->setCurrentIndex(at >= 0 ? at : 0);
    }
    q->OnChannelsChanged(ui->channelsCB->currentIndex());
}

void GeneralPagePrivate::ShowUpdateError(introspection::UpdateResult result) {
    QWidget* parent = ErrorBoxParent();
    if (result == introspection::AuthError) {
        QMessageBox::warning(parent, QStringLiteral("Koravel Server"), GeneralPage::tr("Incorrect username or password"),
                             QMessageBox::Ok);
    } else if (result == introspection::ServiceUnavailable || result == introspection::MediaError ||
               result == introspection::NotFinished) {
        QMessageBox::critical(parent, QStringLiteral("Koravel Server"),
                              GeneralPage::tr("ONVIF is not supported by the device or device settings are "
                                              "incorrect.\nPlease check the device settings and try again."),
                              QMessageBox::Ok);
    }
}

int GeneralPagePrivate::OnUpdateInfo() {
    const int kind = device.type;
    if (kind != -1 && kind != 0 && kind != 2) return 0;
    const QString host = ui->hostEdit->text();
    if (kind == 0 || kind == 2) {
        const QString name = advanced.backendProtocol.isEmpty() ? ui->manufCB->currentText() : advanced.backendProtocol;
        const bool full = kind == 0 ? factory->HasNoInstantUpdateCamera(name.toStdString())
                                    : factory->HasNoInstantUpdateDvr(name.toStdString());
        if (!full) return 0;
        const introspection::UpdateResult result = UpdateDescription(cameraUpdater, dvrUpdater);
        QNORVIK_LOG(Info) << "GeneralPage: update of " << name.toStdString() << " at host " << host.toStdString()
                          << " gave " << static_cast<int>(result) << ", main stream "
                          << utils::PrepareUrlForLogging(video.urlHigh.toStdString());
        if (result != introspection::Ok) {
            // An abandoned run has cancelled its updater for good: the next
            // update gets a fresh one.
            if (result == introspection::NotFinished) UpdateIntrospector(ui->manufCB->currentText(), ui->modelCB->currentText());
            ShowUpdateError(result);
            return result;
        }
        if (!advanced.backendProtocol.isEmpty()) {
            const auto camera = cameraUpdater;
            const auto dvr = dvrUpdater;
            ui->manufCB->setCurrentText("<" + advanced.backendProtocol + ">");
            cameraUpdater = camera;
            dvrUpdater = dvr;
            advanced.backendProtocol.clear();
            UpdateShowBackendSettings();
        }
        UpdateDeviceInformationImpl(cameraUpdater, dvrUpdater, -1);
        return 0;
    }

    // Kind not known yet: a camera probe and a recorder probe decide.
    const std::string manufacturer = ui->manufCB->currentText().toStdString();
    const std::string model = ModelKey(ui->modelCB->currentText());
    device.ip = host;
    device.user = ui->usernameEdit->text();
    device.password = ui->passwordEdit->text();
    const utils::StringPairList dictionary = MakeDictionary();
    const auto probeCamera = factory->CameraUpdater(manufacturer, model, {});
    introspection::UpdateResult cameraResult = introspection::NotFinished;
    bool cameraListsChannel = false;
    if (probeCamera) {
        cameraResult = AsyncUpdater::Run(probeCamera, dictionary, BusyDialogParent());
        if (cameraResult == introspection::Ok) cameraListsChannel = probeCamera->AvailableParameters().count("channel");
    }
    const auto probeDvr = factory->DvrUpdater(manufacturer, model, {});
    introspection::UpdateResult dvrResult = introspection::NotFinished;
    if (probeDvr) {
        const bool wasDvrMode = isDvrMode;
        device.type = 2;
        isDvrMode = true;
        dvrResult = UpdateDescription(probeCamera, probeDvr);
        device.type = kind;
        isDvrMode = wasDvrMode;
    }
    QNORVIK_LOG(Info) << "GeneralPage: probes of " << manufacturer << " at host " << host.toStdString()
                      << ": camera " << static_cast<int>(cameraResult) << ", recorder " << static_cast<int>(dvrResult);
    if (cameraResult != introspection::Ok && dvrResult != introspection::Ok) {
        ShowUpdateError(probeDvr ? dvrResult : cameraResult);
        return 0;
    }
    if (dvrResult == introspection::Ok && (cameraResult != introspection::Ok || cameraListsChannel)) {
        device.type = 2;
        isDvrChannel = false;
        isDvrMode = true;
    } else {
        device.type = 0;
        isDvrChannel = isDvrMode = device.dvrId.IsValid();
        // A camera has no channel cameras: the ids the recorder probe drew
        // for them go back.
        q->OnReject();
        channelCameras.clear();
        detachedCameras.clear();
    }
    UpdateDeviceInformationImpl(probeCamera, probeDvr, -1);
    emit q->DeviceTypeChanged();
    return 0;
}
