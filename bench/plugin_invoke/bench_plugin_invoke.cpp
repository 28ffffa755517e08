// "invoke" of a command-line plug-in through the command manager, the plug-in
// device service and the reply, in calls per second, against python3 running
// the same command with subprocess.run(["sh", "-c", ...]) in a loop, in the
// same run (target: 1.2 times or more). Also 10,000 found devices made into
// discovery replies against Json::FastWriter of the same array (target: 0.8
// times or more).
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>
#include <json/writer.h>

#include "../common/bench_util.h"
#include "cc_cdi/cdi_manager.h"
#include "cc_cdi/discovery/commands.h"
#include "cc_jsoncmd/CcMessages.h"
#include "cc_jsoncmd/json_cmd.h"
#include "plugins2/plugin.h"
#include "utils/json_persistent_storage.h"
#include "utils/mbus/msgbus.h"
#include "utils/popen.h"

namespace {

const char* const kCommand = "printf 'hello %s' %1%";
const int kCalls = 400;

// descriptor: the plug-in file "greet.json".
double InvokeRate(const std::string& descriptor) {
    auto bus = boost::make_shared<utils::mbus::MsgBus>("bench.plugins");
    auto manager = boost::make_shared<cc_cdi::CdiManager>(bus, boost::make_shared<utils::JsonPersistentStorage>());
    char dir[] = "/tmp/bench_plugins_XXXXXX";
    if (!mkdtemp(dir)) return 0;
    ::chmod(dir, 0755);
    const std::string file = std::string(dir) + "/greet.json";
    FILE* f = fopen(file.c_str(), "w");
    fputs(descriptor.c_str(), f);
    fclose(f);
    auto plugins = std::make_shared<Koravel::Plugin::Manager>();
    Koravel::Plugin::LoadPluginsFromDirectory(dir, "", "", plugins.get());
    plugins->RegisterAsCdiService(bus);
    while (!bus->HasSubscriber(cc_msg::MakeRunJsonCmdMsgType("invoke"))) std::this_thread::yield();

    bus->CreateContext("bench.client", boost::none, utils::mbus::GroupParams::kRefuse);
    std::mutex m;
    std::condition_variable cv;
    int done = 0;
    utils::mbus::SbsId sbs = bus->Subscribe(utils::mbus::SbsParams("bench.reply", "bench.client",
                                                                   [&](const boost::shared_ptr<utils::mbus::Msg>&) {
                                                                       std::lock_guard<std::mutex> l(m);
                                                                       ++done;
                                                                       cv.notify_all();
                                                                       return utils::mbus::kKeepSubscription;
                                                                   },
                                                                   0),
                                            true);
    const bench::Clock::time_point start = bench::Clock::now();
    for (int i = 0; i < kCalls; ++i) {
        Json::Value cmd(Json::objectValue);
        cmd["cmd"] = "invoke";
        cmd["uid"] = std::to_string(i);
        cmd["origin"] = "http";
        cmd["args"]["plugin"] = "greet";
        cmd["args"]["method"] = "GET";
        cmd["args"]["need_reply"] = true;
        cmd["args"]["args"]["who"] = "bench";
        bus->Post(cc_msg::MakeRunJsonCmdMsg("bench.reply", cmd), utils::mbus::MsgParams());
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return done > i; });
    }
    const double rate = kCalls / bench::SecondsSince(start);
    sbs.Unsubscribe();
    manager->Stop();
    manager.reset();
    bus->Stop();
    ::unlink(file.c_str());
    ::rmdir(dir);
    return rate;
}

// The process runner alone, with the command line the plug-in makes: what
// the command manager, the service and the reply add is the difference.
double RunnerRate() {
    const std::vector<std::string> argv = {"/bin/sh", "-c", "printf 'hello %s' 'bench'"};
    const bench::Clock::time_point start = bench::Clock::now();
    for (int i = 0; i < kCalls; ++i) {
        int status = -1;
        std::string output;
        utils::ProcessOpen(argv, std::string(), &status, &output, 1 << 20, 5000, false);
    }
    return kCalls / bench::SecondsSince(start);
}

