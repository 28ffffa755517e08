// The desktop program end to end, as a user meets it on a machine with
// nothing set up yet. The program, the display fixture and the REST
// stand-in sit in one network namespace; a second one, joined to it as a
// LAN, holds the camera: the ONVIF device simulator (WS-Discovery, digest
// checks, its clock an hour ahead) whose stream is the RTSP server's moving
// ball with sound. The configuration names only the stand-in's API and a
// local view on 127.0.0.1 with a token.
//
// First run: the setup wizard opens by itself; the account page attaches
// the server at the stand-in; the camera list page lists the simulator
// once, by the name its scopes give; ticking it opens the device dialog,
// whose General page fills from the device; the Recording tab is set to
// continuous; the archive page proposes <work directory>/archive; after
// Finish the main window lists the camera, the status bar reads "Started"
// and the archive grows. Stopped from the toolbar, a double click on the
// camera opens its live picture; the archive manager lists the default
// archive. Started again, the local view lists the record the stop closed
// (a record is listed once its fragment closes: every 300 s or at a stop),
// and it plays in ffplay on the same display.
// Second run: no wizard, the server starts by itself and records on; the
// camera (the simulator and its stream) killed and started again leaves the
// server "Started" and only a gap in the records; closing the window keeps the tray icon and the
// recording; Exit with "Stop the video server and exit" ends with status
// 0; koravel-server on the same work directory plays the camera and lists
// both runs' records.
// Last, a new user whose cloud API goes down while the account page is
// filled in gets the network error in a box and stays on the page; with the
// API back, Next goes on.
//
// Every step is done with the mouse and keys (xdotool); every step's
// screenshot is kept and checked.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include <QCoreApplication>
#include <QDateTime>
#include <QTest>
#include <kvtest/cloud_rest.h>
#include <kvtest/display.h>
#include <kvtest/netns.h>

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

const char* const kServerAddress = "10.79.0.1";
const char* const kCameraAddress = "10.79.0.2";
const char* const kToken = "t0ken";
const char* const kCameraName = "Porch";

// The letters read of a text show <work directory>/archive: its last
// folders, each slash read as nothing or as one stray letter (the
// temporary folder's random name mixes up letters and digits; the whole
// path is compared where it is saved).
bool ShowsArchivePath(const std::string& letters) {
    const std::vector<std::string> folders = {"data", "koravelserver", "archive"};
    for (size_t at = letters.find(folders[0]); at != std::string::npos; at = letters.find(folders[0], at + 1)) {
        size_t end = at + folders[0].size();
        bool next = true;
        for (size_t f = 1; f < folders.size() && next; ++f) {
            const size_t found = letters.find(folders[f], end);
            next = found != std::string::npos && found <= end + 1;
            end = found + folders[f].size();
        }
        if (next) return true;
    }
    return false;
}

// The letters read hold the word with at most one letter read as another,
// left out or read in addition (text recognition takes a bold "e" for an "a"
// now and then, and runs a bold "l" into the "e" before it, the same on
// every screenshot of a window that does not change).
bool ReadsAbout(const std::string& letters, const std::string& word) {
    // Whether a and b differ by at most one such edit.
    const auto close = [](const std::string& a, const std::string& b) {
        size_t i = 0, j = 0;
        int edits = 0;
        while (i < a.size() && j < b.size() && edits <= 1) {
            if (a[i] == b[j]) {
                ++i, ++j;
                continue;
            }
            ++edits;
            if (a.size() > b.size())
                ++i;
            else if (a.size() < b.size())
                ++j;
            else
                ++i, ++j;
        }
        return edits + int(a.size() - i) + int(b.size() - j) <= 1;
    };
    for (size_t length = word.size() - 1; length <= word.size() + 1; ++length)
        for (size_t at = 0; at + length <= letters.size(); ++at)
            if (close(letters.substr(at, length), word)) return true;
    return false;
}

kvtest::NetNamespace* g_devices = nullptr;

std::string Out(const Home& home) { return kvtest::ReadFile(home.dir.file("qnorvik.out")); }

// Qt Test cuts a failure message short: the core's log and the program's
// output go to stderr whole.
void TellLogs(const Home& home) {
    std::fprintf(stderr, "--- camcore.log\n%s\n--- qnorvik.out\n%s\n", kvtest::ReadFile(home.WorkFile("camcore.log")).c_str(),
                 Out(home).c_str());
}

}  // namespace

class FirstRunsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void firstRunSetsTheCameraUp();
    void stoppedServerShowsTheCameraAndTheArchive();
    void recordPlaysInAPlayer();
    void secondRunRecordsOnAndHandsOverToTheServer();
    void standInDownOnTheAccountPageIsNamed();
    void cleanupTestCase();

private:
    std::string ListUrl() const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/archive/list?camera=" + std::to_string(camera_) +
               "&startTime=0&endTime=4102444800&authToken=" + kToken;
    }
    // The records /archive/list names now: start and end times (ms).
    std::vector<std::pair<int64_t, int64_t>> Records() const {
        std::string body;
        std::vector<std::pair<int64_t, int64_t>> records;
        if (desktop_test::HttpGet(ListUrl(), &body) != 200) return records;
        for (const Json::Value& r : desktop_test::ParseJson(body))
            if (r["duration"].asInt64() > 0)
                records.emplace_back(r["startTime"].asInt64(), r["startTime"].asInt64() + r["duration"].asInt64());
        return records;
    }

    bool RecordsOn(std::chrono::seconds within) const { return desktop_test::ArchiveGrows(*home_, within); }

    std::string TickTheCamera(unsigned long wizard);
    std::string ArchivePageShowsTheDefault(unsigned long wizard);

    std::unique_ptr<Display> display_;
    std::unique_ptr<Home> home_;
    std::unique_ptr<kvtest::CloudRestPeer> cloud_;
    std::unique_ptr<kvtest::RtspServer> rtsp_;
    std::unique_ptr<kvtest::OnvifDevice> onvif_;
    std::unique_ptr<kvtest::Process> program_;
    int port_ = 0;
    unsigned long window_ = 0;
    int camera_ = -1;
    int64_t firstRunEnded_ = 0;
    std::chrono::steady_clock::time_point recordingSince_;
};

void FirstRunsTest::initTestCase() {
    std::string why;
    QVERIFY2(kvtest::RtspServer::Available(&why), why.c_str());
    // The camera's host: the moving ball with sound, behind a login, and
    // the ONVIF device naming it.
    kvtest::RtspServerOptions stream;
    stream.user = "admin";
    stream.password = "secret";
    stream.netns = g_devices;
    stream.host = kCameraAddress;
    rtsp_.reset(new kvtest::RtspServer(stream));
    Json::Value device(Json::objectValue);
    device["users"]["admin"] = "secret";
    device["clockOffset"] = 3600;
    device["streamUri"] = rtsp_->Url("/live");
    device["information"]["model"] = "IPC-200";
    device["wsDiscovery"]["scopes"].append(std::string("onvif://www.onvif.org/name/") + kCameraName);
    device["wsDiscovery"]["scopes"].append("onvif://www.onvif.org/hardware/IPC-200");
    onvif_.reset(new kvtest::OnvifDevice(device.toStyledString(), *g_devices, kCameraAddress));

    Display::Options options;
    options.shotPrefix = "first-runs";
    display_.reset(new Display(options));
    QVERIFY2(display_->ok(), display_->error().c_str());
    cloud_.reset(new kvtest::CloudRestPeer(R"({"accounts": [{"login": "owner@example.com", "password": "p"}]})", false));
    home_.reset(new Home);
    port_ = kvtest::FreeTcpPort();
    Json::Value config(Json::objectValue);
    config["network"]["koravelApiUrl"] = cloud_->BaseUrl();
    config["localView"]["useLocalView"] = true;
    config["localView"]["address"] = "127.0.0.1";
    config["localView"]["streamerPort"] = port_;
    config["localView"]["passwordHash"] = kToken;
    home_->WriteConfig(config);
}

