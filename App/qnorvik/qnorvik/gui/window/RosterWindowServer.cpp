// RosterWindow's server state machine and every way out of the program.
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QTextDocumentFragment>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <orvlog/logcore.h>

#include "roster/RosterTree.h"
#include "roster/RosterTreeObjectCategory.h"
#include "session/AsyncCamCoreCtl.h"
#include "session/VelmoraSession.h"
#include "startup/Log.h"
#include "startup/Platform.h"
#include "velmora/paths.h"
#include "window/RosterWindow.h"
#include "window/StartFailure.h"
#include "window/TrayAndStatusBarController.h"

namespace {
const char* const kProduct = "Koravel Server";
}

void RosterWindow::SetupCamCoreCtl() {
    delete control_;
    control_ = new AsyncCamCoreCtl();
    connect(control_, &AsyncCamCoreCtl::Started, this, &RosterWindow::ConfirmStart);
    connect(control_, &AsyncCamCoreCtl::Stopped, this, &RosterWindow::ConfirmStop);
}

void RosterWindow::ChangeServerState(ServerState_t next) {
    if (next == state_) return;
    QNORVIK_LOG(Info) << "ChangeServerState to: " << static_cast<int>(next);
    if (next > ServerStoppingToExit) return;
    emit ServerStateChanged(next);
    state_ = next;
    ShowTreeEditable();
    ShowArchiveFailures();
    ShowCameraFailures();
}

void RosterWindow::StopSequence(ServerState_t target, int exitCode) {
    ChangeServerState(target);
    SetUnhandledExceptionExitCode(exitCode);
    stopTimer_->start(stopGuardMs_);
    control_->Stop();
}

void RosterWindow::OnStartStop() {
    QNORVIK_LOG(Info) << "OnStartStop, current state: " << static_cast<int>(state_);
    if (state_ == ServerStopped)
        Start();
    else if (state_ == ServerStarted)
        StopSequence(ServerStopping, 255);
}

void RosterWindow::Start() {
    if (state_ != ServerStopped) return;
    // The runner reads the file: a start on the file of before would not be
    // the configuration the user sees.
    if (!SaveSettings()) {
        StartStopErrorMessage(tr("Cannot start %1.").arg(QString::fromLatin1(kProduct)),
                              {tr("The settings could not be written to %1.")
                                   .arg(QString::fromStdString(velmora::GetConfigFile()).toHtmlEscaped())});
        return;
    }
    session_ = VelmoraSession::Create();
    SetUnhandledExceptionExitCode(255);
    ChangeServerState(ServerStarting);
    control_->Start(session_);
}

void RosterWindow::Stop(bool toExit) {
    if (state_ != ServerStarted) return;
    if (toExit)
        StopSequence(ServerStoppingToExit, 0);
    else
        StopSequence(ServerStopping, 255);
}

void RosterWindow::Restart() { SaveSettings(); }

void RosterWindow::ConfirmStart(int errorCode) {
    if (state_ != ServerStarting) return;
    if (errorCode != VelmoraSession::kSucceeded) {
        // What the runner had built is torn down on the control thread under
        // the stop guard; the state stays "starting" until that is over.
        QNORVIK_LOG(Error) << "ConfirmStart: the server did not start (" << errorCode << ")";
        failedStartCode_ = errorCode != 0 ? errorCode : VelmoraSession::kFailed;
        stopTimer_->start(stopGuardMs_);
        control_->Stop();
        return;
    }
    SetUnhandledExceptionExitCode(254);
    if (!IsVisible() && !settings_.general.isHiddenMode)
        tray_->ShowMessage(tr("Koravel Server"), tr("Server started."), QSystemTrayIcon::Information, 10000);
    ChangeServerState(ServerStarted);
    if (exitRequested_) PerformExit(true);
}

