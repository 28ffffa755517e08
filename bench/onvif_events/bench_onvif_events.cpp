// ONVIF pull-point event sources against the simulated camera
// (tests/support/peers/onvif_device.py, one simulator per 32 cameras), for
// 16, 64 and 256 cameras, each with a pull point of its own, against the
// npm "onvif" package's pull loop (onvif_pull.js: one Cam per camera in one
// Node.js process, Cam.on('event')) on the same cameras in the same run. The
// package comes from the checked-in lock file through
// scripts/install-bench-peers, run here when the build folder lacks it.
//  - latency from the camera's notification (cell motion, sent to every
//    pull point at once) to the event in the detector's sink, the call that
//    posts "orv.stream.detect": median and 95th percentile over five rounds
//    1 s apart; target: ours <= the peer's;
//  - CPU time and resident memory per camera while the cameras are idle and
//    notify: target at 256 cameras within 1.1 x those at 16.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>

#include "device_db/event_detectors.h"
#include "utils/http_request_helpers.h"
#include "utils/string_pair_list.h"
#include "kvtest/kvtest.h"
#include "kvtest/onvif_device.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const int kCamerasPerSimulator = 32;
// The cameras take the action as the WSDL spells it and as the npm client
// derives it (namespace and element), as most cameras do.
const char* const kSimulator = R"({"users": {"admin": "secret"}, "builtinTopics": true, "lenientAction": true})";
const int kRounds = 5;
const char* const kNotification = R"([{"topic": "tns1:RuleEngine/CellMotionDetector/Motion",
    "source": {"VideoSourceConfigurationToken": "VSC_1"}, "data": {"IsMotion": "true"}}])";

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double SelfCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long RssKiB(int pid) {
    std::ifstream in(pid ? "/proc/" + std::to_string(pid) + "/status" : std::string("/proc/self/status"));
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 6, "VmRSS:") == 0) return std::stol(line.substr(6));
    return -1;
}

double ChildCpuSeconds(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::stoull(f);
        if (i == 15) stime = std::stoull(f);
    }
    return static_cast<double>(utime + stime) / sysconf(_SC_CLK_TCK);
}

struct Figures {
    double p50Ms = 0, p95Ms = 0;
    double cpuMsPerCameraSecond = 0;
    double rssKiBPerCamera = 0;
    size_t received = 0, expected = 0;
};

void Percentiles(std::vector<double> ms, Figures* f) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    f->p50Ms = ms[ms.size() / 2];
    f->p95Ms = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
}

size_t CountInLog(const kvtest::OnvifDevice& d, const std::string& needle) {
    size_t n = 0;
    for (const std::string& l : d.LogLines()) n += l.find(needle) != std::string::npos;
    return n;
}

// Notifies every simulator, round after round; receivedAt(round) tells how
// many cameras have the round's event. Returns the notification times per
// simulator and round.
std::vector<std::vector<double>> Rounds(const std::vector<std::unique_ptr<kvtest::OnvifDevice>>& sims, int cameras,
                                        const std::function<size_t(int)>& receivedFor) {
    std::vector<std::vector<double>> sent(kRounds, std::vector<double>(sims.size()));
    for (int r = 0; r < kRounds; ++r) {
        // A camera's notifications come some time apart; back to back they
        // would measure the 250 ms pacing of the pull cycles instead.
        std::this_thread::sleep_for(milliseconds(1000));
        for (size_t s = 0; s < sims.size(); ++s) {
            sent[r][s] = WallSeconds();
            // Posted from here, not through curl: a fork of this process,
            // whose threads are the detectors, would make every page they
            // write copy-on-write and cost them TLB shootdowns.
            std::string answer;
            utils::PerformHttpRequest("POST", sims[s]->Url("/control/notify"), kNotification, utils::StringPairList(),
                                      &answer, nullptr, 10000, false);
        }
        kvtest::WaitUntil([&] { return receivedFor(r) >= static_cast<size_t>(cameras); }, seconds(15),
                          milliseconds(20));
    }
    return sent;
}

