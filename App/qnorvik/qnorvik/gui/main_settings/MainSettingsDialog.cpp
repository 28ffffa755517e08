#include "main_settings/MainSettingsDialog.h"

#include <QFileInfo>
#include <QInputDialog>
#include <QIntValidator>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QUrl>
#include <QUrlQuery>

#include "CamCore/settings.h"
#include "analytics/AnalyticsGeneral.h"
#include "analytics/LocalEventsPage.h"
#include "main_settings/ArchiveFolderRemoval.h"
#include "main_settings/ArchiveValidator.h"
#include "main_settings/LocalArchiveManager.h"
#include "main_settings/PersonalizationDialog.h"
#include "startup/Log.h"
#include "ui_MainSettingsDialog.h"
#include "utils/base64.h"
#include "utils/sys_info.h"
#include "wizard/WizardPageKit.h"

namespace {

const char* const kProduct = "Koravel Server";
// The built-in archive's name: the settings library translates it in this
// context, out of the catalogues' reach, so the text is listed here.
[[maybe_unused]] const char* const kLocalArchiveName = QT_TRANSLATE_NOOP("MainSettingsDialog", "Local archive");

const struct {
    const char* entry;
    const char* code;
} kLanguages[] = {{"English", "en"},
                  {"Español", "es"},
                  {"Português", "pt"},
                  {"Português (Brasil)", "pt-br"},
                  {"Русский", "ru"},
                  {"日本語 (にほんご)", "ja"},
                  {"Deutsch", "de"},
                  {"Français", "fr"},
                  {"Türkçe", "tr"},
                  {"Italiano", "it"},
                  {"Polski", "pl"},
                  {"Nederlands", "nl"}};
const int kLanguageCount = sizeof(kLanguages) / sizeof(kLanguages[0]);

// The webcam recording format and motion log of an archive that is not
// the default one.
void ResetRecordingFormat(ApplicationSettings::Archive* a) {
    a->webcamBitRate = 2048;
    a->webcamFrameRate = 30;
    a->webcamVideoFormat = 1;
    a->webcamResolution = ApplicationSettings::Archive::Resolution1280x720;
    a->useEventLog = false;
    a->maxEventLogSize = 0;
}

// What the dialog works on when no archive carries the default mark.
ApplicationSettings::Archive NoDefaultArchive() {
    ApplicationSettings::Archive a;
    a.isLocal = true;
    a.useArchive = false;
    a.sizeLimit = 0;
    ResetRecordingFormat(&a);
    return a;
}

int IndexOfData(const QComboBox* box, unsigned value, int fallback) {
    const int i = box->findData(value);
    return i >= 0 ? i : fallback;
}

}  // namespace

