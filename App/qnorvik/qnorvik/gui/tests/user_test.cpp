// qnorvik as a new user meets it, on a real X display with a tray (the
// display fixture): a configured server (the animation camera, an account
// e-mail and a server name) starts with the window, whose status bar says
// "Starting" and then "Started"; the live video plays; closing the window
// leaves the tray icon and the server; Exit from the tray menu with "Stop
// the video server and exit" ends it with status 0, and koravel-server then
// lists the records it made. A configuration it may not read ends it with
// the warning box and status 1. With the server stopped, an area dragged
// over the camera's live picture on its Motion detector tab is drawn and
// saved. An archive whose folder a file stands in is named in red above the
// roster while the server runs; a local view port that another program holds
// is named, with the setting that changes it, in the failed start's box
// itself. Every step's screenshot is kept.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include <QDateTime>
#include <QTest>
#include <kvtest/display.h>
#include <kvtest/kdsp_peer.h>

#include "user_kit.h"

using desktop_test::ClickText;
using desktop_test::Home;
using desktop_test::Letters;
using desktop_test::Qnorvik;
using desktop_test::WaitForText;
using kvtest::Display;
using kvtest::Image;
using kvtest::Rect;

namespace {

const char* const kToken = "t0ken";

// A configured server's desktop program on a display of its own; window is
// 0 when the display or the program did not come up. `change` may alter the
// home and the configuration before the program starts.
struct DesktopRun {
    explicit DesktopRun(const std::string& prefix,
                        const std::function<void(Home&, Json::Value&)>& change = {})
        : display(Named(prefix)) {
        if (!display.ok()) return;
        Json::Value config = desktop_test::UserConfig(port, kToken);
        if (change) change(home, config);
        home.WriteConfig(config);
        program.reset(new kvtest::Process(Qnorvik(display, home), home.dir.file("qnorvik.out")));
        window = display.FindWindow("^Koravel Server$", std::chrono::seconds(60));
    }
    static Display::Options Named(const std::string& prefix) {
        Display::Options options;
        options.shotPrefix = prefix;
        return options;
    }
    Display display;
    Home home;
    const int port = kvtest::FreeTcpPort();
    std::unique_ptr<kvtest::Process> program;
    unsigned long window = 0;

    // Once the status bar reads "Started", the toolbar's Stop, until it
    // reads "Stopped".
    bool StopServer() {
        const Rect g = display.Geometry(window);
        return desktop_test::StatusReads(display, window, "Started", "status") &&
               desktop_test::ClickText(display, Rect{g.x, g.y, g.width, 110}, "Stop", "toolbar") &&
               desktop_test::StatusReads(display, window, "Stopped", "status");
    }
};

}  // namespace

class UserTest : public QObject {
    Q_OBJECT

private slots:
    void newUserStartsWatchesClosesAndExits();
    void newUserAddsAnOnvifCamera();
    void newUserAddsAnArchive();
    void newUserDrawsAMotionArea();
    void unreadableConfigurationIsNamed();
    void archiveThatRecordsNothingIsShownInTheWindow();
    void portTakenIsNamedInTheBox();
    void aFailedCheckKeepsTheScreenAndNamesIt();
};

