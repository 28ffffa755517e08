#include "window/Actions.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QMovie>

#include "startup/Resources.h"

namespace {

// A slot given as SLOT(name(args)) carries the moc's code digit first.
QByteArray SlotSignature(const char* slot) {
    QByteArray s(slot);
    if (!s.isEmpty() && s[0] >= '0' && s[0] <= '9') s.remove(0, 1);
    return QMetaObject::normalizedSignature(s.constData());
}

void ConnectTriggered(QAction* action, RosterWindow* window, const char* slot) {
    if (!slot) return;
    const QByteArray signature = SlotSignature(slot);
    const int index = window->metaObject()->indexOfMethod(signature.constData());
    if (index < 0) {
        qWarning("no slot %s in RosterWindow", signature.constData());
        return;
    }
    const QMetaMethod triggered = action->metaObject()->method(action->metaObject()->indexOfSignal("triggered(bool)"));
    QObject::connect(action, triggered, window, window->metaObject()->method(index));
}

}  // namespace

ActionSimple::ActionSimple(RosterWindow* window, const char* slot, const QString& text, const QString& iconPath)
    : QAction(QIcon(iconPath), text, window) {
    init(window, slot);
}

ActionSimple::ActionSimple(RosterWindow* window, const char* slot, const QString& text) : QAction(text, window) {
    init(window, slot);
}

ActionSimple::ActionSimple(RosterWindow* window, const char* slot) : QAction(window) { init(window, slot); }

void ActionSimple::init(RosterWindow* window, const char* slot) { ConnectTriggered(this, window, slot); }

ActionServerBase::ActionServerBase(RosterWindow* window, const char* slot, const QString& text,
                                   const QString& iconPath)
    : QAction(QIcon(iconPath), text, window) {
    initAction(window, slot);
}

ActionServerBase::ActionServerBase(RosterWindow* window, const char* slot, const QString& text)
    : QAction(text, window) {
    initAction(window, slot);
}

ActionServerBase::ActionServerBase(RosterWindow* window, const char* slot) : QAction(window) {
    initAction(window, slot);
}

ActionServerBase::ActionServerBase(RosterWindow* window, const QString& text, const QString& iconPath)
    : QAction(QIcon(iconPath), text, window) {
    initAction(window, nullptr);
}

ActionServerBase::ActionServerBase(RosterWindow* window, const QString& text) : QAction(text, window) {
    initAction(window, nullptr);
}

ActionServerBase::ActionServerBase(RosterWindow* window) : QAction(window) { initAction(window, nullptr); }

void ActionServerBase::initAction(RosterWindow* window, const char* slot) {
    connect(window, &RosterWindow::ServerStateChanged, this, &ActionServerBase::OnServerStateChanged);
    ConnectTriggered(this, window, slot);
}

void ActionServerBase::OnServerStateChanged(RosterWindow::ServerState_t state) { OnServerStateChangedImpl(state); }

void ActionOnStopped::OnServerStateChangedImpl(RosterWindow::ServerState_t state) {
    setEnabled(state == RosterWindow::ServerStopped);
}

void ActionOnStartedStopped::OnServerStateChangedImpl(RosterWindow::ServerState_t state) {
    setEnabled(state == RosterWindow::ServerStopped || state == RosterWindow::ServerStarted);
}

ActionStartStop::ActionStartStop(RosterWindow* window, const char* slot, const QString& text)
    : ActionServerBase(window, slot, text) {
    init();
}

void ActionStartStop::init() {
    playIcon_ = QIcon(GetFileInResourceDirectory(QStringLiteral("play.png")));
    stopIcon_ = QIcon(GetFileInResourceDirectory(QStringLiteral("stop.png")));
    progressMovie_ = new QMovie(GetFileInResourceDirectory(QStringLiteral("animated_progress.gif")), QByteArray(), this);
    progressIcons_.reset(new MovieFrameIcons(progressMovie_));
    connect(progressMovie_, &QMovie::frameChanged, this, &ActionStartStop::Update);
}

void ActionStartStop::Update() { setIcon(progressIcons_->Current()); }

void ActionStartStop::OnServerStateChangedImpl(RosterWindow::ServerState_t state) {
    switch (state) {
    case RosterWindow::ServerStopped:
        progressMovie_->stop();
        setIcon(playIcon_);
        setText(tr("&Start"));
        break;
    case RosterWindow::ServerStarting:
        progressMovie_->start();
        Update();
        setText(tr("&Starting"));
        break;
    case RosterWindow::ServerStarted:
        progressMovie_->stop();
        setIcon(stopIcon_);
        setText(tr("&Stop"));
        break;
    case RosterWindow::ServerStopping:
    case RosterWindow::ServerStoppingToExit:
        progressMovie_->start();
        Update();
        setText(tr("&Stopping"));
        break;
    default:
        break;
    }
}

QIcon MovieFrameIcons::Current() {
    const int frame = movie_->currentFrameNumber();
    if (frame < 0) return QIcon(movie_->currentPixmap());
    if (static_cast<size_t>(frame) >= icons_.size()) icons_.resize(static_cast<size_t>(frame) + 1);
    QIcon& icon = icons_[static_cast<size_t>(frame)];
    if (icon.isNull()) icon = QIcon(movie_->currentPixmap());
    return icon;
}
