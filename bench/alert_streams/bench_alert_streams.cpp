// The ISAPI alert-stream detector against curl on the same stream of the
// Hikvision simulator (Digest), in the same run:
//  - throughput: parts of 200 KB (an XML alert and a JPEG), bytes per second
//    into the detector (to its last event) against `curl -o /dev/null`
//    (to its end); target >= 0.9 of curl's;
//  - latency: small alerts paced 5 ms apart to both at once, from the
//    simulator's write of a message's last byte to the detector's event and
//    to curl's output of that byte; target: p99 within 2 ms of curl's.
// Environment: KV_BENCH_ALERT_PARTS (default 500), KV_BENCH_ALERT_PINGS (300).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include <unistd.h>

#include <json/reader.h>

#include <device_db/event_detectors.h>
#include <device_db/motion_detector/alert_stream_detectors.h>
#include <kvtest/http_devices.h>
#include <kvtest/kvtest.h>

#include "bench_util.h"

namespace {

using std::chrono::milliseconds;

double WallNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

std::string AlertBody(const std::string& channel) {
    return "<EventNotificationAlert version=\\\"2.0\\\"><channelID>" + channel +
           "</channelID><eventType>VMD</eventType><eventState>active</eventState></EventNotificationAlert>";
}

// Write times of connection conn's messages, by message number (1-based).
std::map<int, double> SentTimes(const kvtest::HttpDevice& device, int conn) {
    std::map<int, double> out;
    for (const std::string& line : device.LinesWith("\"sent\"")) {
        Json::Value v;
        Json::Reader().parse(line, v);
        if (v["conn"].asInt() == conn) out[v["sent"].asInt()] = v["time"].asDouble();
    }
    return out;
}

struct Events {
    std::mutex mutex;
    std::condition_variable cv;
    std::map<std::string, double> firstSeen;  // channel -> wall time
    uint64_t count = 0;
};

boost::shared_ptr<device_db::event::Source> MakeDetector(const kvtest::HttpDevice& device, Events& events,
                                                         boost::function<void(device_db::event::Event&)>* sink) {
    device_db::hikvision::Protocol protocol;
    device_db::event::SourceSettings settings;
    settings.type = "isapi";
    settings.url = device.BaseUrl("admin", "secret");
    *sink = [&events](device_db::event::Event& e) {
        const double t = WallNow();
        std::lock_guard<std::mutex> lock(events.mutex);
        events.firstSeen.emplace(e.channel, t);
        ++events.count;
        events.cv.notify_all();
    };
    return protocol.GetEventSource(settings);
}

}  // namespace