void RosterWindow::ConfirmStop(int errorCode) {
    if (failedStartCode_ != 0) {
        stopTimer_->stop();
        const int code = failedStartCode_;
        failedStartCode_ = 0;
        const QString why = session_ ? QString::fromStdString(session_->Failure()) : QString();
        session_.reset();
        ChangeServerState(ServerStopped);
        if (exitRequested_) {
            PerformExit(true);
            return;
        }
        StartErrorMessage(code, why);
        return;
    }
    if (state_ == ServerStoppingToExit) {
        ConfirmExit(errorCode);
    } else if (state_ == ServerStopping) {
        ConfirmStopImpl(errorCode);
        if (exitRequested_) PerformExit(true);
    }
}

void RosterWindow::ConfirmStopImpl(int errorCode) {
    stopTimer_->stop();
    if (errorCode == VelmoraSession::kSucceeded) {
        for (const auto& c : categories_) c->OnStop();
        session_.reset();
        ChangeServerState(ServerStopped);
        UpdateCategories();
        return;
    }
    ChangeServerState(ServerStarted);
    QStringList reasons;
    if (errorCode == -1) reasons << tr("You do not have sufficient privileges to stop the service.");
    StartStopErrorMessage(tr("Cannot stop %1.").arg(QString::fromLatin1(kProduct)), reasons);
}

void RosterWindow::ConfirmExit(int errorCode) {
    if (state_ != ServerStoppingToExit) return;
    ConfirmStopImpl(errorCode);
    if (errorCode != VelmoraSession::kSucceeded &&
        AskUserOnExit(4,
                      tr("<p align=\"center\"><b>Note:</b> The video server will continue running in the "
                         "background after you exit the application.</p>"),
                      true) != 4)
        return;
    ConfirmExitImpl();
}

void RosterWindow::ConfirmExitImpl() {
    settings_.general.isHidden = isHidden();
    QApplication::closeAllWindows();
    ReleaseCategories();
    // After a first run's cancelled wizard there is no configuration yet:
    // the way out makes none (only a save the user asked for does).
    if (QFileInfo::exists(QString::fromStdString(velmora::GetConfigFile()))) SaveSettings();
    instance_ = nullptr;
    QCoreApplication::quit();
}

void RosterWindow::PerformExit(bool stopServer) {
    switch (state_) {
    case ServerStarted:
        if (stopServer) {
            StopSequence(ServerStoppingToExit, 0);
            return;
        }
        ConfirmExitImpl();
        return;
    case ServerStopped:
        ConfirmExitImpl();
        return;
    default:
        return;
    }
}

void RosterWindow::OnExit() {
    if (state_ == ServerStarted) {
        if (AskUserOnExit(1, tr("The video server is currently running. Do you want to stop it before you exit?"),
                          false) == 1)
            PerformExit(true);
        return;
    }
    PerformExit(false);
}

int RosterWindow::AskUserOnExit(unsigned buttons, const QString& text, bool warning) {
    QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Question, QString::fromLatin1(kProduct), text,
                    QMessageBox::NoButton, this);
    std::vector<std::pair<QAbstractButton*, int>> choices;
    if (buttons & 1) choices.emplace_back(box.addButton(tr("Stop the video server and exit"), QMessageBox::AcceptRole), 1);
    if (buttons & 2)
        choices.emplace_back(box.addButton(tr("Exit without stopping the video server"), QMessageBox::AcceptRole), 2);
    if (buttons & 4)
        choices.emplace_back(box.addButton(tr("Keep video server running and exit"), QMessageBox::AcceptRole), 4);
    box.addButton(QMessageBox::Cancel);
    box.exec();
    for (const auto& c : choices)
        if (box.clickedButton() == c.first) return c.second;
    return 0;
}

void RosterWindow::closeEvent(QCloseEvent* event) {
    // The user closed the window: it goes, the program stays in the tray.
    if (event->spontaneous()) return;
    QNORVIK_LOG(Info) << "Closed by system!";
    event->ignore();
    // A start or stop under way is let finish; the exit follows it.
    exitRequested_ = true;
    PerformExit(true);
}

