// What the General page does around its stream URL (edit it, copy it, open
// it in a browser, take over the PTZ URL), what it checks before the dialog
// applies, what it gives back on Cancel and the name it proposes for a new
// camera or recorder.
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QMainWindow>
#include <QMessageBox>
#include <QUrl>

#include "device_settings/GeneralPagePrivate.h"
#include "device_settings/SubstreamEditDialog.h"
#include "device_settings/ValidationMarks.h"
#include "startup/Log.h"

namespace {

// The schemes for which a host is required (prefixes: https, rtsps and
// http-mjpeg are covered too).
const char* const kWhiteListPrefixes[] = {"http",         "rtsp",     "jpeg", "mjpeg",     "dahua-bridge",
                                          "microdigital", "pkst-tcp", "ums",  "dlink-acs", "smt",
                                          "asf",          "ambarella", "s2l-iav", "ccinput"};

QUrl Parse(const QString& url) { return QUrl::fromEncoded(url.toUtf8(), QUrl::TolerantMode); }

bool UrlPatternChanged(const QUrl& a, const QUrl& b) {
    return a.scheme() != b.scheme() || a.path(QUrl::FullyDecoded) != b.path(QUrl::FullyDecoded) ||
           a.query() != b.query() || a.fragment() != b.fragment();
}

bool UrlUserDataChanged(const QUrl& high, const QUrl& other) {
    return high.host(QUrl::FullyDecoded) != other.host(QUrl::FullyDecoded) || high.userName() != other.userName() ||
           high.password() != other.password();
}

template <class T>
T* NearestParent(const QObject* o) {
    for (QObject* p = o ? o->parent() : nullptr; p; p = p->parent())
        if (auto* t = qobject_cast<T*>(p)) return t;
    return nullptr;
}


}  // namespace

void GeneralPage::OnEditUrl() {
    const Settings::Video before = d_->video;
    const QUrl was[4] = {Parse(before.urlHigh), Parse(before.urlMedium), Parse(before.urlLow),
                         Parse(before.urlPreview)};
    Settings::Video edited = before;
    SubstreamEditDialog dialog(this);
    if (!dialog.Execute(&edited, &d_->advanced.showSubstreamsSettings, &d_->advanced.syncSubstreams)) return;
    d_->ForceSetVideoUrl(edited.urlHigh, edited.urlMedium, edited.urlLow, edited.urlPreview, true);
    const Settings::Video& v = d_->video;
    const QUrl now[4] = {Parse(v.urlHigh), Parse(v.urlMedium), Parse(v.urlLow), Parse(v.urlPreview)};
    const QString* others[3] = {&v.urlMedium, &v.urlLow, &v.urlPreview};
    bool leftModel = false;
    for (int i = 0; i < 4; ++i) leftModel = leftModel || UrlPatternChanged(was[i], now[i]);
    for (int i = 0; i < 3; ++i)
        leftModel = leftModel || (!others[i]->isEmpty() && UrlUserDataChanged(now[0], now[i + 1]));
    if (!leftModel) {
        if (d_->customUpdaterInUse) d_->UpdateIntrospector(ui_->manufCB->currentText(), ui_->modelCB->currentText());
        d_->FastUpdateDescription(d_->cameraUpdater, d_->dvrUpdater);
        d_->UpdateDeviceInformationImpl(d_->cameraUpdater, d_->dvrUpdater, -1);
        return;
    }
    d_->resetUrlsOnManufacturerChange = false;
    ui_->manufCB->setCurrentIndex(0);
    OnModelChanged(-1);
}

void GeneralPage::OnCopyUrl() {
    QClipboard* clipboard = QApplication::clipboard();
    if (!clipboard) return;
    QUrl url = Parse(d_->video.urlHigh);
    if (IsJpeg(d_->video.urlHigh)) url.setScheme(QStringLiteral("http"));
    // The credentials stay in the dialog.
    url = url.adjusted(QUrl::RemoveUserInfo);
    clipboard->setText(QString::fromUtf8(url.toEncoded(QUrl::FullyEncoded).constData()), QClipboard::Clipboard);
}

void GeneralPage::OnOpenUrlInBrowser() {
    QUrl url = Parse(d_->video.urlHigh);
    const QString scheme = url.scheme();
    // Pictures served over plain HTTP open as http; https stays https;
    // anything else is not handed to the browser. The credentials stay here.
    if (scheme != QLatin1String("https")) {
        if (!IsJpeg(d_->video.urlHigh)) {
            QNORVIK_LOG(Info) << "GeneralPage: not opening a URL of scheme " << scheme.toStdString() << " in a browser";
            return;
        }
        url.setScheme(QStringLiteral("http"));
    }
    QDesktopServices::openUrl(url.adjusted(QUrl::RemoveUserInfo));
}

