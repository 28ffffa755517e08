// What the window says when something does not work, on the display
// fixture, read back with text recognition.
//
// Cameras that do not play: one that asks for a password it is not given
// (the RTSP server, 401), one whose port refuses (nothing listens there) and
// one that takes the connection and never answers (a listener that reads
// nothing), beside the animation camera. Within 10 s of the server's start
// each of the three rows says why, in the user's words, and the animation
// camera's row says nothing; once stopped, the rows keep saying it, the
// preview of each says why within 10 s of its start, and a camera added by
// hand under a name one of them has is pointed out in its dialog, also with
// an invisible character in the name.
//
// A camera that goes away after it played: within 5 s its row is red and
// says why, as the server's stream information does, and plain again once it
// is back; its preview, open and playing, says "Video not available: <cause>"
// within 5 s of the camera's stop and plays again when it is back.
//
// Forty cameras, two of them refusing below the fold of the list: with the
// server running, the list scrolls to each and its row reads why; the tray's
// tooltip names both; with the window closed to the tray, a third camera
// that goes away brings a balloon naming it.
//
// A local view port another program holds: the box of the failed start
// names the file and the key to change it in.
#include <signal.h>

#include <chrono>
#include <memory>

#include <QTcpServer>
#include <json/reader.h>
#include <QTest>
#include <kvtest/display.h>
#include <kvtest/rtsp_server.h>

#include "user_kit.h"

using desktop_test::ClickText;
using desktop_test::Home;
using desktop_test::Letters;
using desktop_test::Qnorvik;
using desktop_test::WaitForText;
using kvtest::Display;
using kvtest::Rect;

namespace {

// A camera of the test and the words its row and its preview read (letters
// and digits of the reason).
struct Failing {
    const char* name;
    std::string url;
    const char* cause;
};

// The area of the device list of the program's main window, once its server
// runs (*window: the main window); empty when either did not come.
Rect RunningList(const Display& display, const Home& home, unsigned long* window) {
    *window = display.FindWindow("^Koravel Server$", std::chrono::seconds(60));
    if (*window == 0 || !kvtest::WaitUntil([&] { return desktop_test::LogHas(home, "ChangeServerState to: 2"); },
                                           std::chrono::seconds(90), std::chrono::milliseconds(100)))
        return Rect{};
    const Rect g = display.Geometry(*window);
    return Rect{g.x, g.y + 90, g.width, 300};
}

// Whether a line of text crosses the middle of a preview window's area: a
// row of its middle third with light pixels both in its second sixth and
// in its fifth (the message spans the picture; the test camera's ball and
// the wait animation are far narrower, the window's own frame lies outside).
bool TextAcrossTheMiddle(const kvtest::Image& image, const Rect& area) {
    const auto light = [&](int from, int to, int y) {
        for (int x = from; x < to; ++x) {
            const uint8_t* p = image.At(x, y);
            if (p[0] > 150 && p[1] > 150 && p[2] > 150) return true;
        }
        return false;
    };
    const int w = area.width;
    for (int y = area.y + area.height / 3; y < area.y + 2 * area.height / 3; ++y)
        if (light(area.x + w / 6, area.x + w / 3, y) && light(area.x + 2 * w / 3, area.x + 5 * w / 6, y)) return true;
    return false;
}

}  // namespace

class CameraFailuresUserTest : public QObject {
    Q_OBJECT

private slots:
    void camerasThatDoNotPlaySayWhy();
    void cameraThatStopsSaysWhyAndPlaysAgain();
    void portTakenBoxNamesWhereToChangeIt();
    void failingCamerasFoundAmongForty();
};

