// The setup wizard's pages that tie the server to a cloud account: the
// attach page (an e-mail and a location name) and the sign-up page (a new
// account, then the attach). The attach page of the new configuration also
// offers the road without an account ("Use without an account", and the
// same after a network error): local view is turned on as koravel-server's
// first start does, and the wizard goes on to the cameras. Both pages call
// the cloud off the GUI thread and show that they wait (the window, and
// its Cancel, keep answering; an answer that comes after the wizard was
// cancelled or left the page is dropped). Both store the account in the wizard's
// working settings and in the configuration document's "account" section.
#pragma once

#include <memory>

#include <QWizardPage>
#include <json/value.h>

#include "qnorvik/ApplicationSettings.h"

class CursorHolder;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class SetupWizardHeaderWidget;

class SetupWizardPersonalizeServerPage : public QWizardPage {
    Q_OBJECT

public:
    // nextIdWhenNoAccount is taken once the cloud said the account does not
    // exist (codes 10004, 10006), until the next validation.
    SetupWizardPersonalizeServerPage(ApplicationSettings* settings, Json::Value* config, QWidget* parent, int nextId,
                                     int nextIdWhenNoAccount, const QString& title, const QPixmap& pixmap,
                                     unsigned short stepCount, unsigned short step, bool animate);
    ~SetupWizardPersonalizeServerPage() override;

    void initializePage() override;
    bool isComplete() const override;
    bool validatePage() override;
    int nextId() const override;

    // Ignores the text the edit already shows (which ends the echo between
    // the two account pages of a road).
    void setEmail(const QString& text);
    // The road without an account: local view on, then the next page.
    void UseWithoutAccount();
    // At Finish: a port this page picked that another program has taken
    // since is picked again, with a new token (nothing has used them yet).
    void RepickTakenLocalViewPort();

signals:
    void emailChanged(const QString& text);

protected:
    // One attach call, made off the GUI thread while the page shows that it
    // waits (the window and its Cancel keep answering): on success the
    // account (e-mail, server name, number, password) is in the working
    // settings; otherwise *detail says why, and the account-not-found flag
    // may be set. A wizard cancelled or moved on meanwhile drops the answer.
    bool AttachServer(const QString& email, const QString& name, const QString& deviceId, const char* operation,
                      QString* detail);
    // After a failed attach: a missing account keeps the name and goes on
    // (true); anything else is shown and stays (false); an abandoned one
    // stays without a word.
    bool AfterFailedAttach(const QString& name, const QString& detail);

    ApplicationSettings* settings_;
    Json::Value* config_;
    QLineEdit* emailEdit_;
    QComboBox* serverNameCombo_;
    bool accountNotFound_ = false;
    bool networkError_ = false;

private:
    void SetWaiting(bool on);

    // Local view as a first start of koravel-server turns it on, in the
    // document and in the working settings; a local view already on with
    // its token is kept.
    void TurnOnLocalView();

    int nextId_;
    int nextIdWhenNoAccount_;
    bool withoutAccount_ = false;
    bool pickedLocalView_ = false;
    bool waiting_ = false;
    bool abandoned_ = false;
    QLabel* waitLabel_ = nullptr;
    std::unique_ptr<CursorHolder> cursor_;
};

class SetupWizardCreateNewAccountPage : public QWizardPage {
    Q_OBJECT

public:
    SetupWizardCreateNewAccountPage(ApplicationSettings* settings, Json::Value* config, QWidget* parent, int nextId,
                                    const QString& title, const QPixmap& pixmap, unsigned short stepCount,
                                    unsigned short step, bool animate);
    ~SetupWizardCreateNewAccountPage() override;

    bool isComplete() const override;
    bool validatePage() override;
    int nextId() const override { return nextId_; }
    void setEmail(const QString& text);
    static QString GetAccountType() { return QStringLiteral("business"); }

signals:
    void emailChanged(const QString& text);

private:
    // Empty text: no longer waiting.
    void SetWaiting(const QString& text);

    ApplicationSettings* settings_;
    Json::Value* config_;
    int nextId_;
    QLineEdit* emailEdit_;
    QLineEdit* passwordEdit_;
    QLineEdit* passwordAgainEdit_;
    QCheckBox* agreementCheck_;
    QLabel* waitLabel_ = nullptr;
    bool waiting_ = false;
    std::unique_ptr<CursorHolder> cursor_;
};

// The detail of a failed attach: "Network connection error", the missing
// account (*notFound set) or the server name in use; empty for any other
// error. Logs the failure under `operation`. *networkError is set when the
// cloud could not be reached.
QString AttachFailureDetail(const char* operation, const QString& email, const QString& serverName, bool* notFound,
                            bool* networkError = nullptr);
