// The roster and the live preview as a new user meets them, on the display
// fixture: qnorvik with the animation camera, an RTSP camera (whose
// preview stream is the animation) and a two-channel DVR. The server is
// stopped from the toolbar; the tree shows the groups with the cameras and
// the DVR's channels; a double click on the RTSP camera opens its preview
// window, whose picture moves (neither black nor the wait animation) and
// changes over to the preview stream when "Preview" is picked; Remove and
// Yes take the camera out of the tree and of "camcored.config". Every
// step's screenshot is kept.
#include <signal.h>

#include <regex>

#include <QTest>
#include <kvtest/display.h>
#include <kvtest/rtsp_server.h>

#include "user_kit.h"

using desktop_test::CameraEntry;
using desktop_test::ClickText;
using desktop_test::Home;
using desktop_test::Letters;
using desktop_test::Qnorvik;
using desktop_test::WaitForText;
using kvtest::Display;
using kvtest::Image;
using kvtest::Rect;

namespace {

// The middle of a window, where the picture is.
Rect PictureArea(const Rect& g) { return Rect{g.x + g.width / 4, g.y + g.height / 4, g.width / 2, g.height / 3}; }

}  // namespace

class RosterUserTest : public QObject {
    Q_OBJECT

private slots:
    void rosterPreviewAndRemove();
    void directionControlInANameTurnsNothingAround();
};

