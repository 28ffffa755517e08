// The HTTP ingest drivers against ffmpeg reading the same files from the same
// nginx in the same run, unpaced:
//  - MJPEG 720p, multipart with Content-Length and bare pictures (markers):
//    frames per CPU second of the MJPEG source against
//    `ffmpeg -f mpjpeg|mjpeg -i http://... -c copy -f null -` (target >= 1.5x);
//  - HTTP-FLV 720p H.264: frames per CPU second against
//    `ffmpeg -f flv -i http://... -c copy -f null -` (target >= 1.2x);
//  - HTTP-FLV with every frame a key frame (-g 1, large tags): CPU per MB
//    within 1.1x of the normal stream's (no quadratic buffer compaction).
// Environment: KV_BENCH_HTTP_FRAMES (frames per file, default 1500).
#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include <boost/make_shared.hpp>
#include <device_db/media.h>
#include <device_db/stream_drivers.h>
#include <kvtest/kvtest.h>
#include <kvtest/nginx.h>

#include "bench_util.h"

namespace {

class Counter : public device_db::media::Handler {
public:
    void SetStreamParams(const device_db::media::StreamParams&) override {}
    void WriteMedia(const device_db::media::Packet& p) override {
        // Parameter sets before a key frame are not a frame of their own.
        const bool parameterSets = p.size > 3 && p.data[0] == 0 && p.data[1] == 0 && p.data[2] == 1 &&
                                   (p.data[3] & 0x1F) == 7;
        if (p.type == 0 && !parameterSets) ++frames;
        bytes += p.size;
    }
    void NotifyError(const device_db::media::SourceError&) override {}
    std::atomic<uint64_t> frames{0};
    std::atomic<uint64_t> bytes{0};
};

struct Figure {
    double framesPerCpu;
    double cpuPerMb;
};

Figure RunSource(device_db::MediaOnlyProtocol& protocol, const std::string& url, uint64_t frames, uint64_t fileBytes) {
    auto counter = boost::make_shared<Counter>();
    device_db::media::SourceSettings s;
    s.url = url;
    s.video_max_frame_size = 8 * 1024 * 1024;
    auto source = protocol.GetMediaSource(s);
    const double cpu0 = bench::SelfCpu();
    const auto t0 = bench::Clock::now();
    source->Start(counter);
    while (counter->frames < frames) {
        if (bench::SecondsSince(t0) > 300) throw std::runtime_error("the source did not get every frame: " + url);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double cpu = bench::SelfCpu() - cpu0;
    source->Stop();
    return {frames / cpu, cpu / (fileBytes / 1e6)};
}

Figure RunFfmpeg(const char* format, const std::string& url, uint64_t frames, uint64_t fileBytes) {
    const pid_t pid = bench::Spawn(kvtest::FindProgram("ffmpeg") + " -loglevel error -nostdin -f " + format +
                                   " -i " + url + " -map 0:v -c copy -f null -");
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("ffmpeg failed on " + url);
    const double cpu = bench::Cpu(usage);
    return {frames / cpu, cpu / (fileBytes / 1e6)};
}

void Make(const std::string& args, const std::string& path) {
    int status = 0;
    bench::Shell(kvtest::FindProgram("ffmpeg") + " -loglevel error -nostdin -y " + args + " " + path, &status);
    if (status != 0) throw std::runtime_error("ffmpeg could not make " + path);
}

}  // namespace

int main() {
    try {
        const char* env = std::getenv("KV_BENCH_HTTP_FRAMES");
        const int frames = env && std::atoi(env) > 0 ? std::atoi(env) : 1500;
        const std::string n = std::to_string(frames);
        // The multipart file is served as a camera serves it: ffmpeg's reader
        // takes the boundary from the type.
        kvtest::NginxOptions options;
        options.serverExtra = "location ~ \\.mjpg$ { types { } default_type \"multipart/x-mixed-replace;boundary=ffmpeg\"; }";
        kvtest::NginxServer nginx(options);
        const std::string root = nginx.DocRoot();
        std::printf("making 720p files of %d frames...\n", frames);
        const std::string src = "-f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v " + n;
        Make(src + " -c:v mjpeg -q:v 5 -f mpjpeg", root + "/cam.mjpg");
        Make(src + " -c:v mjpeg -q:v 5 -f mjpeg", root + "/cam.jpeg");
        Make(src + " -c:v libx264 -preset ultrafast -bf 0 -g 50 -pix_fmt yuv420p -f flv", root + "/cam.flv");
        Make(src + " -c:v libx264 -preset ultrafast -bf 0 -g 1 -pix_fmt yuv420p -f flv", root + "/key.flv");
        auto size = [&](const char* f) { return uint64_t(kvtest::ReadFile(root + "/" + f).size()); };

        mjpeg::Protocol mjpegProtocol;
        http_flv::Protocol flvProtocol;
        bool met = true;
        struct Case {
            const char* file;
            const char* ffmpegFormat;
            device_db::MediaOnlyProtocol* protocol;
            const char* scheme;
            double target;
        } cases[] = {{"cam.mjpg", "mpjpeg", &mjpegProtocol, "http", 1.5},
                     {"cam.jpeg", "mjpeg", &mjpegProtocol, "http", 1.5},
                     {"cam.flv", "flv", &flvProtocol, "http-flv", 1.2}};
        Figure normalFlv{0, 0};
        for (const Case& c : cases) {
            const std::string path = "127.0.0.1:" + std::to_string(nginx.port()) + "/" + c.file;
            Figure source{0, 0}, ffmpeg{0, 0};
            for (int i = 0; i < 2; ++i) {  // alternate, keep the best of each
                const Figure a = RunFfmpeg(c.ffmpegFormat, "http://" + path, frames, size(c.file));
                const Figure b = RunSource(*c.protocol, std::string(c.scheme) + "://" + path, frames, size(c.file));
                if (a.framesPerCpu > ffmpeg.framesPerCpu) ffmpeg = a;
                if (b.framesPerCpu > source.framesPerCpu) source = b;
            }
            if (std::string(c.file) == "cam.flv") normalFlv = source;
            const double ratio = source.framesPerCpu / ffmpeg.framesPerCpu;
            met = met && ratio >= c.target;
            std::printf("%-9s source %9.1f frames/CPU s, ffmpeg %9.1f: ratio %.2f (target >= %.1f) %s\n", c.file,
                        source.framesPerCpu, ffmpeg.framesPerCpu, ratio, c.target, ratio >= c.target ? "met" : "NOT MET");
        }
        Figure key{0, 0};
        for (int i = 0; i < 2; ++i) {
            const Figure b = RunSource(flvProtocol, "http-flv://127.0.0.1:" + std::to_string(nginx.port()) + "/key.flv",
                                       frames, size("key.flv"));
            if (key.cpuPerMb == 0 || b.cpuPerMb < key.cpuPerMb) key = b;
        }
        const double growth = key.cpuPerMb / normalFlv.cpuPerMb;
        met = met && growth <= 1.1;
        std::printf("key.flv   (-g 1) %.4f CPU s/MB against %.4f: %.2fx (target <= 1.1) %s\n", key.cpuPerMb,
                    normalFlv.cpuPerMb, growth, growth <= 1.1 ? "met" : "NOT MET");
        return met ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_http_ingest: %s\n", e.what());
        return 2;
    }
}
