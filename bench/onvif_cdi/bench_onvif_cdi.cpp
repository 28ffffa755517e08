// The ONVIF device service against the simulated camera
// (tests/support/peers/onvif_device.py), each figure against a limit or a
// peer measured in the same run:
//  - camera answering after 100 ms: a cold "config.get" and a "get_info"
//    against exchanges x 100 ms, the limit of sequential exchanges (target:
//    ours <= 1.05 x the limit); the service asks what does not depend on an
//    earlier answer at the same time (the second stream's encoder, the relay
//    outputs), so it can come in under that limit;
//  - no delay: the same exchanges against curl posting the same freshly
//    signed requests in one run (it keeps its connection when the camera
//    lets it): curl's time over ours (target >= 1.0);
//  - 1,000 ONVIF services and 200 relay services of two ports each: resident
//    memory per service over an empty core (target <= 128 KiB) and threads
//    (target: services + ports + a constant).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <json/reader.h>
#include <onvif_utils/device.h>
#include <onvif_utils/media/media_requests.h>
#include <onvif_utils/relay_outputs.h>

#include "bench_util.h"
#include "cc_cdi/service.h"
#include "cdi_onvif/onvif_cdi_service.h"
#include "cdi_onvif/relay_outputs.h"
#include "kvtest/kvtest.h"
#include "kvtest/onvif_device.h"
#include "utils/json_persistent_storage.h"
#include "utils/mbus/msgbus.h"

namespace {

const char* const kCamera = R"({"users": {"admin": "secret"},
  "profiles": [{"token": "P1"}, {"token": "P2", "encoderToken": "VE_2"}],
  "relayOutputs": [{"token": "R1"}]})";

long StatusField(const char* name) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(name) + ":";
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0) return std::stol(line.substr(key.size()));
    return -1;
}

boost::shared_ptr<cdi_onvif::OnvifCdiService> MakeService(const boost::shared_ptr<utils::mbus::MsgBus>& bus,
                                                         int port) {
    utils::PropertyMap reg;
    reg.SetValue("msgBus", bus);
    reg.SetValue("sharedStorage", boost::make_shared<utils::JsonPersistentStorage>());
    reg.SetValue("deviceType", cc_cdi::kDeviceTypeCamera);
    const onvif_utils::OnvifConnectParams connection(
        "admin", "secret", onvif_utils::MakeOnvifServiceUrl("127.0.0.1", std::to_string(port), false));
    auto* service = new cdi_onvif::OnvifCdiService(connection, reg, 5000);
    return boost::dynamic_pointer_cast<cdi_onvif::OnvifCdiService>(cc_cdi::MakeServicePtr(service));
}

struct Timed {
    double seconds = 0;
    size_t exchanges = 0;
};

template <class F>
Timed Measure(const kvtest::OnvifDevice& device, F f) {
    const size_t before = device.LogLines().size();
    const auto start = bench::Clock::now();
    if (!f()) std::printf("  (the command failed)\n");
    Timed t;
    t.seconds = bench::SecondsSince(start);
    t.exchanges = device.LogLines().size() - before;
    return t;
}

// The operations of the simulator's log since line `from`, each re-signed:
// what curl posts in one run.
double CurlSameSequence(const kvtest::OnvifDevice& device, size_t from, size_t to, const kvtest::TempDir& dir) {
    std::vector<std::string> lines = device.LogLines();
    if (to < lines.size()) lines.resize(to);
    onvif_utils::UserData user;
    user.user = "admin";
    user.password = "secret";
    std::string cmd = bench::RunOrExit("command -v curl");
    cmd.erase(cmd.find_last_not_of("\n") + 1);
    int n = 0;
    for (size_t i = from; i < lines.size(); ++i) {
        Json::Value v;
        Json::Reader().parse(lines[i], v);
        const std::string op = v["op"].asString();
        onvif_utils::OnvifRequest r;
        std::string path = "/onvif/device_service";
        if (op == "GetSystemDateAndTime") r = onvif_utils::request::GetSystemDateAndTime();
        else if (op == "GetDeviceInformation") r = onvif_utils::request::GetDeviceInformation(user);
        else if (op == "GetCapabilities") r = onvif_utils::request::GetCapabilities(user);
        else if (op == "GetRelayOutputs") r = onvif_utils::relay_outputs::request::GetRelayOutputs(user);
        else {
            path = "/onvif/media_service";
            if (op == "GetProfiles") r = onvif_utils::media::request::GetProfiles(user);
            else if (op == "GetVideoEncoderConfiguration")
                r = onvif_utils::media::request::GetVideoEncoderConfiguration(user, "VE_1");
            else if (op == "GetVideoEncoderConfigurationOptions")
                r = onvif_utils::media::request::GetVideoEncoderConfigurationOptions(user, "VE_1", "P1");
            else continue;
        }
        static int serial = 0;
        const std::string file = dir.file("req" + std::to_string(serial++) + ".xml");
        ++n;
        kvtest::WriteFile(file, r.envelope);
        if (n > 1) cmd += " --next";
        cmd += " -s -o /dev/null -H 'Content-Type: application/soap+xml; charset=utf-8; action=\"" + r.action +
               "\"' --data-binary @" + file + " " + device.Url(path);
    }
    const auto start = bench::Clock::now();
    bench::RunOrExit(cmd);
    return bench::SecondsSince(start);
}

