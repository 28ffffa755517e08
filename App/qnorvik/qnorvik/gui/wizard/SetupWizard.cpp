#include "wizard/SetupWizard.h"

#include <algorithm>

#include <QMessageBox>

#include "main_settings/ArchiveFolderRemoval.h"
#include "roster/RosterTree.h"
#include "startup/Resources.h"
#include "wizard/SetupWizardAccountPages.h"
#include "wizard/SetupWizardCameraListPage.h"
#include "wizard/SetupWizardCopyPages.h"
#include "wizard/SetupWizardHeaderWidget.h"
#include "wizard/SetupWizardNewConfigPages.h"
#include "wizard/SetupWizardRestorePages.h"
#include "wizard/SetupWizardStartPages.h"
#include "wizard/WizardPageKit.h"

namespace {

const char* const kProduct = "Koravel Server";

// A page title, marked with QT_TR_NOOP where the page is made and translated here.
QString Title(const char* text) { return wizard_kit::RichText(SetupWizard::tr(text)); }

bool SameId(const utils::EntityId& a, const utils::EntityId& b) { return a.IsValid() && a == b; }

// A new archive record of the model's default values (in use, no name) for a
// DVR's own archive at `path`, under a fresh id that is never the default
// archive's.
utils::EntityId AddDeviceArchive(ApplicationSettings* s, const QString& path) {
    ApplicationSettings::Archive a;
    a.id = RosterTree::NewDeviceArchiveId(s);
    a.path = path;
    s->archives[a.id] = a;
    return a.id;
}

}  // namespace

