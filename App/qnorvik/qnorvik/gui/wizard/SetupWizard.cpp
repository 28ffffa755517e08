#include "wizard/SetupWizard.h"

#include "ui_SetupWizard.h"

SetupWizard::SetupWizard(const ApplicationSettings& settings, Json::Value* config, QWidget* parent)
    : QDialog(parent), ui_(new Ui::SetupWizard), settings_(settings), config_(config) {
    ui_->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui_->emailEdit->setText(settings.profile.email);
    ui_->serverNameEdit->setText(settings.profile.serverName);
}

SetupWizard::~SetupWizard() = default;

void SetupWizard::GetSettings(ApplicationSettings* settings) const {
    *settings = settings_;
    settings->profile.email = ui_->emailEdit->text().trimmed();
    settings->profile.serverName = ui_->serverNameEdit->text().trimmed();
}

bool SetupWizard::isAutostartServer() const { return ui_->autostartCheck->isChecked(); }