Figures RunOurs(const std::vector<std::unique_ptr<kvtest::OnvifDevice>>& sims, int cameras) {
    struct Sink {
        std::mutex m;
        std::vector<std::vector<double>> times;  // per camera
    };
    auto sink = std::make_shared<Sink>();
    sink->times.resize(cameras);
    std::vector<size_t> subscribedBefore;
    for (const auto& s : sims) subscribedBefore.push_back(CountInLog(*s, "\"subscribed\""));
    const long rss0 = RssKiB(0);
    device_db::onvif::Protocol protocol;
    std::vector<boost::shared_ptr<device_db::event::Source>> sources;
    for (int i = 0; i < cameras; ++i) {
        device_db::event::SourceSettings settings;
        settings.type = "onvif";
        settings.url = "http://admin:secret@127.0.0.1:" + std::to_string(sims[i % sims.size()]->port());
        sources.push_back(protocol.GetEventSource(settings));
        sources.back()->Start([sink, i](device_db::event::Event&) {
            std::lock_guard<std::mutex> lock(sink->m);
            sink->times[i].push_back(WallSeconds());
        });
    }
    kvtest::WaitUntil(
        [&] {
            size_t n = 0;
            for (size_t s = 0; s < sims.size(); ++s) n += CountInLog(*sims[s], "\"subscribed\"") - subscribedBefore[s];
            return n >= static_cast<size_t>(cameras);
        },
        seconds(120), milliseconds(100));
    Figures f;
    const double cpu0 = SelfCpuSeconds(), wall0 = WallSeconds();
    const auto sent = Rounds(sims, cameras, [&](int r) {
        std::lock_guard<std::mutex> lock(sink->m);
        size_t n = 0;
        for (const auto& t : sink->times) n += t.size() > static_cast<size_t>(r);
        return n;
    });
    const double cpu = SelfCpuSeconds() - cpu0, wall = WallSeconds() - wall0;
    f.rssKiBPerCamera = double(RssKiB(0) - rss0) / cameras;
    f.cpuMsPerCameraSecond = cpu * 1000.0 / wall / cameras;
    std::vector<double> latencies;
    {
        std::lock_guard<std::mutex> lock(sink->m);
        for (int i = 0; i < cameras; ++i)
            for (size_t r = 0; r < sink->times[i].size() && r < static_cast<size_t>(kRounds); ++r)
                latencies.push_back((sink->times[i][r] - sent[r][i % sims.size()]) * 1000.0);
    }
    f.received = latencies.size();
    f.expected = static_cast<size_t>(cameras) * kRounds;
    Percentiles(latencies, &f);
    for (auto& s : sources) s->Stop();
    return f;
}

// The npm client's folder, installed from the lock file when it is not yet.
bool NodePeerReady(std::string* why) {
    if (access((std::string(KV_BENCH_NODE_DIR) + "/node_modules/onvif/package.json").c_str(), R_OK) == 0) return true;
    std::string out;
    if (kvtest::Run({kvtest::FindProgram("bash"), std::string(KVTEST_SOURCE_DIR) + "/scripts/install-bench-peers", KV_BENCH_NODE_DIR}, &out) ==
        0)
        return true;
    *why = out;
    return false;
}

