// HTTP-FLV fan-out: N viewers of one ~600 kbit/s passthrough camera served by
// the media routes on loopback, against nginx serving the same bytes as a
// static .flv to N clients, in the same run. The viewers are one client
// process (this program with --client: epoll, each connection read at a
// limited rate like curl --limit-rate), so the server's CPU is what the
// server process spends. Prints, per side, bytes delivered, CPU seconds,
// bytes per CPU second, CPU per viewer and viewers per core, the p99 lag of
// the live viewers behind the camera, and the ratio of bytes per CPU second
// (media routes / nginx). Each row also runs the fan-out's limit on the same
// client: a bare loop writing the same frames, batched the same way, straight
// to plain sockets, each connection started at the camera's latest key frame
// as the server starts its viewers, and prints the cost per write against it. An audience
// large enough to batch its writes gets a second row with writes batched
// every 40 ms (one frame at 25 fps).
//
// Goals: with writes batched every 40 ms, a ratio >= 0.6, a cost per write
// within 1.2x of the bare loop's and a p99 delay from frame write to socket
// <= 60 ms, and at 1,000 viewers >= 8,000 viewers per
// core; with the server's default batching at 1,000 viewers, its figures from
// before the shared fan-out or better (4,100 viewers per core, a ratio of
// 0.34, p99 write-to-socket delay 537 ms). Other rows print no goal.
//
//   bench_flv_fanout [--interval MS] [--batch-from N] [--batch-as K] [--video-only] [N ...]   (default: 100 1000)
//
// --interval, --batch-from: the server's live write interval and the audience
// from which it applies (MediaHooks; the server's defaults otherwise).
// --batch-as K: every row's writes are batched as the server batches them for
// K viewers of a camera (none at all when K is within --batch-from), so that a
// larger audience measures the fan-out the way a camera with K viewers gets it.
// --video-only: the camera has no sound (AAC otherwise).
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <fstream>
#include <limits>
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
#include <utils/time.h>

#include "bench_util.h"
#include "cc_http_media/media_routes.h"

using namespace cc_http_backend;

namespace {

const int kSeconds = 8;
const int kRateBytes = 600 * 1000 / 8;  // 600 kbit/s

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(bench::Clock::now().time_since_epoch()).count();
}

// ------------------------------------------------------------------ client

// What one connection has read, and for the sampled ones the FLV timeline:
// chunked framing and tag headers are followed to time every video tag.
struct Conn {
    int fd = -1;
    uint64_t bytes = 0;
    double budget = 0;
    int64_t refillNs = 0;
    bool armed = true;
    bool parse = false;
    bool probe = false;  // reads at once: times the server's write to the socket
    int64_t joinedNs = 0;  // its request went out
    // parser
    int state = 0;  // 0 headers, 1 chunk size, 2 chunk data, 3 chunk CRLF
    std::string line;
    uint64_t chunkLeft = 0;
    std::string flv;   // body bytes not yet parsed
    bool flvHeader = false;
    double position = -1;  // camera time (ms) of the viewer's time 0
};

void ParseFlv(Conn& c, int64_t now, int64_t t0, double firstMs, std::vector<double>& lags) {
    size_t p = 0;
    if (!c.flvHeader) {
        if (c.flv.size() < 13)
            return;
        c.flvHeader = true;
        p = 13;
    }
    while (c.flv.size() - p >= 11) {
        const uint8_t* h = reinterpret_cast<const uint8_t*>(c.flv.data() + p);
        const uint32_t size = (uint32_t(h[1]) << 16) | (uint32_t(h[2]) << 8) | h[3];
        const uint32_t ts = (uint32_t(h[7]) << 24) | (uint32_t(h[4]) << 16) | (uint32_t(h[5]) << 8) | h[6];
        if (c.flv.size() - p < 11 + size + 4)
            break;
        if (h[0] == 18 && c.position < 0) {
            const std::string body = c.flv.substr(p + 11, size);
            const size_t at = body.find("metadataPosition");
            if (at != std::string::npos && at + 16 + 9 <= body.size()) {
                uint64_t bits = 0;
                for (int i = 0; i < 8; ++i)
                    bits = (bits << 8) | uint8_t(body[at + 17 + size_t(i)]);
                std::memcpy(&c.position, &bits, 8);
            }
        } else if (h[0] == 9 && c.position >= 0) {
            // The pictures it starts with came before it did: their age is
            // the group's, not a delay of the fan-out.
            const double produced = double(t0) + (c.position + ts - firstMs) * 1e6;
            if (produced >= double(c.joinedNs))
                lags.push_back((double(now) - produced) / 1e6);
        }
        p += 11 + size + 4;
    }
    c.flv.erase(0, p);
}