double PythonRate() {
    const std::string script = "import subprocess,time\n"
                               "n=" + std::to_string(kCalls) + "\n"
                               "t=time.monotonic()\n"
                               "for i in range(n): subprocess.run(['sh','-c',\"printf 'hello %s' 'bench'\"],"
                               "capture_output=True,stdin=subprocess.DEVNULL)\n"
                               "print(n/(time.monotonic()-t))\n";
    const std::string out = bench::Shell("python3 -c \"$(cat <<'PYEOF'\n" + script + "PYEOF\n)\"");
    return std::atof(out.c_str());
}

void DiscoveryReplies() {
    cc_discovery::Discovery::DeviceLists lists(1);
    for (int i = 0; i < 10000; ++i) {
        discovery::BasicDevice d;
        d.discovery = {"OnvifDiscovery"};
        d.ipAddr = "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256);
        d.deviceName = "Camera " + std::to_string(i);
        d.deviceType = "NVT";
        d.httpPort = 80;
        d.manuf = "Maker";
        d.model = "M-" + std::to_string(i % 7);
        d.serialNo = "SN" + std::to_string(i);
        lists[0].push_back(d);
    }
    const Json::Value result = cc_discovery::MakeResult(lists);
    auto bus = boost::make_shared<utils::mbus::MsgBus>("bench.discovery");
    bus->CreateContext("bench.client", boost::none, utils::mbus::GroupParams::kRefuse);
    std::atomic<int> replies{0};
    utils::mbus::SbsId sbs = bus->Subscribe(utils::mbus::SbsParams("bench.disc.reply", "bench.client",
                                                                   [&](const boost::shared_ptr<utils::mbus::Msg>&) {
                                                                       ++replies;
                                                                       return utils::mbus::kKeepSubscription;
                                                                   },
                                                                   0),
                                            true);
    // The replies are made from the result as the handler receives it; the
    // result is built on the search's worker (timed on its own).
    const int rounds = 20;
    double seconds = 0, building = 0;
    for (int r = 0; r < rounds; ++r) {
        std::deque<cc_jsoncmd::Request> queue{cc_jsoncmd::Request("bench.disc.reply", "u")};
        bench::Clock::time_point t = bench::Clock::now();
        Json::Value copy = cc_discovery::MakeResult(lists);
        building += bench::SecondsSince(t);
        t = bench::Clock::now();
        cc_discovery::DiscoveryCommandHandler::SendReplies(*bus, queue, std::move(copy));
        seconds += bench::SecondsSince(t);
    }
    const double ours = rounds / seconds;
    bench::Clock::time_point start = bench::Clock::now();
    size_t bytes = 0;
    for (int r = 0; r < rounds; ++r) bytes += Json::FastWriter().write(result["result"]).size();
    const double writer = rounds / bench::SecondsSince(start);
    while (replies.load() < rounds * 79) std::this_thread::yield();
    sbs.Unsubscribe();
    bus->Stop();
    std::printf("discovery replies of 10,000 devices: %.1f/s, Json::FastWriter of the array: %.1f/s (%zu bytes), "
                "ratio %.2f (target >= 0.8); the result object itself: %.1f/s\n",
                ours, writer, bytes / rounds, ours / writer, rounds / building);
}

}  // namespace

int main() {
    char cli[256];
    std::snprintf(cli, sizeof(cli),
                  "{\"type\": \"cli\", \"methods\": {\"GET\": {\"command\": \"%s\", \"args\": [\"who\"]}}}",
                  kCommand);
    const double ours = InvokeRate(cli);
    const double python = PythonRate();
    std::printf("invoke of a cli plug-in: %.1f calls/s, python3 subprocess.run: %.1f calls/s, ratio %.2f "
                "(target >= 1.2)\n",
                ours, python, python > 0 ? ours / python : 0.0);
    const double runner = RunnerRate();
    std::printf("the process runner alone (utils::ProcessOpen): %.1f calls/s, ratio to python3 %.2f\n", runner,
                python > 0 ? runner / python : 0.0);
    // The same path with no process: what the manager, the service and the
    // reply cost on their own.
    std::printf("invoke of a stub plug-in: %.1f calls/s\n", InvokeRate("{\"type\": \"stub\"}"));
    DiscoveryReplies();
    return 0;
}