Figures RunPeer(const std::vector<std::unique_ptr<kvtest::OnvifDevice>>& sims, int cameras) {
    kvtest::TempDir dir;
    std::vector<std::string> argv = {kvtest::FindProgram("node"), KV_ONVIF_PULL_JS, KV_BENCH_NODE_DIR, "admin",
                                     "secret"};
    for (int i = 0; i < cameras; ++i) argv.push_back(sims[i % sims.size()]->Url());
    const std::string log = dir.file("peer.log");
    kvtest::Process peer(argv, log);
    Figures f;
    if (!kvtest::WaitUntil([&] { return kvtest::ReadFile(log).find("subscribed") != std::string::npos; },
                           seconds(120), milliseconds(100))) {
        std::fprintf(stderr, "peer did not subscribe: %s\n", kvtest::ReadFile(log).c_str());
        return f;
    }
    auto received = [&](std::vector<std::vector<double>>* times) {
        times->assign(cameras, {});
        std::istringstream in(kvtest::ReadFile(log));
        std::string word;
        int camera = 0;
        double at = 0;
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream l(line);
            if (l >> word && word == "recv" && l >> camera >> at && camera >= 0 && camera < cameras)
                (*times)[camera].push_back(at);
        }
    };
    const double cpu0 = ChildCpuSeconds(peer.pid()), wall0 = WallSeconds();
    const long rss = RssKiB(peer.pid());
    std::vector<std::vector<double>> times;
    const auto sent = Rounds(sims, cameras, [&](int r) {
        received(&times);
        size_t n = 0;
        for (const auto& t : times) n += t.size() > static_cast<size_t>(r);
        return n;
    });
    f.cpuMsPerCameraSecond = (ChildCpuSeconds(peer.pid()) - cpu0) * 1000.0 / (WallSeconds() - wall0) / cameras;
    f.rssKiBPerCamera = double(rss) / cameras;
    received(&times);
    std::vector<double> latencies;
    for (int i = 0; i < cameras; ++i)
        for (size_t r = 0; r < times[i].size() && r < static_cast<size_t>(kRounds); ++r)
            latencies.push_back((times[i][r] - sent[r][i % sims.size()]) * 1000.0);
    f.received = latencies.size();
    f.expected = static_cast<size_t>(cameras) * kRounds;
    Percentiles(latencies, &f);
    peer.Stop(9);
    return f;
}

}  // namespace

int main() {
    std::printf("ONVIF pull-point events: ours (device_db onvif event source) vs the npm \"onvif\" package\n\n");
    std::string why;
    if (kvtest::FindProgram("node").empty() || !NodePeerReady(&why)) {
        std::printf("the npm \"onvif\" peer is not available (node, npm or the registry): %s\n", why.c_str());
        return 1;
    }
    std::printf("%8s %-6s %10s %10s %12s %12s %10s\n", "cameras", "who", "p50 ms", "p95 ms", "cpu ms/cam/s",
                "rss KiB/cam", "events");
    Figures at16, at256;
    bool latencyMet = true;
    for (int cameras : {16, 64, 256}) {
        std::vector<std::unique_ptr<kvtest::OnvifDevice>> sims;
        for (int i = 0; i < (cameras + kCamerasPerSimulator - 1) / kCamerasPerSimulator; ++i)
            sims.emplace_back(new kvtest::OnvifDevice(kSimulator));
        const Figures ours = RunOurs(sims, cameras);
        const Figures peer = RunPeer(sims, cameras);
        for (const auto& row : {std::make_pair("ours", ours), std::make_pair("peer", peer)})
            std::printf("%8d %-6s %10.1f %10.1f %12.3f %12.1f %5zu/%zu\n", cameras, row.first, row.second.p50Ms,
                        row.second.p95Ms, row.second.cpuMsPerCameraSecond, row.second.rssKiBPerCamera,
                        row.second.received, row.second.expected);
        std::printf("%8d ratio  ours/peer p50 latency %.2f (target <= 1.0)\n", cameras,
                    peer.p50Ms > 0 ? ours.p50Ms / peer.p50Ms : 0.0);
        latencyMet = latencyMet && peer.p50Ms > 0 && ours.p50Ms <= peer.p50Ms;
        if (cameras == 16) at16 = ours;
        if (cameras == 256) at256 = ours;
    }
    const double cpuRatio = at16.cpuMsPerCameraSecond > 0 ? at256.cpuMsPerCameraSecond / at16.cpuMsPerCameraSecond : 0;
    const double rssRatio = at16.rssKiBPerCamera > 0 ? at256.rssKiBPerCamera / at16.rssKiBPerCamera : 0;
    std::printf("\nper camera at 256 over 16: cpu %.2f, memory %.2f (target <= 1.10 each)\n", cpuRatio, rssRatio);
    std::printf("latency target %s\n", latencyMet ? "met" : "NOT met");
    return 0;
}
