#include "device_settings/DeviceSettingsDialog.h"

#include <algorithm>

#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>

#include "analytics/AnalyticsGeneral.h"
#include "device_settings/AudioDetectorPage.h"
#include "device_settings/GeneralPage.h"
#include "device_settings/PtzPage.h"
#include "device_settings/PtzWidget.h"
#include "device_settings/MotionDetectorPage.h"
#include "device_settings/VideoOutputWidgetWithExcludeZones.h"
#include "preview/CameraPreviewManager.h"
#include "preview/VideoOutputWidget.h"
#include "device_settings/RecordingPage.h"
#include "device_settings/SchedulePage.h"
#include "device_settings/ValidationMarks.h"
#include "preview/CameraPreviewDialog.h"
#include "startup/Resources.h"
#include "ui_DeviceSettingsDialog.h"
#include "utils/string_pair_list.h"
#include "utils/sys_info.h"
#include "utils/url.h"
#include "velmora/paths.h"
#include "widgets/ShownName.h"

QValidator::State Utf8LenValidator::validate(QString& input, int&) const {
    return static_cast<quint64>(input.toUtf8().size()) > limit_ ? Invalid : Acceptable;
}

QString TruncateUtf8(const QString& text, int limit) {
    QString out;
    int bytes = 0;
    for (int i = 0; i < text.size();) {
        const int n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const int size = text.mid(i, n).toUtf8().size();
        if (bytes + size > limit) break;
        out += text.mid(i, n);
        bytes += size;
        i += n;
    }
    return out;
}

namespace {

// The least height of the dialog that shows the motion detector's picture.
const int kMotionTabHeight = 650;

// The archive a record of the model records into: the local one when set.
utils::EntityId RecordArchiveId(const Settings& s) {
    return s.device.localArchiveId.IsValid() ? s.device.localArchiveId : s.device.archiveId;
}

// An edge-archive URL of a scheme whose time stamps can be corrected, with
// its "fix_timezone" item set by fix; any other URL as it was.
QString WithTimezoneFix(const QString& archiveUrl, bool fix) {
    utils::Url url;
    if (!url.Parse(archiveUrl.toStdString(), false) || !velmora::IsSupportedTimezoneFix(url)) return archiveUrl;
    utils::StringPairList query;
    url.DissectQuery(&query);
    query.RemoveAll("fix_timezone");
    if (fix) query.AddValue("fix_timezone", "true");
    return QString::fromStdString(utils::BuildUrl(url.Scheme(), url.UserInfo(), url.Host(), url.Port(), url.Path(),
                                                  utils::BuildQueryString(query), url.Fragment()));
}

}  // namespace

