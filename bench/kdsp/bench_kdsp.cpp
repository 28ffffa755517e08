// The device-protocol client and its driver against peers in the same run:
//  - throughput: the scripted device sends ready-made "video.get" messages of
//    1080p H.264 flat out; MB/s, frames/s and CPU per MB through the driver
//    against `socat -u TCP-LISTEN:p /dev/null` reading the same bytes from
//    the same sender (targets: at least 0.9x socat's MB/s, CPU per MB at most
//    1.5x socat's);
//  - one-shot round trip of an "echo" request against a python3-msgpack
//    client of the same device (target: at most 0.5x its time);
//  - the largest frame gap of 64 endpoints streaming 25 fps while a 65th
//    floods, against the gap without the flood (target: at most 2x).
// Environment: KV_BENCH_KDSP_FRAMES (frames of the throughput run, default
// 20000), KV_BENCH_KDSP_SECONDS (each gap window, default 5).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>
#include <device_db/media.h>
#include <kvtest/kdsp_peer.h>
#include <kvtest/kvtest.h>

#include "bench_util.h"
#include "kdsp/client.h"
#include "kdsp/kdsp_mod.h"
#include "utils/mbus/msgbus.h"

namespace {

int EnvInt(const char* name, int def) {
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : def;
}

// The python of the peers (python3-msgpack is a Debian package).
const char* kPython = "/usr/bin/python3";

std::string PeerScript() { return kvtest::SourceDir() + "/tests/support/peers/kdsp_peer.py"; }

// Ends the run by an exception, so that the peers' fixtures stop them.
[[noreturn]] void Fail(const std::string& why) { throw std::runtime_error(why); }

std::string Run(const std::string& cmd) {
    int status = 0;
    std::string out = bench::Shell(cmd + " 2>&1", &status);
    if (status != 0) Fail("failed: " + cmd + "\n" + out);
    return out;
}

std::string FloodScript(int frames) {
    return R"({"quiet": true, "replies": {"video.get": {"stream": "h264", "source": "testsrc2", "width": 1920,
        "height": 1080, "fps": 25, "flat_out": true, "prepacked": true, "frames": )" +
           std::to_string(frames) + "}}}";
}

// Counts what the driver hands over; keeps per-source frame gaps.
class Counter : public device_db::media::Handler {
public:
    void SetStreamParams(const device_db::media::StreamParams&) override {}
    void WriteMedia(const device_db::media::Packet& p) override {
        const auto now = bench::Clock::now();
        std::lock_guard<std::mutex> l(m_);
        if (frames_ == 0) first_ = now;
        if (frames_ > 0 && measuring_) maxGap_ = std::max(maxGap_, bench::Seconds(last_, now));
        last_ = now;
        ++frames_;
        bytes_ += p.size;
    }
    void NotifyError(const device_db::media::SourceError&) override {
        std::lock_guard<std::mutex> l(m_);
        ended_ = true;
        end_ = bench::Clock::now();
        cv_.notify_all();
    }
    bool WaitEnd(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, limit, [&] { return ended_; });
    }
    void Measure(bool on) {
        std::lock_guard<std::mutex> l(m_);
        measuring_ = on;
        if (on) maxGap_ = 0;
    }
    double MaxGap() {
        std::lock_guard<std::mutex> l(m_);
        return maxGap_;
    }
    uint64_t Frames() {
        std::lock_guard<std::mutex> l(m_);
        return frames_;
    }
    uint64_t Bytes() {
        std::lock_guard<std::mutex> l(m_);
        return bytes_;
    }
    // From the first frame to the end of the stream.
    double Seconds() {
        std::lock_guard<std::mutex> l(m_);
        return bench::Seconds(first_, end_);
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool measuring_ = false, ended_ = false;
    double maxGap_ = 0;
    uint64_t frames_ = 0, bytes_ = 0;
    bench::Clock::time_point first_, last_, end_;
};

