// Configure, create, start and stop of a server with 10, 100 and 1,000
// cameras on 64-channel NVRs, from one configuration file. The cost must grow
// no faster than linearly; the program prints the ratio time(1000)/time(100)
// (the limit is 12) and the start-up time per camera.
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include <benchmark/benchmark.h>
#include <orvlog/logcore.h>

#include "common/bench_util.h"
#include "velmora/application.h"
#include "velmora/config_loader.h"

namespace {

std::string WriteConfig(int cameras) {
    char dir[] = "/tmp/bench_core_XXXXXX";
    if (!::mkdtemp(dir)) return std::string();
    std::string json = "{\"logs\": {\"profile\": {}}, \"cameras\": [";
    for (int i = 0; i < cameras; ++i) {
        if (i) json += ",";
        json += "{\"id\": " + std::to_string(i) + ", \"name\": \"cam" + std::to_string(i) +
                "\", \"url\": \"rtsp://10.0.0." + std::to_string(i / 64 + 1) + ":554/Streaming/channels/" +
                std::to_string(i % 64 + 1) + "01\", \"mdType\": \"isapi\", \"useMotionDetector\": true}";
    }
    json += "], \"dvrs\": [";
    for (int d = 0; d * 64 < cameras; ++d) {
        if (d) json += ",";
        json += "{\"id\": " + std::to_string(d) + ", \"useDvr\": true, \"name\": \"nvr" + std::to_string(d) +
                "\", \"streams\": [";
        for (int c = d * 64; c < std::min(cameras, d * 64 + 64); ++c)
            json += std::string(c == d * 64 ? "" : ",") + "[" + std::to_string(c) + ", \"" + std::to_string(c % 64 + 1) + "\"]";
        json += "]}";
    }
    json += "]}";
    const std::string path = std::string(dir) + "/camcored.config";
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return std::string();
    std::fputs(json.c_str(), f);
    std::fclose(f);
    return path;
}

double RunOnce(const std::string& path) {
    const auto begin = bench::Clock::now();
    velmora::Application app(path, velmora::Settings(), nullptr, nullptr);
    velmora::LoadSettings(path, "", nullptr, &app.MutableSettings());
    app.Start(boost::function<bool()>());
    app.StopCamCore();
    return bench::Seconds(begin, bench::Clock::now());
}

std::map<int, double> g_perRun;

void BM_ConfigureStartStop(benchmark::State& state) {
    const int cameras = static_cast<int>(state.range(0));
    const std::string path = WriteConfig(cameras);
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        total += RunOnce(path);
        ++runs;
    }
    g_perRun[cameras] = total / runs;
    state.counters["us_per_camera"] = 1e6 * total / runs / cameras;
    orvlog::LogCore::Get().RemoveAllSinks();
}

BENCHMARK(BM_ConfigureStartStop)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (g_perRun.count(100) && g_perRun.count(1000)) {
        const double ratio = g_perRun[1000] / g_perRun[100];
        std::printf("time(1000)/time(100) = %.2f (limit 12): %s\n", ratio, ratio <= 12 ? "linear" : "TOO SLOW");
        std::printf("start-up time per camera: %.1f us\n", 1e6 * g_perRun[1000] / 1000);
    }
    return 0;
}
