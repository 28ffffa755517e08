// The PTZ manager's scaling: 1,000 cameras against 100 in the same run, nginx
// (return 200, $msec in its access log) as every camera's HTTP interface.
//  - p99 time from AddCommand to nginx's first request of that camera;
//    target: the 1,000-camera figure at most 1.5 times the 100-camera one;
//  - time to stop the manager with every queue full and the camera stalled
//    (a socket that never answers); target ratio at most 1.2;
//  - threads: back to the baseline 6 s after the last command.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <kvtest/kvtest.h>
#include <kvtest/nginx.h>
#include <ptz/ptz_device_manager.h>
#include <utils/property_map.h>
#include <utils/url.h>

#include "bench_util.h"

namespace {

double WallNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

int ThreadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

void AddCameras(int count, int port, int offset) {
    utils::PropertyMap none;
    for (int i = 0; i < count; ++i) {
        const std::string url = "dahua-ptz://127.0.0.1:" + std::to_string(port) + "/?channel=" + std::to_string(offset + i);
        ptzManager()->CreatePtzDevice(utils::StreamId::FromInt(offset + i), utils::Url(url, false), none);
    }
}

REQUEST_PTZ_CONTROL Command(int camera) {
    REQUEST_PTZ_CONTROL c;
    c.stream = utils::StreamId::FromInt(camera);
    c.move = PtzMoveLeft;
    return c;
}

// The first start request nginx logged per channel: its $msec.
std::map<int, double> FirstRequests(const std::string& log) {
    std::map<int, double> out;
    std::istringstream in(log);
    double msec = 0;
    std::string uri;
    while (in >> msec >> uri) {
        const size_t at = uri.find("channel=");
        if (at == std::string::npos || uri.find("action=start") == std::string::npos) continue;
        const int channel = std::atoi(uri.c_str() + at + 8);
        if (!out.count(channel)) out[channel] = msec;
    }
    return out;
}

double P99(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(v.size() * 0.99))];
}

// p99 seconds from AddCommand to nginx's first request, over `count` cameras.
double Latency(const kvtest::NginxServer& nginx, int count, int offset) {
    AddCameras(count, nginx.port(), offset);
    std::vector<double> sent(static_cast<size_t>(count), 0.0);
    for (int i = 0; i < count; ++i) {
        sent[size_t(i)] = WallNow();
        ptzManager()->AddCommand(Command(offset + i));
    }
    std::map<int, double> first;
    kvtest::WaitUntil(
        [&] {
            first = FirstRequests(kvtest::ReadFile(nginx.Folder() + "/access.log"));
            int n = 0;
            for (int i = 0; i < count; ++i) n += first.count(offset + i);
            return n == count;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(50));
    std::vector<double> latency;
    for (int i = 0; i < count; ++i) {
        auto it = first.find(offset + i);
        if (it != first.end()) latency.push_back(std::max(0.0, it->second - sent[size_t(i)]));
    }
    if (int(latency.size()) != count) std::printf("  only %zu of %d cameras reached nginx\n", latency.size(), count);
    return P99(latency);
}

// Seconds CPtzDeviceManager::Destroy takes with every queue full and every
// camera's start request stalled on a socket that never answers.
double StopTime(int count) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    listen(fd, 4096);  // never accepted: the kernel completes the connections, nobody answers
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    AddCameras(count, ntohs(a.sin_port), 0);
    for (int i = 0; i < count; ++i)
        for (size_t k = 0; k <= kPtzMaxQueuedCommands; ++k) ptzManager()->AddCommand(Command(i));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the start requests are on their way
    const auto begin = bench::Clock::now();
    CPtzDeviceManager::Destroy();
    const double took = bench::SecondsSince(begin);
    close(fd);
    return took;
}

}  // namespace

int main() {
    bench::RaiseFileLimit();
    kvtest::NginxOptions options;
    options.workers = 2;
    options.workerConnections = 4096;
    options.httpExtra = "  log_format ptz '$msec $request_uri';";
    options.serverExtra = "    access_log access.log ptz;\n    location / { return 200 OK; }";
    kvtest::NginxServer nginx(options);

    const int baseline = ThreadCount();
    const double small = Latency(nginx, 100, 100000);
    CPtzDeviceManager::Destroy();
    const double large = Latency(nginx, 1000, 200000);
    const auto lastCommand = bench::Clock::now();
    const int busy = ThreadCount();
    // Idle command threads end 5 s after their queue ran empty.
    kvtest::WaitUntil([&] { return bench::SecondsSince(lastCommand) >= 6.0; }, std::chrono::seconds(10),
                      std::chrono::milliseconds(100));
    const int after = ThreadCount();
    CPtzDeviceManager::Destroy();
    std::printf("AddCommand -> nginx's first request, p99: 100 cameras %.1f ms, 1000 cameras %.1f ms, ratio %.2f "
                "(target <= 1.5)\n",
                small * 1000, large * 1000, small > 0 ? large / small : -1);
    std::printf("threads: baseline %d, with 1000 cameras busy %d, 6 s after the last command %d (target: baseline)\n",
                baseline, busy, after);

    const double stopSmall = StopTime(100);
    const double stopLarge = StopTime(1000);
    std::printf("stop with full queues and a stalled camera: 100 cameras %.2f s, 1000 cameras %.2f s, ratio %.2f "
                "(target <= 1.2)\n",
                stopSmall, stopLarge, stopSmall > 0 ? stopLarge / stopSmall : -1);
    return 0;
}