void CameraFailuresUserTest::camerasThatDoNotPlaySayWhy() {
    std::string why;
    if (!kvtest::RtspServer::Available(&why)) QFAIL(why.c_str());
    kvtest::RtspServerOptions locked;
    locked.user = "admin";
    locked.password = "secret";
    kvtest::RtspServer rtsp(locked);
    QTcpServer silent;  // its connections are never read from
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    const std::vector<Failing> failing = {
        {"Locked", rtsp.Url("/live"), "usernameorpassword"},
        {"Refused", "rtsp://127.0.0.1:" + std::to_string(kvtest::FreeTcpPort()) + "/live", "connectionrefused"},
        // After connecting, or in time: the silent camera is either.
        {"Silent", "rtsp://127.0.0.1:" + std::to_string(silent.serverPort()) + "/live", "noanswer"},
    };
    Display::Options options;
    options.shotPrefix = "camera-failures";
    Display display(options);
    QVERIFY2(display.ok(), display.error().c_str());
    Home home;
    Json::Value config = desktop_test::UserConfig(kvtest::FreeTcpPort(), "secret");
    for (size_t i = 0; i < failing.size(); ++i)
        config["cameras"].append(desktop_test::CameraEntry(static_cast<int>(i) + 2, failing[i].name, failing[i].url));
    home.WriteConfig(config);
    kvtest::Process program(Qnorvik(display, home), home.dir.file("qnorvik.out"));
    unsigned long window = 0;
    const Rect treeArea = RunningList(display, home, &window);
    QVERIFY2(treeArea.width > 0, kvtest::ReadFile(home.dir.file("qnorvik.out")).c_str());

    // Each row within 10 s of the start.
    std::string tree;
    const auto rowsSay = [&](const char* shot) {
        tree = Letters(display.Ocr(display.Screenshot(shot), treeArea, std::string(shot) + "-tree"));
        if (tree.find("democamera") == std::string::npos || tree.find("democameranotplaying") != std::string::npos)
            return false;
        for (const Failing& f : failing) {
            const std::string name = Letters(f.name);
            if (tree.find(name) == std::string::npos) return false;
            if (tree.find(name + "notplaying") == std::string::npos) return false;
            if (tree.find(f.cause, tree.find(name)) == std::string::npos) return false;
        }
        return true;
    };
    QVERIFY2(kvtest::WaitUntil([&] { return rowsSay("running"); }, std::chrono::seconds(10),
                               std::chrono::milliseconds(200)),
             tree.c_str());

    // Stopped: the rows keep saying why until the cameras play.
    QVERIFY(desktop_test::StopFromToolbar(display, home, window));
    QVERIFY2(kvtest::WaitUntil([&] { return rowsSay("stopped"); }, std::chrono::seconds(20),
                               std::chrono::milliseconds(300)),
             tree.c_str());

    // Each preview says why within 10 s of its start.
    for (const Failing& f : failing) {
        const std::string shot = std::string("preview-") + f.name;
        const Rect row = WaitForText(display, treeArea, f.name, shot + "-row");
        QVERIFY(row.width > 0);
        QVERIFY(display.Click(row.x + row.width / 2, row.y + row.height / 2, 1, true));
        const unsigned long preview = display.FindWindow(std::string("^") + f.name + "$", std::chrono::seconds(30));
        QVERIFY(preview != 0);
        const std::chrono::steady_clock::time_point opened = std::chrono::steady_clock::now();
        std::string said;
        // When the screen that says it was taken: reading it takes seconds
        // on a busy machine, and the user saw it then. One without the
        // message is not read, so that the next screenshot comes at once.
        std::chrono::steady_clock::time_point shown;
        const bool named = kvtest::WaitUntil(
            [&] {
                shown = std::chrono::steady_clock::now();
                const Rect area = display.Geometry(preview);
                const kvtest::Image image = display.Screenshot(shot);
                if (!TextAcrossTheMiddle(image, area)) return false;
                said = Letters(display.Ocr(image, area, shot + "-text"));
                // "Video not available: <cause>"; "available" reads as
                // anything on black.
                return said.find("video") != std::string::npos && said.find(f.cause) != std::string::npos;
            },
            std::chrono::seconds(10), std::chrono::milliseconds(200));
        QVERIFY2(named, (f.name + std::string(": ") + said).c_str());
        QVERIFY(shown - opened < std::chrono::seconds(10));
        QVERIFY(display.Key(preview, "Escape"));
        QVERIFY(kvtest::WaitUntil([&] { return !display.IsMapped(preview); }, std::chrono::seconds(30)));
    }

    // A camera added by hand under a name another one has: its dialog says so.
    const Rect group = WaitForText(display, treeArea, "IP cameras", "group");
    QVERIFY(group.width > 0);
    const int menuX = group.x + group.width / 2, menuY = group.y + group.height / 2;
    QVERIFY(display.Click(menuX, menuY, 3));
    // The menu opens at the click, over the rows: read alone.
    QVERIFY(ClickText(display, Rect{menuX, menuY, 170, 24}, "Add IP camera", "group-menu"));
    const unsigned long dialog = display.FindWindow("^Camera settings$", std::chrono::seconds(30));
    QVERIFY(dialog != 0);
    const Rect d = display.Geometry(dialog);
    // The name field has the focus.
    // Also with an invisible character in it (a zero-width space, a
    // right-to-left override): the list would show it alike.
    for (const std::string& typed : {std::string("Locked"), std::string("Locked\u200B"), std::string("Lock\u202Eed")}) {
        QVERIFY(display.Key(dialog, "ctrl+a"));
        QVERIFY(display.Key(dialog, "BackSpace"));
        std::string hint;
        // The note of the name before has gone with it.
        QVERIFY2(kvtest::WaitUntil(
                     [&] {
                         hint = Letters(display.Ocr(display.Screenshot("no-name"), Rect{d.x, d.y, d.width, 90},
                                                    "no-name-text"));
                         return hint.find("anotherdevice") == std::string::npos;
                     },
                     std::chrono::seconds(20), std::chrono::milliseconds(300)),
                 hint.c_str());
        QVERIFY(display.Type(dialog, typed));
        QVERIFY2(kvtest::WaitUntil(
                     [&] {
                         hint = Letters(display.Ocr(display.Screenshot("same-name"), Rect{d.x, d.y, d.width, 90},
                                                    "same-name-text"));
                         return hint.find("anotherdeviceisnamedlockedtoo") != std::string::npos;
                     },
                     std::chrono::seconds(20), std::chrono::milliseconds(300)),
                 (typed + ": " + hint).c_str());
    }
    QVERIFY(display.Key(dialog, "Escape"));
    QVERIFY(kvtest::WaitUntil([&] { return !display.IsMapped(dialog); }, std::chrono::seconds(30)));
    QCOMPARE(program.Stop(SIGTERM, std::chrono::seconds(40)), 0);
}

