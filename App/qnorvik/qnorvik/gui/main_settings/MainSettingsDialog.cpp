#include "main_settings/MainSettingsDialog.h"

#include "ui_MainSettingsDialog.h"

MainSettingsDialog::MainSettingsDialog(QWidget* parent) : QDialog(parent), ui_(new Ui::MainSettingsDialog) {
    ui_->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui_->languageCombo->addItem(QStringLiteral("English"), QStringLiteral("en"));
    ui_->languageCombo->addItem(QStringLiteral("Deutsch"), QStringLiteral("de"));
    ui_->languageCombo->addItem(QStringLiteral("Português"), QStringLiteral("pt"));
}

MainSettingsDialog::~MainSettingsDialog() = default;

void MainSettingsDialog::SetSettings(const ApplicationSettings& settings) {
    settings_ = settings;
    const int language = ui_->languageCombo->findData(settings.general.language);
    ui_->languageCombo->setCurrentIndex(language >= 0 ? language : 0);
    ui_->notifyUpdatesCheck->setChecked(settings.general.notifyUpdates);
    ui_->hiddenModeCheck->setChecked(settings.general.isHiddenMode);
}

void MainSettingsDialog::GetSettings(ApplicationSettings* settings) const {
    *settings = settings_;
    settings->general.language = ui_->languageCombo->currentData().toString();
    settings->general.notifyUpdates = ui_->notifyUpdatesCheck->isChecked();
    settings->general.isHiddenMode = ui_->hiddenModeCheck->isChecked();
}

bool MainSettingsDialog::GetProfileSttings(ApplicationSettings::Profile*) const { return false; }

Json::Value MainSettingsDialog::GetDefaultAnalyticsSettings() const { return Json::Value(); }