void GeneralPage::OnPtzChanged(const QString& url) {
    d_->resetUrlsOnManufacturerChange = false;
    ui_->manufCB->setCurrentIndex(0);
    if (d_->device.type != 0) return;
    const bool h = ui_->hostEdit->blockSignals(true), u = ui_->usernameEdit->blockSignals(true),
               p = ui_->passwordEdit->blockSignals(true);
    const QUrl parsed = Parse(url);
    ui_->hostEdit->setText(parsed.host(QUrl::FullyDecoded));
    d_->TakeUrlCredentials(parsed);
    d_->video.urlMedium.clear();
    d_->video.urlLow.clear();
    d_->video.urlPreview.clear();
    d_->audio.audioUrl.clear();
    if (d_->customUpdaterInUse) {
        std::string md = d_->motionDetectorType, archive = d_->archiveUrl.toStdString();
        if (d_->cameraUpdater) {
            const auto info = d_->cameraUpdater->GetDeviceInfo();
            if (info.second) {
                md = info.first.md;
                archive = info.first.archive;
            }
        }
        d_->cameraUpdater = introspection::MakeCustomIntrospector(
            d_->MakeCameraDescripionWithVideoAndAudio(url.toStdString(), md, archive), {});
    }
    OnUrlComponentChanged();
    ui_->hostEdit->blockSignals(h);
    ui_->usernameEdit->blockSignals(u);
    ui_->passwordEdit->blockSignals(p);
}

bool GeneralPage::ValidateFields() {
    if (ui_->urlEdit->text().isEmpty() && ui_->hostEdit->text().isEmpty()) {
        VisualizeValidationError(true, ui_->hostLabel);
        return false;
    }
    bool hostValid = true;
    const QString scheme = QUrl(ui_->urlEdit->text(), QUrl::TolerantMode).scheme();
    if (!scheme.isEmpty()) {
        bool listed = false;
        for (const char* prefix : kWhiteListPrefixes) listed = listed || scheme.startsWith(QLatin1String(prefix));
        if (listed) hostValid = !VisualizeValidationError(ui_->hostEdit->text().isEmpty(), ui_->hostLabel);
    }
    const bool credentials = VisualizeValidationError(
        !ui_->passwordEdit->text().isEmpty() && ui_->usernameEdit->text().isEmpty(), ui_->usernameLabel);
    if (VisualizeValidationError(ui_->portChB->isChecked() && ui_->portEdit->text().isEmpty(), ui_->portChB)) {
        ui_->advSettingsChB->setChecked(true);
        return false;
    }
    return hostValid && !credentials;
}

bool GeneralPage::CheckDeviceInValidState() {
    for (auto it = d_->detachedCameras.begin(); it != d_->detachedCameras.end();) {
        if (d_->initialCameras.count(it->first)) {
            ++it;
            continue;
        }
        if (it->second.id.IsValid()) d_->settings->general.cameraIds.EraseId(it->second.id);
        it = d_->detachedCameras.erase(it);
    }
    bool ok = true;
    if (!ui_->hostEdit->text().isEmpty() && !d_->isDvrChannel && d_->advanced.backendProtocol.isEmpty())
        ok = OnUpdateInfo() == 0;
    if (d_->channelCameras.size() < d_->initialChannelCount) {
        QWidget* parent = isVisible() ? static_cast<QWidget*>(this) : nullptr;
        if (!parent) parent = NearestParent<QDialog>(this);
        if (!parent) parent = NearestParent<QMainWindow>(this);
        const int answer = QMessageBox::warning(
            parent, QStringLiteral("Koravel Server"),
            tr("The new configuration has fewer available channels than the previous one. Do you really want to "
               "apply the new configuration?"),
            QMessageBox::Ok | QMessageBox::Cancel);
        if (answer == QMessageBox::Cancel) return false;
    }
    return ok;
}

void GeneralPage::OnReject() {
    std::set<QString> seen;
    const utils::EntityId largest = d_->largestInitialCameraId;
    for (const Cameras* map : {&d_->channelCameras, &d_->detachedCameras})
        for (const auto& e : *map) {
            if (!seen.insert(e.first).second) continue;
            const utils::EntityId& id = e.second.id;
            if (id.IsValid() && (!largest.IsValid() || largest < id)) d_->settings->general.cameraIds.EraseId(id);
        }
}

namespace {

// A list's own entries ("<ONVIF>", "<Other manufacturer>", "<Default>")
// name no maker or model: a proposed name leaves them out.
QString MakerOrModel(const QString& entry) {
    const QString text = entry.trimmed();
    return text.startsWith(QLatin1Char('<')) && text.endsWith(QLatin1Char('>')) ? QString() : text;
}

}  // namespace

QString GeneralPage::NewDeviceName(const std::vector<ApplicationSettings::IpCamera>& others,
                                   const QString& base) const {
    if (!base.isEmpty()) return base;
    const QString m = MakerOrModel(ui_->manufCB->currentText());
    const QString d = MakerOrModel(ui_->modelCB->currentText());
    const QString type = QStringLiteral("IP Camera");
    QString name = type;
    if (!m.isEmpty()) name = d.isEmpty() ? QStringLiteral("%1 (%2)").arg(type, m)
                                         : QStringLiteral("%1 (%2 - %3)").arg(type, m, d);
    return GenerateNewDeviceName(name, others);
}

QString GeneralPage::NewDeviceName(const std::vector<ApplicationSettings::Dvr>& others, const QString& base) const {
    if (!base.isEmpty()) return base;
    const QString m = MakerOrModel(ui_->manufCB->currentText());
    const QString type = QStringLiteral("DVR/NVR");
    const QString channels = QStringLiteral("%1 channels").arg(ui_->channelsCB->currentText());
    const QString name = m.isEmpty() ? type : QStringLiteral("%1 %2 (%3)").arg(m, type, channels);
    return GenerateNewDeviceName(name, others);
}
