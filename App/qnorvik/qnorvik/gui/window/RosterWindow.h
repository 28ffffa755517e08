// RosterWindow: the desktop program's one main window. It holds the
// configuration document and the settings model saved into it, shows the
// device roster (three categories in a tree), carries the menu, toolbar,
// tray icon and status bar, runs the update check and drives the server in
// this process: a five-state machine (stopped, starting, started, stopping,
// stopping to exit) over a new VelmoraSession per start, run on the control
// thread of an AsyncCamCoreCtl. The cloud link of a running server is
// polled every 3000 ms. A stop that has not ended when the stop guard
// (30000 ms) fires ends the process with status 1.
//
// GUI thread only; the session's results arrive queued from the control
// thread. GetInstance is valid from the end of construction until the
// program starts to quit.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <QMainWindow>
#include <QStringList>
#include <json/value.h>

#include "qnorvik/ApplicationSettings.h"
#include "startup/CommandLineSettings.h"

class QAction;
class QLabel;
class QMenu;
class QTimer;
class QTranslator;
class QTreeWidget;
class QTreeWidgetItem;
class ActionSimple;
class ActionStartStop;
class ActionOnStopped;
class ActionOnStartedStopped;
class AsyncCamCoreCtl;
class RosterTreeObjectCategory;
class TrayAndStatusBarController;
class UpdateManager;
class VelmoraSession;
class VersionInfoDialog;

class RosterWindow : public QMainWindow {
    Q_OBJECT

public:
    enum ServerState_t {
        ServerStopped = 0,
        ServerStarting = 1,
        ServerStarted = 2,
        ServerStopping = 3,
        ServerStoppingToExit = 4,
    };
    Q_ENUM(ServerState_t)
    enum ServerOnlineStatus_t { StatusOnline = 0, StatusOffline = 1, StatusUnknown = 2 };
    Q_ENUM(ServerOnlineStatus_t)
    enum RosterCategory_t { CategoryIpCameras = 0, CategoryDvrs = 1, CategoryWebcams = 2 };

    // The stop guard's default; KORAVEL_STOP_GUARD_MS in the environment
    // replaces it (a positive number of milliseconds).
    static constexpr int kStopGuardMs = 30000;
    static constexpr int kStatusPollMs = 3000;
    // How often the roster asks the running server which cameras do not play.
    static constexpr int kCameraPollMs = 1000;
    static constexpr int kUpdateCheckPeriodMs = 3600000;

    explicit RosterWindow(const CommandLineSettings& commandLine, QWidget* parent = nullptr,
                          Qt::WindowFlags flags = Qt::WindowFlags());
    ~RosterWindow() override;

    static RosterWindow* GetInstance();

    ApplicationSettings* GetApplicationSettings();
    TrayAndStatusBarController* Tray();
    QTreeWidget* GetTreeWidget();
    boost::shared_ptr<RosterTreeObjectCategory> GetRosterCategory(RosterCategory_t category);
    // The settings hold a cloud account (uin > 0); not the live link.
    bool IsConnectedToKoravel() const;
    bool IsVisible() const;
    bool IsUnity() const { return false; }
    ServerState_t GetServerState() const { return state_; }
    ServerOnlineStatus_t GetServerStatus() const { return status_; }
    // The maker's web front (account, product and download pages): the
    // document's "network"."koravelWebUrl" when it is an http or https
    // address, https://koravel.net otherwise.
    QString WebFrontUrl() const;

    static void LoadAndInstallTranslators(QTranslator** appTranslator, QTranslator** qtTranslator,
                                          const QString& language);
    void SetupTranslators(QTranslator* appTranslator, QTranslator* qtTranslator);
    void Retranslate();

    void Show();
    void Hide();
    void InitialShow();

    // Saving: the categories into the model, the model into the document,
    // the document into "camcored.config". False when the file could not be
    // written.
    bool SaveSettings();
    bool SaveSettingsImpl();
    void LoadSettings();
    void ReloadCategories();
    void UpdateCategories();
    void ReleaseCategories();
    void OnReload();
    void PerformStartupActions();
    void SetupArchivePath();
    void StartWithWindows(bool enable);

