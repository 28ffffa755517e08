#include "startup/QnorvikApplication.h"

#include <langinfo.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <iostream>

#include <QDialog>
#include <QPalette>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include "startup/Log.h"
#include "startup/Platform.h"
#include "widgets/ScreenFit.h"
#include "window/RosterWindow.h"

namespace {

int g_stopPipe[2] = {-1, -1};

void OnSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // Nothing to do when the pipe is full: a stop is pending already.
    if (::write(g_stopPipe[1], &byte, 1) < 0) {
    }
    errno = saved;
}

// Started with no locale (a service, a session without LANG) the program's
// characters are ASCII, and the X window titles that go in the locale's
// encoding (WM_NAME, which window lists and taskbars read) came out as
// mojibake for every title that is not ASCII. Texts are UTF-8 throughout,
// so the characters become UTF-8; a locale of the environment that names
// an encoding of its own is kept.
void UseUtf8CharactersInAnAsciiLocale() {
    if (std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") != 0) return;
    if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
        std::cerr << "qnorvik: the locale's characters are ASCII and C.UTF-8 cannot be set: window titles that "
                     "are not ASCII are shown wrongly by the window manager"
                  << std::endl;
}

}  // namespace

QnorvikApplication::QnorvikApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // After QApplication, which sets the locale from the environment.
    UseUtf8CharactersInAnAsciiLocale();
    installEventFilter(new ScreenFitFilter(this));
}

QnorvikApplication::~QnorvikApplication() {
    delete mainWindow_;
    mainWindow_ = nullptr;
}

void QnorvikApplication::CreateAndInitializeMainWindow(const CommandLineSettings& commandLine,
                                                       QTranslator* appTranslator, QTranslator* qtTranslator) {
    mainWindow_ = new RosterWindow(commandLine);
    mainWindow_->SetupTranslators(appTranslator, qtTranslator);
    InstallApplicationReopenHandler();
    mainWindow_->InitialShow();
    QPalette p = palette();
    const QColor link(0x4F, 0x81, 0xBC);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setBrush(g, QPalette::Link, QBrush(link));
        p.setBrush(g, QPalette::LinkVisited, QBrush(link));
    }
    setPalette(p);
    // A stop that came while the window was made.
    if (stopRequested_) QTimer::singleShot(0, mainWindow_, &QWidget::close);
}

bool QnorvikApplication::InstallStopSignalHandlers() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_stopPipe) != 0) {
        QNORVIK_LOG(Error) << "InstallStopSignalHandlers: socketpair: " << std::strerror(errno);
        return false;
    }
    stopNotifier_ = new QSocketNotifier(g_stopPipe[0], QSocketNotifier::Read, this);
    connect(stopNotifier_, &QSocketNotifier::activated, this, &QnorvikApplication::OnStopSignal);
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT}) {
        if (::sigaction(sig, &action, nullptr) != 0) {
            QNORVIK_LOG(Error) << "InstallStopSignalHandlers: sigaction: " << std::strerror(errno);
            return false;
        }
    }
    return true;
}

void QnorvikApplication::OnStopSignal() {
    char bytes[16];
    while (::read(g_stopPipe[0], bytes, sizeof(bytes)) > 0) {
    }
    QNORVIK_LOG(Info) << "OnStopSignal: the system asks the program to end";
    // As the system closes a window: the window stops the server first.
    if (RosterWindow* window = RosterWindow::GetInstance()) {
        window->close();
        return;
    }
    // Before the window: what is open (the wizard, a box, a question of
    // the wizard's) is ended as it stands, with nothing asked or written;
    // each dialog's own wait returns, and main ends the program. All are
    // found first: the end of the wizard hides its question with it, and
    // the question's wait would go on unless it is ended too.
    stopRequested_ = true;
    QList<QPointer<QDialog>> open;
    for (QWidget* w : topLevelWidgets())
        if (QDialog* dialog = qobject_cast<QDialog*>(w))
            if (dialog->isVisible()) open.append(dialog);
    for (const QPointer<QDialog>& dialog : open)
        if (dialog) dialog->done(QDialog::Rejected);
}
