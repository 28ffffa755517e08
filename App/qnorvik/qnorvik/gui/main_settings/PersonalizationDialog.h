// PersonalizationDialog: links this server to a cloud account by the
// account's e-mail and a name for the server. Each click on "Link" makes
// one attach request on the desktop's worker pool while the dialog shows
// that it waits (its fields read-only, "Link" off) and keeps answering:
// Cancel closes it at once, the request is aborted and a late answer
// dropped. A success stores the account number and the server's cloud
// password in the dialog's copy of the settings and accepts, a failure
// shows why and changes nothing. GUI thread only.
#pragma once

#include <exception>
#include <memory>
#include <string>

#include <QDialog>

#include "qnorvik/ApplicationSettings.h"

class CursorHolder;
class QLabel;
class QPushButton;

namespace koravel_rest {
class RequestAbort;
}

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

public slots:
    void reject() override;

private slots:
    void UpdateAttachButtonState();
    void OnAttach();

private:
    void SetWaiting(bool on);
    void Finish(long long uin, const std::string& password, const std::exception_ptr& error);

    std::unique_ptr<Ui::PersonalizationDialog> ui_;
    QPushButton* linkButton_;
    QLabel* waitLabel_ = nullptr;
    std::unique_ptr<CursorHolder> cursor_;
    bool waiting_ = false;
    unsigned attempt_ = 0;  // the request whose answer is awaited
    std::shared_ptr<koravel_rest::RequestAbort> abort_;  // of that request
    ApplicationSettings settings_;
};
