// The settings pages' own costs, each against a peer in the same run:
//   the Motion detector page's live preview (its motion grid drawn, 10
//   excluded areas, the server's detector running) of the RTSP test
//   server's 1080p25 and 720p25 H.264 stream with audio, on one X display
//   (Xvfb, the desktop tests' display fixture), against ffplay of the same
//   URL in a window of the page's picture size: CPU seconds per wall second
//   above this process's idle rate, the median of 3 rounds interleaved
//   between the two players: goal <= 1.1 x ffplay's; beside it the share of
//   the page's CPU by thread name (threads gone by the end not counted);
//   the archive path check (validatePath) of a folder whose "archive.db"
//   holds 1,000,000 rows written by the archive engine, read afresh, against
//   the sqlite3 program running the same SUM over the same file (process
//   start included, as a user's shell would run it): goal <= 1.1;
//   the check of the same folder again, its sum cached: goal <= 1 ms.
// Prints the medians of rounds interleaved between the two sides (wall
// time for the path check). The figures are goals: the exit status is
// non-zero only when a run failed.
//
//   bench_device_pages
//   KV_BENCH_DEVICE_PAGES_SECONDS=60   (how long each preview round is measured)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <QApplication>
#include <QString>
#include <QTabWidget>
#include <QTest>
#include <kvtest/display.h>
#include <kvtest/rtsp_server.h>

#include "bench_util.h"
#include "desktop_players.h"
#include "device_settings/DeviceSettingsDialog.h"
#include "device_settings/MotionDetectorPage.h"
#include "device_settings/VideoOutputWidgetWithExcludeZones.h"
#include "kvtest/kvtest.h"
#include "local_arc/database_manager.h"
#include "main_settings/ArchiveValidator.h"

