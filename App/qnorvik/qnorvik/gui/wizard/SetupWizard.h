// SetupWizard: the first-run set-up over a copy of the settings and the
// window's configuration document (which it may change), run modally.
// This form asks for the account's e-mail and the server's name and
// whether to start the server afterwards; the full wizard (new, restored
// or copied configuration, cameras, archive) replaces it. GUI thread only.
#pragma once

#include <memory>

#include <QDialog>
#include <json/value.h>

#include "qnorvik/ApplicationSettings.h"

namespace Ui {
class SetupWizard;
}

class SetupWizard : public QDialog {
    Q_OBJECT

public:
    SetupWizard(const ApplicationSettings& settings, Json::Value* config, QWidget* parent);
    ~SetupWizard() override;

    // The settings the wizard collected, whole.
    void GetSettings(ApplicationSettings* settings) const;
    bool isAutostartServer() const;

private:
    std::unique_ptr<Ui::SetupWizard> ui_;
    ApplicationSettings settings_;
    Json::Value* config_;
};