int main() {
    const int parts = EnvInt("KV_BENCH_ALERT_PARTS", 500);
    const int pings = EnvInt("KV_BENCH_ALERT_PINGS", 300);
    kvtest::HttpDevice device(kvtest::HttpDevice::kHikvision,
                              R"({"users": {"admin": "secret"}, "mode": {"heartbeatMs": 60000}})");
    const std::string streamUrl = device.BaseUrl() + "ISAPI/Event/notification/alertStream";
    const std::string curl = kvtest::FindProgram("curl") + " -s --digest -u admin:secret ";
    const std::string bigPart = R"({"stream": "alert", "split": 65536, "repeat": )" + std::to_string(parts) +
                                R"(, "parts": [{"head": {"Content-Type": "application/xml"}, "body": ")" +
                                AlertBody("1") + R"("}, {"head": {"Content-Type": "image/jpeg"}, "jpeg": 200000}]})";
    const std::string close = R"({"stream": "alert", "parts": [{"close": true}]})";

    // Throughput: curl first.
    int opened = 0;
    auto waitOpen = [&](int n) {
        if (!kvtest::WaitUntil([&] { return device.StreamOpenings("alert") >= n; }, std::chrono::seconds(30),
                               milliseconds(5)))
            throw std::runtime_error("the stream did not open: " + device.Output());
    };
    FILE* curlOut = popen((curl + "-o /dev/null -w '%{size_download}' " + streamUrl).c_str(), "r");
    waitOpen(++opened);
    auto t0 = bench::Clock::now();
    device.SendStream(bigPart);
    device.SendStream(close);
    char buf[64] = {0};
    const size_t got = fread(buf, 1, sizeof(buf) - 1, curlOut);
    const double curlSeconds = bench::SecondsSince(t0);
    pclose(curlOut);
    const double curlBytes = got ? std::atof(buf) : 0;

    Events events;
    boost::function<void(device_db::event::Event&)> sink;
    auto detector = MakeDetector(device, events, &sink);
    detector->Start(sink);
    waitOpen(++opened);
    t0 = bench::Clock::now();
    device.SendStream(bigPart);
    {
        std::unique_lock<std::mutex> lock(events.mutex);
        if (!events.cv.wait_for(lock, std::chrono::seconds(300), [&] { return events.count >= uint64_t(parts); }))
            throw std::runtime_error("the detector did not see every alert");
    }
    const double detectorSeconds = bench::SecondsSince(t0);
    device.SendStream(close);
    detector->Stop();
    const double detectorRate = curlBytes / detectorSeconds, curlRate = curlBytes / curlSeconds;
    std::printf("throughput: %d parts of 200 KB, %.1f MB: detector %.1f MB/s, curl %.1f MB/s, ratio %.2f (target >= 0.90)\n",
                parts, curlBytes / 1e6, detectorRate / 1e6, curlRate / 1e6, detectorRate / curlRate);

    // Latency: both connected at once, small alerts paced.
    {
        std::lock_guard<std::mutex> lock(events.mutex);
        events.firstSeen.clear();
        events.count = 0;
    }
    detector->Start(sink);
    waitOpen(++opened);
    const int detectorConn = opened;
    FILE* curlPipe = popen((curl + "-N " + streamUrl).c_str(), "r");
    waitOpen(++opened);
    const int curlConn = opened;
    std::map<int, double> curlSeen;
    std::thread reader([&] {
        std::string tail;
        char chunk[4096];
        ssize_t n;
        // read(2), not fread: each piece as soon as curl writes it.
        while ((n = read(fileno(curlPipe), chunk, sizeof(chunk))) > 0) {
            const double t = WallNow();
            tail.append(chunk, n);
            size_t at;
            while ((at = tail.find("</channelID>")) != std::string::npos) {
                const size_t open = tail.rfind("<channelID>", at);
                if (open != std::string::npos) {
                    const int ch = std::atoi(tail.c_str() + open + 11);
                    curlSeen.emplace(ch, t);
                }
                tail.erase(0, at + 12);
            }
            if (tail.size() > 256) tail.erase(0, tail.size() - 256);
        }
    });
    device.SendStream(R"({"stream": "alert", "split": 65536, "gapMs": 5, "repeat": )" + std::to_string(pings) +
                      R"(, "parts": [{"head": {"Content-Type": "application/xml"}, "body": ")" + AlertBody("{n}") +
                      R"("}]})");
    {
        std::unique_lock<std::mutex> lock(events.mutex);
        events.cv.wait_for(lock, std::chrono::seconds(60), [&] { return events.count >= uint64_t(pings); });
    }
    kvtest::WaitUntil([&] { return static_cast<int>(SentTimes(device, curlConn).size()) >= pings; },
                      std::chrono::seconds(30), milliseconds(20));
    device.SendStream(close);
    reader.join();
    pclose(curlPipe);
    detector->Stop();

    const std::map<int, double> detectorSent = SentTimes(device, detectorConn);
    const std::map<int, double> curlSent = SentTimes(device, curlConn);
    std::vector<double> ours, theirs;
    for (int i = 0; i < pings; ++i) {
        auto s = detectorSent.find(i + 1);
        auto e = events.firstSeen.find(std::to_string(i));
        if (s != detectorSent.end() && e != events.firstSeen.end()) ours.push_back((e->second - s->second) * 1000);
        auto cs = curlSent.find(i + 1);
        auto ce = curlSeen.find(i);
        if (cs != curlSent.end() && ce != curlSeen.end()) theirs.push_back((ce->second - cs->second) * 1000);
    }
    const double p99ours = bench::Percentile(ours, 0.99), p99curl = bench::Percentile(theirs, 0.99);
    std::printf("latency: %zu/%zu alerts: detector p50 %.3f ms p99 %.3f ms, curl p50 %.3f ms p99 %.3f ms, "
                "p99 difference %.3f ms (target <= 2 ms)\n",
                ours.size(), theirs.size(), bench::Percentile(ours, 0.5), p99ours, bench::Percentile(theirs, 0.5),
                p99curl, p99ours - p99curl);
    return 0;
}