void Consume(Conn& c, const char* data, size_t n, int64_t now, int64_t t0, double firstMs, std::vector<double>& lags) {
    size_t i = 0;
    while (i < n) {
        if (c.state == 0 || c.state == 1 || c.state == 3) {
            const char ch = data[i++];
            c.line += ch;
            if (c.state == 0 && c.line.size() >= 4 && c.line.compare(c.line.size() - 4, 4, "\r\n\r\n") == 0) {
                c.line.clear();
                c.state = 1;
            } else if (c.state == 1 && c.line.size() >= 2 && c.line.compare(c.line.size() - 2, 2, "\r\n") == 0) {
                c.chunkLeft = std::strtoull(c.line.c_str(), nullptr, 16);
                c.line.clear();
                c.state = c.chunkLeft ? 2 : 4;
            } else if (c.state == 3 && c.line.size() == 2) {
                c.line.clear();
                c.state = 1;
            }
        } else if (c.state == 2) {
            const size_t take = std::min<uint64_t>(c.chunkLeft, n - i);
            c.flv.append(data + i, take);
            i += take;
            c.chunkLeft -= take;
            if (c.chunkLeft == 0) {
                c.state = 3;
                ParseFlv(c, now, t0, firstMs, lags);
            }
        } else {
            return;
        }
    }
}

// --client PORT TARGET N SECONDS RATE T0NS FIRSTMS SAMPLE_EVERY PROBES: prints
// "<bytes> <connections that got data> <lag p50 ms> <lag p99 ms> <samples>
// <probe lag p99 ms> <probe samples>". The probes are PROBES more connections
// that read whatever arrives at once, without the rate limit; their bytes are
// not counted.
struct ClientArgs {
    int port;
    std::string target;
    int seconds;
    double rate;
    int64_t t0;
    double firstMs;
    int sampleEvery;
    int probes;
    int64_t start;
};

struct ClientPart {
    uint64_t bytes = 0;
    int got = 0;
    std::vector<double> lags;
    std::vector<double> probeLags;
};

// n connections on an epoll of their own, and the probes after them.
void RunClients(const ClientArgs& args, int n, int probes, ClientPart& out) {
    const int port = args.port;
    const std::string& target = args.target;
    const int seconds = args.seconds;
    const double rate = args.rate;
    const int64_t t0 = args.t0;
    const double firstMs = args.firstMs;
    const int sampleEvery = args.sampleEvery;
    const int ep = epoll_create1(0);
    std::vector<Conn> conns(static_cast<size_t>(n + probes));
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const int64_t start = args.start;
    for (int i = 0; i < n + probes; ++i) {
        // A ramp, so that the listen backlogs never overflow.
        if (i % 100 == 99)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Conn& c = conns[size_t(i)];
        c.fd = ::socket(AF_INET, SOCK_STREAM, 0);
        c.joinedNs = NowNs();
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
            ::send(c.fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
            ::close(c.fd);
            c.fd = -1;
            continue;
        }
        ::fcntl(c.fd, F_SETFL, ::fcntl(c.fd, F_GETFL) | O_NONBLOCK);
        c.probe = i >= n;
        c.parse = c.probe || (sampleEvery > 0 && i % sampleEvery == 0);
        c.refillNs = NowNs();
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u32 = uint32_t(i);
        epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &e);
    }
    const int64_t end = start + int64_t(seconds) * 1000000000;
    std::vector<double>& lags = out.lags;
    std::vector<epoll_event> events(1024);
    std::vector<char> buffer(65536);
    char* buf = buffer.data();
    int64_t now = NowNs();
    while ((now = NowNs()) < end) {
        const int k = epoll_wait(ep, events.data(), int(events.size()), 10);
        now = NowNs();
        for (int j = 0; j < k; ++j) {
            Conn& c = conns[events[size_t(j)].data.u32];
            // False when nothing was read; a connection that ended is done.
            auto read = [&](size_t most, ssize_t& r) {
                r = ::recv(c.fd, buf, most, 0);
                if (r > 0)
                    return true;
                if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                    epoll_ctl(ep, EPOLL_CTL_DEL, c.fd, nullptr);
                    c.armed = false;
                    c.budget = -1e18;  // done
                }
                return false;
            };
            ssize_t r = 0;
            if (c.probe) {
                while (read(buffer.size(), r))
                    Consume(c, buf, size_t(r), now, t0, firstMs, out.probeLags);
                continue;
            }
            c.budget = std::min(rate, c.budget + rate * double(now - c.refillNs) / 1e9);
            c.refillNs = now;
            if (c.budget < 1) {
                epoll_event e{};
                e.data.u32 = events[size_t(j)].data.u32;
                epoll_ctl(ep, EPOLL_CTL_MOD, c.fd, &e);
                c.armed = false;
                continue;
            }
            if (!read(std::min<size_t>(buffer.size(), size_t(c.budget)), r))
                continue;
            c.bytes += uint64_t(r);
            c.budget -= double(r);
            if (c.parse)
                Consume(c, buf, size_t(r), now, t0, firstMs, lags);
        }
        // Connections whose budget has grown again are read again.
        for (size_t i = 0; i < conns.size(); ++i) {
            Conn& c = conns[i];
            if (c.fd < 0 || c.armed || c.budget < -1e17)
                continue;
            if (c.budget + rate * double(now - c.refillNs) / 1e9 >= 4096) {
                epoll_event e{};
                e.events = EPOLLIN;
                e.data.u32 = uint32_t(i);
                epoll_ctl(ep, EPOLL_CTL_MOD, c.fd, &e);
                c.armed = true;
            }
        }
    }
    for (Conn& c : conns) {
        if (!c.probe) {
            out.bytes += c.bytes;
            out.got += c.bytes > 0;
        }
        if (c.fd >= 0)
            ::close(c.fd);
    }
    ::close(ep);
}

