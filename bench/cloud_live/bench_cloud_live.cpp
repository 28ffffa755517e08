// Live video to cloud viewers: the built koravel-server with one file-fed
// camera (H.264, 25 fps, about 4 Mbit/s) linked to koravel-relay over TLS,
// and N viewers that log in to the relay as its clients (TLS) and ask the
// data connection they are paired with for the camera's live video. For
// each N it prints the MB the viewers received per CPU-second of the
// server, the p99 latency of the frames (arrival against their time, on the
// same clock), the frames lost (gaps in their times) and the network
// kernel's warnings about operations over 100 ms.
//
// The peer in the same run: nginx serving the same bytes over HTTPS to as
// many curl clients, each held to the camera's rate; its MB per CPU-second.
// The ratio server / nginx is printed; goal >= 1.0 at 64 and at 256 viewers.
// And the floor, what TLS itself costs: cloud_tls_floor encrypts each
// viewer's bytes apart with OpenSSL (its defaults, as the server's link
// uses them) and sends them over loopback, frame by frame at the camera's
// rate with the frames' size the server's viewers received, to a sink that
// reads and decrypts them (not counted). The server's CPU per MB against the
// floor's is printed; goal <= 1.2x at 64 and at 256 viewers.
//
//   bench_cloud_live [N ...]              (default: 1 64 256)
//   KV_BENCH_CLOUD_SECONDS=15             (measured window per N)
//   KV_BENCH_KEEP=<folder>                (copies the server's and the relay's logs there)
//   KV_BENCH_PERF=<folder>                (perf record with call graphs of the server and of nginx's worker over
//                                          the measured window, as server-N.data and nginx-N.data, and of the
//                                          TLS floor's whole run, as floor-N.data)
//   KV_BENCH_PERF_CALLS=dwarf             (perf's --call-graph mode instead of frame pointers)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <csignal>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <kvtest/kvtest.h>
#include <kvtest/nginx.h>
#include <kvtest/test_certs.h>

#include "bench_util.h"
#include "flv_reader.h"

namespace {

const long long kUin = 93;
const char* const kServerPassword = "bench-acc0unt";
const char* const kViewerSecret = "bench-v1ewer";
const char* const kToken = "bench-cloud-token";
const int kRateBytes = 500 * 1024;  // 4 Mbit/s
const int kClipSeconds = 120;

using bench::ProcessCpu;
using bench::TreeCpu;

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string Base64(const std::string& in) {
    std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                                  reinterpret_cast<const unsigned char*>(in.data()), int(in.size()));
    out.resize(size_t(n));
    return out;
}

template <class T>
void Put(std::string& s, T v) {
    for (size_t i = 0; i < sizeof(T); ++i) s += char(uint8_t(uint64_t(v) >> (8 * i)));
}

uint32_t U32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v |= uint32_t(uint8_t(s[at + i])) << (8 * i);
    return v;
}

int64_t I64(const std::string& s, size_t at) {
    uint64_t v = 0;
    for (size_t i = 0; i < 8; ++i) v |= uint64_t(uint8_t(s[at + i])) << (8 * i);
    return int64_t(v);
}

// Command 1: camera 1 as recorded (H.264 passthrough), from its newest key
// frame.
std::string LivePacket() {
    std::string p;
    Put(p, int32_t(1));
    Put(p, int32_t(8));
    for (uint16_t v : {0, 0, 0, 25, 1000}) Put(p, v);
    Put(p, int32_t(-1));
    Put(p, uint16_t(0));
    Put(p, int32_t(0));
    Put(p, uint32_t(0));
    Put(p, uint16_t(1));
    Put(p, int64_t(-1));
    Put(p, uint16_t(1));
    Put(p, uint8_t(0));
    Put(p, uint8_t(0));
    Put(p, uint8_t(100));
    std::string packet;
    Put(packet, uint32_t(1));
    Put(packet, uint32_t(p.size()));
    return packet + p;
}

// ------------------------------------------------------------ the viewers

