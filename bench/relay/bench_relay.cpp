// The relay server (CProxyServer, in this process) against haproxy in mode
// tcp and socat on loopback, in the same run, carrying the same traffic from
// the python bench peer (tests/support/peers/relay_peer.py bench), each of
// whose connections to the relay comes from an address of its own, as a
// site's servers and viewers do (from one address, a thousand logins at once
// are far beyond an address's share of connections without a login, and the
// relay rightly closes the rest): one pair
// with 1 GiB each way, and 1000 pairs at 2 Mbit/s each way, each plain and
// TLS; and the cost of the relay's tick at 1000 and 10000 control
// connections. Prints, for each proxy, MB carried per CPU-second of the proxy and
// its resident memory per pair, then the relay's ratios (targets: >= 1.0x
// haproxy, >= 1.2x socat). KV_BENCH_RELAY_SCENARIO picks scenarios by name.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <NetworkKernel/NetworkKernelSSL.h>
#include <proxy_server/ProxyServer.h>

#include "bench_util.h"

namespace {

struct Scenario {
    const char* name;
    int pairs;
    uint64_t bytes;  // each way, per endpoint
    double rate;     // bytes a second per endpoint; 0: as fast as it goes
    bool tls;
};

int g_runs = 0;

struct Figures {
    double cpu = 0;
    double seconds = 0;
    double rssKbPerPair = 0;
};

using bench::Children;
using bench::ProcessCpu;
using bench::Slurp;
using bench::TreeCpu;

long RssKb(pid_t pid) {
    std::istringstream in(Slurp("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// The process and its children (socat forks one per connection).
long TreeRssKb(pid_t pid) {
    long sum = RssKb(pid);
    for (pid_t kid : Children(pid)) sum += RssKb(kid);
    return sum;
}

bool WaitFor(const std::string& path, const std::string& what, double seconds) {
    const auto t0 = bench::Clock::now();
    while (bench::SecondsSince(t0) < seconds) {
        if (Slurp(path).find(what) != std::string::npos) return true;
        if (Slurp(path).find("ERROR") != std::string::npos) break;
        usleep(20000);
    }
    std::fprintf(stderr, "no %s from the bench peer:\n%s\n", what.c_str(), Slurp(path).c_str());
    return false;
}

// Runs the bench peer against one proxy: cpu() reads the proxy's CPU and
// rss() its memory. Empty figures when the peer failed.
template <class Cpu, class Rss>
Figures Drive(const std::string& dir, const Scenario& s, const std::string& peerArgs, Cpu cpu, Rss rss,
              pid_t forks = 0) {
    const int run = ++g_runs;
    const std::string log = dir + "/peer-" + std::to_string(run) + ".log", go = dir + "/go-" + std::to_string(run);
    const long before = rss();
    const pid_t peer = bench::Spawn("exec python3 " + std::string(KV_RELAY_PEER) + " bench " + peerArgs + " --pairs " +
                                    std::to_string(s.pairs) + " --bytes " + std::to_string(s.bytes) + " --rate " +
                                    std::to_string(s.rate) + " --go " + go + " >" + log + " 2>&1");
    Figures f;
    double cpu0 = 0;
    if (WaitFor(log, "READY", 300)) {
        f.rssKbPerPair = static_cast<double>(rss() - before) / s.pairs;
        cpu0 = cpu();
        const auto t0 = bench::Clock::now();
        std::ofstream(go).put('\n');
        if (WaitFor(log, "DONE", 900)) f.seconds = bench::SecondsSince(t0);
    }
    kill(peer, SIGTERM);
    waitpid(peer, nullptr, 0);
    // Read once the connections have gone: socat's children then count in
    // their parent's figure (a thousand TLS children take a while to end).
    if (f.seconds > 0) {
        usleep(300000);
        const auto t0 = bench::Clock::now();
        while (forks && !Children(forks).empty() && bench::SecondsSince(t0) < 60) usleep(100000);
        f.cpu = cpu() - cpu0;
    }
    return f;
}

double MBperCpu(const Scenario& s, const Figures& f) {
    const double mb = 2.0 * s.pairs * static_cast<double>(s.bytes) / 1e6;
    return f.cpu > 1e-6 ? mb / f.cpu : 0;
}

void Print(const char* proxy, const Scenario& s, const Figures& f) {
    std::printf("%-34s %-8s %9.1f MB/CPU-s %8.2f s %9.1f kB RSS/pair\n", s.name, proxy, MBperCpu(s, f), f.seconds,
                f.rssKbPerPair);
    std::fflush(stdout);
}

struct Stop : CCallbackStopComplete {
    void OnCallbackStopComplete(unsigned) override { done = true; }
    volatile bool done = false;
};

}  // namespace

int main() {
    signal(SIGPIPE, SIG_IGN);
    char dirTemplate[] = "/tmp/bench_relay.XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    const std::string cert = dir + "/cert.pem", key = dir + "/key.pem", both = dir + "/both.pem";
    bench::RunOrExit("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + key +
                     " -out " + cert + " -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -days 1 "
                     "2>/dev/null");
    bench::RunOrExit("cat " + cert + " " + key + " > " + both);

    const Scenario scenarios[] = {
        {"1 pair, 1 GiB each way, plain", 1, 1ull << 30, 0, false},
        {"1 pair, 1 GiB each way, TLS", 1, 1ull << 30, 0, true},
        {"1000 pairs at 2 Mbit/s, plain", 1000, 500000, 250000, false},
        {"1000 pairs at 2 Mbit/s, TLS", 1000, 500000, 250000, true},
    };
    // KV_BENCH_RELAY_SCENARIO: run only the scenarios whose name holds it.
    const char* only = getenv("KV_BENCH_RELAY_SCENARIO");
    int failures = 0;
    for (const Scenario& s : scenarios) {
        if (only && !std::strstr(s.name, only)) continue;
        Figures relay, haproxy, socat;
        const std::string tlsPeer = s.tls ? " --ca " + cert + " --cert " + cert + " --key " + key : "";
        {
            CNetworkKernelSSL kernel;
            std::string error;
            if (s.tls && !kernel.SetServerCertificate(cert, key, &error)) {
                std::fprintf(stderr, "relay certificate: %s\n", error.c_str());
                return 1;
            }
            const unsigned slots = static_cast<unsigned>(2 * s.pairs + 64);
            if (!kernel.Create(slots, 16, 1) || !kernel.Start()) return 1;
            CProxyServer server;
            const int port = bench::FreeTcpPort();
            if (!server.Start(slots, "127.0.0.1", port, &kernel, CProxyServer::AcceptAll)) return 1;
            relay = Drive(
                dir, s, "--via relay --from new --port " + std::to_string(port) + " --uin 4242" + tlsPeer, [] { return bench::SelfCpu(); },
                [] { return RssKb(getpid()); });
            Stop stop;
            server.Stop(&stop, 0);
            while (!stop.done) usleep(1000);
            kernel.Stop();
            kernel.Destroy();
        }
        Print("relay", s, relay);
        {
            const int port = bench::FreeTcpPort(), backend = bench::FreeTcpPort();
            const std::string cfg = dir + "/haproxy.cfg";
            std::ofstream(cfg) << "global\n  maxconn 4000\n  nbthread 1\ndefaults\n  mode tcp\n  timeout connect 5s\n"
                                  "  timeout client 600s\n  timeout server 600s\nfrontend f\n  bind 127.0.0.1:"
                               << port << (s.tls ? " ssl crt " + both : "") << "\n  default_backend b\nbackend b\n"
                               << "  server s 127.0.0.1:" << backend << (s.tls ? " ssl verify none" : "") << "\n";
            const pid_t pid = bench::Spawn("exec haproxy -db -f " + cfg + " >" + dir + "/haproxy.log 2>&1");
            if (!bench::WaitTcpPort(port)) return 1;
            haproxy = Drive(
                dir, s,
                "--via tcp --port " + std::to_string(port) + " --backend-port " + std::to_string(backend) + " --uin 1" +
                    tlsPeer,
                [pid] { return ProcessCpu(pid); }, [pid] { return RssKb(pid); });
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        Print("haproxy", s, haproxy);
        {
            const int port = bench::FreeTcpPort(), backend = bench::FreeTcpPort();
            const std::string listen =
                s.tls ? "OPENSSL-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork,backlog=4096,cert=" +
                            cert + ",key=" + key + ",verify=0"
                      : "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork,backlog=4096";
            const std::string to = s.tls ? "OPENSSL:127.0.0.1:" + std::to_string(backend) + ",verify=0"
                                         : "TCP:127.0.0.1:" + std::to_string(backend);
            const pid_t pid = bench::Spawn("exec socat " + listen + " " + to + " 2>/dev/null");
            if (!bench::WaitTcpPort(port)) return 1;
            socat = Drive(
                dir, s,
                "--via tcp --port " + std::to_string(port) + " --backend-port " + std::to_string(backend) + " --uin 1" +
                    tlsPeer,
                [pid] { return TreeCpu(pid); },
                [pid] { return TreeRssKb(pid); }, pid);
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        Print("socat", s, socat);
        const double ours = MBperCpu(s, relay), h = MBperCpu(s, haproxy), so = MBperCpu(s, socat);
        std::printf("%-34s relay/haproxy %.2fx (target 1.0)  relay/socat %.2fx (target 1.2)\n", s.name,
                    h > 0 ? ours / h : 0, so > 0 ? ours / so : 0);
        if (ours == 0 || h == 0 || so == 0) ++failures;
    }
    // The tick's checks walk every control connection: their cost at 10000
    // controls against 1000 (target: at most 12 times), the relay otherwise
    // idle, ticking every 10 ms.
    if (!only || std::strstr("tick", only)) {
        double perTick[2] = {0, 0};
        const int counts[2] = {1000, 10000};
        for (int i = 0; i < 2; ++i) {
            CNetworkKernelSSL kernel;
            const unsigned slots = static_cast<unsigned>(counts[i] + 64);
            if (!kernel.Create(slots, 16, 1) || !kernel.Start()) return 1;
            CProxyServer server;
            ProxyRelayOptions o;
            o.tickMs = 10;
            o.pingTimeoutMs = 3600000;
            server.SetOptions(o);
            const int port = bench::FreeTcpPort();
            if (!server.Start(slots, "127.0.0.1", port, &kernel, CProxyServer::AcceptAll)) return 1;
            const std::string log = dir + "/controls-" + std::to_string(counts[i]) + ".log";
            const pid_t peer = bench::Spawn("exec python3 " + std::string(KV_RELAY_PEER) + " bench --from new --port " +
                                            std::to_string(port) + " --uin 1 --controls " +
                                            std::to_string(counts[i]) + " >" + log + " 2>&1");
            if (WaitFor(log, "READY", 900)) {
                const double cpu0 = bench::SelfCpu();
                const auto t0 = bench::Clock::now();
                sleep(3);
                perTick[i] = (bench::SelfCpu() - cpu0) / (bench::SecondsSince(t0) * 1000.0 / o.tickMs);
            }
            kill(peer, SIGTERM);
            waitpid(peer, nullptr, 0);
            Stop stop;
            server.Stop(&stop, 0);
            while (!stop.done) usleep(1000);
            kernel.Stop();
            kernel.Destroy();
            std::printf("tick with %5d controls: %8.1f us CPU a tick\n", counts[i], perTick[i] * 1e6);
            std::fflush(stdout);
        }
        std::printf("tick 10000/1000 controls: %.1fx (target at most 12)\n", perTick[0] > 0 ? perTick[1] / perTick[0] : 0);
        if (perTick[0] == 0 || perTick[1] == 0) ++failures;
    }
    bench::Shell("rm -rf " + dir);
    return failures ? 1 : 0;
}
