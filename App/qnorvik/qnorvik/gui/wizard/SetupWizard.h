// SetupWizard: the first-run set-up, modal, with three roads: a new
// configuration (account, cameras, archive), a configuration restored from
// the cloud, or one copied from another server's. It works on a copy of the
// caller's settings; the pages edit that copy, and GetSettings hands the
// result back after exec() returned Accepted (the caller saves it). The
// configuration document is not copied: the account pages write the
// account section into it. Closing asks first. GUI thread only.
#pragma once

#include <vector>

#include <QStringList>
#include <QWizard>
#include <json/value.h>

#include "qnorvik/ApplicationSettings.h"

class SetupWizardWelcomePage;
class SetupWizardMasterPage;
class SetupWizardPersonalizeServerPage;
class SetupWizardCreateNewAccountPage;
class SetupWizardCheckCamerasPage;
class SetupWizardArchivePage;
class SetupWizardFinishPage;
class SetupWizardConfigStartPage;
class SetupWizardConfigListPage;
class SetupWizardConfigFinishPage;
class SetupWizardCopyConfigListPage;
class SetupWizardCopyConfigToServerPage;
class SetupWizardCopyConfigFinishPage;
class QWizardPage;

class SetupWizard : public QWizard {
    Q_OBJECT

public:
    enum PageId {
        kWelcome = 0,
        kMaster = 1,
        kPersonalize = 2,
        kNewAccount = 3,
        kCheckCameras = 4,
        kCameraList = 5,
        kArchive = 6,
        kFinish = 7,
        kRestoreStart = 8,
        kRestoreList = 9,
        kRestoreFinish = 10,
        kCopyStart = 11,
        kCopyList = 12,
        kCopyToServer = 13,
        kCopyNewAccount = 14,
        kCopyFinish = 15
    };

    SetupWizard(const ApplicationSettings& settings, Json::Value* config, QWidget* parent);
    ~SetupWizard() override;

    // A restored or copied configuration as it is; otherwise the working
    // settings with the cameras and DVRs of the camera list page merged
    // over the ones the wizard started with.
    void GetSettings(ApplicationSettings* out);
    // False after the copy road ended with a copied configuration.
    bool isAutostartServer() const;
    // The folders of archives removed in the archive manager with their
    // folder ticked that the finished settings no longer use: the owner
    // deletes them once it has saved those settings, as after the settings
    // dialog.
    QStringList DroppedArchiveFolders();

    // The working settings the pages edit.
    ApplicationSettings* WorkingSettings() { return &settings_; }

public slots:
    void reject() override;
    // On acceptance of the new configuration the archive folder is made,
    // and a local view port taken since the account page is picked again.
    void done(int result) override;
    void onCurrentIdChanged(int id);
    void onEmailChanged(const QString& text);
    void onCopyEmailChanged(const QString& text);

private:
    void MergeDevices();

    ApplicationSettings settings_;
    std::vector<ApplicationSettings::IpCamera> initialCameras_;
    std::vector<ApplicationSettings::Dvr> initialDvrs_;

    SetupWizardWelcomePage* welcomePage_;
    SetupWizardMasterPage* masterPage_;
    SetupWizardPersonalizeServerPage* personalizePage_;
    SetupWizardCreateNewAccountPage* newAccountPage_;
    SetupWizardCheckCamerasPage* checkCamerasPage_;
    QWizardPage* cameraListPage_;
    SetupWizardArchivePage* archivePage_;
    SetupWizardFinishPage* finishPage_;
    SetupWizardConfigStartPage* restoreStartPage_;
    SetupWizardConfigListPage* restoreListPage_;
    SetupWizardConfigFinishPage* restoreFinishPage_;
    SetupWizardConfigStartPage* copyStartPage_;
    SetupWizardCopyConfigListPage* copyListPage_;
    SetupWizardCopyConfigToServerPage* copyToServerPage_;
    SetupWizardCreateNewAccountPage* copyNewAccountPage_;
    SetupWizardCopyConfigFinishPage* copyFinishPage_;
};
