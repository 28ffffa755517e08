// The desktop program's live preview against ffplay on the same stream, in
// the same run and on one X display (Xvfb): 1080p25 and 720p25 H.264 with
// audio from the RTSP test server, shown in a 960 x 540 window by
//   - qnorvik's preview window (the dialog a double click on a camera in
//     the roster opens) over the real stream-only core in this process
//     (RGB24 pictures scaled when painted);
//   - ffplay -stats, same URL, same window size.
// For each: CPU seconds per wall second above this process's idle rate,
// pictures shown per second (qnorvik: the view's paint counter; ffplay: the
// source rate less the frames its statistics say it dropped), and RSS at the
// start and the end; beside them, what the X server spent on each player's
// pictures (CPU per wall second above its idle; not part of the targets).
// Targets: CPU <= 1.0 x ffplay's at both sizes, >= 0.98 of the source's
// frames shown, RSS flat (end <= start + 10 %). The exit status is non-zero
// when a run failed or a target was missed.
//
//   bench_preview_cpu
//   KV_BENCH_PREVIEW_SECONDS=600   (how long each player is measured)
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include <QApplication>
#include <QTest>
#include <kvtest/display.h>
#include <kvtest/kvtest.h>
#include <kvtest/rtsp_server.h>

#include "bench_util.h"
#include "desktop_players.h"
#include "preview/CameraPreviewDialog.h"
#include "preview/VideoOutputWidget.h"

namespace {

const int kWidth = 960, kHeight = 540, kFps = 25;

typedef bench::PlayerFigures Figures;
using bench::RssKiB;

Figures Qnorvik(const std::string& url, int seconds, const bench::IdleRates& idle, pid_t x) {
    Figures f;
    ApplicationSettings::IpCamera camera;
    camera.id = utils::EntityId(1);
    camera.name = "Bench";
    camera.streamHigh.url = QString::fromStdString(url);
    camera.useSound = true;
    // The window a double click on the camera in the roster opens, its
    // picture area brought to the size ffplay is given.
    CameraPreviewDialog dialog(camera, true, nullptr);
    dialog.show();
    VideoOutputWidget& view = *dialog.VideoWidget();
    QTest::qWait(200);
    dialog.resize(dialog.size() + (QSize(kWidth, kHeight) - view.size()));
    if (!QTest::qWaitFor([&] { return view.PaintedFrames() > 25; }, 60000)) {
        std::cerr << "qnorvik: no pictures within 60 s\n";
        return f;
    }
    if (view.size() != QSize(kWidth, kHeight))
        std::cerr << "qnorvik: picture area " << view.width() << " x " << view.height() << "\n";
    f.rssStart = RssKiB(::getpid());
    const double cpu = bench::SelfCpu(), xcpu = bench::ProcessCpu(x);
    const unsigned long painted = view.PaintedFrames();
    const auto start = bench::Clock::now();
    while (bench::SecondsSince(start) < seconds) QTest::qWait(200);
    const double wall = bench::SecondsSince(start);
    f.cpu = (bench::SelfCpu() - cpu) / wall - idle.self;
    f.x = (bench::ProcessCpu(x) - xcpu) / wall - idle.x;
    f.shown = (view.PaintedFrames() - painted) / wall;
    f.rssEnd = RssKiB(::getpid());
    // Closed as its Close button closes it: once the preview has stopped.
    dialog.reject();
    f.ok = QTest::qWaitFor([&] { return !dialog.isVisible(); }, 30000);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = bench::SecondsFromEnv("KV_BENCH_PREVIEW_SECONDS", 600);
    kvtest::Display display(bench::PlayerDisplay("bench-preview"));
    kvtest::TempDir home;
    if (!bench::UseDisplay(display, home)) return 1;
    QApplication app(argc, argv);
    const pid_t x = bench::XServer();
    const bench::IdleRates idle = bench::MeasureIdle(x);
    bool good = true;
    std::printf("%-6s %-8s %10s %10s %10s %10s %10s\n", "size", "player", "cpu/s", "shown/s", "rss0 MiB", "rss1 MiB",
                "X cpu/s");
    for (const auto& size : {std::make_pair(1920, 1080), std::make_pair(1280, 720)}) {
        kvtest::RtspServer server(bench::LiveStream(size.first, size.second, kFps));
        const std::string url = server.Url("/live");
        const Figures q = Qnorvik(url, seconds, idle, x);
        const Figures f = bench::Ffplay(display, url, kWidth, kHeight, kFps, seconds, idle, x);
        const std::string name = std::to_string(size.second) + "p";
        for (const auto& row : {std::make_pair("qnorvik", q), std::make_pair("ffplay", f)})
            std::printf("%-6s %-8s %10.3f %10.2f %10.1f %10.1f %10.3f\n", name.c_str(), row.first, row.second.cpu,
                        row.second.shown, row.second.rssStart / 1024.0, row.second.rssEnd / 1024.0, row.second.x);
        const bool cpu = q.ok && f.ok && q.cpu <= 1.0 * f.cpu;
        const bool shown = q.ok && q.shown >= 0.98 * kFps;
        const bool flat = q.ok && q.rssEnd <= q.rssStart + q.rssStart / 10;
        std::printf("%-6s targets: cpu <= 1.0 x ffplay %s, shown >= 0.98 x %d %s, rss flat %s\n", name.c_str(),
                    cpu ? "met" : "MISSED", kFps, shown ? "met" : "MISSED", flat ? "met" : "MISSED");
        good = good && cpu && shown && flat;
    }
    return good ? 0 : 1;
}