MainSettingsDialog::MainSettingsDialog(QWidget* parent) : QDialog(parent), ui_(new Ui::MainSettingsDialog) {
    ui_->setupUi(this);
    ui_->tabWidget->setCurrentIndex(0);
    for (const auto& l : kLanguages) ui_->languageCombo->addItem(QString::fromUtf8(l.entry));
    InitializeWebcamCB();
    portValidator_ = new QIntValidator(0, 65535, this);
    ui_->proxyPortEdit->setValidator(portValidator_);
    ui_->streamerPortEdit->setValidator(portValidator_);
    archiveValidator_ = new ArchiveValidator(ui_->archivePathEdit, ui_->archiveBrowseButton, ui_->archiveSizeSpin,
                                             ui_->archiveInfoLabel, this);

    connect(ui_->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ui_->buttonBox, &QDialogButtonBox::accepted, this, &MainSettingsDialog::OnAccept);
    connect(ui_->hiddenModeCheck, &QCheckBox::clicked, this, &MainSettingsDialog::OnHiddenModeClicked);
    connect(ui_->attachButton, &QPushButton::clicked, this, &MainSettingsDialog::OnAttach);
    connect(ui_->resetPortButton, &QToolButton::clicked, this, &MainSettingsDialog::OnResetLocalStreamerPort);
    connect(ui_->passwordButton, &QPushButton::clicked, this, &MainSettingsDialog::OnResetPassword);
    connect(ui_->networkBox, &QGroupBox::clicked, this, &MainSettingsDialog::OnLocalViewNetworkCheck);
    connect(ui_->localViewBox, &QGroupBox::clicked, this, &MainSettingsDialog::OnLocalViewEnabled);
    connect(ui_->resolutionCombo, QOverload<int>::of(&QComboBox::activated), this,
            &MainSettingsDialog::OnWebcamResolutionChanged);
    connect(ui_->archiveBox, &QGroupBox::toggled, this, &MainSettingsDialog::DisableAllArchives);
    connect(ui_->archiveBox, &QGroupBox::toggled, this, &MainSettingsDialog::UpdateAnalyticsPage);
    connect(ui_->archiveAdvancedButton, &QPushButton::clicked, this, &MainSettingsDialog::OpenArchiveManager);
    connect(ui_->legacyNoteLabel, &QLabel::linkActivated, this, &MainSettingsDialog::GoToPage);
    connect(ui_->hwaccelWidget, &HwaccelWidget::StateChanged, this, &MainSettingsDialog::HwaccelStateChanged);
    connect(ui_->tabWidget, &QTabWidget::currentChanged, this, &MainSettingsDialog::OnPageChanged);

    ui_->generalBoxLayout->removeWidget(ui_->hiddenModeCheck);
    ui_->hiddenModeCheck->hide();
    ui_->remoteAssistanceCheck->hide();
    // The link to the cloud is always encrypted: the box shows so and
    // changes nothing.
    ui_->encryptionCheck->setChecked(true);
    ui_->encryptionCheck->setEnabled(false);
    ui_->encryptionCheck->setToolTip(tr("The link to the cloud is always encrypted"));
    ui_->startupCheck->setText(GetStartAtOsStartupOptionName());
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui_->hwaccelWidget->hide();
    ui_->tabWidget->removeTab(ui_->tabWidget->indexOf(ui_->legacyTab));
    // The analytics and local events pages show only where the core reports
    // an analytics module; local events only on x86_64.
    ui_->analyticsPage->UseGlobalSettings(true);
    if (utils::os::BuildArchitecture() != "x86_64") {
        ui_->tabWidget->removeTab(ui_->tabWidget->indexOf(ui_->localEventsTab));
    } else if (!AnalyticsGeneral::HaveAnyAnalytics()) {
        ui_->tabWidget->removeTab(ui_->tabWidget->indexOf(ui_->analyticsTab));
        ui_->tabWidget->removeTab(ui_->tabWidget->indexOf(ui_->localEventsTab));
    }
    ui_->tabWidget->removeTab(ui_->tabWidget->indexOf(ui_->localViewTab));
}

MainSettingsDialog::~MainSettingsDialog() = default;

QString MainSettingsDialog::GetStartAtOsStartupOptionName() {
    return tr("Start %1 at system startup").arg(QLatin1String(kProduct));
}

void MainSettingsDialog::InitializeWebcamCB() {
    ui_->resolutionCombo->clear();
    ui_->resolutionCombo->addItem(tr("High"), 0u);
    ui_->resolutionCombo->addItem(tr("Medium"), 1u);
    ui_->resolutionCombo->addItem(tr("Low"), 2u);
    ui_->bitRateCombo->clear();
    ui_->bitRateCombo->addItem(tr("0.5"), 512u);
    for (unsigned mbit : {1u, 2u, 3u, 4u}) ui_->bitRateCombo->addItem(QString::number(mbit), mbit * 1024);
    ui_->frameRateCombo->clear();
    for (unsigned fps : {2u, 5u, 10u, 15u, 20u, 25u, 30u}) ui_->frameRateCombo->addItem(QString::number(fps), fps);
}

ApplicationSettings::Archive* MainSettingsDialog::DefaultArchive(ApplicationSettings* settings) const {
    for (auto& entry : settings->archives)
        if (entry.second.IsDefaultArchive()) return &entry.second;
    return nullptr;
}