void RosterWindow::WaitStopTimeout() {
    QNORVIK_LOG(Error) << "Server is shutting down for too long: terminate.";
    if (state_ == ServerStopping || state_ == ServerStoppingToExit || failedStartCode_ != 0) {
        // At once: no destructor may wait for the control thread, which is
        // still inside the runner's stop.
        orvlog::LogCore::Get().StopAsyncLogProc();
        ::_exit(1);
    }
}

void RosterWindow::UpdateCurrentServerStatus() {
    ServerOnlineStatus_t next = StatusUnknown;
    if (state_ == ServerStarted && session_) next = session_->IsOnline() ? StatusOnline : StatusOffline;
    const bool changed = next != status_;
    status_ = next;
    if (changed) emit ServerStatusChanged(next);
    ShowArchiveFailures();
}

void RosterWindow::ShowTreeEditable() {
    const bool editable = state_ == ServerStopped;
    for (const auto& c : categories_)
        if (auto* object = dynamic_cast<QObject*>(c.get()))
            for (QAction* a : object->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly))
                a->setEnabled(editable);
}

void RosterWindow::ShowCameraFailures() {
    const std::shared_ptr<VelmoraSession> session = state_ == ServerStarted ? session_ : nullptr;
    std::map<long long, QString> now;
    QStringList lines, fresh;
    const auto failureOf = [&](const utils::EntityId& camera, const QString& name, const QString& url) {
        const long long id = static_cast<long long>(camera.AsInt());
        if (!session) {
            const auto kept = cameraFailures_.find(id);
            return kept == cameraFailures_.end() ? QString() : kept->second;
        }
        const QString raw = QString::fromStdString(session->CameraFailure(camera));
        if (raw.isEmpty()) return QString();
        const QString why = RosterTree::CauseInWords(raw, url);
        //: A camera that does not play, in the tray's tooltip and balloon: %1 its name, %2 why.
        const QString line = tr("%1: %2").arg(name, why);
        lines << line;
        if (!cameraFailures_.count(id)) fresh << line;
        now[id] = why;
        return why;
    };
    for (const auto& c : categories_) c->OnCameraFailures(failureOf);
    if (!session) return;
    cameraFailures_.swap(now);
    const int kListed = 5;
    if (lines.size() > kListed) {
        const int rest = lines.size() - kListed;
        lines.erase(lines.begin() + kListed, lines.end());
        //: After the first cameras that do not play in the tray's tooltip: %1 how many more do not.
        lines << tr("... and %1 more").arg(rest);
    }
    if (lines != cameraFailureLines_ || !fresh.isEmpty()) {
        cameraFailureLines_ = lines;
        freshFailureLines_ = fresh;
        ShowFailuresInTray();
    }
}

void RosterWindow::ShowFailuresInTray() {
    const QStringList lines = archiveFailureLines_ + (state_ == ServerStarted ? cameraFailureLines_ : QStringList());
    tray_->SetFailures(lines, freshFailureLines_);
    freshFailureLines_.clear();
}

void RosterWindow::ShowArchiveFailures() {
    QStringList lines;
    if (state_ == ServerStarted && session_) {
        for (const VelmoraSession::ArchiveFailure& f : session_->ArchiveFailures()) {
            const QString path = QString::fromStdString(f.path);
            // A folder in the settings dialog's words; an archive of a device
            // (a URL) in the core's.
            QString why = path.contains(QLatin1String("://"))
                              ? QString()
                              : ArchiveFaultInWords(path, QString::fromStdString(f.description),
                                                    DefaultArchive().useArchive &&
                                                        QDir(DefaultArchive().path) == QDir(path),
                                                    QString::fromStdString(velmora::GetConfigFile()));
            if (why.isEmpty()) why = QString::fromStdString(f.description).toHtmlEscaped();
            const QString name = f.name.empty() ? path : QString::fromStdString(f.name);
            lines << tr("The archive \"%1\" records nothing: %2").arg(name.toHtmlEscaped(), why);
        }
    }
    const QString text = lines.isEmpty() ? QString()
                                         : QStringLiteral("<span style=\"color:#c00000\">%1</span>")
                                               .arg(lines.join(QStringLiteral("<br/>")));
    if (text != archiveFailure_->text()) archiveFailure_->setText(text);
    archiveFailure_->setVisible(!lines.isEmpty());
    QStringList plain;
    for (const QString& l : lines) plain << QTextDocumentFragment::fromHtml(l).toPlainText();
    if (plain != archiveFailureLines_) {
        for (const QString& l : plain)
            if (!archiveFailureLines_.contains(l)) freshFailureLines_ << l;
        archiveFailureLines_ = plain;
        ShowFailuresInTray();
    }
}