void RosterUserTest::rosterPreviewAndRemove() {
    std::string why;
    if (!kvtest::RtspServer::Available(&why)) QFAIL(why.c_str());
    kvtest::RtspServer rtsp;
    Display::Options options;
    options.shotPrefix = "roster";
    Display display(options);
    QVERIFY2(display.ok(), display.error().c_str());
    Home home;
    Json::Value config = desktop_test::UserConfig(kvtest::FreeTcpPort(), "t0ken");
    Json::Value gate = CameraEntry(2, "Gate", rtsp.Url("/live"));
    gate["urlPreview"] = "animation://";
    config["cameras"].append(gate);
    config["cameras"].append(CameraEntry(3, "Shop one", rtsp.Url("/ch1")));
    config["cameras"].append(CameraEntry(4, "Shop two", rtsp.Url("/ch2")));
    Json::Value dvr(Json::objectValue);
    dvr["id"] = 5;
    dvr["name"] = "Shop NVR";
    dvr["streams"] = desktop_test::ParseJson(R"([[3, "1"], [4, "2"]])");
    dvr["gui"]["channels"] = 2;
    config["dvrs"].append(dvr);
    home.WriteConfig(config);
    kvtest::Process program(Qnorvik(display, home), home.dir.file("qnorvik.out"));
    const unsigned long window = display.FindWindow("^Koravel Server$", std::chrono::seconds(60));
    QVERIFY2(window != 0, kvtest::ReadFile(home.dir.file("qnorvik.out")).c_str());
    const Rect g = display.Geometry(window);

    // Stopped from the toolbar: the roster can be used again.
    QVERIFY(desktop_test::StopFromToolbar(display, home, window));
    const Rect treeArea{g.x, g.y + 90, g.width, 300};
    std::string tree;
    QVERIFY2(kvtest::WaitUntil(
                 [&] {
                     tree = Letters(display.Ocr(display.Screenshot("stopped"), treeArea, "stopped-tree"));
                     for (const char* word : {"ipcameras", "democamera", "gate", "dvrsnvrs", "shopnvr", "shopone",
                                              "shoptwo"})
                         if (tree.find(word) == std::string::npos) return false;
                     return true;
                 },
                 std::chrono::seconds(30), std::chrono::milliseconds(500)),
             tree.c_str());

    // The RTSP camera's preview: a window of its name, the picture moving.
    const Rect gateItem = WaitForText(display, treeArea, "Gate", "tree");
    QVERIFY(gateItem.width > 0);
    const int gateX = gateItem.x + gateItem.width / 2, gateY = gateItem.y + gateItem.height / 2;
    QVERIFY(display.Click(gateX, gateY, 1, true));
    const unsigned long preview = display.FindWindow("^Gate$", std::chrono::seconds(30));
    QVERIFY(preview != 0);
    const Rect p = display.Geometry(preview);
    const Rect picture = PictureArea(p);
    Image before, after;
    QVERIFY(kvtest::WaitUntil(
        [&] {
            before = display.Grab(picture);
            QTest::qWait(1000);
            after = display.Grab(picture);
            return Display::HasDetail(after, Rect{0, 0, after.width, after.height}, 32) &&
                   Display::Difference(before, after, Rect{0, 0, after.width, after.height}) > 0.02;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(200)));
    display.Keep(before, "live-1");
    display.Keep(after, "live-2");

    // "Preview": the animation takes over the picture.
    // The list in the middle of the button row, below the picture, turned
    // one step on with the wheel.
    QVERIFY(display.Click(p.x + p.width / 2 + 30, p.y + p.height - 24, 5));
    Image switched;
    const bool changed = kvtest::WaitUntil(
        [&] {
            switched = display.Grab(picture);
            // The animation's flat shapes on grey, over most of the picture.
            return Display::HasDetail(switched, Rect{0, 0, switched.width, switched.height}, 1) &&
                   Display::Difference(after, switched, Rect{0, 0, after.width, after.height}) > 0.3;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(200));
    display.Screenshot("switched");
    QVERIFY(changed);
    // And it moves.
    QVERIFY(kvtest::WaitUntil(
        [&] {
            const Image now = display.Grab(picture);
            return Display::Difference(switched, now, Rect{0, 0, now.width, now.height}) > 0.01;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(200)));
    display.Keep(switched, "preview-stream");
    QVERIFY(display.Key(preview, "Escape"));
    QVERIFY(kvtest::WaitUntil([&] { return !display.IsMapped(preview); }, std::chrono::seconds(30)));

    // Remove and Yes: out of the tree and of the file.
    // (The item is selected now, white on blue: clicked where it was read.)
    QVERIFY(display.Click(gateX, gateY, 3));
    QVERIFY(ClickText(display, Rect{g.x, g.y, g.width + 300, g.height}, "Remove", "menu"));
    const unsigned long question = desktop_test::WaitForBox(display, window);
    QVERIFY(question != 0);
    display.Screenshot("question");
    QVERIFY(display.Key(question, "alt+y"));  // "&Yes"
    QVERIFY(kvtest::WaitUntil(
        [&] {
            for (const Json::Value& c : home.Config()["cameras"])
                if (c["name"].asString() == "Gate") return false;
            return true;
        },
        std::chrono::seconds(30)));
    QVERIFY(kvtest::WaitUntil(
        [&] {
            tree = Letters(display.Ocr(display.Screenshot("removed"), treeArea, "removed-tree"));
            return tree.find("gate") == std::string::npos && tree.find("democamera") != std::string::npos;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(500)));
    QCOMPARE(program.Stop(SIGTERM, std::chrono::seconds(40)), 0);
}

// A camera named with a right-to-left override (U+202E) in the middle: the
// tree shows the name without it, and Help -> "Local address..." shows the
// addresses after it in their own order (read off the screen, the token
// last), as Copy copies them.
void RosterUserTest::directionControlInANameTurnsNothingAround() {
    Display::Options options;
    options.shotPrefix = "roster-bidi";
    Display display(options);
    QVERIFY2(display.ok(), display.error().c_str());
    Home home;
    // A token of letters the text recognition does not mix up ("t0ken" was
    // once read as "token").
    Json::Value config = desktop_test::UserConfig(kvtest::FreeTcpPort(), "secret");
    config["cameras"][0]["name"] = "Gar\u202Eage 7";
    home.WriteConfig(config);
    kvtest::Process program(Qnorvik(display, home), home.dir.file("qnorvik.out"));
    const unsigned long window = display.FindWindow("^Koravel Server$", std::chrono::seconds(60));
    QVERIFY2(window != 0, kvtest::ReadFile(home.dir.file("qnorvik.out")).c_str());
    QVERIFY(WaitForText(display, display.Geometry(window), "Garage 7", "tree").width > 0);
    QVERIFY(display.Key(window, "alt+h"));
    QVERIFY(ClickText(display, display.Geometry(window), "Local address", "help-menu"));
    const unsigned long dialog = display.FindWindow("^Local address$", std::chrono::seconds(20));
    QVERIFY(dialog != 0);
    std::string shown;
    QVERIFY2(kvtest::WaitUntil(
                 [&] {
                     shown = Letters(display.Ocr(display.Screenshot("dialog"), display.Geometry(dialog), "dialog-text"));
                     return shown.find("livevideoofgarage7flv") != std::string::npos;
                 },
                 std::chrono::seconds(20), std::chrono::milliseconds(300)),
             shown.c_str());
    // The address reads in its order after the name. Its slashes read as
    // anything beside a letter, or as nothing ("/flv/live" as "flvflive").
    QVERIFY2(std::regex_search(shown, std::regex("flv.{0,2}livecamera1authtokensecret")), shown.c_str());
    display.Key(dialog, "Escape");
    QVERIFY(kvtest::WaitUntil([&] { return !display.IsMapped(dialog); }, std::chrono::seconds(10)));
    QCOMPARE(program.Stop(SIGTERM, std::chrono::seconds(40)), 0);
}

QTEST_MAIN(RosterUserTest)
#include "roster_user_test.moc"
