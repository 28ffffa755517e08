#include "update/VersionInfoDialog.h"

#include <QTimer>

#include "startup/Resources.h"
#include "ui_VersionInfoDialog.h"
#include "update/UpdateManager.h"
#include "update/VersionText.h"

VersionInfoDialog::VersionInfoDialog(QWidget* parent) : QDialog(parent), ui_(new Ui::VersionInfoDialog) {
    ui_->setupUi(this);
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::MSWindowsFixedSizeDialogHint);
    const ProgramVersion v = GetProgramVersion();
    ui_->captionLabel->setText(
        ui_->captionLabel->text().arg(QStringLiteral("Koravel Server")).arg(v.major).arg(v.minor).arg(v.bugfix));
    setWindowTitle(QStringLiteral("Koravel Server"));
    blinkTimer_ = new QTimer(this);
    connect(blinkTimer_, &QTimer::timeout, this, &VersionInfoDialog::UpdateIconTimer);
}

VersionInfoDialog::~VersionInfoDialog() = default;

QString VersionInfoDialog::InfoText() const { return ui_->infoLabel->text(); }
bool VersionInfoDialog::IsBlinking() const { return blinkTimer_->isActive(); }

void VersionInfoDialog::InitiateVersionChecking() {
    ui_->iconLabel->setPixmap(QPixmap(GetFileInResourceDirectory(QStringLiteral("update-error.png"))));
    ui_->infoLabel->setText(tr("Checking for updates..."));
    blinkTimer_->start(kBlinkMs);
}

void VersionInfoDialog::CheckFailed(const QString& why) {
    blinkTimer_->stop();
    ui_->iconLabel->setEnabled(true);
    ui_->iconLabel->setPixmap(QPixmap(GetFileInResourceDirectory(QStringLiteral("update-error.png"))));
    ui_->infoLabel->setText(
        tr("<p align=\"center\">The check for updates failed: %1</p>").arg(why.toHtmlEscaped()));
}

void VersionInfoDialog::UpdateIconTimer() { ui_->iconLabel->setEnabled(!ui_->iconLabel->isEnabled()); }

void VersionInfoDialog::CheckVersion(unsigned major_, unsigned minor_, unsigned bugfix) {
    blinkTimer_->stop();
    ui_->iconLabel->setEnabled(true);
    UpdateManager::UpdateInfo info;
    UpdateManager::GetUpdateInfo(major_, minor_, bugfix, &info);
    ui_->iconLabel->setPixmap(QPixmap(info.icon));
    ui_->infoLabel->setText(info.text);
}
