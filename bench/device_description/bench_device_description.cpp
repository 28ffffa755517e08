// Introspection figures, each against a limit or a peer in the same run:
//  - an ONVIF camera Update against the simulated camera answering every
//    request after 100 ms: total / ((7 + P) x 100 ms), P profiles (the
//    requests go one after another; target <= 1.05);
//  - 16 updaters at once against that camera: wall time over one update
//    (target <= 1.2);
//  - a Factory over a 5 MB model list against a bare jsoncpp parse of the
//    same file, both by CPU time of this thread (target <= 1.5), the two
//    alternating and then each side's rounds back to back.
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <json/reader.h>

#include "bench_util.h"
#include "onvif_camera_pairs.h"
#include "device_description/factory.h"
#include "device_description/onvif.h"
#include "kvtest/kvtest.h"
#include "kvtest/onvif_device.h"
#include "utils/file.h"

namespace {

double TimeUpdate(int port) {
    introspection::onvif::CameraUpdater updater(false, {});
    const auto start = bench::Clock::now();
    const int r = updater.Update(bench::OnvifCameraPairs(port));
    const double s = bench::SecondsSince(start);
    if (r != introspection::Ok) std::printf("  (update failed: %d)\n", r);
    return s;
}

std::string BigModelList(size_t bytes) {
    std::string text = "{";
    for (int m = 0; text.size() < bytes; ++m) {
        if (m) text += ",";
        text += "\"Maker" + std::to_string(m) + "\": {";
        for (int i = 0; i < 40; ++i)
            text += "\"Model" + std::to_string(i) + "\": {\"video\": \"rtsp://{|username|{:|password|}@}{|host|}"
                    "{:|port|}/Streaming/Channels/" + std::to_string(i) + "01\", \"md\": \"maker?port={|http_port|}\"" +
                    ", \"models\": [\"A" + std::to_string(i) + "\"]},";
        text += "\"@dvrs\": {\"NVR\": {\"video\": \"rtsp://{|host|}/ch{|channel|}\", \"channels\": [4, 8]}}}";
    }
    return text + "}";
}

}  // namespace

int main() {
    const int profiles = 2;
    kvtest::OnvifDevice camera(R"({"users": {"admin": "secret"},
        "profiles": [{"token": "P1"}, {"token": "P2", "encoderToken": "VE_2"}], "mode": {"delayMs": 100}})");
    TimeUpdate(camera.port());  // warm-up: the simulator's first answers
    const double one = TimeUpdate(camera.port());
    const double limit = (7 + profiles) * 0.1;
    std::printf("onvif camera update, 100 ms per answer: ours %.3f s, limit %.3f s, ratio %.3f (target <= 1.05)\n",
                one, limit, one / limit);

    const auto start = bench::Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i) threads.emplace_back([&] { TimeUpdate(camera.port()); });
    for (auto& t : threads) t.join();
    const double wall = bench::SecondsSince(start);
    std::printf("16 updaters at once: wall %.3f s, one update %.3f s, ratio %.3f (target <= 1.2)\n", wall, one,
                wall / one);

    kvtest::TempDir dir;
    const std::string path = dir.file("camera_list.json");
    kvtest::WriteFile(path, BigModelList(5 * 1024 * 1024));
    // Both sides run on this thread: each is timed by the thread's CPU time,
    // which other processes' load on the machine does not stretch.
    double bare = 1e9, ours = 1e9;
    for (int round = 0; round < 5; ++round) {
        double t0 = bench::ThreadCpuSeconds();
        {
            std::string text;
            utils::ReadFile(path, &text);
            Json::Value root;
            Json::Reader().parse(text, root, false);
        }
        bare = std::min(bare, bench::ThreadCpuSeconds() - t0);
        t0 = bench::ThreadCpuSeconds();
        introspection::Factory::Sources s;
        s[introspection::Factory::JsonList].AddValue("source", path);
        {
            introspection::Factory factory(s);
            if (factory.CameraManufacturers().empty()) std::printf("  (empty catalogue)\n");
        }
        ours = std::min(ours, bench::ThreadCpuSeconds() - t0);
    }
    std::printf("factory over a 5 MB model list: ours %.3f s, bare jsoncpp parse %.3f s, ratio %.3f (target <= 1.5)\n",
                ours, bare, ours / bare);

    // The same with each side's rounds run back to back, so that each pays
    // for the small blocks its own last round freed (the allocator merges
    // them at the next large request, which above falls to the other side).
    const auto bareParse = [&] {
        std::string text;
        utils::ReadFile(path, &text);
        Json::Value root;
        Json::Reader().parse(text, root, false);
    };
    const auto factory = [&] {
        introspection::Factory::Sources s;
        s[introspection::Factory::JsonList].AddValue("source", path);
        introspection::Factory f(s);
        if (f.CameraManufacturers().empty()) std::printf("  (empty catalogue)\n");
    };
    const auto best = [](const std::function<void()>& run) {
        double b = 1e9;
        for (int round = 0; round < 5; ++round) {
            const double t0 = bench::ThreadCpuSeconds();
            run();
            b = std::min(b, bench::ThreadCpuSeconds() - t0);
        }
        return b;
    };
    const double bareAlone = best(bareParse);
    const double oursAlone = best(factory);
    std::printf("  each side's rounds back to back: ours %.3f s, bare jsoncpp parse %.3f s, ratio %.3f\n", oursAlone,
                bareAlone, oursAlone / bareAlone);
    return 0;
}