ApplicationSettings::Archive& MainSettingsDialog::DefaultArchiveOrInsert(ApplicationSettings* settings) const {
    if (ApplicationSettings::Archive* a = DefaultArchive(settings)) return *a;
    ApplicationSettings::Archive& a = settings->archives[ApplicationSettings::kDefaultArchiveId];
    a = NoDefaultArchive();
    return a;
}

void MainSettingsDialog::SetSettings(const ApplicationSettings& settings) {
    settings_ = settings;
    // On the configured web address, as the other pages' links are.
    QUrl signUp(wizard_kit::WebFrontUrl() + QStringLiteral("/sign_up"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("lang"), settings_.general.language);
    signUp.setQuery(query);
    ui_->signUpLinkLabel->setText(QStringLiteral("<a href=\"%1\"><span style=\"text-decoration: underline; "
                                                 "color:#0000ff;\">%2</span></a>")
                                      .arg(signUp.toString(QUrl::FullyEncoded).toHtmlEscaped(), tr("Create one.")));
    ui_->signUpLinkLabel->setToolTip(signUp.toString());

    const ApplicationSettings::Archive* found = DefaultArchive(&settings_);
    const ApplicationSettings::Archive archive = found ? *found : NoDefaultArchive();
    ui_->startupCheck->setChecked(CheckStartApplicationWithOS(settings_));
    ui_->notifyUpdatesCheck->setChecked(settings_.general.notifyUpdates);
    ui_->hiddenModeCheck->setChecked(settings_.general.isHiddenMode);
    UpdatePersonalization();
    {
        const bool was = ui_->archiveBox->blockSignals(true);
        ui_->archiveBox->setChecked(archive.useArchive);
        ui_->archiveBox->blockSignals(was);
    }
    ui_->archivePathEdit->setText(archive.path);
    ui_->archiveSizeSpin->setValue(static_cast<int>(archive.sizeLimit));
    UpdatePasswordButton();
    SetupLanguage();
    ui_->localViewBox->setChecked(settings_.localView.useLocalView);
    ui_->networkBox->setChecked(settings_.localView.isNetworkEnabled);
    ui_->streamerPortEdit->setText(QString::number(settings_.localView.streamerPort));
    ui_->proxyBox->setChecked(settings_.httpProxy.useHttpProxy);
    ui_->proxyHostEdit->setText(settings_.httpProxy.host);
    ui_->proxyPortEdit->setText(QString::number(settings_.httpProxy.port));
    ui_->proxyUserEdit->setText(settings_.httpProxy.user);
    ui_->proxyPasswordEdit->setText(settings_.httpProxy.password);
    ui_->remoteAssistanceCheck->setChecked(CheckRemoteSvcStartup());
    ui_->videoFormatCombo->setCurrentIndex(archive.webcamVideoFormat == 0 ? 0 : 1);
    ui_->bitRateCombo->setCurrentIndex(
        IndexOfData(ui_->bitRateCombo, archive.webcamBitRate, ui_->bitRateCombo->count() - 1));
    ui_->frameRateCombo->setCurrentIndex(
        IndexOfData(ui_->frameRateCombo, archive.webcamFrameRate, ui_->frameRateCombo->count() - 1));
    ui_->resolutionCombo->setCurrentIndex(
        IndexOfData(ui_->resolutionCombo, static_cast<unsigned>(archive.webcamResolution), 0));
    webcamResolutionIndex_ = ui_->resolutionCombo->currentIndex();
    ui_->eventLogBox->setChecked(archive.useEventLog);
    ui_->eventLogSizeSpin->setValue(static_cast<int>(archive.maxEventLogSize));
    archiveValidator_->Update();
    UpdateAnalyticsPage();
    ui_->hwaccelWidget->Init(settings_.hwaccel);
    ui_->analyticsPage->SetSettings(settings_.analytics);
    ui_->localEventsPage->SetSettings(settings_.localEvents);
}

void MainSettingsDialog::GetSettings(ApplicationSettings* out) {
    ApplicationSettings::Archive& archive = DefaultArchiveOrInsert(&settings_);
    settings_.general.startWithWindows = ui_->startupCheck->isChecked();
    settings_.general.notifyUpdates = ui_->notifyUpdatesCheck->isChecked();
    settings_.general.isHiddenMode = ui_->hiddenModeCheck->isChecked();
    archive.useArchive = ui_->archiveBox->isChecked();
    archive.path = ui_->archivePathEdit->text();
    archive.sizeLimit = static_cast<unsigned>(ui_->archiveSizeSpin->value());
    archive.isLocal = ApplicationSettings::Archive::IsLocalArchive(archive.path);
    if (!archive.id.IsValid()) {
        archive.id = settings_.general.archiveIds.GenerateId();
        if (archive.id == ApplicationSettings::kDefaultArchiveId) archive.id = settings_.general.archiveIds.GenerateId();
    }
    GetLanguage();
    settings_.localView.useLocalView = ui_->localViewBox->isChecked();
    settings_.localView.isNetworkEnabled = ui_->networkBox->isChecked();
    settings_.localView.streamerPort = ui_->streamerPortEdit->text().toUInt();
    settings_.httpProxy.useHttpProxy = ui_->proxyBox->isChecked();
    settings_.httpProxy.host = ui_->proxyHostEdit->text();
    settings_.httpProxy.port = ui_->proxyPortEdit->text().toUInt();
    settings_.httpProxy.user = ui_->proxyUserEdit->text();
    settings_.httpProxy.password = ui_->proxyPasswordEdit->text();
    archive.webcamVideoFormat = static_cast<unsigned>(ui_->videoFormatCombo->currentIndex());
    archive.webcamBitRate = ui_->bitRateCombo->currentData().toUInt();
    archive.webcamFrameRate = ui_->frameRateCombo->currentData().toUInt();
    archive.webcamResolution =
        static_cast<ApplicationSettings::Archive::VideoResolution>(ui_->resolutionCombo->currentData().toUInt());
    archive.useEventLog = ui_->eventLogBox->isChecked();
    archive.maxEventLogSize = static_cast<unsigned>(ui_->eventLogSizeSpin->value());
    settings_.hwaccel = ui_->hwaccelWidget->GetHwaccelConfiguration();
    ui_->analyticsPage->UpdateSettings(ui_->analyticsPage->StoredSettings());
    settings_.analytics = ui_->analyticsPage->StoredSettings();
    ui_->localEventsPage->UpdateSettings(ui_->localEventsPage->StoredSettings());
    settings_.localEvents = ui_->localEventsPage->StoredSettings();
    *out = settings_;
}

bool MainSettingsDialog::GetProfileSttings(ApplicationSettings::Profile* profile) const {
    *profile = settings_.profile;
    return accountRefreshed_;
}

Json::Value MainSettingsDialog::GetDefaultAnalyticsSettings() const {
    if (!AnalyticsGeneral::HaveAnyAnalytics()) return Json::Value();
    AnalyticsGeneral* page = ui_->analyticsPage;
    page->SetSettings(Json::Value());
    page->UpdateSettings(page->StoredSettings());
    return page->StoredSettings();
}

QStringList MainSettingsDialog::DroppedArchiveFolders() const {
    return FoldersNoArchiveUses(droppedFolders_, settings_);
}

void MainSettingsDialog::SetupLanguage() {
    int index = 0;
    for (int i = 0; i < kLanguageCount; ++i)
        if (settings_.general.language == QLatin1String(kLanguages[i].code)) {
            index = i;
            break;
        }
    ui_->languageCombo->setCurrentIndex(index);
}

void MainSettingsDialog::GetLanguage() {
    const int i = ui_->languageCombo->currentIndex();
    settings_.general.language = QLatin1String(i >= 0 && i < kLanguageCount ? kLanguages[i].code : "en");
}

void MainSettingsDialog::UpdatePersonalization() {
    if (settings_.profile.uin <= 0) {
        ui_->attachStateLabel->setText(
            tr("<p align=\"center\" style=\"color:#FF0000\">This server is not linked to any account.</p>"));
        ui_->attachButton->setText(tr("Link server to my account..."));
    } else {
        ui_->attachStateLabel->setText(
            tr("<p align=\"center\">This server is linked to <b>%1</b><br/>under the name <b>%2</b>.</p>")
                .arg(settings_.profile.email.toHtmlEscaped(), settings_.profile.serverName.toHtmlEscaped()));
        ui_->attachButton->setText(tr("Link server to another account..."));
    }
    accountRefreshed_ = true;
}

void MainSettingsDialog::UpdatePasswordButton() {
    const std::string& hash = settings_.localView.passwordHash;
    const bool none = hash.empty() || hash == utils::Md5Hash(std::string(), true);
    ui_->passwordButton->setText(none ? tr("Set password...") : tr("Change password..."));
}

void MainSettingsDialog::OnResetPassword() {
    QInputDialog dialog(this);
    dialog.setWindowFlags(QInputDialog().windowFlags() & ~Qt::WindowContextHelpButtonHint);
    dialog.setWindowTitle(QStringLiteral("Koravel Server"));
    dialog.setLabelText(tr("New password"));
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setTextValue(QString());
    if (dialog.exec() != QDialog::Accepted) return;
    const QByteArray text = dialog.textValue().toUtf8();
    // An empty password is no password: the token is cleared rather than
    // set to the digest of nothing, which anyone could send.
    settings_.localView.passwordHash = text.isEmpty() ? std::string() : utils::Md5Hash(text.constData(), text.size(), true);
    UpdatePasswordButton();
}

void MainSettingsDialog::OnResetLocalStreamerPort() {
    ui_->streamerPortEdit->setText(QString::number(CamCore::Settings().streamerPort));
}

void MainSettingsDialog::OnLocalViewNetworkCheck(bool checked) {
    if (checked)
        QMessageBox::information(this, QStringLiteral("Koravel Server"),
                                 tr("Note: Only change these settings if you know exactly what you are doing."),
                                 QMessageBox::Ok);
}

void MainSettingsDialog::OnHiddenModeClicked(bool checked) {
    if (checked)
        QMessageBox::information(
            this, QStringLiteral("Koravel Server"),
            tr("Note: You have selected the option “Remove the icon from the notification area.” The program will "
               "not appear in the system tray, the main window will be hidden at startup, and no messages will be "
               "shown. Run the application again to show the main window."),
            QMessageBox::Ok);
}

void MainSettingsDialog::OnWebcamResolutionChanged(int index) {
    if (webcamResolutionIndex_ < 0 || webcamResolutionIndex_ == index) return;
    QMessageBox::information(this, tr("Restart required"),
                             tr("The change will take effect after you restart %1.").arg(QLatin1String(kProduct)),
                             QMessageBox::Ok);
    webcamResolutionIndex_ = -1;
}

void MainSettingsDialog::OnAttach() {
    PersonalizationDialog dialog(this);
    dialog.SetSettings(settings_);
    if (dialog.exec() != QDialog::Accepted) return;
    dialog.GetSettings(&settings_);
    UpdatePersonalization();
}

void MainSettingsDialog::DisableAllArchives(bool on) {
    for (auto& entry : settings_.archives)
        if (entry.second.isLocal) entry.second.useArchive = on;
}

void MainSettingsDialog::UpdateAnalyticsPage() {
    ui_->eventLogBox->setEnabled(ui_->archiveBox->isChecked());
    ui_->legacyNoteLabel->setVisible(!ui_->archiveBox->isChecked());
}

void MainSettingsDialog::OpenArchiveManager() {
    ApplicationSettings temp;
    GetSettings(&temp);
    ApplicationSettings::Archive& before = DefaultArchiveOrInsert(&temp);
    if (before.IsDefaultArchive()) before.useArchive = ui_->archiveBox->isChecked();
    const ApplicationSettings::Archive old = before;

    LocalArchiveManager manager(temp, this);
    if (manager.exec() != QDialog::Accepted) return;
    ApplicationSettings result = manager.GetSettings();
    droppedFolders_ << manager.RemovedArchiveFolders();

    ApplicationSettings::Archive d;
    if (const ApplicationSettings::Archive* found = DefaultArchive(&result))
        d = *found;
    else
        d = NoDefaultArchive();
    // The webcam recording format belongs to whichever archive is default.
    d.webcamBitRate = old.webcamBitRate;
    d.webcamFrameRate = old.webcamFrameRate;
    d.webcamVideoFormat = old.webcamVideoFormat;
    d.webcamResolution = old.webcamResolution;
    const auto formerDefault = result.archives.find(old.id);
    if (formerDefault != result.archives.end()) ResetRecordingFormat(&formerDefault->second);
    d.useEventLog = ui_->eventLogBox->isChecked();
    d.maxEventLogSize = static_cast<unsigned>(ui_->eventLogSizeSpin->value());

    ui_->archiveBox->setChecked(d.useArchive);
    ui_->archivePathEdit->setText(d.path);
    ui_->archiveSizeSpin->setValue(static_cast<int>(d.sizeLimit));
    settings_.archives = result.archives;
    if (d.id.IsValid()) settings_.archives[d.id] = d;
    settings_.webCameras = result.webCameras;
    settings_.ipCameras = result.ipCameras;
    settings_.general.archiveIds = result.general.archiveIds;
}

void MainSettingsDialog::GoToPage(QString target) {
    QWidget* page = nullptr;
    if (target == QLatin1String("tab.General"))
        page = ui_->generalTab;
    else if (target == QLatin1String("tab.LocalView"))
        page = ui_->localViewTab;
    else if (target == QLatin1String("tab.Advanced"))
        page = ui_->advancedTab;
    else if (target == QLatin1String("tab.Analytics"))
        page = ui_->legacyTab;
    const int index = page ? ui_->tabWidget->indexOf(page) : -1;
    if (index >= 0) ui_->tabWidget->setCurrentIndex(index);
}

void MainSettingsDialog::HwaccelStateChanged(HwaccelWidget::State state) {
    QPushButton* ok = ui_->buttonBox->button(QDialogButtonBox::Ok);
    if (state == HwaccelWidget::kConfigurationRunning) {
        ok->setEnabled(false);
        return;
    }
    ok->setEnabled(true);
    QPushButton* cancel = ui_->buttonBox->button(QDialogButtonBox::Cancel);
    if (!cancel->isEnabled()) {
        cancel->setEnabled(true);
        reject();
    }
}

void MainSettingsDialog::OnAccept() {
    if (ui_->archiveBox->isChecked() && !archiveValidator_->Check()) return;
    // The login item follows "startWithWindows" when the settings are saved.
    const bool remote = ui_->remoteAssistanceCheck->isChecked();
    if (remote != CheckRemoteSvcStartup() && !SetRemoteSvcStartup(remote)) ui_->remoteAssistanceCheck->setChecked(!remote);
    accept();
}

void MainSettingsDialog::done(int r) {
    if (r == QDialog::Rejected || r == QDialog::Accepted) QDialog::done(r);
}

void MainSettingsDialog::showEvent(QShowEvent* e) {
    QTabBar* bar = ui_->tabWidget->tabBar();
    bar->resize(bar->sizeHint());
    resize(std::max(width(), bar->width() + 40), height());
    QDialog::showEvent(e);
}

void MainSettingsDialog::OnPageChanged(int index) {
    if (index < 0 || ui_->tabWidget->widget(index) != ui_->analyticsTab) return;
    AdjustAnalytcisPage();
}

void MainSettingsDialog::AdjustAnalytcisPage() {
    ui_->analyticsPage->AdjustSize();
    resize(std::max(ui_->analyticsPage->width(), width()), height());
}
