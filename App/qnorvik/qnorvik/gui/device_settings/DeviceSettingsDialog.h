// DeviceSettingsDialog: the settings of one webcam, IP camera or DVR/NVR,
// run modally (exec() gives 1 when the user accepts). SetSettings shows a
// record, GetSettings writes the edited values back into it; what the
// dialog does not show passes through unchanged. This form edits the name
// and the address (the main stream URL of a camera, the host of a DVR/NVR;
// a webcam's device is shown only); the full dialog with its pages replaces
// it. GUI thread only.
#pragma once

#include <memory>

#include <QDialog>

#include "qnorvik/ApplicationSettings.h"

namespace Ui {
class DeviceSettingsDialog;
}

class DeviceSettingsDialog : public QDialog {
    Q_OBJECT

public:
    DeviceSettingsDialog(ApplicationSettings* settings, QWidget* parent);
    ~DeviceSettingsDialog() override;

    void SetSettings(const ApplicationSettings::WebCamera& webcam);
    void SetSettings(const ApplicationSettings::IpCamera& camera);
    void SetSettings(const ApplicationSettings::Dvr& dvr);
    void GetSettings(ApplicationSettings::WebCamera* webcam) const;
    void GetSettings(ApplicationSettings::IpCamera* camera) const;
    void GetSettings(ApplicationSettings::Dvr* dvr) const;

private:
    std::unique_ptr<Ui::DeviceSettingsDialog> ui_;
    ApplicationSettings* settings_;
};
