// The first run as a new user meets it, on the display fixture: a fresh
// work directory whose configuration names only the REST stand-in's API.
// The setup wizard opens by itself; the new configuration's road is walked
// with the keyboard (the account page attaches the server to the stand-in's
// account), and Finish leaves "camcored.config" with the account and the
// archive at <work directory>/archive, and a running server. Every page's
// screenshot is kept. A first run whose wizard the user closes goes on in
// the main window and leaves no configuration on its way out. A damaged
// configuration is named in a box before the wizard.
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QTest>
#include <json/value.h>
#include <kvtest/cloud_rest.h>
#include <kvtest/display.h>

#include "user_kit.h"

using desktop_test::Home;
using desktop_test::Qnorvik;
using kvtest::Display;
using kvtest::Rect;

class WizardUserTest : public QObject {
    Q_OBJECT

private slots:
    void newUserSetsTheServerUp();
    void closedFirstRunWizardLeavesNoConfiguration();
    void damagedConfigurationIsNamedBeforeTheWizard();
};

void WizardUserTest::newUserSetsTheServerUp() {
    Display::Options options;
    options.shotPrefix = "wizard";
    Display display(options);
    QVERIFY2(display.ok(), display.error().c_str());
    kvtest::CloudRestPeer peer(R"({"accounts": [{"login": "owner@example.com", "password": "p"}]})", false);
    Home home;
    Json::Value config(Json::objectValue);
    config["network"]["koravelApiUrl"] = peer.BaseUrl();
    home.WriteConfig(config);
    kvtest::Process program(Qnorvik(display, home), home.dir.file("qnorvik.out"));
    const unsigned long wizard = display.FindWindow("^Koravel Server setup wizard$", std::chrono::seconds(60));
    QVERIFY2(wizard != 0, kvtest::ReadFile(home.dir.file("qnorvik.out")).c_str());
    // The stand-in logged the attach once the account page is left.
    const std::string failed = desktop_test::WalkNewConfiguration(
        display, wizard, "owner@example.com", "Garage", [&](const std::string& title) {
            if (title == "Connect your cameras" &&
                kvtest::ReadFile(peer.dir() + "/requests.log").find("public/roster") == std::string::npos)
                return std::string("the stand-in saw no attach");
            return std::string();
        });
    QVERIFY2(failed.empty(), failed.c_str());

    const unsigned long window = display.FindWindow("^Koravel Server$", std::chrono::seconds(60));
    QVERIFY2(window != 0, kvtest::ReadFile(home.dir.file("qnorvik.out")).c_str());
    Json::Value saved;
    QVERIFY(kvtest::WaitUntil(
        [&] {
            saved = home.Config();
            return saved["account"]["uin"].asInt64() > 0;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(200)));
    QCOMPARE(saved["account"]["email"].asString(), std::string("owner@example.com"));
    QCOMPARE(saved["account"]["serverName"].asString(), std::string("Garage"));
    QCOMPARE(saved["archive"]["path"].asString(), home.WorkFile("archive"));
    QVERIFY(QDir(QString::fromStdString(home.WorkFile("archive"))).exists());
    QVERIFY(desktop_test::StatusReads(display, window, "Started", "started"));
}

void WizardUserTest::closedFirstRunWizardLeavesNoConfiguration() {
    Display::Options options;
    options.shotPrefix = "wizard-closed";
    Display display(options);
    QVERIFY2(display.ok(), display.error().c_str());
    Home home;  // an empty work directory
    kvtest::Process program(Qnorvik(display, home), home.dir.file("qnorvik.out"));
    const unsigned long wizard = display.FindWindow("^Koravel Server setup wizard$", std::chrono::seconds(60));
    QVERIFY2(wizard != 0, kvtest::ReadFile(home.dir.file("qnorvik.out")).c_str());
    QVERIFY(display.Close(wizard));
    // Asked to confirm: "Stop the setup process?", answered Yes.
    const unsigned long confirm = display.FindWindow("^Koravel Server$", std::chrono::seconds(30));
    QVERIFY(confirm != 0);
    display.Screenshot("stop-the-setup");
    QVERIFY(display.Key(confirm, "alt+y"));
    QVERIFY2(kvtest::WaitUntil([&] { return desktop_test::LogHas(home, "the setup wizard was cancelled"); },
                               std::chrono::seconds(30)),
             kvtest::ReadFile(home.dir.file("qnorvik.out")).c_str());
    // The program goes on in its main window.
    QVERIFY(kvtest::WaitUntil(
        [&] {
            for (unsigned long w : display.Windows("^Koravel Server$"))
                if (w != confirm && display.IsMapped(w)) return true;
            return false;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(200)));
    display.Screenshot("main-window");
    // The stop signal takes the way out a user's Exit takes.
    ::kill(program.pid(), SIGTERM);
    QCOMPARE(program.Wait(std::chrono::seconds(40)), 0);
    QVERIFY(desktop_test::LogHas(home, "Closed by system!"));
    QVERIFY2(::access(home.WorkFile("camcored.config").c_str(), F_OK) != 0,
             kvtest::ReadFile(home.WorkFile("camcored.config")).c_str());
}

// A configuration cut short: before the wizard, a box names the file, the
// line and the copy kept (the file's bytes, whole); OK opens the wizard.
void WizardUserTest::damagedConfigurationIsNamedBeforeTheWizard() {
    Display::Options options;
    options.shotPrefix = "wizard-damaged";
    Display display(options);
    QVERIFY2(display.ok(), display.error().c_str());
    Home home;
    const std::string damaged = "{\n  \"account\": {\"email\": \"a@b.c\"},\n  \"cameras\": [\n    {\"id\": 1, \"na";
    kvtest::WriteFile(home.WorkFile("camcored.config"), damaged);
    kvtest::Process program(Qnorvik(display, home), home.dir.file("qnorvik.out"));
    const unsigned long box = display.FindWindow("^Koravel Server$", std::chrono::seconds(60));
    QVERIFY2(box != 0, kvtest::ReadFile(home.dir.file("qnorvik.out")).c_str());
    QVERIFY(display.Windows("^Koravel Server setup wizard$").empty());
    std::string copy;
    for (const QString& name : QDir(QString::fromStdString(home.WorkDir()))
                                   .entryList({QStringLiteral("camcored.config.*")}, QDir::Files))
        copy = name.toStdString();
    QVERIFY(!copy.empty());
    QCOMPARE(kvtest::ReadFile(home.WorkFile(copy)), damaged);
    // The paths wrap anywhere: their letters are looked for in what is read.
    std::string shown;
    QVERIFY2(kvtest::WaitUntil(
                 [&] {
                     shown = desktop_test::Letters(
                         display.Ocr(display.Screenshot("box"), display.Geometry(box), "box-text"));
                     return shown.find("damagedatline4") != std::string::npos;
                 },
                 std::chrono::seconds(20), std::chrono::milliseconds(300)),
             shown.c_str());
    QVERIFY2(shown.find(desktop_test::Letters(copy)) != std::string::npos, shown.c_str());
    QVERIFY2(shown.find("setupwizard") != std::string::npos, shown.c_str());
    QVERIFY(display.Key(box, "Return"));
    QVERIFY(display.FindWindow("^Koravel Server setup wizard$", std::chrono::seconds(30)) != 0);
    display.Screenshot("wizard");
    // Ended in its wizard as the system ends it.
    QVERIFY(program.Stop(SIGTERM, std::chrono::seconds(40)) != -1);
}

QTEST_MAIN(WizardUserTest)
#include "wizard_user_test.moc"