class Bench {
public:
    boost::shared_ptr<device_db::media::Source> Source(const std::string& url) {
        device_db::media::SourceSettings s;
        s.url = url + "/?target=cam1";
        s.log_tag = "bench";
        return boost::dynamic_pointer_cast<device_db::media::Source>(driver.GetService(s));
    }
    boost::shared_ptr<utils::mbus::MsgBus> bus = boost::make_shared<utils::mbus::MsgBus>("bench_kdsp");
    boost::shared_ptr<kdsp::Service> service = kdsp::Service::Create(bus);
    kdsp_mod::Protocol driver{service};
};

// The "bytes" of the device's "stream_end" log line, once it is written.
uint64_t StreamEndBytes(const kvtest::KdspPeer& peer) {
    uint64_t bytes = 0;
    kvtest::WaitUntil(
        [&] {
            for (const std::string& l : peer.LogLines()) {
                const size_t at = l.find("\"stream_end\"");
                const size_t b = l.find("\"bytes\": ");
                if (at != std::string::npos && b != std::string::npos) {
                    bytes = std::strtoull(l.c_str() + b + 9, nullptr, 10);
                    return true;
                }
            }
            return false;
        },
        std::chrono::seconds(30));
    return bytes;
}

void Verdict(const char* what, double ratio, double target, bool atLeast) {
    const bool met = atLeast ? ratio >= target : ratio <= target;
    std::printf("%s: %.2f (target %s %.2f: %s)\n", what, ratio, atLeast ? ">=" : "<=", target, met ? "met" : "NOT met");
}

void Throughput(Bench& b, int frames) {
    kvtest::KdspPeer peer(FloodScript(frames));
    auto src = b.Source(peer.url());
    auto counter = boost::make_shared<Counter>();
    const double cpu0 = bench::SelfCpu();
    src->Start(counter);
    if (!counter->WaitEnd(std::chrono::seconds(600))) Fail("the flood did not end");
    const double cpu = bench::SelfCpu() - cpu0;
    src->Stop();
    const uint64_t wire = StreamEndBytes(peer);
    const double secs = counter->Seconds();
    const double oursMBps = wire / 1e6 / secs, oursCpuPerMB = cpu / (wire / 1e6);

    // The same messages from the same sender into socat; the sender prints
    // the bytes it sent, and when it had connected.
    const int port = bench::FreeTcpPort();
    const pid_t socat =
        bench::Spawn("exec socat -u TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr /dev/null");
    const std::string script = peer.dir() + "/sink.json";
    std::ofstream(script) << FloodScript(frames);
    const std::string out = Run(std::string(kPython) + " " + PeerScript() + " --sink " + std::to_string(port) +
                                             " --script " + script + " --log " + peer.dir() + "/sink.log --workdir " +
                                             peer.dir());
    int status = 0;
    rusage r{};
    wait4(socat, &status, 0, &r);
    const auto socatEnd = bench::Clock::now();
    unsigned long long sinkBytes = 0;
    double connectedAt = 0;
    if (std::sscanf(out.c_str(), "%llu %lf", &sinkBytes, &connectedAt) != 2) Fail("no figures from the sender: " + out);
    const double socatSecs =
        std::chrono::duration<double>(socatEnd.time_since_epoch()).count() - connectedAt;
    const double socatMBps = sinkBytes / 1e6 / socatSecs, socatCpuPerMB = bench::Cpu(r) / (sinkBytes / 1e6);

    std::printf("throughput: driver %.0f MB/s, %.0f frames/s, %.3f CPU-s/GB (%llu bytes, %llu frames, %.2f s)\n",
                oursMBps, counter->Frames() / secs, oursCpuPerMB * 1000, static_cast<unsigned long long>(wire),
                static_cast<unsigned long long>(counter->Frames()), secs);
    std::printf("throughput: socat %.0f MB/s, %.3f CPU-s/GB (%llu bytes, %.2f s)\n", socatMBps, socatCpuPerMB * 1000,
                sinkBytes, socatSecs);
    Verdict("throughput: MB/s driver/socat", oursMBps / socatMBps, 0.9, true);
    Verdict("throughput: CPU per MB driver/socat", oursCpuPerMB / socatCpuPerMB, 1.5, false);
}

