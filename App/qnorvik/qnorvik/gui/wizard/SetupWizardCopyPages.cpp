#include "wizard/SetupWizardCopyPages.h"

#include <QComboBox>
#include <QLineEdit>

#include "qnorvik/desktop_startup.h"
#include "startup/Log.h"
#include "wizard/CloudConfiguration.h"

SetupWizardCopyConfigListPage::SetupWizardCopyConfigListPage(ApplicationSettings* settings, QWidget* parent,
                                                             int nextId, const QString& title, const QPixmap& icon,
                                                             unsigned short stepCount, unsigned short step,
                                                             bool animate)
    : SetupWizardConfigListPage(settings, parent, nextId, title, icon, stepCount, step, animate) {
    SetNoConfigurationsText(
        tr("<html><head/><body><p>There are no Koravel Server configurations to copy.</p></body></html>"));
}

bool SetupWizardCopyConfigListPage::validatePage() { return copyConfig(currentConfig()); }

bool SetupWizardCopyConfigListPage::copyConfig(const koravel_rest::version3::Client::ConfigurationInfo& cfg) {
    ApplicationSettings prepared;
    ApplicationSettings::Profile source;
    std::string error;
    if (!ConvertCloudConfiguration(cfg.content, QString::fromStdString(cfg.serverName), *settings_, &prepared, &error,
                                   &source)) {
        QNORVIK_LOG(Warning) << "SetupWizardCopyConfigListPage::copyConfig: the configuration of `" << cfg.serverName
                             << "' is not usable: " << error;
        return false;
    }
    // The prepared settings name the source server's account (to refuse
    // copying a server onto itself); this server's account replaces it on
    // Finish, and the source's number and password are never taken.
    prepared.profile = ApplicationSettings::Profile();
    prepared.profile.email = source.email;
    prepared.profile.serverName = QString::fromStdString(cfg.serverName);
    const bool repaired = RepairArchives(&prepared, true);
    emit sendSettings(prepared);
    return !repaired || ConfirmRepairedArchives(this);
}

SetupWizardCopyConfigToServerPage::SetupWizardCopyConfigToServerPage(ApplicationSettings* settings, QWidget* parent,
                                                                     int nextId, int noAccountId,
                                                                     const QString& title, const QPixmap& icon,
                                                                     unsigned short stepCount, unsigned short step,
                                                                     bool animate)
    : SetupWizardPersonalizeServerPage(settings, nullptr, parent, nextId, noAccountId, title, icon, stepCount, step,
                                       animate) {}

void SetupWizardCopyConfigToServerPage::initializePage() {
    if (!settings_->profile.email.isEmpty()) {
        emailEdit_->setText(settings_->profile.email);
        serverNameCombo_->setEditText(settings_->profile.serverName);
    } else {
        emailEdit_->setText(prepared_.profile.email);
        serverNameCombo_->setEditText(QString());
    }
}

bool SetupWizardCopyConfigToServerPage::validatePage() {
    accountNotFound_ = false;
    const QString email = emailEdit_->text();
    const QString name = serverNameCombo_->currentText();
    if (email == prepared_.profile.email && name == prepared_.profile.serverName)
        return AfterFailedAttach(name, tr("The source server and destination server are the same",
                                          "Has punctuation sign after"));
    const QString deviceId = email == settings_->profile.email && name == settings_->profile.serverName
                                 ? settings_->profile.uid
                                 : GetUniqId();
    QString detail;
    if (!AttachServer(email, name, deviceId, "SetupWizardCopyConfigToServerPage::validatePage", &detail))
        return AfterFailedAttach(name, detail);
    settings_->profile.uid = deviceId;
    return true;
}

SetupWizardCopyConfigFinishPage::SetupWizardCopyConfigFinishPage(ApplicationSettings* settings, QWidget* parent,
                                                                 const QString& title, const QPixmap& icon,
                                                                 unsigned short stepCount, unsigned short step,
                                                                 bool animate)
    : SetupWizardConfigFinishPage(parent, title, icon, stepCount, step, animate), settings_(settings) {}

bool SetupWizardCopyConfigFinishPage::validatePage() {
    prepared_.hwaccel = Json::Value();
    prepared_.general.geometry = settings_->general.geometry;
    prepared_.profile = settings_->profile;
    *settings_ = prepared_;
    copied_ = true;
    return true;
}
