// The server's state in the tray icon (icon, tooltip, menu, balloon
// messages) and in two labels of the main window's status bar. It follows
// the window's ServerStateChanged and ServerStatusChanged, animates while
// the server starts or stops and marks a server not linked to a cloud
// account; a 3000 ms timer redraws (the account link can change meanwhile).
// A click on the icon does what it does, a balloon message shown or not.
// While the running server has failures (SetFailures: archives that record
// nothing, cameras that do not play) the icon bears a warning sign and the
// tooltip lists them; while the window is hidden a balloon names each new
// one, at most one balloon a minute (those of the minute in the next).
// TrayMenuHolder disables the tray menu while a dialog of the window runs.
// GUI thread only; a child of the window.
#pragma once

#include <memory>

#include <QElapsedTimer>
#include <QIcon>
#include <QObject>
#include <QStringList>
#include <QSystemTrayIcon>

#include "window/Actions.h"
#include "window/RosterWindow.h"

class QLabel;
class QMenu;
class QMovie;
class QTimer;

class TrayAndStatusBarController : public QObject {
    Q_OBJECT

public:
    TrayAndStatusBarController(RosterWindow* window, QMenu* menu);

    QMenu* Menu() const;
    void Show();
    void Hide();
    bool IsShown() const;
    void ShowMessage(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon, int milliseconds);

    // What is shown now: the tooltip of the tray icon and the status text.
    QString ToolTip() const;
    QString StatusText() const;
    // What fails now, a line each (plain text; empty: nothing), and of them
    // the lines of what began to fail since the last call.
    void SetFailures(const QStringList& lines, const QStringList& fresh);
    // The text of the last balloon about failures; empty before the first.
    QString LastFailureBalloon() const;
    // When it was shown, in QElapsedTimer's ms since its reference; -1
    // before the first.
    qint64 LastFailureBalloonAt() const;
    static constexpr int kBalloonGapMs = 60000;
    bool ShowsFailures() const;

public slots:
    void ServerStateChanged(RosterWindow::ServerState_t state);
    void ServerStatusChanged(RosterWindow::ServerOnlineStatus_t status);
    void Update();
    void TrayIconActivated(QSystemTrayIcon::ActivationReason reason);
    void BalloonClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void DoubleClick();
    void MessageClicked();

private:
    RosterWindow* window_;
    QSystemTrayIcon* trayIcon_;
    QLabel* stateLabel_;
    QLabel* statusLabel_;
    QMovie* progressMovie_;
    std::unique_ptr<MovieFrameIcons> progressIcons_;
    QIcon onlineIcon_;
    QIcon stoppedIcon_;
    QIcon offlineIcon_;
    int state_ = RosterWindow::ServerStopped;
    int status_ = RosterWindow::StatusUnknown;
    QTimer* refreshTimer_;
    bool iconPress_ = false;
    void ShowPendingBalloon();

    QStringList failures_;
    QStringList pendingBalloon_;
    QElapsedTimer lastBalloon_;
    QString lastBalloonText_;
    QTimer* balloonTimer_;
    QIcon warning_;
};

class TrayMenuHolder {
public:
    explicit TrayMenuHolder(const TrayAndStatusBarController* tray);
    ~TrayMenuHolder();
    TrayMenuHolder(const TrayMenuHolder&) = delete;
    TrayMenuHolder& operator=(const TrayMenuHolder&) = delete;

private:
    const TrayAndStatusBarController* tray_;
};
