// The desktop program under pressure, as a user meets it on the display
// fixture: each cloud call (the settings' link, the wizard's sign-up, attach
// and restore sign-in) waits
// on the REST stand-in answering a byte a second while a click on Cancel
// is timed, and the wait is shown; a second start raises the window while
// 2,000 connections are held on the instance socket, and the program's
// descriptors stay few.
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include <QDir>
#include <QTest>
#include <json/value.h>
#include <kvtest/cloud_rest.h>
#include <kvtest/display.h>

#include "startup/InstanceChannel.h"
#include "user_kit.h"

using desktop_test::ClickText;
using desktop_test::Home;
using desktop_test::Qnorvik;
using desktop_test::WaitForText;
using kvtest::Display;
using kvtest::Rect;

namespace {

// A cloud call ends on its own 12 s after its request began, and then shows
// its error in a box of its own (over the window, with the same title as the
// wizard's question): a click meant for the wait must land well inside that,
// so between the request and the click a test does only what takes a few
// milliseconds (X queries and grabs, no text reading), and reads the wait's
// text afterwards from what was on the screen.
//
// A click answered: far below the 12 s a cloud call may take, which a
// window that waits on it on its own thread froze for; a busy machine
// answers within it.
constexpr long kClickBoundMs = 4000;

// A stop that aborts the cloud call ends the program within a second; one
// that waits for it ends with the call's 12 s. A busy machine stays far
// below this.
constexpr long kStopBeforeRequestEndMs = 8000;

Display::Options Named(const std::string& prefix) {
    Display::Options options;
    options.shotPrefix = prefix;
    return options;
}

bool Requested(const kvtest::CloudRestPeer& peer, const std::string& path) {
    return kvtest::WaitUntil(
        [&] { return kvtest::ReadFile(peer.dir() + "/requests.log").find(path) != std::string::npos; },
        std::chrono::seconds(20), std::chrono::milliseconds(20));
}

// Milliseconds from a click at the middle of `at` until `answered` holds
// (-1: not within 30 s).
long TimedClick(const Display& display, const Rect& at, const std::function<bool()>& answered) {
    const auto start = std::chrono::steady_clock::now();
    if (!display.Click(at.x + at.width / 2, at.y + at.height / 2)) return -1;
    if (!kvtest::WaitUntil(answered, std::chrono::seconds(30), std::chrono::milliseconds(10))) return -1;
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// A first run whose configuration names only the stand-in's API, up to its
// setup wizard.
struct FirstRun {
    FirstRun(const Display& display, const kvtest::CloudRestPeer& peer) : display(display) {
        Json::Value config(Json::objectValue);
        config["network"]["koravelApiUrl"] = peer.BaseUrl();
        home.WriteConfig(config);
        program.reset(new kvtest::Process(Qnorvik(display, home), home.dir.file("qnorvik.out")));
        wizard = display.FindWindow("^Koravel Server setup wizard$", std::chrono::seconds(60));
        g = display.Geometry(wizard);
        header = Rect{g.x, g.y, g.width, 130};
    }
    std::string Out() const { return kvtest::ReadFile(home.dir.file("qnorvik.out")); }

    // The new configuration's account page: the e-mail, a location, Return
    // (`filled`: the wizard just before it).
    bool AttachAs(const std::string& email) {
        if (WaitForText(display, g, "cloud video monitoring service", "welcome").width == 0) return false;
        display.Key(wizard, "Return");
        if (WaitForText(display, header, "Choose setup option", "master").width == 0) return false;
        display.Key(wizard, "Return");
        if (WaitForText(display, header, "Your Koravel account", "account").width == 0) return false;
        display.Type(wizard, email);
        display.Key(wizard, "Tab");
        display.Type(wizard, "Garage");
        filled = Settled(Body());
        return !filled.empty() && display.Key(wizard, "Return");
    }

    // The wizard once it is drawn: the same in two grabs apart in `area`
    // (in the wizard; the step dots of its header may move, a page's
    // picture too), and taken by `wanted` when given. Grabs only (a few ms
    // each), up to 10 s; empty when it never was.
    kvtest::Image Settled(const Rect& area, const std::function<bool(const kvtest::Image&)>& wanted = {}) const {
        kvtest::Image shown, last;
        const bool settled = kvtest::WaitUntil(
            [&] {
                shown = display.Grab(g);
                const bool same = !last.empty() && Display::Difference(last, shown, area) == 0;
                last = shown;
                return same && (!wanted || wanted(shown));
            },
            std::chrono::seconds(10), std::chrono::milliseconds(100));
        return settled ? shown : kvtest::Image();
    }
    // The wizard once `area` has changed from `before` (by far more than a
    // caret's blink or a typed letter) and is drawn so.
    kvtest::Image Changed(const kvtest::Image& before, const Rect& area) const {
        return Settled(area, [&](const kvtest::Image& shown) { return Display::Difference(before, shown, area) > 0.01; });
    }
    // Below the header.
    Rect Body() const { return Rect{0, 130, g.width, g.height - 130}; }
    // The line below the header that the restore's sign-in page says what
    // it does in.
    Rect InfoLine() const { return Rect{0, 125, g.width, 50}; }

    // Milliseconds from a click on the wizard's Cancel (the button at its
    // bottom right) to its question "Stop the setup process?".
    long CancelAnsweredMs() {
        const Rect cancel{g.x + g.width - 85, g.y + g.height - 38, 75, 26};
        return TimedClick(display, cancel, [&] {
            for (unsigned long w : display.Windows("^Koravel Server$"))
                if (display.IsMapped(w)) question = w;
            return question != 0;
        });
    }
    // Yes to the question, until the wizard has ended; the program goes on
    // to its main window (a stop signal on the way there ends it cleanly).
    bool StopTheSetup() {
        display.Screenshot("stop-question");
        if (!display.Key(question, "alt+y")) return false;
        return kvtest::WaitUntil([&] { return desktop_test::LogHas(home, "the setup wizard was cancelled"); },
                                 std::chrono::seconds(30));
    }

    const Display& display;
    Home home;
    std::unique_ptr<kvtest::Process> program;
    unsigned long wizard = 0, question = 0;
    Rect g, header;
    kvtest::Image filled;
};

int Descriptors(int pid) {
    QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    return fds.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size();
}

}  // namespace

class PressureUserTest : public QObject {
    Q_OBJECT

private slots:
    void settingsLinkAnswersCancelWhileTheCloudTrickles();
    void signUpAnswersCancelWhileTheCloudTrickles();
    void accountPagesAnswerWhileTheCloudTrickles();
    void stopSignalEndsTheWizardWhileTheCloudTrickles();
    void secondStartRaisesTheWindowPastHeldConnections();
};

void PressureUserTest::settingsLinkAnswersCancelWhileTheCloudTrickles() {
    Display display(Named("pressure-link"));
    QVERIFY2(display.ok(), display.error().c_str());
    kvtest::CloudRestPeer peer(R"({"accounts": [{"login": "user@example.com", "password": "p"}],
                                   "faults": {"POST public/roster": [{"trickle": 1}]}})",
                               false);
    Home home;
    Json::Value config = desktop_test::UserConfig(kvtest::FreeTcpPort(), "t0ken");
    config["network"]["koravelApiUrl"] = peer.BaseUrl();
    home.WriteConfig(config);
    kvtest::Process program(Qnorvik(display, home), home.dir.file("qnorvik.out"));
    const unsigned long window = display.FindWindow("^Koravel Server$", std::chrono::seconds(60));
    QVERIFY2(window != 0, kvtest::ReadFile(home.dir.file("qnorvik.out")).c_str());
    const Rect g = display.Geometry(window);
    // The settings open with the server stopped.
    QVERIFY(desktop_test::StatusReads(display, window, "Started", "started"));
    QVERIFY(ClickText(display, Rect{g.x, g.y, g.width, 110}, "Stop", "toolbar"));
    QVERIFY(desktop_test::StatusReads(display, window, "Stopped", "stopped"));
    QVERIFY(ClickText(display, Rect{g.x, g.y, g.width, 110}, "Settings", "toolbar"));
    const unsigned long settings = display.FindWindow("^Settings$", std::chrono::seconds(20));
    QVERIFY(settings != 0);
    QVERIFY(ClickText(display, display.Geometry(settings), "Link server to my account", "settings"));
    const unsigned long dialog = display.FindWindow("^Personalization$", std::chrono::seconds(20));
    QVERIFY(dialog != 0);
    display.Screenshot("link-dialog");
    const int idleHeight = display.Geometry(dialog).height;
    QVERIFY(display.Key(dialog, "Return"));  // Link
    QVERIFY(Requested(peer, "public/roster"));

    // The dialog grows by a line that says it waits; once it has, and is
    // drawn at its new size (two grabs apart are the same, its buttons at
    // their new place), its Cancel (at the bottom right) closes it at once.
    Rect d;
    kvtest::Image shown, last;
    QVERIFY2(kvtest::WaitUntil(
                 [&] {
                     d = display.Geometry(dialog);
                     if (d.height <= idleHeight) return false;
                     shown = display.Grab(d);
                     const Rect all{0, 0, d.width, d.height};
                     const bool settled = last.width == shown.width && last.height == shown.height &&
                                          Display::Difference(last, shown, all) == 0 &&
                                          Display::HasDetail(shown, Rect{d.width - 80, d.height - 36, 70, 26});
                     last = shown;
                     return settled;
                 },
                 std::chrono::seconds(10), std::chrono::milliseconds(100)),
             "the dialog did not grow by its wait");
    const Rect cancel{d.x + d.width - 80, d.y + d.height - 36, 70, 26};
    const long ms = TimedClick(display, cancel, [&] { return !display.IsMapped(dialog); });
    display.Keep(shown, "link-cancel");
    qInfo("Cancel of the settings' link closed the dialog after %ld ms", ms);
    QVERIFY2(ms >= 0 && ms < kClickBoundMs, std::to_string(ms).c_str());
    // What it showed, clicked, was the wait.
    QVERIFY2(display.FindText(shown, Rect{0, 0, d.width, d.height}, "Linking the server", "link-waiting").width > 0,
             "no wait shown");
    // The settings dialog is still up and answers; nothing was linked.
    QVERIFY(display.IsMapped(settings));
    QVERIFY(ClickText(display, display.Geometry(settings), "Link server to my account", "settings-again"));
    const unsigned long again = display.FindWindow("^Personalization$", std::chrono::seconds(20));
    QVERIFY(again != 0);
    display.Key(again, "Escape");
    QVERIFY(kvtest::WaitUntil([&] { return !display.IsMapped(again); }, std::chrono::seconds(10)));
    QCOMPARE(home.Config()["account"]["uin"].asInt64(), 0LL);
    QCOMPARE(program.Stop(SIGTERM, std::chrono::seconds(40)), 0);
}

