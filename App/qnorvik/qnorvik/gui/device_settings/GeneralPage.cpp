#include "device_settings/GeneralPage.h"

#include <QIntValidator>
#include <QMenu>
#include <QSignalBlocker>
#include <QUrl>

#include "device_settings/GeneralPagePrivate.h"
#include "startup/Resources.h"
#include "utils/url.h"
#include "velmora/paths.h"
#include "wizard/DiscoveryDeviceWrapper.h"
#include "wizard/WebcamListDeligate.h"

namespace {

std::string& ModelListPath() { return DesktopModelListPath(); }

introspection::Factory::Sources PageSources() {
    introspection::Factory::Sources sources =
        introspection::Factory::Builder().Add(introspection::Factory::JsonList).AddOnvifWithFastUpdate().Get();
    if (!ModelListPath().empty()) sources[introspection::Factory::JsonList].AddValue("source", ModelListPath());
    return sources;
}

unsigned ToUnsigned(const QString& text) {
    bool ok = false;
    const unsigned v = text.toUInt(&ok, 10);
    return ok ? v : 0;
}

void SetManufacutrersNames(QComboBox* combo, const std::vector<std::string>& names, const QString& extra) {
    if (!extra.isEmpty()) combo->addItem(extra, -1);
    for (size_t i = 0; i < names.size(); ++i)
        combo->addItem(QString::fromStdString(names[i]), static_cast<int>(i));
}

void SetModelsNames(QComboBox* combo, const std::vector<std::string>& models, const QString& defaultEntry) {
    combo->clear();
    if (models.empty()) {
        combo->addItem(defaultEntry, 0);
        return;
    }
    for (size_t i = 0; i < models.size(); ++i)
        combo->addItem(models[i].empty() ? defaultEntry : QString::fromStdString(models[i]), static_cast<int>(i));
}

void SetVisible(std::initializer_list<QWidget*> widgets, bool visible) {
    for (QWidget* w : widgets) w->setVisible(visible);
}

}  // namespace

bool IsJpeg(const QString& url) {
    static const QStringList kSchemes = {QStringLiteral("http-mjpeg"), QStringLiteral("http-mjpg"),
                                         QStringLiteral("mjpeg"),      QStringLiteral("http"),
                                         QStringLiteral("jpeg"),       QStringLiteral("mjpeg-multipart")};
    return kSchemes.contains(QUrl::fromEncoded(url.toUtf8(), QUrl::TolerantMode).scheme());
}

QString UpdateArchiveUrl(const QString& newUrl, const QString& oldUrl) {
    utils::Url fresh, old;
    if (!fresh.Parse(newUrl.toStdString(), false) || !old.Parse(oldUrl.toStdString(), false)) return newUrl;
    if (!velmora::IsSupportedTimezoneFix(fresh) || !velmora::IsSupportedTimezoneFix(old)) return newUrl;
    utils::StringPairList oldItems;
    old.DissectQuery(&oldItems);
    std::string fix;
    if (!oldItems.Value("fix_timezone", &fix, false, nullptr)) return newUrl;
    utils::StringPairList items;
    fresh.DissectQuery(&items);
    items.AddValue("fix_timezone", fix);
    return QString::fromStdString(utils::BuildUrl(fresh.Scheme(), fresh.UserInfo(), fresh.Host(), fresh.Port(),
                                                  fresh.Path(), utils::BuildQueryString(items), fresh.Fragment()));
}

GeneralPagePrivate::GeneralPagePrivate(ApplicationSettings* settings, GeneralPage* page)
    : q(page), settings(settings), factory(new introspection::Factory(PageSources())) {}

