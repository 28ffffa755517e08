// The desktop program against the headless server, starting the same
// configuration (N animation cameras, each recorded continuously into the
// default archive, local viewing on a loopback port) in work directories of
// their own, one after the other in the same run:
//   - qnorvik on an X display with a tray (Xvfb, trayer): time from the
//     program's start to its first painted window, time to an answer of
//     /status from the server it runs, its RSS 60 s after the start;
//   - koravel-server: time to /status and RSS 60 s after the start.
// Printed per N with the ratios and the targets: first paint <= 0.3 x the
// server's time to /status; qnorvik's /status <= 1.1 x; RSS <= 1.25 x at
// 1 camera and <= 1.1 x at 64.
//
// The mixed row ("mixed"): 16 cameras in one configuration, each recorded
// continuously: animation ones, RTSP ones (one shared stream of the RTSP
// test server, 640x360 at 25 fps) and ONVIF ones (the ONVIF device
// simulator naming that stream, its motion events subscribed to). Beside the
// figures above, each program's CPU per camera while it records (from half
// the settling time to its end; target <= 1.05 x the server's) and then, in
// qnorvik with its server stopped from the window's General menu, the
// preview of the first RTSP camera opened from the camera list (CPU per
// second above qnorvik's own with nothing open) against ffplay on the same
// stream in a window of the preview's picture size (target <= 1.0 x). Each
// figure is the median of KV_BENCH_DESKTOP_ROUNDS rounds, every round
// running both programs. The exit status is non-zero when a run failed or
// a target was missed.
//
//   bench_desktop_startup [N ... | mixed]    (default: 1 16 64 mixed)
//   KV_BENCH_DESKTOP_SECONDS=60              (when RSS is read)
//   KV_BENCH_DESKTOP_ROUNDS=3                (rounds of the mixed row)
//   KV_BENCH_PREVIEW_SECONDS=30              (how long each preview is measured)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <kvtest/display.h>
#include <kvtest/kvtest.h>
#include <kvtest/onvif_device.h>
#include <kvtest/rtsp_server.h>

#include "bench_util.h"

namespace {

const char* const kToken = "bench-desktop-token";

struct Home {
    kvtest::TempDir dir;
    std::string data() const { return dir.file("data"); }
    std::string work() const { return dir.file("data/KoravelServer"); }
    std::vector<std::string> Env() const {
        return {"XDG_DATA_HOME=" + data(), "XDG_CONFIG_HOME=" + dir.file("config"),
                "XDG_RUNTIME_DIR=" + dir.file("runtime")};
    }
};

// N animation cameras, recorded continuously.
std::string AnimationCameras(int cameras) {
    std::string c;
    for (int i = 1; i <= cameras; ++i) {
        c += std::string(i > 1 ? ",\n" : "\n") + "{\"id\": " + std::to_string(i) + ", \"name\": \"Camera " +
             std::to_string(i) +
             "\", \"urlHigh\": \"animation://\", \"usePtz\": false, \"useSound\": false, \"archiveId\": 0, "
             "\"recordType\": \"continuous\"}";
    }
    return c;
}

// The configuration a user with these cameras has (both programs read it).
void WriteConfig(const Home& home, const std::string& cameras, int port) {
    kvtest::Run({"mkdir", "-p", home.work(), home.dir.file("runtime")});
    ::chmod(home.dir.file("runtime").c_str(), 0700);
    std::string c = "{\n\"account\": {\"email\": \"user@example.com\", \"serverName\": \"Bench\"},\n";
    c += "\"localView\": {\"useLocalView\": true, \"address\": \"127.0.0.1\", \"streamerPort\": " +
         std::to_string(port) + ", \"passwordHash\": \"" + kToken + "\"},\n";
    c += "\"network\": {\"koravelApiUrl\": \"http://127.0.0.1:9/\"},\n";
    c += "\"archive\": {\"id\": 0, \"name\": \"Local archive\", \"useArchive\": true, \"maxFragmentDuration\": 10, "
         "\"path\": \"" + home.work() + "/archive\"},\n\"cameras\": [";
    c += cameras + "]\n}\n";
    const std::string path = home.work() + "/camcored.config";
    kvtest::WriteFile(path, c);
    ::chmod(path.c_str(), 0600);
}

// One GET /status over a fresh connection: true on "200".
bool StatusAnswers(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) {
        const std::string req = std::string("GET /status?authToken=") + kToken +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        timeval tv{2, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size())) {
            char buf[64] = {0};
            const ssize_t n = ::recv(fd, buf, sizeof(buf) - 1, 0);
            ok = n > 12 && std::string(buf, static_cast<size_t>(n)).find(" 200 ") != std::string::npos;
        }
    }
    ::close(fd);
    return ok;
}

