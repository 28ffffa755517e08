// The main window's commands as QActions: ActionSimple calls one slot of the
// window; the ActionServerBase family also follows the window's server state
// (ServerStateChanged): enabled only while stopped, only while stopped or
// started, or, for the start/stop command, with the text and icon of the
// state. GUI thread only; each action is a child of the window.
#pragma once

#include <memory>
#include <vector>

#include <QAction>
#include <QIcon>

#include "window/RosterWindow.h"

class QMovie;

// The icons of a movie's frames, each made once from its frame's picture
// and then reused as the movie loops. An icon made afresh from every frame
// is a new picture each time, and every look of it the toolbar, the tray
// and the status bar drew (scaled, greyed out) went into Qt's picture cache
// as a new entry: megabytes held over the first starts and stops.
class MovieFrameIcons {
public:
    explicit MovieFrameIcons(QMovie* movie) : movie_(movie) {}
    // The current frame's icon.
    QIcon Current();

private:
    QMovie* movie_;
    std::vector<QIcon> icons_;
};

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
    std::unique_ptr<MovieFrameIcons> progressIcons_;
    QIcon playIcon_;
    QIcon stopIcon_;
};
