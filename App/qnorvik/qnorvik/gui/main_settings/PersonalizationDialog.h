// PersonalizationDialog: links this server to a cloud account by the
// account's e-mail and a name for the server. Each click on "Link" makes
// one synchronous attach request (the dialog takes no input meanwhile); a
// success stores the account number and the server's cloud password in the
// dialog's copy of the settings and accepts, a failure shows why and
// changes nothing. GUI thread only.
#pragma once

#include <memory>

#include <QDialog>

#include "qnorvik/ApplicationSettings.h"

class QPushButton;

namespace Ui {
class PersonalizationDialog;
}

class PersonalizationDialog : public QDialog {
    Q_OBJECT

public:
    explicit PersonalizationDialog(QWidget* parent);
    ~PersonalizationDialog() override;

    void SetSettings(const ApplicationSettings& settings);
    void GetSettings(ApplicationSettings* settings) const { *settings = settings_; }

private slots:
    void UpdateAttachButtonState();
    void OnAttach();

private:
    std::unique_ptr<Ui::PersonalizationDialog> ui_;
    QPushButton* linkButton_;
    ApplicationSettings settings_;
};