DeviceSettingsDialog::DeviceSettingsDialog(ApplicationSettings* settings, QWidget* parent)
    : QDialog(parent), ui_(new Ui::DeviceSettingsDialog), settings_(settings) {
    ui_->setupUi(this);
    ui_->nameEdit->setValidator(new Utf8LenValidator(kNameLimit, this));
    connect(ui_->buttonBox, &QDialogButtonBox::accepted, this, &DeviceSettingsDialog::OnAccepted);
    connect(ui_->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ui_->useButton, &QToolButton::clicked, this, &DeviceSettingsDialog::OnUseCamera);
    connect(ui_->tabWidget, &QTabWidget::currentChanged, this, &DeviceSettingsDialog::OnTabChanged);
    connect(ui_->nameEdit, &QLineEdit::editingFinished, this, &DeviceSettingsDialog::EditingCameraNameFinished);
    connect(ui_->nameEdit, &QLineEdit::textChanged, this, &DeviceSettingsDialog::ShowNameTaken);
    ui_->nameTakenLabel->setStyleSheet(QStringLiteral("color: #c00000"));
    ui_->nameTakenLabel->setTextFormat(Qt::PlainText);
    ui_->nameTakenLabel->hide();

    general_ = new GeneralPage(settings, this);
    recording_ = new RecordingPage(general_, this);
    motion_ = new MotionDetectorPage(this);
    audio_ = new AudioDetectorPage(this);
    schedule_ = new SchedulePage(this);
    ptz_ = new PtzPage(this);
    analytics_ = new AnalyticsGeneral(this);
    analytics_->UseGlobalSettings(false);
    for (QWidget* page : Pages()) page->hide();
    general_->hide();

    connect(general_, &GeneralPage::DeviceTypeChanged, this, &DeviceSettingsDialog::OnDeviceTypeChanged);
    connect(general_, &GeneralPage::ChangeDeviceName, this, [this] { OnChangedDeviceName(); });
    connect(general_, &GeneralPage::ChannelsChanged, this, [this] { OnChangedDeviceName(); });
    connect(general_, &GeneralPage::UpdateDeviceName, this, &DeviceSettingsDialog::OnUpdateDeviceName);
    connect(general_, &GeneralPage::AudioEnabled, audio_, &QWidget::setEnabled);
    connect(general_, &GeneralPage::UrlsChanged, this, &DeviceSettingsDialog::UpdatePtzPage);
    connect(general_, &GeneralPage::OnPreview, this, &DeviceSettingsDialog::OnPreview);
    connect(general_, &GeneralPage::PtzUrlChanged, ptz_, &PtzPage::OnPtzUrlChanged);
    connect(ptz_, &PtzPage::PtzUrlChangedByUser, general_, &GeneralPage::OnPtzChanged);
    connect(general_, &GeneralPage::MdChanged, this, [this](bool, bool hasType, const std::string& mdType) {
        if (hasType) record_.motionDetector.detector.mdType = mdType;
    });
    connect(this, &DeviceSettingsDialog::PreviewStateChanged, general_, &GeneralPage::OnPreviewStateChanged);
    connect(general_, &GeneralPage::UrlsChanged, recording_, [this] { recording_->OnUpdateRecordingQualities(); });
    connect(general_, &GeneralPage::ExternalArchiveSupported, recording_,
            [this](const QString& url) { recording_->UpdateExternalArchiveAvailability(url); });
    connect(recording_, &RecordingPage::RecordingChanged, schedule_, &SchedulePage::SetHintLabel);
    connect(recording_, &RecordingPage::RecordingChanged, audio_, &AudioDetectorPage::SetHintLabel);
    connect(general_, &GeneralPage::AudioDeviceChanged, audio_, &AudioDetectorPage::OnAudioDeviceChanged);
    connect(audio_, &AudioDetectorPage::LinkActivated, this, &DeviceSettingsDialog::OnTabLinkActivated);
    connect(recording_, &RecordingPage::RecordingChanged, motion_, &MotionDetectorPage::SetHintLabel);
    connect(motion_, &MotionDetectorPage::LinkActivated, this, &DeviceSettingsDialog::OnTabLinkActivated);
    connect(general_, &GeneralPage::MdChanged, motion_, &MotionDetectorPage::UpdateSwMotionDetection);
    connect(general_, &GeneralPage::ConnectParamsChanged, motion_, &MotionDetectorPage::OnConnectParamsChanged);
    connect(recording_, &RecordingPage::UseSchedulerRecord, schedule_, &SchedulePage::UpdateWarnMessage);
    connect(recording_, &RecordingPage::LinkActivated, this, &DeviceSettingsDialog::OnTabLinkActivated);
    connect(schedule_, &SchedulePage::LinkActivated, this, &DeviceSettingsDialog::OnTabLinkActivated);

    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(width(), 0);
}

DeviceSettingsDialog::~DeviceSettingsDialog() {
    // A dialog destroyed while shown is hidden by QDialog's destructor, after
    // this one has let go of its form: the name field then loses the focus,
    // and its editingFinished must not reach the dialog any more.
    disconnect(ui_->nameEdit, nullptr, this, nullptr);
}

void DeviceSettingsDialog::showEvent(QShowEvent* event) {
    FitTabs();
    QDialog::showEvent(event);
}

