// The main window's commands as QActions: ActionSimple calls one slot of the
// window; the ActionServerBase family also follows the window's server state
// (ServerStateChanged): enabled only while stopped, only while stopped or
// started, or, for the start/stop command, with the text and icon of the
// state. GUI thread only; each action is a child of the window.
#pragma once

#include <QAction>
#include <QIcon>

#include "window/RosterWindow.h"

class QMovie;

class ActionSimple : public QAction {
    Q_OBJECT

public:
    ActionSimple(RosterWindow* window, const char* slot, const QString& text, const QString& iconPath);
    ActionSimple(RosterWindow* window, const char* slot, const QString& text);
    ActionSimple(RosterWindow* window, const char* slot);

private:
    void init(RosterWindow* window, const char* slot);
};

class ActionServerBase : public QAction {
    Q_OBJECT

public:
    ActionServerBase(RosterWindow* window, const char* slot, const QString& text, const QString& iconPath);
    ActionServerBase(RosterWindow* window, const char* slot, const QString& text);
    ActionServerBase(RosterWindow* window, const char* slot);
    ActionServerBase(RosterWindow* window, const QString& text, const QString& iconPath);
    ActionServerBase(RosterWindow* window, const QString& text);
    explicit ActionServerBase(RosterWindow* window);

public slots:
    void OnServerStateChanged(RosterWindow::ServerState_t state);

protected:
    virtual void OnServerStateChangedImpl(RosterWindow::ServerState_t state) = 0;

private:
    void initAction(RosterWindow* window, const char* slot);
};

class ActionOnStopped : public ActionServerBase {
    Q_OBJECT

public:
    using ActionServerBase::ActionServerBase;

protected:
    void OnServerStateChangedImpl(RosterWindow::ServerState_t state) override;
};

class ActionOnStartedStopped : public ActionServerBase {
    Q_OBJECT

public:
    using ActionServerBase::ActionServerBase;

protected:
    void OnServerStateChangedImpl(RosterWindow::ServerState_t state) override;
};

class ActionStartStop : public ActionServerBase {
    Q_OBJECT

public:
    ActionStartStop(RosterWindow* window, const char* slot, const QString& text);

public slots:
    void Update();

protected:
    void OnServerStateChangedImpl(RosterWindow::ServerState_t state) override;

private:
    void init();

    QMovie* progressMovie_ = nullptr;
    QIcon playIcon_;
    QIcon stopIcon_;
};