// One cloud viewer on a non-blocking TLS socket: the relay's client login,
// the session's login answer, the live request, then live frame packets.
struct Viewer {
    int fd = -1;
    SSL* ssl = nullptr;
    enum { kHandshake, kHead, kPackets, kFailed } state = kHandshake;
    std::string out;  // bytes still to write
    std::string in;
    bool loggedIn = false;
    std::string why;  // of a failure
    // Counted while measuring.
    int64_t bytes = 0, frames = 0, lost = 0, lastTime = -1;
    std::vector<int64_t> latencies;

    ~Viewer() {
        if (ssl) SSL_free(ssl);
        if (fd >= 0) ::close(fd);
    }

    bool Start(SSL_CTX* ctx, int port) {
        if (ssl) SSL_free(ssl);
        if (fd >= 0) ::close(fd);
        ssl = nullptr;
        state = kHandshake;
        in.clear();
        why.clear();
        loggedIn = false;
        fd = kvtest::ConnectLoopback(port);
        if (fd < 0) return false;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        SSL_set_connect_state(ssl);
        const std::string auth = Base64(std::to_string(kUin) + ":" + kViewerSecret);
        out = "CONNECT /proxy/1/client/" + std::to_string(kUin) + " HTTP/1.1\r\nHost: localhost:" +
              std::to_string(port) + "\r\nAuthorization: Basic " + auth + "\r\n\r\n";
        return true;
    }

    // Moves bytes both ways as far as the socket lets it.
    void Step(bool measuring) {
        if (state == kFailed) return;
        // SSL_get_error reads this thread's error queue: an error another
        // viewer of the thread left there would fail this one too.
        ERR_clear_error();
        if (state == kHandshake) {
            const int r = SSL_do_handshake(ssl);
            if (r != 1) {
                const int e = SSL_get_error(ssl, r);
                if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
                    state = kFailed;
                    why = "TLS handshake: " + std::to_string(ERR_get_error());
                }
                return;
            }
            state = kHead;
        }
        while (!out.empty()) {
            ERR_clear_error();
            const int n = SSL_write(ssl, out.data(), int(out.size()));
            if (n <= 0) {
                const int e = SSL_get_error(ssl, n);
                if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
                    state = kFailed;
                    why = "write failed: SSL error " + std::to_string(e) + ", errno " + std::to_string(errno);
                }
                break;
            }
            out.erase(0, size_t(n));
        }
        char buf[65536];
        for (;;) {
            ERR_clear_error();
            const int n = SSL_read(ssl, buf, sizeof(buf));
            if (n <= 0) {
                const int e = SSL_get_error(ssl, n);
                if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
                    state = kFailed;
                    char reason[256] = "";
                    ERR_error_string_n(ERR_peek_last_error(), reason, sizeof(reason));
                    why = "read failed (SSL error " + std::to_string(e) + ": " + reason + ") after " +
                          std::to_string(in.size()) + " bytes: " + in.substr(0, 12);
                }
                break;
            }
            in.append(buf, size_t(n));
            if (measuring) bytes += n;
        }
        Parse(measuring);
    }

    void Parse(bool measuring) {
        if (state == kHead) {
            const size_t end = in.find("\r\n\r\n");
            if (end == std::string::npos) return;
            if (in.compare(0, 12, "HTTP/1.1 200") != 0 && in.compare(0, 12, "HTTP/1.0 200") != 0) {
                state = kFailed;
                why = in.substr(0, in.find("\r\n"));
                return;
            }
            in.erase(0, end + 4);
            state = kPackets;
        }
        size_t at = 0;
        while (in.size() - at >= 8) {
            const uint32_t command = U32(in, at), length = U32(in, at + 4);
            if (in.size() - at - 8 < length) break;
            if (command == 3 && !loggedIn) {
                loggedIn = true;
                out += LivePacket();
            } else if (command == 1 && length >= 28) {
                const int64_t time = I64(in, at + 8 + 9);
                const uint32_t videoLength = U32(in, at + 8 + 24);
                if (videoLength > 0) {
                    if (measuring) {
                        ++frames;
                        latencies.push_back(NowMs() - time);
                        if (lastTime >= 0 && time > lastTime)
                            lost += std::max<int64_t>(0, std::llround(double(time - lastTime) / 40.0) - 1);
                    }
                    lastTime = time;
                }
            }
            at += 8 + length;
        }
        in.erase(0, at);
    }
};

