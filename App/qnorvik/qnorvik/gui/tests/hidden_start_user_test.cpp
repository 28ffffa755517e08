// The login start (--hide-main-window) on the display fixture: the tray icon
// is all the user has, so its menu opens and Exit ends the program, also
// while the "Server started." balloon of the start still shows.
//
// The archive on a 300 MiB disk that another program's file fills once the
// server runs, in English and in Russian: with the window hidden the tray
// icon bears the warning sign and a balloon names the setting to lower;
// the window, once shown, says the disk is nearly full.
//
// The same disk in the settings dialog: its real sizes in MB, and OK asks
// with what does not fit and what to change.
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <QTest>
#include <kvtest/display.h>
#include <kvtest/small_disk.h>

#include "user_kit.h"

using desktop_test::Home;
using desktop_test::Qnorvik;
using kvtest::Display;
using kvtest::Rect;

namespace {

// Taken before Qt starts a thread: an ordinary user mounts the small disks in
// namespaces of the process's own.
const std::string kNamespaceRights = kvtest::NamespaceRights();

// Pixels of the warning sign's yellow (0xf2, 0xc1, 0x2e) in the area.
int YellowPixels(const kvtest::Image& image) {
    int yellow = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = image.At(x, y);
            if (p[0] > 0xd0 && p[1] > 0xa0 && p[1] < 0xe0 && p[2] < 0x70) ++yellow;
        }
    return yellow;
}

// The program started as at login, its window hidden, on home: once its
// server runs and its tray icon shows; null, and why in *why, otherwise.
std::unique_ptr<kvtest::Process> StartHidden(Display& display, Home& home, std::string* why) {
    std::vector<std::string> argv = Qnorvik(display, home);
    argv.push_back("--hide-main-window");
    std::unique_ptr<kvtest::Process> program(new kvtest::Process(argv, home.dir.file("qnorvik.out")));
    if (!kvtest::WaitUntil([&] { return desktop_test::LogHas(home, "ChangeServerState to: 2"); },
                           std::chrono::seconds(90), std::chrono::milliseconds(100))) {
        *why = "the server did not start: " + kvtest::ReadFile(home.dir.file("qnorvik.out"));
        return nullptr;
    }
    if (!kvtest::WaitUntil([&] { return display.TrayIconCount() == 1; }, std::chrono::seconds(30))) {
        *why = "no tray icon showed";
        return nullptr;
    }
    return program;
}

}  // namespace

class HiddenStartUserTest : public QObject {
    Q_OBJECT

private slots:
    void trayMenuOpensAndExitEnds();
    void smallDiskInTheSettings();
    void fullDiskShowsInTheTray_data();
    void fullDiskShowsInTheTray();
};

void HiddenStartUserTest::trayMenuOpensAndExitEnds() {
    Display::Options options;
    options.shotPrefix = "hidden-start";
    Display display(options);
    QVERIFY2(display.ok(), display.error().c_str());
    Home home;
    home.WriteConfig(desktop_test::UserConfig(kvtest::FreeTcpPort(), "secret"));
    std::string why;
    const std::unique_ptr<kvtest::Process> program = StartHidden(display, home, &why);
    QVERIFY2(program, why.c_str());
    for (unsigned long w : display.Windows("^Koravel Server$")) QVERIFY(!display.IsMapped(w));
    // No window was ever shown: the exit question is the only one titled so.
    QVERIFY(desktop_test::ExitFromTray(display, 0, "1-"));
    QCOMPARE(program->Wait(std::chrono::seconds(60)), 0);
}