    // The server.
    void Start();
    void Stop(bool toExit);
    void Restart();
    void PerformExit(bool stopServer);
    // The time the stop guard gives a stop (tests shorten it).
    void SetStopGuardTime(int milliseconds) { stopGuardMs_ = milliseconds; }

signals:
    void ServerStateChanged(RosterWindow::ServerState_t state);
    void ServerStatusChanged(RosterWindow::ServerOnlineStatus_t status);

public slots:
    void ActivateTreeItem(QTreeWidgetItem* item);
    void ShowContextMenu(const QPoint& pos);
    void OnShowHide();
    void OnStartStop();
    void OnSettings();
    void OnRunSetupWizard();
    void OnGoToPersonalCabinet();
    void OnExit();
    void CheckForUpdates();
    void OnAboutKoravel();
    void OnInfo();
    void OnLocalAddress();
    void OnSearchUPnP();
    void UpdateCurrentServerStatus();
    void CheckServiceStatus();
    void WaitStopTimeout();
    void ConfirmStart(int errorCode);
    void ConfirmStop(int errorCode);
    void TrayMessageClicked();
    void CheckVersion(unsigned major_, unsigned minor_, unsigned build);
    void PerformDebugAction();
    void OnDebug();

private slots:
    // The start that start-up or the wizard asked for, once the window has
    // been painted (or at once when it is not to be seen).
    void StartAfterShown();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Setup();
    void SetupActions();
    void SetupMenu();
    void SetupToolbar();
    // The toolbar keeps every entry in sight at the window's least width.
    void FitToolbar();
    void SetupSystemTrayIcon();
    void SetupTimers();
    void SetupRosterTree();
    void SetupCamCoreCtl();
    void SetupUpdateManager();
    void RetranslateActions();
    void UpdateShowHide();
    void ChangeServerState(ServerState_t next);
    void StopSequence(ServerState_t target, int exitCode);
    void ConfirmStopImpl(int errorCode);
    void ConfirmExit(int errorCode);
    void ConfirmExitImpl();
    int AskUserOnExit(unsigned buttons, const QString& text, bool warning);
    // why: the server's own reason, shown first when there is one.
    void StartErrorMessage(int errorCode, const QString& why = QString());
    // known: the reason in the user's words (StartFailureInWords); why: the
    // server's own text, the box's detail.
    void StartStopErrorMessage(const QString& message, const QStringList& reasons, const QString& why = QString(),
                               const QString& known = QString());
    void ShowErrorMessage(const QString& text, const QString& trayText, const QString& detail = QString());
    ApplicationSettings::Archive& DefaultArchive();
    // The archives of the running server that record nothing, in the
    // window above the roster; nothing while it does not run.
    void ShowArchiveFailures();
    // The archives' and cameras' failures to the tray icon.
    void ShowFailuresInTray();
    // The roster's cameras that the running server gets no pictures from,
    // with its reasons in the user's words; once it has stopped their rows
    // keep saying it until the cameras play. The tray names the first few.
    void ShowCameraFailures();
    // The roster's rows stay readable and scrollable whatever the server
    // does; its devices are edited, previewed and added only while it is
    // stopped.
    void ShowTreeEditable();

    Json::Value config_;
    ApplicationSettings settings_;
    CommandLineSettings commandLine_;
    QTreeWidget* tree_ = nullptr;
    QLabel* archiveFailure_ = nullptr;
    QStringList archiveFailureLines_;
    QStringList cameraFailureLines_;
    QStringList freshFailureLines_;
    // Why each camera of the last run did not play, by camera id.
    std::map<long long, QString> cameraFailures_;
    std::vector<boost::shared_ptr<RosterTreeObjectCategory>> categories_;
    TrayAndStatusBarController* tray_ = nullptr;

    ActionSimple* showAction_ = nullptr;
    ActionStartStop* startStopAction_ = nullptr;
    ActionOnStopped* settingsAction_ = nullptr;
    ActionOnStopped* wizardAction_ = nullptr;
    ActionSimple* aboutKoravelAction_ = nullptr;
    ActionSimple* aboutAction_ = nullptr;
    ActionOnStartedStopped* exitAction_ = nullptr;
    ActionSimple* checkUpdatesAction_ = nullptr;
    ActionSimple* localAddressAction_ = nullptr;
    ActionSimple* accountAction_ = nullptr;
    ActionSimple* debugAction_ = nullptr;
    QAction* addIpCameraAction_ = nullptr;
    QAction* addDvrAction_ = nullptr;
    ActionSimple* searchAction_ = nullptr;
    ActionOnStopped* addDeviceAction_ = nullptr;
    QMenu* generalMenu_ = nullptr;
    QMenu* helpMenu_ = nullptr;

    QTranslator* appTranslator_ = nullptr;
    QTranslator* qtTranslator_ = nullptr;

    ServerState_t state_ = ServerStopped;
    ServerOnlineStatus_t status_ = StatusUnknown;
    std::shared_ptr<VelmoraSession> session_;
    AsyncCamCoreCtl* control_ = nullptr;
    QTimer* stopTimer_ = nullptr;
    QTimer* statusTimer_ = nullptr;
    QTimer* cameraTimer_ = nullptr;
    int stopGuardMs_ = kStopGuardMs;
    // A failed start whose teardown runs on the control thread: its code,
    // shown once the teardown has ended (0: none).
    int failedStartCode_ = 0;
    // The system asked the program to end while a start or stop was under
    // way; it ends once that is over.
    bool exitRequested_ = false;
    bool startAfterPaint_ = false;
    bool painted_ = false;

    std::shared_ptr<UpdateManager> updateManager_;
    VersionInfoDialog* versionDialog_ = nullptr;
    bool versionShown_ = false;

    static RosterWindow* instance_;
};
