// The main window over the real core in this process: the server state
// machine with what the actions, tray and status bar show in each state,
// the ways out, a start that fails (and its reasons), a save that fails
// before a start, the session under the window, and the start and stop
// animation's icons.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QUrl>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMovie>
#include <QTcpServer>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTranslator>
#include <QTreeWidget>
#include <QWizard>

#include <kvtest/rtsp_server.h>
#include <kvtest/small_disk.h>

#include "desktop_kit.h"
#include "velmora/paths.h"
#include "main_settings/MainSettingsDialog.h"
#include "session/AsyncCamCoreCtl.h"
#include "session/VelmoraSession.h"
#include "startup/Resources.h"
#include "window/Actions.h"
#include "widgets/ShownName.h"
#include "window/LocalAddressDialog.h"
#include "window/StartFailure.h"
#include "window/RosterWindow.h"
#include "window/TrayAndStatusBarController.h"

using desktop_test::Home;
using desktop_test::ModalAnswerer;

namespace {

// Taken before Qt starts a thread: an ordinary user mounts the small disks in
// namespaces of the process's own.
const std::string kNamespaceRights = kvtest::NamespaceRights();

// The entries of the device list's menu for the row, each with whether it
// may be chosen ("+" or "-" before its text), read while the menu shows.
QStringList RowMenu(RosterWindow& w, QTreeWidgetItem* row) {
    QTreeWidget* tree = w.GetTreeWidget();
    QStringList entries;
    QTimer::singleShot(0, [&entries] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) entries << (a->isEnabled() ? "+" : "-") + a->text();
        menu->close();
    });
    emit tree->customContextMenuRequested(tree->visualItemRect(row).center());
    return entries;
}

const char* const kToken = "t0ken";

QAction* Action(RosterWindow& w, const char* name) { return w.findChild<QAction*>(QString::fromLatin1(name)); }

// What a user sees of the server's state: the start/stop command's text,
// which commands are enabled (settings, wizard, add device, exit), the tray
// tooltip and the status text.
QString Looks(RosterWindow& w) {
    QString enabled;
    for (const char* name : {"settingsAction", "wizardAction", "addDeviceAction", "exitAction"})
        enabled += Action(w, name)->isEnabled() ? "1" : "0";
    return Action(w, "startStopAction")->text() + " " + enabled + " " + w.Tray()->ToolTip() + " " +
           w.Tray()->StatusText();
}

bool WaitState(RosterWindow& w, RosterWindow::ServerState_t state, int seconds = 60) {
    return QTest::qWaitFor([&] { return w.GetServerState() == state; }, seconds * 1000);
}

CommandLineSettings NoAutoStart() { return CommandLineSettings(); }

// The status label shows all of its text at the window's width and at its
// least, once the layout has settled: as wide as its text needs, as tall as
// its lines (should it wrap) at that width, and inside the window.
bool StatusShownWhole(RosterWindow& w) {
    const QLabel* label = w.findChild<QLabel*>(QStringLiteral("statusLabel"));
    const auto whole = [&] {
        const QRect inWindow(label->mapTo(&w, QPoint(0, 0)), label->size());
        return label->width() >= label->minimumSizeHint().width() &&
               label->height() >= label->heightForWidth(label->width()) && w.rect().contains(inWindow);
    };
    const QSize first = w.size();
    // As it is, then as narrow as it goes.
    for (const int width : {first.width(), 1}) {
        w.resize(width, first.height());
        if (!QTest::qWaitFor([&] { return (width == 1 ? w.width() == w.minimumWidth() : true) && whole(); }, 5000)) {
            qWarning("status label %dx%d at a window %d wide: its text needs %d x %d", label->width(), label->height(),
                     w.width(), label->minimumSizeHint().width(), label->heightForWidth(label->width()));
            return false;
        }
    }
    w.resize(first);
    return true;
}

// What the window passes through and the runner refuses.
void BreakForTheRunner(Json::Value* config) { (*config)["plugins"] = 5; }

}  // namespace

// Takes the addresses the program opens in the browser.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    QList<QUrl> urls;
    Q_INVOKABLE void Open(const QUrl& url) { urls.append(url); }
};

class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void stateMachineAsTheUserSeesIt();
    void failedStartNamesItsReasons_data();
    void failedStartNamesItsReasons();
    void startFailureInWords();
    void archiveThatRecordsNothingIsShownInTheWindow();
    void archiveOnAFullDiskSaysWhyInTheUsersLanguage();
    void cameraThatDoesNotPlayIsMarkedInTheRoster();
    void cameraThatKeepsNoPictureIsShownInTheWindow();
    void failingCamerasNamedInTheTrayOneBalloonAMinute();
    void cameraThatAnswersButSendsNothingIsToldSo();
    void failedSaveBeforeAStart();
    void sessionAndControlThread();
    void hiddenStarts_data();
    void hiddenStarts();
    void wizardDecidesTheStart_data();
    void wizardDecidesTheStart();
    void defaultArchiveInTheWorkDirectory();
    void webPagesOnlyOverHttp_data();
    void webPagesOnlyOverHttp();
    void progressAnimationReusesItsFrameIcons();
    void localAddressIsWhereThePlayerPlays();
    void shownNamesTurnNothingAround();
    // Last: the exit ends with QCoreApplication::quit(), after which no
    // modal dialog of this process runs its loop.
    void exitAsksAndStopsFirst();
};

