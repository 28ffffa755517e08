// The login start (--hide-main-window) on the display fixture: the tray icon
// is all the user has, so its menu opens and Exit ends the program, also
// while the "Server started." balloon of the start still shows.
#include <signal.h>

#include <chrono>
#include <memory>

#include <QTest>
#include <kvtest/display.h>

#include "user_kit.h"

using desktop_test::Home;
using desktop_test::Qnorvik;
using kvtest::Display;
using kvtest::Rect;

class HiddenStartUserTest : public QObject {
    Q_OBJECT

private slots:
    void trayMenuOpensAndExitEnds();
};

void HiddenStartUserTest::trayMenuOpensAndExitEnds() {
    Display::Options options;
    options.shotPrefix = "hidden-start";
    Display display(options);
    QVERIFY2(display.ok(), display.error().c_str());
    Home home;
    home.WriteConfig(desktop_test::UserConfig(kvtest::FreeTcpPort(), "secret"));
    std::vector<std::string> argv = Qnorvik(display, home);
    argv.push_back("--hide-main-window");
    kvtest::Process program(argv, home.dir.file("qnorvik.out"));
    QVERIFY2(kvtest::WaitUntil([&] { return desktop_test::LogHas(home, "ChangeServerState to: 2"); },
                               std::chrono::seconds(90), std::chrono::milliseconds(100)),
             kvtest::ReadFile(home.dir.file("qnorvik.out")).c_str());
    QVERIFY(kvtest::WaitUntil([&] { return display.TrayIconCount() == 1; }, std::chrono::seconds(30)));
    for (unsigned long w : display.Windows("^Koravel Server$")) QVERIFY(!display.IsMapped(w));
    // No window was ever shown: the exit question is the only one titled so.
    QVERIFY(desktop_test::ExitFromTray(display, 0, "1-"));
    QCOMPARE(program.Wait(std::chrono::seconds(60)), 0);
}

QTEST_MAIN(HiddenStartUserTest)
#include "hidden_start_user_test.moc"
