// The built qnorvik as a process (offscreen): the modes that only print, a
// second instance, the start-up's early ends, a first run stopped while its
// wizard is open, the system's stop signals and a stop that hangs (the
// runner's fault seam) ending at the stop guard with status 1.
#include <signal.h>
#include <unistd.h>

#include <iostream>

#include <QDir>
#include <QTest>

#include "desktop_kit.h"
#include "velmora/instance_ctl.h"

using desktop_test::Home;
using desktop_test::LogHas;

namespace {

std::vector<std::string> Qnorvik(const Home& home, const std::vector<std::string>& args,
                                 const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv = {"env"};
    for (const std::string& e : home.Env()) argv.push_back(e);
    argv.push_back("QT_QPA_PLATFORM=offscreen");
    argv.insert(argv.end(), env.begin(), env.end());
    argv.push_back(QNORVIK_BIN);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

}  // namespace

class ProcessTest : public QObject {
    Q_OBJECT

private slots:
    void printingModesLeaveTheWorkDirectoryAlone_data();
    void printingModesLeaveTheWorkDirectoryAlone();
    void secondInstanceEndsBeforeItsLog();
    void secondStartAsksTheFirstToShow();
    void earlyEnds();
    void firstRunStoppedInItsWizardLeavesNoConfiguration();
    void stopSignalsStopTheServerAndSave_data();
    void stopSignalsStopTheServerAndSave();
    void hungStopEndsAtTheGuardWithStatusOne();
};

void ProcessTest::printingModesLeaveTheWorkDirectoryAlone_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("text");
    QTest::newRow("--help") << QStringList{"--help"} << QStringLiteral("--hide-main-window");
    QTest::newRow("--version") << QStringList{"--version"} << QStringLiteral("3.10.0.7663");
    QTest::newRow("--version --help") << QStringList{"--version", "--help"} << QStringLiteral("Usage: ");
}

void ProcessTest::printingModesLeaveTheWorkDirectoryAlone() {
    QFETCH(QStringList, args);
    QFETCH(QString, text);
    Home home;
    QDir work(QString::fromStdString(home.WorkDir()));
    QVERIFY(work.removeRecursively());
    std::vector<std::string> argv;
    for (const QString& a : args) argv.push_back(a.toStdString());
    kvtest::Process p(Qnorvik(home, argv), home.dir.file("out"));
    QCOMPARE(p.Wait(std::chrono::seconds(30)), 0);
    const std::string out = kvtest::ReadFile(home.dir.file("out"));
    QVERIFY2(out.find(text.toStdString()) != std::string::npos, out.c_str());
    QVERIFY2(!work.exists(), out.c_str());
}

void ProcessTest::secondInstanceEndsBeforeItsLog() {
    Home home;
    velmora::InstanceCtl first("KoravelServer");
    QCOMPARE(first.Status(), int(velmora::InstanceCtl::kHeld));
    kvtest::Process second(Qnorvik(home, {}), home.dir.file("second.out"));
    QCOMPARE(second.Wait(std::chrono::seconds(30)), 0);
    QVERIFY(::access(home.WorkFile("camcore.log").c_str(), F_OK) != 0);
}

// A second start asks the first (the one that holds the lock) to show its
// window and ends with 0; a socket left by a first one that was killed is
// taken over by the next first one.
void ProcessTest::secondStartAsksTheFirstToShow() {
    Home home;
    home.WriteConfig(desktop_test::UserConfig(kvtest::FreeTcpPort(), "t0ken"));
    const std::string asked = "another start asked to show the window";
    // The log is the work directory's, kept from round to round: each
    // round looks at what was written after its own start.
    const auto logAfter = [&](size_t from, const std::string& text) {
        return kvtest::ReadFile(home.WorkFile("camcore.log")).find(text, from) != std::string::npos;
    };
    for (int round = 0; round < 2; ++round) {
        const std::string name = "round" + std::to_string(round);
        const size_t started = kvtest::ReadFile(home.WorkFile("camcore.log")).size();
        kvtest::Process first(Qnorvik(home, {"--hide-main-window"}), home.dir.file(name + "-first.out"));
        QVERIFY2(kvtest::WaitUntil([&] { return logAfter(started, "ChangeServerState to: 2"); }, std::chrono::seconds(60)),
                 kvtest::ReadFile(home.dir.file(name + "-first.out")).c_str());
        // The logging rules the program writes name loggers that exist.
        const std::string firstOut = kvtest::ReadFile(home.dir.file(name + "-first.out"));
        QVERIFY2(firstOut.find("no logger is named") == std::string::npos, firstOut.c_str());
        const size_t before = kvtest::ReadFile(home.WorkFile("camcore.log")).size();
        kvtest::Process second(Qnorvik(home, {}), home.dir.file(name + "-second.out"));
        QCOMPARE(second.Wait(std::chrono::seconds(30)), 0);
        const std::string out = kvtest::ReadFile(home.dir.file(name + "-second.out"));
        QVERIFY2(out.find("did not answer") == std::string::npos, out.c_str());
        QVERIFY(kvtest::WaitUntil([&] { return logAfter(before, asked); }, std::chrono::seconds(10)));
        QVERIFY(first.Running());
        ::kill(first.pid(), SIGKILL);  // the socket file stays behind
        QVERIFY(first.Wait(std::chrono::seconds(30)) != -1);
    }
}