// Help, "Local address...": the live and preview addresses of the running
// server with the token, copied by its button; the live one plays.
// Without local view the dialog has none.
void WindowTest::localAddressIsWhereThePlayerPlays() {
    Home home;
    const int port = kvtest::FreeTcpPort();
    Json::Value config = desktop_test::UserConfig(port, kToken);
    home.WriteConfig(config);
    RosterWindow w(NoAutoStart());
    w.InitialShow();
    w.Start();
    QVERIFY(WaitState(w, RosterWindow::ServerStarted));
    QStringList helpMenu;
    for (QAction* a : w.menuBar()->actions().value(1)->menu()->actions()) helpMenu << a->text();
    QVERIFY2(helpMenu.contains("&Local address..."), qPrintable(helpMenu.join('|')));
    QString shown, title;
    ModalAnswerer answer([&](QWidget* dialog) {
        title = dialog->windowTitle();
        if (auto* text = dialog->findChild<QPlainTextEdit*>("addressText")) shown = text->toPlainText();
        if (auto* copy = dialog->findChild<QPushButton*>("copyButton")) copy->click();
        static_cast<QDialog*>(dialog)->reject();
    });
    Action(w, "localAddressAction")->trigger();
    const QString base = QString("http://127.0.0.1:%1").arg(port);
    const QString query = QString("camera=1&authToken=%1").arg(kToken);
    QCOMPARE(title, QString("Local address"));
    QCOMPARE(shown, "Live video of \"Demo camera\" (FLV): " + base + "/flv/live?" + query +
                        "\nPreview of \"Demo camera\" (JPEG): " + base + "/preview/live?" + query);
    QCOMPARE(QApplication::clipboard()->text(), shown);
    QVERIFY(desktop_test::PlaysLive(port, kToken));
    std::string jpeg;
    QVERIFY(kvtest::WaitUntil([&] { return desktop_test::HttpGet((base + "/preview/live?" + query).toStdString(), &jpeg) == 200; },
                              std::chrono::seconds(20)));
    QVERIFY(jpeg.size() > 2 && jpeg.compare(0, 2, "\xff\xd8") == 0);
    w.Stop(false);
    QVERIFY(WaitState(w, RosterWindow::ServerStopped));

    config["localView"]["useLocalView"] = false;
    QVERIFY(LocalAddressDialog::Addresses(config, *w.GetApplicationSettings()).isEmpty());
}

// Names as the windows show them: no direction control of a name turns the
// text after it around; a right-to-left name is isolated; what is copied
// keeps the name as it is.
void WindowTest::shownNamesTurnNothingAround() {
    const QChar fsi(0x2068), pdi(0x2069);
    const QString hebrew = QString::fromUtf8("\xd7\x9e\xd7\xa6\xd7\x9c\xd7\x9e\xd7\x94");
    const struct {
        QString name;
        QString shown;
    } cases[] = {
        {"Demo camera", "Demo camera"},
        {QString::fromUtf8("Gar\u202Eage"), "Garage"},
        {QString::fromUtf8("\u202Aa\u202Bb\u202Cc\u202Dd\u2066e\u2067f\u2068g\u2069h"), "abcdefgh"},
        {QString::fromUtf8("Ka\u200Bs\u00ADs\u2060e\uFEFF"), "Kasse"},
        {hebrew, fsi + hebrew + pdi},
        // A closing isolate of the name's own cannot end the one around it.
        {QString::fromUtf8("\u2069") + hebrew + QString::fromUtf8("\u202E"), fsi + hebrew + pdi},
    };
    for (const auto& c : cases) QCOMPARE(ShownName(c.name), c.shown);

    Json::Value config = desktop_test::UserConfig(8080, kToken);
    ApplicationSettings s;
    ApplicationSettings::IpCamera camera;
    camera.id = utils::EntityId(3);
    camera.useCamera = true;
    camera.name = QString::fromUtf8("Gar\u202Eage");
    s.ipCameras.push_back(camera);
    const QStringList shown = LocalAddressDialog::Addresses(config, s, true);
    const QStringList copied = LocalAddressDialog::Addresses(config, s);
    QCOMPARE(shown.size(), 2);
    QVERIFY2(shown[0].startsWith("Live video of \"Garage\" (FLV): http://"), qPrintable(shown[0]));
    QVERIFY(copied[0].contains(QChar(0x202E)));

    // An HTTPS server's address is https; an IPv6 one is bracketed.
    config["localView"]["address"] = "::1";
    config["localView"]["sslCertFile"] = "/etc/koravel/server.pem";
    config["localView"]["sslKeyFile"] = "/etc/koravel/server.key";
    const QStringList tls = LocalAddressDialog::Addresses(config, s);
    QVERIFY2(tls[0].startsWith("Live video of \"Gar\u202Eage\" (FLV): https://[::1]:8080/flv/live?camera=3&"),
             qPrintable(tls[0]));
}

void WindowTest::stateMachineAsTheUserSeesIt() {
    Home home;
    const int port = kvtest::FreeTcpPort();
    home.WriteConfig(desktop_test::UserConfig(port, kToken));
    RosterWindow w(NoAutoStart());
    w.InitialShow();
    QStringList seen;
    connect(&w, &RosterWindow::ServerStateChanged, this, [&](RosterWindow::ServerState_t s) {
        seen << QString::number(s) + ": " + Looks(w);
    });
    const QString unlinked = " <span align=\"center\" style=\"color:#FF0000\"><i>(not linked to Koravel)</i></span>";
    QCOMPARE(Looks(w), "&Start 1111 Koravel Server [Stopped] Stopped" + unlinked);
    QVERIFY(w.GetTreeWidget()->isEnabled());

    // Two presses in a row start once: the second falls on "starting".
    w.OnStartStop();
    w.OnStartStop();
    QVERIFY(WaitState(w, RosterWindow::ServerStarted));
    // The list stays readable and scrollable; its devices' actions wait.
    QVERIFY(w.GetTreeWidget()->isEnabled());
    QVERIFY(desktop_test::PlaysLive(port, kToken));
    // Before the first look at the cloud link: no cloud connection.
    QCOMPARE(w.GetServerStatus(), RosterWindow::StatusUnknown);
    w.UpdateCurrentServerStatus();
    QCOMPARE(w.GetServerStatus(), RosterWindow::StatusOffline);
    QVERIFY(StatusShownWhole(w));

    // A language change re-reads the state's texts.
    QTranslator* app = nullptr;
    QTranslator* qt = nullptr;
    RosterWindow::LoadAndInstallTranslators(&app, &qt, "de");
    QVERIFY(QTest::qWaitFor([&] { return Action(w, "startStopAction")->text() == "&Stoppen"; }, 5000));
    QVERIFY(w.Tray()->StatusText().startsWith("Gestartet | Keine Cloud-Verbindung"));
    QVERIFY(StatusShownWhole(w));
    QCoreApplication::removeTranslator(app);
    QCoreApplication::removeTranslator(qt);
    delete app;
    delete qt;
    QVERIFY(QTest::qWaitFor([&] { return Action(w, "startStopAction")->text() == "&Stop"; }, 5000));

    w.OnStartStop();
    QVERIFY(WaitState(w, RosterWindow::ServerStopped));
    QVERIFY(w.GetTreeWidget()->isEnabled());
    w.UpdateCurrentServerStatus();
    QCOMPARE(w.GetServerStatus(), RosterWindow::StatusUnknown);

    const QStringList expected = {
        "1: &Starting 0000 Koravel Server [Starting] Starting" + unlinked,
        "2: &Stop 0001 Koravel Server [Started | No cloud connection] Started | No cloud connection" + unlinked,
        "2: &Stoppen 0001 Koravel Server [Gestartet | Keine Cloud-Verbindung] Gestartet | Keine Cloud-Verbindung" +
            QString(unlinked).replace("(not linked to Koravel)", "(nicht mit Koravel verknüpft)"),
        "2: &Stop 0001 Koravel Server [Started | No cloud connection] Started | No cloud connection" + unlinked,
        "3: &Stopping 0000 Koravel Server [Stopping] Stopping" + unlinked,
        "0: &Start 1111 Koravel Server [Stopped] Stopped" + unlinked,
    };
    QCOMPARE(seen, expected);

    // "Debug" is reachable from no menu and no toolbar.
    QAction* debug = Action(w, "debugAction");
    QVERIFY(debug);
    for (QMenu* m : w.findChildren<QMenu*>()) QVERIFY(!m->actions().contains(debug));
    for (QToolBar* t : w.findChildren<QToolBar*>()) QVERIFY(!t->actions().contains(debug));
}