// Runs the viewers on a few threads until stop; measuring switches counting.
// A viewer turned away before its first frame (the relay has no data
// connection of the server ready for it yet) comes again a little later.
class ViewerPool {
public:
    ViewerPool(SSL_CTX* ctx, int port, int count) : viewers_(size_t(count)) {
        for (auto& v : viewers_) {
            v.reset(new Viewer());
            if (!v->Start(ctx, port)) v->state = Viewer::kFailed;
        }
        const int threads = std::max(1, std::min(4, count / 16 + 1));
        for (int t = 0; t < threads; ++t)
            threads_.emplace_back([this, t, threads, ctx, port] {
                std::vector<Viewer*> mine;
                for (size_t i = size_t(t); i < viewers_.size(); i += size_t(threads)) mine.push_back(viewers_[i].get());
                std::vector<pollfd> fds(mine.size());
                std::vector<bench::Clock::time_point> retryAt(mine.size());
                while (!stop_) {
                    for (size_t i = 0; i < mine.size(); ++i) {
                        Viewer* v = mine[i];
                        if (v->state != Viewer::kFailed || v->lastTime >= 0) continue;
                        if (retryAt[i] == bench::Clock::time_point()) {
                            retryAt[i] = bench::Clock::now() + std::chrono::milliseconds(300);
                        } else if (bench::Clock::now() >= retryAt[i]) {
                            retryAt[i] = bench::Clock::time_point();
                            if (!v->Start(ctx, port)) v->state = Viewer::kFailed;
                        }
                    }
                    for (size_t i = 0; i < mine.size(); ++i) {
                        fds[i].fd = mine[i]->state == Viewer::kFailed ? -1 : mine[i]->fd;
                        fds[i].events = short(POLLIN | (mine[i]->out.empty() ? 0 : POLLOUT));
                        fds[i].revents = 0;
                    }
                    ::poll(fds.data(), fds.size(), 50);
                    const bool measuring = measuring_;
                    for (size_t i = 0; i < mine.size(); ++i)
                        if (mine[i]->state != Viewer::kFailed &&
                            (fds[i].revents || SSL_pending(mine[i]->ssl) || mine[i]->state == Viewer::kHandshake))
                            mine[i]->Step(measuring);
                }
            });
    }
    ~ViewerPool() {
        stop_ = true;
        for (auto& t : threads_) t.join();
    }
    void Measure(bool on) { measuring_ = on; }
    // Viewers that have a frame by now.
    int Playing() const {
        int n = 0;
        for (const auto& v : viewers_) n += v->lastTime >= 0 ? 1 : 0;
        return n;
    }
    void Stop() {
        stop_ = true;
        for (auto& t : threads_) t.join();
        threads_.clear();
    }
    const std::vector<std::unique_ptr<Viewer>>& viewers() const { return viewers_; }

private:
    std::vector<std::unique_ptr<Viewer>> viewers_;
    std::vector<std::thread> threads_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> measuring_{false};
};

// ------------------------------------------------------------------ runs

struct Result {
    bool ok = false;
    double mbPerCpu = 0, p99 = 0;
    int64_t bytes = 0, frames = 0, lost = 0, warnings = 0;
    int playing = 0;
};

// perf record over one process for the measured window, when asked for.
pid_t StartPerf(pid_t pid, const std::string& name, int seconds) {
    const char* folder = std::getenv("KV_BENCH_PERF");
    if (!folder || pid <= 0) return -1;
    bench::Shell(std::string("mkdir -p ") + folder);
    const char* calls = std::getenv("KV_BENCH_PERF_CALLS");
    return bench::Spawn(std::string("exec perf record -q --call-graph ") + (calls && *calls ? calls : "fp") + " -p " +
                        std::to_string(pid) + " -o " + folder + "/" + name + ".data -- sleep " +
                        std::to_string(seconds) + " >/dev/null 2>&1");
}

