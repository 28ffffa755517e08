// A new user without the maker's cloud, on the display fixture: the only
// configuration names a cloud API on a loopback port where nothing listens
// (no test reaches the real cloud), and the camera is the RTSP server's
// moving ball on loopback.
//
// First run: the wizard's account page goes on with "Use without an
// account"; on the camera list page "Add IP camera" opens the device
// dialog, where the camera's user name and password are typed first, then
// its URL (without them) key by key into the substreams editor's "High:"
// field; the form still shows the user name after the editor, and the
// Recording tab is set to continuous; the archive page keeps its default;
// Finish has no account to sign in to. The main window lists the camera
// and says "Started"; camcored.config holds the URL as typed with the
// user name and password in it and in the form's fields, and local view on
// 127.0.0.1 with a token; Help, "Local
// address..." shows the live and preview addresses, and the live one plays
// in ffprobe while the archive grows.
// Then, as after a logout and a login: Exit ("Stop the video server and
// exit") ends with 0; the login entry that the program wrote runs it with
// --hide-main-window: the server starts with no window and records; a
// second qnorvik brings the first one's window up and ends with 0.
#include <signal.h>

#include <chrono>
#include <memory>
#include <regex>

#include <QCoreApplication>
#include <QTest>
#include <kvtest/display.h>

#include "user_kit.h"

using desktop_test::ClickText;
using desktop_test::Home;
using desktop_test::Letters;
using desktop_test::WaitForText;
using kvtest::Display;
using kvtest::Image;
using kvtest::Rect;

namespace {

// The port a first start takes when it is free.
constexpr int kFirstStartPort = 8080;
const char* const kCameraName = "Bars";
// The camera asks for them (401 without).
const char* const kCameraUser = "admin";
const char* const kCameraPassword = "secret";

}  // namespace

class NewUserTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void withoutAnAccountTheCameraRecords();
    void atLoginTheServerRecordsWithoutAWindow();
    void cleanupTestCase();

private:
    std::string Out(const std::string& name) const { return kvtest::ReadFile(home_->dir.file(name)); }
    // The core's log from `from` on holds the text (the log is kept across runs).
    bool LogAfter(size_t from, const std::string& text) const {
        return kvtest::ReadFile(home_->WorkFile("camcore.log")).find(text, from) != std::string::npos;
    }
    // Qt Test cuts a failure message short: the core's log and the
    // program's output go to stderr whole.
    void TellLogs() const {
        std::fprintf(stderr, "--- camcore.log\n%s\n--- first.out\n%s\n",
                     kvtest::ReadFile(home_->WorkFile("camcore.log")).c_str(), Out("first.out").c_str());
    }
    size_t LogSize() const { return kvtest::ReadFile(home_->WorkFile("camcore.log")).size(); }
    bool RecordsOn(std::chrono::seconds within) const { return desktop_test::ArchiveGrows(*home_, within); }
    std::string AddTheCameraByHand(unsigned long wizard);

    std::unique_ptr<Display> display_;
    std::unique_ptr<Home> home_;
    std::unique_ptr<kvtest::RtspServer> rtsp_;
    std::unique_ptr<kvtest::Process> program_;
    std::unique_ptr<kvtest::PortHold> portHold_;  // the program's port while it is not running
    std::string typed_;
    int port_ = 0;
    std::string token_;
    int camera_ = -1;
};

void NewUserTest::initTestCase() {
    std::string why;
    QVERIFY2(kvtest::RtspServer::Available(&why), why.c_str());
    kvtest::RtspServerOptions camera;
    camera.user = kCameraUser;
    camera.password = kCameraPassword;
    rtsp_.reset(new kvtest::RtspServer(camera));
    typed_ = rtsp_->Url("/live");
    Display::Options options;
    options.shotPrefix = "new-user";
    display_.reset(new Display(options));
    QVERIFY2(display_->ok(), display_->error().c_str());
    home_.reset(new Home);
    Json::Value config(Json::objectValue);
    config["network"]["koravelApiUrl"] = "http://127.0.0.1:" + std::to_string(kvtest::FreeTcpPort()) + "/";
    home_->WriteConfig(config);
}

