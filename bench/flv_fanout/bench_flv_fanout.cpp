// HTTP-FLV fan-out: N viewers (curl processes on loopback, each at the
// stream's rate) of one ~600 kbit/s passthrough camera served by the media
// routes, against nginx serving the same bytes as a static .flv to N clients
// at the same rate, in the same run. Prints, per side, the bytes delivered,
// the server's CPU seconds, bytes per CPU second and viewers per core, and
// the ratio of bytes per CPU second (ours / nginx; goal >= 0.5).
//
//   bench_flv_fanout [N ...]        (default: 100)
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cc_http/context.h>
#include <cc_http/listener.h>
#include <cc_http/token_auth.h>
#include <cc_http/url_router.h>
#include <kvtest/kvtest.h>
#include <kvtest/nginx.h>
#include <utils/mbus/msgbus.h>

#include "bench_util.h"
#include "cc_http_media/media_routes.h"

using namespace cc_http_backend;

namespace {

const int kSeconds = 8;
const int kRateBytes = 600 * 1000 / 8;  // 600 kbit/s

struct Frame {
    int media;
    bool key;
    int64_t ms;
    std::vector<uint8_t> data;
};

std::vector<Frame> Demux(const std::string& path) {
    std::vector<Frame> out;
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0)
        return out;
    avformat_find_stream_info(ctx, nullptr);
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(ctx, pkt) >= 0) {
        AVStream* st = ctx->streams[pkt->stream_index];
        out.push_back(Frame{st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? 0 : 1,
                            (pkt->flags & AV_PKT_FLAG_KEY) != 0,
                            av_rescale_q(pkt->pts, st->time_base, AVRational{1, 1000}),
                            std::vector<uint8_t>(pkt->data, pkt->data + pkt->size)});
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ctx);
    return out;
}

