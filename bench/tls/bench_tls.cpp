// The TLS socket against OpenSSL's own command-line client in the same run,
// both talking to one `openssl s_server` with the same cipher suite:
//  - handshakes per second: ours (connect, set up, handshake, close) against
//    `openssl s_time -new`;
//  - bulk download throughput: ours reading a 64 MiB file served by
//    `s_server -WWW` against `openssl s_client` fetching the same file.
// Prints each figure and the ratio ours / peer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_util.h"
#include "utils/openssl_utils.h"
#include "utils/socket.h"

namespace {

using Clock = std::chrono::steady_clock;
const char kSuite[] = "TLS_AES_128_GCM_SHA256";
const size_t kBulkBytes = 64u << 20;

bool BtWait(int fd, int rc) {
    pollfd p{fd, static_cast<short>(rc == utils::impl::kSocketWantRead ? POLLIN : POLLOUT), 0};
    return ::poll(&p, 1, 10000) == 1;
}

// Connects and completes a handshake; false on any failure.
bool BtHandshake(utils::impl::Socket& s, int port) {
    if (s.Create(AF_INET, SOCK_STREAM, 0, true) != 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int rc = s.Connect(reinterpret_cast<sockaddr*>(&a), sizeof(a));
    if (rc == utils::impl::kSocketInProgress && (!BtWait(s.Descriptor(), 4) || s.IsError())) return false;
    if (rc != 0 && rc != utils::impl::kSocketInProgress) return false;
    if (s.InitializeSecureData("localhost", false) != 0) return false;
    for (;;) {
        rc = s.SecureConnect();
        if (rc == 0) return true;
        if ((rc == 3 || rc == 4) && BtWait(s.Descriptor(), rc)) continue;
        return false;
    }
}

double OursHandshakesPerSecond(int port, double seconds) {
    int done = 0;
    auto start = Clock::now();
    while (bench::Seconds(start, Clock::now()) < seconds) {
        utils::impl::Socket s;
        if (!BtHandshake(s, port)) {
            std::fprintf(stderr, "bench_tls: our handshake failed\n");
            return 0;
        }
        s.Close();
        ++done;
    }
    return done / bench::Seconds(start, Clock::now());
}

double PeerHandshakesPerSecond(int port, int seconds) {
    auto start = Clock::now();
    std::string out = bench::Shell("openssl s_time -connect 127.0.0.1:" + std::to_string(port) + " -new -time " +
                           std::to_string(seconds) + " -ciphersuites " + kSuite + " 2>&1");
    double wall = bench::Seconds(start, Clock::now());
    // "<N> connections in <T> real seconds, ...": s_time's own T is whole
    // seconds, so the count is divided by the wall time measured here.
    size_t real = out.find(" real seconds");
    size_t lineStart = real == std::string::npos ? std::string::npos : out.rfind('\n', real);
    lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
    int n = 0;
    if (real == std::string::npos || std::sscanf(out.c_str() + lineStart, "%d connections in", &n) != 1 || n <= 0) {
        std::fprintf(stderr, "bench_tls: cannot read s_time output:\n%s\n", out.c_str());
        return 0;
    }
    return n / wall;
}

double OursBulkMBps(int port) {
    utils::impl::Socket s;
    auto start = Clock::now();
    if (!BtHandshake(s, port)) return 0;
    std::string req = "GET /big.bin HTTP/1.0\r\n\r\n";
    size_t off = 0;
    while (off < req.size()) {
        size_t n = 0;
        int rc = s.Send(req.data() + off, req.size() - off, &n);
        if (rc == 0) off += n;
        else if ((rc == 3 || rc == 4) && BtWait(s.Descriptor(), rc)) continue;
        else return 0;
    }
    std::vector<char> buf(64 * 1024);
    size_t total = 0;
    for (;;) {
        size_t n = 0;
        int rc = s.Recv(buf.data(), buf.size(), &n);
        if (rc == 0) total += n;
        else if ((rc == 3 || rc == 4) && BtWait(s.Descriptor(), rc)) continue;
        else break;
    }
    double secs = bench::Seconds(start, Clock::now());
    if (total < kBulkBytes) {
        std::fprintf(stderr, "bench_tls: our download ended after %zu bytes\n", total);
        return 0;
    }
    return total / secs / 1e6;
}

double PeerBulkMBps(int port, bool verifyCount) {
    const std::string cmd = "printf 'GET /big.bin HTTP/1.0\\r\\n\\r\\n' | openssl s_client -connect 127.0.0.1:" +
                            std::to_string(port) + " -quiet -ciphersuites " + kSuite + " 2>/dev/null";
    if (verifyCount) {
        // Once, untimed: the peer really fetches the whole file.
        double total = std::atof(bench::Shell(cmd + " | wc -c").c_str());
        if (total < kBulkBytes) {
            std::fprintf(stderr, "bench_tls: s_client download ended after %.0f bytes\n", total);
            return 0;
        }
    }
    auto start = Clock::now();
    bench::Shell(cmd + " > /dev/null");
    return kBulkBytes / bench::Seconds(start, Clock::now()) / 1e6;
}

}  // namespace

int main() {
    ::signal(SIGPIPE, SIG_IGN);
    utils::InitializeOpensslLibrary();
    char tmpl[] = "/tmp/bench_tls.XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    bench::Shell("cd " + dir + " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 "
         "-subj /CN=localhost -keyout key.pem -out cert.pem 2>/dev/null && head -c " + std::to_string(kBulkBytes) +
         " /dev/urandom > big.bin");
    const int port = bench::FreeTcpPort();
    pid_t server = fork();
    if (server == 0) {
        if (chdir(dir.c_str()) != 0) _exit(1);
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        execlp("openssl", "openssl", "s_server", "-accept", ("127.0.0.1:" + std::to_string(port)).c_str(), "-cert",
               "cert.pem", "-key", "key.pem", "-tls1_3", "-ciphersuites", kSuite, "-WWW", "-quiet",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // Wait until it accepts.
    bool up = false;
    for (int i = 0; i < 500 && !up; ++i) {
        utils::impl::Socket s;
        up = BtHandshake(s, port);
        if (!up) usleep(10000);
    }
    int status = 1;
    if (up) {
        double oursHs = 0, peerHs = 0, oursBulk = 0, peerBulk = 0;
        // Interleaved rounds so that machine load hits both sides alike; best of each.
        for (int round = 0; round < 3; ++round) {
            peerHs = std::max(peerHs, PeerHandshakesPerSecond(port, 2));
            oursHs = std::max(oursHs, OursHandshakesPerSecond(port, 2.0));
            double peer = PeerBulkMBps(port, round == 0);
            if (round == 0 && peer == 0) break;
            peerBulk = std::max(peerBulk, peer);
            oursBulk = std::max(oursBulk, OursBulkMBps(port));
        }
        std::printf("TLS handshakes/s (%s): ours %.0f, openssl s_time %.0f, ratio %.2f\n", kSuite, oursHs, peerHs,
                    peerHs > 0 ? oursHs / peerHs : 0);
        std::printf("TLS bulk download MB/s (%s, 64 MiB): ours %.0f, openssl s_client %.0f, ratio %.2f\n", kSuite,
                    oursBulk, peerBulk, peerBulk > 0 ? oursBulk / peerBulk : 0);
        status = (oursHs > 0 && peerHs > 0 && oursBulk > 0 && peerBulk > 0) ? 0 : 1;
    } else {
        std::fprintf(stderr, "bench_tls: openssl s_server did not start\n");
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    bench::Shell("rm -rf " + dir);
    return status;
}
