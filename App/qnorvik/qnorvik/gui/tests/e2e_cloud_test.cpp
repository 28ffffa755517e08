// The desktop program end to end on the display fixture, as a user meets
// it:
//   - the cloud: the first run's setup wizard attaches the server to the
//     REST stand-in's account, koravel-relay on loopback then holds the
//     account the stand-in issued, and the status bar reads "Started |
//     Connected to the cloud" within 3 s of the server's login there;
//   - a stop that hangs (the runner's fault seam): Exit with "Stop the video
//     server and exit" ends the program with status 1 at the stop guard,
//     and the next run serves every record that was older than a second
//     when the user asked to stop, the fragment then being written
//     included.
// Every step's screenshot is kept; status texts are read with tesseract.
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include <QTest>
#include <json/value.h>
#include <kvtest/cloud_rest.h>
#include <kvtest/display.h>
#include <kvtest/test_certs.h>

#include "relay_run.h"
#include "user_kit.h"

using desktop_test::ClickText;
using desktop_test::Home;
using desktop_test::Letters;
using desktop_test::Qnorvik;
using kvtest::Display;
using kvtest::Image;
using kvtest::Rect;

namespace {

const char* const kToken = "t0ken";

Display::Options Named(const std::string& prefix) {
    Display::Options options;
    options.shotPrefix = prefix;
    return options;
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// [start, end) in ms of each record /archive/list gives for camera 1.
std::vector<std::pair<int64_t, int64_t>> Records(int port, std::string* body) {
    std::vector<std::pair<int64_t, int64_t>> out;
    const std::string list = "http://127.0.0.1:" + std::to_string(port) +
                             "/archive/list?camera=1&startTime=0&endTime=4102444800&authToken=" + kToken;
    if (desktop_test::HttpGet(list, body) != 200) return out;
    for (const Json::Value& r : desktop_test::ParseJson(*body))
        out.emplace_back(r["startTime"].asInt64(), r["startTime"].asInt64() + r["duration"].asInt64());
    std::sort(out.begin(), out.end());
    return out;
}

// What of [from, to) the sorted records leave uncovered, in ms: in all,
// and the longest part in one piece.
struct Gaps {
    int64_t total = 0, longest = 0;
};
Gaps Uncovered(const std::vector<std::pair<int64_t, int64_t>>& records, int64_t from, int64_t to) {
    Gaps g;
    const auto gap = [&g](int64_t ms) {
        g.total += ms;
        g.longest = std::max(g.longest, ms);
    };
    int64_t at = from;
    for (const auto& r : records) {
        if (r.second <= at) continue;
        if (r.first >= to) break;
        if (r.first > at) gap(r.first - at);
        at = std::max(at, r.second);
        if (at >= to) return g;
    }
    gap(std::max<int64_t>(0, to - at));
    return g;
}

}  // namespace

class E2eCloudTest : public QObject {
    Q_OBJECT

private slots:
    void statusBarReadsConnectedWithinAPollOfTheLogin();
    void hungStopEndsWithStatusOneAndTheRecordsStay();
};

void E2eCloudTest::statusBarReadsConnectedWithinAPollOfTheLogin() {
    Display display(Named("cloud"));
    QVERIFY2(display.ok(), display.error().c_str());
    kvtest::CloudRestPeer peer(R"({"accounts": [{"login": "owner@example.com", "password": "p"}]})", false);
    kvtest::TempDir relayDir;
    kvtest::TestCa ca(relayDir.path());
    const int relayPort = kvtest::FreeTcpPort();
    Home home;
    // What the machine is set up with before the first run: the stand-in's
    // API, local viewing with a token (the test reads the server's own view
    // of its link there), short relay timings, and the relay's address
    // beside the configuration.
    Json::Value config(Json::objectValue);
    config["network"]["koravelApiUrl"] = peer.BaseUrl();
    config["network"]["koravelProxyTimerPeriod"] = 200;
    config["network"]["koravelProxyReconnectTimeout"] = 1000;
    const int port = kvtest::FreeTcpPort();
    config["localView"]["useLocalView"] = true;
    config["localView"]["address"] = "127.0.0.1";
    config["localView"]["streamerPort"] = port;
    config["localView"]["passwordHash"] = kToken;
    home.WriteConfig(config);
    kvtest::WriteFile(home.WorkFile("CamCoreRemote.txt"), "localhost\n" + std::to_string(relayPort) + "\n");
    kvtest::Process program(Qnorvik(display, home, {"env", "KORAVEL_OPENSSL_CA_FILE=" + ca.CaCertPath()}),
                            home.dir.file("qnorvik.out"));
    const unsigned long wizard = display.FindWindow("^Koravel Server setup wizard$", std::chrono::seconds(60));
    QVERIFY2(wizard != 0, kvtest::ReadFile(home.dir.file("qnorvik.out")).c_str());
    const std::string failed = desktop_test::WalkNewConfiguration(display, wizard, "owner@example.com", "Garage");
    QVERIFY2(failed.empty(), failed.c_str());
    const unsigned long window = display.FindWindow("^Koravel Server$", std::chrono::seconds(60));
    QVERIFY2(window != 0, kvtest::ReadFile(home.dir.file("qnorvik.out")).c_str());
    const Rect g = display.Geometry(window);
    // The bar as it is drawn once "Started" reads, where the link's text
    // comes later.
    Rect statusBar;
    QVERIFY(kvtest::WaitUntil(
        [&] {
            const Image screen = display.Screenshot("started");
            statusBar = desktop_test::StatusArea(screen, g);
            return display.Ocr(screen, statusBar, "started-status").find("Started") != std::string::npos;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(500)));

    // The account the stand-in issued at the attach, made at the relay
    // with its password, and the relay started.
    const Json::Value state = desktop_test::ParseJson(peer.State());
    QVERIFY2(state["servers"].size() == 1, peer.State().c_str());
    const long long uin = state["servers"][0]["uin"].asInt64();
    const kvtest::CertFiles cert =
        e2e::RelaySetup(relayDir, ca, uin, state["servers"][0]["password"].asString());
    e2e::RelayRun relay(relayDir, cert, relayPort);
    QVERIFY2(relay.ok(), relay.Log().c_str());

    // The status bar grabbed straight from the X server (every look that
    // differs from the one before, with its time) until 3 s after the
    // server reports its login, which it is polled for meanwhile.
    const std::string linkInfo = "http://127.0.0.1:" + std::to_string(port) + "/koravel_connect_info?authToken=" + kToken;
    std::vector<std::pair<std::chrono::steady_clock::time_point, Image>> looks;
    std::chrono::steady_clock::time_point login{};
    auto nextPoll = std::chrono::steady_clock::now();
    const auto deadline = nextPoll + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        const auto now = std::chrono::steady_clock::now();
        Image look = display.Grab(statusBar);
        if (!look.empty() &&
            (looks.empty() ||
             Display::Difference(looks.back().second, look, Rect{0, 0, look.width, look.height}) > 0))
            looks.emplace_back(now, std::move(look));
        if (login == std::chrono::steady_clock::time_point{} && now >= nextPoll) {
            std::string body;
            if (desktop_test::HttpGet(linkInfo, &body) == 200 && desktop_test::ParseJson(body)["connection"].asBool())
                login = std::chrono::steady_clock::now();
            nextPoll = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        }
        if (login != std::chrono::steady_clock::time_point{} && now > login + std::chrono::seconds(4)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    QVERIFY2(login != std::chrono::steady_clock::time_point{}, relay.Log().c_str());
    display.Screenshot("connected");
    // The first look that reads the link, and when it came. It may come
    // before the poll that saw the login: the program learns of it on its
    // own, and on a busy machine one poll's request takes a while.
    bool linked = false;
    long long after = 0;
    std::string read;
    for (size_t i = 0; i < looks.size() && !linked; ++i) {
        const Image& look = looks[i].second;
        const std::string text = Letters(display.Ocr(look, Rect{0, 0, look.width, look.height}, "link-" + std::to_string(i)));
        read += text + " / ";
        if (text.find("started") != std::string::npos && text.find("connectedtothecloud") != std::string::npos) {
            display.Keep(look, "status-connected");
            linked = true;
            after = std::chrono::duration_cast<std::chrono::milliseconds>(looks[i].first - login).count();
        }
    }
    QVERIFY2(linked, read.c_str());
    qInfo("the status bar read the link %lld ms after the login", after);
    QVERIFY2(after <= kvtest::Scaled(std::chrono::milliseconds(3000)).count(),
             qPrintable(QString("read %1 ms after the login").arg(after)));
    QCOMPARE(program.Stop(SIGTERM, std::chrono::seconds(60)), 0);
}

void E2eCloudTest::hungStopEndsWithStatusOneAndTheRecordsStay() {
    Display display(Named("hung-stop"));
    QVERIFY2(display.ok(), display.error().c_str());
    Home home;
    const int port = kvtest::FreeTcpPort();
    home.WriteConfig(desktop_test::UserConfig(port, kToken));
    std::vector<std::string> hanging = {"env"};
    for (const std::string& e : desktop_test::HangingStopEnvironment()) hanging.push_back(e);
    kvtest::Process program(Qnorvik(display, home, hanging), home.dir.file("qnorvik.out"));
    const unsigned long window = display.FindWindow("^Koravel Server$", std::chrono::seconds(60));
    QVERIFY2(window != 0, kvtest::ReadFile(home.dir.file("qnorvik.out")).c_str());
    QVERIFY(kvtest::WaitUntil([&] { return desktop_test::LogHas(home, "ChangeServerState to: 2"); },
                              std::chrono::seconds(60)));
    // Recording for longer than a fragment (10 s): a closed one and an
    // open one.
    std::string body;
    std::vector<std::pair<int64_t, int64_t>> before;
    QVERIFY2(kvtest::WaitUntil(
                 [&] {
                     before = Records(port, &body);
                     return !before.empty() && before.back().second - before.front().first > 15000;
                 },
                 std::chrono::seconds(60), std::chrono::milliseconds(500)),
             body.c_str());
    display.Screenshot("recording");

    // Exit from the toolbar, and the question answered.
    const Rect g = display.Geometry(window);
    before = Records(port, &body);
    const int64_t asked = NowMs();
    QVERIFY(ClickText(display, Rect{g.x, g.y, g.width, 110}, "Exit", "toolbar"));
    const unsigned long question = desktop_test::WaitForBox(display, window);
    QVERIFY(question != 0);
    QVERIFY(ClickText(display, display.Geometry(question), "Stop the video server and exit", "exit-question"));
    QCOMPARE(program.Wait(std::chrono::seconds(60)), 1);
    display.Screenshot("ended");
    QVERIFY(desktop_test::LogHas(home, "KORAVEL_FAULT_HANG_STOP is set: the stop hangs"));
    QVERIFY(desktop_test::LogHas(home, "Server is shutting down for too long: terminate."));

    // The next run, without the fault: every record older than a second
    // when the user asked to stop is served, all of it.
    kvtest::Process next(Qnorvik(display, home), home.dir.file("qnorvik-next.out"));
    QVERIFY2(display.FindWindow("^Koravel Server$", std::chrono::seconds(60)) != 0,
             kvtest::ReadFile(home.dir.file("qnorvik-next.out")).c_str());
    QVERIFY(kvtest::WaitUntil([&] { return desktop_test::LogHas(home, "ChangeServerState to: 2"); },
                              std::chrono::seconds(60)));
    std::vector<std::pair<int64_t, int64_t>> after;
    QVERIFY2(kvtest::WaitUntil(
                 [&] {
                     after = Records(port, &body);
                     return !after.empty();
                 },
                 std::chrono::seconds(30), std::chrono::milliseconds(200)),
             body.c_str());
    display.Screenshot("next-run");
    const std::string beforeText = [&] {
        std::string t;
        for (const auto& r : before) t += std::to_string(r.first) + "-" + std::to_string(r.second) + " ";
        return t;
    }();
    // The fragment that was open when the program was ended is there too:
    // from the first record to a second before the user asked, nothing is
    // missing but the moments between fragments (a frame or two).
    const int64_t gap = Uncovered(after, before.front().first, asked - 1000).longest;
    QVERIFY2(gap < 200, qPrintable(QString("%1 ms in a row missing before the stop; before it: %2; now: %3")
                                       .arg(gap)
                                       .arg(QString::fromStdString(beforeText))
                                       .arg(QString::fromStdString(body))));
    for (const auto& r : before) {
        const int64_t end = std::min(r.second, asked - 1000);
        if (end <= r.first) continue;
        const int64_t missing = Uncovered(after, r.first, end).total;
        QVERIFY2(missing == 0, qPrintable(QString("%1 ms of %2-%3 missing; before the stop: %4; now: %5")
                                              .arg(missing)
                                              .arg(r.first)
                                              .arg(end)
                                              .arg(QString::fromStdString(beforeText))
                                              .arg(QString::fromStdString(body))));
    }
    QCOMPARE(next.Stop(SIGTERM, std::chrono::seconds(60)), 0);
}

QTEST_MAIN(E2eCloudTest)
#include "e2e_cloud_test.moc"