void WindowTest::exitAsksAndStopsFirst() {
    Home home;
    const int port = kvtest::FreeTcpPort();
    home.WriteConfig(desktop_test::UserConfig(port, kToken));
    RosterWindow w(NoAutoStart());
    w.InitialShow();
    w.OnStartStop();
    QVERIFY(WaitState(w, RosterWindow::ServerStarted));
    {
        // Cancel: nothing changes.
        ModalAnswerer cancel;
        w.OnExit();
        QCOMPARE(cancel.texts.size(), 1);
        QVERIFY(cancel.texts[0].contains("Do you want to stop it before you exit?"));
        QCOMPARE(w.GetServerState(), RosterWindow::ServerStarted);
        QCOMPARE(RosterWindow::GetInstance(), &w);
    }
    ModalAnswerer stop([](QWidget* box) { ModalAnswerer::ClickButton(box, "Stop the video server and exit"); });
    w.OnExit();
    QCOMPARE(w.GetServerState(), RosterWindow::ServerStoppingToExit);
    QVERIFY(WaitState(w, RosterWindow::ServerStopped));
    // The exit sequence ran: the window is gone for the program, the
    // settings saved.
    QVERIFY(RosterWindow::GetInstance() == nullptr);
    QVERIFY(home.Config()["gui"]["desktop"].isMember("geometry"));
    QCOMPARE(desktop_test::HttpGet("http://127.0.0.1:" + std::to_string(port) + "/status?authToken=" + kToken), 0);
}

void WindowTest::failedStartNamesItsReasons_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("archive");
    QTest::addColumn<bool>("localView");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("known");        // the reason named, in the window's words (%1: the port taken)
    QTest::addColumn<QStringList>("reasons");  // the guesses that fit
    QTest::addColumn<QString>("why");          // a piece of the server's own text, the box's detail
    const QString archive = "The video archive path is incorrect or the archive folder is not writable.";
    const QString ports = "Another program is using the network ports required for local viewing.";
    const QString firewall = "A firewall or some antivirus software is blocking Koravel Server.";
    QTest::newRow("a refused configuration, one guess")
        << "config" << false << false << "en" << QString() << QStringList{firewall} << "plugins";
    QTest::newRow("three guesses in order")
        << "config" << true << true << "en" << QString() << QStringList{archive, ports, firewall} << "plugins";
    // The box's own text names the port and the setting, not only its detail.
    QTest::newRow("the local view port in use")
        << "port" << false << true << "en"
        << "Another program is using port %1, which local viewing needs. Stop that program, or exit Koravel Server, "
           "set another port as \"streamerPort\" in the \"localView\" section of %2 and start it again."
        << QStringList() << "Address already in use";
    QTest::newRow("the local view port in use, in German")
        << "port" << false << true << "de"
        << "Ein anderes Programm belegt Port %1, den die lokale Ansicht braucht. Beenden Sie dieses Programm, oder "
           "beenden Sie Koravel Server, tragen Sie im Abschnitt \"localView\" von %2 unter \"streamerPort\" einen "
           "anderen Port ein und starten Sie es erneut."
        << QStringList() << "Address already in use";
}

void WindowTest::failedStartNamesItsReasons() {
    QFETCH(QString, fault);
    QFETCH(bool, archive);
    QFETCH(bool, localView);
    QFETCH(QString, language);
    QFETCH(QString, known);
    QFETCH(QStringList, reasons);
    QFETCH(QString, why);
    Home home;
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost));
    // A configuration the window takes and the runner refuses.
    Json::Value config = desktop_test::UserConfig(fault == "port" ? taken.serverPort() : kvtest::FreeTcpPort(), kToken);
    config["archive"]["useArchive"] = archive;
    config["localView"]["useLocalView"] = localView;
    if (fault == "config") BreakForTheRunner(&config);
    home.WriteConfig(config);
    QTranslator* app = nullptr;
    QTranslator* qt = nullptr;
    if (language != "en") RosterWindow::LoadAndInstallTranslators(&app, &qt, language);
    RosterWindow w(NoAutoStart());
    w.InitialShow();
    QList<int> states;
    connect(&w, &RosterWindow::ServerStateChanged, this, [&](RosterWindow::ServerState_t s) { states << s; });
    QString text, detail;
    ModalAnswerer answer([&](QWidget* widget) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box) text = box->text(), detail = box->detailedText();
        static_cast<QDialog*>(widget)->reject();
    });
    w.OnStartStop();
    QVERIFY(QTest::qWaitFor([&] { return answer.count > 0; }, 60000));
    for (QTranslator* t : {app, qt}) QCoreApplication::removeTranslator(t), delete t;
    QCOMPARE(states, (QList<int>{RosterWindow::ServerStarting, RosterWindow::ServerStopped}));
    QCOMPARE(answer.count, 1);
    // The reason in the window's words, then the guesses that fit; the
    // server's own text only as the detail.
    QVERIFY2(!text.contains(why) && !text.contains("The server reports"), qPrintable(text));
    QVERIFY2(detail.contains(why), qPrintable(detail));
    if (!known.isEmpty()) {
        const QString named =
            known.arg(QString::number(taken.serverPort()), QString::fromStdString(velmora::GetConfigFile()));
        QVERIFY2(text.contains("</h4><p>" + named + "</p>"), qPrintable(text));
    }
    if (reasons.isEmpty()) {
        QVERIFY2(!text.contains("<ul>"), qPrintable(text));
        return;
    }
    QString items;
    for (const QString& r : reasons) items += "<li>" + r + "</li>";
    const QString head = reasons.size() == 1 ? "Most likely reason:" : "Most likely reasons:";
    QVERIFY2(text.contains("<h4>Cannot start Koravel Server.</h4>" + head + "<ul>" + items + "</ul>"), qPrintable(text));
}

