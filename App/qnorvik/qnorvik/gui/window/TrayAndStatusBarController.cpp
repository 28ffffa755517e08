#include "window/TrayAndStatusBarController.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QMenu>
#include <QMovie>
#include <QPainter>
#include <QPixmap>
#include <QStatusBar>
#include <QTimer>

#include "startup/Resources.h"

TrayAndStatusBarController::TrayAndStatusBarController(RosterWindow* window, QMenu* menu)
    : QObject(window), window_(window), trayIcon_(new QSystemTrayIcon(this)) {
    if (menu) trayIcon_->setContextMenu(menu);
    stateLabel_ = new QLabel(window);
    statusLabel_ = new QLabel(window);
    stateLabel_->setObjectName(QStringLiteral("stateLabel"));
    statusLabel_->setObjectName(QStringLiteral("statusLabel"));
    window->statusBar()->addWidget(stateLabel_);
    window->statusBar()->addWidget(statusLabel_);
    connect(trayIcon_, &QSystemTrayIcon::messageClicked, this, &TrayAndStatusBarController::BalloonClicked);
    connect(trayIcon_, &QSystemTrayIcon::activated, this, &TrayAndStatusBarController::TrayIconActivated);
    onlineIcon_ = QIcon(QStringLiteral(":/customization/mobile-phone.png"));
    stoppedIcon_ = QIcon(QStringLiteral(":/customization/mobile-phone-bw.png"));
    offlineIcon_ = QIcon(QStringLiteral(":/customization/mobile-phone-error.png"));
    progressMovie_ = new QMovie(GetFileInResourceDirectory(QStringLiteral("animated_progress.gif")), QByteArray(), this);
    progressIcons_.reset(new MovieFrameIcons(progressMovie_));
    connect(progressMovie_, &QMovie::frameChanged, this, &TrayAndStatusBarController::Update);
    connect(window, &RosterWindow::ServerStateChanged, this, &TrayAndStatusBarController::ServerStateChanged);
    connect(window, &RosterWindow::ServerStatusChanged, this, &TrayAndStatusBarController::ServerStatusChanged);
    refreshTimer_ = new QTimer(this);
    refreshTimer_->setInterval(3000);
    connect(refreshTimer_, &QTimer::timeout, this, &TrayAndStatusBarController::Update);
    refreshTimer_->start();
    qApp->installEventFilter(this);
    warning_ = QIcon(GetFileInResourceDirectory(QStringLiteral("warning.png")));
    balloonTimer_ = new QTimer(this);
    balloonTimer_->setSingleShot(true);
    // A coarse timer may fire a few percent early: the gap is a minute at
    // least.
    balloonTimer_->setTimerType(Qt::PreciseTimer);
    connect(balloonTimer_, &QTimer::timeout, this, &TrayAndStatusBarController::ShowPendingBalloon);
}

void TrayAndStatusBarController::SetFailures(const QStringList& lines, const QStringList& fresh) {
    if (lines != failures_) {
        failures_ = lines;
        Update();
    }
    // A balloon for what began to fail, while the window is hidden: at most
    // one a minute, the failures that came meanwhile in the next one.
    if (fresh.isEmpty() || state_ != RosterWindow::ServerStarted || window_->IsVisible() ||
        window_->GetApplicationSettings()->general.isHiddenMode)
        return;
    for (const QString& f : fresh)
        if (!pendingBalloon_.contains(f)) pendingBalloon_ << f;
    const qint64 wait = lastBalloon_.isValid() ? kBalloonGapMs - lastBalloon_.elapsed() : 0;
    if (wait <= 0)
        ShowPendingBalloon();
    else if (!balloonTimer_->isActive())
        balloonTimer_->start(static_cast<int>(wait));
}

void TrayAndStatusBarController::ShowPendingBalloon() {
    const QStringList pending = pendingBalloon_;
    pendingBalloon_.clear();
    if (pending.isEmpty() || state_ != RosterWindow::ServerStarted || window_->IsVisible()) return;
    if (lastBalloon_.isValid() && lastBalloon_.elapsed() < kBalloonGapMs) {
        pendingBalloon_ = pending;
        balloonTimer_->start(static_cast<int>(kBalloonGapMs - lastBalloon_.elapsed()));
        return;
    }
    lastBalloon_.start();
    lastBalloonText_ = pending.join(QLatin1Char('\n'));
    trayIcon_->showMessage(tr("Koravel Server"), lastBalloonText_, QSystemTrayIcon::Warning, 10000);
}

bool TrayAndStatusBarController::ShowsFailures() const {
    return state_ == RosterWindow::ServerStarted && !failures_.isEmpty();
}

