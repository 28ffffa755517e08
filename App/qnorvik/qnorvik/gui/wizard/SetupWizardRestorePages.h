// The setup wizard's road that restores a configuration kept in the cloud,
// and the first steps it shares with the copy road: the account page that
// fetches the account's configurations in the background (ConfigsReceiver),
// the list to choose one from, and the last page.
//
// Threads: every widget and ConfigsReceiver's signals live on the GUI
// thread. A fetch runs on the desktop's worker pool with copies of the request; its
// outcome comes back to the GUI thread queued. Release() returns at once:
// a fetch still running is abandoned there (its request is aborted, and
// its late result is dropped), and waits that the cloud
// asks for ("too frequent") are bounded and end within a tenth of a second
// of the release.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include <QSharedPointer>
#include <QWizardPage>

#include "koravel_rest/client.h"
#include "qnorvik/ApplicationSettings.h"

class QLabel;
class QLineEdit;
class QMovie;
class QStackedWidget;
class QStandardItem;
class QStandardItemModel;
class QTableView;

typedef std::vector<koravel_rest::version3::Client::ConfigurationInfo> ConfigurationInfoList;
Q_DECLARE_METATYPE(ConfigurationInfoList)

class ConfigsReceiver : public QObject {
    Q_OBJECT

public:
    // Result codes of a fetch.
    enum Result { kOk = 0, kNetworkError = 1, kWrongCredentials = 2, kListFailed = 3, kSessionFailed = 4 };
    // "Too frequent" answers to the session request: each wait is capped,
    // and so is the number of tries.
    static constexpr int kMaxRetryWaitMs = 60000;
    static constexpr int kMaxSessionTries = 5;

    ConfigsReceiver();
    ~ConfigsReceiver() override;

    // The request; set on the GUI thread before Execute.
    QSharedPointer<utils::HttpProxyInfo> proxy;
    std::string apiUrl;
    koravel_rest::version3::Client::SessionAuthInfo auth;

    // Starts a fetch of the account's configurations; Completed(0, code)
    // follows on the GUI thread unless Release() came first.
    void Execute(int operation);
    void Release();
    bool IsRunning() const { return running_; }
    const ConfigurationInfoList& Configurations() const { return configs_; }

signals:
    void authorized();
    void Completed(int operation, int result);

private:
    struct Fetch;
    void Finish(int operation, int code, const ConfigurationInfoList& configs);

    ConfigurationInfoList configs_;
    std::atomic<bool> running_{false};
    std::shared_ptr<Fetch> fetch_;
};

class SetupWizardConfigStartPage : public QWizardPage {
    Q_OBJECT

public:
    SetupWizardConfigStartPage(ApplicationSettings* settings, QWidget* parent, int nextId, const QString& infoText,
                               const QString& title, const QPixmap& icon, unsigned short stepCount,
                               unsigned short step, bool animate);
    ~SetupWizardConfigStartPage() override;

    void initializePage() override;
    bool validatePage() override;
    bool isComplete() const override;
    int nextId() const override { return nextId_; }
    void updateFocus();

signals:
    void configsReceived(const ConfigurationInfoList& configs);

public slots:
    void onConfigsReceiverDone(int operation, int code);
    void onAuthorized();
    void onWizardCancelled();

private:
    void ShowState(int text, int picture);
    void SetWizardButtons(bool enabled);

    ApplicationSettings* settings_;
    ConfigsReceiver receiver_;
    bool proceeding_ = false;
    int nextId_;
    QStackedWidget* infoStack_;
    QStackedWidget* pictureStack_;
    QLineEdit* emailEdit_;
    QLineEdit* passwordEdit_;
    QMovie* movie_;
};

class SetupWizardConfigListPage : public QWizardPage {
    Q_OBJECT

public:
    SetupWizardConfigListPage(ApplicationSettings* settings, QWidget* parent, int nextId, const QString& title,
                              const QPixmap& icon, unsigned short stepCount, unsigned short step, bool animate);

    bool event(QEvent* e) override;
    bool validatePage() override;
    bool isComplete() const override;
    int nextId() const override { return nextId_; }

    koravel_rest::version3::Client::ConfigurationInfo currentConfig() const;
    bool checkForOffline(const koravel_rest::version3::Client::ConfigurationInfo& cfg);
    // Prepares the restored settings (RestoredSettings); the working
    // settings are not touched.
    bool restoreConfig(const koravel_rest::version3::Client::ConfigurationInfo& cfg);
    // The cloud configuration over `old` (CloudConfiguration.h); false, out
    // unchanged, when its text is not a usable configuration.
    static bool restoreWithSomeOldSettings(ApplicationSettings& out, ApplicationSettings old,
                                           const koravel_rest::version3::Client::ConfigurationInfo& cfg);
    // The restore succeeded at least once.
    bool isRestoredConfig() const { return restored_; }
    const ApplicationSettings& RestoredSettings() const { return restoredSettings_; }

public slots:
    void setConfigs(const ConfigurationInfoList& configs);
    void onChecked(QStandardItem* item);
    void onSelected(const QModelIndex& index);
    void customResize();

protected:
    void SetNoConfigurationsText(const QString& text);
    ApplicationSettings* settings_;

private:
    QStandardItemModel* model_;
    QTableView* table_;
    QStackedWidget* infoStack_;
    QStackedWidget* pictureStack_;
    QLabel* noConfigsLabel_;
    ConfigurationInfoList configs_;
    bool restored_ = false;
    ApplicationSettings restoredSettings_;
    int nextId_;
};

class SetupWizardConfigFinishPage : public QWizardPage {
    Q_OBJECT

public:
    SetupWizardConfigFinishPage(QWidget* parent, const QString& title, const QPixmap& icon, unsigned short stepCount,
                                unsigned short step, bool animate);
    int nextId() const override { return -1; }
};

// Repairs the archives of a configuration from elsewhere in place: local
// flags recomputed, a default archive marked, and every local archive that
// fails the folder and size check switched off; a failing default archive
// moves to "archive" in the work directory (for a size problem only with
// resetOnSizeProblem). True when anything needed repair.
bool RepairArchives(ApplicationSettings* settings, bool resetOnSizeProblem);
// The question before a repaired configuration is used; true for Yes.
bool ConfirmRepairedArchives(QWidget* parent);