namespace {

// The camera's "online" in the server's stream information; false when it cannot be read.
bool OnlineInStreamInfo(int port, int camera) {
    std::string body;
    if (desktop_test::HttpGet("http://127.0.0.1:" + std::to_string(port) + "/streams/info?authToken=secret",
                              &body) != 200)
        return false;
    Json::Value all;
    if (!Json::Reader().parse(body, all) || !all.isArray()) return false;
    for (const Json::Value& s : all)
        if (s["id"].asInt() == camera) return s["online"].asBool();
    return false;
}

// Pixels of the row's text in the list's red (0xc0, 0, 0, smoothed at the edges).
int RedPixels(const kvtest::Image& image, const Rect& r) {
    int red = 0;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) {
            const uint8_t* p = image.At(x, y);
            if (p[0] > 120 && p[1] < 60 && p[2] < 60) ++red;
        }
    return red;
}

}  // namespace

void CameraFailuresUserTest::cameraThatStopsSaysWhyAndPlaysAgain() {
    std::string why;
    if (!kvtest::RtspServer::Available(&why)) QFAIL(why.c_str());
    std::unique_ptr<kvtest::RtspServer> camera(new kvtest::RtspServer());
    kvtest::RtspServerOptions back;
    back.port = camera->port();  // the camera comes back at its address
    const std::string url = camera->Url("/video");
    Display::Options options;
    options.shotPrefix = "camera-stops";
    Display display(options);
    QVERIFY2(display.ok(), display.error().c_str());
    Home home;
    const int port = kvtest::FreeTcpPort();
    Json::Value config = desktop_test::UserConfig(port, "secret");
    config["cameras"].append(desktop_test::CameraEntry(2, "Gate", url));
    home.WriteConfig(config);
    kvtest::Process program(Qnorvik(display, home), home.dir.file("qnorvik.out"));
    unsigned long window = 0;
    const Rect treeArea = RunningList(display, home, &window);
    QVERIFY2(treeArea.width > 0, kvtest::ReadFile(home.dir.file("qnorvik.out")).c_str());
    QVERIFY(kvtest::WaitUntil([&] { return OnlineInStreamInfo(port, 2); }, std::chrono::seconds(30),
                              std::chrono::milliseconds(200)));

    // The row as a screenshot shows it: marked with its cause, and red.
    std::string tree;
    int red = 0;
    std::chrono::steady_clock::time_point shown;
    // marked: the words the row must read (none: it must read as playing).
    const auto rowSays = [&](const std::string& shot, const char* marked) {
        shown = std::chrono::steady_clock::now();
        const kvtest::Image image = display.Screenshot(shot);
        // Reading the list takes seconds on a busy machine, and the change
        // is timed by the screenshot that shows it: a list with nothing red
        // yet is not read, so that the next screenshot comes at once.
        if (marked && RedPixels(image, treeArea) < 5) return false;
        tree = Letters(display.Ocr(image, treeArea, shot + "-tree"));
        const Rect row = display.FindText(image, treeArea, "Gate", shot + "-row");
        red = row.width > 0 ? RedPixels(image, Rect{row.x, row.y, treeArea.x + treeArea.width - row.x, row.height}) : 0;
        if (tree.find("gate") == std::string::npos) return false;
        if (!marked) return tree.find("gatenotplaying") == std::string::npos && red < 5;
        return tree.find(marked) != std::string::npos && red >= 5;
    };
    QVERIFY2(kvtest::WaitUntil([&] { return rowSays("playing", nullptr); }, std::chrono::seconds(20),
                               std::chrono::milliseconds(200)),
             tree.c_str());

    camera.reset();
    const std::chrono::steady_clock::time_point stopped = std::chrono::steady_clock::now();
    // Within 5 s it is red with the server's cause of the moment (the
    // connection closed); the cause that says what mends it follows when
    // the server's next try is refused, later on a busy machine.
    QVERIFY2(kvtest::WaitUntil([&] { return rowSays("gone", "gatenotplaying"); }, std::chrono::seconds(20),
                               std::chrono::milliseconds(200)),
             (tree + " red " + std::to_string(red)).c_str());
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(shown - stopped).count();
    QVERIFY2(took < 5000, (tree + " shown after " + std::to_string(took) + " ms").c_str());
    qInfo("the row said it was not playing %lld ms after the camera stopped", static_cast<long long>(took));
    QVERIFY2(kvtest::WaitUntil([&] { return rowSays("refused", "gatenotplayingconnectionrefused"); },
                               std::chrono::seconds(30), std::chrono::milliseconds(200)),
             (tree + " red " + std::to_string(red)).c_str());
    QVERIFY(!OnlineInStreamInfo(port, 2));

    camera.reset(new kvtest::RtspServer(back));
    QVERIFY2(kvtest::WaitUntil([&] { return OnlineInStreamInfo(port, 2) && rowSays("back", nullptr); },
                               std::chrono::seconds(30), std::chrono::milliseconds(300)),
             tree.c_str());

    // The preview, with the server stopped: it plays, says why when the
    // camera goes, and plays again when it is back.
    QVERIFY(desktop_test::StopFromToolbar(display, home, window));
    const Rect row = WaitForText(display, treeArea, "Gate", "preview-row");
    QVERIFY(row.width > 0);
    QVERIFY(display.Click(row.x + row.width / 2, row.y + row.height / 2, 1, true));
    const unsigned long preview = display.FindWindow("^Gate$", std::chrono::seconds(30));
    QVERIFY(preview != 0);
    std::string said;
    const auto previewSays = [&](const std::string& shot, bool failing) {
        shown = std::chrono::steady_clock::now();
        const Rect area = display.Geometry(preview);
        const kvtest::Image image = display.Screenshot(shot);
        // Reading the window takes seconds on a busy machine, and the change
        // is timed by the screenshot that shows it: one without the message
        // is not read, so that the next screenshot comes at once.
        if (failing && !TextAcrossTheMiddle(image, area)) return false;
        said = Letters(display.Ocr(image, area, shot + "-text"));
        // "Video not available: <cause>"; "available" reads as anything on black.
        if (failing) return said.find("video") != std::string::npos && said.find("connection") != std::string::npos;
        return said.find("video") == std::string::npos && Display::HasDetail(image, area);
    };
    QVERIFY2(kvtest::WaitUntil([&] { return previewSays("preview-playing", false); }, std::chrono::seconds(30),
                               std::chrono::milliseconds(300)),
             said.c_str());
    camera.reset();
    const std::chrono::steady_clock::time_point previewStopped = std::chrono::steady_clock::now();
    QVERIFY2(kvtest::WaitUntil([&] { return previewSays("preview-gone", true); }, std::chrono::seconds(20),
                               std::chrono::milliseconds(200)),
             said.c_str());
    QVERIFY2(shown - previewStopped < std::chrono::seconds(5), said.c_str());
    camera.reset(new kvtest::RtspServer(back));
    QVERIFY2(kvtest::WaitUntil([&] { return previewSays("preview-back", false); }, std::chrono::seconds(40),
                               std::chrono::milliseconds(300)),
             said.c_str());
    QVERIFY(display.Key(preview, "Escape"));
    QVERIFY(kvtest::WaitUntil([&] { return !display.IsMapped(preview); }, std::chrono::seconds(30)));
    QCOMPARE(program.Stop(SIGTERM, std::chrono::seconds(40)), 0);
}

