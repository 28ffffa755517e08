// The network kernel's receive path against the command-line tools in the
// same run, 1 GiB each:
//  - plain: a socat sender read by the kernel (readAll, 64 KiB) and by
//    `socat -u` into /dev/null;
//  - TLS 1.3: `openssl s_server` sending, read by the kernel and by
//    `openssl s_client`.
// Prints MB/s and MB per CPU-second of each reader and the ratios ours/peer
// (targets: 1.25 for plain, 1.0 for TLS).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "NetworkKernel/NetworkKernelSSL.h"
#include "bench_util.h"

namespace {

const uint64_t kBytes = 1ull << 30;
const unsigned kChunk = 64 * 1024;

struct Figures {
    double seconds = 0;
    double cpu = 0;
    uint64_t bytes = 0;
    double MBps() const { return bytes / 1e6 / seconds; }
    double MBperCpu() const { return bytes / 1e6 / (cpu > 1e-6 ? cpu : 1e-6); }
};

// Reads everything the peer sends, 64 KiB at a time, until it closes.
class Reader : public CCallbackNetworkKernel {
public:
    Reader(CNetworkKernelSSL& k, bool tls) : kernel_(k), tls_(tls), buf_(kChunk) {
        conn_.SetNetworkKernel(&k);
        conn_.m_lpCallback = conn_.m_lpNkCallback = this;
        conn_.m_dwFree = 0;
    }
    Figures Run(int port) {
        std::snprintf(conn_.m_szHost, sizeof(conn_.m_szHost), "localhost");
        const double cpu0 = bench::SelfCpu();
        const auto t0 = bench::Clock::now();
        kernel_.OutConnectionConnect("127.0.0.1", port, &conn_);
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [&] { return done_; });
        Figures f;
        f.seconds = bench::SecondsSince(t0);
        f.cpu = bench::SelfCpu() - cpu0;
        f.bytes = bytes_;
        return f;
    }
    void NKDelete() override {}
    void NKOnOutConnection(CConnectionData* c, unsigned int ok) override {
        if (!ok) return Finish();
        if (tls_ && !kernel_.UpgradeProtocolSSL(c)) return Finish();
        // Read the same way over TLS: a partial read of what has arrived,
        // since the sender's last chunk need not fill 64 KiB.
        kernel_.RecieveData(c, buf_.data(), kChunk, tls_ ? 0 : 1, 0);
    }
    int NKOnRecvOperationComplete(CConnectionData* c, unsigned char*, unsigned int len) override {
        bytes_ += len;
        return kernel_.RecieveData(c, buf_.data(), kChunk, tls_ ? 0 : 1, 0);
    }
    int NKOnSendOperationComplete(CConnectionData*) override { return 1; }
    void NKOnClosingConnection(CConnectionData*) override { Finish(); }

private:
    void Finish() {
        std::lock_guard<std::mutex> l(m_);
        done_ = true;
        cv_.notify_all();
    }
    CNetworkKernelSSL& kernel_;
    bool tls_;
    std::vector<unsigned char> buf_;
    CConnectionData conn_;
    uint64_t bytes_ = 0;
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
};

// Starts a shell command line in the background, in a process group of its
// own (kill(-pid) ends the whole pipeline); its pid.
pid_t SpawnGroup(const std::string& cmd) {
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Runs a reader command to its end; wall time and its CPU.
Figures RunPeer(const std::string& cmd, uint64_t bytes, bool* ok = nullptr) {
    const auto t0 = bench::Clock::now();
    pid_t pid = bench::Spawn(cmd);
    int status = 0;
    rusage r{};
    wait4(pid, &status, 0, &r);
    Figures f;
    f.seconds = bench::SecondsSince(t0);
    f.cpu = bench::Cpu(r);
    f.bytes = bytes;
    const bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (ok) *ok = exited;
    if (!exited) std::fprintf(stderr, "peer failed: %s\n", cmd.c_str());
    return f;
}

void Reap(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
}

// True once something has bound 127.0.0.1:port (without connecting: a
// server that takes one connection only must not spend it on a probe).
bool WaitBound(int port) {
    for (int i = 0; i < 1000; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool taken = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 && errno == EADDRINUSE;
        close(fd);
        if (taken) return true;
        usleep(20000);
    }
    return false;
}

void Print(const char* what, const Figures& ours, const Figures& peer, const char* peerName, double target) {
    std::printf("%s: kernel %.0f MB/s, %.0f MB/CPU-s (%llu bytes); %s %.0f MB/s, %.0f MB/CPU-s\n", what, ours.MBps(),
                ours.MBperCpu(), static_cast<unsigned long long>(ours.bytes), peerName, peer.MBps(), peer.MBperCpu());
    const double ratio = ours.MBps() / peer.MBps();
    std::printf("%s: throughput ratio kernel/%s %.2f (target %.2f: %s), CPU ratio %.2f\n", what, peerName, ratio,
                target, ratio >= target ? "met" : "NOT met", ours.MBperCpu() / peer.MBperCpu());
}

}  // namespace

