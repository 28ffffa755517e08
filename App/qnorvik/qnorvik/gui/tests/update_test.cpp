// The update check: the version text read and compared with the program's
// own (a table), queries against the cloud REST stand-in (answers that are
// junk, huge, of the wrong type or errors emit nothing), the dialog popping
// up once per run, a failed query that keeps the dialog blinking, and a
// query that hangs cancelled at exit without waiting for it.
#include <QAction>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <kvtest/cloud_rest.h>
#include <kvtest/log_capture.h>

#include "desktop_kit.h"
#include "startup/Resources.h"
#include "update/UpdateManager.h"
#include "update/VersionInfoDialog.h"
#include "update/VersionText.h"
#include "window/RosterWindow.h"

using desktop_test::Home;

namespace {

ApplicationSettings AgainstThePeer(const kvtest::CloudRestPeer& peer) {
    ApplicationSettings s;
    s.general.koravelApiUrl = QString::fromStdString(peer.BaseUrl());
    return s;
}

size_t VersionQueries(const kvtest::CloudRestPeer& peer) {
    size_t n = 0;
    for (const std::string& r : peer.Requests()) n += r.find("public/version/server") != std::string::npos;
    return n;
}

bool ShowsIcon(QAction* action, const char* file) {
    const QImage want = QIcon(GetFileInResourceDirectory(file)).pixmap(16).toImage();
    return action->icon().pixmap(16).toImage() == want;
}

}  // namespace

class UpdateTest : public QObject {
    Q_OBJECT

private slots:
    void versionTable_data();
    void versionTable();
    void queriesAgainstTheStandIn();
    void newVersionPopsUpOncePerRun();
    void failedQuerySaysSo();
    void hangingQueryIsCancelledAtExit();
};

void UpdateTest::versionTable_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("read");
    QTest::addColumn<int>("status");
    QTest::newRow("same") << "3.10.0" << "3.10.0" << int(UpdateManager::kUpToDate);
    QTest::newRow("newer bugfix") << "3.10.1" << "3.10.1" << int(UpdateManager::kNewVersion);
    QTest::newRow("newer minor") << "3.11" << "3.11.0" << int(UpdateManager::kNewVersion);
    QTest::newRow("newer major") << "4" << "4.0.0" << int(UpdateManager::kNewVersion);
    QTest::newRow("older") << "3.9.99" << "3.9.99" << int(UpdateManager::kUpToDate);
    QTest::newRow("older major") << "2.99.99" << "2.99.99" << int(UpdateManager::kUpToDate);
    QTest::newRow("fourth part ignored") << "3.10.0.5" << "3.10.0" << int(UpdateManager::kUpToDate);
    QTest::newRow("empty middle part") << "3..1" << "3.0.1" << int(UpdateManager::kUpToDate);
    QTest::newRow("not a plain number") << "3.10.1-beta" << "3.10.0" << int(UpdateManager::kUpToDate);
    QTest::newRow("too large a number") << "99999999999.12" << "0.12.0" << int(UpdateManager::kUpToDate);
    QTest::newRow("empty") << "" << "0.0.0" << int(UpdateManager::kNoInformation);
    QTest::newRow("no digits") << "latest" << "0.0.0" << int(UpdateManager::kNoInformation);
    QTest::newRow("zeros") << "0.0.0" << "0.0.0" << int(UpdateManager::kNoInformation);
}

void UpdateTest::versionTable() {
    QFETCH(QString, text);
    QFETCH(QString, read);
    QFETCH(int, status);
    const std::vector<unsigned> v = ReadVersionParts(text.toStdString(), 3);
    QCOMPARE(QString("%1.%2.%3").arg(v[0]).arg(v[1]).arg(v[2]), read);
    UpdateManager::UpdateInfo info;
    UpdateManager::GetUpdateInfo(v[0], v[1], v[2], &info);
    QCOMPARE(info.status, status);
    const char* icons[] = {"update-important.png", "update.png", "update-error.png"};
    QCOMPARE(info.icon, GetFileInResourceDirectory(icons[status]));
    if (status == UpdateManager::kNewVersion) {
        QVERIFY2(info.text.contains("A new version of Koravel Server is available (" + read + ")"), qPrintable(info.text));
        // Without a window: the download page in English.
        QVERIFY2(info.text.contains("<a href=\"https://koravel.net/download?lang=en\">koravel.net/download</a>"),
                 qPrintable(info.text));
    }
}

void UpdateTest::queriesAgainstTheStandIn() {
    kvtest::CloudRestPeer peer("", false);
    kvtest::LogCapture log({"qnorvik"});
    peer.AddFaults(R"({"GET public/version/server": [
        {"body": "<html>no json</html>"},
        {"body": "{\"success\": true, \"response\": {\"version\": \")" + std::string(6 * 1024 * 1024, '9') + R"(\"}}"},
        {"mistyped": true},
        {"status": 500},
        {"api": 10001},
        {"version": "3.11.2"}]})");
    UpdateManager manager(3600000, AgainstThePeer(peer), nullptr);
    // The manager emits on its own thread: the versions are collected on
    // this one, queued (a signal spy would fill its list on the emitter's).
    QList<QList<unsigned>> received;
    connect(&manager, &UpdateManager::VersionReceived, this,
            [&](unsigned major_, unsigned minor_, unsigned bugfix) { received << QList<unsigned>{major_, minor_, bugfix}; });
    for (int i = 0; i < 6; ++i) manager.CheckVersion();
    QVERIFY(QTest::qWaitFor([&] { return !received.isEmpty(); }, 60000));
    QCOMPARE(received.size(), 1);
    QCOMPARE(received[0], (QList<unsigned>{3u, 11u, 2u}));
    QCOMPARE(VersionQueries(peer), size_t(6));
    QCOMPARE(log.Count("Failed to check version: "), size_t(5));
    QVERIFY(log.Contains("Latest version is `3.11.2' (current is `3.10.0 Build 7663')"));
}