// One thread per 1,000 connections (at most 4), so that the client keeps up.
int ClientMain(char** argv) {
    ClientArgs args{std::atoi(argv[0]), argv[1], std::atoi(argv[3]), std::atof(argv[4]), std::atoll(argv[5]),
                    std::atof(argv[6]), std::atoi(argv[7]), std::atoi(argv[8]), NowNs()};
    const int n = std::atoi(argv[2]);
    const int threads = std::max(1, std::min(4, (n + 999) / 1000));
    std::vector<ClientPart> parts(static_cast<size_t>(threads));
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            RunClients(args, n / threads + (t < n % threads ? 1 : 0), t == 0 ? args.probes : 0, parts[size_t(t)]);
        });
    for (std::thread& t : pool)
        t.join();
    uint64_t total = 0;
    int got = 0;
    std::vector<double> lags, probeLags;
    for (ClientPart& p : parts) {
        total += p.bytes;
        got += p.got;
        lags.insert(lags.end(), p.lags.begin(), p.lags.end());
        probeLags.insert(probeLags.end(), p.probeLags.begin(), p.probeLags.end());
    }
    std::sort(lags.begin(), lags.end());
    std::sort(probeLags.begin(), probeLags.end());
    auto pct = [](const std::vector<double>& v, double q) { return v.empty() ? -1.0 : v[size_t(q * double(v.size() - 1))]; };
    std::printf("%llu %d %.1f %.1f %zu %.1f %zu\n", (unsigned long long)total, got, pct(lags, 0.5), pct(lags, 0.99),
                lags.size(), pct(probeLags, 0.99), probeLags.size());
    return 0;
}