void RosterWindow::CheckServiceStatus() {
    const int started = IsKoravelServiceStarted();
    if (state_ == ServerStarted && started == 0)
        StopSequence(ServerStopping, 255);
    else if (state_ == ServerStopped && started == 1)
        Start();
}

void RosterWindow::StartErrorMessage(int errorCode, const QString& why) {
    const QString product = QString::fromLatin1(kProduct);
    const QString message = tr("Cannot start %1.").arg(product);
    QStringList reasons;
    if (errorCode == -3) {
        reasons << tr("The service is marked for deletion. Try rebooting your computer and starting %1 again.")
                       .arg(product);
    } else if (errorCode == -1) {
        reasons << tr("You do not have sufficient privileges to start the service.");
    } else {
        // A reason the server's text tells is named, without guesses.
        const QString known = StartFailureInWords(why, DefaultArchive().useArchive ? DefaultArchive().path : QString(),
                                                  settings_.localView.streamerPort,
                                                  QString::fromStdString(velmora::GetConfigFile()));
        if (!known.isEmpty()) {
            StartStopErrorMessage(message, reasons, why, known);
            return;
        }
        if (DefaultArchive().useArchive)
            reasons << tr("The video archive path is incorrect or the archive folder is not writable.");
        if (settings_.localView.useLocalView)
            reasons << tr("Another program is using the network ports required for local viewing.");
        reasons << tr("A firewall or some antivirus software is blocking %1.").arg(product);
    }
    StartStopErrorMessage(message, reasons, why);
}

void RosterWindow::StartStopErrorMessage(const QString& message, const QStringList& reasons, const QString& why,
                                         const QString& known) {
    // The reason in the user's words first, then the guesses; the server's
    // own text (English, as in the log) is the box's detail.
    QString details;
    if (!known.isEmpty()) details = QStringLiteral("<p>%1</p>").arg(known);
    if (!reasons.isEmpty()) {
        QString items;
        for (const QString& r : reasons) items += QStringLiteral("<li>") + r + QStringLiteral("</li>");
        details += QStringLiteral("%1<ul>%2</ul>")
                       .arg(reasons.size() == 1 ? tr("Most likely reason:") : tr("Most likely reasons:"), items);
    }
    const QString text =
        QStringLiteral(
            "<html><head><style type=\"text/css\">ul {margin-top: 0.25em;padding-left: 0;margin-left: -1em;}li "
            "{margin-left: 0;padding-left: 0;line-height: 120%;}</style></head><body><h4>%1</h4>%2</body></html>")
            .arg(message, details);
    ShowErrorMessage(text, known.isEmpty() ? message : message + QLatin1Char(' ') + known, why);
}

void RosterWindow::ShowErrorMessage(const QString& text, const QString& trayText, const QString& detail) {
    if (isVisible()) {
        QMessageBox box(QMessageBox::Critical, windowTitle(), text, QMessageBox::Ok, this);
        if (!detail.isEmpty()) box.setDetailedText(detail);
        box.exec();
        return;
    }
    if (settings_.general.isHiddenMode) return;
    tray_->ShowMessage(tr("Koravel Server"), trayText, QSystemTrayIcon::Critical, 100000);
}
