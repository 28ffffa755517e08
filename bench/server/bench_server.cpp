// The whole server: the built koravel-server process with N file-fed
// passthrough cameras (a 640x360 H.264 clip at 25 fps, ~500 kbit/s), each
// recorded continuously into one archive and watched by 10 HTTP-FLV viewers
// on loopback. For each N it prints the server's CPU per camera (from /proc,
// user + system), its RSS, and the frames lost: gaps in the viewers' FLV
// timestamps and in the recorded fragments (0 expected), and frames delivered
// against those the sources made in the window. Each kind of camera also
// shows how far its viewers' delay grew over the window.
//
// The same run measures the engines alone: the archive writing N streams of
// the same clip in this process (CPU per second of video), the FLV fan-out
// program next to this one (bench_flv_fanout, its viewers per core with a
// camera without sound, its writes batched as the server batches them for 10
// viewers of a camera: not at all, 10 being within the server's batching
// threshold), and the cameras' own work at its least: the clip file played
// at its pace by N threads of this process, each reading and demuxing it
// with libavformat and sleeping until each frame's time (CPU per second of
// video; what demuxing alone, as fast as it goes, costs is printed beside
// it).
// The ratio server / (archive + fan-out + files played) is printed. Two more
// runs of the server with the same cameras, recorded but not watched, and
// neither recorded nor watched, split the server's cost between its cameras,
// its recording and its viewers: the cameras' part against the files played
// alone, the recording part against the archive, the viewers' part against
// the fan-out.
// Goal, with 16, 64 and 256 file-fed cameras: the total and each part <= 1.5.
// The exit status is non-zero when a frame was lost or a run failed.
//
// The mixed row ("mixN") has N cameras of the kinds a user adds, a quarter
// each: RTSP (one gst-rtsp-server, 640x360 at 25 fps), ONVIF (the ONVIF
// device simulator naming that stream, its pull-point motion event every 3 s
// starting the camera's event recording, kept on by the post-recording),
// MJPEG over HTTP (ffmpeg serving mpjpeg, 640x360 at 25 fps, shown to FLV
// viewers as H.264) and the built-in animation (640x480 pictures the server
// encodes). All are recorded and watched by 10 FLV viewers each. Its engines
// add, beside the archive and the fan-out, ffmpeg doing each kind's work
// alone: reading the RTSP stream (copy), turning the MJPEG stream into H.264,
// and drawing 640x480 pictures and encoding them for the recording and for
// the live views, encoding with the server's encoder settings.
//
//   bench_server [N|mixN ...]                (default: 16 64 256 mix64)
//   KV_BENCH_SERVER_CAMERAS="16 64 mix64"    (overrides the arguments, for scripts/bench)
//   KV_BENCH_SERVER_SECONDS=20               (measured window per N)
//   KV_BENCH_PERF=<folder>                   (perf record with call graphs of the server over each window of a
//                                             run, as server-<N>-<load>.data; KV_BENCH_PERF_CALLS=dwarf for
//                                             call graphs without frame pointers)
#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <time.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <kvtest/ffmpeg_serve.h>
#include <kvtest/kvtest.h>
#include <kvtest/onvif_device.h>
#include <kvtest/rtsp_server.h>

#include "bench_util.h"
#include "flv_reader.h"
#include "recorded_frames.h"
#include "local_arc/async_sqlite.h"
#include "local_arc/database_manager.h"

namespace {

const int kFps = 25;
const int kFrameMs = 1000 / kFps;
const int kViewersPerCamera = 10;
const int kClipSeconds = 180;  // longer than a run: the file never loops while measured
const char* const kToken = "bench-server-token";
// ffmpeg encoding H.264 as the server does, at the rates of a live view
// (the high quality of its picture size) and of a raw camera's recording (the
// server's default webcam settings).
const std::string kLiveH264_640x360 = bench::ServerH264() + " -b:v 3800k -g 50";
const std::string kLiveH264_640x480 = bench::ServerH264() + " -b:v 4000k -g 50";
const std::string kRecordingH264 = bench::ServerH264() + " -b:v 2048k -g 25";

// ------------------------------------------------------------------ the clip

struct Clip {
    std::vector<std::string> frames;
    std::vector<bool> keys;
    size_t bytes = 0;
};

// The cameras' file (MP4) and the same frames in memory for the archive
// alone, split at the access unit delimiters of an Annex B copy.
bool MakeClip(const std::string& dir, Clip* clip) {
    const std::string h264 = dir + "/clip.h264";
    int rc = 0;
    bench::Shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=25 -t " + std::to_string(kClipSeconds) +
                     " -c:v libx264 -preset ultrafast -b:v 500k -maxrate 550k -bufsize 550k -bf 0 -g 50 "
                     "-bsf:v h264_metadata=aud=insert -f h264 " + h264 + " 2>&1",
                 &rc);
    if (rc != 0) return false;
    bench::Shell("mkdir -p " + dir + "/media && ffmpeg -v error -y -r 25 -f h264 -i " + h264 + " -c copy " + dir +
                     "/media/clip.mp4 2>&1",
                 &rc);
    if (rc != 0) return false;
    const std::string data = kvtest::ReadFile(h264);
    std::vector<size_t> starts;
    for (size_t i = 0; i + 4 < data.size(); ++i)
        if (!data[i] && !data[i + 1] && !data[i + 2] && data[i + 3] == 1 && (data[i + 4] & 0x1f) == 9)
            starts.push_back(i);
    for (size_t k = 0; k < starts.size() && k < size_t(10 * kFps); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : data.size();
        clip->frames.push_back(data.substr(starts[k], end - starts[k]));
        clip->keys.push_back(k % 50 == 0);
        clip->bytes += end - starts[k];
    }
    return !clip->frames.empty();
}

double OwnCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// ------------------------------------------------------------- the engines

// CPU seconds the archive spends per second of one stream of the clip,
// writing `streams` streams from memory as fast as it can.
double ArchiveCpuPerStreamSecond(const std::string& dir, const Clip& clip, int streams) {
    const int seconds = 4;
    const int frames = seconds * kFps;
    const std::string root = dir + "/engine_archive";
    bench::Shell("rm -rf " + root + " && mkdir -p " + root);
    const double cpu0 = OwnCpuSeconds();
    {
        RecStoreSettings settings(root, "", "", 0, 0, 0, 60, 0, 0, 0, -1, false, 60, 300000, nullptr);
        auto archive = async_sqlite::AsyncSqliteRecStore::Create(settings);
        if (!archive) return -1;
        std::vector<boost::shared_ptr<video_arch2::AbstractOutputStream> > outs;
        for (int s = 0; s < streams; ++s)
            outs.push_back(archive->GetWriter()->CreateFragment((s + 1) << 16, 0,
                                                                video_arch2::CodecInfo(640, 360, 25, 1, -1, 0, 0, 1)));
        const int threads = std::min(streams, 4);
        std::vector<std::thread> workers;
        const int64_t t0 = 1700000000000LL;
        for (int w = 0; w < threads; ++w)
            workers.emplace_back([&, w] {
                for (int i = 0; i < frames; ++i) {
                    const std::string& f = clip.frames[size_t(i) % clip.frames.size()];
                    for (int s = w; s < streams; s += threads)
                        outs[size_t(s)]->Write(video_arch2::ArchiveFrame(
                            reinterpret_cast<const unsigned char*>(f.data()), uint32_t(f.size()),
                            video_arch2::kVideoFrameId, t0 + kFrameMs * i, clip.keys[size_t(i) % clip.frames.size()]));
                }
            });
        for (auto& t : workers) t.join();
    }
    const double cpu = OwnCpuSeconds() - cpu0;
    bench::Shell("rm -rf " + root);
    return cpu / (double(streams) * seconds);
}

// CPU seconds that playing the clip file costs per second of one stream, at
// its least: `streams` threads (a camera playing a file has one, as the
// server's file sources do), each reading and demuxing the file with
// libavformat and, when paced, sleeping until each packet's time as a camera
// that plays a file at its pace must; unpaced, as fast as they go.
double DemuxCpuPerStreamSecond(const std::string& file, int streams, bool paced) {
    const int seconds = paced ? 6 : 8;
    const int frames = seconds * kFps;
    std::vector<std::thread> workers;
    std::atomic<bool> failed(false);
    const double cpu0 = OwnCpuSeconds();
    for (int w = 0; w < streams; ++w)
        workers.emplace_back([&] {
            AVFormatContext* ctx = nullptr;
            if (avformat_open_input(&ctx, file.c_str(), nullptr, nullptr) < 0 ||
                avformat_find_stream_info(ctx, nullptr) < 0) {
                failed = true;
                avformat_close_input(&ctx);
                return;
            }
            AVPacket* pkt = av_packet_alloc();
            timespec start{};
            clock_gettime(CLOCK_MONOTONIC, &start);
            for (int n = 0; n < frames && av_read_frame(ctx, pkt) >= 0;) {
                const AVStream* st = ctx->streams[pkt->stream_index];
                if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                    if (paced && pkt->dts != AV_NOPTS_VALUE) {
                        const int64_t ns = av_rescale_q(pkt->dts, st->time_base, AVRational{1, 1000000000});
                        timespec due{start.tv_sec + time_t((start.tv_nsec + ns) / 1000000000),
                                     long((start.tv_nsec + ns) % 1000000000)};
                        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
                        }
                    }
                    ++n;
                }
                av_packet_unref(pkt);
            }
            av_packet_free(&pkt);
            avformat_close_input(&ctx);
        });
    for (auto& t : workers) t.join();
    if (failed) return -1;
    return (OwnCpuSeconds() - cpu0) / (double(streams) * seconds);
}