// The server's texts that name a reason, in the settings dialog's words;
// none for any other.
void WindowTest::startFailureInWords() {
    kvtest::TempDir dir;
    kvtest::WriteFile(dir.file("file"), "x");
    const QString folder = QString::fromStdString(dir.path());
    const struct {
        QString why;
        QString archive;
        QString words;
    } cases[] = {
        {"the server core cannot be created: create thread error11", folder,
         "The system's limit on threads was reached: the server could not start another one."},
        {"HTTP server cannot be created: cannot listen on 127.0.0.1:8123: bind: Address already in use", folder,
         "Another program is using port 8123, which local viewing needs. Stop that program, or exit Koravel Server, "
         "set another port as \"streamerPort\" in the \"localView\" section of /home/a&amp;b/camcored.config and "
         "start it again."},
        // A text without the address: the port of the settings.
        {"HTTP server cannot be created: bind: Address already in use", folder,
         "Another program is using port 8080, which local viewing needs. Stop that program, or exit Koravel Server, "
         "set another port as \"streamerPort\" in the \"localView\" section of /home/a&amp;b/camcored.config and "
         "start it again."},
        {"archive path cannot be made: x: File exists", folder + "/file/a/b", folder + "/file is not a folder"},
        {"archive path cannot be made: x: File exists", folder, QString()},  // the folder is fine
        {"plugins: unknown", folder, QString()},
    };
    for (const auto& c : cases)
        QCOMPARE(StartFailureInWords(c.why, c.archive, 8080, "/home/a&b/camcored.config"), c.words);
}

// An archive whose folder a file stands in: the server starts, and the
// window says above the roster that the archive records nothing and why, in
// the settings dialog's words, until the server stops.
void WindowTest::archiveThatRecordsNothingIsShownInTheWindow() {
    Home home;
    const std::string file = home.WorkFile("archive");
    kvtest::WriteFile(file, "not a folder");
    home.WriteConfig(desktop_test::UserConfig(kvtest::FreeTcpPort(), kToken));
    RosterWindow w(NoAutoStart());
    w.InitialShow();
    QLabel* label = w.findChild<QLabel*>(QStringLiteral("archiveFailureLabel"));
    QVERIFY(label && label->isHidden());
    ModalAnswerer none;
    w.OnStartStop();
    QVERIFY(WaitState(w, RosterWindow::ServerStarted));
    QVERIFY(label->isVisible());
    const QString shown = QTextDocumentFragment::fromHtml(label->text()).toPlainText();
    QCOMPARE(shown, QString("The archive \"Local archive\" records nothing: %1 is not a folder").arg(QString::fromStdString(file)));
    // The tree below it keeps its place and is the rest of the window.
    QVERIFY(label->geometry().bottom() < w.GetTreeWidget()->mapTo(w.centralWidget(), QPoint(0, 0)).y());
    // Polled again, it stays; stopped, it goes.
    w.UpdateCurrentServerStatus();
    QVERIFY(label->isVisible());
    w.OnStartStop();
    QVERIFY(WaitState(w, RosterWindow::ServerStopped));
    QVERIFY(label->isHidden());
    QCOMPARE(none.count, 0);
}

