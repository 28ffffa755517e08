// The LAN search against N simulated cameras (each answering SSDP and
// WS-Discovery) in a network namespace of their own: devices found per N and
// time to the completion callback. The WS-Discovery peer is the npm "onvif"
// package's Discovery.probe (onvif_probe.js, installed by
// scripts/install-bench-peers); the SSDP peer is a python search that sends
// the same M-SEARCH and only counts the answering addresses (Debian's
// gssdp-tools has no command-line search).
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>

#include <boost/make_shared.hpp>

#include "bench_util.h"
#include "cc_cdi/discovery/discovery.h"

namespace {

const char kPeerScript[] = R"(
import socket, sys, time, select, uuid
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(('10.79.0.1', 0))
s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton('10.79.0.1'))
msg = b'M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: "ssdp:discover"\r\nMX: 5\r\nST: upnp:rootdevice\r\n\r\n'
port = 1900
for i in range(2):
    s.sendto(msg, ('239.255.255.250', port))
t0 = time.monotonic(); seen = set()
while time.monotonic() - t0 < 5:
    r, _, _ = select.select([s], [], [], 0.2)
    if r:
        seen.add(s.recvfrom(65536)[1][0])
print(len(seen), time.monotonic() - t0)
)";

struct Result {
    int upnp = 0;
    int onvif = 0;
    double seconds = 0;
};

Result OurSearch() {
    discovery::Factory factory;
    factory.RegisterBuiltInDiscovery();
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    const bench::Clock::time_point start = bench::Clock::now();
    double seconds = 0;
    factory.AsyncSearchDevices(
        [&] {
            std::lock_guard<std::mutex> l(m);
            seconds = bench::SecondsSince(start);
            done = true;
            cv.notify_all();
        },
        true);
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return done; });
    Result r;
    r.seconds = seconds;
    r.upnp = static_cast<int>(factory.GetAllDevices("UpnpDiscovery").size());
    r.onvif = static_cast<int>(factory.GetAllDevices("OnvifDiscovery").size());
    return r;
}

std::string Host(int i) { return "10.79." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250); }

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--inside") {
        const Result r = OurSearch();
        std::printf("%d %d %.3f\n", r.upnp, r.onvif, r.seconds);
        return 0;
    }
    if (::geteuid() != 0) {
        std::printf("bench_discovery needs root (network namespaces)\n");
        return 0;
    }
    const std::string self = "/proc/" + std::to_string(::getpid()) + "/exe";
    const std::string tag = std::to_string(::getpid() % 100000);
    const std::string srv = "kvbs" + tag, dev = "kvbd" + tag;
    std::ofstream("peer-" + tag + ".py") << kPeerScript;
    if (bench::Shell("bash " KV_SOURCE_DIR "/scripts/install-bench-peers " KV_BENCH_NODE_DIR " >/dev/null 2>&1 && echo ok")
            .find("ok") == std::string::npos) {
        std::printf("the npm \"onvif\" peer could not be installed (node, npm or the registry)\n");
        return 1;
    }
    std::printf("%-5s %-7s %-22s %-22s %-22s %-22s\n", "N", "delay", "ours upnp found/N", "peer ssdp found/N",
                "ours onvif found/N", "npm onvif found/N");
    for (int n : {50, 200}) {
        for (int delay : {0, 200, 1000}) {
            bench::Shell("ip netns add " + srv + "; ip netns add " + dev + "; ip link add " + srv + "v type veth peer name " +
                         dev + "v; ip link set " + srv + "v netns " + srv + "; ip link set " + dev + "v netns " + dev +
                         "; ip -n " + srv + " addr add 10.79.0.1/16 dev " + srv + "v; ip -n " + srv + " link set " +
                         srv + "v up; ip -n " + srv + " link set lo up; ip -n " + dev + " link set " + dev +
                         "v up; ip -n " + dev + " link set lo up");
            std::string hosts, addrs;
            for (int i = 0; i < n; ++i) {
                hosts += std::string(i ? "," : "") + "\"" + Host(i) + "\"";
                addrs += "address add " + Host(i) + "/16 dev " + dev + "v\n";
            }
            std::ofstream(tag + "-addrs") << addrs;
            bench::Shell("ip -n " + dev + " -batch " + tag + "-addrs");
            // The npm client sends to the group by the routing table.
            bench::Shell("ip -n " + srv + " route add 224.0.0.0/4 dev " + srv + "v");
            std::ofstream(tag + "-devices.json")
                << "{\"hosts\": [" << hosts << "], \"delayMs\": " << delay << ", \"silent\": 10}";
            bench::Shell("ip netns exec " + dev + " /usr/bin/python3 " KV_SOURCE_DIR
                         "/tests/support/peers/lan_devices.py " +
                         tag + "-devices.json > " + tag + "-devices.out 2>&1 & echo $! > " + tag + "-devices.pid");
            for (int i = 0; i < 200 && bench::Shell("cat " + tag + "-devices.out").find("listening") == std::string::npos;
                 ++i)
                usleep(100000);
            int upnp = 0, onvif = 0, peerSsdp = 0, peerWsd = 0;
            double ours = 0, peerSsdpS = 0, peerWsdS = 0;
            std::sscanf(bench::Shell("ip netns exec " + srv + " " + self + " --inside").c_str(), "%d %d %lf", &upnp,
                        &onvif, &ours);
            std::sscanf(bench::Shell("ip netns exec " + srv + " /usr/bin/python3 peer-" + tag + ".py").c_str(),
                        "%d %lf", &peerSsdp, &peerSsdpS);
            std::sscanf(bench::Shell("ip netns exec " + srv + " node " KV_ONVIF_PROBE_JS " " KV_BENCH_NODE_DIR " " +
                                     srv + "v").c_str(),
                        "%d %lf", &peerWsd, &peerWsdS);
            auto cell = [n](int found, double s) {
                char buf[64];
                std::snprintf(buf, sizeof buf, "%.2f in %.2f s", double(found) / n, s);
                return std::string(buf);
            };
            std::printf("%-5d %-7d %-22s %-22s %-22s %-22s\n", n, delay, cell(upnp, ours).c_str(),
                        cell(peerSsdp, peerSsdpS).c_str(), cell(onvif, ours).c_str(), cell(peerWsd, peerWsdS).c_str());
            std::fflush(stdout);
            bench::Shell("kill $(cat " + tag + "-devices.pid); ip netns del " + srv + "; ip netns del " + dev + "; rm -f " +
                         tag + "-*");
        }
    }
    bench::Shell("rm -f peer-" + tag + ".py");
    return 0;
}