void GeneralPagePrivate::SetupForm() {
    const QIcon previewIcon = GetResourceIcon(QStringLiteral("preview.png"));
    ui->previewBtn->setIcon(previewIcon);
    ui->previewButton->setIcon(previewIcon);
    ui->backendProtocolLabel->setTextFormat(Qt::PlainText);

    previewAction = new QAction(GeneralPage::tr("Preview"), q);
    editUrlAction = new QAction(GeneralPage::tr("Edit URL..."), q);
    copyUrlAction = new QAction(GeneralPage::tr("Copy URL"), q);
    openInBrowserAction = new QAction(GeneralPage::tr("Open in browser..."), q);
    auto* menu = new QMenu(q);
    menu->addAction(editUrlAction);
    menu->addSeparator();
    menu->addAction(copyUrlAction);
    menu->addAction(openInBrowserAction);
    ui->editUrlBtn->setMenu(menu);

    ui->portEdit->setValidator(new QIntValidator(0, 65535, q));
    ui->specPortEdit->setValidator(new QIntValidator(0, 65535, q));
    ui->channelEdit->setValidator(new QIntValidator(0, 16777215, q));

    ui->backendProtocolChB->setStyleSheet(GetAdvancedSettingsBtnStyle());
    ui->advSettingsChB->setStyleSheet(GetAdvancedSettingsBtnStyle());
    ui->backendProtocolChB->setChecked(false);
    ui->backendProtocolFrame->hide();
    ui->lineBackend->hide();
    ui->advSettingsChB->setChecked(true);

    QObject::connect(previewAction, &QAction::triggered, q, &GeneralPage::OnPreview);
    QObject::connect(editUrlAction, &QAction::triggered, q, &GeneralPage::OnEditUrl);
    QObject::connect(copyUrlAction, &QAction::triggered, q, &GeneralPage::OnCopyUrl);
    QObject::connect(openInBrowserAction, &QAction::triggered, q, &GeneralPage::OnOpenUrlInBrowser);
    QObject::connect(ui->advSettingsChB, &QCheckBox::toggled, ui->advSettingsFrame, &QWidget::setVisible);
    QObject::connect(ui->backendProtocolChB, &QCheckBox::toggled, ui->backendProtocolFrame, &QWidget::setVisible);
    QObject::connect(ui->backendProtocolChB, &QCheckBox::toggled, ui->lineBackend, &QWidget::setVisible);
    QObject::connect(ui->previewBtn, &QToolButton::clicked, previewAction, &QAction::trigger);
    QObject::connect(ui->previewButton, &QPushButton::clicked, previewAction, &QAction::trigger);
    QObject::connect(ui->manufCB, &QComboBox::currentTextChanged, q, &GeneralPage::ChangeDeviceName);
    QObject::connect(ui->modelCB, &QComboBox::currentTextChanged, q, &GeneralPage::ChangeDeviceName);
    QObject::connect(ui->manufCB, QOverload<int>::of(&QComboBox::currentIndexChanged), q,
                     [this](int) { q->OnManufacturerChanged(-1); });
    QObject::connect(ui->modelCB, QOverload<int>::of(&QComboBox::currentIndexChanged), q,
                     [this](int) { q->OnModelChanged(-1); });
    for (QLineEdit* e : {ui->hostEdit, ui->usernameEdit, ui->passwordEdit, ui->portEdit, ui->channelEdit,
                         ui->specPortEdit})
        QObject::connect(e, &QLineEdit::textChanged, q, &GeneralPage::OnUrlComponentChanged);
    QObject::connect(ui->specUseHttpsCB, &QCheckBox::toggled, q, &GeneralPage::OnUrlComponentChanged);
    QObject::connect(ui->portChB, &QCheckBox::toggled, ui->portEdit, &QWidget::setEnabled);
    QObject::connect(ui->portChB, &QCheckBox::toggled, q, &GeneralPage::OnUrlComponentChanged);
    QObject::connect(ui->audioChB, &QCheckBox::toggled, ui->audioCB, &QWidget::setEnabled);
    QObject::connect(ui->audioChB, &QCheckBox::toggled, q, &GeneralPage::AudioEnabled);
    QObject::connect(ui->editUrlBtn, &QToolButton::clicked, editUrlAction, &QAction::trigger);
    QObject::connect(ui->channelsCB, QOverload<int>::of(&QComboBox::currentIndexChanged), q,
                     &GeneralPage::OnChannelsChanged);
    QObject::connect(ui->pbUpd, &QPushButton::clicked, q, &GeneralPage::OnUpdateInfo);
    QObject::connect(ui->pbUpdBackend, &QPushButton::clicked, q, &GeneralPage::OnUpdateInfo);
    QObject::connect(ui->specPortEdit, &QLineEdit::textEdited, q, &GeneralPage::OnUpdateSpecificPort);
    QObject::connect(ui->specUseHttpsCB, &QCheckBox::toggled, q, &GeneralPage::OnUpdateSpecificUseHttps);
    QObject::connect(ui->cbUsePreview, &QCheckBox::toggled, q, &GeneralPage::OnUpdateUsePreviewStream);
}

