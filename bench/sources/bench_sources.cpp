// CPU time per stream-second of our RTSP source against
// `ffmpeg -rtsp_transport tcp -i URL -c copy -f null -` on the same streams
// (1, 16 and 64 sessions of one local RTSP server, H.264 at 4 Mbit/s), and
// of the animation source (640x480, 25 fps) against ffmpeg drawing its test
// picture at the same size and rate. Prints each side and the ratio
// ffmpeg / ours: 1.0 or more means we do no more work than ffmpeg.
// Then the animation source's pace when handing each picture on takes 10 ms,
// in pictures a second, against ffmpeg's test picture read at its own rate
// of 25 (-re) in the same seconds: 1.0 means the built-in camera keeps the
// pace of a real-time source on this machine, whatever the load; a pace of
// the hand-on's time plus 40 ms would give 0.8.
// KV_BENCH_SECONDS sets the length of each run (default 10).
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>

#include <device_db/default_protocols.h>
#include <kvtest/rtsp_server.h>

#include "bench_util.h"

namespace {

double CpuSeconds(const rusage& r) {
    return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

double SelfCpu() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return CpuSeconds(r);
}

class CountingHandler : public device_db::media::Handler {
public:
    void SetStreamParams(const device_db::media::StreamParams&) override {}
    void WriteMedia(const device_db::media::Packet& p) override {
        frames++;
        bytes += p.size;
    }
    void NotifyError(const device_db::media::SourceError&) override { errors++; }
    std::atomic<long> frames{0}, bytes{0}, errors{0};
};

// CPU seconds per stream-second of n sources of the URL, run for `seconds`.
double Ours(const std::string& url, int n, double seconds, long* frames, long* errors) {
    device_db::ProtocolManager manager;
    device_db::AddDefaultProtocols(manager);
    std::vector<boost::shared_ptr<device_db::media::Source>> sources;
    std::vector<boost::shared_ptr<CountingHandler>> handlers;
    const double cpu0 = SelfCpu();
    for (int i = 0; i < n; ++i) {
        device_db::media::SourceSettings s;
        s.url = url;
        s.transport = 2;
        sources.push_back(manager.GetMediaSource(s));
        handlers.push_back(boost::make_shared<CountingHandler>());
        sources.back()->Start(handlers.back());
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    for (auto& s : sources) s->Stop();
    const double cpu = SelfCpu() - cpu0;
    *frames = *errors = 0;
    for (auto& h : handlers) {
        *frames += h->frames;
        *errors += h->errors;
    }
    return cpu / (n * seconds);
}

pid_t Spawn(const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// CPU seconds per stream-second of n copies of the command, run for `seconds`.
double Children(const std::vector<std::string>& args, int n, double seconds) {
    std::vector<pid_t> pids;
    for (int i = 0; i < n; ++i) pids.push_back(Spawn(args));
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    double cpu = 0;
    for (pid_t pid : pids) {
        kill(pid, SIGINT);
        int status = 0;
        rusage r{};
        wait4(pid, &status, 0, &r);
        cpu += CpuSeconds(r);
    }
    return cpu / (n * seconds);
}

void Report(const std::string& what, double ours, double theirs) {
    std::printf("%-34s ours %8.5f  ffmpeg %8.5f CPU s per stream-s   ratio %.2f\n", what.c_str(), ours, theirs,
                ours > 0 ? theirs / ours : 0.0);
    std::fflush(stdout);
}

// Pictures a second from the arrival times of a run's pictures: the count
// between the first and the last over the time between them.
class Pace {
public:
    void Add() {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> lock(lock_);
        if (count_++ == 0) first_ = now;
        last_ = now;
    }
    double PerSecond() {
        std::lock_guard<std::mutex> lock(lock_);
        const double span = std::chrono::duration<double>(last_ - first_).count();
        return count_ > 1 && span > 0 ? (count_ - 1) / span : 0.0;
    }

private:
    std::mutex lock_;
    long count_ = 0;
    std::chrono::steady_clock::time_point first_, last_;
};

// A hand-on that takes 10 ms, as a slow consumer's.
class SlowHandler : public device_db::media::Handler {
public:
    void SetStreamParams(const device_db::media::StreamParams&) override {}
    void WriteMedia(const device_db::media::Packet&) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pace.Add();
    }
    void NotifyError(const device_db::media::SourceError&) override {}
    Pace pace;
};

// Pictures a second that `ffmpeg -re` gives of its 640x480 test picture at
// 25 a second, over `seconds`, counted as the raw pictures come out of it;
// run while `beside` runs.
double FfmpegPace(double seconds, const std::function<void()>& beside) {
    const size_t picture = 640 * 480 * 3;
    int out[2];
    if (pipe(out) != 0) return 0;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        freopen("/dev/null", "w", stderr);
        execlp("ffmpeg", "ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
               "testsrc=size=640x480:rate=25", "-pix_fmt", "rgb24", "-f", "rawvideo", "pipe:1", nullptr);
        _exit(127);
    }
    close(out[1]);
    Pace pace;
    std::thread reader([&] {
        std::vector<char> buffer(1 << 16);
        size_t bytes = 0;
        for (;;) {
            const ssize_t n = read(out[0], buffer.data(), buffer.size());
            if (n <= 0) return;
            for (size_t before = bytes / picture, after = (bytes += n) / picture; before < after; ++before) pace.Add();
        }
    });
    beside();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    reader.join();
    close(out[0]);
    return pace.PerSecond();
}

}  // namespace