void HiddenStartUserTest::smallDiskInTheSettings() {
    Display::Options options;
    options.shotPrefix = "small-disk";
    Display display(options);
    QVERIFY2(display.ok(), display.error().c_str());
    Home home;
    kvtest::SmallDisk disk(home.WorkFile("archive"), "300m");
    if (!disk.mounted()) QSKIP(("no tmpfs can be mounted here: " + disk.why()).c_str());
    home.WriteConfig(desktop_test::UserConfig(kvtest::FreeTcpPort(), "secret"));  // 1 GB for the archive
    kvtest::Process program(Qnorvik(display, home), home.dir.file("qnorvik.out"));
    const unsigned long window = display.FindWindow("^Koravel Server$", std::chrono::seconds(60));
    QVERIFY(window != 0);
    QVERIFY(desktop_test::StopFromToolbar(display, home, window));
    const Rect g = display.Geometry(window);
    QVERIFY(desktop_test::ClickText(display, Rect{g.x, g.y, g.width, 110}, "Settings", "1-toolbar"));
    const unsigned long settings = display.FindWindow("^Settings$", std::chrono::seconds(20));
    QVERIFY(settings != 0);
    const Rect s = display.Geometry(settings);
    QVERIFY(desktop_test::WaitForText(display, s, "MB of 300 MB available", "2-settings").width > 0);
    QVERIFY(display.Key(settings, "Return"));
    const unsigned long box = desktop_test::WaitForBox(display, window);
    QVERIFY(box != 0);
    std::string asked;
    QVERIFY2(kvtest::WaitUntil(
                 [&] {
                     asked = desktop_test::Letters(
                         display.Ocr(display.Screenshot("3-question"), display.Geometry(box), "3-question-text"));
                     return asked.find("storagespace1gbdoesnotfit") != std::string::npos &&
                            asked.find("chooseafolderonadiskwithmorefreespace") != std::string::npos;
                 },
                 std::chrono::seconds(20), std::chrono::milliseconds(300)),
             asked.c_str());
    QVERIFY(display.Key(box, "Escape"));  // No: the dialog stays
    QVERIFY(kvtest::WaitUntil([&] { return !display.IsMapped(box); }, std::chrono::seconds(20)));
    QVERIFY(display.IsMapped(settings));
    QVERIFY(display.Key(settings, "Escape"));
    QVERIFY(kvtest::WaitUntil([&] { return !display.IsMapped(settings); }, std::chrono::seconds(20)));
    QCOMPARE(program.Stop(SIGTERM, std::chrono::seconds(40)), 0);
}

void HiddenStartUserTest::fullDiskShowsInTheTray_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("ocr");
    QTest::addColumn<QString>("nearlyFull");
    QTest::newRow("en") << "en" << "" << "nearly full";
    QTest::newRow("ru") << "ru" << "rus+eng" << "почти заполнен";
}

void HiddenStartUserTest::fullDiskShowsInTheTray() {
    QFETCH(QString, language);
    QFETCH(QString, ocr);
    QFETCH(QString, nearlyFull);
    Display::Options options;
    options.shotPrefix = "full-disk-" + language.toStdString();
    Display display(options);
    QVERIFY2(display.ok(), display.error().c_str());
    Home home;
    kvtest::SmallDisk disk(home.WorkFile("archive"), "300m");
    if (!disk.mounted()) QSKIP(("no tmpfs can be mounted here: " + disk.why()).c_str());
    Json::Value config = desktop_test::UserConfig(kvtest::FreeTcpPort(), "secret");
    config["gui"]["desktop"]["language"] = language.toStdString();
    home.WriteConfig(config);
    // Filled once the archive is open, which keeps 256 MiB free.
    std::string why;
    const std::unique_ptr<kvtest::Process> program = StartHidden(display, home, &why);
    QVERIFY2(program, why.c_str());
    const Rect icon = display.TrayIcons().front();
    QCOMPARE(YellowPixels(display.Grab(icon)), 0);
    QVERIFY(desktop_test::FillDiskLeaving(home.WorkFile("archive"), 98 << 20));

    // The window stays hidden; the icon and a balloon say it.
    QVERIFY(kvtest::WaitUntil([&] { return YellowPixels(display.Grab(icon)) > 10; }, std::chrono::seconds(30),
                              std::chrono::milliseconds(100)));
    display.Keep(display.Grab(icon), "1-icon");
    for (unsigned long w : display.Windows("^Koravel Server$")) QVERIFY(!display.IsMapped(w));
    const Rect below{icon.x - 500, icon.y, 500 + icon.width, 300};
    std::string balloon;
    QVERIFY2(kvtest::WaitUntil(
                 [&] {
                     balloon = desktop_test::Letters(
                         display.Ocr(display.Screenshot("2-balloon"), below, "2-balloon-text", ocr.toStdString()));
                     return balloon.find("criticalavaildiskspace") != std::string::npos;
                 },
                 std::chrono::seconds(20), std::chrono::milliseconds(300)),
             balloon.c_str());

    // Shown, the window says it above the list.
    QVERIFY(display.Click(icon.x + icon.width / 2, icon.y + icon.height / 2, 1, true));
    const unsigned long window = display.FindWindow("^Koravel Server$", std::chrono::seconds(30));
    QVERIFY(window != 0);
    const Rect g = display.Geometry(window);
    const Rect line = display.FindText(display.Screenshot("3-window"), g, nearlyFull.toStdString(), "3-window-text",
                                       ocr.toStdString());
    QVERIFY2(line.width > 0, "the window does not say the disk is nearly full");
    QCOMPARE(program->Stop(SIGTERM, std::chrono::seconds(40)), 0);
}

QTEST_MAIN(HiddenStartUserTest)
#include "hidden_start_user_test.moc"