void FirstRunsTest::firstRunSetsTheCameraUp() {
    Display& display = *display_;
    Home& home = *home_;
    program_.reset(new kvtest::Process(Qnorvik(display, home), home.dir.file("qnorvik.out")));
    // 1. The wizard by itself.
    const unsigned long wizard = display.FindWindow("^Koravel Server setup wizard$", std::chrono::seconds(60));
    QVERIFY2(wizard != 0, Out(home).c_str());
    QCOMPARE(display.Title(wizard), std::string("Koravel Server setup wizard"));
    // 2-5, walked as a new configuration, with what each page must show.
    const std::string failed = desktop_test::WalkNewConfiguration(
        display, wizard, "owner@example.com", "Garage", [&](const std::string& title) -> std::string {
            if (title == "Connect your cameras")  // the stand-in logged the attach
                return kvtest::ReadFile(cloud_->dir() + "/requests.log").find("public/roster") != std::string::npos
                           ? std::string()
                           : "no attach at the stand-in";
            if (title == "Cameras") return TickTheCamera(wizard);
            if (title == "Archive settings") return ArchivePageShowsTheDefault(wizard);
            return std::string();
        });
    QVERIFY2(failed.empty(), failed.c_str());

    // 6. The main window: the camera under "IP cameras", "Started", and the
    // camera recorded.
    window_ = display.FindWindow("^Koravel Server$", std::chrono::seconds(60));
    QVERIFY2(window_ != 0, Out(home).c_str());
    const Rect wg = display.Geometry(window_);
    std::string tree;
    QVERIFY2(kvtest::WaitUntil(
                 [&] {
                     tree = Letters(display.Ocr(display.Screenshot("6-main"), Rect{wg.x, wg.y + 90, wg.width, 200},
                                                "6-main-tree"));
                     return tree.find("ipcameras") != std::string::npos && tree.find(Letters(kCameraName)) != std::string::npos;
                 },
                 std::chrono::seconds(30), std::chrono::milliseconds(500)),
             tree.c_str());
    QVERIFY(desktop_test::StatusReads(display, window_, "Started", "6-started"));
    Json::Value saved;
    QVERIFY2(kvtest::WaitUntil(
                 [&] {
                     saved = home.Config();
                     for (const Json::Value& c : saved["cameras"])
                         if (c["urlHigh"].asString().find(kCameraAddress) != std::string::npos) camera_ = c["id"].asInt();
                     return camera_ >= 0;
                 },
                 std::chrono::seconds(10), std::chrono::milliseconds(200)),
             kvtest::ReadFile(home.WorkFile("camcored.config")).c_str());
    // What the pages were given is what was saved.
    for (const Json::Value& c : saved["cameras"])
        if (c["id"].asInt() == camera_) QCOMPARE(c["recordType"].asString(), std::string("continuous"));
    QCOMPARE(saved["archive"]["path"].asString(), home.WorkFile("archive"));
    // A record is listed once its first fragment is closed (at most 300 s
    // on, or when the server stops); while it is open the archive's files
    // grow.
    const bool recording = RecordsOn(std::chrono::seconds(30));
    if (!recording) TellLogs(home);
    QVERIFY(recording);
    recordingSince_ = std::chrono::steady_clock::now();
}

// 3. The camera list: the simulator, found across the namespace boundary,
// listed once under its scopes' name. 4. Ticked: the device dialog, filled
// from the device once the login is given, set to record continuously.
// What failed, or empty.
std::string FirstRunsTest::TickTheCamera(unsigned long wizard) {
    const Display& display = *display_;
    const Rect g = display.Geometry(wizard);
    const std::string row = std::string(kCameraName) + " - IPC-200 (" + kCameraAddress + ")";
    std::string listed;
    Rect found;
    if (!kvtest::WaitUntil(
            [&] {
                const Image shot = display.Screenshot("3-cameras-searched");
                listed = Letters(display.Ocr(shot, g, "3-cameras-text"));
                found = display.FindText(shot, g, row, "3-cameras-row");
                return found.width > 0 && listed.find("detectedautomatically") != std::string::npos;
            },
            std::chrono::seconds(60), std::chrono::milliseconds(500)))
        return "the camera is not listed: " + listed;
    const std::string letters = Letters(row);
    if (listed.find(letters) != listed.rfind(letters)) return "the camera is listed twice: " + listed;

    display.Click(found.x + found.width / 2, found.y + found.height / 2);
    display.Key(wizard, "space");
    const unsigned long dialog = display.FindWindow("settings$", std::chrono::seconds(30));
    if (dialog == 0) return "no device dialog: " + Out(*home_);
    const Rect d = display.Geometry(dialog);
    // The password field is the row right above "Update configuration"
    // (its label reads badly), the user name's before it in the focus order.
    const Rect update = WaitForText(display, d, "Update configuration", "4-dialog");
    if (update.width == 0) return "no \"Update configuration\"";
    display.Click(d.x + d.width / 2, update.y + update.height / 2 - 34);
    display.Type(dialog, "secret");
    display.Key(dialog, "shift+Tab");
    display.Type(dialog, "admin");
    display.Screenshot("4-dialog-typed");
    display.Click(update.x + update.width / 2, update.y + update.height / 2);
    // The device's answers fill the page: its stream and the tabs of a
    // camera; every request came with a digest the device took, although
    // its clock is an hour ahead.
    const Rect tabs{d.x, d.y, d.width, 90};
    const Rect motion = WaitForText(display, tabs, "Motion detector", "4-dialog-updated");
    if (motion.width == 0) return "the device dialog did not fill: " + Out(*home_);
    if (onvif_->CountOps("GetStreamUri") < 1) return "no GetStreamUri at the device";
    for (const std::string& line : onvif_->LogLines())
        if (line.find("\"fault\"") != std::string::npos || line.find("\"refused\"") != std::string::npos)
            return "the device refused: " + line;
    // The Recording tab lies between General and Motion detector (its title
    // reads badly in the tab row).
    const Rect general = display.FindText(display.Screenshot("4-dialog-tabs"), tabs, "General", "4-dialog-tabs-text");
    if (general.width == 0) return "no General tab";
    display.Click((general.x + general.width + motion.x) / 2, motion.y + motion.height / 2);
    if (!ClickText(display, d, "Continuous", "4-recording-tab")) return "no \"Continuous\" on the Recording tab";
    display.Screenshot("4-recording-continuous");
    display.Key(dialog, "Return");  // OK is the default button
    if (!kvtest::WaitUntil([&] { return !display.IsMapped(dialog); }, std::chrono::seconds(20)))
        return "the device dialog stayed";
    display.Screenshot("4-ticked");
    return std::string();
}