// The default archive on a 300 MiB disk that another program's file fills
// once the archive is open, leaving 98 MiB (under half the 256 MiB it keeps
// free): the window says the disk is nearly full with the sizes and where
// to lower the floor, in English and in Russian, and the tray icon and its
// tooltip say so too; stopped, all of it goes.
void WindowTest::archiveOnAFullDiskSaysWhyInTheUsersLanguage() {
    Home home;
    kvtest::SmallDisk disk(home.WorkFile("archive"), "300m");
    if (!disk.mounted()) QSKIP(("no tmpfs can be mounted here: " + disk.why()).c_str());
    home.WriteConfig(desktop_test::UserConfig(kvtest::FreeTcpPort(), kToken));
    RosterWindow w(NoAutoStart());
    w.InitialShow();
    QLabel* label = w.findChild<QLabel*>(QStringLiteral("archiveFailureLabel"));
    QVERIFY(label);
    ModalAnswerer none;
    w.OnStartStop();
    QVERIFY(WaitState(w, RosterWindow::ServerStarted));
    QVERIFY(!w.Tray()->ShowsFailures());
    QVERIFY(desktop_test::FillDiskLeaving(home.WorkFile("archive"), 98 << 20));
    const auto shown = [&] { return QTextDocumentFragment::fromHtml(label->text()).toPlainText(); };
    QVERIFY2(QTest::qWaitFor([&] { return label->isVisible(); }, 30000), qPrintable(shown()));
    const QString config = QString::fromStdString(velmora::GetConfigFile());
    const QRegularExpression english(QStringLiteral(
        "^The archive \"Local archive\" records nothing: the disk of %1 is nearly full: (9[0-8]) MB free, under half "
        "of the 256 MB the archive keeps free for the system\\. Free space on that disk, or exit Koravel Server, lower "
        "\"criticalAvailDiskSpace\" \\(in MB\\) in the \"archive\" section of %2 and start it again\\.$")
        .arg(QRegularExpression::escape(QString::fromStdString(home.WorkFile("archive"))),
             QRegularExpression::escape(config)));
    // The label may first show what a poll saw while the file still grew.
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     w.UpdateCurrentServerStatus();
                     return english.match(shown()).hasMatch();
                 },
                 30000),
             qPrintable(shown()));
    // The tray says it with the window hidden.
    QVERIFY(w.Tray()->ShowsFailures());
    QVERIFY2(w.Tray()->ToolTip().contains("\n" + shown()), qPrintable(w.Tray()->ToolTip()));
    {
        QTranslator* app = nullptr;
        QTranslator* qt = nullptr;
        RosterWindow::LoadAndInstallTranslators(&app, &qt, "ru");
        w.UpdateCurrentServerStatus();
        const QString russian = shown();
        delete app;
        delete qt;
        for (const QString& part : {QString("почти заполнен: свободно "), QString(" МБ"), QString("256 МБ"),
                                    QString("«criticalAvailDiskSpace» (в МБ) в разделе «archive» файла ") + config})
            QVERIFY2(russian.contains(part), qPrintable(part + " in " + russian));
        w.UpdateCurrentServerStatus();
        QVERIFY2(english.match(shown()).hasMatch(), qPrintable(shown()));
    }
    w.OnStartStop();
    QVERIFY(WaitState(w, RosterWindow::ServerStopped));
    QVERIFY(label->isHidden());
    QVERIFY(!w.Tray()->ShowsFailures());
    QVERIFY(!w.Tray()->ToolTip().contains("records nothing"));
    QCOMPARE(none.count, 0);
}

// Cameras whose address refuses, one of their own and a DVR/NVR's channel:
// while the server runs their rows say so in the user's words with the
// address, in red, within seconds, and the tray names both; the camera that
// plays and the one not in use say nothing; stopped, the rows keep saying it.
void WindowTest::cameraThatDoesNotPlayIsMarkedInTheRoster() {
    Home home;
    Json::Value config = desktop_test::UserConfig(kvtest::FreeTcpPort(), kToken);
    const std::string refused = "rtsp://127.0.0.1:" + std::to_string(kvtest::FreeTcpPort()) + "/live";
    const struct {
        int id;
        const char* name;
        bool use;
    } cameras[] = {{2, "Refused", true}, {3, "Unused", false}, {4, "Door", true}};
    for (const auto& c : cameras) {
        Json::Value camera(Json::objectValue);
        camera["id"] = c.id;
        camera["name"] = c.name;
        camera["urlHigh"] = refused;
        camera["useCamera"] = c.use;
        camera["recordType"] = "disable";
        config["cameras"].append(camera);
    }
    Json::Value dvr(Json::objectValue);
    dvr["id"] = 5;
    dvr["name"] = "Shop NVR";
    dvr["streams"] = desktop_test::ParseJson(R"([[4, "1"]])");
    dvr["gui"]["channels"] = 1;
    config["dvrs"].append(dvr);
    home.WriteConfig(config);
    RosterWindow w(NoAutoStart());
    w.InitialShow();
    QTreeWidgetItem* group = w.GetTreeWidget()->topLevelItem(0);
    QTreeWidgetItem* dvrGroup = w.GetTreeWidget()->topLevelItem(1);
    QVERIFY(group && group->childCount() == 3);
    QVERIFY(dvrGroup && dvrGroup->childCount() == 1 && dvrGroup->child(0)->childCount() == 1);
    QTreeWidgetItem* channel = dvrGroup->child(0)->child(0);
    const auto texts = [&] {
        QStringList out;
        for (int i = 0; i < group->childCount(); ++i) out << group->child(i)->text(0);
        return out << channel->text(0);
    };
    ModalAnswerer none;
    w.OnStartStop();
    QVERIFY(WaitState(w, RosterWindow::ServerStarted));
    const QString why = QString("connection refused (127.0.0.1:%1): check the address and port")
                            .arg(QUrl(QString::fromStdString(refused)).port());
    const QStringList marked = {"Demo camera", "Refused - not playing: " + why, "Unused", "Door - not playing: " + why};
    QVERIFY2(QTest::qWaitFor([&] { return texts() == marked; }, 10000), qPrintable(texts().join(" | ")));
    for (QTreeWidgetItem* item : {group->child(1), channel}) {
        QCOMPARE(item->foreground(0).color(), QColor(0xc0, 0, 0));
        QCOMPARE(item->toolTip(0), item->text(0));
    }
    QCOMPARE(group->child(0)->data(0, Qt::ForegroundRole), QVariant());
    // The rows stay readable; what would edit a camera waits for the stop.
    QVERIFY(w.GetTreeWidget()->isEnabled());
    const QStringList running = RowMenu(w, group->child(1));
    QVERIFY2(running.size() >= 4 && running.filter(QRegularExpression("^\\+")).isEmpty(), qPrintable(running.join(", ")));
    // The tray names each, with why.
    QVERIFY2(QTest::qWaitFor([&] { return w.Tray()->ToolTip().endsWith("\nRefused: " + why + "\nDoor: " + why); }, 10000),
             qPrintable(w.Tray()->ToolTip()));
    // Stopped, the rows keep saying it: the cameras have not played since.
    w.OnStartStop();
    QVERIFY(WaitState(w, RosterWindow::ServerStopped));
    QCOMPARE(texts(), marked);
    QCOMPARE(group->child(1)->foreground(0).color(), QColor(0xc0, 0, 0));
    const QStringList stopped = RowMenu(w, group->child(1));
    QVERIFY2(stopped.size() == running.size() && stopped.filter(QRegularExpression("^-")).isEmpty(),
             qPrintable(stopped.join(", ")));
    QVERIFY(!w.Tray()->ShowsFailures());
    QCOMPARE(none.count, 0);
}

