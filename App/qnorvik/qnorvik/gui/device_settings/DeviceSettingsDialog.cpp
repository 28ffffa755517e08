#include "device_settings/DeviceSettingsDialog.h"

#include "ui_DeviceSettingsDialog.h"

DeviceSettingsDialog::DeviceSettingsDialog(ApplicationSettings* settings, QWidget* parent)
    : QDialog(parent), ui_(new Ui::DeviceSettingsDialog), settings_(settings) {
    ui_->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

DeviceSettingsDialog::~DeviceSettingsDialog() = default;

void DeviceSettingsDialog::SetSettings(const ApplicationSettings::WebCamera& webcam) {
    ui_->nameEdit->setText(webcam.name);
    ui_->addressEdit->setText(webcam.devicePath);
    ui_->addressEdit->setReadOnly(true);
}

void DeviceSettingsDialog::SetSettings(const ApplicationSettings::IpCamera& camera) {
    ui_->nameEdit->setText(camera.name);
    ui_->addressEdit->setText(camera.streamHigh.url);
}

void DeviceSettingsDialog::SetSettings(const ApplicationSettings::Dvr& dvr) {
    ui_->nameEdit->setText(dvr.name);
    ui_->addressEdit->setText(dvr.ip);
}

void DeviceSettingsDialog::GetSettings(ApplicationSettings::WebCamera* webcam) const {
    webcam->name = ui_->nameEdit->text().trimmed();
}

void DeviceSettingsDialog::GetSettings(ApplicationSettings::IpCamera* camera) const {
    camera->name = ui_->nameEdit->text().trimmed();
    camera->streamHigh.url = ui_->addressEdit->text().trimmed();
}

void DeviceSettingsDialog::GetSettings(ApplicationSettings::Dvr* dvr) const {
    dvr->name = ui_->nameEdit->text().trimmed();
    dvr->ip = ui_->addressEdit->text().trimmed();
}