// Viewers per core of the FLV fan-out alone, from bench_flv_fanout next to
// this program (100 viewers of one camera without sound, their writes
// batched as the server batches those of a camera's kViewersPerCamera
// viewers); 0 when it cannot be run.
double FanoutViewersPerCore() {
    char self[4096] = {0};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) return 0;
    std::string dir(self, size_t(n));
    dir = dir.substr(0, dir.rfind('/'));
    // The cameras' clip has no sound: nor has the fan-out's camera.
    const std::string args = "--video-only --batch-as " + std::to_string(kViewersPerCamera) + " 100";
    const std::string out = bench::Shell(dir + "/bench_flv_fanout " + args + " 2>&1");
    const size_t row = out.find("N=100 viewers");
    const size_t line = out.find("media routes:");
    if (row == std::string::npos || line == std::string::npos) {
        std::printf("bench_flv_fanout gave no figure:\n%s\n", out.c_str());
        return 0;
    }
    const std::string text = out.substr(line, out.find('\n', line) - line);
    std::printf("  fan-out alone (bench_flv_fanout %s): %s\n    %s\n", args.c_str(),
                out.substr(row, out.find('\n', row) - row).c_str(), text.c_str());
    const size_t per = text.find(" viewers per core");
    if (per == std::string::npos) return 0;
    const size_t from = text.rfind(' ', per - 1);
    return std::atof(text.c_str() + from + 1);
}

// ------------------------------------------------------------- the server

// utime + stime of a process in seconds.
double ProcessCpu(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t p = line.rfind(')');
    if (p == std::string::npos) return 0;
    std::istringstream fields(line.substr(p + 2));
    std::vector<std::string> v;
    for (std::string f; fields >> f;) v.push_back(f);
    if (v.size() < 13) return 0;
    return (std::atof(v[11].c_str()) + std::atof(v[12].c_str())) / double(sysconf(_SC_CLK_TCK));
}

// A camera's settings; `more` (",\"key\": value...") adds to them and
// `recordType` replaces "continuous" when recorded.
std::string Camera(int id, const std::string& url, bool record, const std::string& recordType = "continuous",
                   const std::string& more = "") {
    return "{\"id\": " + std::to_string(id) + ", \"name\": \"cam" + std::to_string(id) + "\", \"url\": \"" + url +
           "\", \"archiveId\": 0, \"recordType\": \"" + (record ? recordType : "disable") +
           "\", \"useSound\": false, \"usePtz\": false" + more + "}";
}

// What a run gives the server: its cameras (numbered from 1, recorded or
// not) and the kind of each for the figures split by kind.
struct Cameras {
    std::string label;  // "16", "mix64"
    int count = 0;
    std::function<std::string(int id, bool record)> config;
    std::function<std::string(int id)> kind;  // empty: all of one kind
    std::string archive;                      // further "archive" settings: ", \"key\": value"
    // Cameras that make their pictures at their own pace, stamped when made
    // (the animation: 40 ms after the last picture was drawn and handed on),
    // so their viewers and recordings are counted at the rate their viewers
    // saw.
    std::function<bool(int id)> ownPace;
    // Cameras whose pictures are stamped when they arrive (MJPEG over HTTP):
    // a late picture leaves a long gap and a short one, so their viewers'
    // losses are the window's shortfall against the asked rate.
    std::function<bool(int id)> arrivalStamped;
};

// ------------------------------------------------------------- the viewers

// One HTTP-FLV viewer: keeps the video frames' times.
struct Viewer : bench::FlvReader {
    int camera = 0;
    // Video frames (not sequence headers): count and gaps while counting.
    bool counting = false;
    int64_t framesSeen = 0, framesInWindow = 0, lastTs = -1;
    // The window's first and last counted frames: their stream times and
    // when they came (ms), to tell a source that made fewer frames from a
    // server whose delay grows.
    int64_t firstTs = -1, firstWall = 0, lastWall = 0;
    bool arrivalStamped = false;
    std::vector<int64_t> longGaps;  // ms, those counted as lost frames
    int64_t shortGaps = 0, shortSum = 0;  // the others: count and ms in all

    // The frames lost while counting; `interval` (ms): the camera makes its
    // frames at its own pace, this far apart.
    int64_t Lost(double interval = 0) const {
        if (interval <= 0 && arrivalStamped) {
            if (firstTs < 0) return 0;
            return std::max<int64_t>(0, std::llround(double(lastTs - firstTs) / kFrameMs) + 1 - framesInWindow);
        }
        if (interval <= 0) interval = kFrameMs;
        int64_t n = 0;
        for (int64_t gap : longGaps) n += std::max<int64_t>(0, std::llround(double(gap) / interval) - 1);
        return n;
    }