void DeviceSettingsDialog::FitTabs() {
    QTabWidget* tabs = ui_->tabWidget;
    QWidget* shown = tabs->currentWidget();
    if (!shown) return;
    // What the dialog adds around a page, then the widest page and the tab
    // row with every title: the width that showing any tab keeps.
    const int around = std::max(0, minimumSizeHint().width() - shown->minimumSizeHint().width());
    int widest = tabs->tabBar()->sizeHint().width() + 2 * tabs->style()->pixelMetric(QStyle::PM_TabBarBaseOverlap);
    for (int i = 0; i < tabs->count(); ++i) widest = std::max(widest, tabs->widget(i)->minimumSizeHint().width());
    const int needed = widest + around;
    // The motion detector's picture wants its height: given at once, so
    // that its tab does not resize the dialog either.
    const bool motion = tabs->indexOf(motion_) >= 0;
    // On a screen smaller than that the program fits the dialog to it once
    // shown (widgets/ScreenFit.h): OK and Cancel stay on the screen.
    resize(std::max(needed, width()), motion ? std::max(height(), kMotionTabHeight) : height());
}

void DeviceSettingsDialog::SetSettings(const Settings& s) {
    record_ = s;
    const int kind = s.device.type;
    static const char* const kIcons[3][2] = {{"ipcam_add.png", "ipcam_delete.png"},
                                             {"webcam_add.png", "webcam_delete.png"},
                                             {"dvr_plus.png", "dvr_minus.png"}};
    if (kind >= 0 && kind <= 2) {
        inUseIcon_ = GetResourceIcon(QLatin1String(kIcons[kind][0]));
        notInUseIcon_ = GetResourceIcon(QLatin1String(kIcons[kind][1]));
        ui_->useButton->show();
    } else {
        ui_->useButton->hide();
    }
    ui_->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(kind != -1);

    if (kind != 2) CreatePreviewManager();
    const std::pair<QWidget*, QString> pages[] = {
        {general_, tr("General")},        {recording_, tr("Recording")}, {motion_, tr("Motion detector")},
        {audio_, tr("Sound detector")},   {schedule_, tr("Schedule")},   {ptz_, tr("PTZ")},
        {analytics_, tr("Analytics")}};
    for (int i = 0; i < 7; ++i) {
        const int at = ui_->tabWidget->indexOf(pages[i].first);
        if (at == i) continue;
        if (at >= 0) ui_->tabWidget->removeTab(at);
        ui_->tabWidget->insertTab(i, pages[i].first, pages[i].second);
    }
    const bool isDvr = kind == 2;
    const bool isDvrChannel = kind == 0 && record_.device.dvrId.IsValid();
    const ApplicationSettings::MotionDetector& detector = record_.motionDetector.detector;
    ptz_->Init(record_.device.id, record_.ptz, isDvr);
    schedule_->Init(detector.schedule, detector.recordType == ApplicationSettings::MotionDetector::Schedule, isDvr);
    audio_->Init(record_.motionDetector, isDvr);
    general_->Init(record_);
    motion_->Init(record_.motionDetector, isDvr, isDvrChannel);
    recording_->Init(detector.recordType, record_.device.recordQuality, settings_->archives, RecordArchiveId(record_),
                     isDvr, isDvrChannel);
    if (static_cast<unsigned>(kind) > 1)
        ui_->tabWidget->removeTab(ui_->tabWidget->indexOf(analytics_));
    else
        analytics_->SetSettings(record_.analytics);

    const bool was = ui_->nameEdit->blockSignals(true);
    ui_->nameEdit->setText(record_.device.name);
    ui_->nameEdit->blockSignals(was);
    EditingCameraNameFinished();
    ShowNameTaken();
    SetUseDevice(record_.device.use);

    if (kind == -1)
        for (QWidget* page : Pages()) {
            const int at = ui_->tabWidget->indexOf(page);
            if (at >= 0) ui_->tabWidget->removeTab(at);
        }
    // A channel the DVR keeps among its disabled streams is shown, not
    // edited: its name and use button stay active.
    if (IsDisabledChannel()) {
        general_->setEnabled(false);
        for (QWidget* page : Pages()) page->setEnabled(false);
    }
    // No analytics module that has a page.
    if (utils::os::BuildArchitecture() == "x86_64" && !AnalyticsGeneral::HaveAnyAnalytics()) {
        const int at = ui_->tabWidget->indexOf(analytics_);
        if (at >= 0) ui_->tabWidget->removeTab(at);
    }
    UpdatePtzPage();
}