SetupWizard::SetupWizard(const ApplicationSettings& settings, Json::Value* config, QWidget* parent)
    : QWizard(parent), settings_(settings) {
    setObjectName(QStringLiteral("SetupWizard"));
    resize(624, 480);
    setWizardStyle(QWizard::ModernStyle);
    setOptions(QWizard::NoBackButtonOnStartPage | QWizard::HaveCustomButton1 | QWizard::HaveCustomButton2);
    setWindowTitle(tr("%1 setup wizard").arg(QLatin1String(kProduct)));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setFixedSize(625, 480);
    setOption(QWizard::HaveCustomButton1, false);
    setOption(QWizard::HaveCustomButton2, false);
    connect(this, &QWizard::currentIdChanged, this, &SetupWizard::onCurrentIdChanged);
    setWindowIcon(GetWindowIcon());

    using wizard_kit::HeaderIcon;
    ApplicationSettings* s = &settings_;
    welcomePage_ = new SetupWizardWelcomePage(this);
    masterPage_ = new SetupWizardMasterPage(this, Title(QT_TR_NOOP("Choose setup option")), QPixmap(), 0, 0, false);
    personalizePage_ = new SetupWizardPersonalizeServerPage(s, config, this, kCheckCameras, kNewAccount,
                                                            Title(QT_TR_NOOP("Your Koravel account")), HeaderIcon("cloud"), 4, 1,
                                                            false);
    newAccountPage_ = new SetupWizardCreateNewAccountPage(s, config, this, kCheckCameras, Title(QT_TR_NOOP("Sign up for Koravel")),
                                                          HeaderIcon("new_user"), 4, 1, true);
    checkCamerasPage_ =
        new SetupWizardCheckCamerasPage(this, Title(QT_TR_NOOP("Connect your cameras")), HeaderIcon("usb"), 4, 2, true);
    cameraListPage_ = new SetupWizardCameraListPage(s, this, Title(QT_TR_NOOP("Cameras")), HeaderIcon("cameras"), 4, 2, false);
    archivePage_ = new SetupWizardArchivePage(s, this, Title(QT_TR_NOOP("Archive settings")), HeaderIcon("storage"), 4, 3, false);
    finishPage_ = new SetupWizardFinishPage(s, this, Title(QT_TR_NOOP("Installation completed")), HeaderIcon("done"), 4, 4, false);
    restoreStartPage_ = new SetupWizardConfigStartPage(
        s, this, kRestoreList,
        wizard_kit::RichText(tr("To restore the Koravel Server configuration from the cloud,<br/>enter the email "
                                "address and password for your Koravel account.")),
        Title(QT_TR_NOOP("Your Koravel account")), HeaderIcon("config"), 3, 1, false);
    restoreListPage_ = new SetupWizardConfigListPage(s, this, kRestoreFinish, Title(QT_TR_NOOP("Available configurations")),
                                                     HeaderIcon("config"), 3, 2, false);
    restoreFinishPage_ =
        new SetupWizardConfigFinishPage(this, Title(QT_TR_NOOP("Configuration restored")), HeaderIcon("config"), 3, 3, false);
    copyStartPage_ = new SetupWizardConfigStartPage(
        s, this, kCopyList,
        tr("Enter the email address and password for the Koravel account the configuration will be copied from."),
        Title(QT_TR_NOOP("Copy from?")), HeaderIcon("config"), 4, 1, false);
    copyListPage_ = new SetupWizardCopyConfigListPage(s, this, kCopyToServer, Title(QT_TR_NOOP("Available configurations")),
                                                      HeaderIcon("config"), 4, 2, false);
    copyToServerPage_ = new SetupWizardCopyConfigToServerPage(s, this, kCopyFinish, kCopyNewAccount,
                                                              Title(QT_TR_NOOP("Your Koravel account")), HeaderIcon("config"), 4, 3,
                                                              false);
    copyNewAccountPage_ = new SetupWizardCreateNewAccountPage(s, config, this, kCopyFinish, Title(QT_TR_NOOP("Sign up for Koravel")),
                                                              HeaderIcon("new_user"), 4, 3, true);
    copyFinishPage_ =
        new SetupWizardCopyConfigFinishPage(s, this, Title(QT_TR_NOOP("Configuration copied")), HeaderIcon("config"), 4, 4, false);

    connect(restoreStartPage_, &SetupWizardConfigStartPage::configsReceived, restoreListPage_,
            &SetupWizardConfigListPage::setConfigs);
    connect(copyStartPage_, &SetupWizardConfigStartPage::configsReceived, copyListPage_,
            &SetupWizardConfigListPage::setConfigs);
    connect(copyListPage_, &SetupWizardCopyConfigListPage::sendSettings, copyToServerPage_,
            &SetupWizardCopyConfigToServerPage::recvSettings);
    connect(copyListPage_, &SetupWizardCopyConfigListPage::sendSettings, copyFinishPage_,
            &SetupWizardCopyConfigFinishPage::recvSettings);
    connect(copyToServerPage_, &SetupWizardPersonalizeServerPage::emailChanged, this,
            &SetupWizard::onCopyEmailChanged);
    connect(copyNewAccountPage_, &SetupWizardCreateNewAccountPage::emailChanged, this,
            &SetupWizard::onCopyEmailChanged);
    connect(newAccountPage_, &SetupWizardCreateNewAccountPage::emailChanged, this, &SetupWizard::onEmailChanged);
    connect(personalizePage_, &SetupWizardPersonalizeServerPage::emailChanged, this, &SetupWizard::onEmailChanged);

    setPage(kPersonalize, personalizePage_);
    setPage(kCameraList, cameraListPage_);
    setPage(kArchive, archivePage_);
    setPage(kFinish, finishPage_);
    setPage(kRestoreStart, restoreStartPage_);
    setPage(kRestoreList, restoreListPage_);
    setPage(kRestoreFinish, restoreFinishPage_);
    setPage(kWelcome, welcomePage_);
    setPage(kMaster, masterPage_);
    setPage(kNewAccount, newAccountPage_);
    setPage(kCheckCameras, checkCamerasPage_);
    setPage(kCopyStart, copyStartPage_);
    setPage(kCopyList, copyListPage_);
    setPage(kCopyToServer, copyToServerPage_);
    setPage(kCopyNewAccount, copyNewAccountPage_);
    setPage(kCopyFinish, copyFinishPage_);
    setStartId(kWelcome);

    // After the camera list page moved the DVRs' channel cameras into their
    // channel maps.
    for (const ApplicationSettings::IpCamera& c : settings_.ipCameras)
        if (!c.dvrId.IsValid()) initialCameras_.push_back(c);
    initialDvrs_ = settings_.dvrs;
}

SetupWizard::~SetupWizard() = default;