    void Tag(uint8_t type, int64_t ts, const char* data, size_t size) override {
        if (type != 9 || size < 2) return;
        if ((data[0] & 0x0f) == 7 && data[1] == 0) return;  // AVC sequence header
        ++framesSeen;
        if (counting) {
            const int64_t wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     bench::Clock::now().time_since_epoch()).count();
            if (firstTs < 0) {
                firstTs = ts;
                firstWall = wall;
            }
            lastWall = wall;
            ++framesInWindow;
            if (lastTs >= 0 && ts > lastTs) {
                if (std::llround(double(ts - lastTs) / kFrameMs) > 1) {
                    longGaps.push_back(ts - lastTs);
                } else {
                    ++shortGaps;
                    shortSum += ts - lastTs;
                }
            }
        }
        lastTs = ts;
    }
};

// Reads every viewer until `until` returns true (checked every 100 ms) or
// the deadline passes.
void Pump(std::vector<Viewer>& viewers, double seconds, const std::function<bool()>& until) {
    bench::PumpReaders(viewers, seconds, 100, until);
}

// ---------------------------------------------------------- recorded frames

// ------------------------------------------------------------------- a run

struct Result {
    bool ok = false;
    double cores = 0, rssMb = 0, peakMb = 0;
    double delivered = 1;  // the share of the frames made that reached the viewers
    int64_t lost = 0;
};

// The server with N cameras. Loaded: each recorded and watched by its
// viewers, all measured. Otherwise the cameras are watched by one viewer each
// until they are live and by none while measured, and either recorded
// (what recording costs) or not (what the sources and live streams cost by
// themselves).
enum class Load { kFull, kRecording, kCameras };

