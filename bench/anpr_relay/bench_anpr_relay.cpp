// A 256 MiB plate list relayed by the Hikvision plate-list executor from a
// local nginx into a camera sink on loopback, against
// `curl -s <list> | curl -s -T - <import>` between the same two in the same
// run. The sink is a small server of this program that reads the whole body
// (Content-Length or chunked) before it answers "OK", as a camera does.
// Prints MB/s of both, the ratio ours/curl (target >= 1.0) and the growth of
// this process's resident memory during the relay (target <= 16 MiB).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "bench_util.h"
#include "cdi_services/cdi_anpr.h"
#include "kvtest/nginx.h"

namespace {

const size_t kListBytes = 256u << 20;

long StatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, std::string(key).size(), key) == 0) return std::atol(line.c_str() + std::string(key).size());
    return -1;
}

// Reads requests one per connection and answers each "OK" once its body is in.
class Sink {
public:
    Sink() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(fd_, 16) != 0) std::exit(1);
        socklen_t len = sizeof(a);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~Sink() {
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
    }
    int port() const { return port_; }
    size_t last() const { return last_; }

private:
    void Run() {
        while (!stop_) {
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            Serve(c);
            close(c);
        }
    }
    void Serve(int c) {
        std::string head;
        char buf[1 << 16];
        size_t end = std::string::npos;
        while (end == std::string::npos) {
            const ssize_t n = recv(c, buf, sizeof(buf), 0);
            if (n <= 0) return;
            head.append(buf, static_cast<size_t>(n));
            end = head.find("\r\n\r\n");
        }
        std::string rest = head.substr(end + 4);
        head.resize(end);
        for (char& ch : head) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        size_t total = 0;
        const size_t cl = head.find("content-length:");
        if (cl != std::string::npos) {
            const size_t want = std::strtoull(head.c_str() + cl + 15, nullptr, 10);
            total = rest.size();
            while (total < want) {
                const ssize_t n = recv(c, buf, sizeof(buf), 0);
                if (n <= 0) return;
                total += static_cast<size_t>(n);
            }
        } else {
            // Chunked: parse sizes, skip data, until the zero chunk.
            std::string data = rest;
            size_t pos = 0;
            for (;;) {
                size_t eol;
                while ((eol = data.find("\r\n", pos)) == std::string::npos) {
                    const ssize_t n = recv(c, buf, sizeof(buf), 0);
                    if (n <= 0) return;
                    data.append(buf, static_cast<size_t>(n));
                }
                const size_t chunk = std::strtoull(data.c_str() + pos, nullptr, 16);
                pos = eol + 2;
                if (chunk == 0) break;
                size_t need = chunk + 2;
                while (data.size() - pos < need) {
                    need -= data.size() - pos;
                    total += data.size() - pos;
                    data.clear();
                    pos = 0;
                    const ssize_t n = recv(c, buf, sizeof(buf), 0);
                    if (n <= 0) return;
                    data.append(buf, static_cast<size_t>(n));
                }
                pos += need;
                total += need;
                data.erase(0, pos);
                pos = 0;
            }
        }
        last_ = total;
        const char reply[] = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\nOK";
        send(c, reply, sizeof(reply) - 1, MSG_NOSIGNAL);
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> last_{0};
    std::thread thread_;
};

}  // namespace

int main() {
    kvtest::NginxServer nginx;
    {
        std::ofstream out(nginx.DocRoot() + "/plates.csv", std::ios::binary);
        std::string block(1 << 20, 'x');
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('A' + i % 26);
        for (size_t i = 0; i < kListBytes / block.size(); ++i) out.write(block.data(), block.size());
    }
    Sink sink;
    const std::string list = nginx.Url("/plates.csv");
    const std::string base = "http://127.0.0.1:" + std::to_string(sink.port()) + "/";
    const std::string import = base + "ISAPI/Traffic/channels/1/licensePlateAuditData";
    const double mb = kListBytes / 1e6;

    double oursBest = 0, curlBest = 0;
    long rssGrowthKb = 0;
    for (int round = 0; round < 3; ++round) {
        cdi_anpr_list::HikvisionAnprListExecutor executor;
        cdi_anpr_list::CloudRequest request;
        request.cdiUrl = base;
        request.listUrl = list;
        const long rssBefore = StatusKb("VmRSS:");
        auto t0 = bench::Clock::now();
        const int code = executor.Execute(request);
        const double ours = bench::SecondsSince(t0);
        const long hwm = StatusKb("VmHWM:");
        if (code != 200 || sink.last() != kListBytes) {
            std::fprintf(stderr, "relay failed: %d, %zu bytes\n", code, sink.last());
            return 1;
        }
        rssGrowthKb = std::max(rssGrowthKb, hwm - rssBefore);
        t0 = bench::Clock::now();
        bench::RunOrExit("curl -s '" + list + "' | curl -s -T - '" + import + "' >/dev/null");
        const double theirs = bench::SecondsSince(t0);
        oursBest = std::max(oursBest, mb / ours);
        curlBest = std::max(curlBest, mb / theirs);
    }
    std::printf("anpr relay %zu MiB: ours %.1f MB/s, curl|curl %.1f MB/s, ratio %.2f (target >= 1.0)\n",
                kListBytes >> 20, oursBest, curlBest, oursBest / curlBest);
    std::printf("resident memory growth during the relay: %.1f MiB (target <= 16)\n", rssGrowthKb / 1024.0);
    return 0;
}
