// The first run as a new user meets it, on the display fixture: a fresh
// work directory whose configuration names only the REST stand-in's API.
// The setup wizard opens by itself; the new configuration's road is walked
// with the keyboard (the account page attaches the server to the stand-in's
// account), and Finish leaves "camcored.config" with the account and the
// archive at <work directory>/archive, and a running server. Every page's
// screenshot is kept.
#include <QDir>
#include <QTest>
#include <json/value.h>
#include <kvtest/cloud_rest.h>
#include <kvtest/display.h>

#include "user_kit.h"

using desktop_test::Home;
using desktop_test::Qnorvik;
using desktop_test::WaitForText;
using kvtest::Display;
using kvtest::Rect;

class WizardUserTest : public QObject {
    Q_OBJECT

private slots:
    void newUserSetsTheServerUp();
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
    const Rect g = display.Geometry(wizard);
    const Rect header{g.x, g.y, g.width, 130};
    auto page = [&](const char* title, const char* shot) { return WaitForText(display, header, title, shot).width > 0; };

    QVERIFY(WaitForText(display, g, "cloud video monitoring service", "welcome").width > 0);
    display.Key(wizard, "Return");
    QVERIFY2(page("Choose setup option", "master"), "no page \"Choose setup option\"");
    display.Key(wizard, "Return");  // New configuration
    QVERIFY2(page("Your Koravel account", "account"), "no page \"Your Koravel account\"");
    display.Type(wizard, "owner@example.com");
    display.Key(wizard, "Tab");
    display.Type(wizard, "Garage");
    display.Screenshot("account-filled");
    display.Key(wizard, "Return");
    QVERIFY2(page("Connect your cameras", "check-cameras"), "no page \"Connect your cameras\"");
    // The stand-in logged the attach.
    QVERIFY(kvtest::ReadFile(peer.dir() + "/requests.log").find("public/roster") != std::string::npos);
    display.Key(wizard, "Return");
    QVERIFY2(page("Cameras", "cameras"), "no page \"Cameras\"");
    // The search ends with what it found, or with nothing.
    QVERIFY(kvtest::WaitUntil(
        [&] {
            const kvtest::Image shot = display.Screenshot("cameras-searched");
            return display.FindText(shot, g, "detected automatically", "cameras-found").width > 0 ||
                   display.FindText(shot, g, "No devices could be found", "cameras-none").width > 0;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(500)));
    display.Key(wizard, "alt+n");  // Return would press the focused "Search again"
    // With nothing ticked the page may ask first; Yes goes on.
    QVERIFY(kvtest::WaitUntil(
        [&] {
            for (unsigned long question : display.Windows("^Warning$"))
                if (display.IsMapped(question)) {
                    display.Screenshot("cameras-question");
                    display.Key(question, "alt+y");
                }
            return display.FindText(display.Screenshot("archive"), header, "Archive settings", "archive-text").width > 0;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(300)));
    display.Key(wizard, "Return");
    QVERIFY2(page("Installation completed", "finish"), "no page \"Installation completed\"");
    // No browser from a test: "Sign in to your Koravel account" unticked.
    QVERIFY(desktop_test::ClickText(display, g, "Sign in to your Koravel account", "finish-sign-in"));
    display.Screenshot("finish-unticked");
    display.Key(wizard, "Return");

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
    const Rect wg = display.Geometry(window);
    const Rect statusBar{wg.x, wg.y + wg.height - 32, wg.width, 32};
    QVERIFY(kvtest::WaitUntil(
        [&] { return display.Ocr(display.Screenshot("started"), statusBar, "started-status").find("Started") != std::string::npos; },
        std::chrono::seconds(60), std::chrono::milliseconds(500)));
}

QTEST_MAIN(WizardUserTest)
#include "wizard_user_test.moc"
