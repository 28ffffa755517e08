// The desktop program's start-up steps: the command line, the log file,
// the wizard gate, the configuration file as start-up finds it (missing,
// broken, unreadable, wrong-typed), the one-time import of an older
// installation and the translations.
//
// Run as "desktop_startup_test --probe <path>" the program loads that file
// as start-up does and prints the outcome: the unreadable cases run that
// way in a child without the capabilities that let root read anything.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <QTranslator>
#include <orvlog/logcore.h>

#include "desktop_kit.h"
#include "qnorvik/desktop_startup.h"
#include "startup/CommandLineSettings.h"
#include "startup/Log.h"
#include "startup/Resources.h"
#include "startup/Startup.h"

using desktop_test::Home;

namespace {

std::string Probe(const Home& home, const std::string& path) {
    std::vector<std::string> argv = desktop_test::WithoutFileCapabilities();
    if (argv.empty()) return "no capability control";
    argv.insert(argv.end(), {"env"});
    for (const std::string& e : home.Env()) argv.push_back(e);
    argv.insert(argv.end(), {"QT_QPA_PLATFORM=offscreen", QCoreApplication::applicationFilePath().toStdString(),
                             "--probe", path});
    std::string out;
    kvtest::Run(argv, &out);
    return out;
}

std::vector<std::string> Backups(const std::string& dir, const std::string& name) {
    std::vector<std::string> out;
    for (const std::string& f : kvtest::FilesIn(dir))
        if (f.size() == name.size() + 18 && f.compare(0, name.size() + 1, name + ".") == 0) out.push_back(f);
    return out;
}

}  // namespace

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void commandLine_data();
    void commandLine();
    void logFileRollsAtItsLimit();
    void wizardGate_data();
    void wizardGate();
    void configurationAsStartupFindsIt();
    void unreadableConfigurations();
    void olderInstallationImportedOnce();
    void translations_data();
    void translations();
    void startupDefaults();
};

void StartupTest::commandLine_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("fields");  // hide,hidden,restarted,post,prerm,norestart,delay,limit
    QTest::addColumn<QString>("note");
    QTest::newRow("nothing") << QStringList() << "0,0,0,0,0,0,0,4" << "";
    QTest::newRow("every flag") << QStringList{"--hide-main-window", "--force-hidden-mode", "--restarted-after-fail",
                                               "--post-install", "--pre-rm", "--disable-restart",
                                               "--force-start-broadcast"}
                                << "1,1,1,1,1,1,0,4" << "";
    QTest::newRow("unknown option keeps every default")
        << QStringList{"--hide-main-window", "--no-such-option", "--log-limit=9"} << "0,0,0,0,0,0,0,4"
        << "unknown option --no-such-option";
    QTest::newRow("log-limit abc keeps what was read") << QStringList{"--hide-main-window", "--start-delay", "7",
                                                                      "--log-limit", "abc"}
                                                       << "1,0,0,0,0,0,7,4" << "invalid value `abc' for option --log-limit";
    QTest::newRow("log-limit 0") << QStringList{"--log-limit", "0"} << "0,0,0,0,0,0,0,0" << "";
    QTest::newRow("start-delay 10") << QStringList{"--start-delay=10"} << "0,0,0,0,0,0,10,4" << "";
    QTest::newRow("start-delay not a number") << QStringList{"--start-delay", "soon"} << "0,0,0,0,0,0,0,4"
                                              << "start-delay `soon'";
    QTest::newRow("start-delay cut down") << QStringList{"--start-delay", "999999"} << "0,0,0,0,0,0,600,4"
                                          << "cut down to 600";
    QTest::newRow("negative start-delay") << QStringList{"--start-delay", "-5"} << "0,0,0,0,0,0,0,4"
                                          << "start-delay `-5'";
    QTest::newRow("log-limit cut down") << QStringList{"--log-limit", "4294967297"} << "0,0,0,0,0,0,0,1024"
                                        << "cut down to 1024";
    QTest::newRow("missing value") << QStringList{"--log-limit"} << "0,0,0,0,0,0,0,4" << "needs a value";
    QTest::newRow("positional arguments are ignored") << QStringList{"file", "--pre-rm"} << "0,0,0,0,1,0,0,4" << "";
}