namespace {

using bench::Clock;

const int kRows = 1000000;

void WriteArchiveDb(const std::string& path) {
    local_arc::DatabaseManager db(path);
    db.RunInTransaction([&] {
        local_arc::DatabaseManager::Record r;
        r.streamId = 65536;
        r.streamType = 2;
        r.frameCount = 250;
        for (int i = 1; i <= kRows; ++i) {
            r.id = i;
            r.beginTime = 10000LL * i;
            r.endTime = r.beginTime + 10000;
            r.fragmentSize = 2 * 1024 * 1024 + i % 4096;
            db.BeginRecord(r);
            db.CommitRecord(r);
        }
    });
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

const int kWidth = 960, kHeight = 540, kFps = 25;

std::string ThreadName(int tid) {
    std::string name = bench::Slurp("/proc/self/task/" + std::to_string(tid) + "/comm");
    while (!name.empty() && (name.back() == '\n' || std::isdigit(static_cast<unsigned char>(name.back()))))
        name.pop_back();  // pool threads numbered alike count as one
    return name.empty() ? "?" : name;
}

// CPU seconds by thread name between two samples of this process's threads.
std::map<std::string, double> ByThreadName(const std::map<int, double>& before, const std::map<int, double>& after) {
    std::map<std::string, double> out;
    for (const auto& t : after) {
        const auto was = before.find(t.first);
        out[ThreadName(t.first)] += t.second - (was == before.end() ? 0 : was->second);
    }
    return out;
}

struct PageRound {
    bench::PlayerFigures figures;
    QSize picture;
    std::map<std::string, double> threads;  // CPU seconds per wall second
};

// The Motion detector tab of the device dialog over the stream: 10 areas
// excluded, the server's detector, the picture area brought to kWidth x
// kHeight; measured once pictures come.
PageRound MotionPage(const std::string& url, int seconds, const bench::IdleRates& idle, pid_t x) {
    PageRound round;
    ApplicationSettings model;
    ApplicationSettings::Archive archive = ApplicationSettings::Archive::DefaultArchiveSettings();
    model.archives[archive.id] = archive;
    ApplicationSettings::IpCamera camera;
    camera.id = 1;
    camera.name = QStringLiteral("Bench");
    camera.streamHigh.url = QString::fromStdString(url);
    camera.useSound = true;
    camera.useSoftwareMotionDetector = true;
    camera.motionDetector.mdType = "default";
    for (uint32_t i = 0; i < 10; ++i) {
        device_db::motion_detector::Rectangle r;
        r.left = (i % 5) * 2000 + 200;
        r.top = (i / 5) * 5000 + 500;
        r.right = r.left + 1200;
        r.bottom = r.top + 2500;
        camera.motionDetector.mdExcludedZoneList.push_back(r);
    }
    DeviceSettingsDialog dialog(&model, nullptr);
    dialog.SetSettings(camera);
    dialog.show();
    dialog.findChild<QTabWidget*>(QStringLiteral("tabWidget"))->setCurrentWidget(dialog.motionPage());
    VideoOutputWidgetWithExcludeZones& view = *dialog.motionPage()->videoWidget();
    QTest::qWait(300);
    for (int i = 0; i < 3 && view.size() != QSize(kWidth, kHeight); ++i) {
        dialog.resize(dialog.size() + (QSize(kWidth, kHeight) - view.size()));
        QTest::qWait(200);
    }
    round.picture = view.size();
    if (!QTest::qWaitFor([&] { return view.PaintedFrames() > 25; }, 60000)) {
        std::cerr << "motion page: no pictures within 60 s\n";
        dialog.reject();
        return round;
    }
    bench::PlayerFigures& f = round.figures;
    f.rssStart = bench::RssKiB(::getpid());
    const double cpu = bench::SelfCpu(), xcpu = bench::ProcessCpu(x);
    const std::map<int, double> threads = bench::ThreadCpuTimes();
    const unsigned long painted = view.PaintedFrames();
    const auto start = bench::Clock::now();
    while (bench::SecondsSince(start) < seconds) QTest::qWait(200);
    const double wall = bench::SecondsSince(start);
    f.cpu = (bench::SelfCpu() - cpu) / wall - idle.self;
    f.x = (bench::ProcessCpu(x) - xcpu) / wall - idle.x;
    f.shown = (view.PaintedFrames() - painted) / wall;
    f.rssEnd = bench::RssKiB(::getpid());
    for (const auto& t : ByThreadName(threads, bench::ThreadCpuTimes())) round.threads[t.first] = t.second / wall;
    // Cancel closes it once the preview has stopped.
    dialog.reject();
    f.ok = QTest::qWaitFor([&] { return !dialog.isVisible(); }, 30000);
    return round;
}

// The Motion-preview half; false when a run failed.
bool MotionPreviews(const kvtest::Display& display, int seconds) {
    const pid_t x = bench::XServer();
    const bench::IdleRates idle = bench::MeasureIdle(x);
    bool ran = true;
    std::printf("Motion page preview against ffplay, %d s a round, 3 rounds:\n", seconds);
    for (const auto& size : {std::make_pair(1920, 1080), std::make_pair(1280, 720)}) {
        kvtest::RtspServer server(bench::LiveStream(size.first, size.second, kFps));
        const std::string url = server.Url("/live");
        std::vector<double> page, peer, shown, peerShown;
        std::map<std::string, double> threads;
        QSize picture;
        for (int r = 0; r < 3; ++r) {
            const PageRound q = MotionPage(url, seconds, idle, x);
            picture = q.picture;
            const bench::PlayerFigures f =
                bench::Ffplay(display, url, picture.width(), picture.height(), kFps, seconds, idle, x);
            if (!q.figures.ok || !f.ok) {
                ran = false;
                continue;
            }
            page.push_back(q.figures.cpu);
            shown.push_back(q.figures.shown);
            peer.push_back(f.cpu);
            peerShown.push_back(f.shown);
            for (const auto& t : q.threads) threads[t.first] += t.second / 3;
            std::printf("  %dp round %d: page %.3f cpu/s (%.1f shown/s, X %.3f), ffplay %.3f cpu/s (%.1f shown/s, X "
                        "%.3f)\n",
                        size.second, r + 1, q.figures.cpu, q.figures.shown, q.figures.x, f.cpu, f.shown, f.x);
        }
        if (page.empty()) continue;
        const double p = Median(page), f = Median(peer);
        std::printf("  %dp, picture %d x %d: page %.3f | ffplay %.3f cpu/s | ratio %.2f (goal <= 1.1); shown %.1f | "
                    "%.1f /s\n",
                    size.second, picture.width(), picture.height(), p, f, p / f, Median(shown), Median(peerShown));
        std::vector<std::pair<double, std::string>> order;
        double total = 0;
        for (const auto& t : threads) {
            order.emplace_back(t.second, t.first);
            total += t.second;
        }
        std::sort(order.rbegin(), order.rend());
        std::printf("    threads (cpu/s):");
        for (size_t i = 0; i < order.size() && i < 8; ++i)
            if (order[i].first > 0.0005) std::printf(" %s %.3f (%.0f%%)", order[i].second.c_str(), order[i].first,
                                                     total > 0 ? 100 * order[i].first / total : 0.0);
        std::printf("\n");
    }
    return ran;
}

void ArchiveCheck() {
    kvtest::TempDir dir;
    const Clock::time_point made = Clock::now();
    WriteArchiveDb(dir.file("archive.db"));
    std::printf("archive path check, \"archive.db\" of %d rows (written in %.1f s):\n", kRows,
                bench::SecondsSince(made));
    // Two spellings of the folder: each check reads the sum afresh.
    const QString spellings[] = {QString::fromStdString(dir.path()), QString::fromStdString(dir.path() + "/.")};
    std::vector<double> ours, peer;
    int code = -1;
    for (int round = 0; round < 9; ++round) {
        const Clock::time_point a = Clock::now();
        code = ArchiveValidator::validatePath(spellings[round % 2], 1);
        ours.push_back(bench::SecondsSince(a));
        const Clock::time_point b = Clock::now();
        std::string out;
        kvtest::Run({"sqlite3", dir.file("archive.db"), "SELECT SUM(fragmentSize) FROM archive"}, &out);
        peer.push_back(bench::SecondsSince(b));
    }
    const Clock::time_point c = Clock::now();
    const int kCached = 1000;
    for (int i = 0; i < kCached; ++i) ArchiveValidator::validatePath(spellings[0], 1);
    const double cached = bench::SecondsSince(c) / kCached;
    const double o = Median(ours), p = Median(peer);
    std::printf("  validatePath, sum read  %8.2f ms | sqlite3 SUM %8.2f ms | ratio %.2f (goal <= 1.1); code %d\n",
                o * 1e3, p * 1e3, o / p, code);
    std::printf("  validatePath, sum cached %7.3f ms (goal <= 1 ms)\n", cached * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = bench::SecondsFromEnv("KV_BENCH_DEVICE_PAGES_SECONDS", 60);
    kvtest::Display display(bench::PlayerDisplay("bench-device-pages"));
    kvtest::TempDir home;
    if (!bench::UseDisplay(display, home)) return 1;
    QApplication app(argc, argv);
    const bool ran = MotionPreviews(display, seconds);
    ArchiveCheck();
    return ran ? 0 : 1;
}