void SetupWizard::reject() {
    if (QMessageBox::information(this, QLatin1String(kProduct), tr("Stop the setup process?"),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes)
        QWizard::reject();
}

void SetupWizard::done(int result) {
    // QWizard::done validates the last page first and may stay open.
    QWizard::done(result);
    if (result == QDialog::Accepted && this->result() == QDialog::Accepted && currentId() == kFinish) {
        archivePage_->CreateArchiveFolder();
        personalizePage_->RepickTakenLocalViewPort();
    }
}

void SetupWizard::onCurrentIdChanged(int id) {
    if (id == kCopyStart) copyStartPage_->updateFocus();
    if (id == kRestoreStart) restoreStartPage_->updateFocus();
}

void SetupWizard::onEmailChanged(const QString& text) {
    newAccountPage_->setEmail(text);
    personalizePage_->setEmail(text);
}

void SetupWizard::onCopyEmailChanged(const QString& text) {
    copyNewAccountPage_->setEmail(text);
    copyToServerPage_->setEmail(text);
}

bool SetupWizard::isAutostartServer() const { return !copyFinishPage_->isCopiedConfig(); }

QStringList SetupWizard::DroppedArchiveFolders() {
    if (currentId() != kFinish) return QStringList();
    ApplicationSettings finished;
    GetSettings(&finished);
    return FoldersNoArchiveUses(archivePage_->RemovedArchiveFolders(), finished);
}

void SetupWizard::GetSettings(ApplicationSettings* out) {
    // Only the road that was finished counts: a restore or a copy that the
    // user went back from leaves the new configuration's result.
    if (currentId() == kRestoreFinish && restoreListPage_->isRestoredConfig()) {
        *out = restoreListPage_->RestoredSettings();
        return;
    }
    if (currentId() == kCopyFinish && copyFinishPage_->isCopiedConfig()) {
        *out = settings_;
        return;
    }
    MergeDevices();
    *out = settings_;
}

void SetupWizard::MergeDevices() {
    ApplicationSettings& s = settings_;
    std::vector<ApplicationSettings::IpCamera> cameras = initialCameras_;
    for (const ApplicationSettings::IpCamera& c : s.ipCameras) {
        if (c.dvrId.IsValid()) continue;
        auto same = std::find_if(cameras.begin(), cameras.begin() + initialCameras_.size(),
                                 [&](const ApplicationSettings::IpCamera& i) { return SameId(c.id, i.id); });
        if (same != cameras.begin() + initialCameras_.size()) {
            *same = c;
            continue;
        }
        cameras.push_back(c);
        cameras.back().id = s.general.cameraIds.GenerateId();
    }

    std::vector<ApplicationSettings::Dvr> dvrs = initialDvrs_;
    for (ApplicationSettings::Dvr d : s.dvrs) {
        auto same = std::find_if(dvrs.begin(), dvrs.begin() + initialDvrs_.size(),
                                 [&](const ApplicationSettings::Dvr& i) { return SameId(d.id, i.id); });
        if (same != dvrs.begin() + initialDvrs_.size()) {
            for (const auto* channels : {&d.channelCameras, &d.disabledChannelCameras})
                for (const auto& entry : *channels) cameras.push_back(entry.second);
            d.channelCameras.clear();
            d.disabledChannelCameras.clear();
            // The DVR's own archive (its edge archive URL) is kept in the
            // archive record it names.
            if (d.archiveId.IsValid()) {
                auto archive = s.archives.find(d.archiveId);
                if (archive == s.archives.end()) {
                    archive = s.archives.emplace(d.archiveId, ApplicationSettings::Archive()).first;
                    archive->second.id = d.archiveId;
                }
                archive->second.path = d.archiveUrl;
            } else if (!d.archiveUrl.isEmpty()) {
                d.archiveId = AddDeviceArchive(&s, d.archiveUrl);
            }
            *same = d;
            continue;
        }
        d.id = s.general.dvrIds.GenerateId();
        d.streams.clear();
        d.disabledStreams.clear();
        for (int disabled = 0; disabled < 2; ++disabled) {
            auto& channels = disabled ? d.disabledChannelCameras : d.channelCameras;
            for (auto& entry : channels) {
                ApplicationSettings::IpCamera c = entry.second;
                // A channel camera needs an id of its own for the DVR's
                // channel list to name it.
                if (!c.id.IsValid()) c.id = s.general.cameraIds.GenerateId();
                c.dvrId = d.id;
                (disabled ? d.disabledStreams : d.streams)[c.id] = entry.first;
                cameras.push_back(c);
            }
            channels.clear();
        }
        if (!d.archiveUrl.isEmpty()) d.archiveId = AddDeviceArchive(&s, d.archiveUrl);
        dvrs.push_back(d);
    }
    s.ipCameras = std::move(cameras);
    s.dvrs = std::move(dvrs);
}
