// The cloud link as the window shows it, with koravel-relay holding the
// server's account: "Started | Connected to the cloud" in the status bar and
// tray within one status poll (3 s) of the login, and "Started | No cloud
// connection" once the relay is killed. A configuration with an older
// program's switch that turned encryption off is read as the encrypted link
// to the relay's own port. The test runs in a network namespace of its own,
// where the relay may take that port (443) on loopback.
#include <signal.h>

#include <cstdlib>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <kvtest/netns.h>
#include <kvtest/test_certs.h>

#include "desktop_kit.h"
#include "relay_run.h"
#include "window/RosterWindow.h"
#include "window/TrayAndStatusBarController.h"

using desktop_test::Home;

namespace {

// The CA of the relays' certificates, which the server trusts from its first
// start on: the process keeps the CA bundle it loaded.
kvtest::TestCa& RelayCa() {
    static kvtest::TempDir dir;
    static kvtest::TestCa ca(dir.path());
    ::setenv("KORAVEL_OPENSSL_CA_FILE", ca.CaCertPath().c_str(), 1);
    return ca;
}

// koravel-relay on 127.0.0.1:port with the account 77.
struct Relay {
    explicit Relay(int port) : cert(e2e::RelaySetup(dir, RelayCa(), 77)), run(dir, cert, port) {}
    kvtest::TempDir dir;
    kvtest::CertFiles cert;
    e2e::RelayRun run;
};

// A configuration of the account 77 with short link timings.
Json::Value AccountConfig(int port) {
    Json::Value config = desktop_test::UserConfig(port, "t0ken");
    config["account"]["uin"] = 77;
    config["account"]["password"] = "acc0unt-pw";
    config["network"]["koravelProxyTimerPeriod"] = 200;
    config["network"]["koravelProxyReconnectTimeout"] = 1000;
    return config;
}

// The server's own word that its link is up, within 30 s.
bool LinkUp(int port) {
    const std::string linkInfo = "http://127.0.0.1:" + std::to_string(port) + "/koravel_connect_info?authToken=t0ken";
    return kvtest::WaitUntil(
        [&] {
            std::string body;
            return desktop_test::HttpGet(linkInfo, &body) == 200 && desktop_test::ParseJson(body)["connection"].asBool();
        },
        std::chrono::seconds(30), std::chrono::milliseconds(50));
}

}  // namespace

class CloudTest : public QObject {
    Q_OBJECT

private slots:
    void statusFollowsTheRelayLink();
    void oldUnencryptedSwitchIsReadAsTheEncryptedLink();
};

void CloudTest::statusFollowsTheRelayLink() {
    const int relayPort = kvtest::FreeTcpPort();
    Relay relay(relayPort);
    QVERIFY2(relay.run.ok(), relay.run.Log().c_str());

    Home home;
    const int port = kvtest::FreeTcpPort();
    home.WriteConfig(AccountConfig(port));
    // The relay's address beside the configuration, which the desktop's
    // saves keep.
    kvtest::WriteFile(home.WorkFile("CamCoreRemote.txt"), "localhost\n" + std::to_string(relayPort) + "\n");
    RosterWindow w{CommandLineSettings()};
    w.InitialShow();
    w.OnStartStop();
    QVERIFY(QTest::qWaitFor([&] { return w.GetServerState() == RosterWindow::ServerStarted; }, 60000));

    // The login, as the server itself reports its link.
    QVERIFY2(LinkUp(port), relay.run.Log().c_str());
    QElapsedTimer sinceLogin;
    sinceLogin.start();
    QVERIFY(QTest::qWaitFor([&] { return w.GetServerStatus() == RosterWindow::StatusOnline; }, 10000));
    QVERIFY2(sinceLogin.elapsed() <= kvtest::Scaled(std::chrono::milliseconds(3500)).count(),
             qPrintable(QString("%1 ms").arg(sinceLogin.elapsed())));
    QCOMPARE(w.Tray()->StatusText(), QStringLiteral("Started | Connected to the cloud"));
    QCOMPARE(w.Tray()->ToolTip(), QStringLiteral("Koravel Server [Started | Connected to the cloud]"));

    ::kill(relay.run.process().pid(), SIGKILL);
    QVERIFY(QTest::qWaitFor([&] { return w.GetServerStatus() == RosterWindow::StatusOffline; }, 30000));
    QCOMPARE(w.Tray()->StatusText(), QStringLiteral("Started | No cloud connection"));

    w.OnStartStop();
    QVERIFY(QTest::qWaitFor([&] { return w.GetServerState() == RosterWindow::ServerStopped; }, 60000));
    // Unknown again within a status poll of the stop.
    QVERIFY(QTest::qWaitFor([&] { return w.GetServerStatus() == RosterWindow::StatusUnknown; }, 5000));
}

// A file an older program saved with its encryption switch off: the switch
// and the plain port 80 its saves wrote. The window reads the encrypted link,
// its start saves the file without that port, and the real core links over
// TLS to the relay on the relay's own port, 443.
void CloudTest::oldUnencryptedSwitchIsReadAsTheEncryptedLink() {
    Relay relay(443);
    QVERIFY2(relay.run.ok(), relay.run.Log().c_str());
    Home home;
    const int port = kvtest::FreeTcpPort();
    Json::Value config = AccountConfig(port);
    config["gui"]["desktop"]["useSecureConnection"] = false;
    config["network"]["koravelProxyHost"] = "localhost";
    config["network"]["koravelProxyPort"] = 80;
    home.WriteConfig(config);

    RosterWindow w{CommandLineSettings()};
    w.InitialShow();
    QVERIFY(w.GetApplicationSettings()->general.useSecureConnection);
    w.OnStartStop();
    QVERIFY(QTest::qWaitFor([&] { return w.GetServerState() == RosterWindow::ServerStarted; }, 60000));
    const Json::Value saved = home.Config();
    QVERIFY2(!saved["network"].isMember("koravelProxyPort"), saved["network"].toStyledString().c_str());
    QVERIFY(saved["gui"]["desktop"]["useSecureConnection"].asBool());
    QVERIFY2(LinkUp(port), relay.run.Log().c_str());
    QVERIFY(QTest::qWaitFor([&] { return w.GetServerStatus() == RosterWindow::StatusOnline; }, 10000));

    w.OnStartStop();
    QVERIFY(QTest::qWaitFor([&] { return w.GetServerState() == RosterWindow::ServerStopped; }, 60000));
}

int main(int argc, char** argv) {
    kvtest::NetNamespace own;
    own.Enter();
    QApplication app(argc, argv);
    CloudTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "cloud_test.moc"