void PressureUserTest::signUpAnswersCancelWhileTheCloudTrickles() {
    Display display(Named("pressure-signup"));
    QVERIFY2(display.ok(), display.error().c_str());
    kvtest::CloudRestPeer peer(R"({"faults": {"POST public/registration": [{"trickle": 1}]}})", false);
    FirstRun run(display, peer);
    QVERIFY2(run.wizard != 0, run.Out().c_str());
    QVERIFY(run.AttachAs("new@example.com"));
    const unsigned long wizard = run.wizard;
    const Rect g = run.g, header = run.header;
    // No such account: the sign-up page, the e-mail carried over.
    QVERIFY(WaitForText(display, header, "Sign up for Koravel", "signup").width > 0);
    display.Key(wizard, "Tab");
    display.Type(wizard, "s3cret");
    display.Key(wizard, "Tab");
    display.Type(wizard, "s3cret");
    // The box left of "I agree" (which takes no keyboard focus).
    const Rect agree = WaitForText(display, g, "agree to the", "signup-terms");
    QVERIFY(agree.width > 0);
    // It stands in the middle of the label's two lines.
    const Rect box{agree.x - 36, agree.y + agree.height - 6, 16, 16};
    const kvtest::Image unticked = display.Grab(box);
    QVERIFY(display.Click(box.x + 8, box.y + 8));
    QVERIFY2(kvtest::WaitUntil([&] { return Display::Difference(unticked, display.Grab(box), Rect{0, 0, 16, 16}) > 0.05; },
                               std::chrono::seconds(10)),
             (std::to_string(agree.x) + "," + std::to_string(agree.y)).c_str());
    display.Screenshot("signup-filled");
    display.Key(wizard, "alt+n");
    // "Important: ... Continue?" answered Yes.
    const unsigned long important = display.FindWindow("^Important:$", std::chrono::seconds(20));
    QVERIFY(important != 0);
    display.Key(important, "alt+y");
    QVERIFY(Requested(peer, "public/registration"));

    const long ms = run.CancelAnsweredMs();
    qInfo("Cancel of the wizard's sign-up asked its question after %ld ms", ms);
    QVERIFY2(ms >= 0 && ms < kClickBoundMs, std::to_string(ms).c_str());
    // The page still says that it waits, below the question (the call's
    // end, should it come now, is held until the question is answered).
    const Rect waiting = WaitForText(display, g, "Creating your Koravel account", "signup-waiting");
    QVERIFY2(waiting.width > 0, "no wait shown");
    QVERIFY2(run.StopTheSetup(), run.Out().c_str());
    QCOMPARE(run.program->Stop(SIGTERM, std::chrono::seconds(40)), 0);
}