Result RunServer(const std::string& server, const std::string& top, const Cameras& setup, int seconds, Load load) {
    const bool loaded = load == Load::kFull;
    const int cameras = setup.count;
    Result res;
    const std::string dir = top + "/n" + setup.label;
    bench::Shell("rm -rf " + dir + " && mkdir -p " + dir + "/data " + dir + "/run " + dir + "/archive");
    const int perCamera = loaded ? kViewersPerCamera : 1;
    const int viewers = cameras * perCamera;
    std::string list;
    for (int i = 1; i <= cameras; ++i)
        list += (i > 1 ? ", " : "") + setup.config(i, load != Load::kCameras);
    // Below the ephemeral range, and claimed: no connection's own end or
    // other test takes it before the server listens.
    const int port = kvtest::FreeTcpPort();
    // Every viewer comes from 127.0.0.1, and one address holds at most half
    // of the connection limit.
    kvtest::WriteFile(
        dir + "/camcored.config",
        "{\"logs\": {\"profile\": {\"rules\": [{\"level\": \"warn\", \"out\": [{\"file\": \"" + dir +
            "/camcore.log\"}]}]}}, \"system\": {\"mediaRoot\": \"" + top +
            "/media\"}, \"localView\": {\"useLocalView\": true, \"address\": \"127.0.0.1\", \"streamerPort\": " +
            std::to_string(port) + ", \"passwordHash\": \"" + kToken + "\", \"limit\": " +
            std::to_string(2 * (viewers + 64)) + ", \"liveLimit\": " + std::to_string(viewers + 16) +
            "}, \"archive\": {\"id\": 0, \"path\": \"" + dir + "/archive\"" + setup.archive + "}, \"cameras\": [" + list + "]}");
    ::chmod((dir + "/camcored.config").c_str(), 0600);
    kvtest::Process proc({"/usr/bin/env", "XDG_DATA_HOME=" + dir + "/data", "XDG_RUNTIME_DIR=" + dir + "/run", server,
                          "-c", dir + "/camcored.config"},
                         dir + "/server.log");
    if (!kvtest::WaitForServerPort(proc, port, std::chrono::seconds(60))) {
        std::printf("N=%s: the server did not start:\n%s\n", setup.label.c_str(),
                    kvtest::ReadFile(dir + "/server.log").c_str());
        return res;
    }
    const auto started = bench::Clock::now();
    std::vector<Viewer> all(static_cast<size_t>(viewers));
    int refused = 0;
    for (int i = 0; i < viewers; ++i) {
        Viewer& v = all[size_t(i)];
        v.camera = i / perCamera + 1;
        v.arrivalStamped = setup.arrivalStamped && setup.arrivalStamped(v.camera);
        const std::string req = "GET /flv/live?camera=" + std::to_string(v.camera) + "&authToken=" + kToken +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (!v.Connect(port, req)) ++refused;
    }
    // Warm-up: every viewer has frames.
    Pump(all, 90, [&] {
        for (const Viewer& v : all)
            if (!v.failed && v.framesSeen < kFps) return false;
        return true;
    });
    const double warmup = bench::SecondsSince(started);
    int failed = 0;
    for (const Viewer& v : all) failed += v.failed ? 1 : 0;
    for (Viewer& v : all) v.counting = true;
    if (!loaded) {
        for (Viewer& v : all)
            if (v.fd >= 0) ::close(v.fd);
        all.clear();
        std::this_thread::sleep_for(std::chrono::seconds(2));  // the readers wind down
    }
    pid_t perf = -1;
    if (const char* folder = std::getenv("KV_BENCH_PERF")) {
        bench::Shell(std::string("mkdir -p ") + folder);
        const char* calls = std::getenv("KV_BENCH_PERF_CALLS");
        const char* what = load == Load::kFull ? "full" : load == Load::kRecording ? "recording" : "cameras";
        perf = bench::Spawn(std::string("exec perf record -q --call-graph ") + (calls && *calls ? calls : "fp") +
                            " -p " + std::to_string(proc.pid()) + " -o " + folder + "/server-" + setup.label + "-" +
                            what + ".data -- sleep " + std::to_string(seconds) + " >/dev/null 2>&1");
    }
    const double cpu0 = ProcessCpu(proc.pid());
    const auto t0 = bench::Clock::now();
    Pump(all, seconds, nullptr);
    const double wall = bench::SecondsSince(t0);
    const double cpu = ProcessCpu(proc.pid()) - cpu0;
    if (perf > 0) {
        int perfStatus = 0;
        waitpid(perf, &perfStatus, 0);
    }
    res.rssMb = bench::ProcessMemoryMb(proc.pid(), "VmRSS");
    res.peakMb = bench::ProcessMemoryMb(proc.pid(), "VmHWM");
    // The mean frame interval each own-paced camera's viewers saw, over the
    // intervals that were not taken for lost frames.
    std::map<int, double> intervals;
    double ownInterval = 0;  // their mean, ms
    if (setup.ownPace) {
        std::map<int, std::pair<double, int64_t> > seen;  // camera: ms, intervals
        for (const Viewer& v : all)
            if (setup.ownPace(v.camera) && v.shortGaps > 0) {
                seen[v.camera].first += double(v.shortSum);
                seen[v.camera].second += v.shortGaps;
            }
        for (const auto& c : seen) ownInterval += intervals[c.first] = c.second.first / double(c.second.second);
        if (!seen.empty()) ownInterval /= double(seen.size());
    }
    auto intervalOf = [&intervals](int camera) {
        const auto it = intervals.find(camera);
        return it != intervals.end() ? it->second : 0.0;
    };
    int64_t delivered = 0, lost = 0, silent = 0;
    for (Viewer& v : all) {
        delivered += v.framesInWindow;
        lost += v.Lost(intervalOf(v.camera));
        silent += v.framesInWindow == 0 ? 1 : 0;
        if (v.fd >= 0) ::close(v.fd);
        failed += (v.failed && v.framesInWindow > 0) ? 1 : 0;
    }
    const int status = proc.Stop(SIGTERM, std::chrono::seconds(60));
    res.cores = cpu / wall;
    res.ok = true;
    if (!loaded) {
        std::printf("  %s: %.2f cores, %.2f %% of a core per camera, RSS %.0f MB\n",
                    load == Load::kCameras ? "cameras alone (no recording, no viewer)" : "recording alone (no viewer)",
                    res.cores, 100 * res.cores / cameras, res.rssMb);
        bench::Shell("rm -rf " + dir);
        return res;
    }
    const bench::Recorded rec = bench::CountRecorded(dir + "/archive", kFrameMs, intervals);
    const double made = double(viewers) * wall * kFps;
    res.lost = lost + rec.lost + (rec.streams < cameras ? 1 : 0);
    res.delivered = made > 0 ? double(delivered) / made : 0;
    std::printf("N=%s: %d cameras, %d viewers, %.0f s measured after %.0f s of warm-up (server exit status %d)\n",
                setup.label.c_str(), cameras, viewers, wall, warmup, status);
    std::printf("  server: %.1f CPU s in %.1f s: %.2f cores, %.2f %% of a core per camera, RSS %.0f MB (peak %.0f MB, "
                "%.2f MB per camera)\n",
                cpu, wall, res.cores, 100 * res.cores / cameras, res.rssMb, res.peakMb, res.rssMb / cameras);
    std::printf("  viewers: %lld frames delivered of %.0f made while measured (%.2f %%), %lld lost in timestamp gaps, "
                "%lld silent, %d refused or cut\n",
                (long long)delivered, made, 100.0 * double(delivered) / made, (long long)lost, (long long)silent,
                refused + failed);
    std::printf("  recording: %lld frames in %lld fragments of %lld cameras, %lld lost in gaps\n",
                (long long)rec.frames, (long long)rec.fragments, (long long)rec.streams, (long long)rec.lost);
    if (rec.streams < cameras) std::printf("  recording: only %lld of %d cameras recorded\n", (long long)rec.streams, cameras);
    if (setup.kind) {
        struct Split {
            int64_t cameras = 0, delivered = 0, viewerLost = 0, recordedLost = 0, recorded = 0;
            double tsSpan = 0, delayGrowth = 0;  // sums over the viewers with frames, s
            int64_t spans = 0;
        };
        std::map<std::string, Split> kinds;
        for (const Viewer& v : all) {
            Split& k = kinds[setup.kind(v.camera)];
            k.delivered += v.framesInWindow;
            k.viewerLost += v.Lost(intervalOf(v.camera));
            if (v.firstTs >= 0 && v.lastTs > v.firstTs) {
                k.tsSpan += double(v.lastTs - v.firstTs) / 1000;
                k.delayGrowth += double((v.lastWall - v.firstWall) - (v.lastTs - v.firstTs)) / 1000;
                ++k.spans;
            }
        }
        for (int i = 1; i <= cameras; ++i) {
            Split& k = kinds[setup.kind(i)];
            ++k.cameras;
            const auto r = rec.lostByCamera.find(i);
            if (r == rec.lostByCamera.end()) continue;
            ++k.recorded;
            k.recordedLost += r->second;
        }
        for (const auto& k : kinds)
            std::printf("    %-9s %2lld cameras: viewers %lld frames (%.1f per viewer per s), %lld lost; "
                        "%lld recorded, %lld frames lost in the recordings; stream time %.1f s a viewer, "
                        "its delay grew %.2f s\n",
                        k.first.c_str(), (long long)k.second.cameras, (long long)k.second.delivered,
                        double(k.second.delivered) / double(k.second.cameras * perCamera) / wall,
                        (long long)k.second.viewerLost, (long long)k.second.recorded,
                        (long long)k.second.recordedLost, k.second.spans ? k.second.tsSpan / k.second.spans : 0,
                        k.second.spans ? k.second.delayGrowth / k.second.spans : 0);
    }
    if (ownInterval > 0)
        std::printf("  (own-paced cameras counted at the frame interval their viewers saw, %.1f ms)\n",
                    ownInterval);
    bench::Shell("rm -rf " + dir);
    return res;
}