long RssKiB(int pid) {
    const std::string s = bench::Slurp("/proc/" + std::to_string(pid) + "/status");
    const size_t at = s.find("VmRSS:");
    return at == std::string::npos ? 0 : std::atol(s.c_str() + at + 6);
}

struct Figures {
    double paint = -1;   // seconds to the first painted window
    double status = -1;  // seconds to /status
    long rss = 0;        // KiB after the settling time
    double cpu = -1;     // CPU seconds per wall second over the second half of the settling time
    bool ok = false;
};

// What a run does once its figures are taken and before the program is
// stopped (the desktop's preview); false when it failed.
typedef std::function<bool(kvtest::Process&, unsigned long window)> Extra;

Figures Run(const std::vector<std::string>& argv, const Home& home, int port, const kvtest::Display* display,
            int seconds, const Extra& extra = Extra()) {
    Figures f;
    const auto start = bench::Clock::now();
    kvtest::Process p(argv, home.dir.file("program.out"));
    unsigned long window = 0;
    while (bench::SecondsSince(start) < 120 && (f.status < 0 || (display && f.paint < 0))) {
        if (!p.Running()) {
            std::cerr << "the program ended: " << kvtest::ReadFile(home.dir.file("program.out")) << "\n";
            return f;
        }
        if (display && f.paint < 0) {
            if (!window) {
                for (unsigned long id : display->Windows("^Koravel Server$"))
                    if (display->IsMapped(id)) window = id;
            }
            if (window) {
                const kvtest::Rect g = display->Geometry(window);
                const kvtest::Image look = display->Grab(g);
                if (!look.empty() && kvtest::Display::HasDetail(look, kvtest::Rect{0, 0, g.width, g.height}, 16))
                    f.paint = bench::SecondsSince(start);
            }
        }
        if (f.status < 0 && StatusAnswers(port)) f.status = bench::SecondsSince(start);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (f.status < 0 || (display && f.paint < 0)) {
        std::cerr << "no answer within 120 s: " << kvtest::ReadFile(home.dir.file("program.out")) << "\n";
        return f;
    }
    while (bench::SecondsSince(start) < seconds / 2.0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double cpu = bench::ProcessCpu(p.pid());
    const auto from = bench::Clock::now();
    while (bench::SecondsSince(start) < seconds) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    f.cpu = (bench::ProcessCpu(p.pid()) - cpu) / bench::SecondsSince(from);
    f.rss = RssKiB(p.pid());
    const bool extraOk = !extra || extra(p, window);
    f.ok = p.Stop(SIGTERM, std::chrono::seconds(60)) == 0 && extraOk;
    if (!f.ok) std::cerr << "the program did not end cleanly\n";
    return f;
}

std::vector<std::string> Command(const Home& home, const char* program) {
    std::vector<std::string> argv = {"env"};
    for (const std::string& e : home.Env()) argv.push_back(e);
    argv.push_back(program);
    return argv;
}

bool RunCounts(const kvtest::Display& display, const std::vector<int>& counts, int seconds) {
    bool pass = true;
    std::printf("%8s %12s %14s %14s %12s %12s  %s\n", "cameras", "paint s", "desktop /status", "server /status",
                "desktop RSS", "server RSS", "ratios (paint/status, status, RSS)");
    for (int n : counts) {
        Home desktopHome, serverHome;
        const int desktopPort = kvtest::FreeTcpPort(), serverPort = kvtest::FreeTcpPort();
        WriteConfig(desktopHome, AnimationCameras(n), desktopPort);
        WriteConfig(serverHome, AnimationCameras(n), serverPort);
        const Figures s = Run(Command(serverHome, KORAVEL_SERVER_BIN), serverHome, serverPort, nullptr, seconds);
        const Figures d = Run(display.Command(Command(desktopHome, QNORVIK_BIN)), desktopHome, desktopPort, &display,
                              seconds);
        if (!s.ok || !d.ok) {
            std::printf("%8d  failed\n", n);
            pass = false;
            continue;
        }
        const double paintRatio = d.paint / s.status, statusRatio = d.status / s.status;
        const double rssRatio = double(d.rss) / double(s.rss);
        const double rssTarget = n <= 1 ? 1.25 : n >= 64 ? 1.1 : 1.25 - (1.25 - 1.1) * (n - 1) / 63.0;
        const bool ok = paintRatio <= 0.3 && statusRatio <= 1.1 && rssRatio <= rssTarget;
        pass = pass && ok;
        std::printf("%8d %12.3f %14.3f %14.3f %9ld KiB %9ld KiB  %.2f (<= 0.3), %.2f (<= 1.1), %.2f (<= %.2f) %s\n", n,
                    d.paint, d.status, s.status, d.rss, s.rss, paintRatio, statusRatio, rssRatio, rssTarget,
                    ok ? "ok" : "MISSED");
        std::fflush(stdout);
    }
    return pass;
}

// ------------------------------------------------------------ the mixed row

const int kMixedCameras = 16;
const char* const kPreviewName = "Camera 2";  // the first RTSP one

// Animation, RTSP and ONVIF cameras in turn, 16 in all; the ONVIF ones are
// the simulator's stream with its motion events subscribed to.
std::string MixedCameras(const std::string& rtsp, const std::string& onvifStream, int onvifPort) {
    std::string c;
    for (int i = 1; i <= kMixedCameras; ++i) {
        std::string url = "animation://", extra;
        if (i % 3 == 2) url = rtsp;
        if (i % 3 == 0) {
            url = onvifStream;
            extra = ", \"useMotionDetector\": true, \"useCameraMotionDetector\": true, \"mdType\": \"onvif?port=" +
                    std::to_string(onvifPort) + "\"";
        }
        c += std::string(i > 1 ? ",\n" : "\n") + "{\"id\": " + std::to_string(i) + ", \"name\": \"Camera " +
             std::to_string(i) + "\", \"urlHigh\": \"" + url +
             "\", \"usePtz\": false, \"useSound\": false, \"archiveId\": 0, \"recordType\": \"continuous\"" + extra +
             "}";
    }
    return c;
}

// How many lines of the core's log hold text.
int LogCount(const Home& home, const std::string& text) {
    const std::string log = kvtest::ReadFile(home.work() + "/camcore.log");
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
}

// xdotool's commands, in one run, on the display.
bool Xdotool(const kvtest::Display& display, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"env", "DISPLAY=" + display.name(), "xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return kvtest::Run(argv) == 0;
}

struct Preview {
    double qnorvik = -1;  // CPU seconds per wall second above its idle
    double ffplay = -1;
    bool ok = false;
};

// In the running qnorvik: its server stopped from the General menu, its
// idle CPU rate, then the preview of the RTSP camera opened from the camera
// list (a click on "IP cameras", Down to the camera's row, Return) and
// measured once it plays; closed with Escape. Then ffplay on the same stream
// in a window of the preview's picture size.
bool MeasurePreview(const kvtest::Display& display, const Home& home, kvtest::Process& p, unsigned long window,
                    const std::string& url, int seconds, Preview* out) {
    const auto waitFor = [](const std::function<bool()>& f, int s) {
        return kvtest::WaitUntil(f, std::chrono::seconds(s), std::chrono::milliseconds(100));
    };
    // The menu's keys in one run of xdotool: focusing the window again
    // would close the menu.
    const int stops = LogCount(home, "ChangeServerState to: 0");
    if (!Xdotool(display, {"windowfocus", "--sync", std::to_string(window), "key", "--clearmodifiers", "--delay", "100",
                           "alt+g", "s"}) ||
        !waitFor([&] { return LogCount(home, "ChangeServerState to: 0") > stops; }, 60)) {
        std::cerr << "preview: the server did not stop\n";
        return false;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    double cpu = bench::ProcessCpu(p.pid());
    auto from = bench::Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double idle = (bench::ProcessCpu(p.pid()) - cpu) / bench::SecondsSince(from);
    const kvtest::Rect g = display.Geometry(window);
    // (A move with --sync to where the pointer already is waits for ever:
    // the pointer goes away first.)
    if (!Xdotool(display, {"mousemove", "--sync", "0", "0", "mousemove", "--sync", std::to_string(g.x + 60),
                           std::to_string(g.y + 95), "click", "1", "sleep", "0.3", "key", "--delay", "80", "Down",
                           "Down", "Return"}))
        return false;
    const unsigned long dialog = display.FindWindow(std::string("^") + kPreviewName + "$");
    if (!dialog) {
        std::cerr << "preview: no window titled " << kPreviewName << "\n";
        return false;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    // The picture area: the dialog less its margins and its button row.
    const kvtest::Rect d = display.Geometry(dialog);
    const kvtest::Rect picture{d.x + 11, d.y + 11, d.width - 23, d.height - 59};
    const kvtest::Image before = display.Grab(picture);
    cpu = bench::ProcessCpu(p.pid());
    from = bench::Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    out->qnorvik = (bench::ProcessCpu(p.pid()) - cpu) / bench::SecondsSince(from) - idle;
    const kvtest::Image after = display.Grab(picture);
    const bool plays = !before.empty() && !after.empty() &&
                       kvtest::Display::Difference(before, after, kvtest::Rect{0, 0, after.width, after.height}) > 0.001;
    display.Keep(before, "preview-start");
    display.Keep(after, "preview-end");
    if (!plays) std::cerr << "preview: the picture did not change (" << display.ShotDir() << ")\n";
    display.Key(dialog, "Escape");
    if (!waitFor([&] { return !display.IsMapped(dialog); }, 30)) std::cerr << "preview: the window stayed\n";

    kvtest::TempDir dir;
    const std::string log = dir.file("ffplay.out");
    kvtest::Process ffplay(display.Command({"ffplay", "-hide_banner", "-stats", "-rtsp_transport", "tcp", "-an", "-x",
                                            std::to_string(picture.width), "-y", std::to_string(picture.height), url}),
                           log);
    if (!waitFor([&] { return kvtest::ReadFile(log).find("fd=") != std::string::npos; }, 60) || !ffplay.Running()) {
        std::cerr << "ffplay did not play: " << kvtest::ReadFile(log) << "\n";
        return false;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    cpu = bench::ProcessCpu(ffplay.pid());
    from = bench::Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    out->ffplay = (bench::ProcessCpu(ffplay.pid()) - cpu) / bench::SecondsSince(from);
    ffplay.Stop(SIGTERM, std::chrono::seconds(10));
    out->ok = plays;
    return plays;
}

double MedianOf(const std::vector<double>& v) { return v.empty() ? -1 : bench::Median(v); }

bool RunMixed(const kvtest::Display& display, int seconds, int rounds, int previewSeconds) {
    std::string why;
    if (!kvtest::RtspServer::Available(&why)) {
        std::printf("   mixed  failed: %s\n", why.c_str());
        return false;
    }
    kvtest::RtspServerOptions o;
    o.width = 640;
    o.height = 360;
    o.shared = true;
    o.user = "admin";
    o.password = "secret";
    kvtest::RtspServer rtsp(o);
    const std::string stream = rtsp.Url("/video", "admin", "secret");
    kvtest::OnvifDevice onvif(R"({"users": {"admin": "secret"}, "builtinTopics": true, "streamUri": ")" +
                              rtsp.Url("/video") + "\"}");
    const std::string cameras = MixedCameras(stream, stream, onvif.port());
    std::vector<double> paint, dStatus, sStatus, dRss, sRss, dCpu, sCpu, qPreview, fPreview;
    bool pass = true;
    for (int round = 1; round <= rounds; ++round) {
        Home desktopHome, serverHome;
        const int desktopPort = kvtest::FreeTcpPort(), serverPort = kvtest::FreeTcpPort();
        WriteConfig(desktopHome, cameras, desktopPort);
        WriteConfig(serverHome, cameras, serverPort);
        const Figures s = Run(Command(serverHome, KORAVEL_SERVER_BIN), serverHome, serverPort, nullptr, seconds);
        Preview preview;
        const Figures d =
            Run(display.Command(Command(desktopHome, QNORVIK_BIN)), desktopHome, desktopPort, &display, seconds,
                [&](kvtest::Process& p, unsigned long window) {
                    return MeasurePreview(display, desktopHome, p, window, stream, previewSeconds, &preview);
                });
        if (!s.ok || !d.ok) {
            std::fprintf(stderr, "mixed round %d failed\n", round);
            pass = false;
            continue;
        }
        std::fprintf(stderr,
                     "mixed round %d: paint %.3f s, /status %.3f s against %.3f s, RSS %ld against %ld KiB, CPU per "
                     "camera %.4f against %.4f, preview %.3f against ffplay %.3f\n",
                     round, d.paint, d.status, s.status, d.rss, s.rss, d.cpu / kMixedCameras, s.cpu / kMixedCameras,
                     preview.qnorvik, preview.ffplay);
        paint.push_back(d.paint);
        dStatus.push_back(d.status);
        sStatus.push_back(s.status);
        dRss.push_back(double(d.rss));
        sRss.push_back(double(s.rss));
        dCpu.push_back(d.cpu / kMixedCameras);
        sCpu.push_back(s.cpu / kMixedCameras);
        qPreview.push_back(preview.qnorvik);
        fPreview.push_back(preview.ffplay);
    }
    if (paint.empty()) {
        std::printf("   mixed  failed\n");
        return false;
    }
    const double cpuRatio = MedianOf(dCpu) / MedianOf(sCpu), previewRatio = MedianOf(qPreview) / MedianOf(fPreview);
    const bool ok = cpuRatio <= 1.05 && previewRatio <= 1.0;
    std::printf("%8s %12.3f %14.3f %14.3f %9.0f KiB %9.0f KiB  median of %zu: CPU per camera %.4f against %.4f: %.2f "
                "(<= 1.05); preview CPU %.3f against ffplay %.3f: %.2f (<= 1.0) %s\n",
                "mixed", MedianOf(paint), MedianOf(dStatus), MedianOf(sStatus), MedianOf(dRss), MedianOf(sRss),
                paint.size(), MedianOf(dCpu), MedianOf(sCpu), cpuRatio, MedianOf(qPreview), MedianOf(fPreview),
                previewRatio, ok ? "ok" : "MISSED");
    std::fflush(stdout);
    return pass && ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> counts;
    bool mixed = argc == 1;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "mixed")
            mixed = true;
        else
            counts.push_back(std::atoi(argv[i]));
    }
    if (argc == 1) counts = {1, 16, 64};
    const int seconds = bench::SecondsFromEnv("KV_BENCH_DESKTOP_SECONDS", 60);
    bench::RaiseFileLimit();
    kvtest::Display::Options options;
    options.shotPrefix = "bench-desktop";
    kvtest::Display display(options);
    if (!display.ok()) {
        std::cerr << "no display: " << display.error() << "\n";
        return 1;
    }
    bool pass = counts.empty() || RunCounts(display, counts, seconds);
    if (mixed)
        pass = RunMixed(display, seconds, bench::SecondsFromEnv("KV_BENCH_DESKTOP_ROUNDS", 3),
                        bench::SecondsFromEnv("KV_BENCH_PREVIEW_SECONDS", 30)) &&
               pass;
    return pass ? 0 : 1;
}