void GeneralPagePrivate::Init(const Settings& record) {
    device = record.device;
    video = record.video;
    audio = record.audio;
    advanced = record.advanced;
    archiveUrl = record.edgeArchive.archiveUrl;
    firstChannel = record.edgeArchive.archiveUrlOption;
    motionDetectorType = record.motionDetector.detector.mdType;
    ptzUrl = record.ptz.ptzUrl.toStdString();
    identityLock = record.lockedChoice;
    channelCameras = record.subDevices.channelCameras;
    detachedCameras = record.subDevices.disabledChannelCameras;
    initialChannelCount = channelCameras.size();
    initialCameras = channelCameras;
    for (const auto& e : detachedCameras) initialCameras.insert(e);
    largestInitialCameraId = utils::EntityId();
    for (const auto& e : initialCameras)
        if (e.second.id.IsValid() && (!largestInitialCameraId.IsValid() || largestInitialCameraId < e.second.id))
            largestInitialCameraId = e.second.id;

    if (device.type == 0) {
        isDvrChannel = device.dvrId.IsValid();
        isDvrMode = isDvrChannel;
    } else {
        isDvrChannel = false;
        isDvrMode = device.type == 2;
    }

    ui->pbUpd->hide();
    ui->previewButton->show();
    ApplyKindRules();

    ui->advSettingsChB->setChecked(advanced.showAdvancedSettings);
    ui->channelEdit->setText(QString::number(advanced.channel));
    ui->portChB->setChecked(advanced.usePort);
    if (advanced.port != 0) {
        ui->portChB->setChecked(true);
        ui->portEdit->setText(QString::number(advanced.port));
    }
    ui->specPortEdit->setText(QString::number(device.specificControlPort));
    ui->specUseHttpsCB->setChecked(device.specificControlHttps);
    ui->cbUsePreview->setChecked(advanced.usePreview);
    const QString& transport = advanced.rtspTransport;
    ui->rtspTransportCB->setCurrentIndex(transport == QLatin1String("udp") ? 1
                                         : transport == QLatin1String("tcp") ? 2
                                                                              : 0);
    ui->audioChB->setChecked(audio.useSound);

    SetAudioInputDeviceSettings();

    if (device.type == 0 || device.type == 1) {
        ForceSetVideoUrl(video.urlHigh, video.urlMedium, video.urlLow, video.urlPreview, true);
        // The device's own address stays in the IP field: a camera whose
        // streams come from another host (an ONVIF camera behind a relay)
        // is asked at its address, not at the stream's.
        if (device.type == 0 && !record.device.ip.isEmpty() && !isDvrChannel) {
            const QSignalBlocker block(ui->hostEdit);
            ui->hostEdit->setText(record.device.ip);
        }
    } else {
        for (QLineEdit* e : {ui->hostEdit, ui->usernameEdit, ui->passwordEdit}) e->blockSignals(true);
        // From the record: the slots run by the controls above have copied
        // the still empty fields into the working copy.
        ui->hostEdit->setText(record.device.ip);
        ui->usernameEdit->setText(record.device.user);
        ui->passwordEdit->setText(record.device.password);
        for (QLineEdit* e : {ui->hostEdit, ui->usernameEdit, ui->passwordEdit}) e->blockSignals(false);
    }

    {
        const bool m = ui->manufCB->blockSignals(true), d = ui->modelCB->blockSignals(true),
                   c = ui->channelsCB->blockSignals(true);
        ui->manufCB->clear();
        ui->modelCB->clear();
        ui->channelsCB->clear();
        if (isDvrMode)
            SetManufacutrersNames(ui->manufCB, factory->DvrManufacturers(), QString());
        else
            SetManufacutrersNames(ui->manufCB, factory->CameraManufacturers(),
                                  GeneralPage::tr("<Other manufacturer>"));
        const int at = ui->manufCB->findText(device.manufacturer, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (at >= 0) ui->manufCB->setCurrentIndex(at);
        ui->manufCB->blockSignals(m);
        ui->modelCB->blockSignals(d);
        ui->channelsCB->blockSignals(c);
    }
    resetUrlsOnManufacturerChange = false;
    q->OnManufacturerChanged(device.channels);
    const int model = ui->modelCB->findText(device.model, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (model >= 0) ui->modelCB->setCurrentIndex(model);
    if (ui->usernameEdit->text().isEmpty()) ui->usernameEdit->setText(record.device.user);
    if (ui->passwordEdit->text().isEmpty()) ui->passwordEdit->setText(record.device.password);
    q->OnUrlComponentChanged();
    UpdateShowAdvSettings();
    UpdateShowBackendSettings();
}

void GeneralPagePrivate::GuiShowNetwork(bool showUrl, bool showHost) {
    SetVisible({ui->genNetworkCap, ui->lineNetwork}, showUrl || showHost);
    SetVisible({ui->urlLabel, ui->urlEdit, ui->previewBtn, ui->editUrlBtn}, showUrl);
    SetVisible({ui->hostLabel, ui->hostEdit, ui->usernameLabel, ui->usernameEdit, ui->passwordLabel,
                ui->passwordEdit},
               showHost);
}

void GeneralPagePrivate::ApplyKindRules() {
    const std::initializer_list<QWidget*> manufacturerBlock = {ui->genModelCap, ui->lineManufModel, ui->manufLabel,
                                                               ui->manufCB,     ui->modelLabel,     ui->modelCB};
    const std::initializer_list<QWidget*> channelRow = {ui->channelsLabel, ui->channelsCB};
    const std::initializer_list<QWidget*> audioBlock = {ui->genAudioCap, ui->lineAudio, ui->audioChB, ui->audioCB};
    switch (device.type) {
    case 0:
        SetVisible(manufacturerBlock, true);
        SetVisible(channelRow, false);
        GuiShowNetwork(true, true);
        ui->previewButton->hide();
        advancedAvailable = !isDvrChannel;
        if (isDvrChannel) {
            for (QWidget* w : {static_cast<QWidget*>(ui->manufCB), static_cast<QWidget*>(ui->modelCB),
                               static_cast<QWidget*>(ui->hostEdit), static_cast<QWidget*>(ui->usernameEdit),
                               static_cast<QWidget*>(ui->passwordEdit)})
                w->setEnabled(false);
            ui->editUrlBtn->hide();
            auto* menu = new QMenu(q);
            menu->addAction(previewAction);
            menu->addSeparator();
            menu->addAction(copyUrlAction);
            ui->previewBtn->setPopupMode(QToolButton::MenuButtonPopup);
            ui->previewBtn->setMenu(menu);
        }
        break;
    case 1:
        SetVisible(manufacturerBlock, false);
        SetVisible(channelRow, false);
        GuiShowNetwork(false, false);
        ui->previewButton->show();
        advancedAvailable = false;
        break;
    case 2:
        SetVisible(manufacturerBlock, true);
        SetVisible(channelRow, true);
        GuiShowNetwork(false, true);
        SetVisible(audioBlock, false);
        ui->previewButton->show();
        advancedAvailable = true;
        if (identityLock == 1) ui->manufCB->setEnabled(false);
        if (identityLock == 2)
            for (QWidget* w : {ui->manufCB, ui->modelCB, ui->channelsCB}) w->setEnabled(false);
        break;
    case -1:
        SetVisible(manufacturerBlock, true);
        SetVisible(channelRow, false);
        GuiShowNetwork(false, true);
        SetVisible(audioBlock, false);
        ui->previewButton->hide();
        advancedAvailable = false;
        ui->manufCB->setEnabled(false);
        ui->modelCB->setEnabled(false);
        break;
    default:
        break;
    }
}

void GeneralPagePrivate::ForceSetVideoUrl(const QString& high, const QString& medium, const QString& low,
                                          const QString& preview, bool encoded) {
    if (device.type == 1) {
        video.urlHigh = high;
        return;
    }
    if (device.type != 0) return;
    const auto parse = [encoded](const QString& text) {
        return encoded ? QUrl::fromEncoded(text.toUtf8(), QUrl::TolerantMode) : QUrl(text, QUrl::TolerantMode);
    };
    QWidget* const blocked[] = {ui->hostEdit, ui->usernameEdit, ui->passwordEdit, ui->portEdit, ui->portChB};
    bool was[5];
    for (int i = 0; i < 5; ++i) was[i] = blocked[i]->blockSignals(true);
    const QUrl main = parse(high);
    ui->hostEdit->setText(main.host(QUrl::FullyDecoded));
    const int port = main.port();
    ui->portChB->setChecked(port >= 0);
    ui->portEdit->setEnabled(port >= 0);
    if (port >= 0) ui->portEdit->setText(QString::number(port));
    TakeUrlCredentials(main);
    const auto store = [&parse](const QString& text) {
        if (text.isEmpty()) return QString();
        return QString::fromUtf8(parse(text).toEncoded(QUrl::FullyEncoded).constData());
    };
    video.urlHigh = store(high);
    video.urlMedium = store(medium);
    video.urlLow = store(low);
    video.urlPreview = store(preview);
    for (int i = 0; i < 5; ++i) blocked[i]->blockSignals(was[i]);
}

void GeneralPagePrivate::TakeUrlCredentials(const QUrl& url) {
    if (!url.userName().isEmpty() || !url.password().isEmpty()) {
        device.user = url.userName(QUrl::FullyDecoded);
        device.password = url.password(QUrl::FullyDecoded);
    } else {
        // Typed before the URL: wiped here, the camera would be asked
        // without them.
        device.user = ui->usernameEdit->text();
        device.password = ui->passwordEdit->text();
    }
    ui->usernameEdit->setText(device.user);
    ui->passwordEdit->setText(device.password);
}

void GeneralPagePrivate::UpdateShowAdvSettings() {
    if (!advancedAvailable) {
        ui->advSettingsChB->hide();
        ui->advSettingsFrame->hide();
        return;
    }
    const bool rtsp = QUrl::fromEncoded(video.urlHigh.toUtf8(), QUrl::TolerantMode).scheme().contains("rtsp");
    const int transportIndex = ui->rtspTransportCB->currentIndex();
    std::set<std::string> parameters;
    if (cameraUpdater)
        parameters = cameraUpdater->AvailableParameters();
    else if (dvrUpdater)
        parameters = dvrUpdater->AvailableParameters();
    const bool anyUpdater = cameraUpdater || dvrUpdater;
    int fixedTransport = introspection::Unset;
    if (cameraUpdater)
        fixedTransport = cameraUpdater->GetDeviceInfo().first.urls.transport;
    else if (dvrUpdater)
        fixedTransport = dvrUpdater->GetDeviceInfo().first.urls.transport;
    const bool transportRow = rtsp && (!anyUpdater || fixedTransport == introspection::Unset);
    const bool channel = cameraUpdater && parameters.count("channel");
    const bool port = !anyUpdater || parameters.count("port");
    const bool https = parameters.count("http_port") != 0;
    const bool show = channel || port || transportRow || https;
    ui->advSettingsChB->setVisible(show);
    ui->advSettingsFrame->setVisible(show && ui->advSettingsChB->isChecked());
    SetVisible({ui->lineUsePreview, ui->cbUsePreview}, !video.urlPreview.isEmpty());
    SetVisible({ui->lineChannel, ui->channelLabel, ui->channelEdit}, channel);
    SetVisible({ui->lineNonStandartPort, ui->portChB, ui->portEdit}, port);
    SetVisible({ui->lineRtspTransport, ui->rtspTransportLabel, ui->rtspTransportCB}, transportRow);
    ui->rtspTransportCB->setCurrentIndex(transportIndex);
    SetVisible({ui->specLine, ui->specPortLabel, ui->specPortEdit, ui->specLine_2, ui->specUseHttpsCB}, https);
    if (!https) {
        OnUpdateSpecificUseHttps(false);
        return;
    }
    ui->specPortLabel->setText(GeneralPage::tr("HTTP port:"));
    const QString name = advanced.backendProtocol.isEmpty() ? ui->manufCB->currentText() : advanced.backendProtocol;
    const QString present = QString::fromStdString(factory->PresentName(name.toStdString()));
    if (present.toLower() == QLatin1String("onvif")) {
        ui->specUseHttpsCB->setText(GeneralPage::tr("Use HTTPS"));
    } else {
        OnUpdateSpecificUseHttps(false);
        ui->specUseHttpsCB->hide();
        ui->specLine_2->hide();
    }
}

void GeneralPagePrivate::UpdateShowBackendSettings() {
    const QString& name = advanced.backendProtocol;
    ui->backendProtocolChB->setVisible(!name.isEmpty());
    ui->backendProtocolChB->setChecked(!name.isEmpty() && advanced.showBackendSettings);
    if (name.isEmpty()) return;
    ui->backendProtocolLabel->setText(
        GeneralPage::tr("The device supports the %1 protocol.\nUpdate the configuration to get access to advanced "
                        "device capabilities.")
            .arg(name));
    ui->backendProtocolChB->setText(name);
}

void GeneralPagePrivate::UpdateShowUpdateButton() {
    const std::string m = ui->manufCB->currentText().toStdString();
    bool show = false;
    if (device.type == -1)
        show = factory->HasNoInstantUpdateCamera(m) || factory->HasNoInstantUpdateDvr(m);
    else if (device.type == 2)
        show = factory->HasNoInstantUpdateDvr(m);
    else if (device.type == 0 && !isDvrChannel)
        show = factory->HasNoInstantUpdateCamera(m);
    ui->pbUpd->setVisible(show);
}

void GeneralPagePrivate::SetAudioInputDeviceSettings() {
    if (device.type == 2) return;
    WebcamListDeligate::InitAudioInputDeviceComboBox(ui->audioCB, audio.audioInputName, audio.audioInputIndex);
    if (device.type == 1) {
        emit q->AudioDeviceChanged(ui->audioCB->currentIndex(), ui->audioCB->count());
        if (ui->audioCB->count() > 1) ui->audioCB->removeItem(0);
    } else if (device.type == 0) {
        ui->audioCB->setItemText(0, GeneralPage::tr("Built-in microphone (if any)"));
        ui->audioCB->setItemIcon(0, GetResourceIcon(QStringLiteral("ipcam_group.png")));
    }
}

void GeneralPagePrivate::OnUpdateSpecificUseHttps(bool on) {
    if (device.specificControlHttps == on) return;
    device.specificControlHttps = on;
    const bool was = ui->specUseHttpsCB->blockSignals(true);
    ui->specUseHttpsCB->setChecked(on);
    ui->specUseHttpsCB->blockSignals(was);
    const QString port = ui->specPortEdit->text();
    if (on && port == QLatin1String("80")) {
        ui->specPortEdit->setText(QStringLiteral("443"));
        device.specificControlPort = 443;
    } else if (!on && port == QLatin1String("443")) {
        ui->specPortEdit->setText(QStringLiteral("80"));
        device.specificControlPort = 80;
    }
}

GeneralPage::GeneralPage(ApplicationSettings* settings, QWidget* parent)
    : QWidget(parent), d_(new GeneralPagePrivate(settings, this)), ui_(new Ui::GeneralPage) {
    ui_->setupUi(this);
    d_->ui = ui_.get();
    d_->SetupForm();
}

GeneralPage::~GeneralPage() = default;

void GeneralPage::SetModelListPath(const std::string& path) { ModelListPath() = path; }

void GeneralPage::Init(const Settings& settings) { d_->Init(settings); }

Settings::Device GeneralPage::GetDeviceSettings() const {
    Settings::Device out = d_->device;
    out.manufacturer.clear();
    out.model.clear();
    if (d_->isDvrMode || ui_->manufCB->currentIndex() >= 1) {
        out.manufacturer = ui_->manufCB->currentText();
        if (ui_->modelCB->currentIndex() >= 1) out.model = ui_->modelCB->currentText();
    }
    return out;
}

Settings::Video GeneralPage::GetVideoSettings() const { return d_->video; }

Settings::Audio GeneralPage::GetAudioSettings() const {
    Settings::Audio out = d_->audio;
    out.useSound = ui_->audioChB->isChecked();
    const int i = ui_->audioCB->currentIndex();
    if (i >= 1 || (i >= 0 && d_->device.type == 1)) {
        out.useAudioInput = true;
        out.audioInputName = ui_->audioCB->itemText(i);
        out.audioInputIndex = ui_->audioCB->itemData(i).toInt();
    } else if (d_->device.type == 1) {
        out.useAudioInput = true;
        out.audioInputName.clear();
        out.audioInputIndex = -1;
    } else {
        out.useAudioInput = false;
        out.audioInputName.clear();
        out.audioInputIndex = -1;
    }
    return out;
}

Settings::Advanced GeneralPage::GetAdvancedSettings() const {
    Settings::Advanced out = d_->advanced;
    out.showAdvancedSettings = ui_->advSettingsChB->isChecked();
    out.channel = ToUnsigned(ui_->channelEdit->text());
    out.usePort = ui_->portChB->isChecked();
    out.port = ToUnsigned(ui_->portEdit->text());
    static const char* const kTransports[] = {"auto", "udp", "tcp"};
    const int t = ui_->rtspTransportCB->currentIndex();
    out.rtspTransport = QString::fromLatin1(kTransports[t >= 0 && t <= 2 ? t : 0]);
    out.showBackendSettings = ui_->backendProtocolChB->isChecked();
    return out;
}

Settings::EdgeArchive GeneralPage::GetArchiveSettings() const {
    Settings::EdgeArchive out;
    out.archiveUrl = d_->archiveUrl;
    out.archiveUrlOption = d_->firstChannel;
    return out;
}

std::pair<GeneralPage::Cameras, GeneralPage::Cameras> GeneralPage::GetSubDevicesSettings() const {
    return std::make_pair(d_->channelCameras, d_->detachedCameras);
}

std::string GeneralPage::PtzUrl() const { return d_->ptzUrl; }
std::string GeneralPage::MotionDetectorType() const { return d_->motionDetectorType; }

bool GeneralPage::IsKnowManufacturer() const { return ui_->manufCB->currentIndex() != 0; }

void GeneralPage::OnPreviewStateChanged(int state) {
    if (state == PreviewStates::Restarting) {
        ui_->previewBtn->setEnabled(false);
        ui_->previewButton->setEnabled(false);
    } else if (state == PreviewStates::Stopped) {
        ui_->previewBtn->setEnabled(true);
        ui_->previewButton->setEnabled(true);
    }
}

void GeneralPage::OnManufacturerChanged(int channels) {
    if (!d_->resetUrlsOnManufacturerChange)
        d_->resetUrlsOnManufacturerChange = true;
    else
        ResetUrls();
    const std::string key = ui_->manufCB->currentIndex() >= 0 ? ui_->manufCB->currentText().toStdString() : "";
    {
        const bool was = ui_->modelCB->blockSignals(true);
        SetModelsNames(ui_->modelCB, d_->isDvrMode ? d_->factory->DvrModels(key) : d_->factory->CameraModels(key),
                       tr("<Default>"));
        ui_->modelCB->blockSignals(was);
    }
    bool enable = ui_->manufCB->isEnabled() && ui_->modelCB->count() > 1;
    if (!d_->isDvrMode)
        enable = enable && ui_->manufCB->currentIndex() >= 0 && ui_->manufCB->currentData().toInt() >= 0;
    ui_->modelCB->setEnabled(enable);
    OnModelChanged(channels);
}

void GeneralPage::OnModelChanged(int channels) {
    if (d_->device.type == 0 || d_->device.type == 2) {
        if (d_->cameraUpdater || d_->dvrUpdater) {
            ui_->rtspTransportCB->setCurrentIndex(0);
            if (d_->dvrUpdater && d_->device.type == 2) {
                OnReject();
                d_->channelCameras.clear();
                const bool was = ui_->channelsCB->blockSignals(true);
                ui_->channelsCB->clear();
                ui_->channelsCB->addItem(QStringLiteral("0"), 0);
                ui_->channelsCB->blockSignals(was);
            }
        }
        d_->UpdateIntrospector(ui_->manufCB->currentText(), ui_->modelCB->currentText());
        d_->FastUpdateDescription(d_->cameraUpdater, d_->dvrUpdater);
    }
    d_->UpdateDeviceInformationImpl(d_->cameraUpdater, d_->dvrUpdater, channels);
}

void GeneralPage::OnUrlComponentChanged() {
    d_->FastUpdateDescription(d_->cameraUpdater, d_->dvrUpdater);
    d_->UpdateDeviceInfo(d_->cameraUpdater, d_->dvrUpdater);
}

void GeneralPage::OnChannelsChanged(int index) {
    d_->device.channels = static_cast<int>(ToUnsigned(ui_->channelsCB->itemText(index)));
    OnUrlComponentChanged();
    emit ChannelsChanged();
}

int GeneralPage::OnUpdateInfo() { return d_->OnUpdateInfo(); }

void GeneralPage::OnUpdateSpecificPort(const QString& text) { d_->device.specificControlPort = ToUnsigned(text); }
void GeneralPage::OnUpdateUsePreviewStream(bool on) { d_->advanced.usePreview = on; }
void GeneralPage::OnUpdateSpecificUseHttps(bool on) { d_->OnUpdateSpecificUseHttps(on); }

void GeneralPage::ResetUrls() { d_->video = Settings::Video(); }