// ------------------------------------------------------------- the mixed row

const char* const kKinds[] = {"RTSP", "ONVIF", "MJPEG", "animation"};

// The cameras of the mixed row: camera i is of kind (i - 1) % 4.
struct MixedPeers {
    // One RTSP server (one shared encoder) for each 16 cameras, 8 of which
    // read it: one server takes a few dozen clients connecting at once badly.
    static const int kCamerasPerRtspServer = 16;
    std::vector<std::unique_ptr<kvtest::RtspServer> > rtsp;
    std::unique_ptr<kvtest::OnvifDevice> onvif;
    std::map<int, std::unique_ptr<kvtest::FfmpegServe> > mjpeg;  // by camera

    static kvtest::RtspServerOptions RtspOptions() {
        kvtest::RtspServerOptions o;
        o.width = 640;
        o.height = 360;
        o.fps = kFps;
        o.bitrateKbps = 500;
        o.keyInterval = 2 * kFps;
        o.shared = true;
        return o;
    }

    explicit MixedPeers(int cameras) {
        const kvtest::RtspServerOptions o = RtspOptions();
        for (int i = 0; i < (cameras + kCamerasPerRtspServer - 1) / kCamerasPerRtspServer; ++i)
            rtsp.emplace_back(new kvtest::RtspServer(o));
        // Motion on and off again every 3 s on every subscription.
        const std::string motion = R"("topic": "tns1:RuleEngine/CellMotionDetector/Motion",
            "source": {"VideoSourceConfigurationToken": "VSC_1"})";
        onvif.reset(new kvtest::OnvifDevice(R"({"users": {"admin": "secret"}, "builtinTopics": true, "streamUri": ")" +
                                            rtsp[0]->Url("/video") + R"(", "notifications": [{)" + motion +
                                            R"(, "data": {"IsMotion": "true"}, "afterMs": 1000, "repeatMs": 3000}, {)" +
                                            motion +
                                            R"(, "data": {"IsMotion": "false"}, "afterMs": 2000, "repeatMs": 3000}]})"));
        for (int i = 3; i <= cameras; i += 4)
            mjpeg[i].reset(new kvtest::FfmpegServe({"-re", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25", "-c:v",
                                                    "mjpeg", "-q:v", "6", "-f", "mpjpeg"},
                                                   "/video.mjpg"));
    }

    Cameras Setup(int cameras) const {
        Cameras c;
        c.label = "mix" + std::to_string(cameras);
        c.count = cameras;
        c.kind = [](int id) { return std::string(kKinds[(id - 1) % 4]); };
        c.config = [this](int id, bool record) {
            switch ((id - 1) % 4) {
                case 0:
                    return Camera(id, Rtsp(id).Url("/video"), record);
                case 1:
                    // Recorded from its motion events on; the post-recording
                    // outlasts the 3 s between them.
                    return Camera(id, Rtsp(id).Url("/video", "admin", "secret"), record, "motion",
                                  ", \"recordState\": \"on\", \"useMotionDetector\": true, "
                                  "\"useCameraMotionDetector\": true, \"mdType\": \"onvif?port=" +
                                      std::to_string(onvif->port()) + "\"");
                case 2:
                    return Camera(id, "mjpeg://127.0.0.1:" + std::to_string(mjpeg.at(id)->port()) + "/video.mjpg",
                                  record);
                default:
                    return Camera(id, "animation://", record);
            }
        };
        c.archive = ", \"preRecordTime\": 3000, \"postRecordTime\": 10000";
        c.ownPace = [](int id) { return (id - 1) % 4 == 3; };
        c.arrivalStamped = [](int id) { return (id - 1) % 4 == 2; };
        return c;
    }

    const kvtest::RtspServer& Rtsp(int id) const { return *rtsp[size_t((id - 1) / kCamerasPerRtspServer)]; }

    // Says which RTSP servers no longer take connections, with their logs' ends.
    void ReportRtsp() const {
        for (const auto& r : rtsp)
            if (!kvtest::WaitForTcpPort(r->port(), std::chrono::seconds(2))) {
                const std::string log = r->Log();
                std::printf("  the RTSP server at port %d no longer answers; its log ends:\n%s\n", r->port(),
                            log.substr(log.size() > 2000 ? log.size() - 2000 : 0).c_str());
            }
    }

    int64_t MotionDelivered() const {
        int64_t n = 0;
        for (const std::string& line : onvif->LogLines()) n += line.find("\"delivered\"") != std::string::npos ? 1 : 0;
        return n;
    }
};