void DeviceSettingsDialog::SetSettings(const ApplicationSettings::WebCamera& webcam) {
    ApplicationSettings::Archive::VideoResolution resolution = ApplicationSettings::Archive::Resolution1280x720;
    for (const auto& a : settings_->archives)
        if (a.second.IsDefaultArchive()) {
            resolution = a.second.webcamResolution;
            break;
        }
    SetSettings(SettingsConverter::Convert(webcam, resolution));
}

void DeviceSettingsDialog::SetSettings(const ApplicationSettings::IpCamera& camera, bool disabledChannel) {
    Settings s = SettingsConverter::Convert(camera, disabledChannel);
    const auto archive = settings_->archives.find(camera.remoteArchiveId);
    if (camera.remoteArchiveId.IsValid() && archive != settings_->archives.end())
        s.edgeArchive.archiveUrl = archive->second.path;
    SetSettings(s);
}

void DeviceSettingsDialog::SetSettings(const ApplicationSettings::Dvr& dvr) {
    utils::EntityId defaultArchive;
    for (const auto& a : settings_->archives)
        if (a.second.IsDefaultArchive()) {
            defaultArchive = a.first;
            break;
        }
    SetSettings(SettingsConverter::Convert(dvr, defaultArchive));
}

Settings DeviceSettingsDialog::GetSettings() const {
    // The pages that do not edit yet give their parts back as they came.
    Settings s = record_;
    s.edgeArchive = general_->GetArchiveSettings();
    const auto cameras = general_->GetSubDevicesSettings();
    s.subDevices.channelCameras = cameras.first;
    s.subDevices.disabledChannelCameras = cameras.second;
    const Settings::Device device = general_->GetDeviceSettings();
    s.device = device;
    s.device.name = record_.device.name;
    s.device.use = record_.device.use;
    s.device.dvrId = record_.device.dvrId;
    s.device.disabledChannel = record_.device.disabledChannel;
    s.device.recordQuality = recording_->GetQualitySettings();
    s.device.archiveId = recording_->GetArchiveId();
    s.device.localArchiveId = s.device.archiveId;
    s.device.remoteArchiveId = record_.device.remoteArchiveId;
    const std::string mdType = s.motionDetector.detector.mdType;
    const QString eventUrl = s.motionDetector.eventUrl;
    s.motionDetector = motion_->GetSettings();
    s.motionDetector.eventUrl = eventUrl;
    if (s.motionDetector.detector.mdType.empty()) s.motionDetector.detector.mdType = mdType;
    s.motionDetector.detector.recordType =
        static_cast<ApplicationSettings::MotionDetector::RecordType_t>(recording_->GetSettings());
    s.motionDetector.detector.schedule = schedule_->GetSettings();
    const Settings::MotionDetector sound = audio_->GetSettings();
    s.motionDetector.detector.useSoundDetector = sound.detector.useSoundDetector;
    s.motionDetector.detector.soundDetectorThreshold = sound.detector.soundDetectorThreshold;
    s.motionDetector.soundDetectorDiffers = sound.soundDetectorDiffers;
    if (!s.subDevices.channelCameras.empty() || !s.subDevices.disabledChannelCameras.empty() ||
        recording_->GetSettings() == ApplicationSettings::MotionDetector::DeviceArchive)
        s.edgeArchive.archiveUrl = WithTimezoneFix(s.edgeArchive.archiveUrl, recording_->UseArchiveTimezoneFix());
    s.video = general_->GetVideoSettings();
    s.audio = general_->GetAudioSettings();
    s.advanced = general_->GetAdvancedSettings();
    s.ptz = ptz_->GetSettings();
    if (s.device.type == 0 || s.device.type == 1) {
        analytics_->UpdateSettings(analytics_->StoredSettings());
        s.analytics = analytics_->StoredSettings();
    }
    return s;
}