// 5. The archive page proposes the default archive in the work directory;
// the folder is still to be made, and the page shows the space where it
// will be, not a fault. What failed, or empty.
std::string FirstRunsTest::ArchivePageShowsTheDefault(unsigned long wizard) {
    const Display& display = *display_;
    const Rect g = display.Geometry(wizard);
    std::string archive;
    if (!kvtest::WaitUntil(
            [&] {
                archive = Letters(display.Ocr(display.Screenshot("5-archive-path"), g, "5-archive-text"));
                return ShowsArchivePath(archive);
            },
            std::chrono::seconds(20), std::chrono::milliseconds(500)))
        return "no default archive path: " + archive;
    if (archive.find("gbavailable") == std::string::npos || archive.find("incorrect") != std::string::npos)
        return "the archive's space is not shown: " + archive;
    return std::string();
}

// 7. A listed record played from /flv/archive in ffplay on the same
// display: two screenshots of its window, the ball has moved.
void FirstRunsTest::recordPlaysInAPlayer() {
    QVERIFY(camera_ >= 0 && program_);
    Display& display = *display_;
    std::vector<std::pair<int64_t, int64_t>> records;
    const bool listed = kvtest::WaitUntil([&] { return !(records = Records()).empty(); }, std::chrono::seconds(30),
                                          std::chrono::milliseconds(500));
    if (!listed) TellLogs(*home_);
    QVERIFY(listed);
    // The longest: a start may also leave a record of a moment.
    const auto longest = *std::max_element(records.begin(), records.end(), [](const auto& a, const auto& b) {
        return a.second - a.first < b.second - b.first;
    });
    const std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/flv/archive?camera=" +
                            std::to_string(camera_) + "&startTime=" + std::to_string(longest.first) +
                            "&authToken=" + kToken;
    // Left of the main window, which would hide a part of it.
    kvtest::Process player(display.Command({"ffplay", "-hide_banner", "-window_title", "Record", "-left", "20", "-top", "60", "-an", url}),
                           home_->dir.file("ffplay.out"));
    const unsigned long w = display.FindWindow("^Record$", std::chrono::seconds(30));
    QVERIFY2(w != 0, kvtest::ReadFile(home_->dir.file("ffplay.out")).c_str());
    const bool moves = desktop_test::PictureMoves(display, display.Geometry(w), "7-record");
    if (!moves)
        std::fprintf(stderr, "--- the record: %lld ms\n--- ffplay.out\n%s\n", static_cast<long long>(longest.second - longest.first),
                     kvtest::ReadFile(home_->dir.file("ffplay.out")).c_str());
    QVERIFY(moves);
    player.Stop(SIGTERM, std::chrono::seconds(10));
    // The first run ends here: the program asked to go, as a logout does.
    QCOMPARE(program_->Stop(SIGTERM, std::chrono::seconds(40)), 0);
    firstRunEnded_ = QDateTime::currentMSecsSinceEpoch();
    program_.reset();
}