void UpdateTest::newVersionPopsUpOncePerRun() {
    kvtest::CloudRestPeer peer("{\"version\": \"3.11.0\"}", false);
    for (bool notify : {true, false}) {
        Home home;
        Json::Value config = desktop_test::UserConfig(kvtest::FreeTcpPort(), "t0ken");
        config["network"]["koravelApiUrl"] = peer.BaseUrl();
        config["gui"]["desktop"]["notifyUpdates"] = notify;
        home.WriteConfig(config);
        RosterWindow w{CommandLineSettings()};
        w.InitialShow();
        QAction* check = w.findChild<QAction*>("checkUpdatesAction");
        VersionInfoDialog* dialog = w.findChild<VersionInfoDialog*>();
        QVERIFY(check && dialog);
        QVERIFY(QTest::qWaitFor([&] { return ShowsIcon(check, "update-important.png"); }, 60000));
        if (!notify) {
            // The icon tells; the dialog stays where it was.
            QVERIFY(!dialog->isVisible());
            continue;
        }
        QVERIFY(QTest::qWaitFor([&] { return dialog->isVisible() && !dialog->IsBlinking(); }, 60000));
        QVERIFY2(dialog->InfoText().contains("A new version of Koravel Server is available (3.11.0)"),
                 qPrintable(dialog->InfoText()));
        // A second notice in the same run: the icon again, no dialog (the
        // window would show it at once).
        dialog->hide();
        w.CheckVersion(3, 11, 0);
        QVERIFY(!dialog->isVisible());
    }
}

// A check without a version says that it failed, and why, instead of
// blinking "Checking for updates..." for ever: an error answer, and no
// server at the address at all.
void UpdateTest::failedQuerySaysSo() {
    kvtest::CloudRestPeer peer("", false);
    peer.AddFaults(R"({"GET public/version/server": [{"status": 500}, {"status": 503}]})");
    for (const std::string& api : {peer.BaseUrl(), "http://127.0.0.1:" + std::to_string(kvtest::FreeTcpPort()) + "/"}) {
        Home home;
        Json::Value config = desktop_test::UserConfig(kvtest::FreeTcpPort(), "t0ken");
        config["network"]["koravelApiUrl"] = api;
        home.WriteConfig(config);
        kvtest::LogCapture log({"qnorvik"});
        RosterWindow w{CommandLineSettings()};
        w.InitialShow();
        VersionInfoDialog* dialog = w.findChild<VersionInfoDialog*>();
        // The first check's failure is logged on the manager's thread before
        // it reaches the dialog: the check asked for below would otherwise
        // end, for the dialog, with the first one's failure.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return log.Count("Failed to check version: ") == 1 &&
                       dialog->InfoText().contains("The check for updates failed: ");
            },
            60000));
        w.CheckForUpdates();
        QVERIFY(dialog->isVisible());
        QVERIFY(QTest::qWaitFor([&] { return !dialog->IsBlinking(); }, 60000));
        // In the user's words: the server named, what to do, no module's.
        const QString expected = api == peer.BaseUrl()
                                     ? "The check for updates failed: the update server 127.0.0.1 gave no usable answer."
                                     : "The check for updates failed: the update server 127.0.0.1 could not be "
                                       "reached. Check the network connection and the proxy in Settings";
        QVERIFY2(dialog->InfoText().contains(expected) && !dialog->InfoText().contains("koravel_rest"),
                 qPrintable(dialog->InfoText()));
        QCOMPARE(log.Count("Failed to check version: "), size_t(2));
        QVERIFY(ShowsIcon(w.findChild<QAction*>("checkUpdatesAction"), "update-error.png"));
    }
}

void UpdateTest::hangingQueryIsCancelledAtExit() {
    kvtest::CloudRestPeer peer("", false);
    peer.AddFaults(R"({"GET public/version/server": [{"stall": 30}]})");
    auto manager = std::make_unique<UpdateManager>(3600000, AgainstThePeer(peer), nullptr);
    QSignalSpy received(manager.get(), &UpdateManager::VersionReceived);
    manager->CheckVersion();
    QVERIFY(kvtest::WaitUntil([&] { return VersionQueries(peer) == 1; }, std::chrono::seconds(30)));
    QElapsedTimer gone;
    gone.start();
    manager.reset();
    QVERIFY2(gone.elapsed() < kvtest::Scaled(std::chrono::seconds(3)).count(),
             qPrintable(QString("%1 ms").arg(gone.elapsed())));
    QCOMPARE(received.size(), 0);
}

QTEST_MAIN(UpdateTest)
#include "update_test.moc"