void CameraFailuresUserTest::portTakenBoxNamesWhereToChangeIt() {
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost));
    Display::Options options;
    options.shotPrefix = "port-taken";
    Display display(options);
    QVERIFY2(display.ok(), display.error().c_str());
    Home home;
    home.WriteConfig(desktop_test::UserConfig(taken.serverPort(), "secret"));
    kvtest::Process program(Qnorvik(display, home), home.dir.file("qnorvik.out"));
    const unsigned long window = display.FindWindow("^Koravel Server$", std::chrono::seconds(60));
    QVERIFY2(window != 0, kvtest::ReadFile(home.dir.file("qnorvik.out")).c_str());
    const unsigned long box = desktop_test::WaitForBox(display, window, std::chrono::seconds(90));
    QVERIFY(box != 0);
    std::string text;
    QVERIFY2(kvtest::WaitUntil(
                 [&] {
                     text = Letters(display.Ocr(display.Screenshot("box"), display.Geometry(box), "box-text"));
                     for (const std::string& part :
                          {"anotherprogramisusingport" + std::to_string(taken.serverPort()), std::string("streamerport"),
                           std::string("localview"), std::string("camcoredconfig")})
                         if (text.find(part) == std::string::npos) return false;
                     return true;
                 },
                 std::chrono::seconds(20), std::chrono::milliseconds(300)),
             text.c_str());
    QVERIFY(display.Key(box, "Return"));
    QCOMPARE(program.Stop(SIGTERM, std::chrono::seconds(40)), 0);
}

