// CPU time per stream-second of our RTSP source against
// `ffmpeg -rtsp_transport tcp -i URL -c copy -f null -` on the same streams
// (1, 16 and 64 sessions of one local RTSP server, H.264 at 4 Mbit/s), and
// of the animation source (640x480, 25 fps) against ffmpeg drawing its test
// picture at the same size and rate. Prints each side and the ratio
// ffmpeg / ours: 1.0 or more means we do no more work than ffmpeg.
// KV_BENCH_SECONDS sets the length of each run (default 10).
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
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
    return 0;
}