int main() {
    const char* env = std::getenv("KV_BENCH_SECONDS");
    const double seconds = env ? std::atof(env) : 10.0;
    kvtest::RtspServerOptions options;
    options.width = 1280;
    options.height = 720;
    options.fps = 25;
    options.bitrateKbps = 4000;
    options.keyInterval = 50;
    options.shared = true;  // one encoder for every session
    kvtest::RtspServer server(options);
    const std::string url = server.Url("/video");

    for (int n : {1, 16, 64}) {
        long frames = 0, errors = 0;
        const double ours = Ours(url, n, seconds, &frames, &errors);
        const double theirs = Children({"ffmpeg", "-nostdin", "-loglevel", "error", "-rtsp_transport", "tcp", "-i", url,
                                        "-c", "copy", "-f", "null", "-"},
                                       n, seconds);
        Report("rtsp, " + std::to_string(n) + " sessions (" + std::to_string(frames) + " frames, " + std::to_string(errors) + " errors)", ours, theirs);
    }

    // Animation: 16 cameras of the built-in 640x480 scene.
    {
        const int n = 16;
        device_db::ProtocolManager manager;
        device_db::AddDefaultProtocols(manager);
        std::vector<boost::shared_ptr<device_db::media::Source>> sources;
        auto h = boost::make_shared<CountingHandler>();
        const double cpu0 = SelfCpu();
        for (int i = 0; i < n; ++i) {
            device_db::media::SourceSettings s;
            s.url = "animation://";
            sources.push_back(manager.GetMediaSource(s));
            sources.back()->Start(h);
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        for (auto& s : sources) s->Stop();
        const double ours = (SelfCpu() - cpu0) / (n * seconds);
        const double theirs = Children({"ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                                        "testsrc=size=640x480:rate=25", "-pix_fmt", "rgb24", "-f", "null", "-"},
                                       1, seconds);
        Report("animation 640x480 25 fps, " + std::to_string(n) + " cameras", ours, theirs);
    }

    // The pace with a slow hand-on, beside ffmpeg's at the same rate.
    {
        device_db::ProtocolManager manager;
        device_db::AddDefaultProtocols(manager);
        device_db::media::SourceSettings s;
        s.url = "animation://";
        auto source = manager.GetMediaSource(s);
        auto h = boost::make_shared<SlowHandler>();
        const double theirs = FfmpegPace(seconds, [&] { source->Start(h); });
        source->Stop();
        const double ours = h->pace.PerSecond();
        std::printf("%-34s ours %8.2f  ffmpeg %8.2f pictures/s          ratio %.2f\n",
                    "animation pace, 10 ms hand-on", ours, theirs, theirs > 0 ? ours / theirs : 0.0);
        std::fflush(stdout);
    }
    return 0;
}