void DeviceSettingsDialog::GetSettings(ApplicationSettings::WebCamera& webcam) const {
    SettingsConverter::ConvertTo(GetSettings(), webcam);
}
void DeviceSettingsDialog::GetSettings(ApplicationSettings::IpCamera& camera) const {
    SettingsConverter::ConvertTo(GetSettings(), camera);
}
void DeviceSettingsDialog::GetSettings(ApplicationSettings::Dvr& dvr) const {
    SettingsConverter::ConvertTo(GetSettings(), dvr);
}

std::vector<QWidget*> DeviceSettingsDialog::Pages() const {
    return {recording_, motion_, audio_, schedule_, ptz_, analytics_};
}

int DeviceSettingsDialog::GetDeviceType() const { return record_.device.type; }

bool DeviceSettingsDialog::IsDisabledChannel() const {
    return record_.device.type == 0 && record_.device.disabledChannel;
}

QString DeviceSettingsDialog::GenerateNewName(const QString& base) const {
    if (record_.device.type == 0) {
        std::vector<ApplicationSettings::IpCamera> others;
        for (const auto& c : settings_->ipCameras)
            if (c.id != record_.device.id) others.push_back(c);
        for (const QString& name : otherNames_) {
            others.emplace_back();
            others.back().name = name;
        }
        return TruncateUtf8(general_->NewDeviceName(others, base), kNameLimit);
    }
    if (record_.device.type == 2) {
        std::vector<ApplicationSettings::Dvr> others;
        for (const auto& d : settings_->dvrs)
            if (d.id != record_.device.id) others.push_back(d);
        for (const QString& name : otherNames_) {
            others.emplace_back();
            others.back().name = name;
        }
        return TruncateUtf8(general_->NewDeviceName(others, base), kNameLimit);
    }
    return QString();
}

void DeviceSettingsDialog::SetOtherDeviceNames(const QStringList& names) { otherNames_ = names; }

void DeviceSettingsDialog::ShowNameTaken() {
    // Names are compared and saved as they look: "Einfahrt " and
    // "Einfahrt" with a zero-width space are "Einfahrt", which the list
    // would show twice alike.
    const QString name = PlainName(ui_->nameEdit->text());
    bool taken = false;
    for (const QString& other : otherNames_) taken = taken || PlainName(other) == name;
    // Cameras and DVRs/NVRs alike: the device list and the local addresses
    // show them by name.
    for (const auto& c : settings_->ipCameras)
        taken = taken || (c.id != record_.device.id && PlainName(c.name) == name);
    for (const auto& d : settings_->dvrs) taken = taken || (d.id != record_.device.id && PlainName(d.name) == name);
    if (name.isEmpty() || record_.device.type == 1) taken = false;
    ui_->nameTakenLabel->setText(
        taken ? tr("Another device is named \"%1\" too: the device list and the local addresses will show both "
                   "under that name.")
                    .arg(ShownName(name))
              : QString());
    ui_->nameTakenLabel->setVisible(taken);
}

void DeviceSettingsDialog::SetName(const QString& name) {
    record_.device.name = name;
    const bool was = ui_->nameEdit->blockSignals(true);
    ui_->nameEdit->setText(name);
    ui_->nameEdit->blockSignals(was);
    ShowNameTaken();
}

