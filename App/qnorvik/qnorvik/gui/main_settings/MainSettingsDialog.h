// MainSettingsDialog: the server-wide settings, run modally. SetSettings
// fills it from the model, GetSettings writes the edited values back; what
// it does not show passes through. This form edits the interface language,
// the update notice and the hidden mode; the full dialog with its pages
// (archives, network, account, hardware acceleration) replaces it.
// GUI thread only.
#pragma once

#include <memory>

#include <QDialog>
#include <json/value.h>

#include "qnorvik/ApplicationSettings.h"

namespace Ui {
class MainSettingsDialog;
}

class MainSettingsDialog : public QDialog {
    Q_OBJECT

public:
    explicit MainSettingsDialog(QWidget* parent);
    ~MainSettingsDialog() override;

    void SetSettings(const ApplicationSettings& settings);
    void GetSettings(ApplicationSettings* settings) const;
    // True when the cloud account was linked or unlinked in the dialog, with
    // the account in *profile (the window keeps it even after Cancel).
    bool GetProfileSttings(ApplicationSettings::Profile* profile) const;
    // The analytics modules' default settings; null: none is available.
    Json::Value GetDefaultAnalyticsSettings() const;

private:
    std::unique_ptr<Ui::MainSettingsDialog> ui_;
    ApplicationSettings settings_;
};