// The wizard's account pages: the new configuration's attach (Back answers)
// and the restore road's sign-in (Cancel answers), each while its call
// trickles.
void PressureUserTest::accountPagesAnswerWhileTheCloudTrickles() {
    Display display(Named("pressure-account"));
    QVERIFY2(display.ok(), display.error().c_str());
    kvtest::CloudRestPeer peer(R"({"accounts": [{"login": "owner@example.com", "password": "p"}],
                                   "faults": {"POST public/roster": [{"trickle": 1}],
                                              "POST public/sessions": [{"trickle": 1}]}})",
                               false);
    FirstRun run(display, peer);
    QVERIFY2(run.wizard != 0, run.Out().c_str());
    QVERIFY(run.AttachAs("owner@example.com"));
    const unsigned long wizard = run.wizard;
    const Rect g = run.g, header = run.header;
    QVERIFY(Requested(peer, "public/roster"));
    // Once the page has changed for its wait, Back (the left one of the
    // three buttons at the bottom right) leaves it at once.
    const kvtest::Image waiting = run.Changed(run.filled, run.Body());
    QVERIFY2(!waiting.empty(), "the attach page did not change for its wait");
    const Rect back{g.x + g.width - 250, g.y + g.height - 38, 70, 26};
    const kvtest::Image before = display.Grab(header);
    long ms = TimedClick(display, back, [&] {
        return Display::Difference(before, display.Grab(header), Rect{0, 0, header.width, header.height}) > 0.02;
    });
    display.Keep(waiting, "account-waiting");
    qInfo("Back on the attach page answered after %ld ms", ms);
    QVERIFY2(ms >= 0 && ms < kClickBoundMs, std::to_string(ms).c_str());
    // What it showed, clicked, was the wait.
    const Rect wizardArea{0, 0, g.width, g.height};
    QVERIFY2(display.FindText(waiting, wizardArea, "Linking the server", "account-waiting-text").width > 0,
             "no wait shown");
    QVERIFY(WaitForText(display, header, "Choose setup option", "master-again").width > 0);

    // The restore road: its sign-in trickles, and Cancel asks at once.
    QVERIFY(ClickText(display, g, "Restore configuration", "master-restore"));
    display.Key(wizard, "alt+n");
    QVERIFY(WaitForText(display, header, "Your Koravel account", "restore").width > 0);
    display.Screenshot("restore-page");
    display.Type(wizard, "owner@example.com");
    display.Key(wizard, "Tab");
    display.Type(wizard, "p");
    const kvtest::Image signIn = run.Settled(run.InfoLine());
    QVERIFY(!signIn.empty());
    display.Key(wizard, "Return");
    QVERIFY(Requested(peer, "public/sessions"));
    // Once the page says that it signs in, Cancel asks at once.
    const kvtest::Image signingIn = run.Changed(signIn, run.InfoLine());
    QVERIFY2(!signingIn.empty(), "the sign-in page did not change for its wait");
    ms = run.CancelAnsweredMs();
    display.Keep(signingIn, "restore-waiting");
    qInfo("Cancel of the restore sign-in asked its question after %ld ms", ms);
    QVERIFY2(ms >= 0 && ms < kClickBoundMs, std::to_string(ms).c_str());
    QVERIFY2(display.FindText(signingIn, wizardArea, "Authorization", "restore-waiting-text").width > 0,
             "no wait shown");
    QVERIFY2(run.StopTheSetup(), run.Out().c_str());
    QCOMPARE(run.program->Stop(SIGTERM, std::chrono::seconds(40)), 0);
}