void DeviceSettingsDialog::EditingCameraNameFinished() {
    const QString automatic = GenerateNewName(QString());
    nameSetByUser_ = true;
    const QString text = PlainName(ui_->nameEdit->text());
    record_.device.name = text;
    if (!text.isEmpty() && text == automatic) nameSetByUser_ = false;
    if (text.isEmpty()) {
        nameSetByUser_ = false;
        OnChangedDeviceName(automatic);
    }
}

void DeviceSettingsDialog::OnChangedDeviceName(const QString& base) {
    if (nameSetByUser_) return;
    SetName(GenerateNewName(base));
}

void DeviceSettingsDialog::OnUpdateDeviceName(const QString& name) {
    if (name.isEmpty()) return;
    if (ui_->nameEdit->text() != GenerateNewName(QString())) return;
    SetName(TruncateUtf8(name, kNameLimit));
    nameSetByUser_ = true;
}

void DeviceSettingsDialog::SetUseDevice(bool use) {
    ui_->useButton->setIcon(use ? inUseIcon_ : notInUseIcon_);
    ui_->useButton->setToolTip(use ? tr("Don't use this camera") : tr("Use this camera"));
    ui_->useButton->setAccessibleName(ui_->useButton->toolTip());
}

void DeviceSettingsDialog::OnUseCamera() {
    record_.device.use = !record_.device.use;
    SetUseDevice(record_.device.use);
}

void DeviceSettingsDialog::CreatePreviewManager() {
    if (preview_) return;
    preview_ = new CameraPreviewManager(nullptr, audio_->audioWidget(), this);
    ptz_->ptzWidget()->SetPreview(preview_);
    connect(preview_, &CameraPreviewManager::Stopped, this, &DeviceSettingsDialog::OnPreviewStopped, Qt::UniqueConnection);
    connect(preview_, &CameraPreviewManager::Started, this, &DeviceSettingsDialog::OnPreviewStarted, Qt::UniqueConnection);
    connect(audio_, &AudioDetectorPage::UpdateSensitivity, preview_, &CameraPreviewManager::UpdateAudioSensitivity,
            Qt::UniqueConnection);
    connect(motion_, &MotionDetectorPage::UpdateSensitivity, preview_, &CameraPreviewManager::UpdateSensitivity,
            Qt::UniqueConnection);
    connect(motion_->videoWidget(), &VideoOutputWidgetWithExcludeZones::ZoneCountChanged, this,
            &DeviceSettingsDialog::UpdateExcludeMotionZones, Qt::UniqueConnection);
    connect(motion_, &MotionDetectorPage::NeedRestartPrevew, this, &DeviceSettingsDialog::RestartPreview,
            Qt::UniqueConnection);
    connect(this, &DeviceSettingsDialog::PreviewStateChanged, motion_, &MotionDetectorPage::OnPreviewStateChanged,
            Qt::UniqueConnection);
    connect(this, &DeviceSettingsDialog::PreviewStateChanged, ptz_, &PtzPage::OnPreviewStateChanged,
            Qt::UniqueConnection);
}

// The motion, sound and PTZ pages show the live preview; any other page
// stops it.
void DeviceSettingsDialog::OnTabChanged(int index) {
    if (index < 0 || record_.device.type == 2 || !preview_) return;
    QWidget* page = ui_->tabWidget->widget(index);
    if (page == motion_) {
        preview_->SetVideoOutput(motion_->videoWidget());
        if (height() < kMotionTabHeight) resize(width(), kMotionTabHeight);
    } else if (page == audio_) {
        preview_->SetVideoOutput(nullptr);
    } else if (page == ptz_) {
        preview_->SetVideoOutput(ptz_->videoWidget());
    } else {
        preview_->Stop();
        return;
    }
    if (!previewRunning_) RestartPreview();
}

void DeviceSettingsDialog::RestartPreview() {
    emit PreviewStateChanged(PreviewStates::Restarting);
    if (preview_ && !IsDisabledChannel()) {
        ApplicationSettings::IpCamera camera;
        SettingsConverter::ConvertTo(GetSettings(), camera);
        preview_->Start(camera, STREAM_QUALITY_HIGH, false);
    }
    audio_->audioWidget()->Clear();
}