// Six cameras that refuse and one that plays until its server goes, the
// window hidden: the tooltip names the first five with why and counts the
// sixth; a balloon names what fails as it begins, and the camera that fails
// later comes in the next balloon, a minute after the first, not before.
void WindowTest::failingCamerasNamedInTheTrayOneBalloonAMinute() {
    auto late = std::make_unique<kvtest::RtspServer>(kvtest::RtspServerOptions());
    Home home;
    Json::Value config = desktop_test::UserConfig(kvtest::FreeTcpPort(), kToken);
    const int refusedPort = kvtest::FreeTcpPort();
    const std::string refused = "rtsp://127.0.0.1:" + std::to_string(refusedPort) + "/live";
    for (int i = 1; i <= 7; ++i) {
        const bool isLate = i == 7;
        Json::Value camera(Json::objectValue);
        camera["id"] = i + 1;
        camera["name"] = isLate ? "Late" : "Cam " + std::to_string(i);
        camera["urlHigh"] = isLate ? late->Url("/live") : refused;
        camera["recordType"] = "disable";
        config["cameras"].append(camera);
    }
    home.WriteConfig(config);
    RosterWindow w(NoAutoStart());
    w.InitialShow();
    w.hide();
    ModalAnswerer none;
    w.OnStartStop();
    QVERIFY(WaitState(w, RosterWindow::ServerStarted));
    const QString why = QString("connection refused (127.0.0.1:%1): check the address and port").arg(refusedPort);
    QString listed;
    for (int i = 1; i <= 5; ++i) listed += QString("\nCam %1: %2").arg(i).arg(why);
    // Every check of the balloons below notes each new one and when the tray
    // showed it (by its own clock: a busy machine may see it late).
    QElapsedTimer clock;
    clock.start();
    QStringList balloons;
    QList<qint64> cameAt;
    const auto watch = [&] {
        const QString last = w.Tray()->LastFailureBalloon();
        if (!last.isEmpty() && (balloons.isEmpty() || last != balloons.last())) {
            balloons << last;
            cameAt << w.Tray()->LastFailureBalloonAt() - clock.msecsSinceReference();
        }
    };
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     watch();
                     return w.Tray()->ToolTip().endsWith(listed + "\n... and 1 more") && !balloons.isEmpty();
                 },
                 15000),
             qPrintable(w.Tray()->ToolTip()));
    QVERIFY2(!balloons[0].contains("Late"), qPrintable(balloons[0]));

    late.reset();
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     watch();
                     return w.Tray()->ToolTip().endsWith("\n... and 2 more");
                 },
                 20000),
             qPrintable(w.Tray()->ToolTip()));
    QVERIFY2(clock.elapsed() - cameAt[0] < TrayAndStatusBarController::kBalloonGapMs - 5000,
             "the late camera failed within the minute");
    QVERIFY(QTest::qWaitFor(
        [&] {
            watch();
            return balloons.last().contains("Late: ");
        },
        TrayAndStatusBarController::kBalloonGapMs + 10000));
    QVERIFY2(cameAt.last() - cameAt[0] >= TrayAndStatusBarController::kBalloonGapMs,
             qPrintable(QString::number(cameAt.last() - cameAt[0]) + " ms: " + balloons.join(" || ")));
    // Each camera was named in a balloon, the late one with its own reason.
    const QString all = balloons.join('\n');
    for (int i = 1; i <= 6; ++i) QVERIFY2(all.contains(QString("Cam %1: ").arg(i) + why), qPrintable(all));
    QCOMPARE(balloons.size(), 2);
    w.OnStartStop();
    QVERIFY(WaitState(w, RosterWindow::ServerStopped));
    QCOMPARE(none.count, 0);
}

// A camera whose key frames are all larger than its "videoMaxFrameSize":
// while the server runs, its row says in red that it does not play, with the
// size and the setting that mends it, and the line above the roster (the
// archives') stays hidden; stopped, the row keeps saying it.
void WindowTest::cameraThatKeepsNoPictureIsShownInTheWindow() {
    kvtest::TempDir media;
    QVERIFY(kvtest::MakeReplayClip(media.file("clip.mp4"), 10));
    kvtest::RtspServerOptions o;
    o.replayClip = media.file("clip.mp4");
    o.replayClipStart = "20240501T100000Z";
    o.replayLoop = true;
    o.replayFaults.keyFrameBytes = 3000000;
    kvtest::RtspServer camera(o);
    Home home;
    Json::Value config = desktop_test::UserConfig(kvtest::FreeTcpPort(), kToken);
    config["cameras"][0]["urlHigh"] = camera.Url("/capped");
    config["cameras"][0]["streamHigh"]["videoMaxFrameSize"] = 1000000;
    home.WriteConfig(config);
    RosterWindow w(NoAutoStart());
    w.InitialShow();
    QLabel* label = w.findChild<QLabel*>(QStringLiteral("archiveFailureLabel"));
    QVERIFY(label);
    QTreeWidgetItem* group = w.GetTreeWidget()->topLevelItem(0);
    QVERIFY(group && group->childCount() == 1);
    QTreeWidgetItem* row = group->child(0);
    ModalAnswerer none;
    w.OnStartStop();
    QVERIFY(WaitState(w, RosterWindow::ServerStarted));
    // The size named is the frame's, its packets' headers aside.
    const QRegularExpression said(QStringLiteral(
        "^Demo camera - not playing: its video frames of (\\d+) bytes are larger than the largest it takes, "
        "1000000 bytes, so no picture is shown or recorded: set its \"videoMaxFrameSize\" to \\1 or more$"));
    QVERIFY2(QTest::qWaitFor([&] { return said.match(row->text(0)).hasMatch(); }, 30000), qPrintable(row->text(0)));
    QVERIFY(std::abs(said.match(row->text(0)).captured(1).toLongLong() - 3000000) < 60000);
    QCOMPARE(row->foreground(0).color(), QColor(0xc0, 0, 0));
    QCOMPARE(row->toolTip(0), row->text(0));
    w.UpdateCurrentServerStatus();
    QVERIFY(label->isHidden());
    w.OnStartStop();
    QVERIFY(WaitState(w, RosterWindow::ServerStopped));
    QVERIFY(said.match(row->text(0)).hasMatch());
    QVERIFY(label->isHidden());
    QCOMPARE(none.count, 0);
}