// 8. Stopped from the toolbar; the camera's live picture in a window of its
// own; the archive manager lists the default archive.
void FirstRunsTest::stoppedServerShowsTheCameraAndTheArchive() {
    QVERIFY(window_ != 0);
    Display& display = *display_;
    const Rect g = display.Geometry(window_);
    // The record this stop closes is the one played in a player later: long
    // enough to see its ball move there after the player's window opens,
    // however slowly.
    std::this_thread::sleep_until(recordingSince_ + std::chrono::seconds(30));
    QVERIFY(ClickText(display, Rect{g.x, g.y, g.width, 110}, "Stop", "8-toolbar"));
    QVERIFY(desktop_test::StatusReads(display, window_, "Stopped", "8-stopped"));

    const Rect item = WaitForText(display, Rect{g.x, g.y + 90, g.width, 300}, kCameraName, "8-tree");
    QVERIFY(item.width > 0);
    QVERIFY(display.Click(item.x + item.width / 2, item.y + item.height / 2, 1, true));
    const unsigned long preview = display.FindWindow(std::string("^") + kCameraName, std::chrono::seconds(30));
    QVERIFY(preview != 0);
    QCOMPARE(display.Title(preview), std::string(kCameraName) + " - IPC-200");
    // The picture fills the window but for its frame and the bottom row of
    // buttons.
    const Rect p = display.Geometry(preview);
    QVERIFY(desktop_test::PictureMoves(display, Rect{p.x + 14, p.y + 14, p.width - 28, p.height - 64}, "8-preview"));
    QVERIFY(display.Close(preview));
    QVERIFY(kvtest::WaitUntil([&] { return !display.IsMapped(preview); }, std::chrono::seconds(20)));

    QVERIFY(ClickText(display, Rect{g.x, g.y, g.width, 110}, "Settings", "8-toolbar-stopped"));
    const unsigned long settings = display.FindWindow("^Settings$", std::chrono::seconds(20));
    QVERIFY(settings != 0);
    // "Advanced settings..." ends the archive's space row (its text reads
    // badly beside a red space label).
    const Rect s = display.Geometry(settings);
    const Rect space = WaitForText(display, s, "GB available", "8-settings");
    QVERIFY(space.width > 0);
    QVERIFY(display.Click(s.x + s.width - 100, space.y + space.height / 2));
    const unsigned long manager = display.FindWindow("^Local archive manager$", std::chrono::seconds(20));
    QVERIFY(manager != 0);
    // The path column ends a path longer than it with "...": where the disk
    // has less room than the archive's size its warning icon takes room
    // too, and a long temporary folder leaves no room for the work
    // directory's name. Widened as a user does to read the whole path.
    const Rect m = display.Geometry(manager);
    QVERIFY(display.Place(manager, Rect{0, m.y, 1280, m.height}));
    // The one row's name and path are read each inside its cell, below the
    // header: read with the grid lines round them and the columns beside
    // them, the row came out garbled for some temporary folders' names.
    std::string name, path;
    QVERIFY2(kvtest::WaitUntil(
                 [&] {
                     const Image shot = display.Screenshot("8-manager");
                     const Rect w = display.Geometry(manager);
                     name = Letters(display.Ocr(shot, Rect{w.x + 41, w.y + 34, 137, 20}, "8-manager-name"));
                     path = Letters(display.Ocr(shot, Rect{w.x + 181, w.y + 34, w.width - 267, 20}, "8-manager-path"));
                     // The folder in red where the disk has less room than
                     // the archive's size reads worse: its last letters.
                     return name.find("localarchive") != std::string::npos && ReadsAbout(path, "avelserver");
                 },
                 std::chrono::seconds(20), std::chrono::milliseconds(500)),
             (name + " | " + path).c_str());
    QVERIFY(display.Key(manager, "Escape"));
    QVERIFY(kvtest::WaitUntil([&] { return !display.IsMapped(manager); }, std::chrono::seconds(10)));
    QVERIFY(display.Key(settings, "Escape"));
    QVERIFY(kvtest::WaitUntil([&] { return !display.IsMapped(settings); }, std::chrono::seconds(10)));
    // Started again from the toolbar.
    QVERIFY(ClickText(display, Rect{g.x, g.y, g.width, 110}, "Start", "8-toolbar-start"));
    QVERIFY(desktop_test::StatusReads(display, window_, "Started", "8-started-again"));
}