void DeviceSettingsDialog::OnPreviewStarted(int code) {
    emit PreviewStateChanged(PreviewStates::Started);
    previewRunning_ = code == 0;
}

void DeviceSettingsDialog::OnPreviewStopped() {
    emit PreviewStateChanged(PreviewStates::Stopped);
    previewRunning_ = false;
    if (pendingResult_ >= 0) {
        const int r = pendingResult_;
        pendingResult_ = -1;
        QDialog::done(r);
    }
}

void DeviceSettingsDialog::UpdateExcludeMotionZones() {
    if (preview_) preview_->UpdateExcludeMotionZones(motion_->videoWidget()->GetExcludeZoneList());
}

void DeviceSettingsDialog::OnTabLinkActivated(const QString& target) {
    QWidget* page = target == QLatin1String("tab.MotionDetector") ? static_cast<QWidget*>(motion_)
                    : target == QLatin1String("tab.Recording")     ? static_cast<QWidget*>(recording_)
                    : target == QLatin1String("tab.AudioDetector") ? static_cast<QWidget*>(audio_)
                    : target == QLatin1String("tab.Schedule")      ? static_cast<QWidget*>(schedule_)
                                                                    : nullptr;
    if (page && ui_->tabWidget->indexOf(page) >= 0) ui_->tabWidget->setCurrentWidget(page);
}

void DeviceSettingsDialog::UpdatePtzPage() {
    const bool wanted = record_.device.type == 0 && !record_.device.dvrId.IsValid() &&
                        (!ptz_->GetSettings().ptzUrl.isEmpty() || !general_->IsKnowManufacturer());
    const int at = ui_->tabWidget->indexOf(ptz_);
    if (wanted && at < 0) ui_->tabWidget->addTab(ptz_, tr("PTZ"));
    if (!wanted && at >= 0) ui_->tabWidget->removeTab(at);
}

void DeviceSettingsDialog::OnDeviceTypeChanged() {
    Settings s = GetSettings();
    s.device.type = general_->GetDeviceSettings().type;
    SetSettings(s);
}

void DeviceSettingsDialog::OnPreview() {
    const Settings current = GetSettings();
    if (current.device.type == 2) {
        ApplicationSettings::Dvr dvr;
        SettingsConverter::ConvertTo(current, dvr);
        CameraPreviewDialog(dvr, *settings_, false, this).exec();
        return;
    }
    ApplicationSettings::IpCamera camera;
    SettingsConverter::ConvertTo(current, camera);
    CameraPreviewDialog(camera, false, this).exec();
}

bool DeviceSettingsDialog::ValidateFields() {
    if (record_.device.type == 1) return true;
    const bool nameEmpty = PlainName(ui_->nameEdit->text()).isEmpty();
    VisualizeValidationError(nameEmpty, ui_->nameLabel);
    const bool valid = general_->CheckDeviceInValidState();
    const bool filled = general_->ValidateFields() && !nameEmpty;
    if (!valid || !filled) ui_->tabWidget->setCurrentWidget(general_);
    if (!filled) {
        ShowEmptyFieldsValidationErrorMessage(this);
        return false;
    }
    return valid;
}

void DeviceSettingsDialog::OnAccepted() {
    if (ValidateFields()) accept();
}

void DeviceSettingsDialog::done(int r) {
    if (pendingResult_ >= 0) return;  // already closing with that result
    if (r == QDialog::Rejected) general_->OnReject();
    // A name typed without the field losing the focus still counts.
    if (r == QDialog::Accepted && PlainName(ui_->nameEdit->text()) != record_.device.name) EditingCameraNameFinished();
    if (record_.device.type == 2 || !preview_) {
        QDialog::done(r);
        return;
    }
    // Closes once the preview has stopped (OnPreviewStopped).
    preview_->Stop();
    setEnabled(false);
    pendingResult_ = r;
    motion_->videoWidget()->Release();
}