// A camera that answers every RTSP request but sends no picture (its play
// ends at once, its session kept): its row says so in the guide's words,
// not as a network fault, and the tray counts it.
void WindowTest::cameraThatAnswersButSendsNothingIsToldSo() {
    kvtest::TempDir media;
    QVERIFY(kvtest::MakeReplayClip(media.file("clip.mp4"), 4));
    kvtest::WriteFile(media.file("ended"), "");
    kvtest::RtspServerOptions o;
    o.replayClip = media.file("clip.mp4");
    o.replayClipStart = "20240501T100000Z";
    o.replayEndFile = media.file("ended");
    kvtest::RtspServer camera(o);
    Home home;
    Json::Value config = desktop_test::UserConfig(kvtest::FreeTcpPort(), kToken);
    config["cameras"][0]["urlHigh"] = camera.Url("/silent");
    home.WriteConfig(config);
    RosterWindow w(NoAutoStart());
    w.InitialShow();
    QTreeWidgetItem* row = w.GetTreeWidget()->topLevelItem(0)->child(0);
    ModalAnswerer none;
    w.OnStartStop();
    QVERIFY(WaitState(w, RosterWindow::ServerStarted));
    QVERIFY2(QTest::qWaitFor([&] { return row->text(0) != "Demo camera"; }, 30000), qPrintable(row->text(0)));
    const QString why = QString("no answer after connecting (127.0.0.1:%1): check the port and the path")
                            .arg(QUrl(QString::fromStdString(camera.Url("/silent"))).port());
    QCOMPARE(row->text(0), "Demo camera - not playing: " + why);
    QVERIFY(camera.RequestLog().find("PLAY") != std::string::npos);
    QVERIFY2(QTest::qWaitFor([&] { return w.Tray()->ToolTip().endsWith("\nDemo camera: " + why); }, 10000),
             qPrintable(w.Tray()->ToolTip()));
    w.OnStartStop();
    QVERIFY(WaitState(w, RosterWindow::ServerStopped));
    QVERIFY(!w.Tray()->ShowsFailures());
    QCOMPARE(none.count, 0);
}

void WindowTest::failedSaveBeforeAStart() {
    Home home;
    home.WriteConfig(desktop_test::UserConfig(kvtest::FreeTcpPort(), kToken));
    RosterWindow w(NoAutoStart());
    w.InitialShow();
    // The configuration file cannot be replaced: a folder stands in its way.
    const std::string file = home.WorkFile("camcored.config");
    QVERIFY(::unlink(file.c_str()) == 0 && ::mkdir(file.c_str(), 0700) == 0);
    QList<int> states;
    connect(&w, &RosterWindow::ServerStateChanged, this, [&](RosterWindow::ServerState_t s) { states << s; });
    ModalAnswerer answer;
    w.OnStartStop();
    QVERIFY(QTest::qWaitFor([&] { return answer.count > 0; }, 10000));
    QVERIFY(states.isEmpty());
    QCOMPARE(w.GetServerState(), RosterWindow::ServerStopped);
    QVERIFY2(answer.texts[0].contains("Cannot start Koravel Server.") &&
                 answer.texts[0].contains("The settings could not be written to"),
             qPrintable(answer.texts[0]));
    ::rmdir(file.c_str());
}

void WindowTest::sessionAndControlThread() {
    Home home;
    Json::Value config = desktop_test::UserConfig(kvtest::FreeTcpPort(), kToken);
    BreakForTheRunner(&config);
    home.WriteConfig(config);
    std::shared_ptr<VelmoraSession> failing = VelmoraSession::Create();
    AsyncCamCoreCtl control;
    QList<int> results;
    connect(&control, &AsyncCamCoreCtl::Started, this, [&](int code) { results << code; });
    connect(&control, &AsyncCamCoreCtl::Stopped, this, [&](int code) { results << 100 + code; });
    control.Start(failing);
    QVERIFY(QTest::qWaitFor([&] { return results.size() == 1; }, 60000));
    QCOMPARE(results[0], int(VelmoraSession::kFailed));
    QVERIFY(!failing->IsOnline());
    // A new start replaces the kept session; the old one lives while held.
    std::weak_ptr<VelmoraSession> old = failing;
    std::shared_ptr<VelmoraSession> running = VelmoraSession::Create();
    control.Start(running);
    QVERIFY(QTest::qWaitFor([&] { return results.size() == 2; }, 60000));
    QVERIFY(!old.expired());
    failing.reset();
    QVERIFY(old.expired());
    // A stopped session is let go, with its core, not kept until the next
    // start; a second stop finds nothing to stop.
    std::weak_ptr<VelmoraSession> stopped = running;
    running.reset();
    control.Stop();
    QVERIFY(QTest::qWaitFor([&] { return results.size() == 3; }, 60000));
    QCOMPARE(results[2], 101);
    QVERIFY(stopped.expired());
    control.Stop();
    QVERIFY(QTest::qWaitFor([&] { return results.size() == 4; }, 60000));
    QCOMPARE(results[3], 101);
}

void WindowTest::hiddenStarts_data() {
    QTest::addColumn<bool>("hideMainWindow");
    QTest::addColumn<bool>("hiddenMode");
    QTest::addColumn<bool>("window");
    QTest::addColumn<bool>("tray");
    QTest::newRow("shown") << false << false << true << true;
    QTest::newRow("window hidden, tray shown") << true << false << false << true;
    QTest::newRow("hidden mode: no tray icon") << true << true << false << false;
}

void WindowTest::hiddenStarts() {
    QFETCH(bool, hideMainWindow);
    QFETCH(bool, hiddenMode);
    QFETCH(bool, window);
    QFETCH(bool, tray);
    Home home;
    Json::Value config = desktop_test::UserConfig(kvtest::FreeTcpPort(), kToken);
    config["gui"]["desktop"]["hideMainWindow"] = hideMainWindow;
    home.WriteConfig(config);
    RosterWindow w(NoAutoStart());
    // The model never reads hidden mode from the file; the settings dialog sets it.
    w.GetApplicationSettings()->general.isHiddenMode = hiddenMode;
    w.InitialShow();
    QCOMPARE(w.isVisible(), window);
    QCOMPARE(w.Tray()->IsShown(), tray);
    // No geometry in the configuration: at (400, 200), at least 400 x 600.
    QCOMPARE(w.geometry().topLeft(), QPoint(400, 200));
    QVERIFY(w.width() >= 400 && w.height() >= 600);
}