void ProcessTest::earlyEnds() {
    {
        // Hidden and not configured (no e-mail, no local view): nothing to show.
        Home home;
        Json::Value config = desktop_test::UserConfig(kvtest::FreeTcpPort(), "t0ken");
        config["account"]["email"] = "";
        config["localView"]["useLocalView"] = false;
        home.WriteConfig(config);
        kvtest::Process p(Qnorvik(home, {"--hide-main-window"}), home.dir.file("hidden.out"));
        QCOMPARE(p.Wait(std::chrono::seconds(30)), 0);
        QVERIFY(!LogHas(home, "ChangeServerState"));
    }
    {
        // After an installation: the older settings are imported, nothing more.
        Home home;
        kvtest::WriteFile(home.WorkFile("KoravelServer.ini"), "[Profile]\nemail=old@example.com\n");
        kvtest::Process p(Qnorvik(home, {"--post-install"}), home.dir.file("post.out"));
        QCOMPARE(p.Wait(std::chrono::seconds(30)), 0);
        QVERIFY(home.Config().isObject());
        QVERIFY(::access(home.WorkFile("KoravelServer.ini").c_str(), F_OK) != 0);
        QVERIFY(::access(home.WorkFile("camcore.log").c_str(), F_OK) != 0);
    }
}

void ProcessTest::firstRunStoppedInItsWizardLeavesNoConfiguration() {
    // SIGTERM while the wizard of a first run is open ends the program as
    // the system ends it: no configuration is left behind, so the next
    // start of either program is a first one.
    Home home;
    kvtest::Process p(Qnorvik(home, {}), home.dir.file("first.out"));
    QVERIFY2(kvtest::WaitUntil([&] { return LogHas(home, "the setup wizard is open"); }, std::chrono::seconds(60)),
             kvtest::ReadFile(home.dir.file("first.out")).c_str());
    ::kill(p.pid(), SIGTERM);
    QVERIFY(p.Wait(std::chrono::seconds(30)) != -1);
    QVERIFY2(::access(home.WorkFile("camcored.config").c_str(), F_OK) != 0,
             kvtest::ReadFile(home.WorkFile("camcored.config")).c_str());
}

void ProcessTest::stopSignalsStopTheServerAndSave_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("whileStarting");
    QTest::newRow("SIGTERM while running") << SIGTERM << false;
    QTest::newRow("SIGINT while running") << SIGINT << false;
    QTest::newRow("SIGTERM while starting") << SIGTERM << true;
}

void ProcessTest::stopSignalsStopTheServerAndSave() {
    QFETCH(int, signal);
    QFETCH(bool, whileStarting);
    Home home;
    const int port = kvtest::FreeTcpPort();
    home.WriteConfig(desktop_test::UserConfig(port, "t0ken"));
    kvtest::Process p(Qnorvik(home, {}), home.dir.file("run.out"));
    const std::string awaited = whileStarting ? "ChangeServerState to: 1" : "ChangeServerState to: 2";
    QVERIFY2(kvtest::WaitUntil([&] { return LogHas(home, awaited); }, std::chrono::seconds(60)),
             kvtest::ReadFile(home.dir.file("run.out")).c_str());
    if (!whileStarting) QVERIFY(desktop_test::PlaysLive(port, "t0ken"));
    ::kill(p.pid(), signal);
    QCOMPARE(p.Wait(std::chrono::seconds(40)), 0);
    const std::string log = kvtest::ReadFile(home.WorkFile("camcore.log"));
    if (log.find("Closed by system!") == std::string::npos)
        std::cerr << log << "\n--- run.out:\n" << kvtest::ReadFile(home.dir.file("run.out")) << std::endl;
    QVERIFY(log.find("Closed by system!") != std::string::npos);
    QVERIFY2(log.find("ChangeServerState to: 4") != std::string::npos, log.c_str());
    QVERIFY(log.find("Video server is stopped.") != std::string::npos);
    // Saved on the way out: the window's place and the log entry.
    const Json::Value config = home.Config();
    QVERIFY(config["gui"]["desktop"].isMember("geometry"));
    QCOMPARE(config["cameras"][0]["urlHigh"].asString(), std::string("animation://"));
}

void ProcessTest::hungStopEndsAtTheGuardWithStatusOne() {
    Home home;
    home.WriteConfig(desktop_test::UserConfig(kvtest::FreeTcpPort(), "t0ken"));
    kvtest::Process p(Qnorvik(home, {}, desktop_test::HangingStopEnvironment()),
                      home.dir.file("hang.out"));
    QVERIFY(kvtest::WaitUntil([&] { return LogHas(home, "ChangeServerState to: 2"); }, std::chrono::seconds(60)));
    ::kill(p.pid(), SIGTERM);
    QCOMPARE(p.Wait(std::chrono::seconds(30)), 1);
    QVERIFY(LogHas(home, "KORAVEL_FAULT_HANG_STOP is set: the stop hangs"));
    QVERIFY(LogHas(home, "Server is shutting down for too long: terminate."));
}

QTEST_MAIN(ProcessTest)
#include "process_test.moc"