bool TrayAndStatusBarController::eventFilter(QObject* watched, QEvent* event) {
    // Qt's own tray says "message clicked" for any press on the icon while a
    // balloon shows, before it says why the icon was pressed: the window that
    // message would show took away the menu of a right click, and a double
    // click hid it again. A press on the icon does what the icon does; a
    // click on the balloon itself still shows the window.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
        if (watched->inherits("QSystemTrayIconSys")) {
            // The message comes while the press is handled.
            iconPress_ = true;
            QTimer::singleShot(0, this, [this] { iconPress_ = false; });
        }
    return false;
}

void TrayAndStatusBarController::BalloonClicked() {
    if (!iconPress_) emit MessageClicked();
}

QMenu* TrayAndStatusBarController::Menu() const { return trayIcon_->contextMenu(); }
void TrayAndStatusBarController::Show() { trayIcon_->show(); }
void TrayAndStatusBarController::Hide() { trayIcon_->hide(); }
bool TrayAndStatusBarController::IsShown() const { return trayIcon_->isVisible(); }
QString TrayAndStatusBarController::ToolTip() const { return trayIcon_->toolTip(); }
QString TrayAndStatusBarController::StatusText() const { return statusLabel_->text(); }
QString TrayAndStatusBarController::LastFailureBalloon() const { return lastBalloonText_; }

qint64 TrayAndStatusBarController::LastFailureBalloonAt() const {
    return lastBalloon_.isValid() ? lastBalloon_.msecsSinceReference() : -1;
}

void TrayAndStatusBarController::ShowMessage(const QString& title, const QString& text,
                                             QSystemTrayIcon::MessageIcon icon, int milliseconds) {
    trayIcon_->showMessage(title, text, icon, milliseconds);
}

void TrayAndStatusBarController::ServerStateChanged(RosterWindow::ServerState_t state) {
    state_ = state;
    Update();
}

void TrayAndStatusBarController::ServerStatusChanged(RosterWindow::ServerOnlineStatus_t status) {
    status_ = status;
    Update();
}

void TrayAndStatusBarController::TrayIconActivated(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::DoubleClick) emit DoubleClick();
}

void TrayAndStatusBarController::Update() {
    QIcon icon;
    QString text;
    switch (state_) {
    case RosterWindow::ServerStopped:
        progressMovie_->stop();
        icon = stoppedIcon_;
        text = tr("Stopped");
        break;
    case RosterWindow::ServerStarting:
        progressMovie_->start();
        icon = progressIcons_->Current();
        text = tr("Starting");
        break;
    case RosterWindow::ServerStarted:
        progressMovie_->stop();
        if (status_ == RosterWindow::StatusOnline) {
            icon = onlineIcon_;
            text = tr("Started | Connected to the cloud");
        } else {
            icon = offlineIcon_;
            text = tr("Started | No cloud connection");
        }
        break;
    case RosterWindow::ServerStopping:
    case RosterWindow::ServerStoppingToExit:
        progressMovie_->start();
        icon = progressIcons_->Current();
        text = tr("Stopping");
        break;
    default:
        break;
    }
    QString tip = QStringLiteral("%1 [%2]").arg(QStringLiteral("Koravel Server"), text);
    if (ShowsFailures()) {
        // The state's icon with the warning sign in its lower right quarter.
        QPixmap badged = icon.pixmap(QSize(32, 32));
        if (badged.isNull()) badged = QPixmap(32, 32);
        {
            QPainter painter(&badged);
            painter.drawPixmap(badged.width() / 2 - 2, badged.height() / 2 - 2,
                               warning_.pixmap(QSize(badged.width() / 2 + 2, badged.height() / 2 + 2)));
        }
        icon = QIcon(badged);
        tip += QLatin1Char('\n') + failures_.join(QLatin1Char('\n'));
    }
    trayIcon_->setIcon(icon);
    trayIcon_->setToolTip(tip);
    QString status = text;
    if (!window_->IsConnectedToKoravel())
        status = QStringLiteral("%1 <span align=\"center\" style=\"color:#FF0000\">%2</span>")
                     .arg(text, tr("<i>(not linked to Koravel)</i>", "italics, be aware of hieroglyphic alphabet"));
    const QList<QSize> sizes = onlineIcon_.availableSizes(QIcon::Normal, QIcon::Off);
    stateLabel_->setPixmap(icon.pixmap(sizes.isEmpty() ? QSize(16, 16) : sizes.first()));
    statusLabel_->setText(status);
    // The window is never narrower than the whole status: the main window's
    // layout takes the bar's own minimum width, not its hint, so the hint is
    // set as the minimum, once the bar's layout has taken the new text (its
    // inner row keeps the old sizes until its next pass).
    QStatusBar* bar = window_->statusBar();
    bar->layout()->activate();
    bar->setMinimumWidth(bar->minimumSizeHint().width());
}

TrayMenuHolder::TrayMenuHolder(const TrayAndStatusBarController* tray) : tray_(tray) {
    if (tray_ && tray_->Menu()) tray_->Menu()->setEnabled(false);
}

TrayMenuHolder::~TrayMenuHolder() {
    if (tray_ && tray_->Menu()) tray_->Menu()->setEnabled(true);
}