void NewUserTest::withoutAnAccountTheCameraRecords() {
    Display& display = *display_;
    Home& home = *home_;
    // The account page picks the port a first start picks (8080 when free):
    // one such start at a time across the test processes, until it listens,
    // or, as here through the whole wizard, 8080 held meanwhile.
    std::unique_ptr<kvtest::FirstStartElsewhere> firstStart(new kvtest::FirstStartElsewhere);
    program_.reset(new kvtest::Process(desktop_test::Qnorvik(display, home), home.dir.file("first.out")));
    const unsigned long wizard = display.FindWindow("^Koravel Server setup wizard$", std::chrono::seconds(60));
    QVERIFY2(wizard != 0, Out("first.out").c_str());
    const Rect g = display.Geometry(wizard);
    const Rect header{g.x, g.y, g.width, 130};
    QVERIFY(WaitForText(display, g, "cloud video monitoring service", "1-welcome").width > 0);
    QVERIFY(display.Key(wizard, "Return"));
    QVERIFY(WaitForText(display, header, "Choose setup option", "1-master").width > 0);
    QVERIFY(display.Key(wizard, "Return"));  // New configuration
    QVERIFY(WaitForText(display, header, "Your Koravel account", "2-account").width > 0);
    QVERIFY(ClickText(display, g, "Use without an account", "2-account-buttons"));
    QVERIFY(WaitForText(display, header, "Connect your cameras", "3-check-cameras").width > 0);
    QVERIFY(display.Key(wizard, "Return"));
    QVERIFY(WaitForText(display, header, "Cameras", "4-cameras").width > 0);
    const std::string failed = AddTheCameraByHand(wizard);
    QVERIFY2(failed.empty(), failed.c_str());
    QVERIFY(display.Key(wizard, "alt+n"));
    QVERIFY(WaitForText(display, header, "Archive settings", "6-archive").width > 0);
    QVERIFY(display.Key(wizard, "Return"));
    // On a disk with less room than the default size the page asks first.
    QVERIFY(kvtest::WaitUntil(
        [&] {
            for (unsigned long box : display.Windows("^Koravel Server$"))
                if (box != wizard && display.IsMapped(box)) display.Key(box, "alt+y");
            return display.FindText(display.Screenshot("7-finish"), header, "Installation completed", "7-finish-text")
                       .width > 0;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(300)));
    // No account: nothing to sign in to.
    const std::string finish = Letters(display.Ocr(display.Screenshot("7-finish-page"), g, "7-finish-page-text"));
    QVERIFY2(finish.find("systemstartup") != std::string::npos, finish.c_str());
    QVERIFY2(finish.find("signin") == std::string::npos, finish.c_str());
    QVERIFY(display.Key(wizard, "Return"));

    // The main window: the camera, "Started".
    unsigned long window = 0;
    QVERIFY(kvtest::WaitUntil(
        [&] {
            for (unsigned long w : display.Windows("^Koravel Server$"))
                if (display.IsMapped(w) && display.Geometry(w).height >= 400) window = w;
            return window != 0;
        },
        std::chrono::seconds(60)));
    const Rect wg = display.Geometry(window);
    QVERIFY(WaitForText(display, Rect{wg.x, wg.y + 90, wg.width, 200}, kCameraName, "8-main-tree").width > 0);
    const bool started = desktop_test::StatusReads(display, window, "Started", "8-started");
    if (!started) TellLogs();
    QVERIFY(started);
    firstStart.reset();

    // Saved: the URL as typed with the user name and password typed before
    // it (which the server asks the camera with), and those in the form's
    // own fields; local view on loopback with a token, no account.
    const Json::Value saved = home.Config();
    for (const Json::Value& c : saved["cameras"])
        if (c["name"].asString() == kCameraName) {
            QCOMPARE(c["urlHigh"].asString(), rtsp_->Url("/live", kCameraUser, kCameraPassword));
            QCOMPARE(c["gui"]["desktop"]["user"].asString(), std::string(kCameraUser));
            QCOMPARE(c["gui"]["desktop"]["password"].asString(), std::string(kCameraPassword));
            QCOMPARE(c["recordType"].asString(), std::string("continuous"));
            camera_ = c["id"].asInt();
        }
    QVERIFY2(camera_ >= 0, saved.toStyledString().c_str());
    const Json::Value& lv = saved["localView"];
    QVERIFY(lv["useLocalView"].asBool());
    QCOMPARE(lv["address"].asString(), std::string("127.0.0.1"));
    port_ = lv["streamerPort"].asInt();
    token_ = lv["passwordHash"].asString();
    QVERIFY2(std::regex_match(token_, std::regex("[0-9a-f]{32}")), token_.c_str());
    QCOMPARE(saved["account"]["uin"].asInt64(), Json::Int64(0));

    // Help, "Local address...": the addresses of that port and camera.
    QVERIFY(display.Key(window, "alt+h"));
    QVERIFY(display.Key(window, "l"));
    const unsigned long addresses = display.FindWindow("^Local address$", std::chrono::seconds(20));
    QVERIFY(addresses != 0);
    const std::string shown =
        Letters(display.Ocr(display.Screenshot("9-local-address"), display.Geometry(addresses), "9-local-address-text"));
    // Words apart from slashes, which read as anything beside a letter; the
    // window test compares the dialog's text whole.
    const std::string name = Letters(kCameraName);
    for (const std::string& part : {"livevideoof" + name + "flvhttp127001" + std::to_string(port_),
                                    "previewof" + name + "jpeghttp127001" + std::to_string(port_), std::string("authtoken")})
        QVERIFY2(shown.find(part) != std::string::npos, (part + " in: " + shown).c_str());
    QVERIFY(display.Key(addresses, "Escape"));
    QVERIFY(kvtest::WaitUntil([&] { return !display.IsMapped(addresses); }, std::chrono::seconds(10)));
    QVERIFY(desktop_test::PlaysLive(port_, token_, camera_));
    QVERIFY(RecordsOn(std::chrono::seconds(30)));

    // Exit: the program ends with 0, as at a logout. Its port stays held for
    // the start at login: a first start of another test meanwhile (8080 when
    // free) or a test's free port would take it, and that start then fails
    // on it, as it should.
    {
        std::unique_ptr<kvtest::FirstStartLock> noFirstStartMeanwhile;
        if (port_ == kFirstStartPort) noFirstStartMeanwhile.reset(new kvtest::FirstStartLock);
        QVERIFY(desktop_test::ExitFromTray(display, window, "10-"));
        QCOMPARE(program_->Wait(std::chrono::seconds(60)), 0);
        portHold_.reset(new kvtest::PortHold(port_));
        QVERIFY(portHold_->held());
    }
    program_.reset();
}

// 5. "Add IP camera": the name, the user name and password, then the URL
// typed key by key into the substreams editor's "High:" field (the "..."
// right of the URL row), recorded continuously. What failed, or empty.
std::string NewUserTest::AddTheCameraByHand(unsigned long wizard) {
    const Display& display = *display_;
    const Rect g = display.Geometry(wizard);
    if (!kvtest::WaitUntil(
            [&] {
                const Image shot = display.Screenshot("5-cameras-searched");
                return display.FindText(shot, g, "detected automatically", "5-cameras-found").width > 0 ||
                       display.FindText(shot, g, "No devices could be found", "5-cameras-none").width > 0;
            },
            std::chrono::seconds(60), std::chrono::milliseconds(500)))
        return "the camera search did not end";
    if (!ClickText(display, g, "Add IP camera", "5-add")) return "no \"Add IP camera\"";
    const unsigned long dialog = display.FindWindow("^Camera settings$", std::chrono::seconds(30));
    if (dialog == 0) return "no device dialog: " + Out("first.out");
    const Rect d = display.Geometry(dialog);
    // The name field has the focus.
    display.Key(dialog, "ctrl+a");
    display.Type(dialog, kCameraName);
    const Rect url = WaitForText(display, d, "URL", "5-dialog");
    if (url.width == 0) return "no URL row";
    // The rows URL, IP, Username and Password are evenly spaced, their
    // fields in the dialog's middle; the labels read alone (with the fields
    // the grid is not read, and "Username" reads as anything).
    const Rect labels{d.x, url.y - 8, d.width / 4, 160};
    const Rect password = WaitForText(display, labels, "Password", "5-labels");
    if (password.width == 0) return "no Password row";
    const int pitch = (password.y - url.y) / 3;
    const int userY = url.y + url.height / 2 + 2 * pitch, passwordY = url.y + url.height / 2 + 3 * pitch;
    display.Click(d.x + d.width / 2, userY);
    display.Type(dialog, kCameraUser);
    display.Click(d.x + d.width / 2, passwordY);
    display.Type(dialog, kCameraPassword);
    // The edit button is the last on the row, 50 pixels in from the
    // dialog's right edge; its arrow part (a menu) is right of that.
    display.Click(d.x + d.width - 50, url.y + url.height / 2);
    const unsigned long editor = display.FindWindow("^Substreams editor$", std::chrono::seconds(20));
    if (editor == 0) return "no substreams editor";
    display.Type(editor, typed_);
    const Rect e = display.Geometry(editor);
    const std::string high = Letters(display.Ocr(display.Screenshot("5-editor-typed"), Rect{e.x, e.y, e.width, 40}, "5-editor-high"));
    // Read back roughly (a slash beside a letter reads as anything): the
    // saved configuration is compared whole.
    if (high.find("highrtsp127001") == std::string::npos) return "the editor shows: " + high;
    display.Key(editor, "Return");
    if (!kvtest::WaitUntil([&] { return !display.IsMapped(editor); }, std::chrono::seconds(20))) return "the editor stayed";
    // The form shows the user name the camera is saved with.
    const std::string shown = Letters(display.Ocr(display.Screenshot("5-username-after"),
                                                  Rect{d.x, userY - pitch / 2, d.width, pitch}, "5-username-after-text"));
    if (shown.find(kCameraUser) == std::string::npos) return "the Username field after the editor: " + shown;
    // The tab row's first tabs alone, below the name: read with the
    // dialog's other rows, or with every tab of the row, its words run
    // together.
    if (!ClickText(display, Rect{d.x, d.y + 38, d.width * 3 / 5, 40}, "Recording", "5-dialog-tabs"))
        return "no Recording tab";
    if (!ClickText(display, d, "Continuous", "5-recording-tab")) return "no \"Continuous\" on the Recording tab";
    display.Key(dialog, "Return");
    if (!kvtest::WaitUntil([&] { return !display.IsMapped(dialog); }, std::chrono::seconds(20)))
        return "the device dialog stayed";
    if (WaitForText(display, g, kCameraName, "5-listed").width == 0) return "the camera is not listed";
    return std::string();
}

void NewUserTest::atLoginTheServerRecordsWithoutAWindow() {
    QVERIFY(camera_ >= 0);
    Display& display = *display_;
    Home& home = *home_;
    // What the login runs: the entry the program wrote.
    const std::string entry = kvtest::ReadFile(home.dir.file("config/autostart/koravel-server.desktop"));
    QVERIFY2(entry.find(" --hide-main-window") != std::string::npos, entry.c_str());
    std::vector<std::string> login = desktop_test::Qnorvik(display, home);
    login.push_back("--hide-main-window");
    const size_t started = LogSize();
    program_.reset(new kvtest::Process(login, home.dir.file("login.out")));
    // Started, or stopped again: a start that failed.
    QVERIFY(kvtest::WaitUntil(
        [&] { return LogAfter(started, "ChangeServerState to: 2") || LogAfter(started, "ChangeServerState to: 0"); },
        std::chrono::seconds(90)));
    const bool up = LogAfter(started, "ChangeServerState to: 2");
    if (!up) TellLogs();
    QVERIFY2(up, Out("login.out").c_str());
    portHold_.reset();  // the server listens on it
    for (unsigned long w : display.Windows("^Koravel Server$")) QVERIFY(!display.IsMapped(w));
    display.Screenshot("11-login-no-window");
    QVERIFY(RecordsOn(std::chrono::seconds(30)));
    QVERIFY(desktop_test::PlaysLive(port_, token_, camera_));

    // A second start brings the window up and ends.
    kvtest::Process second(desktop_test::Qnorvik(display, home), home.dir.file("second.out"));
    QCOMPARE(second.Wait(std::chrono::seconds(30)), 0);
    unsigned long window = 0;
    QVERIFY2(kvtest::WaitUntil(
                 [&] {
                     for (unsigned long w : display.Windows("^Koravel Server$"))
                         if (display.IsMapped(w)) window = w;
                     return window != 0;
                 },
                 std::chrono::seconds(20)),
             Out("second.out").c_str());
    QVERIFY(desktop_test::StatusReads(display, window, "Started", "12-raised"));
    QVERIFY(program_->Running());
    QCOMPARE(program_->Stop(SIGTERM, std::chrono::seconds(40)), 0);
    program_.reset();
}

void NewUserTest::cleanupTestCase() {
    if (program_) program_->Stop(SIGTERM, std::chrono::seconds(40));
    program_.reset();
    display_.reset();
}

QTEST_MAIN(NewUserTest)
#include "new_user_e2e_test.moc"
