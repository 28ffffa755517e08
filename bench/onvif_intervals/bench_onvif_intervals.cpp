// The recorded-interval search against the simulated camera:
//  - a full search of a track over 30 days with 10,000 recording-state
//    changes, each job capped at 100 results: SOAP exchanges against the
//    least that timeline needs (one bounds call, and per job of 100 results
//    FindEvents, one GetEventSearchResults and EndSearch); target <= 1.2x;
//  - the update after one more hour: target <= 5 exchanges;
//  - our CPU per exchange against the camera's (the simulator process, less
//    what an idle simulator costs to start and stop); target <= 0.5x.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "kvtest/kvtest.h"
#include "kvtest/onvif_device.h"
#include "onvif_utils/search_intervals.h"

namespace {

const uint64_t kStart = 1700000000;
const int kChanges = 10000;
const int kPerJob = 100;

double CpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int Exchanges(const kvtest::OnvifDevice& device) {
    int n = 0;
    for (const char* op : {"GetRecordingInformation", "FindEvents", "GetEventSearchResults", "EndSearch"})
        n += device.CountOps(op);
    return n;
}

std::string Timeline(uint64_t end, bool open) {
    // kChanges / 2 intervals over 30 days: on for 2/3 of each period.
    const uint64_t period = 30 * 86400 / (kChanges / 2);
    std::string events;
    uint64_t last = 0;
    for (int i = 0; i < kChanges / 2; ++i) {
        const uint64_t t = kStart + i * period;
        if (i) events += ", ";
        events += "[" + std::to_string(t) + ", true]";
        last = t + period * 2 / 3;
        if (!(open && i + 1 == kChanges / 2)) events += ", [" + std::to_string(last) + ", false]";
    }
    return "{\"maxResults\": " + std::to_string(kPerJob) + ", \"polls\": 1, \"recordings\": {\"R1\": {\"events\": [" +
           events + "], \"tracks\": [{\"token\": \"VIDEO001\", \"from\": " + std::to_string(kStart) +
           ", \"to\": " + std::to_string(end) + "}]}}}";
}

bool Report(const char* what, double value, double target, bool atMost) {
    const bool pass = atMost ? value <= target : value >= target;
    std::printf("%-52s %10.2f (target %s %.2f) %s\n", what, value, atMost ? "<=" : ">=", target,
                pass ? "PASS" : "FAIL");
    return pass;
}

}  // namespace

int main() {
    bool ok = true;
    const onvif_utils::UserData user{"admin", "pw", 0};
    const char description[] = R"({"users": {"admin": "pw"}})";
    // What starting and stopping an idle simulator costs.
    double idle = CpuSeconds(RUSAGE_CHILDREN);
    { kvtest::OnvifDevice idleCamera(description); }
    idle = CpuSeconds(RUSAGE_CHILDREN) - idle;

    const uint64_t period = 30 * 86400 / (kChanges / 2);
    const uint64_t end = kStart + (kChanges / 2 - 1) * period + period;
    double ours = 0;
    int exchanges = 0;
    const double children = CpuSeconds(RUSAGE_CHILDREN);
    {
        kvtest::OnvifDevice device(description);
        device.SetSearch(Timeline(end, true));
        onvif_utils::search::CancellableToken token;
        onvif_utils::search::FragmentGetter getter(token, device.Url("/onvif/search_service"), user, "", {}, "R1",
                                                   "VIDEO001", {});
        const double cpu0 = CpuSeconds(RUSAGE_SELF);
        getter.LoopFunc();
        ours = CpuSeconds(RUSAGE_SELF) - cpu0;
        const int full = Exchanges(device);
        const int minimum = 1 + 3 * ((kChanges + kPerJob - 1) / kPerJob);
        onvif_utils::search::Intervals list;
        getter.GetResult(&list);
        std::printf("full search: %zu intervals, %d exchanges, minimum %d\n", list.size(), full, minimum);
        if (list.size() < static_cast<size_t>(kChanges / 2)) {
            std::printf("bench_onvif_intervals: the search lost intervals\n");
            return 1;
        }
        ok &= Report("full search: exchanges over the minimum", static_cast<double>(full) / minimum, 1.2, true);

        device.SetSearch(Timeline(end + 3600, true));
        const double cpu1 = CpuSeconds(RUSAGE_SELF);
        getter.LoopFunc();
        ours += CpuSeconds(RUSAGE_SELF) - cpu1;
        exchanges = Exchanges(device);
        ok &= Report("update after one hour: exchanges", exchanges - full, 5, true);
    }
    // The simulator (and the two curl calls that set its timeline) once ended.
    const double camera = std::max(CpuSeconds(RUSAGE_CHILDREN) - children - idle, 1e-6);
    ok &= Report("CPU per exchange, ours over the camera's", ours / camera, 0.5, true);
    std::printf("CPU per exchange: ours %.3f ms, camera %.3f ms\n", ours / exchanges * 1000,
                camera / exchanges * 1000);
    return ok ? 0 : 1;
}