// The second run: no wizard, the server starts by itself and records on;
// the camera killed mid-recording and back at its address, the server
// stays "Started" and records again; the window closed, the tray icon and the recording stay; Exit with
// "Stop the video server and exit" ends with status 0. koravel-server on
// the same work directory plays the camera and lists both runs' records.
void FirstRunsTest::secondRunRecordsOnAndHandsOverToTheServer() {
    QVERIFY(firstRunEnded_ > 0);
    Display& display = *display_;
    Home& home = *home_;
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    program_.reset(new kvtest::Process(Qnorvik(display, home), home.dir.file("qnorvik-2.out")));
    window_ = display.FindWindow("^Koravel Server$", std::chrono::seconds(60));
    QVERIFY2(window_ != 0, kvtest::ReadFile(home.dir.file("qnorvik-2.out")).c_str());
    QVERIFY(display.Windows("^Koravel Server setup wizard$").empty());
    QVERIFY(desktop_test::StatusReads(display, window_, "Started", "9-started"));
    QVERIFY(RecordsOn(std::chrono::seconds(30)));

    // The camera killed mid-recording (the ONVIF simulator and its stream)
    // and started again at its address: the state stays "Started" and the
    // camera records again.
    kvtest::RtspServerOptions stream;
    stream.user = "admin";
    stream.password = "secret";
    stream.netns = g_devices;
    stream.host = kCameraAddress;
    stream.port = rtsp_->port();
    const auto streamEnds = [&] {
        const std::string log = kvtest::ReadFile(home.WorkFile("camcore.log"));
        int n = 0;
        for (size_t at = log.find("the RTSP session with "); at != std::string::npos;
             at = log.find("the RTSP session with ", at + 1))
            ++n;
        return n;
    };
    const int endsBefore = streamEnds();
    const qint64 killed = QDateTime::currentMSecsSinceEpoch();
    onvif_->Kill();
    rtsp_->Kill();
    rtsp_.reset();
    // The core saw the stream end; the server is still "Started".
    QVERIFY(kvtest::WaitUntil([&] { return streamEnds() > endsBefore; }, std::chrono::seconds(30)));
    QVERIFY(desktop_test::StatusReads(display, window_, "Started", "9-camera-killed"));
    // Taken before the stream is back: the core may reconnect and begin a
    // record while the simulator is still starting.
    const qint64 restarted = QDateTime::currentMSecsSinceEpoch();
    rtsp_.reset(new kvtest::RtspServer(stream));
    onvif_->StartAgain();
    QVERIFY(desktop_test::StatusReads(display, window_, "Started", "9-camera-back"));
    QVERIFY(RecordsOn(std::chrono::seconds(60)));

    // Closed: the window goes, the tray icon and the recording stay.
    QCOMPARE(display.TrayIconCount(), 1);
    QVERIFY(display.Close(window_));
    QVERIFY(kvtest::WaitUntil([&] { return !display.IsMapped(window_); }, std::chrono::seconds(10)));
    display.Screenshot("9-closed");
    QVERIFY(program_->Running());
    QCOMPARE(display.TrayIconCount(), 1);
    QVERIFY(RecordsOn(std::chrono::seconds(30)));

    // Exit from the tray menu, and the question answered.
    QVERIFY(desktop_test::ExitFromTray(display, window_, "9-"));
    QCOMPARE(program_->Wait(std::chrono::seconds(40)), 0);
    program_.reset();
    display.Screenshot("9-ended");

    // The headless server on the same work directory.
    kvtest::Process server({"env", home.Env()[0], home.Env()[1], home.Env()[2], KORAVEL_SERVER_BIN},
                           home.dir.file("server.out"));
    QVERIFY(kvtest::WaitForServerPort(server, port_));
    QVERIFY(kvtest::WaitUntil([&] { return desktop_test::PlaysLive(port_, kToken, camera_); }, std::chrono::seconds(60),
                              std::chrono::seconds(1)));
    // Both runs' records; in the second, only the camera's gap is missing:
    // a record ends about when it was killed, the next begins after it was
    // back, and none lies between.
    std::vector<std::pair<int64_t, int64_t>> records;
    std::string seen;
    QVERIFY2(kvtest::WaitUntil(
                 [&] {
                     records = Records();
                     bool first = false, beforeGap = false, afterGap = false, inGap = false;
                     seen.clear();
                     for (const auto& r : records) {
                         seen += std::to_string(r.first) + "-" + std::to_string(r.second) + " ";
                         first = first || r.first < firstRunEnded_;
                         beforeGap = beforeGap || (r.first >= started && r.second > killed - 10000 && r.second <= killed + 5000);
                         afterGap = afterGap || (r.first >= restarted && r.first < restarted + 60000);
                         inGap = inGap || (r.first > killed + 5000 && r.first < restarted);
                     }
                     return first && beforeGap && afterGap && !inGap;
                 },
                 std::chrono::seconds(30), std::chrono::milliseconds(500)),
             qPrintable(QString("killed %1, back %2: %3").arg(killed).arg(restarted).arg(QString::fromStdString(seen))));
    QCOMPARE(server.Stop(SIGTERM, std::chrono::seconds(30)), 0);
}