void CameraFailuresUserTest::failingCamerasFoundAmongForty() {
    std::string why;
    if (!kvtest::RtspServer::Available(&why)) QFAIL(why.c_str());
    kvtest::RtspServerOptions cheap;
    cheap.shared = true;
    cheap.fps = 5;
    kvtest::RtspServer playing(cheap);
    auto late = std::make_unique<kvtest::RtspServer>(cheap);
    const std::string refused = "rtsp://127.0.0.1:" + std::to_string(kvtest::FreeTcpPort()) + "/live";
    Display::Options options;
    options.shotPrefix = "forty";
    Display display(options);
    QVERIFY2(display.ok(), display.error().c_str());
    Home home;
    Json::Value config = desktop_test::UserConfig(kvtest::FreeTcpPort(), "secret");
    for (int i = 1; i <= 40; ++i) {
        std::string name = (i < 10 ? "Cam 0" : "Cam ") + std::to_string(i), url = playing.Url("/live");
        if (i == 12) name = "Loading dock", url = late->Url("/live");
        if (i == 31) name = "North gate", url = refused;
        if (i == 40) name = "South yard", url = refused;
        config["cameras"].append(desktop_test::CameraEntry(i + 1, name, url));
    }
    home.WriteConfig(config);
    kvtest::Process program(Qnorvik(display, home), home.dir.file("qnorvik.out"));
    unsigned long window = 0;
    QVERIFY2(RunningList(display, home, &window).width > 0, kvtest::ReadFile(home.dir.file("qnorvik.out")).c_str());
    // The list between the toolbar and the status bar: some twenty rows.
    const Rect g = display.Geometry(window);
    const Rect list{g.x, g.y + 80, g.width, g.height - 115};

    // Each failing row, found by scrolling down, reads why.
    int shot = 0;
    for (const char* name : {"North gate", "South yard"}) {
        std::string rows;
        const bool found = kvtest::WaitUntil(
            [&] {
                const std::string n = std::to_string(++shot);
                const kvtest::Image image = display.Screenshot("scroll-" + n);
                rows = Letters(display.Ocr(image, list, "scroll-" + n + "-text"));
                const std::string row = Letters(name) + "notplayingconnectionrefused";
                if (rows.find(row) != std::string::npos) return true;
                // Not shown yet, or shown before its reason: down a notch
                // of the mouse wheel while it is not there.
                if (rows.find(Letters(name)) == std::string::npos)
                    display.Click(list.x + list.width / 2, list.y + list.height / 2, 5);
                return false;
            },
            std::chrono::seconds(60), std::chrono::milliseconds(100));
        QVERIFY2(found, (std::string(name) + ": " + rows).c_str());
    }

    // The tooltip of the tray icon names both, with why.
    const Rect icon = display.TrayIcons().front();
    QVERIFY(display.Hover(icon.x + icon.width / 2, icon.y + icon.height / 2));
    const Rect around{std::max(0, icon.x - 700), icon.y, 700 + icon.width, 300};
    std::string tip;
    QVERIFY2(kvtest::WaitUntil(
                 [&] {
                     tip = Letters(display.Ocr(display.Screenshot("tooltip"), around, "tooltip-text"));
                     return tip.find("northgateconnectionrefused") != std::string::npos &&
                            tip.find("southyardconnectionrefused") != std::string::npos;
                 },
                 std::chrono::seconds(30), std::chrono::milliseconds(300)),
             tip.c_str());

    // Closed to the tray, a camera that goes away brings a balloon naming it.
    QVERIFY(display.Close(window));
    QVERIFY(kvtest::WaitUntil([&] { return !display.IsMapped(window); }, std::chrono::seconds(20)));
    late.reset();
    std::string balloon;
    QVERIFY2(kvtest::WaitUntil(
                 [&] {
                     balloon = Letters(display.Ocr(display.Screenshot("balloon"), around, "balloon-text"));
                     return balloon.find("loadingdockconnection") != std::string::npos;
                 },
                 std::chrono::seconds(30), std::chrono::milliseconds(300)),
             balloon.c_str());
    QCOMPARE(program.Stop(SIGTERM, std::chrono::seconds(40)), 0);
}

QTEST_MAIN(CameraFailuresUserTest)
#include "camera_failures_user_test.moc"