bool Report(const char* what, double ours, double peer, const char* unit, double ratio, double target) {
    const bool pass = ratio >= target;
    std::printf("%-46s ours %9.3f %-4s peer/limit %9.3f %-4s ratio %.2f (target >= %.2f) %s\n", what, ours, unit,
                peer, unit, ratio, target, pass ? "PASS" : "FAIL");
    return pass;
}

}  // namespace

int main() {
    bench::RaiseFileLimit();
    bool ok = true;
    kvtest::TempDir dir;
    auto bus = boost::make_shared<utils::mbus::MsgBus>("bench.onvif");

    {
        kvtest::OnvifDevice device(kCamera);
        auto service = MakeService(bus, device.port());
        Json::Value out;
        // Warm: the first exchanges load what every later one shares.
        service->GetInfoImpl(&out);

        device.SetMode(R"({"delayMs": 100})");
        const size_t getFrom = device.LogLines().size();
        const Timed get = Measure(device, [&] { return service->ConfigGetImpl(Json::Value(), &out); });
        const size_t infoFrom = device.LogLines().size();
        const Timed info = Measure(device, [&] { return service->GetInfoImpl(&out); });
        const size_t infoTo = device.LogLines().size();
        for (const auto* t : {&get, &info}) {
            const double limit = t->exchanges * 0.100;
            ok &= Report(t == &get ? "config.get, camera answering after 100 ms" : "get_info, camera answering after 100 ms",
                         t->seconds, limit, "s", 1.05 * limit / t->seconds, 1.0);
            std::printf("  %zu exchanges, those independent of each other at the same time\n", t->exchanges);
        }
        // What the simulated camera itself adds to each exchange shows in
        // curl posting the same requests one after the other at 100 ms.
        const double curlGet = CurlSameSequence(device, getFrom, infoFrom, dir);
        const double curlInfo = CurlSameSequence(device, infoFrom, infoTo, dir);
        std::printf("%-46s ours %9.3f s    curl %9.3f s    ratio %.2f (curl over ours)\n",
                    "config.get at 100 ms vs curl, same requests", get.seconds, curlGet, curlGet / get.seconds);
        std::printf("%-46s ours %9.3f s    curl %9.3f s    ratio %.2f (curl over ours)\n",
                    "get_info at 100 ms vs curl, same requests", info.seconds, curlInfo, curlInfo / info.seconds);

        device.SetMode("{}");
        double ours = 1e9, peer = 1e9;
        for (int round = 0; round < 5; ++round) {
            const size_t from = device.LogLines().size();
            const Timed t = Measure(device, [&] { return service->ConfigGetImpl(Json::Value(), &out); });
            ours = std::min(ours, t.seconds);
            peer = std::min(peer, CurlSameSequence(device, from, device.LogLines().size(), dir));
        }
        ok &= Report("config.get without delay vs curl, same requests", ours * 1000, peer * 1000, "ms", peer / ours,
                     1.0);
        service.reset();
    }

    {
        const long rssBefore = StatusField("VmRSS");
        const long threadsBefore = StatusField("Threads");
        const int services = 1000, relays = 200, ports = 2;
        std::vector<boost::shared_ptr<cc_cdi::Service>> made;
        for (int i = 0; i < services; ++i) {
            auto service = MakeService(bus, 1);
            service->PostCb([] {});  // a context's thread starts with its first message
            made.push_back(service);
        }
        for (int i = 0; i < relays; ++i) {
            utils::PropertyMap reg;
            reg.SetValue("msgBus", bus);
            reg.SetValue("schemes", std::string("onvif_relay_outputs"));
            Json::Value desc;
            for (int p = 0; p < ports; ++p) desc["ports"]["R" + std::to_string(p)] = Json::Value(Json::objectValue);
            reg.SetValue("feature_desc", desc);
            const onvif_utils::OnvifConnectParams connection("admin", "secret", "http://127.0.0.1:1/onvif/device_service");
            made.push_back(cc_cdi::MakeServicePtr(new cdi_onvif::OnvifRelayOutputs(connection, reg)));
            made.back()->AnnounceCaps();
        }
        // Every context has run its first message once the count stops growing.
        long seen = -1;
        while (StatusField("Threads") != seen) {
            seen = StatusField("Threads");
            usleep(200000);
        }
        const double perService = double(StatusField("VmRSS") - rssBefore) / (services + relays);
        const long threads = StatusField("Threads") - threadsBefore;
        ok &= Report("resident memory per service (1,000 + 200 relays)", perService, 128, "KiB",
                     128.0 / std::max(perService, 0.001), 1.0);
        const long expected = services + relays * ports;
        std::printf("%-46s %ld threads for %d services and %d ports (services + ports = %ld, constant %ld) %s\n",
                    "threads", threads, services, relays * ports, expected, threads - expected,
                    std::labs(threads - expected) <= 8 ? "PASS" : "FAIL");
        ok &= std::labs(threads - expected) <= 8;
    }
    bus->Stop();
    return ok ? 0 : 1;
}
