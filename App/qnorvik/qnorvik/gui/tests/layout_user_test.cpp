// The widest texts as a user sees them, on the display fixture: the German
// main window at its default size shows every toolbar entry ("Konto" and
// "Beenden" were the ones the "»" extension hid). The screenshot is kept.
#include <QTest>
#include <json/value.h>
#include <kvtest/display.h>

#include "user_kit.h"

using desktop_test::Home;
using desktop_test::Qnorvik;
using kvtest::Display;
using kvtest::Rect;

class LayoutUserTest : public QObject {
    Q_OBJECT

private slots:
    void germanToolbarShowsEveryEntry();
    void toolbarFitsAfterALanguageSwitch();
};

void LayoutUserTest::germanToolbarShowsEveryEntry() {
    Display::Options options;
    options.shotPrefix = "layout";
    Display display(options);
    QVERIFY2(display.ok(), display.error().c_str());
    Home home;
    Json::Value config = desktop_test::UserConfig(kvtest::FreeTcpPort(), "t0ken");
    config["gui"]["desktop"]["language"] = "de";
    home.WriteConfig(config);
    kvtest::Process program(Qnorvik(display, home), home.dir.file("qnorvik.out"));
    const unsigned long window = display.FindWindow("^Koravel Server$", std::chrono::seconds(60));
    QVERIFY2(window != 0, kvtest::ReadFile(home.dir.file("qnorvik.out")).c_str());
    // The window's width is read on every try: the program widens it to
    // its toolbar's entries once their texts are set, after the window
    // is shown.
    Rect g, account, exit;
    QVERIFY2(kvtest::WaitUntil(
                 [&] {
                     g = display.Geometry(window);
                     const Rect toolbar{g.x, g.y, g.width, 110};
                     const kvtest::Image shot = display.Screenshot("de-main-window");
                     account = display.FindText(shot, toolbar, "Konto", "de-toolbar");
                     exit = display.FindText(shot, toolbar, "Beenden", "de-toolbar");
                     return account.width > 0 && exit.width > 0;
                 },
                 std::chrono::seconds(30), std::chrono::milliseconds(500)),
             "the toolbar does not show Konto and Beenden");
    QVERIFY(exit.x + exit.width <= g.x + g.width);
}

// English at the start, German picked in the settings: without a restart
// the toolbar shows every entry, "Beenden" inside the window; with the
// settings dialog open again (moved off the window) the entries keep their
// labels.
void LayoutUserTest::toolbarFitsAfterALanguageSwitch() {
    Display::Options options;
    options.shotPrefix = "layout-switch";
    Display display(options);
    QVERIFY2(display.ok(), display.error().c_str());
    Home home;
    home.WriteConfig(desktop_test::UserConfig(kvtest::FreeTcpPort(), "t0ken"));
    kvtest::Process program(Qnorvik(display, home), home.dir.file("qnorvik.out"));
    const unsigned long window = display.FindWindow("^Koravel Server$", std::chrono::seconds(60));
    QVERIFY2(window != 0, kvtest::ReadFile(home.dir.file("qnorvik.out")).c_str());
    QVERIFY(desktop_test::StopFromToolbar(display, home, window));
    Rect g = display.Geometry(window);
    QVERIFY(desktop_test::ClickText(display, Rect{g.x, g.y, g.width, 110}, "Settings", "toolbar"));
    unsigned long settings = display.FindWindow("^Settings$", std::chrono::seconds(20));
    QVERIFY(settings != 0);
    // The language box (its label does not read beside its frame): the row
    // above "Start Koravel Server at system startup", further right.
    const Rect startup =
        desktop_test::WaitForText(display, display.Geometry(settings), "Start Koravel Server at system startup", "settings");
    QVERIFY(startup.width > 0);
    QVERIFY(display.Click(startup.x + 127, startup.y + startup.height / 2 - 40));
    QVERIFY(desktop_test::ClickText(display, Rect{0, 0, 1280, 1024}, "Deutsch", "languages"));
    QVERIFY(display.Key(settings, "Return"));
    // "Restart required"-like notes are answered.
    QVERIFY(kvtest::WaitUntil(
        [&] {
            for (unsigned long w : display.Windows("."))
                if (w != window && w != settings && display.IsMapped(w) && display.Title(w) != "Koravel Server")
                    display.Key(w, "Return");
            return !display.IsMapped(settings);
        },
        std::chrono::seconds(20), std::chrono::milliseconds(300)));
    // The window grows to the German entries some time after the switch,
    // so its geometry is read again on every try.
    const auto everyEntry = [&](const std::string& shot) {
        Rect account, exit;
        const bool read = kvtest::WaitUntil(
            [&] {
                g = display.Geometry(window);
                const Rect toolbar{g.x, g.y, g.width, 110};
                const kvtest::Image image = display.Screenshot(shot);
                account = display.FindText(image, toolbar, "Konto", shot + "-text");
                exit = display.FindText(image, toolbar, "Beenden", shot + "-text");
                return account.width > 0 && exit.width > 0;
            },
            std::chrono::seconds(30), std::chrono::milliseconds(500));
        return read && exit.x + exit.width <= g.x + g.width;
    };
    QVERIFY2(everyEntry("switched"), "after the switch the toolbar does not show Konto and Beenden");

    QVERIFY(desktop_test::ClickText(display, Rect{g.x, g.y, g.width, 110}, "Einstellungen", "toolbar-de"));
    settings = display.FindWindow("^Einstellungen$", std::chrono::seconds(20));
    QVERIFY(settings != 0);
    const Rect s = display.Geometry(settings);
    QVERIFY(display.Place(settings, Rect{g.x + g.width + 10, g.y, s.width, s.height}));
    QVERIFY2(everyEntry("dialog-open"), "with the settings open the toolbar does not show Konto and Beenden");
    display.Key(settings, "Escape");
    QVERIFY(kvtest::WaitUntil([&] { return !display.IsMapped(settings); }, std::chrono::seconds(10)));
}

QTEST_MAIN(LayoutUserTest)
#include "layout_user_test.moc"