void StartupTest::commandLine() {
    QFETCH(QStringList, args);
    QFETCH(QString, fields);
    QFETCH(QString, note);
    std::vector<std::string> storage = {"qnorvik"};
    for (const QString& a : args) storage.push_back(a.toStdString());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(&s[0]);
    argv.push_back(nullptr);
    CommandLineSettings s;
    std::vector<std::string> notes;
    ParseCommandLine(static_cast<int>(storage.size()), argv.data(), &s, &notes);
    const QString got = QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8")
                            .arg(s.hideMainWindow)
                            .arg(s.forceHiddenMode)
                            .arg(s.restartedAfterFail)
                            .arg(s.postInstall)
                            .arg(s.preRm)
                            .arg(s.disableRestart)
                            .arg(s.startDelay)
                            .arg(s.logLimit);
    QCOMPARE(got, fields);
    QVERIFY(s.forceStartBroadcast);
    QString all;
    for (const std::string& n : notes) all += QString::fromStdString(n) + "\n";
    if (note.isEmpty())
        QVERIFY2(notes.empty(), qPrintable(all));
    else
        QVERIFY2(all.contains(note), qPrintable(all));
}

void StartupTest::logFileRollsAtItsLimit() {
    QCOMPARE(LogFileSizeLimitKiB(0), 1u);
    QCOMPARE(LogFileSizeLimitKiB(4), 2048u);
    QCOMPARE(LogFileSizeLimitKiB(kMaxLogLimit), 524288u);
    kvtest::TempDir dir;
    const std::string log = dir.file("camcore.log");
    SetQnorvikLogToFile(log, 0);
    for (int i = 0; i < 40; ++i) QNORVIK_LOG(Info) << "line " << i << " " << std::string(80, 'x');
    QNORVIK_LOG(Trace) << "trace is left out";
    orvlog::LogCore::Get().RemoveAllSinks();
    const std::string rolled = kvtest::ReadFile(log + ".1");
    QVERIFY2(!rolled.empty(), "the log did not roll at 1 KiB");
    QVERIFY(kvtest::ReadFile(log).size() <= 1024 + 200);
    QVERIFY((kvtest::ReadFile(log) + rolled).find("trace is left out") == std::string::npos);
}

void StartupTest::wizardGate_data() {
    QTest::addColumn<QString>("options");  // "hide", "restarted" or ""
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<bool>("account");     // e-mail and server name
    QTest::addColumn<bool>("localView");
    QTest::addColumn<QString>("devices");  // "", "ipcam", "webcam", "dvr"
    QTest::addColumn<bool>("exits");
    QTest::addColumn<bool>("wizard");
    QTest::newRow("first start") << "" << false << false << false << "" << false << true;
    QTest::newRow("first start, hidden") << "hide" << false << false << false << "" << false << true;
    QTest::newRow("configured") << "" << true << true << false << "ipcam" << false << false;
    QTest::newRow("configured with a webcam") << "" << true << true << false << "webcam" << false << false;
    QTest::newRow("DVRs only do not count") << "" << true << true << false << "dvr" << false << true;
    QTest::newRow("no account") << "" << true << false << false << "ipcam" << false << true;
    QTest::newRow("no account, local view") << "" << true << false << true << "ipcam" << false << false;
    QTest::newRow("hidden, no account") << "hide" << true << false << false << "ipcam" << true << false;
    QTest::newRow("hidden, no account, local view") << "hide" << true << false << true << "ipcam" << false << false;
    QTest::newRow("hidden, configured") << "hide" << true << true << false << "" << false << false;
    QTest::newRow("restarted, no devices") << "restarted" << true << true << false << "" << false << false;
}

void StartupTest::wizardGate() {
    QFETCH(QString, options);
    QFETCH(bool, loaded);
    QFETCH(bool, account);
    QFETCH(bool, localView);
    QFETCH(QString, devices);
    QFETCH(bool, exits);
    QFETCH(bool, wizard);
    CommandLineSettings c;
    c.forceStartBroadcast = true;
    c.hideMainWindow = options == "hide";
    c.restartedAfterFail = options == "restarted";
    ApplicationSettings s;
    if (account) {
        s.profile.email = "user@example.com";
        s.profile.serverName = "Home";
    }
    s.localView.useLocalView = localView;
    ApplicationSettings::IpCamera camera;
    if (devices == "ipcam") s.ipCameras.push_back(camera);
    if (devices == "webcam") s.webCameras.emplace_back();
    if (devices == "dvr") {
        s.dvrs.emplace_back();
        s.dvrs.back().id = 3;
        camera.dvrId = 3;
        s.ipCameras.push_back(camera);
    }
    QCOMPARE(ExitIfServerNotConfigured(c, loaded, s), exits);
    QCOMPARE(NeedToLunchStartupSetupDialog(c, loaded, s), wizard);
}