// CPU seconds per second of media of one ffmpeg command given `seconds` of
// input to do its work on (its own user + system time, from GNU time); 0
// when it failed.
double FfmpegCores(const std::string& dir, const std::string& args, int seconds) {
    const std::string times = dir + "/ffmpeg.times";
    int rc = 0;
    const std::string out = bench::Shell("/usr/bin/time -o " + times + " -f '%U %S' ffmpeg -v error -nostdin " + args +
                                             " -t " + std::to_string(seconds) + " -f null - 2>&1",
                                         &rc);
    std::istringstream in(kvtest::ReadFile(times));
    double user = 0, sys = 0;
    if (rc != 0 || !(in >> user >> sys)) {
        std::printf("  engine failed: ffmpeg %s: %s\n", args.c_str(), out.c_str());
        return 0;
    }
    return (user + sys) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each row as it comes, also into a file
    // Rows: N file-fed cameras, or "mixN" for the mixed row (a negative N here).
    std::vector<std::string> words;
    const char* env = std::getenv("KV_BENCH_SERVER_CAMERAS");
    if (env && *env) {
        std::istringstream in(env);
        for (std::string w; in >> w;) words.push_back(w);
    } else {
        for (int i = 1; i < argc; ++i) words.push_back(argv[i]);
    }
    std::vector<int> counts;
    for (const std::string& w : words) {
        const bool mixed = w.compare(0, 3, "mix") == 0;
        const int n = std::atoi(w.c_str() + (mixed ? 3 : 0));
        if (n > 0) counts.push_back(mixed ? -std::max(n / 4 * 4, 4) : n);
    }
    if (counts.empty()) counts = {16, 64, 256, -64};
    const char* secs = std::getenv("KV_BENCH_SERVER_SECONDS");
    const int seconds = secs && std::atoi(secs) > 0 ? std::atoi(secs) : 20;

    bench::RaiseFileLimit();
    kvtest::TempDir top;
    Clip clip;
    if (!MakeClip(top.path(), &clip)) {
        std::printf("ffmpeg could not make the clip\n");
        return 1;
    }
    std::printf("clip: 640x360 H.264 at %d fps, %.0f kbit/s, %d s; %d viewers per camera\n", kFps,
                clip.bytes * 8.0 / (double(clip.frames.size()) / kFps) / 1000, kClipSeconds, kViewersPerCamera);
    const double perViewer = FanoutViewersPerCore();
    int status = 0;
    for (int row : counts) {
        const int n = std::abs(row);
        std::unique_ptr<MixedPeers> peers;
        Cameras setup;
        if (row < 0) {
            try {
                peers.reset(new MixedPeers(n));
            } catch (const std::exception& e) {
                std::printf("mix%d: the cameras' simulators did not start: %s\n", n, e.what());
                status = 1;
                continue;
            }
            setup = peers->Setup(n);
        } else {
            setup.label = std::to_string(n);
            setup.count = n;
            const std::string url = "file://" + top.path() + "/media/clip.mp4";
            setup.config = [url](int id, bool record) { return Camera(id, url, record); };
        }
        const int64_t motion0 = peers ? peers->MotionDelivered() : 0;
        const Result r = RunServer(KORAVEL_SERVER_BIN, top.path(), setup, seconds, Load::kFull);
        if (peers) {
            std::printf("  events: the ONVIF cameras' simulator delivered %lld motion notifications\n",
                        (long long)(peers->MotionDelivered() - motion0));
            peers->ReportRtsp();
        }
        if (!r.ok || r.lost > 0) status = 1;
        if (!r.ok) continue;
        const Result recording = RunServer(KORAVEL_SERVER_BIN, top.path(), setup, std::max(seconds / 2, 5), Load::kRecording);
        const Result idle = RunServer(KORAVEL_SERVER_BIN, top.path(), setup, std::max(seconds / 2, 5), Load::kCameras);
        const double archive = ArchiveCpuPerStreamSecond(top.path(), clip, n) * n;
        const double fanout = perViewer > 0 ? double(n * kViewersPerCamera) / perViewer : 0;
        // The file cameras' own work at its least: playing their file at its
        // pace (and, for the note, demuxing it as fast as it goes).
        const std::string file = top.path() + "/media/clip.mp4";
        const double demux = peers ? 0 : DemuxCpuPerStreamSecond(file, n, true) * n;
        std::printf("  engines alone: archive %.2f cores for %d streams, fan-out %.2f cores for %d viewers", archive,
                    n, fanout, n * kViewersPerCamera);
        if (!peers)
            std::printf(", files played at their pace %.3f cores for %d files (demuxed flat out %.3f)", demux, n,
                        DemuxCpuPerStreamSecond(file, n, false) * n);
        std::printf("\n");
        double sources = demux > 0 ? demux : 0;
        if (peers) {
            // What each kind of camera costs by itself, ffmpeg doing the work.
            const int window = 10;
            const kvtest::RtspServer alone(MixedPeers::RtspOptions());
            const double rtsp = FfmpegCores(top.path(), "-rtsp_transport tcp -i " + alone.Url("/video") + " -c copy",
                                            window);
            // The MJPEG cameras' recordings keep their JPEG pictures; their
            // live views are encoded. The animation is encoded twice: for its
            // recording and for its live views.
            const double mjpeg = FfmpegCores(top.path(), "-i " + peers->mjpeg.begin()->second->Url() + " " +
                                                             kLiveH264_640x360,
                                             window);
            const double animation = FfmpegCores(
                top.path(), "-re -f lavfi -i testsrc2=size=640x480:rate=25,format=rgb24 -pix_fmt yuv420p " +
                                kRecordingH264 + " -t " + std::to_string(window) + " -f null - -pix_fmt yuv420p " +
                                kLiveH264_640x480,
                window);
            const int each = n / 4;
            sources = each * (2 * rtsp + mjpeg + animation);
            std::printf("  engines alone, per camera (ffmpeg): RTSP/ONVIF read %.2f %%, MJPEG to H.264 %.2f %%, "
                        "640x480 pictures encoded twice %.2f %% of a core; %.2f cores for the %d cameras\n",
                        100 * rtsp, 100 * mjpeg, 100 * animation, sources, n);
            if (rtsp <= 0 || mjpeg <= 0 || animation <= 0) sources = 0;
        }
        if (archive > 0 && fanout > 0 && sources > 0) {
            const double engines = archive + fanout + sources;
            const char* goal = !peers && (n == 16 || n == 64 || n == 256) ? "; goal <= 1.5" : "";
            std::printf("  ratio server / engines: %.2f cores / %.2f cores = %.2f (the server adds %.0f %%%s)\n",
                        r.cores, engines, r.cores / engines, 100 * (r.cores / engines - 1), goal);
            if (r.delivered < 0.95)
                std::printf("  (not comparable: the server fell behind and did %.0f %% of the viewers' work; the machine "
                            "gave it %.2f cores)\n",
                            100 * r.delivered, r.cores);
            if (idle.ok && recording.ok) {
                if (!peers)
                    std::printf("  the cameras alone: %.3f cores against the files played alone %.3f (ratio %.2f%s)\n",
                                idle.cores, demux, idle.cores / demux, goal);
                std::printf("  less the cameras alone: recording %.2f cores against the archive's %.2f (ratio %.2f%s), "
                            "viewers %.2f cores against the fan-out's %.2f (ratio %.2f%s)%s\n",
                            recording.cores - idle.cores, archive, (recording.cores - idle.cores) / archive, goal,
                            r.cores - recording.cores, fanout, (r.cores - recording.cores) / fanout, goal,
                            peers ? " (the viewers' share holds the MJPEG cameras' H.264 encoding)" : "");
            }
        }
    }
    return status;
}
