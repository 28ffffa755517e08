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
// 1 camera and <= 1.1 x at 64. The exit status is non-zero when a run
// failed or a target was missed.
//
//   bench_desktop_startup [N ...]            (default: 1 16 64)
//   KV_BENCH_DESKTOP_SECONDS=60              (when RSS is read)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <kvtest/display.h>
#include <kvtest/kvtest.h>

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

// The configuration a user with N cameras has (both programs read it).
void WriteConfig(const Home& home, int cameras, int port) {
    kvtest::Run({"mkdir", "-p", home.work(), home.dir.file("runtime")});
    ::chmod(home.dir.file("runtime").c_str(), 0700);
    std::string c = "{\n\"account\": {\"email\": \"user@example.com\", \"serverName\": \"Bench\"},\n";
    c += "\"localView\": {\"useLocalView\": true, \"address\": \"127.0.0.1\", \"streamerPort\": " +
         std::to_string(port) + ", \"passwordHash\": \"" + kToken + "\"},\n";
    c += "\"network\": {\"koravelApiUrl\": \"http://127.0.0.1:9/\"},\n";
    c += "\"archive\": {\"id\": 0, \"name\": \"Local archive\", \"useArchive\": true, \"maxFragmentDuration\": 10, "
         "\"path\": \"" + home.work() + "/archive\"},\n\"cameras\": [";
    for (int i = 1; i <= cameras; ++i) {
        c += std::string(i > 1 ? ",\n" : "\n") + "{\"id\": " + std::to_string(i) + ", \"name\": \"Camera " +
             std::to_string(i) +
             "\", \"urlHigh\": \"animation://\", \"usePtz\": false, \"useSound\": false, \"archiveId\": 0, "
             "\"recordType\": \"continuous\"}";
    }
    c += "]\n}\n";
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
    bool ok = false;
};

Figures Run(const std::vector<std::string>& argv, const Home& home, int port, const kvtest::Display* display,
            int seconds) {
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
    while (bench::SecondsSince(start) < seconds) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    f.rss = RssKiB(p.pid());
    f.ok = p.Stop(SIGTERM, std::chrono::seconds(60)) == 0;
    if (!f.ok) std::cerr << "the program did not end cleanly\n";
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {1, 16, 64};
    const char* secondsText = std::getenv("KV_BENCH_DESKTOP_SECONDS");
    const int seconds = secondsText && std::atoi(secondsText) > 0 ? std::atoi(secondsText) : 60;
    bench::RaiseFileLimit();
    kvtest::Display::Options options;
    options.shotPrefix = "bench-desktop";
    kvtest::Display display(options);
    if (!display.ok()) {
        std::cerr << "no display: " << display.error() << "\n";
        return 1;
    }
    bool pass = true;
    std::printf("%8s %12s %14s %14s %12s %12s  %s\n", "cameras", "paint s", "desktop /status", "server /status",
                "desktop RSS", "server RSS", "ratios (paint/status, status, RSS)");
    for (int n : counts) {
        Home desktopHome, serverHome;
        const int desktopPort = kvtest::FreeTcpPort(), serverPort = kvtest::FreeTcpPort();
        WriteConfig(desktopHome, n, desktopPort);
        WriteConfig(serverHome, n, serverPort);
        std::vector<std::string> server = {"env"};
        for (const std::string& e : serverHome.Env()) server.push_back(e);
        server.push_back(KORAVEL_SERVER_BIN);
        const Figures s = Run(server, serverHome, serverPort, nullptr, seconds);
        std::vector<std::string> desktop = {"env"};
        for (const std::string& e : desktopHome.Env()) desktop.push_back(e);
        desktop.push_back(QNORVIK_BIN);
        const Figures d = Run(display.Command(desktop), desktopHome, desktopPort, &display, seconds);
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
    return pass ? 0 : 1;
}