void StartupTest::configurationAsStartupFindsIt() {
    Home home;
    const std::string file = home.WorkFile("camcored.config");
    const QString path = QString::fromStdString(file);

    // Missing: the null document, nothing written, start goes on.
    StartupConfiguration c = LoadStartupConfiguration(path);
    QVERIFY(!c.loaded && c.failure.isEmpty() && c.document.isNull());
    QVERIFY(!QFileInfo::exists(path));

    // Valid JSON of any mode loads.
    kvtest::WriteFile(file, R"({"account": {"email": "a@b.c"}})");
    ::chmod(file.c_str(), 0644);
    c = LoadStartupConfiguration(path);
    QVERIFY(c.loaded && c.failure.isEmpty());
    QCOMPARE(QString::fromStdString(c.document["account"]["email"].asString()), QStringLiteral("a@b.c"));

    // Not JSON (cut short, random bytes), whatever its mode: moved aside
    // whole, the notice names the file, the line and the copy, and start
    // goes on as a first run.
    const std::string random("\x8f\x01\xff{\"\x00\x7f\xc3(", 10);
    const struct {
        std::string text;
        mode_t mode;
        int line;
    } broken[] = {
        {"{\"cameras\": [  broken", 0600, 1},
        {"{\n  \"account\": {\"email\": \"a@b.c\"},\n  \"cameras\": [\n    {\"id\": 1, \"name\": \"Gar", 0644, 4},
        {random, 0600, 1},
    };
    for (const auto& b : broken) {
        kvtest::WriteFile(file, b.text);
        ::chmod(file.c_str(), b.mode);
        const size_t before = Backups(home.WorkDir(), "camcored.config").size();
        // Backups are named by the millisecond: the next one must come later.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(kvtest::WaitUntil([&] { return QDateTime::currentMSecsSinceEpoch() != now; }));
        c = LoadStartupConfiguration(path);
        QVERIFY2(!c.loaded && c.failure.isEmpty() && c.document.isNull(), qPrintable(c.failure));
        QVERIFY(::access(file.c_str(), F_OK) != 0);
        const std::vector<std::string> backups = Backups(home.WorkDir(), "camcored.config");
        QCOMPARE(backups.size(), before + 1);
        std::string kept;
        for (const std::string& name : backups)
            if (kvtest::ReadFile(home.WorkFile(name)) == b.text) kept = name;
        QVERIFY2(!kept.empty(), "the broken file's content was not kept");
        QVERIFY2(c.notice.contains(path) && c.notice.contains(QStringLiteral("line %1 ").arg(b.line)) &&
                     c.notice.contains(QString::fromStdString(home.WorkFile(kept))),
                 qPrintable(c.notice));
    }
    // A folder in its place cannot be read: the program ends, the folder stays.
    ::mkdir(file.c_str(), 0700);
    c = LoadStartupConfiguration(path);
    QVERIFY2(c.failure.contains("cannot be read"), qPrintable(c.failure));
    ::rmdir(file.c_str());

    // JSON of the wrong types: named, the file left as it is.
    const std::string typed = R"({"gui": {"desktop": {"notifyUpdates": "often"}}})";
    kvtest::WriteFile(file, typed);
    c = LoadStartupConfiguration(path);
    QVERIFY(c.loaded);
    ApplicationSettings settings;
    QString failure;
    QVERIFY(!LoadStartupSettings(c.document, &settings, &failure));
    QVERIFY2(failure.contains("notifyUpdates"), qPrintable(failure));
    QCOMPARE(kvtest::ReadFile(file), typed);
}

void StartupTest::unreadableConfigurations() {
    Home home;
    if (desktop_test::WithoutFileCapabilities().empty() && ::geteuid() == 0)
        QSKIP("running as root without capability control (setpriv --bounding-set)");
    const std::string file = home.WorkFile("camcored.config");
    // No right to read it: "Insufficient rights...", the file untouched.
    kvtest::WriteFile(file, "{}");
    ::chmod(file.c_str(), 0000);
    std::string out = Probe(home, file);
    QVERIFY2(out.find("failure: Insufficient rights to access the configuration file.") != std::string::npos,
             out.c_str());
    ::chmod(file.c_str(), 0600);
    QCOMPARE(kvtest::ReadFile(file), std::string("{}"));
    // Broken, in a folder where it cannot be moved aside: the program ends
    // saying so, and the file stays as it was.
    kvtest::WriteFile(file, "not json");
    ::chmod(file.c_str(), 0644);
    ::chmod(home.WorkDir().c_str(), 0555);
    out = Probe(home, file);
    ::chmod(home.WorkDir().c_str(), 0700);
    QVERIFY2(out.find("could not be moved aside") != std::string::npos, out.c_str());
    QCOMPARE(kvtest::ReadFile(file), std::string("not json"));
    QVERIFY(Backups(home.WorkDir(), "camcored.config").empty());
}