void WaitPerf(pid_t perf) {
    int status = 0;
    if (perf > 0) waitpid(perf, &status, 0);
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

Result RunServer(const std::string& top, const std::string& ca, int relayPort, int viewers, int seconds) {
    Result res;
    // The relay holds a few data connections of the server ready; viewers
    // come once they are there.
    const std::string relayLog = top + "/relay.log", dataLogin = "Register server connection ";
    const size_t pooled = Count(kvtest::ReadFile(relayLog), dataLogin);
    const std::string dir = top + "/n" + std::to_string(viewers);
    bench::Shell("rm -rf " + dir + " && mkdir -p " + dir + "/data " + dir + "/run " + dir + "/archive");
    const int port = bench::FreeTcpPort();
    kvtest::WriteFile(
        dir + "/camcored.config",
        "{\"logs\": {\"profile\": {\"rules\": [{\"level\": \"warn\", \"out\": [{\"file\": \"" + dir +
            "/camcore.log\"}]}]}}, \"system\": {\"mediaRoot\": \"" + top +
            "/media\"}, \"localView\": {\"useLocalView\": true, \"address\": \"127.0.0.1\", \"streamerPort\": " +
            std::to_string(port) + ", \"passwordHash\": \"" + kToken +
            "\"}, \"account\": {\"uin\": " + std::to_string(kUin) + ", \"password\": \"" + kServerPassword +
            "\"}, \"network\": {\"koravelProxyHost\": \"localhost\", \"koravelProxyPort\": " +
            std::to_string(relayPort) + ", \"koravelProxyTimerPeriod\": 200, \"koravelProxyMaxConnections\": " +
            std::to_string(viewers + 32) + "}, \"archive\": {\"id\": 0, \"path\": \"" + dir +
            "/archive\"}, \"cameras\": [{\"id\": 1, \"name\": \"cam1\", \"url\": \"file://" + top +
            "/media/clip.mp4\", \"recordType\": \"disable\", \"useSound\": false, \"usePtz\": false}]}");
    ::chmod((dir + "/camcored.config").c_str(), 0600);
    kvtest::Process proc({"/usr/bin/env", "XDG_DATA_HOME=" + dir + "/data", "XDG_RUNTIME_DIR=" + dir + "/run",
                          "KORAVEL_OPENSSL_CA_FILE=" + ca, KORAVEL_SERVER_BIN, "-c", dir + "/camcored.config"},
                         dir + "/server.log");
    if (!kvtest::WaitForServerPort(proc, port, std::chrono::seconds(60))) {
        std::printf("N=%d: the server did not start:\n%s\n", viewers, kvtest::ReadFile(dir + "/server.log").c_str());
        return res;
    }
    const std::string info = "curl -s 'http://127.0.0.1:" + std::to_string(port) +
                             "/koravel_connect_info?authToken=" + kToken + "'";
    const auto t0 = bench::Clock::now();
    while (bench::Shell(info).find("true") == std::string::npos && bench::SecondsSince(t0) < 30) usleep(200000);
    while (Count(kvtest::ReadFile(relayLog), dataLogin) < pooled + 3 && bench::SecondsSince(t0) < 30) usleep(100000);

    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(ctx, ca.c_str(), nullptr);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    {
        ViewerPool pool(ctx, relayPort, viewers);
        const auto w0 = bench::Clock::now();
        while (pool.Playing() < viewers && bench::SecondsSince(w0) < 60) usleep(100000);
        res.playing = pool.Playing();
        if (res.playing < viewers) {
            int failed = 0, head = 0, waiting = 0;
            for (const auto& v : pool.viewers()) {
                failed += v->state == Viewer::kFailed ? 1 : 0;
                head += v->state == Viewer::kHead ? 1 : 0;
                waiting += v->state == Viewer::kPackets && v->lastTime < 0 ? 1 : 0;
            }
            std::string why;
            for (const auto& v : pool.viewers())
                if (!v->why.empty()) why = v->why;
            std::printf("  not playing after 60 s: %d failed (%s), %d without the relay's answer, %d without a "
                        "frame\n",
                        failed, why.c_str(), head, waiting);
        }
        const size_t warnings0 = Count(kvtest::ReadFile(dir + "/camcore.log"), "is too long");
        pool.Measure(true);
        const double cpu0 = ProcessCpu(proc.pid());
        const auto m0 = bench::Clock::now();
        const pid_t perf = StartPerf(proc.pid(), "server-" + std::to_string(viewers), seconds);
        usleep(useconds_t(seconds) * 1000000u);
        pool.Measure(false);
        const double cpu = ProcessCpu(proc.pid()) - cpu0;
        const double took = bench::SecondsSince(m0);
        WaitPerf(perf);
        pool.Stop();
        int64_t bytes = 0;
        std::vector<int64_t> latencies;
        for (const auto& v : pool.viewers()) {
            bytes += v->bytes;
            res.frames += v->frames;
            res.lost += v->lost;
            latencies.insert(latencies.end(), v->latencies.begin(), v->latencies.end());
        }
        std::vector<int64_t> perViewer;
        for (const auto& v : pool.viewers()) perViewer.push_back(v->frames);
        std::sort(perViewer.begin(), perViewer.end());
        if (!perViewer.empty())
            std::printf("  frames per viewer: min %lld, median %lld, max %lld (%.1f fps median)\n",
                        static_cast<long long>(perViewer.front()), static_cast<long long>(perViewer[perViewer.size() / 2]),
                        static_cast<long long>(perViewer.back()), double(perViewer[perViewer.size() / 2]) / took);
        int dropped = 0;
        std::string dropWhy;
        for (const auto& v : pool.viewers())
            if (v->state == Viewer::kFailed && v->lastTime >= 0) {
                ++dropped;
                dropWhy = v->why;
            }
        if (dropped) std::printf("  %d viewers lost their connection after playing (%s)\n", dropped, dropWhy.c_str());
        if (const char* keep = std::getenv("KV_BENCH_KEEP"))
            bench::Shell(std::string("mkdir -p ") + keep + " && cp " + dir + "/camcore.log " + dir + "/server.log " +
                         relayLog + " " + keep + "/ 2>&1");
        std::sort(latencies.begin(), latencies.end());
        if (!latencies.empty()) res.p99 = double(latencies[size_t(double(latencies.size() - 1) * 0.99)]);
        res.mbPerCpu = cpu > 0 ? double(bytes) / 1e6 / cpu : 0;
        res.bytes = bytes;
        res.warnings = int64_t(Count(kvtest::ReadFile(dir + "/camcore.log"), "is too long") - warnings0);
        res.ok = res.playing == viewers && res.frames > 0 && dropped == 0;
        std::printf("  server: %d/%d viewers playing, %.1f MB in %.1f s, %.2f CPU-s\n", res.playing, viewers,
                    double(bytes) / 1e6, took, cpu);
    }
    SSL_CTX_free(ctx);
    proc.Stop(SIGTERM, std::chrono::seconds(30));
    return res;
}

// nginx over HTTPS to N curl clients held to the camera's rate.
double RunNginx(const kvtest::CertFiles& cert, const std::string& top, int clients, int seconds) {
    kvtest::NginxOptions o;
    o.tlsCert = cert.cert;
    o.tlsKey = cert.key;
    o.workers = 1;
    o.workerConnections = clients + 64;
    kvtest::NginxServer nginx(o);
    // The clip's bytes, repeated to outlast the window at the rate.
    const std::string clip = kvtest::ReadFile(top + "/media/clip.mp4");
    std::string body;
    while (body.size() < size_t(kRateBytes) * size_t(seconds + 10)) body += clip;
    nginx.AddFile("clip.bin", body);
    const std::string pidText = bench::Shell("pgrep -f -o 'nginx.*" + nginx.Folder() + "'");
    const pid_t master = pid_t(std::atoi(pidText.c_str()));
    const double cpu0 = master > 0 ? TreeCpu(master) : 0;
    const std::string out = top + "/curl-" + std::to_string(clients);
    bench::Shell("rm -rf " + out + " && mkdir -p " + out);
    std::vector<pid_t> pids;
    for (int i = 0; i < clients; ++i)
        pids.push_back(bench::Spawn("exec curl -sk -o /dev/null --limit-rate " + std::to_string(kRateBytes) +
                                    " --max-time " + std::to_string(seconds) + " -w '%{size_download}' " +
                                    nginx.Url("/clip.bin") + " > " + out + "/" + std::to_string(i)));
    const pid_t worker =
        master > 0 ? pid_t(std::atoi(bench::Shell("pgrep -P " + std::to_string(master)).c_str())) : -1;
    const pid_t perf = StartPerf(worker, "nginx-" + std::to_string(clients), seconds);
    for (pid_t p : pids) {
        int status = 0;
        waitpid(p, &status, 0);
    }
    WaitPerf(perf);
    const double cpu = master > 0 ? TreeCpu(master) - cpu0 : 0;
    double bytes = 0;
    for (int i = 0; i < clients; ++i) bytes += std::atof(kvtest::ReadFile(out + "/" + std::to_string(i)).c_str());
    std::printf("  nginx: %d clients, %.1f MB, %.2f CPU-s\n", clients, bytes / 1e6, cpu);
    return cpu > 0 ? bytes / 1e6 / cpu : 0;
}

// The TLS floor's sink: accepts the floor's connections and reads (and so
// decrypts) what comes, until stopped. Its cost is not counted.
class TlsSink {
public:
    TlsSink(const kvtest::CertFiles& cert) {
        ctx_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(ctx_, cert.cert.c_str());
        SSL_CTX_use_PrivateKey_file(ctx_, cert.key.c_str(), SSL_FILETYPE_PEM);
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 && ::listen(listener_, 1024) == 0 &&
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
        ::fcntl(listener_, F_SETFL, ::fcntl(listener_, F_GETFL) | O_NONBLOCK);
        thread_ = std::thread([this] { Run(); });
    }
    ~TlsSink() {
        stop_ = true;
        thread_.join();
        for (auto& c : conns_) {
            SSL_free(c.second);
            ::close(c.first);
        }
        ::close(listener_);
        SSL_CTX_free(ctx_);
    }
    int port() const { return port_; }

private:
    void Run() {
        std::vector<pollfd> fds;
        std::vector<char> buf(1 << 16);
        while (!stop_) {
            fds.assign(1, pollfd{listener_, POLLIN, 0});
            for (const auto& c : conns_) fds.push_back({c.first, POLLIN, 0});
            ::poll(fds.data(), fds.size(), 50);
            for (int fd; (fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
                SSL* ssl = SSL_new(ctx_);
                SSL_set_fd(ssl, fd);
                SSL_set_accept_state(ssl);
                conns_.emplace_back(fd, ssl);
            }
            for (size_t i = 0; i < conns_.size(); ++i) {
                if (i + 1 < fds.size() && !fds[i + 1].revents && !SSL_pending(conns_[i].second)) continue;
                for (;;) {
                    ERR_clear_error();
                    if (SSL_read(conns_[i].second, buf.data(), int(buf.size())) <= 0) break;
                }
            }
        }
    }

    SSL_CTX* ctx_ = nullptr;
    int listener_ = -1, port_ = 0;
    std::vector<std::pair<int, SSL*>> conns_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The TLS floor for `viewers` viewers of frames of frameBytes at the
// camera's rate: its MB per CPU-second, 0 when it failed.
double RunTlsFloor(const kvtest::CertFiles& cert, const std::string& ca, const std::string& top, int viewers,
                   int64_t frameBytes, int seconds) {
    TlsSink sink(cert);
    if (sink.port() <= 0) {
        std::printf("  TLS floor: the sink could not listen\n");
        return 0;
    }
    const std::string out = top + "/tls-floor-" + std::to_string(viewers) + ".out";
    int rc = 0;
    // Under perf record too when asked for (its handshakes included).
    const char* folder = std::getenv("KV_BENCH_PERF");
    const char* calls = std::getenv("KV_BENCH_PERF_CALLS");
    const std::string perf = folder ? std::string("perf record -q --call-graph ") + (calls && *calls ? calls : "fp") +
                                          " -o " + folder + "/floor-" + std::to_string(viewers) + ".data -- "
                                    : std::string();
    bench::Shell(perf + CLOUD_TLS_FLOOR_BIN + " " + std::to_string(sink.port()) + " " + ca + " " +
                     std::to_string(viewers) + " " + std::to_string(frameBytes) + " 25 " + std::to_string(seconds) +
                     " > " + out + " 2>&1",
                 &rc);
    const std::string text = kvtest::ReadFile(out);
    unsigned long long sent = 0, left = 0;
    double cpu = 0;
    char cipher[128] = "";
    const size_t at = text.find("sent ");
    if (rc != 0 || at == std::string::npos ||
        std::sscanf(text.c_str() + at, "sent %llu cpu %lf cipher %127s left %llu", &sent, &cpu, cipher, &left) != 4) {
        std::printf("  TLS floor failed: %s\n", text.c_str());
        return 0;
    }
    std::printf("  TLS floor: %d connections, %lld-byte frames, %.1f MB, %.2f CPU-s, %s, %llu bytes not taken\n",
                viewers, static_cast<long long>(frameBytes), double(sent) / 1e6, cpu, cipher, left);
    return cpu > 0 ? double(sent) / 1e6 / cpu : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {1, 64, 256};
    const char* s = std::getenv("KV_BENCH_CLOUD_SECONDS");
    const int seconds = s && std::atoi(s) > 0 ? std::atoi(s) : 15;
    // A viewer whose peer has gone must fail its write, not end the bench.
    ::signal(SIGPIPE, SIG_IGN);
    bench::RaiseFileLimit();

    kvtest::TempDir top;
    int rc = 0;
    bench::Shell("mkdir -p " + top.path() + "/media && ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -t " +
                     std::to_string(kClipSeconds) +
                     " -c:v libx264 -preset ultrafast -b:v 4M -maxrate 4M -bufsize 4M -bf 0 -g 50 " + top.path() +
                     "/media/clip.mp4 2>&1",
                 &rc);
    if (rc != 0) {
        std::printf("ffmpeg could not make the clip\n");
        return 1;
    }
    kvtest::TestCa ca(top.path());
    kvtest::LeafOptions leaf;
    leaf.name = "relay";
    leaf.commonName = "localhost";
    leaf.dnsNames = {"localhost"};
    leaf.ipNames = {"127.0.0.1"};
    const kvtest::CertFiles cert = ca.Issue(leaf);
    bench::Shell("printf '" + std::string(kServerPassword) + "\\n" + kViewerSecret + "\\n' | " + KORAVEL_RELAY_BIN +
                     " passwd " + top.path() + "/accounts " + std::to_string(kUin),
                 &rc);
    if (rc != 0) {
        std::printf("koravel-relay passwd failed\n");
        return 1;
    }
    const int relayPort = bench::FreeTcpPort();
    // Debug lines say when the server's data connections are ready.
    kvtest::Process relay({"/usr/bin/env", "KORAVEL_RELAY_DEBUG=1", KORAVEL_RELAY_BIN, "--listen", "127.0.0.1:" + std::to_string(relayPort), "--cert",
                           cert.cert, "--key", cert.key, "--accounts", top.path() + "/accounts", "--stats-dir",
                           top.path()},
                          top.path() + "/relay.log");
    if (!kvtest::WaitForServerPort(relay, relayPort, std::chrono::seconds(20))) {
        std::printf("koravel-relay did not start:\n%s\n", kvtest::ReadFile(top.path() + "/relay.log").c_str());
        return 1;
    }

    bool failed = false;
    for (int n : counts) {
        std::printf("N=%d viewers, %d s\n", n, seconds);
        const Result r = RunServer(top.path(), ca.CaCertPath(), relayPort, n, seconds);
        const double peer = RunNginx(cert, top.path(), n, seconds);
        // The floor sends what the server's viewers received, frame by frame.
        const double floor =
            r.frames > 0 ? RunTlsFloor(cert, ca.CaCertPath(), top.path(), n, r.bytes / r.frames, seconds) : 0;
        const bool goal = n == 64 || n == 256;
        std::printf("N=%d: server %.1f MB/CPU-s, nginx %.1f MB/CPU-s, ratio %.2fx%s; TLS floor %.1f MB/CPU-s, "
                    "server's cost %.2fx the floor's%s; p99 latency %.0f ms; "
                    "frames %lld, lost %lld; kernel warnings over 100 ms: %lld\n",
                    n, r.mbPerCpu, peer, peer > 0 ? r.mbPerCpu / peer : 0.0, goal ? " (goal >= 1.0)" : "", floor,
                    r.mbPerCpu > 0 ? floor / r.mbPerCpu : 0.0, goal ? " (goal <= 1.2)" : "", r.p99,
                    static_cast<long long>(r.frames), static_cast<long long>(r.lost),
                    static_cast<long long>(r.warnings));
        failed |= !r.ok;
    }
    relay.Stop(SIGTERM, std::chrono::seconds(20));
    return failed ? 1 : 0;
}