// A stop signal while the wizard's attach trickles and its Cancel question
// is open: the program ends with status 0 well before the request would
// have (its 12 s, which a program that waits for its worker takes from the
// request's start): the wizard and the question are ended without asking,
// and the request on the worker is aborted rather than waited for.
void PressureUserTest::stopSignalEndsTheWizardWhileTheCloudTrickles() {
    Display display(Named("pressure-stop"));
    QVERIFY2(display.ok(), display.error().c_str());
    kvtest::CloudRestPeer peer(R"({"faults": {"POST public/roster": [{"trickle": 1}]}})", false);
    FirstRun run(display, peer);
    QVERIFY2(run.wizard != 0, run.Out().c_str());
    QVERIFY(run.AttachAs("owner@example.com"));
    QVERIFY(Requested(peer, "public/roster"));
    const auto requested = std::chrono::steady_clock::now();
    QVERIFY(run.CancelAnsweredMs() >= 0);
    QCOMPARE(run.program->Stop(SIGTERM, std::chrono::seconds(40)), 0);
    const long ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - requested).count());
    qInfo("the program ended %ld ms after its attach request began", ms);
    QVERIFY2(ms < kStopBeforeRequestEndMs, kvtest::ReadFile(run.home.WorkFile("camcore.log")).c_str());
    QVERIFY(desktop_test::LogHas(run.home, "a stop signal ended the setup wizard"));
    // Nothing of the wizard was written.
    Json::Value written(Json::objectValue);
    written["network"]["koravelApiUrl"] = peer.BaseUrl();
    QVERIFY(run.home.Config() == written);
}