void RoundTrip(Bench& b, int count) {
    kvtest::KdspPeer peer(R"({"quiet": true, "replies": {"echo": {"reply": {"ok": 1}, "inline": true}}})");
    boost::shared_ptr<kdsp::Endpoint> ep = b.service->GetEndpoint(peer.url(), 16384, "rt");
    auto call = [&] {
        auto r = ep->CreateRequest(kdsp::Request::Data("echo", 0), kdsp::Request::Callback(), kdsp::Normal,
                                   kdsp::OneShot, kdsp::Window());
        kdsp::Response resp;
        if (!r || r->Recv(resp, false, 10000) != kdsp::Ok) Fail("an echo request failed");
    };
    for (int i = 0; i < 100; ++i) call();
    const auto t0 = bench::Clock::now();
    for (int i = 0; i < count; ++i) call();
    const double ours = bench::SecondsSince(t0) / count * 1e6;
    const std::string out = Run(std::string(kPython) + " " + kvtest::SourceDir() + "/bench/kdsp/kdsp_rt_client.py " +
                                             std::to_string(peer.port()) + " " + std::to_string(count));
    const double python = std::atof(out.c_str());
    std::printf("round trip: driver %.1f us, python3-msgpack client %.1f us (%d one-shot requests each)\n", ours,
                python, count);
    Verdict("round trip: time driver/python", ours / python, 0.5, false);
}

void Gaps(Bench& b, int seconds) {
    const int kEndpoints = 64;
    kvtest::KdspPeer paced(R"({"quiet": true, "replies": {"video.get": {"stream": "h264", "width": 320,
        "height": 240, "fps": 25}}})",
                           false, kEndpoints);
    kvtest::KdspPeer flood(FloodScript(0));
    std::vector<boost::shared_ptr<device_db::media::Source>> sources;
    std::vector<boost::shared_ptr<Counter>> counters;
    for (int i = 0; i < kEndpoints; ++i) {
        sources.push_back(b.Source(paced.url(i)));
        counters.push_back(boost::make_shared<Counter>());
        sources.back()->Start(counters.back());
    }
    auto all = [&](uint64_t n) {
        return kvtest::WaitUntil(
            [&] {
                for (auto& c : counters)
                    if (c->Frames() < n) return false;
                return true;
            },
            std::chrono::seconds(60));
    };
    auto window = [&] {
        for (auto& c : counters) c->Measure(true);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));  // the measuring window itself
        double gap = 0;
        for (auto& c : counters) {
            c->Measure(false);
            gap = std::max(gap, c->MaxGap());
        }
        return gap;
    };
    if (!all(50)) Fail("the 64 streams did not start");
    const double quiet = window();

    auto floodSrc = b.Source(flood.url());
    auto floodCounter = boost::make_shared<Counter>();
    floodSrc->Start(floodCounter);
    if (!kvtest::WaitUntil([&] { return floodCounter->Frames() >= 200; }, std::chrono::seconds(60)))
        Fail("the flood did not start");
    const uint64_t bytes0 = floodCounter->Bytes();
    const auto t0 = bench::Clock::now();
    const double flooded = window();
    const double floodMBps = (floodCounter->Bytes() - bytes0) / 1e6 / bench::SecondsSince(t0);
    floodSrc->Stop();
    for (auto& s : sources) s->Stop();
    std::printf("frame gaps: largest of %d endpoints at 25 fps %.1f ms alone, %.1f ms while one floods (%.0f MB/s of "
                "frame payload), %d s each\n",
                kEndpoints, quiet * 1000, flooded * 1000, floodMBps, seconds);
    Verdict("frame gaps: flooded/alone", flooded / quiet, 2.0, false);
}

}  // namespace

int main() {
    signal(SIGPIPE, SIG_IGN);
    Bench b;
    try {
        Throughput(b, EnvInt("KV_BENCH_KDSP_FRAMES", 20000));
        RoundTrip(b, 2000);
        Gaps(b, EnvInt("KV_BENCH_KDSP_SECONDS", 5));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_kdsp: %s\n", e.what());
        return 1;
    }
    b.service->Stop();
    return 0;
}