// One camera: replays the frames at their own pace, forever; readers follow
// the newest frames.
class Camera {
public:
    explicit Camera(std::vector<Frame> frames) : frames_(std::move(frames)) {
        thread_ = std::thread([this] { Run(); });
    }
    ~Camera() {
        {
            std::lock_guard<std::mutex> l(m_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    // Waits for frame seq; false when stopped or cancelled.
    bool Get(uint64_t seq, Frame& out, const std::atomic<bool>& cancelled) {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait_for(l, std::chrono::milliseconds(200), [&] { return stop_ || cancelled || seq < next_; });
        if (stop_ || cancelled || seq >= next_)
            return false;
        if (seq + ring_.size() < next_)
            return false;  // fell behind the ring
        out = ring_[ring_.size() - (next_ - seq)];
        return true;
    }
    uint64_t Next() {
        std::lock_guard<std::mutex> l(m_);
        return next_;
    }

private:
    void Run() {
        const auto t0 = bench::Clock::now();
        const int64_t span = frames_.back().ms - frames_.front().ms + 40;
        for (int64_t loop = 0;; ++loop) {
            for (const Frame& f : frames_) {
                Frame g = f;
                g.ms = f.ms + loop * span;
                const auto due = t0 + std::chrono::milliseconds(g.ms - frames_.front().ms);
                std::unique_lock<std::mutex> l(m_);
                if (cv_.wait_until(l, due, [this] { return stop_; }))
                    return;
                ring_.push_back(std::move(g));
                if (ring_.size() > 256)
                    ring_.pop_front();
                ++next_;
                l.unlock();
                cv_.notify_all();
            }
        }
    }

    std::vector<Frame> frames_;
    std::deque<Frame> ring_;
    uint64_t next_ = 0;
    std::mutex m_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::thread thread_;
};

class CameraReader : public MediaReader {
public:
    CameraReader(MediaReaderConsumer& c, Camera& cam) : consumer_(c), camera_(cam) {}
    ~CameraReader() override {
        Cancel();
        WaitForFinished();
    }
    bool Run(int64_t, const cc_stream::ConverterInfo&, bool) override {
        running_ = true;
        thread_ = std::thread([this] {
            MediaMeta meta{8, 640, 360, 3, 44100, 2, 8};
            if (consumer_.ContinueAfterParamsChanged(meta)) {
                uint64_t seq = camera_.Next();
                bool started = false;
                Frame f;
                while (!cancelled_) {
                    if (!camera_.Get(seq, f, cancelled_)) {
                        if (seq + 200 < camera_.Next())
                            seq = camera_.Next();  // lost: start again at the newest
                        continue;
                    }
                    ++seq;
                    if (!started && !(f.media == 0 && f.key))
                        continue;
                    started = true;
                    MediaPacket p{f.data.data(), uint32_t(f.data.size()), f.ms, f.media, f.key,
                                  f.media == 0 ? 640u : 0u, f.media == 0 ? 360u : 0u};
                    if (!consumer_.PackFrame(p) || !consumer_.SendFrame())
                        break;
                }
            }
            running_ = false;
        });
        return true;
    }
    void Cancel() override { cancelled_ = true; }
    void WaitForFinished() override {
        if (thread_.joinable())
            thread_.join();
    }
    bool IsRunning() const override { return running_; }

private:
    MediaReaderConsumer& consumer_;
    Camera& camera_;
    std::thread thread_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> running_{false};
};

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds (user + system) of the nginx started with the configuration
// file, master and workers.
double NginxCpu(const std::string& conf) {
    double total = 0;
    // The master names the file; its workers are its children.
    std::string master = bench::Shell("pgrep -f '" + conf + "' | head -1");
    master.erase(master.find_last_not_of(" \n") + 1);
    std::string pids = master + "\n" + (master.empty() ? "" : bench::Shell("pgrep -P " + master));
    std::istringstream in(pids);
    std::string pid;
    const double tick = double(sysconf(_SC_CLK_TCK));
    while (in >> pid) {
        std::ifstream stat("/proc/" + pid + "/stat");
        std::string line;
        std::getline(stat, line);
        size_t p = line.rfind(')');
        if (p == std::string::npos)
            continue;
        std::istringstream fields(line.substr(p + 2));
        std::string f;
        std::vector<std::string> v;
        while (fields >> f)
            v.push_back(f);
        if (v.size() > 12)
            total += (std::atof(v[11].c_str()) + std::atof(v[12].c_str())) / tick;
    }
    return total;
}

// N curl clients of url at the stream's rate for kSeconds; total bytes.
double Clients(const std::string& url, int n) {
    std::vector<FILE*> pipes;
    const std::string cmd = "curl -s -o /dev/null --max-time " + std::to_string(kSeconds) + " --limit-rate " +
                            std::to_string(kRateBytes) + " -w '%{size_download}\\n' '" + url + "' 2>/dev/null";
    for (int i = 0; i < n; ++i)
        pipes.push_back(popen(cmd.c_str(), "r"));
    double bytes = 0;
    for (FILE* f : pipes) {
        if (!f)
            continue;
        char buf[64] = {0};
        if (fgets(buf, sizeof(buf), f))
            bytes += std::atof(buf);
        pclose(f);
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    av_log_set_level(AV_LOG_FATAL);
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::atoi(argv[i]));
    if (counts.empty())
        counts = {100};
    kvtest::TempDir dir;
    const std::string ts = dir.file("camera.ts");
    int status = 0;
    bench::Shell("ffmpeg -y -hide_banner -loglevel error -f lavfi -i testsrc2=size=640x360:rate=25 -f lavfi -i "
                 "sine=frequency=440:sample_rate=44100 -t 10 -ac 2 -c:v libx264 -preset veryfast -b:v 500k "
                 "-maxrate 550k -bufsize 550k -bf 0 -g 50 -c:a aac -b:a 48k -f mpegts " + ts + " 2>&1",
                 &status);
    if (status != 0)
        return 1;
    Camera camera(Demux(ts));

    auto bus = boost::make_shared<utils::mbus::MsgBus>("fanout");
    auto hooks = std::make_shared<MediaHooks>();
    hooks->getVideoStream = [](const utils::StreamId& c, int q) -> boost::optional<LiveStreamInfo> {
        if (q != 1)
            return boost::none;
        LiveStreamInfo info;
        info.camera = c;
        info.lastSavedVideo = cc_stream::VideoParams(8, 640, 360);
        info.audio = cc_stream::AudioParams(3, 44100, 2, 8);
        return info;
    };
    hooks->makeReader = [&camera](MediaReaderConsumer& c, const std::string&) {
        return std::unique_ptr<MediaReader>(new CameraReader(c, camera));
    };
    hooks->supportedAudioEncoders = [] { return std::set<int>{3}; };
    const int port = kvtest::FreeTcpPort();
    http_backend::Settings settings;
    settings.port = uint16_t(port);
    auto ctx = std::make_unique<http_backend::Context>(settings);
    UrlRouter router(bus);
    AddMediaRoutes(router, hooks, bus);
    ctx->GetListener()->authenticator = TokenAuth("");
    ctx->GetListener()->httpHandler = router;
    ctx->GetListener()->Start();
    const std::string live = "http://127.0.0.1:" + std::to_string(port) + "/flv/live?camera=1&acodec=aac";

    // The same bytes for nginx: a recording of the live body.
    kvtest::NginxOptions nopts;
    kvtest::NginxServer nginx(nopts);
    bench::Shell("curl -s --max-time " + std::to_string(kSeconds + 2) + " -o " + nginx.DocRoot() + "/camera.flv '" +
                 live + "'");
    const std::string conf = nginx.Folder() + "/nginx.conf";

    for (int n : counts) {
        const double cpu0 = CpuSeconds();
        const double ourBytes = Clients(live, n);
        const double ourCpu = CpuSeconds() - cpu0;
        const double ncpu0 = NginxCpu(conf);
        const double nginxBytes = Clients(nginx.Url("/camera.flv"), n);
        const double nginxCpu = NginxCpu(conf) - ncpu0;
        const double ours = ourBytes / std::max(ourCpu, 1e-3), theirs = nginxBytes / std::max(nginxCpu, 1e-3);
        std::printf("N=%d viewers, %d s each at %d kbit/s\n", n, kSeconds, kRateBytes * 8 / 1000);
        std::printf("  media routes: %.1f MB delivered, %.2f CPU s, %.1f MB per CPU s, %.0f viewers per core\n",
                    ourBytes / 1e6, ourCpu, ours / 1e6, n / std::max(ourCpu / kSeconds, 1e-3));
        std::printf("  nginx static: %.1f MB delivered, %.2f CPU s, %.1f MB per CPU s, %.0f viewers per core\n",
                    nginxBytes / 1e6, nginxCpu, theirs / 1e6, n / std::max(nginxCpu / kSeconds, 1e-3));
        std::printf("  ratio (bytes per CPU s, media routes / nginx): %.2f (goal >= 0.5)\n", ours / theirs);
    }
    ctx.reset();
    bus->Stop();
    return 0;
}