void StartupTest::olderInstallationImportedOnce() {
    Home home;
    const std::string ini = home.WorkFile("KoravelServer.ini");
    kvtest::WriteFile(ini, "[General]\nlanguage=de\n[Profile]\nemail=old@example.com\n");
    kvtest::WriteFile(home.WorkFile("uniq.txt"), "  {0d1e2f30-aaaa-bbbb-cccc-000011112222}\n");
    ProcessLegacyConfiguration();
    const std::string first = kvtest::ReadFile(home.WorkFile("camcored.config"));
    const Json::Value config = desktop_test::ParseJson(first);
    QVERIFY2(config.isObject(), first.c_str());
    QCOMPARE(QString::fromStdString(config["account"]["uid"].asString()),
             QStringLiteral("{0d1e2f30-aaaa-bbbb-cccc-000011112222}"));
    QVERIFY(::access(ini.c_str(), F_OK) != 0);
    QCOMPARE(Backups(home.WorkDir(), "KoravelServer.ini").size(), size_t(1));
    QVERIFY(::access(home.WorkFile("uniq.txt").c_str(), F_OK) != 0);
    // Once: the next start finds nothing to import and changes nothing.
    ProcessLegacyConfiguration();
    QCOMPARE(kvtest::ReadFile(home.WorkFile("camcored.config")), first);

    // An INI that is none (a folder in its place): nothing imported, nothing moved.
    Home other;
    ::mkdir(other.WorkFile("KoravelServer.ini").c_str(), 0700);
    ProcessLegacyConfiguration();
    QVERIFY(::access(other.WorkFile("camcored.config").c_str(), F_OK) != 0);
    QVERIFY(::access(other.WorkFile("KoravelServer.ini").c_str(), F_OK) == 0);
}

void StartupTest::translations_data() {
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("exit");    // RosterWindow "&Exit"
    QTest::addColumn<QString>("cancel");  // Qt's own Cancel button
    QTest::newRow("de") << true << "de" << "&Beenden" << "Abbrechen";
    QTest::newRow("pt-br loads pt") << true << "pt-br" << "&Sair" << "Cancelar";
    QTest::newRow("not loaded: the system's") << false << "de" << "&Exit" << "Cancel";
    QTest::newRow("a garbage file is no translation") << true << "fi" << "&Exit" << "Peru";
}

void StartupTest::translations() {
    QFETCH(bool, loaded);
    QFETCH(QString, language);
    QFETCH(QString, exit);
    QFETCH(QString, cancel);
    const std::string resources = GetDiskResourceDirectory().toStdString();
    const std::string garbage = resources + "/qnorvik_fi.qm";
    if (language == "fi" && ::access(resources.c_str(), W_OK) != 0)
        QSKIP(("needs a resource folder this user can write (a build of another user's): " + resources).c_str());
    if (language == "fi") kvtest::WriteFile(garbage, std::string("\x3c\xb8\x64\x18") + " not a translation");
    QTranslator* app = nullptr;
    QTranslator* qt = nullptr;
    SetupTranslations(&app, &qt, loaded, language);
    if (language == "fi") ::unlink(garbage.c_str());
    QCOMPARE(QCoreApplication::translate("RosterWindow", "&Exit"), exit);
    QDialogButtonBox buttons(QDialogButtonBox::Cancel);
    QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text().remove('&'), cancel);
    QCoreApplication::removeTranslator(app);
    QCoreApplication::removeTranslator(qt);
    delete app;
    delete qt;
}

void StartupTest::startupDefaults() {
    CommandLineSettings c;
    Json::Value doc = desktop_test::ParseJson(R"({"gui": {"desktop": {"isHiddenMode": true}}})");
    SetupStartupSettings(c, &doc);
    QVERIFY(doc["gui"]["desktop"]["isHiddenMode"].asBool());  // set, never cleared
    QVERIFY(!doc["gui"]["desktop"].isMember("hideMainWindow"));
    QCOMPARE(QString::fromStdString(doc["customDevInfo"]["modulesPath"].asString()), QStringLiteral(":/cdi_modules"));
    c.hideMainWindow = true;
    doc["customDevInfo"] = desktop_test::ParseJson(R"({"modulesPath": "/opt/modules", "useModules": false})");
    SetupStartupSettings(c, &doc);
    QVERIFY(doc["gui"]["desktop"]["hideMainWindow"].asBool());
    QCOMPARE(QString::fromStdString(doc["customDevInfo"]["modulesPath"].asString()), QStringLiteral("/opt/modules"));
    Json::Value null;
    SetupStartupSettings(c, &null);
    QVERIFY(null.isObject() && null["gui"]["desktop"]["hideMainWindow"].asBool());
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--probe") {
        QCoreApplication app(argc, argv);
        const StartupConfiguration c = LoadStartupConfiguration(QString::fromLocal8Bit(argv[2]));
        std::cout << "loaded: " << c.loaded << "\nfailure: " << c.failure.toStdString() << std::endl;
        return 0;
    }
    QApplication app(argc, argv);
    StartupTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "startup_test.moc"