void PressureUserTest::secondStartRaisesTheWindowPastHeldConnections() {
    Display display(Named("pressure-instance"));
    QVERIFY2(display.ok(), display.error().c_str());
    Home home;
    home.WriteConfig(desktop_test::UserConfig(kvtest::FreeTcpPort(), "t0ken"));
    kvtest::Process first(Qnorvik(display, home), home.dir.file("first.out"));
    QVERIFY2(kvtest::WaitUntil([&] { return desktop_test::LogHas(home, "ChangeServerState to: 2"); },
                               std::chrono::seconds(90)),
             kvtest::ReadFile(home.dir.file("first.out")).c_str());
    const unsigned long window = display.FindWindow("^Koravel Server$", std::chrono::seconds(30));
    QVERIFY(window != 0);
    const int pid = first.pid();
    const int before = Descriptors(pid);

    // This test's own limit raised for the 2,000 it holds.
    rlimit limit{};
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &limit) == 0);
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 8192);
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &limit) == 0);
    QVERIFY(limit.rlim_cur >= 2200);
    // The socket's path as the program makes it, in the same home.
    const std::string path = InstanceChannel::SocketPath().toStdString();
    std::vector<int> held;
    int peak = before;
    for (int i = 0; i < 2000; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(fd >= 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
        QVERIFY2(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0, std::strerror(errno));
        held.push_back(fd);
        if (i % 100 == 0) peak = std::max(peak, Descriptors(pid));
    }
    peak = std::max(peak, Descriptors(pid));
    qInfo("descriptors of the program: %d before, at most %d with 2,000 connections held", before, peak);
    QVERIFY2(peak <= before + InstanceChannel::kMaxConnections + 8, std::to_string(peak).c_str());

    // With the window hidden, a second start brings it up.
    QVERIFY(display.Close(window));
    QVERIFY(kvtest::WaitUntil([&] { return !display.IsMapped(window); }, std::chrono::seconds(20)));
    kvtest::Process second(Qnorvik(display, home), home.dir.file("second.out"));
    QCOMPARE(second.Wait(std::chrono::seconds(30)), 0);
    const std::string out = kvtest::ReadFile(home.dir.file("second.out"));
    QVERIFY2(out.find("did not answer") == std::string::npos, out.c_str());
    QVERIFY2(kvtest::WaitUntil(
                 [&] {
                     for (unsigned long w : display.Windows("^Koravel Server$"))
                         if (display.IsMapped(w)) return true;
                     return false;
                 },
                 std::chrono::seconds(20)),
             kvtest::ReadFile(home.WorkFile("camcore.log")).c_str());
    display.Screenshot("raised");
    for (int fd : held) ::close(fd);
    QVERIFY(first.Running());
    QCOMPARE(first.Stop(SIGTERM, std::chrono::seconds(40)), 0);
}

QTEST_MAIN(PressureUserTest)
#include "pressure_user_test.moc"
