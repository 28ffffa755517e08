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
    const Rect g = display.Geometry(window);
    const Rect toolbar{g.x, g.y, g.width, 110};
    Rect account, exit;
    QVERIFY2(kvtest::WaitUntil(
                 [&] {
                     const kvtest::Image shot = display.Screenshot("de-main-window");
                     account = display.FindText(shot, toolbar, "Konto", "de-toolbar");
                     exit = display.FindText(shot, toolbar, "Beenden", "de-toolbar");
                     return account.width > 0 && exit.width > 0;
                 },
                 std::chrono::seconds(30), std::chrono::milliseconds(500)),
             "the toolbar does not show Konto and Beenden");
    QVERIFY(exit.x + exit.width <= g.x + g.width);
}

QTEST_MAIN(LayoutUserTest)
#include "layout_user_test.moc"
