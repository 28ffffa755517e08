// The remote service tunnel carrying 1, 16 and 198 streams from a socat
// source to the relay mock's sink (each stream a data connection the mock
// asks for, logged in over TLS), against one
// `socat TCP:<source> OPENSSL:<mock sink>` per stream in the same run. Prints
// MB/s and MB per CPU-second of the tunnel and of the socats' sum, and the
// ratio ours/socats (target 1.0 at 198 streams).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <proxy_client/RemoteService.h>

#include "bench_util.h"

namespace {

const uint64_t kTotal = 512ull << 20;  // bytes per run, spread over the streams

// The mock's control port: one JSON line out, one back.
class Control {
public:
    explicit Control(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
            std::fprintf(stderr, "mock control refused\n");
            std::exit(1);
        }
    }
    ~Control() { close(fd_); }
    std::string Command(const std::string& json) {
        const std::string line = json + "\n";
        if (send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) std::exit(1);
        std::string out;
        char c = 0;
        while (recv(fd_, &c, 1, 0) == 1 && c != '\n') out += c;
        return out;
    }
    long long Number(const std::string& key) {
        const std::string s = Command("{\"cmd\":\"state\"}");
        const size_t at = s.find("\"" + key + "\": ");
        return at == std::string::npos ? -1 : std::atoll(s.c_str() + at + key.size() + 4);
    }

private:
    int fd_ = -1;
};

struct Figures {
    double seconds = 0;
    double cpu = 0;
    uint64_t bytes = 0;
    double MBps() const { return bytes / 1e6 / seconds; }
    double MBperCpu() const { return bytes / 1e6 / (cpu > 1e-6 ? cpu : 1e-6); }
};

void WaitSinks(Control& control, long long done) {
    while (control.Number("sinks_done") < done) usleep(5000);
}

}  // namespace

int main() {
    char dirTemplate[] = "/tmp/bench_relay_link.XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    const std::string cert = dir + "/cert.pem", key = dir + "/key.pem";
    bench::RunOrExit("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + key +
                     " -out " + cert + " -subj /CN=localhost -addext subjectAltName=DNS:localhost -days 1 2>/dev/null");
    setenv("KORAVEL_OPENSSL_CA_FILE", cert.c_str(), 1);
    setenv("KORAVEL_PROXY_TIMER_PERIOD", "200", 1);

    const int relayPort = bench::FreeTcpPort(), controlPort = bench::FreeTcpPort(), rawPort = bench::FreeTcpPort(),
              sinkPort = bench::FreeTcpPort();
    const pid_t mock = bench::Spawn(std::string("exec python3 ") + KV_RELAY_MOCK + " --port " + std::to_string(relayPort) +
                             " --control-port " + std::to_string(controlPort) + " --raw-port " +
                             std::to_string(rawPort) + " --sink-port " + std::to_string(sinkPort) + " --cert " + cert +
                             " --key " + key + " --uin 77 --password bench >/dev/null 2>&1");
    if (!bench::WaitTcpPort(controlPort)) return 1;
    Control control(controlPort);
    control.Command("{\"cmd\":\"data_mode\",\"mode\":\"sink\"}");

    double worst = 1e9;
    for (int streams : {1, 16, 198}) {
        const uint64_t each = kTotal / static_cast<uint64_t>(streams);
        const int sourcePort = bench::FreeTcpPort();
        const pid_t source = bench::Spawn("exec socat -u OPEN:/dev/zero,readbytes=" + std::to_string(each) +
                                   " TCP-LISTEN:" + std::to_string(sourcePort) + ",bind=127.0.0.1,reuseaddr,fork,backlog=512 2>/dev/null");
        if (!bench::WaitTcpPort(sourcePort)) return 1;

        // Ours: the tunnel, one data connection per stream.
        Figures ours;
        {
            CRemoteServiceServer tunnel("127.0.0.1", sourcePort, streams + 1);
            tunnel.Address().Init(nullptr, "localhost", relayPort);
            if (!tunnel.Start(77, "bench")) return 1;
            while (!tunnel.IsMainLoggedIn()) usleep(5000);
            const long long before = control.Number("sinks_done");
            const double cpu0 = bench::SelfCpu();
            const auto t0 = bench::Clock::now();
            control.Command("{\"cmd\":\"open\",\"count\":" + std::to_string(streams) + "}");
            WaitSinks(control, before + streams);
            ours.seconds = bench::SecondsSince(t0);
            ours.cpu = bench::SelfCpu() - cpu0;
            ours.bytes = each * static_cast<uint64_t>(streams);
            tunnel.Stop();
        }

        // The socats: one per stream, straight to the mock's TLS sink.
        Figures peer;
        {
            const long long before = control.Number("sinks_done");
            const auto t0 = bench::Clock::now();
            std::vector<pid_t> pids;
            for (int i = 0; i < streams; ++i)
                pids.push_back(bench::Spawn("exec socat -u TCP:127.0.0.1:" + std::to_string(sourcePort) +
                                     " OPENSSL:127.0.0.1:" + std::to_string(sinkPort) + ",verify=0 2>/dev/null"));
            for (pid_t p : pids) {
                int status = 0;
                rusage r{};
                wait4(p, &status, 0, &r);
                peer.cpu += bench::Cpu(r);
            }
            WaitSinks(control, before + streams);
            peer.seconds = bench::SecondsSince(t0);
            peer.bytes = each * static_cast<uint64_t>(streams);
        }
        kill(source, SIGTERM);
        waitpid(source, nullptr, 0);

        const double ratio = ours.MBps() / peer.MBps();
        std::printf("%d streams: tunnel %.0f MB/s, %.0f MB/CPU-s; socats %.0f MB/s, %.0f MB/CPU-s; "
                    "throughput ratio %.2f, CPU ratio %.2f\n",
                    streams, ours.MBps(), ours.MBperCpu(), peer.MBps(), peer.MBperCpu(), ratio,
                    ours.MBperCpu() / peer.MBperCpu());
        if (streams == 198) worst = ratio;
        std::fflush(stdout);
    }
    std::printf("198 streams: throughput ratio tunnel/socats %.2f (target 1.00: %s)\n", worst,
                worst >= 1.0 ? "met" : "NOT met");
    kill(mock, SIGTERM);
    waitpid(mock, nullptr, 0);
    bench::Shell("rm -rf " + dir);
    return 0;
}