int main() {
    setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it comes, also into a pipe
    char dirTemplate[] = "/tmp/bench_netkernel.XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    const std::string cert = dir + "/cert.pem", key = dir + "/key.pem";
    bench::RunOrExit("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + key +
                     " -out " + cert + " -subj /CN=localhost -addext subjectAltName=DNS:localhost -days 1");
    setenv("KORAVEL_OPENSSL_CA_FILE", cert.c_str(), 1);

    CNetworkKernelSSL kernel;
    if (!kernel.Create(0, 4, 0) || !kernel.Start()) {
        std::fprintf(stderr, "kernel does not start\n");
        return 1;
    }
    const std::string gib = std::to_string(kBytes);

    // Plain: a socat sender for every connection (a readiness probe only
    // starts one that fails at once).
    const int port0 = bench::FreeTcpPort();
    pid_t sender = bench::Spawn("exec socat -u OPEN:/dev/zero,readbytes=" + gib + " TCP-LISTEN:" + std::to_string(port0) +
                         ",bind=127.0.0.1,reuseaddr,fork");
    if (!bench::WaitTcpPort(port0)) return 1;
    Reader plain(kernel, false);
    const Figures ours = plain.Run(port0);
    const Figures peer = RunPeer("socat -u TCP:127.0.0.1:" + std::to_string(port0) + " OPEN:/dev/null", kBytes);
    kill(sender, SIGTERM);
    Reap(sender);
    Print("plain", ours, peer, "socat", 1.25);

    // TLS 1.3 from s_server's standard input. Now and then s_server stalls
    // after its first record to s_client (both ends idle): s_client is
    // bounded in time, and a stalled attempt is made again.
    auto tlsAttempt = [&](bool ours, Figures* f) {
        const int p = bench::FreeTcpPort();
        const pid_t server = SpawnGroup("head -c " + gib +
                                   " /dev/zero | openssl s_server -quiet -tls1_3 -naccept 1 -accept 127.0.0.1:" +
                                   std::to_string(p) + " -cert " + cert + " -key " + key + " >/dev/null 2>&1");
        bool ok = WaitBound(p);
        if (ok && ours) {
            Reader tls(kernel, true);
            *f = tls.Run(p);
            ok = f->bytes == kBytes;
        } else if (ok) {
            *f = RunPeer("timeout 120 openssl s_client -quiet -connect 127.0.0.1:" + std::to_string(p) +
                             " </dev/null >/dev/null 2>&1",
                         kBytes, &ok);
        }
        if (!ok) kill(-server, SIGTERM);
        Reap(server);
        return ok;
    };
    Figures oursTls, peerTls;
    for (int ours = 1; ours >= 0; --ours) {
        Figures* f = ours ? &oursTls : &peerTls;
        int attempt = 1;
        while (!tlsAttempt(ours != 0, f)) {
            std::fprintf(stderr, "tls1.3: %s attempt %d stalled or failed\n", ours ? "kernel" : "s_client", attempt);
            if (++attempt > 3) return 1;
        }
    }
    Print("tls1.3", oursTls, peerTls, "s_client", 1.0);

    kernel.Stop();
    kernel.Destroy();
    bench::Shell("rm -rf " + dir);
    return 0;
}
