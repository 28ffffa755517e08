// The cloud link as the window shows it, with koravel-relay on loopback
// holding the server's account: "Started | Connected to the cloud" in the
// status bar and tray within one status poll (3 s) of the login, and
// "Started | No cloud connection" once the relay is killed.
#include <signal.h>

#include <cstdlib>

#include <QElapsedTimer>
#include <QTest>
#include <kvtest/test_certs.h>

#include "desktop_kit.h"
#include "relay_run.h"
#include "window/RosterWindow.h"
#include "window/TrayAndStatusBarController.h"

using desktop_test::Home;

class CloudTest : public QObject {
    Q_OBJECT

private slots:
    void statusFollowsTheRelayLink();
};

void CloudTest::statusFollowsTheRelayLink() {
    kvtest::TempDir dir;
    kvtest::TestCa ca(dir.path());
    const kvtest::CertFiles cert = e2e::RelaySetup(dir, ca, 77);
    ::setenv("KORAVEL_OPENSSL_CA_FILE", ca.CaCertPath().c_str(), 1);
    const int relayPort = kvtest::FreeTcpPort();
    e2e::RelayRun relay(dir, cert, relayPort);
    QVERIFY2(relay.ok(), relay.Log().c_str());

    Home home;
    const int port = kvtest::FreeTcpPort();
    Json::Value config = desktop_test::UserConfig(port, "t0ken");
    config["account"]["uin"] = 77;
    config["account"]["password"] = "acc0unt-pw";
    config["network"]["koravelProxyTimerPeriod"] = 200;
    config["network"]["koravelProxyReconnectTimeout"] = 1000;
    home.WriteConfig(config);
    // The relay's address beside the configuration, which the desktop's
    // saves keep (they write the relay port of the secure connection).
    kvtest::WriteFile(home.WorkFile("CamCoreRemote.txt"), "localhost\n" + std::to_string(relayPort) + "\n");
    RosterWindow w{CommandLineSettings()};
    w.InitialShow();
    w.OnStartStop();
    QVERIFY(QTest::qWaitFor([&] { return w.GetServerState() == RosterWindow::ServerStarted; }, 60000));

    // The login, as the server itself reports its link.
    const std::string linkInfo = "http://127.0.0.1:" + std::to_string(port) + "/koravel_connect_info?authToken=t0ken";
    QVERIFY2(kvtest::WaitUntil(
                 [&] {
                     std::string body;
                     return desktop_test::HttpGet(linkInfo, &body) == 200 &&
                            desktop_test::ParseJson(body)["connection"].asBool();
                 },
                 std::chrono::seconds(30), std::chrono::milliseconds(50)),
             relay.Log().c_str());
    QElapsedTimer sinceLogin;
    sinceLogin.start();
    QVERIFY(QTest::qWaitFor([&] { return w.GetServerStatus() == RosterWindow::StatusOnline; }, 10000));
    QVERIFY2(sinceLogin.elapsed() <= kvtest::Scaled(std::chrono::milliseconds(3500)).count(),
             qPrintable(QString("%1 ms").arg(sinceLogin.elapsed())));
    QCOMPARE(w.Tray()->StatusText(), QStringLiteral("Started | Connected to the cloud"));
    QCOMPARE(w.Tray()->ToolTip(), QStringLiteral("Koravel Server [Started | Connected to the cloud]"));

    ::kill(relay.process().pid(), SIGKILL);
    QVERIFY(QTest::qWaitFor([&] { return w.GetServerStatus() == RosterWindow::StatusOffline; }, 30000));
    QCOMPARE(w.Tray()->StatusText(), QStringLiteral("Started | No cloud connection"));

    w.OnStartStop();
    QVERIFY(QTest::qWaitFor([&] { return w.GetServerState() == RosterWindow::ServerStopped; }, 60000));
    // Unknown again within a status poll of the stop.
    QVERIFY(QTest::qWaitFor([&] { return w.GetServerStatus() == RosterWindow::StatusUnknown; }, 5000));
}

QTEST_MAIN(CloudTest)
#include "cloud_test.moc"
