// Requests per second and 99th-percentile latency of "/status" on the HTTP
// server (one I/O thread) with 1, 64 and 1,024 keep-alive connections, side
// by side with nginx (one worker) answering a static reply of the same body
// in the same run; ApacheBench drives both. Then 10,000 idle keep-alive
// connections are held and the server's memory per connection is printed.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <cc_http/context.h>
#include <cc_http/token_auth.h>
#include <cc_http/url_router.h>
#include <utils/mbus/msgbus.h>

#include "bench_util.h"
#include "kvtest/nginx.h"

namespace {

struct Figures {
    double rps = 0;
    double p99ms = 0;
    long failed = 0;
};

double FieldAfter(const std::string& text, const std::string& label) {
    const std::size_t p = text.find(label);
    if (p == std::string::npos) return -1;
    return std::atof(text.c_str() + p + label.size());
}

Figures Ab(int concurrency, int requests, const std::string& url) {
    const std::string out = bench::Shell("ab -q -k -r -c " + std::to_string(concurrency) + " -n " +
                                         std::to_string(requests) + " " + url + " 2>&1");
    Figures f;
    f.rps = FieldAfter(out, "Requests per second:");
    f.p99ms = FieldAfter(out, "  99%");
    f.failed = static_cast<long>(FieldAfter(out, "Failed requests:"));
    if (f.rps < 0) std::fprintf(stderr, "ab failed:\n%s\n", out.c_str());
    return f;
}

long RssKiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

int Connect(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int main() {
    rlimit lim{};
    ::getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, 65536);
    ::setrlimit(RLIMIT_NOFILE, &lim);

    kvtest::NginxOptions no;
    no.httpExtra = "keepalive_requests 10000000;";
    no.serverExtra = "location = /status { default_type application/json; return 200 \"null\n\"; }";
    kvtest::NginxServer nginx(no);

    auto bus = boost::make_shared<utils::mbus::MsgBus>("bench");
    http_backend::Settings s;
    s.port = static_cast<std::uint16_t>(bench::FreeTcpPort());
    auto ctx = std::make_unique<http_backend::Context>(s);
    ctx->GetListener()->authenticator = cc_http_backend::TokenAuth("");
    ctx->GetListener()->httpHandler = cc_http_backend::UrlRouter(bus);
    ctx->GetListener()->Start();
    const std::string ours = "http://127.0.0.1:" + std::to_string(s.port) + "/status";
    const std::string theirs = nginx.Url("/status");

    struct Level {
        int connections;
        int requests;
    } levels[] = {{1, 20000}, {64, 100000}, {1024, 100000}};
    for (const Level& l : levels) {
        Figures best[2];
        // Alternate the two servers so that the machine's load hits both alike.
        for (int round = 0; round < 2; ++round) {
            for (int side = 0; side < 2; ++side) {
                Figures f = Ab(l.connections, l.requests, side == 0 ? ours : theirs);
                if (f.rps > best[side].rps) best[side] = f;
            }
        }
        std::printf("http_server /status, %4d keep-alive connections: ours %9.0f req/s p99 %3.0f ms, nginx %9.0f req/s "
                    "p99 %3.0f ms, ratio %.2f\n",
                    l.connections, best[0].rps, best[0].p99ms, best[1].rps, best[1].p99ms,
                    best[1].rps > 0 ? best[0].rps / best[1].rps : 0.0);
    }

    // Idle keep-alive connections: each has had one request answered.
    const int idle = 10000;
    const long before = RssKiB();
    std::vector<int> fds;
    const std::string req = "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    char buf[512];
    for (int i = 0; i < idle; ++i) {
        int fd = Connect(s.port);
        if (fd < 0) break;
        if (::write(fd, req.data(), req.size()) != static_cast<ssize_t>(req.size()) || ::read(fd, buf, sizeof(buf)) <= 0) {
            ::close(fd);
            break;
        }
        fds.push_back(fd);
    }
    const long after = RssKiB();
    std::printf("http_server idle: %zu keep-alive connections held, %.1f KiB of server memory (RSS) per connection\n",
                fds.size(), fds.empty() ? 0.0 : static_cast<double>(after - before) / static_cast<double>(fds.size()));
    for (int fd : fds) ::close(fd);
    ctx.reset();
    bus->Stop();
    return 0;
}