void WindowTest::wizardDecidesTheStart_data() {
    QTest::addColumn<bool>("accept");
    QTest::addColumn<bool>("starts");
    QTest::newRow("cancelled") << false << false;
    QTest::newRow("accepted") << true << true;
}

void WindowTest::wizardDecidesTheStart() {
    QFETCH(bool, accept);
    QFETCH(bool, starts);
    Home home;
    home.WriteConfig(desktop_test::UserConfig(kvtest::FreeTcpPort(), kToken));
    CommandLineSettings commandLine;
    commandLine.forceStartBroadcast = true;  // the command line asked for a start
    RosterWindow w(commandLine);
    QVERIFY(QTest::qWaitFor([&] { return w.GetServerState() == RosterWindow::ServerStarted; }, 60000));
    w.OnStartStop();
    QVERIFY(QTest::qWaitFor([&] { return w.GetServerState() == RosterWindow::ServerStopped; }, 60000));
    // Cancelling asks "Stop the setup process?", answered Yes.
    ModalAnswerer answer([&](QWidget* widget) {
        if (QWizard* wizard = qobject_cast<QWizard*>(widget))
            accept ? wizard->accept() : wizard->reject();
        else
            ModalAnswerer::ClickButton(widget, "&Yes");
    });
    w.OnRunSetupWizard();
    QCOMPARE(answer.count, accept ? 1 : 2);
    // A start would have been queued by now: one pass of the loop runs it.
    QCoreApplication::processEvents();
    QCOMPARE(w.GetServerState(), starts ? RosterWindow::ServerStarting : RosterWindow::ServerStopped);
    QCOMPARE(home.Config()["account"]["serverName"].asString(), std::string("Home server"));
    if (starts) {
        QVERIFY(QTest::qWaitFor([&] { return w.GetServerState() == RosterWindow::ServerStarted; }, 60000));
        w.OnStartStop();
        QVERIFY(QTest::qWaitFor([&] { return w.GetServerState() == RosterWindow::ServerStopped; }, 60000));
    }
}

void WindowTest::defaultArchiveInTheWorkDirectory() {
    Home home;
    Json::Value config = desktop_test::UserConfig(kvtest::FreeTcpPort(), kToken);
    config["archive"]["path"] = "";
    home.WriteConfig(config);
    RosterWindow w(NoAutoStart());
    // An empty path: the folder "archive" in the work directory, by its
    // absolute path (not one that follows the current folder), made.
    const QString path = w.GetApplicationSettings()->archives.at(ApplicationSettings::kDefaultArchiveId).path;
    QCOMPARE(path.toStdString(), home.WorkFile("archive"));
    QVERIFY(QDir(path).exists());
}

// The animation the toolbar, the tray and the status bar show while the
// server starts or stops: over three loops each frame has one icon, the
// same every time (an icon made afresh per frame put every drawn look of
// it into Qt's picture cache as a new entry, megabytes over a few runs).
void WindowTest::progressAnimationReusesItsFrameIcons() {
    QMovie movie(GetFileInResourceDirectory(QStringLiteral("animated_progress.gif")));
    QVERIFY(movie.isValid() && movie.frameCount() > 1);
    MovieFrameIcons icons(&movie);
    std::map<int, qint64> keyOfFrame;
    std::set<qint64> keys;
    int shown = 0, changed = 0;
    connect(&movie, &QMovie::frameChanged, this, [&](int frame) {
        const qint64 key = icons.Current().cacheKey();
        keys.insert(key);
        const auto known = keyOfFrame.emplace(frame, key);
        if (!known.second && known.first->second != key) ++changed;
        ++shown;
    });
    movie.start();
    QVERIFY(QTest::qWaitFor([&] { return shown >= 3 * movie.frameCount(); }, 60000));
    movie.stop();
    QCOMPARE(changed, 0);
    QCOMPARE(static_cast<int>(keys.size()), movie.frameCount());
}

void WindowTest::webPagesOnlyOverHttp_data() {
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QString>("used");
    QTest::newRow("none") << "" << "https://koravel.net";
    QTest::newRow("https") << "https://web.example.org/" << "https://web.example.org";
    QTest::newRow("http") << "http://127.0.0.1:8000" << "http://127.0.0.1:8000";
    QTest::newRow("file") << "file:///etc/passwd" << "https://koravel.net";
    QTest::newRow("script") << "javascript:alert(1)" << "https://koravel.net";
    QTest::newRow("no host") << "https:///path" << "https://koravel.net";
}

void WindowTest::webPagesOnlyOverHttp() {
    QFETCH(QString, configured);
    QFETCH(QString, used);
    Home home;
    Json::Value config = desktop_test::UserConfig(kvtest::FreeTcpPort(), kToken);
    if (!configured.isEmpty()) config["network"]["koravelWebUrl"] = configured.toStdString();
    home.WriteConfig(config);
    RosterWindow w(NoAutoStart());
    QCOMPARE(w.WebFrontUrl(), used);
    UrlCatcher opened;
    QDesktopServices::setUrlHandler("https", &opened, "Open");
    QDesktopServices::setUrlHandler("http", &opened, "Open");
    w.OnGoToPersonalCabinet();
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("http");
    QCOMPARE(opened.urls.size(), 1);
    QCOMPARE(opened.urls[0].toString(), used + "/login?lang=" + w.GetApplicationSettings()->general.language +
                                       "&login=user%40example.com");
    // The settings dialog's sign-up link follows the same address.
    MainSettingsDialog settings(&w);
    settings.SetSettings(*w.GetApplicationSettings());
    const QString link = settings.findChild<QLabel*>("signUpLinkLabel")->text();
    QVERIFY2(link.contains("href=\"" + used + "/sign_up?lang="), qPrintable(link));
}

QTEST_MAIN(WindowTest)
#include "window_test.moc"