void UserTest::newUserStartsWatchesClosesAndExits() {
    // The start asks a device for the server's identity (the device protocol
    // personalization), and the device answers only once the test has read
    // "Starting": on a fast machine a start is otherwise over before the
    // window is first drawn, and no user would see that state.
    kvtest::TempDir gate;
    const std::string answer = gate.file("answer");
    kvtest::KdspPeer identity(R"({"handshake_after_file": ")" + answer + R"(", "replies": {"system.get_info": {"error": 404}, "persistent_data.get": {"error": 404}}})");
    DesktopRun run("new-user", [&](Home&, Json::Value& config) {
        config["personalization"]["processor"]["type"] = "kdsp";
        config["personalization"]["processor"]["url"] = identity.url();
    });
    QVERIFY2(run.display.ok(), run.display.error().c_str());
    QVERIFY2(run.window != 0, kvtest::ReadFile(run.home.dir.file("qnorvik.out")).c_str());
    Display& display = run.display;
    Home& home = run.home;
    kvtest::Process& program = *run.program;
    const int port = run.port;
    const unsigned long window = run.window;
    const Rect g = display.Geometry(window);
    QVERIFY2(g.width >= 400 && g.height >= 600, qPrintable(QString("%1 x %2").arg(g.width).arg(g.height)));
    QCOMPARE(display.Title(window), std::string("Koravel Server"));

    // The status bar while the server starts.
    const bool starting = desktop_test::StatusReads(display, window, "Starting", "starting");
    kvtest::WriteFile(answer, "go");
    QVERIFY(starting);

    // Started: the whole window as the user sees it now.
    Image shot;
    std::string status;
    QVERIFY(kvtest::WaitUntil(
        [&] {
            shot = display.Screenshot("started");
            status = display.Ocr(shot, desktop_test::StatusArea(shot, g), "started-status");
            return status.find("Started") != std::string::npos;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(500)));
    QVERIFY2(status.find("No cloud connection") != std::string::npos, status.c_str());
    // The whole status, to its closing parenthesis: cut at the window's
    // edge it ends at "Koravel".
    QVERIFY2(status.find("Koravel)") != std::string::npos, status.c_str());
    // Menu, toolbar (with what is greyed out while the server runs) and the
    // roster tree.
    const std::string top = Letters(display.Ocr(shot, Rect{g.x, g.y, g.width, 110}, "started-menu-toolbar"));
    for (const char* word : {"general", "help", "stop", "adddevice", "settings", "account", "exit"})
        QVERIFY2(top.find(word) != std::string::npos, (std::string(word) + " not in: " + top).c_str());
    const std::string tree = Letters(display.Ocr(shot, Rect{g.x, g.y + 90, g.width, 200}, "started-tree"));
    QVERIFY2(tree.find("ipcameras") != std::string::npos && tree.find("democamera") != std::string::npos,
             tree.c_str());
    QVERIFY(desktop_test::PlaysLive(port, kToken));

    // Closing the window: it goes, the tray icon and the server stay.
    QCOMPARE(display.TrayIconCount(), 1);
    QVERIFY(display.Close(window));
    QVERIFY(kvtest::WaitUntil([&] { return !display.IsMapped(window); }, std::chrono::seconds(10)));
    display.Screenshot("closed");
    QVERIFY(program.Running());
    QCOMPARE(display.TrayIconCount(), 1);
    QVERIFY(desktop_test::PlaysLive(port, kToken));

    // Exit from the tray menu, and the question (in a box of its own, the
    // window is hidden) answered.
    QVERIFY(desktop_test::ExitFromTray(display, window, ""));
    QCOMPARE(program.Wait(std::chrono::seconds(40)), 0);
    const qint64 ended = QDateTime::currentMSecsSinceEpoch();
    display.Screenshot("ended");

    // The headless server on the same work directory, without the identity
    // device (whose personalization is a form of its own there): the records
    // are there.
    Json::Value saved = desktop_test::ParseJson(kvtest::ReadFile(home.WorkFile("camcored.config")));
    QVERIFY(saved.isMember("personalization"));
    saved.removeMember("personalization");
    home.WriteConfig(saved);
    kvtest::Process server({"env", home.Env()[0], home.Env()[1], home.Env()[2], KORAVEL_SERVER_BIN},
                           home.dir.file("server.out"));
    QVERIFY2(kvtest::WaitForServerPort(server, port), kvtest::ReadFile(home.dir.file("server.out")).c_str());
    const std::string list = "http://127.0.0.1:" + std::to_string(port) +
                             "/archive/list?camera=1&startTime=0&endTime=4102444800&authToken=" + kToken;
    // A record that began before the desktop program ended is its own.
    std::string body;
    QVERIFY2(kvtest::WaitUntil(
                 [&] {
                     if (desktop_test::HttpGet(list, &body) != 200) return false;
                     for (const Json::Value& r : desktop_test::ParseJson(body))
                         if (r["startTime"].asInt64() < ended && r["duration"].asInt64() > 0) return true;
                     return false;
                 },
                 std::chrono::seconds(30)),
             body.c_str());
    QCOMPARE(server.Stop(SIGTERM, std::chrono::seconds(30)), 0);
}

// With the server stopped, "Add IP camera...": the ONVIF simulator's
// address, user, password and port typed, "Update configuration" fills the
// stream URL, OK lists the camera and saves it; koravel-server started on
// that configuration plays it.
void UserTest::newUserAddsAnOnvifCamera() {
    std::string why;
    QVERIFY2(kvtest::RtspServer::Available(&why), why.c_str());
    desktop_test::OnvifCameraWithStream device;
    const kvtest::OnvifDevice& camera = device.onvif;
    const kvtest::RtspServer& rtsp = device.rtsp;
    DesktopRun run("add-camera");
    QVERIFY2(run.display.ok(), run.display.error().c_str());
    QVERIFY2(run.window != 0, kvtest::ReadFile(run.home.dir.file("qnorvik.out")).c_str());
    Display& display = run.display;
    Home& home = run.home;
    kvtest::Process& program = *run.program;
    const int port = run.port;
    const unsigned long window = run.window;
    const Rect g = display.Geometry(window);
    const Rect top{g.x, g.y, g.width, 110};
    QVERIFY(run.StopServer());

    QVERIFY(ClickText(display, top, "Add device", "toolbar-stopped"));
    QVERIFY(ClickText(display, Rect{g.x, g.y, g.width, 300}, "Add IP camera", "add-menu"));
    const unsigned long dialog = display.FindWindow("^Camera settings$", std::chrono::seconds(20));
    QVERIFY(dialog != 0);
    Rect d = display.Geometry(dialog);
    // The ONVIF source from the makers' list.
    QVERIFY(ClickText(display, d, "Other manufacturer", "dialog"));
    QVERIFY(display.Type(dialog, "<ON"));
    QVERIFY(display.Key(dialog, "Return"));
    QVERIFY(ClickText(display, d, "Advanced settings", "dialog-onvif"));
    // The dialog has grown by the advanced rows. The password field lies
    // right of its label, the user name's and the host's before it in the
    // focus order; the HTTP port row lies midway between "Advanced settings"
    // and "Use HTTPS".
    QTest::qWait(500);
    d = display.Geometry(dialog);
    Image shot = display.Screenshot("dialog-advanced");
    // The labels' half of the dialog: the whole reads less well.
    const Rect labels{d.x, d.y, d.width / 2, d.height};
    const Rect password = display.FindText(shot, labels, "Password", "password-label");
    const Rect advanced = display.FindText(shot, labels, "Advanced settings", "advanced-label");
    const Rect https = display.FindText(shot, labels, "Use HTTPS", "https-label");
    QVERIFY2(password.width > 0 && advanced.width > 0 && https.width > 0,
             qPrintable(QString("%1 %2 %3").arg(password.width).arg(advanced.width).arg(https.width)));
    QVERIFY(display.Click(d.x + d.width * 2 / 3, password.y + password.height / 2));
    QVERIFY(display.Type(dialog, "secret"));
    QVERIFY(display.Key(dialog, "shift+Tab"));
    QVERIFY(display.Type(dialog, "admin"));
    QVERIFY(display.Key(dialog, "shift+Tab"));
    QVERIFY(display.Type(dialog, "127.0.0.1"));
    QVERIFY(display.Click(d.x + d.width * 2 / 3, (advanced.y + advanced.height / 2 + https.y + https.height / 2) / 2));
    QVERIFY(display.Key(dialog, "ctrl+a"));
    QVERIFY(display.Type(dialog, std::to_string(camera.port())));
    QVERIFY(ClickText(display, Rect{d.x + d.width / 2, d.y, d.width / 2, d.height}, "Update configuration",
                      "dialog-typed"));
    // The URL filled in (its row under the "Network" heading), the password
    // shown as stars.
    const Rect network = display.FindText(shot, labels, "Network", "network-heading");
    QVERIFY(network.width > 0);
    const int below = network.y + network.height;
    const Rect urlRow{d.x + network.width, below, d.width - network.width - 80, (password.y - below) / 2};
    const std::string rtspPort = std::to_string(rtsp.port());
    std::string url;
    QVERIFY2(kvtest::WaitUntil(
                 [&] {
                     shot = display.Screenshot("dialog-updated");
                     url = Letters(display.Ocr(shot, urlRow, "dialog-url"));
                     return url.find("rtsp") != std::string::npos && url.find("video") != std::string::npos;
                 },
                 std::chrono::seconds(30), std::chrono::milliseconds(500)),
             url.c_str());
    QVERIFY(url.find(rtspPort) != std::string::npos);
    // OK: Return in the name field (OK is the default button).
    const Rect name = display.FindText(shot, labels, "Name", "name-label");
    QVERIFY(name.width > 0);
    QVERIFY(display.Click(d.x + d.width / 2, name.y + name.height / 2));
    QVERIFY(display.Key(dialog, "Return"));
    // The dialog closes once its preview of the camera has stopped, on the
    // preview's own worker after the start it may still be making: seconds
    // on a busy machine. A dialog that stays (a box it opened, a key that
    // went elsewhere) is named here, with the screen.
    QVERIFY2(kvtest::WaitUntil([&] { return !display.IsMapped(dialog); }, std::chrono::seconds(60),
                               std::chrono::milliseconds(200)),
             "the camera dialog is still open after Return in its name field");

    // Listed and saved with the simulator's stream.
    const std::string stream = device.Stream();
    Json::Value saved;
    int id = -1;
    QVERIFY(kvtest::WaitUntil(
        [&] {
            saved = home.Config();
            for (const Json::Value& c : saved["cameras"])
                if (c["urlHigh"].asString() == stream) id = c["id"].asInt();
            return id >= 0;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(200)));
    // The roster repaints after the save, a while later on a busy machine.
    std::string tree;
    QVERIFY2(kvtest::WaitUntil(
                 [&] {
                     tree = Letters(display.Ocr(display.Screenshot("roster"), Rect{g.x, g.y + 90, g.width, 200}, "roster-tree"));
                     return tree.find("democamera") != std::string::npos && tree.find("ipcamera") != std::string::npos;
                 },
                 std::chrono::seconds(30), std::chrono::milliseconds(500)),
             tree.c_str());
    QCOMPARE(program.Stop(SIGTERM, std::chrono::seconds(40)), 0);

    kvtest::Process server({"env", home.Env()[0], home.Env()[1], home.Env()[2], KORAVEL_SERVER_BIN},
                           home.dir.file("server.out"));
    QVERIFY(kvtest::WaitForServerPort(server, port));
    QVERIFY(kvtest::WaitUntil([&] { return desktop_test::PlaysLive(port, kToken, id); }, std::chrono::seconds(60),
                              std::chrono::seconds(1)));
    QCOMPARE(server.Stop(SIGTERM, std::chrono::seconds(30)), 0);
}

// Settings -> "Advanced settings..." -> "Add...": a folder typed into the
// folder chooser becomes a second archive, kept after the OKs.
void UserTest::newUserAddsAnArchive() {
    DesktopRun run("add-archive");
    QVERIFY2(run.display.ok(), run.display.error().c_str());
    QVERIFY2(run.window != 0, kvtest::ReadFile(run.home.dir.file("qnorvik.out")).c_str());
    Display& display = run.display;
    Home& home = run.home;
    const Rect g = display.Geometry(run.window);
    const Rect top{g.x, g.y, g.width, 110};
    QVERIFY(run.StopServer());
    kvtest::TempDir folder;

    QVERIFY(ClickText(display, top, "Settings", "toolbar-stopped"));
    const unsigned long settings = display.FindWindow("^Settings$", std::chrono::seconds(20));
    QVERIFY(settings != 0);
    QVERIFY(ClickText(display, display.Geometry(settings), "Advanced settings", "settings"));
    const unsigned long manager = display.FindWindow("^Local archive manager$", std::chrono::seconds(20));
    QVERIFY(manager != 0);
    // "Add..." is the bottom row's first button.
    const Rect m = display.Geometry(manager);
    display.Screenshot("manager");
    QVERIFY(display.Click(m.x + 40, m.y + m.height - 22));
    // The folder chooser has the file name field focused.
    const unsigned long chooser = display.FindWindow("Directory|Folder|Open", std::chrono::seconds(20));
    QVERIFY(chooser != 0);
    display.Screenshot("chooser");
    QVERIFY(display.Type(chooser, folder.path()));
    QVERIFY(display.Key(chooser, "Return"));
    const unsigned long archive = display.FindWindow("^Archive settings$", std::chrono::seconds(20));
    QVERIFY(archive != 0);
    const std::string shown = Letters(display.Ocr(display.Screenshot("archive-settings"), display.Geometry(archive), "archive-text"));
    QVERIFY2(shown.find("gbavailable") != std::string::npos, shown.c_str());
    // The size, typed as a user does: a new archive asks for 10 GB, which the
    // shared disk may not have free while other tests write to it. The name
    // field has the focus; the group's box, the folder and its button come
    // before the size.
    for (int i = 0; i < 4; ++i) QVERIFY(display.Key(archive, "Tab"));
    QVERIFY(display.Key(archive, "ctrl+a"));
    QVERIFY(display.Type(archive, "1"));
    QVERIFY(display.Key(archive, "Return"));
    QVERIFY(kvtest::WaitUntil([&] { return !display.IsMapped(archive); }, std::chrono::seconds(10)));
    // The manager shows the new row once it has repainted after the dialog,
    // a while later on a busy machine. Its names are read in their column
    // alone, below the header: beside the grid lines and a temporary path,
    // whose letters change with each run, the reader garbled the row now
    // and then.
    const Rect names{m.x + 40, m.y + 30, 140, m.height - 80};
    std::string rows;
    QVERIFY2(kvtest::WaitUntil(
                 [&] {
                     rows = Letters(display.Ocr(display.Screenshot("manager-added"), names, "manager-rows"));
                     return rows.find("localarchive2") != std::string::npos;
                 },
                 std::chrono::seconds(30), std::chrono::milliseconds(500)),
             rows.c_str());
    // OK of each: the manager's at its bottom right, the dialog's left of
    // its Cancel.
    QVERIFY(display.Click(m.x + m.width - 50, m.y + m.height - 24));
    QVERIFY(kvtest::WaitUntil([&] { return !display.IsMapped(manager); }, std::chrono::seconds(10)));
    const Rect s = display.Geometry(settings);
    display.Screenshot("settings-after");
    QVERIFY(display.Click(s.x + s.width - 138, s.y + s.height - 24));
    QVERIFY(kvtest::WaitUntil([&] { return !display.IsMapped(settings); }, std::chrono::seconds(10)));

    QVERIFY2(kvtest::WaitUntil(
                 [&] {
                     const Json::Value saved = home.Config();
                     for (const Json::Value& a : saved["archives"])
                         if (a["path"].asString() == folder.path() && a["name"].asString() == "Local archive 2" &&
                             a["sizeLimit"].asUInt() == 1024)
                             return true;
                     return false;
                 },
                 std::chrono::seconds(20), std::chrono::milliseconds(200)),
             kvtest::ReadFile(home.WorkFile("camcored.config")).c_str());
    QCOMPARE(run.program->Stop(SIGTERM, std::chrono::seconds(40)), 0);
}

// The pixels of a screenshot's row segment that the area outline's red
// (255, 0, 0 at 70 % over the picture) paints, as a share of the segment;
// the best of the rows y - 1 .. y + 1.
static double RedShare(const Image& shot, int x0, int x1, int y) {
    double best = 0;
    for (int row = y - 1; row <= y + 1; ++row) {
        int red = 0;
        for (int x = x0; x <= x1; ++x) {
            const uint8_t* p = shot.At(x, row);
            if (p[0] > 150 && p[1] < 90 && p[2] < 90) ++red;
        }
        best = std::max(best, double(red) / (x1 - x0 + 1));
    }
    return best;
}

// With the server stopped, the animation camera's "Settings...", Motion
// detector tab: the live picture moves between two screenshots; a drag
// across the middle of it draws an area whose red outline the next
// screenshot shows; after OK the camera's "mdExcludedZoneList" in
// camcored.config holds that area.
void UserTest::newUserDrawsAMotionArea() {
    DesktopRun run("motion-area");
    QVERIFY2(run.display.ok(), run.display.error().c_str());
    QVERIFY2(run.window != 0, kvtest::ReadFile(run.home.dir.file("qnorvik.out")).c_str());
    Display& display = run.display;
    Home& home = run.home;
    const Rect g = display.Geometry(run.window);
    QVERIFY(run.StopServer());

    const Rect camera = WaitForText(display, Rect{g.x, g.y + 90, g.width, 200}, "Demo camera", "tree");
    QVERIFY(camera.width > 0);
    QVERIFY(display.Click(camera.x + camera.width / 2, camera.y + camera.height / 2, 3));
    QVERIFY(ClickText(display, Rect{camera.x, camera.y, 400, 300}, "Settings", "camera-menu"));
    const unsigned long dialog = display.FindWindow("^Camera settings$", std::chrono::seconds(20));
    QVERIFY(dialog != 0);
    const Rect d = display.Geometry(dialog);
    // The tab row's first tabs alone, below the name: read with the name
    // row, or with every tab of the row, its words run together.
    QVERIFY(ClickText(display, Rect{d.x, d.y + 38, d.width * 3 / 5, 40}, "Motion detector", "dialog-tabs"));
    // The picture lies between the areas caption and "Remove all areas".
    Rect caption, remove;
    QVERIFY(kvtest::WaitUntil(
        [&] {
            const Image shot = display.Screenshot("motion-tab");
            caption = display.FindText(shot, d, "Areas excluded from motion detection", "motion-caption");
            remove = display.FindText(shot, d, "Remove all areas", "motion-remove");
            return caption.width > 0 && remove.width > 0;
        },
        std::chrono::seconds(20), std::chrono::milliseconds(300)));
    const int top = caption.y + caption.height + 10, bottom = remove.y - 10;
    QVERIFY2(bottom - top > 90, qPrintable(QString("%1 .. %2").arg(top).arg(bottom)));
    const Rect picture{d.x + 20, top, d.width - 40, bottom - top};
    Image before, after;
    QVERIFY(kvtest::WaitUntil(
        [&] {
            before = display.Screenshot("picture-1");
            QTest::qWait(700);
            after = display.Screenshot("picture-2");
            return Display::HasDetail(after, picture, 4) && Display::Difference(before, after, picture) > 0.002;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(200)));

    // A drag over the middle third of the picture's height, a quarter of
    // its width wide: well inside the frame drawn there.
    const int cx = picture.x + picture.width / 2, cy = picture.y + picture.height / 2;
    const int x0 = cx - picture.width / 8, x1 = cx + picture.width / 8;
    const int y0 = cy - picture.height / 6, y1 = cy + picture.height / 6;
    const double redBefore = RedShare(after, x0 + 3, x1 - 3, y0);
    QVERIFY(display.Drag(x0, y0, x1, y1));
    double redAfter = 0;
    QVERIFY2(kvtest::WaitUntil(
                 [&] {
                     redAfter = RedShare(display.Screenshot("area-drawn"), x0 + 3, x1 - 3, y0);
                     return redAfter > 0.6;
                 },
                 std::chrono::seconds(10), std::chrono::milliseconds(300)),
             qPrintable(QString("red %1 before, %2 after").arg(redBefore).arg(redAfter)));
    QVERIFY2(redBefore < 0.2, qPrintable(QString("red %1 before").arg(redBefore)));

    // OK (the default button); the dialog closes once the preview stopped.
    QVERIFY(display.Key(dialog, "Return"));
    QVERIFY(kvtest::WaitUntil([&] { return !display.IsMapped(dialog); }, std::chrono::seconds(20)));
    Json::Value zones;
    QVERIFY2(kvtest::WaitUntil(
                 [&] {
                     zones = home.Config()["cameras"][0]["mdExcludedZoneList"];
                     return zones.isArray() && zones.size() == 1;
                 },
                 std::chrono::seconds(20), std::chrono::milliseconds(200)),
             kvtest::ReadFile(home.WorkFile("camcored.config")).c_str());
    const Json::Value& z = zones[0];
    QVERIFY2(z.isArray() && z.size() == 4, z.toStyledString().c_str());
    // Central, as dragged (wider or taller in frame units where the frame
    // is narrower or lower than the widget).
    const int l = z[0].asInt(), t = z[1].asInt(), r = z[2].asInt(), b = z[3].asInt();
    QVERIFY2(l > 1500 && l < 5000 && t > 1500 && t < 5000 && r > 5000 && r < 8500 && b > 5000 && b < 8500,
             z.toStyledString().c_str());
    QCOMPARE(run.program->Stop(SIGTERM, std::chrono::seconds(40)), 0);
}

void UserTest::unreadableConfigurationIsNamed() {
    const std::vector<std::string> without = desktop_test::WithoutFileCapabilities();
    if (without.empty() && ::geteuid() == 0) QSKIP("running as root without capability control (setpriv)");
    Display::Options options;
    options.shotPrefix = "rights";
    options.tray = false;
    Display display(options);
    QVERIFY2(display.ok(), display.error().c_str());
    Home home;
    home.WriteConfig(desktop_test::UserConfig(kvtest::FreeTcpPort(), kToken));
    ::chmod(home.WorkFile("camcored.config").c_str(), 0000);
    kvtest::Process program(Qnorvik(display, home, without), home.dir.file("qnorvik.out"));
    const unsigned long box = display.FindWindow("^Koravel Server$", std::chrono::seconds(60));
    QVERIFY2(box != 0, kvtest::ReadFile(home.dir.file("qnorvik.out")).c_str());
    const Rect g = display.Geometry(box);
    const Image shot = display.Screenshot("box");
    const std::string text = display.Ocr(shot, g, "box-text");
    QVERIFY2(text.find("Insufficient rights to access the configuration file.") != std::string::npos, text.c_str());
    QVERIFY(display.Key(box, "Return"));
    QCOMPARE(program.Wait(std::chrono::seconds(20)), 1);
    ::chmod(home.WorkFile("camcored.config").c_str(), 0600);
    QCOMPARE(home.Config()["cameras"][0]["urlHigh"].asString(), std::string("animation://"));
}

void UserTest::archiveThatRecordsNothingIsShownInTheWindow() {
    DesktopRun run("archive-fails",
                   [](Home& home, Json::Value&) { kvtest::WriteFile(home.WorkFile("archive"), "not a folder"); });
    QVERIFY2(run.display.ok(), run.display.error().c_str());
    QVERIFY2(run.window != 0, kvtest::ReadFile(run.home.dir.file("qnorvik.out")).c_str());
    Display& display = run.display;
    QVERIFY(desktop_test::StatusReads(display, run.window, "Started", "status"));
    const Rect g = display.Geometry(run.window);
    // Below the toolbar, above the roster: the archive's name and why.
    const Rect at = WaitForText(display, g, "records nothing", "archive-line");
    QVERIFY2(at.width > 0, "no \"records nothing\" in the window");
    const Image shot = display.Screenshot("archive-failure");
    // The line wraps at the window's width (the work directory's path).
    const Rect line{g.x, at.y - 6, g.width, 3 * at.height + 12};
    const std::string text = Letters(display.Ocr(shot, line, "archive-failure-line"));
    for (const char* words : {"thearchivelocalarchiverecordsnothing", "isnotafolder"})
        QVERIFY2(text.find(words) != std::string::npos, (std::string(words) + " not in: " + text).c_str());
    int red = 0;
    for (int y = line.y; y < line.y + line.height; ++y)
        for (int x = line.x; x < line.x + line.width; ++x) {
            const uint8_t* p = shot.At(x, y);
            if (p[0] > 140 && p[1] < 90 && p[2] < 90) ++red;
        }
    QVERIFY2(red > 50, qPrintable(QString("%1 red pixels in the line").arg(red)));
    // The roster below it.
    const Rect tree = display.FindText(shot, g, "IP cameras", "archive-tree");
    QVERIFY2(tree.width > 0 && tree.y > at.y + at.height, "no \"IP cameras\" below the line");
    QCOMPARE(run.program->Stop(SIGTERM, std::chrono::seconds(40)), 0);
}

void UserTest::portTakenIsNamedInTheBox() {
    const int port = kvtest::FreeTcpPort();
    kvtest::PortHold taken(port, true);
    QVERIFY(taken.held());
    DesktopRun run("port-taken", [&](Home&, Json::Value& config) { config["localView"]["streamerPort"] = port; });
    QVERIFY2(run.display.ok(), run.display.error().c_str());
    QVERIFY2(run.window != 0, kvtest::ReadFile(run.home.dir.file("qnorvik.out")).c_str());
    Display& display = run.display;
    const unsigned long box = desktop_test::WaitForBox(display, run.window, std::chrono::seconds(60));
    QVERIFY2(box != 0, kvtest::ReadFile(run.home.dir.file("qnorvik.out")).c_str());
    // The box as it opens, its details folded: the port and the setting are
    // in its own text. Read until all of it is drawn: the window is mapped
    // before its buttons are painted, on a busy machine a shot apart. The
    // button is looked for as buttons are: the reading of the text as one
    // block leaves out the row of framed buttons under some line breaks
    // (the home's random folder name in the text moves them).
    const std::vector<std::string> expected = {std::string("cannotstartkoravelserver"),
                                               "anotherprogramisusingport" + std::to_string(port),
                                               std::string("streamerport"), std::string("localview")};
    std::string text;
    Rect details;
    kvtest::WaitUntil(
        [&] {
            const Image shot = display.Screenshot("box");
            const Rect b = display.Geometry(box);
            text = Letters(display.Ocr(shot, b, "box-text"));
            details = display.FindText(shot, b, "Show Details", "box-button");
            for (const std::string& words : expected)
                if (text.find(words) == std::string::npos) return false;
            return details.width > 0;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(200));
    for (const std::string& words : expected)
        QVERIFY2(text.find(words) != std::string::npos, (words + " not in: " + text).c_str());
    QVERIFY2(details.width > 0, "no \"Show Details\" button in the box");
    QVERIFY(display.Key(box, "Return"));
    QVERIFY(kvtest::WaitUntil([&] { return !display.IsMapped(box); }, std::chrono::seconds(10)));
    QVERIFY(desktop_test::StatusReads(display, run.window, "Stopped", "stopped"));
    QCOMPARE(run.program->Stop(SIGTERM, std::chrono::seconds(40)), 0);
}

// A check of these tests that fails keeps the screen as it is then and names
// the picture in its message (user_kit.h): what KeepScreensAtFailure gives.
void UserTest::aFailedCheckKeepsTheScreenAndNamesIt() {
    Display display(DesktopRun::Named("failure-shot"));
    QVERIFY2(display.ok(), display.error().c_str());
    const std::string said = Display::KeepScreensAtFailure();
    const std::string prefix = "the screen at this failure: ";
    QVERIFY2(said.rfind(prefix, 0) == 0, said.c_str());
    const std::string png = said.substr(prefix.size());
    QVERIFY2(png.rfind(display.ShotDir() + "/failure-shot-failure-", 0) == 0, png.c_str());
    struct stat st {};
    QVERIFY2(::stat(png.c_str(), &st) == 0 && st.st_size > 0, png.c_str());
}

QTEST_MAIN(UserTest)
#include "user_test.moc"