// A new user whose cloud API goes down while the account page is filled
// in: Next shows the network error in a box, and the wizard stays on the
// page; with the API back, Next goes on.
void FirstRunsTest::standInDownOnTheAccountPageIsNamed() {
    Display& display = *display_;
    program_.reset();
    home_.reset();
    cloud_.reset(new kvtest::CloudRestPeer(R"({"accounts": [{"login": "late@example.com", "password": "p"}]})", false));
    home_.reset(new Home);
    Home& home = *home_;
    Json::Value config(Json::objectValue);
    config["network"]["koravelApiUrl"] = cloud_->BaseUrl();
    home.WriteConfig(config);
    program_.reset(new kvtest::Process(Qnorvik(display, home), home.dir.file("qnorvik.out")));
    const unsigned long wizard = display.FindWindow("^Koravel Server setup wizard$", std::chrono::seconds(60));
    QVERIFY2(wizard != 0, Out(home).c_str());
    const Rect g = display.Geometry(wizard);
    const Rect header{g.x, g.y, g.width, 130};
    QVERIFY(WaitForText(display, g, "cloud video monitoring service", "10-welcome").width > 0);
    display.Key(wizard, "Return");
    QVERIFY(WaitForText(display, header, "Choose setup option", "10-master").width > 0);
    display.Key(wizard, "Return");  // New configuration
    QVERIFY(WaitForText(display, header, "Your Koravel account", "10-account").width > 0);
    display.Type(wizard, "late@example.com");
    display.Key(wizard, "Tab");
    display.Type(wizard, "Shed");
    cloud_->Close();
    display.Key(wizard, "Return");

    const unsigned long box = desktop_test::WaitForBox(display, wizard);
    QVERIFY2(box != 0, Out(home).c_str());
    const std::string text = Letters(display.Ocr(display.Screenshot("10-network-error"), display.Geometry(box),
                                                 "10-network-error-text"));
    QVERIFY2(text.find("networkconnectionerror") != std::string::npos, text.c_str());
    QVERIFY(display.Key(box, "Return"));
    QVERIFY(kvtest::WaitUntil([&] { return !display.IsMapped(box); }, std::chrono::seconds(10)));
    QVERIFY(display.IsMapped(wizard));
    QVERIFY(WaitForText(display, header, "Your Koravel account", "10-account-again").width > 0);

    cloud_->Reopen();
    display.Key(wizard, "Return");
    QVERIFY(WaitForText(display, header, "Connect your cameras", "10-check-cameras").width > 0);
    QVERIFY(kvtest::ReadFile(cloud_->dir() + "/requests.log").find("public/roster") != std::string::npos);
    QVERIFY(display.Close(wizard));
}

void FirstRunsTest::cleanupTestCase() {
    if (program_ && program_->Running()) program_->Stop(SIGTERM, std::chrono::seconds(40));
    program_.reset();
    home_.reset();
    cloud_.reset();
    display_.reset();
    onvif_.reset();
    rtsp_.reset();
}

int main(int argc, char** argv) {
    kvtest::NetNamespace server, devices;
    kvtest::LinkNamespaces(server, std::string(kServerAddress) + "/24", devices,
                           {std::string(kCameraAddress) + "/24"});
    g_devices = &devices;
    // Every process the test starts from here on is born in the server's
    // namespace: the display, the stand-in, qnorvik, ffplay and curl.
    server.Enter();
    QCoreApplication app(argc, argv);
    FirstRunsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "first_runs_e2e_test.moc"
