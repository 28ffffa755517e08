// What the desktop benchmarks measure a player on the display fixture by:
// a process's RSS, the fixture's X server, the idle CPU rates of this
// process and of the X server, and ffplay playing a URL in a window of a
// given size (CPU seconds per wall second, pictures shown per second from
// its statistics' dropped-frame count, RSS at the start and the end).
#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include <QTest>
#include <kvtest/display.h>
#include <kvtest/kvtest.h>
#include <kvtest/rtsp_server.h>

#include "bench_util.h"

namespace bench {

// The display fixture without a tray, its screenshots named from prefix.
inline kvtest::Display::Options PlayerDisplay(const std::string& prefix) {
    kvtest::Display::Options options;
    options.tray = false;
    options.shotPrefix = prefix;
    return options;
}

// Points this process's Qt at the display (DISPLAY, the xcb platform) with
// its data folder in home; false, the reason on standard error, when the
// display did not come up.
inline bool UseDisplay(const kvtest::Display& display, const kvtest::TempDir& home) {
    if (!display.ok()) {
        std::cerr << "no display: " << display.error() << "\n";
        return false;
    }
    ::setenv("DISPLAY", display.name().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("XDG_DATA_HOME", home.file("data").c_str(), 1);
    return true;
}

// The RTSP test server's H.264 stream with audio at a size (4000 kbit/s
// from 1080 lines up, 2000 below).
inline kvtest::RtspServerOptions LiveStream(int width, int height, int fps) {
    kvtest::RtspServerOptions o;
    o.width = width;
    o.height = height;
    o.fps = fps;
    o.bitrateKbps = width >= 1920 ? 4000 : 2000;
    return o;
}

struct PlayerFigures {
    double cpu = -1;    // CPU seconds per wall second above idle
    double shown = -1;  // pictures per second
    double x = -1;      // the X server's CPU seconds per wall second above its idle
    long rssStart = 0, rssEnd = 0;  // KiB
    bool ok = false;
};

inline long RssKiB(pid_t pid) {
    const std::string s = Slurp("/proc/" + std::to_string(pid) + "/status");
    const size_t at = s.find("VmRSS:");
    return at == std::string::npos ? 0 : std::atol(s.c_str() + at + 6);
}

// The display fixture's X server: the child of this process named Xvfb.
inline pid_t XServer() {
    for (pid_t kid : Children(::getpid()))
        if (Slurp("/proc/" + std::to_string(kid) + "/comm") == "Xvfb\n") return kid;
    return -1;
}

struct IdleRates {
    double self = 0, x = 0;  // CPU seconds per wall second
};

// The CPU rates of this process and of the X server while this process
// does nothing but its event loop for five seconds.
inline IdleRates MeasureIdle(pid_t x) {
    const double cpu = SelfCpu(), xcpu = ProcessCpu(x);
    const auto start = Clock::now();
    QTest::qWait(5000);
    const double wall = SecondsSince(start);
    return {(SelfCpu() - cpu) / wall, (ProcessCpu(x) - xcpu) / wall};
}

// The last "fd=" of ffplay's statistics lines (frames dropped).
inline long FfplayDropped(const std::string& out) {
    const size_t at = out.rfind("fd=");
    return at == std::string::npos ? -1 : std::atol(out.c_str() + at + 3);
}

// ffplay -stats of the URL (RTSP over TCP) in a width x height window,
// measured for `seconds` once it plays.
inline PlayerFigures Ffplay(const kvtest::Display& display, const std::string& url, int width, int height, int fps,
                            int seconds, const IdleRates& idle, pid_t x) {
    PlayerFigures f;
    kvtest::TempDir dir;
    const std::string log = dir.file("ffplay.out");
    kvtest::Process p(display.Command({"ffplay", "-hide_banner", "-stats", "-rtsp_transport", "tcp", "-x",
                                       std::to_string(width), "-y", std::to_string(height), url}),
                      log);
    // Playing once its statistics show a clock past 2 s.
    const auto begin = Clock::now();
    while (SecondsSince(begin) < 60 && kvtest::ReadFile(log).find("fd=") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    if (!p.Running() || FfplayDropped(kvtest::ReadFile(log)) < 0) {
        std::cerr << "ffplay did not play: " << kvtest::ReadFile(log) << "\n";
        return f;
    }
    f.rssStart = RssKiB(p.pid());
    const double cpu = ProcessCpu(p.pid()), xcpu = ProcessCpu(x);
    const long dropped = FfplayDropped(kvtest::ReadFile(log));
    const auto start = Clock::now();
    while (SecondsSince(start) < seconds) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double wall = SecondsSince(start);
    f.cpu = (ProcessCpu(p.pid()) - cpu) / wall;
    f.x = (ProcessCpu(x) - xcpu) / wall - idle.x;
    f.shown = fps - (FfplayDropped(kvtest::ReadFile(log)) - dropped) / wall;
    f.rssEnd = RssKiB(p.pid());
    p.Stop(SIGTERM, std::chrono::seconds(10));
    f.ok = true;
    return f;
}

}  // namespace bench