// ------------------------------------------------------------------ server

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
// the newest frames. Frame f is written into the stream at t0 + (f.ms -
// firstMs), which the probes take as its write: the frames go in the order
// of their times, as a camera makes them, not in the file's, where the muxer
// put sound up to 65 ms ahead of the pictures it came before (each picture
// then waited for that sound's time, and the probes counted the wait).
class Camera {
public:
    explicit Camera(std::vector<Frame> frames) : frames_(std::move(frames)) {
        std::stable_sort(frames_.begin(), frames_.end(), [](const Frame& a, const Frame& b) { return a.ms < b.ms; });
        t0_ = bench::Clock::now();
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
    // Waits for frame seq up to waitMs; false when stopped or cancelled.
    bool Get(uint64_t seq, Frame& out, const std::atomic<bool>& cancelled, int64_t waitMs = 200) {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait_for(l, std::chrono::milliseconds(waitMs), [&] { return stop_ || cancelled || seq < next_; });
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
    // The newest picture a player can start at that the ring still holds,
    // as a camera's stream keeps its latest group of pictures; Next() when
    // it holds none.
    uint64_t NewestKey() {
        std::lock_guard<std::mutex> l(m_);
        for (size_t i = ring_.size(); i-- > 0;)
            if (ring_[i].media == 0 && ring_[i].key)
                return next_ - (ring_.size() - i);
        return next_;
    }
    int64_t T0Ns() const { return std::chrono::duration_cast<std::chrono::nanoseconds>(t0_.time_since_epoch()).count(); }
    int64_t FirstMs() const { return frames_.front().ms; }
    bool HasAudio() const {
        return std::any_of(frames_.begin(), frames_.end(), [](const Frame& f) { return f.media == 1; });
    }
    // Until `into` after a key frame's write. A viewer starts with the
    // pictures from the latest key frame, and how far behind that leaves it
    // decides what each later write costs (a socket its reader is not
    // waiting on takes one without a wake-up): the runs compared start
    // their viewers at the same point of the group of pictures.
    void WaitIntoGroup(std::chrono::milliseconds into) {
        std::unique_lock<std::mutex> l(m_);
        const bench::Clock::time_point seen = keyAt_;
        if (seen == bench::Clock::time_point() || bench::Clock::now() > seen + into)
            cv_.wait(l, [&] { return stop_ || keyAt_ != seen; });
        const bench::Clock::time_point at = keyAt_ + into;
        l.unlock();
        std::this_thread::sleep_until(at);
    }

private:
    void Run() {
        const int64_t span = frames_.back().ms - frames_.front().ms + 40;
        for (int64_t loop = 0;; ++loop) {
            for (const Frame& f : frames_) {
                Frame g = f;
                g.ms = f.ms + loop * span;
                const auto due = t0_ + std::chrono::milliseconds(g.ms - frames_.front().ms);
                std::unique_lock<std::mutex> l(m_);
                if (cv_.wait_until(l, due, [this] { return stop_; }))
                    return;
                if (g.media == 0 && g.key)
                    keyAt_ = bench::Clock::now();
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
    bench::Clock::time_point t0_;
    std::deque<Frame> ring_;
    uint64_t next_ = 0;
    std::mutex m_;
    std::condition_variable cv_;
    bool stop_ = false;
    bench::Clock::time_point keyAt_;  // the latest key frame's write
    std::thread thread_;
};

class CameraReader : public MediaReader {
public:
    CameraReader(MediaReaderConsumer& c, Camera& cam) : consumer_(c), camera_(cam) {}
    ~CameraReader() override {
        Cancel();
        WaitForFinished();
    }
    bool Run(int64_t, const cc_stream::ConverterInfo&, bool) override { return Start(camera_.Next()); }
    // A connected camera's live view starts at the key frame its stream
    // holds, at once, as the server's own readers do.
    bool RunLive(int64_t, const cc_stream::ConverterInfo&) override { return Start(camera_.NewestKey()); }
    void Cancel() override { cancelled_ = true; }
    void WaitForFinished() override {
        if (thread_.joinable())
            thread_.join();
    }
    bool IsRunning() const override { return running_; }

private:
    bool Start(uint64_t from) {
        running_ = true;
        thread_ = std::thread([this, from] {
            MediaMeta meta{8, 640, 360, -1, 0, 0, 0};
            if (camera_.HasAudio())
                meta = MediaMeta{8, 640, 360, 3, 44100, 2, 8};
            if (consumer_.ContinueAfterParamsChanged(meta)) {
                uint64_t seq = from;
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

    MediaReaderConsumer& consumer_;
    Camera& camera_;
    std::thread thread_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> running_{false};
};

// The fan-out's limit: the same camera's frames, each as one chunk of the
// live body (size line, FLV tag, PreviousTagSize, CRLF), written by one
// thread straight to plain non-blocking sockets, one send per connection per
// write, batched as the server batches (what has come is written once the
// interval has passed since the last write, on the same ms clock, with a
// frame or without; every frame when the interval is 0). A connection
// starts as a live viewer of the server must, at the latest key frame: its
// first write is the frames from there on, in one send, and the ones after
// it are everybody's batches (without it the loop's viewers got frames a
// player cannot show, a quarter more bytes than the server's, which paid
// the start besides). A socket that is full keeps the rest for the next
// write; one more than 1 MB behind loses it. The connections come from the
// same client as the server's.
class BareFanout {
public:
    BareFanout(Camera& camera, int64_t intervalMs) : camera_(camera), interval_(intervalMs) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(listener_, 4096) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            std::perror("bench_flv_fanout: bare listener");
            std::exit(1);
        }
        port_ = ntohs(a.sin_port);
        accepter_ = std::thread([this] { Accept(); });
        writer_ = std::thread([this] { Write(); });
        pthread_setname_np(accepter_.native_handle(), "bare-accept");
        pthread_setname_np(writer_.native_handle(), "bare-writer");
    }
    ~BareFanout() {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        accepter_.join();
        writer_.join();
        ::close(listener_);
        for (Peer& p : peers_)
            ::close(p.fd);
        for (Peer& p : joined_)
            ::close(p.fd);
    }
    int port() const { return port_; }
    uint64_t writes() const { return writes_; }
    uint64_t bytes() const { return bytes_; }

private:
    struct Peer {
        int fd = -1;
        std::string behind;  // what the socket did not take yet
        bool started = false;
    };

    void Accept() {
        // The body opens with the FLV header and a script tag whose
        // metadataPosition is 0: its tags carry the camera's own times, so
        // that the client times the frames as it does the server's.
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: video/x-flv\r\nTransfer-Encoding: chunked\r\n\r\n";
        static const char kFlv[] = "FLV\x01\x05\x00\x00\x00\x09\x00\x00\x00\x00";
        static const char kScript[] = "\x12\x00\x00\x19\x00\x00\x00\x00\x00\x00\x00"
                                      "metadataPosition\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                                      "\x00\x00\x00\x24";
        head += "35\r\n";
        head.append(kFlv, sizeof(kFlv) - 1);
        head.append(kScript, sizeof(kScript) - 1);
        head += "\r\n";
        while (!stop_) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0)
                continue;
            char request[1024];
            if (::recv(fd, request, sizeof(request), 0) <= 0 ||
                ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) != ssize_t(head.size())) {
                ::close(fd);
                continue;
            }
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            std::lock_guard<std::mutex> l(m_);
            joined_.push_back(Peer{fd, {}, false});
        }
    }

    // Appends frame f as one chunk of the body.
    void Pack(const Frame& f, std::string& batch) {
        const uint32_t size = uint32_t(f.data.size());
        char line[24];
        batch.append(line, size_t(std::snprintf(line, sizeof(line), "%x\r\n", size + 15)));
        const uint32_t ms = uint32_t(f.ms);
        const uint8_t tag[11] = {uint8_t(f.media == 0 ? 9 : 8), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size),
                                 uint8_t(ms >> 16), uint8_t(ms >> 8), uint8_t(ms), uint8_t(ms >> 24), 0, 0, 0};
        batch.append(reinterpret_cast<const char*>(tag), 11);
        batch.append(reinterpret_cast<const char*>(f.data.data()), f.data.size());
        const uint32_t prev = size + 11;
        const char trailer[6] = {char(prev >> 24), char(prev >> 16), char(prev >> 8), char(prev), '\r', '\n'};
        batch.append(trailer, 6);
    }

    // One send; false when the connection is gone.
    bool Send(Peer& p, const char* data, size_t n) {
        ++writes_;
        const ssize_t r = ::send(p.fd, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        const size_t took = r > 0 ? size_t(r) : 0;
        bytes_ += took;
        p.behind.append(data + took, n - took);
        return true;
    }

    void Write() {
        // From the latest key frame, so that the first connection can start.
        uint64_t seq = camera_.NewestKey();
        std::atomic<bool> never{false};
        std::string batch;
        std::string group;  // the frames from the latest key frame on
        int64_t last = 0;
        Frame f;
        while (!stop_) {
            // What is batched goes out when its interval ends, whether or
            // not a frame has come by then.
            const int64_t wait = batch.empty() ? 200 : last + interval_ - utils::GetMonotonicTimeInMs();
            if (wait > 0 && camera_.Get(seq, f, never, wait)) {
                ++seq;
                if (f.media == 0 && f.key)
                    group.clear();
                const size_t at = batch.size();
                Pack(f, batch);
                if ((f.media == 0 && f.key) || !group.empty())
                    group.append(batch, at, std::string::npos);
            } else if (seq + 200 < camera_.Next()) {
                seq = camera_.Next();
                group.clear();
            }
            // On the server's clock, in whole ms as it keeps the time.
            const int64_t now = utils::GetMonotonicTimeInMs();
            if (batch.empty() || (interval_ > 0 && now - last < interval_))
                continue;
            last = now;
            {
                std::lock_guard<std::mutex> l(m_);
                for (Peer& p : joined_)
                    peers_.push_back(std::move(p));
                joined_.clear();
            }
            for (size_t i = 0; i < peers_.size();) {
                Peer& p = peers_[i];
                bool alive = true;
                if (!p.started) {
                    // Its start holds this batch's frames of the group.
                    p.started = !group.empty();
                    alive = !p.started || Send(p, group.data(), group.size());
                } else if (p.behind.empty()) {
                    alive = Send(p, batch.data(), batch.size());
                } else {
                    std::string behind;
                    behind.swap(p.behind);
                    behind += batch;
                    if (behind.size() > (1u << 20))
                        behind.clear();  // too far behind: the rest is lost
                    alive = behind.empty() || Send(p, behind.data(), behind.size());
                }
                if (!alive) {
                    ::close(p.fd);
                    peers_[i] = std::move(peers_.back());
                    peers_.pop_back();
                    continue;
                }
                ++i;
            }
            batch.clear();
        }
    }

    Camera& camera_;
    const int64_t interval_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex m_;
    std::vector<Peer> joined_;
    std::vector<Peer> peers_;  // writer thread only
    std::atomic<uint64_t> writes_{0};
    std::atomic<uint64_t> bytes_{0};
    std::thread accepter_;
    std::thread writer_;
};

double CpuSeconds(double* system = nullptr) {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    if (system)
        *system = double(u.ru_stime.tv_sec) + double(u.ru_stime.tv_usec) / 1e6;
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds (user + system) of the nginx whose master wrote pidFile,
// master and workers.
double NginxCpu(const std::string& pidFile) {
    double total = 0;
    std::string master = kvtest::ReadFile(pidFile);
    master.erase(master.find_last_not_of(" \n") + 1);
    if (master.empty())
        return 0;
    std::istringstream in(master + "\n" + bench::Shell("pgrep -P " + master));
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

struct ClientResult {
    double bytes = 0;
    int served = 0;
    double lagP50 = -1;
    double lagP99 = -1;
    size_t samples = 0;
    double probeP99 = -1;
    size_t probeSamples = 0;
};

ClientResult Clients(const std::string& self, int port, const std::string& target, int n, const Camera& camera,
                     int sampleEvery, int probes) {
    const std::string cmd = self + " --client " + std::to_string(port) + " '" + target + "' " + std::to_string(n) +
                            " " + std::to_string(kSeconds) + " " + std::to_string(kRateBytes) + " " +
                            std::to_string(camera.T0Ns()) + " " + std::to_string(camera.FirstMs()) + " " +
                            std::to_string(sampleEvery) + " " + std::to_string(probes);
    std::istringstream out(bench::Shell(cmd));
    ClientResult r;
    out >> r.bytes >> r.served >> r.lagP50 >> r.lagP99 >> r.samples >> r.probeP99 >> r.probeSamples;
    return r;
}

// The steady part of a client run: CPU seconds (and what count() says) from
// kSteadyFrom to kSteadyTo seconds into it, once every viewer has started
// (at a key frame, one every 2 s) and before any has ended, so that neither
// the connections' set-up nor their end is in it.
const double kSteadyFrom = 2.5;
const double kSteadyTo = 7.5;

struct Steady {
    double cpu = 0;
    double count = 0;
};

template <class Run>
Steady DuringSteady(Run run, const std::function<double()>& count) {
    Steady out;
    const auto start = bench::Clock::now();
    std::thread t(run);
    std::this_thread::sleep_until(start + std::chrono::milliseconds(int64_t(kSteadyFrom * 1000)));
    const double cpu0 = CpuSeconds(), count0 = count();
    std::this_thread::sleep_until(start + std::chrono::milliseconds(int64_t(kSteadyTo * 1000)));
    out.cpu = CpuSeconds() - cpu0;
    out.count = count() - count0;
    t.join();
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--client")
        return argc >= 11 ? ClientMain(argv + 2) : 2;
    av_log_set_level(AV_LOG_FATAL);
    std::vector<int> counts;
    auto hooks = std::make_shared<MediaHooks>();
    int batchAs = -1;  // --batch-as: viewers of a camera whose batching every row gets
    bool videoOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--interval" && i + 1 < argc)
            hooks->liveWriteIntervalMs = std::atoll(argv[++i]);
        else if (std::string(argv[i]) == "--batch-from" && i + 1 < argc)
            hooks->liveBatchViewers = unsigned(std::atoi(argv[++i]));
        else if (std::string(argv[i]) == "--batch-as" && i + 1 < argc)
            batchAs = std::atoi(argv[++i]);
        else if (std::string(argv[i]) == "--video-only")
            videoOnly = true;
        else
            counts.push_back(std::atoi(argv[i]));
    }
    if (counts.empty())
        counts = {100, 1000};
    const int most = *std::max_element(counts.begin(), counts.end());
    // A camera watched by no more than liveBatchViewers viewers gets each
    // frame as it comes: then no row here batches either (the probes are
    // viewers too, so no audience may reach the threshold).
    if (batchAs >= 0)
        hooks->liveBatchViewers =
            unsigned(batchAs) > hooks->liveBatchViewers ? 0u : unsigned(std::numeric_limits<int>::max());
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    // nginx holds a socket and the file per client.
    if (files.rlim_cur < 3 * rlim_t(most) + 256) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 3 * rlim_t(most) + 256);
        setrlimit(RLIMIT_NOFILE, &files);
    }
    const std::string self = bench::Shell("readlink -f /proc/" + std::to_string(getpid()) + "/exe");
    const std::string exe = self.substr(0, self.find_last_not_of(" \n") + 1);

    kvtest::TempDir dir;
    const std::string ts = dir.file("camera.ts");
    int status = 0;
    const std::string sound = videoOnly ? "" : "-f lavfi -i sine=frequency=440:sample_rate=44100 -ac 2 -c:a aac -b:a 48k ";
    bench::Shell("ffmpeg -y -hide_banner -loglevel error -f lavfi -i testsrc2=size=640x360:rate=25 " + sound +
                 "-t 10 -c:v libx264 -preset veryfast -b:v 500k -maxrate 550k -bufsize 550k -bf 0 -g 50 -f mpegts " +
                 ts + " 2>&1",
                 &status);
    if (status != 0)
        return 1;
    Camera camera(Demux(ts));

    auto bus = boost::make_shared<utils::mbus::MsgBus>("fanout");
    hooks->getVideoStream = [&camera](const utils::StreamId& c, int q) -> boost::optional<LiveStreamInfo> {
        if (q != 1)
            return boost::none;
        LiveStreamInfo info;
        info.camera = c;
        info.lastSavedVideo = cc_stream::VideoParams(8, 640, 360);
        // It delivers: a viewer starts from its latest key frame at once, as
        // a viewer of a connected camera does (not at the next one).
        info.connected = true;
        if (camera.HasAudio())
            info.audio = cc_stream::AudioParams(3, 44100, 2, 8);
        return info;
    };
    std::atomic<int> readers{0};
    hooks->makeReader = [&camera, &readers](MediaReaderConsumer& c, const std::string&) {
        ++readers;
        return std::unique_ptr<MediaReader>(new CameraReader(c, camera));
    };
    hooks->supportedAudioEncoders = [] { return std::set<int>{3}; };
    const int port = kvtest::FreeTcpPort();
    http_backend::Settings settings;
    settings.port = uint16_t(port);
    settings.connectionLimit = unsigned(4 * (most + 100));  // the viewers all come from one address: a quarter of it
    auto ctx = std::make_unique<http_backend::Context>(settings);
    UrlRouter router(bus);
    AddMediaRoutes(router, hooks, bus);
    ctx->GetListener()->authenticator = TokenAuth("");
    ctx->GetListener()->httpHandler = router;
    ctx->GetListener()->Start();
    const std::string target = std::string("/flv/live?camera=1") + (videoOnly ? "" : "&acodec=aac");
    const std::string live = "http://127.0.0.1:" + std::to_string(port) + target;

    // The same bytes for nginx: a recording of the live body.
    kvtest::NginxOptions nopts;
    nopts.workerConnections = most + 100;
    kvtest::NginxServer nginx(nopts);
    bench::Shell("curl -s --max-time " + std::to_string(kSeconds + 2) + " -o " + nginx.DocRoot() + "/camera.flv '" +
                 live + "'");
    const std::string pidFile = nginx.Folder() + "/nginx.pid";

    const std::string every = "writes batched every " + std::to_string(hooks->liveWriteIntervalMs) + " ms";
    const std::string batching =
        batchAs < 0 ? every + " above " + std::to_string(hooks->liveBatchViewers) + " viewers"
                    : (hooks->liveBatchViewers ? std::string("writes not batched") : every) + ", as for " +
                          std::to_string(batchAs) + " viewers of a camera";
    std::printf("camera: 640x360 H.264 500 kbit/s%s, passthrough; %s; %u cores\n",
                videoOnly ? " (no sound)" : " + AAC 48 kbit/s", batching.c_str(), std::thread::hardware_concurrency());
    const int64_t defaultInterval = hooks->liveWriteIntervalMs;
    // Writes batched every 40 ms: one frame at 25 fps, the lag people who
    // steer a camera accept.
    const int64_t kFrameBatchMs = 40;
    const int64_t serverInterval = MediaHooks().liveWriteIntervalMs;
    // Half way through the camera's 2 s group of pictures.
    const std::chrono::milliseconds kIntoGroup(1000);
    auto row = [&](int n) {
        double sys0 = 0, sys1 = 0;
        camera.WaitIntoGroup(kIntoGroup);
        const double cpu0 = CpuSeconds(&sys0);
        const int probes = std::max(2, std::min(10, n / 100));
        ClientResult ours;
        const Steady oursSteady = DuringSteady(
            [&] { ours = Clients(exe, port, target, n, camera, std::max(1, n / 100), probes); }, [] { return 0.0; });
        const double ourCpu = CpuSeconds(&sys1) - cpu0;
        const double ncpu0 = NginxCpu(pidFile);
        const ClientResult theirs = Clients(exe, nginx.port(), "/camera.flv", n, camera, 0, 0);
        const double nginxCpu = NginxCpu(pidFile) - ncpu0;
        const int64_t interval = n > int(hooks->liveBatchViewers) ? hooks->liveWriteIntervalMs : 0;
        double bsys0 = 0, bsys1 = 0;
        uint64_t bareWrites = 0, bareSent = 0;
        ClientResult limit;
        Steady bareSteady;
        double bareCpu = 0;
        {
            BareFanout bare(camera, interval);
            camera.WaitIntoGroup(kIntoGroup);
            const double bcpu0 = CpuSeconds(&bsys0);
            bareSteady = DuringSteady(
                [&] { limit = Clients(exe, bare.port(), "/bare", n, camera, std::max(1, n / 100), probes); },
                [&bare] { return double(bare.writes()); });
            bareCpu = CpuSeconds(&bsys1) - bcpu0;
            bareWrites = bare.writes();
            bareSent = bare.bytes();
        }
        const double oursRate = ours.bytes / std::max(ourCpu, 1e-3);
        const double theirRate = theirs.bytes / std::max(nginxCpu, 1e-3);
        std::printf("N=%d viewers, %d s each, read at up to %d kbit/s, writes batched every %lld ms\n", n, kSeconds,
                    kRateBytes * 8 / 1000, (long long)interval);
        std::printf("  media routes: %d served (%d camera reader(s) made in all), %.1f MB, %.2f CPU s (%.2f in the kernel), %.1f MB per CPU s, "
                    "%.1f us CPU per viewer-second, %.0f viewers per core, lag p50 %.0f ms p99 %.0f ms (%zu frames)\n",
                    ours.served, readers.load(), ours.bytes / 1e6, ourCpu, sys1 - sys0, oursRate / 1e6,
                    ourCpu / (double(n) * kSeconds) * 1e6, n / std::max(ourCpu / kSeconds, 1e-6), ours.lagP50,
                    ours.lagP99, ours.samples);
        // The goals of the row: at 40 ms batching, and at the server's
        // default batching with 1,000 viewers (its figures before the shared
        // fan-out, kept or bettered); none elsewhere.
        std::string delayGoal, ratioGoal, perCoreGoal;
        if (interval == kFrameBatchMs) {
            delayGoal = "; goal <= 60 ms";
            ratioGoal = " (goal >= 0.6)";
            if (n == 1000)
                perCoreGoal = " (goal >= 8000)";
        } else if (interval > 0 && interval == serverInterval && n == 1000) {
            delayGoal = "; goal <= 537 ms, its figure before";
            ratioGoal = " (goal >= 0.34, its figure before)";
            perCoreGoal = " (goal >= 4100, its figure before)";
        }
        std::printf("  p99 delay from frame write to a viewer's socket: %.1f ms (%zu frames to %d more viewers that "
                    "read at once%s)\n",
                    ours.probeP99, ours.probeSamples, probes, delayGoal.c_str());
        std::printf("  nginx static: %d served, %.1f MB, %.2f CPU s, %.1f MB per CPU s, %.1f us CPU per "
                    "viewer-second, %.0f viewers per core\n",
                    theirs.served, theirs.bytes / 1e6, nginxCpu, theirRate / 1e6,
                    nginxCpu / (double(n) * kSeconds) * 1e6, n / std::max(nginxCpu / kSeconds, 1e-6));
        std::printf("  ratio (bytes per CPU s, media routes / nginx): %.2f%s; viewers per core %.0f%s\n",
                    oursRate / theirRate, ratioGoal.c_str(), n / std::max(ourCpu / kSeconds, 1e-6),
                    perCoreGoal.c_str());
        // The loop's writes carry the bytes the server's do (the same frames,
        // the same batching), so the server's writes are taken from the bytes
        // its viewers got at the loop's bytes per write (both start their
        // viewers at the latest key frame); both have the same probes.
        const double barePerWrite = bareCpu / double(std::max<uint64_t>(bareWrites, 1)) * 1e6;
        const double oursWrites = double(bareWrites) * ours.bytes / std::max(limit.bytes, 1.0);
        const double oursPerWrite = ourCpu / std::max(oursWrites, 1.0) * 1e6;
        std::printf("  bare loop, the limit: %d served, %.1f MB (%.1f MB sent), %.2f CPU s (%.2f in the kernel), "
                    "%llu writes of %.0f bytes on average, %.2f us CPU per write, %.0f viewers per core, "
                    "p99 delay from frame write to a probe's socket %.1f ms (%zu frames)\n",
                    limit.served, limit.bytes / 1e6, double(bareSent) / 1e6, bareCpu, bsys1 - bsys0,
                    (unsigned long long)bareWrites, double(bareSent) / double(std::max<uint64_t>(bareWrites, 1)),
                    barePerWrite, n / std::max(bareCpu / kSeconds, 1e-6), limit.probeP99, limit.probeSamples);
        std::printf("  cost per write over the whole run, media routes / bare loop: %.2f us / %.2f us = %.2f\n",
                    oursPerWrite, barePerWrite, oursPerWrite / std::max(barePerWrite, 1e-9));
        // Once every viewer has started, both write to every connection by
        // the same rule: as many writes in the same time, so the loop's
        // count is the server's too.
        const double steadyWrites = std::max(bareSteady.count, 1.0);
        std::printf("  cost per write from %.1f s to %.1f s (all viewers started, %.0f writes): media routes %.2f us, "
                    "bare loop %.2f us, ratio %.2f%s\n",
                    kSteadyFrom, kSteadyTo, steadyWrites, oursSteady.cpu / steadyWrites * 1e6,
                    bareSteady.cpu / steadyWrites * 1e6, oursSteady.cpu / std::max(bareSteady.cpu, 1e-9),
                    interval == kFrameBatchMs ? " (goal <= 1.2)" : "");
        std::fflush(stdout);
    };
    // Each audience that batches its writes is measured again with one frame
    // per write.
    for (int n : counts) {
        row(n);
        if (n > int(hooks->liveBatchViewers) && defaultInterval != kFrameBatchMs) {
            hooks->liveWriteIntervalMs = kFrameBatchMs;
            row(n);
            hooks->liveWriteIntervalMs = defaultInterval;
        }
    }
    ctx.reset();
    bus->Stop();
    return 0;
}
