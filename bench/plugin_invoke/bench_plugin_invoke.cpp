// "invoke" of a command-line plug-in through the command manager, the plug-in
// device service and the reply, in calls per second, against python3 running
// the same command with subprocess.run(["sh", "-c", ...]) in a loop, in the
// same run (target: 1.2 times or more). Also 10,000 found devices made into
// discovery replies against Json::FastWriter of the same array (target: 0.8
// times or more).
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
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
// What each reply's result holds: the command's output, or the empty answer
// of the stub plug-in (which has no process).
const char* const kOutput = "hello bench";
const char* const kStub = "{\"type\": \"stub\"}";
const char* const kStubOutput = "\"\"";
int kCalls = 400;

// Where one "invoke" spends its time, hop by hop: each call's times in
// microseconds from the post; medians and means are printed at the end.
struct HopTimes {
    std::vector<double> start, end, reply;
};

// Stands in front of the loaded plug-in and notes when the service runs it
// and when it has answered.
class TimedPlugin : public Koravel::Plugin::AbstractPlugin {
public:
    TimedPlugin(std::shared_ptr<Koravel::Plugin::AbstractPlugin> inner, const bench::Clock::time_point* posted,
                HopTimes* hops)
        : inner_(std::move(inner)), posted_(posted), hops_(hops) {}
    bool run(const std::string& method, const Json::Value& args, std::string* reply) override {
        hops_->start.push_back(Micros());
        const bool ok = inner_->run(method, args, reply);
        hops_->end.push_back(Micros());
        return ok;
    }

private:
    double Micros() const { return bench::SecondsSince(*posted_) * 1e6; }

    std::shared_ptr<Koravel::Plugin::AbstractPlugin> inner_;
    const bench::Clock::time_point* posted_;
    HopTimes* hops_;
};

// CPU milliseconds per call: the calling process's own (every thread) and
// its children's.
struct CallCpu {
    double own = 0, children = 0;
};

double ChildrenCpu() {
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    return bench::Cpu(r);
}

// Starts counting at construction; Stop fills *out (when given).
class CpuSpan {
public:
    explicit CpuSpan(CallCpu* out) : out_(out), own_(bench::SelfCpu()), children_(ChildrenCpu()) {}
    void Stop() {
        if (!out_) return;
        out_->own = (bench::SelfCpu() - own_) * 1000 / kCalls;
        out_->children = (ChildrenCpu() - children_) * 1000 / kCalls;
    }

private:
    CallCpu* out_;
    double own_, children_;
};

double Mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return v.empty() ? 0 : sum / v.size();
}

// A JSON command client of the bus, as the transports are: one "invoke" at
// a time, each reply awaited. The calls run inside the client's own
// context: the handler that takes a reply posts the next call, so a call has
// no thread hop of the benchmark's own (the python loop has none either);
// only the last reply wakes the caller.
class InvokeClient {
public:
    // expect: text every reply's result must hold. hops and between as for
    // InvokeRate.
    InvokeClient(const boost::shared_ptr<utils::mbus::MsgBus>& bus, std::string expect, HopTimes* hops,
                 std::function<void()> between, bench::Clock::time_point* posted)
        : bus_(bus), expect_(std::move(expect)), hops_(hops), between_(std::move(between)), posted_(posted) {
        bus_->CreateContext("bench.client", boost::none, utils::mbus::GroupParams::kRefuse);
        sbs_ = bus_->Subscribe(
            utils::mbus::SbsParams("bench.reply", "bench.client",
                                   [this](const boost::shared_ptr<utils::mbus::Msg>& m) { return OnReply(m); }, 0),
            true);
    }
    ~InvokeClient() { sbs_.Unsubscribe(); }

    // Makes `calls` calls one after another; false (with the reason on
    // standard error) when one failed or the replies stopped.
    bool Run(int calls) {
        {
            std::lock_guard<std::mutex> l(mutex_);
            calls_ = calls;
            next_ = 1;
            done_ = false;
            error_.clear();
        }
        Post(0);
        std::unique_lock<std::mutex> l(mutex_);
        if (!cond_.wait_for(l, std::chrono::seconds(30 + calls / 50), [this] { return done_; }))
            error_ = "no reply to a call";
        if (!error_.empty()) std::fprintf(stderr, "invoke: %s\n", error_.c_str());
        return error_.empty();
    }

private:
    void Post(int i) {
        Json::Value cmd(Json::objectValue);
        cmd["cmd"] = "invoke";
        cmd["uid"] = std::to_string(i);
        cmd["origin"] = "http";
        cmd["args"]["plugin"] = "greet";
        cmd["args"]["method"] = "GET";
        cmd["args"]["need_reply"] = true;
        cmd["args"]["args"]["who"] = "bench";
        *posted_ = bench::Clock::now();
        bus_->Post(cc_msg::MakeRunJsonCmdMsg("bench.reply", cmd), utils::mbus::MsgParams());
    }

    // On the client's context; the run's fields change only while no call
    // of it is in flight.
    utils::mbus::HandlerResult OnReply(const boost::shared_ptr<utils::mbus::Msg>& m) {
        if (hops_) hops_->reply.push_back(bench::SecondsSince(*posted_) * 1e6);
        const Json::Value& reply = m->GetJsonData();
        const Json::Value& args = reply["args"];
        std::string error;
        if (!args["success"].asBool() || args["result"].asString().find(expect_) == std::string::npos)
            error = "a bad reply: " + Json::FastWriter().write(reply);
        if (error.empty() && next_ < calls_) {
            if (between_) between_();
            Post(next_++);
            return utils::mbus::kKeepSubscription;
        }
        {
            std::lock_guard<std::mutex> l(mutex_);
            error_ = error;
            done_ = true;
        }
        cond_.notify_one();  // after the unlock: the woken caller does not block on the lock again
        return utils::mbus::kKeepSubscription;
    }

    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    const std::string expect_;
    HopTimes* hops_;
    const std::function<void()> between_;
    bench::Clock::time_point* posted_;
    utils::mbus::SbsId sbs_;
    std::mutex mutex_;
    std::condition_variable cond_;
    int calls_ = 0, next_ = 0;
    bool done_ = false;
    std::string error_;
};

// descriptor: the plug-in file "greet.json"; expect: what each reply's
// result holds.
// hops: when given, each call's hop times.
// between: when given, runs after each call on the client's context (then
// the rate means nothing).
// cpu: when given, the CPU time per call.
// 0 when a call failed.
double InvokeRate(const std::string& descriptor, const std::string& expect, HopTimes* hops = nullptr,
                  const std::function<void()>& between = nullptr, CallCpu* cpu = nullptr) {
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
    bench::Clock::time_point posted;
    if (hops)
        plugins->registerPlugin("greet",
                                std::make_shared<TimedPlugin>(plugins->getPlugin("greet"), &posted, hops));
    plugins->RegisterAsCdiService(bus);
    while (!bus->HasSubscriber(cc_msg::MakeRunJsonCmdMsgType("invoke"))) std::this_thread::yield();

    double rate = 0;
    {
        InvokeClient client(bus, expect, hops, between, &posted);
        CpuSpan span(cpu);
        const bench::Clock::time_point start = bench::Clock::now();
        if (client.Run(kCalls)) rate = kCalls / bench::SecondsSince(start);
        span.Stop();
    }
    manager->Stop();
    manager.reset();
    bus->Stop();
    ::unlink(file.c_str());
    ::rmdir(dir);
    return rate;
}

// The process runner alone, with the command line the plug-in makes: what
// the command manager, the service and the reply add is the difference.
double RunnerRate(CallCpu* cpu = nullptr) {
    const std::vector<std::string> argv = {"/bin/sh", "-c", "printf 'hello %s' 'bench'"};
    CpuSpan span(cpu);
    const bench::Clock::time_point start = bench::Clock::now();
    for (int i = 0; i < kCalls; ++i) {
        int status = -1;
        std::string output;
        utils::ProcessOpen(argv, std::string(), &status, &output, 1 << 20, 5000, false);
    }
    const double rate = kCalls / bench::SecondsSince(start);
    span.Stop();
    return rate;
}

// The process runner behind thread hand-offs alone, to tell what a hand-off
// costs around a process from what the manager, the service and the reply
// cost: each call is passed on by condition variables through `hops`
// threads, the last one runs the command and hands the call straight back
// to the caller. 0 hops: the runner loops on a thread of its own.
double HandoffRate(int hops, CallCpu* cpu = nullptr) {
    const std::vector<std::string> argv = {"/bin/sh", "-c", "printf 'hello %s' 'bench'"};
    auto run = [&argv] {
        int status = -1;
        std::string output;
        utils::ProcessOpen(argv, std::string(), &status, &output, 1 << 20, 5000, false);
    };
    // Stage 0 is the caller; each stage counts the calls handed to it.
    struct Stage {
        std::mutex m;
        std::condition_variable c;
        int handed = 0;
    };
    std::vector<Stage> stages(hops + 1);
    auto hand = [&stages](int to) {
        {
            std::lock_guard<std::mutex> l(stages[to].m);
            ++stages[to].handed;
        }
        stages[to].c.notify_one();
    };
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int i = 1; i <= hops; ++i)
        threads.emplace_back([&, i] {
            for (int seen = 0;; ++seen) {
                {
                    std::unique_lock<std::mutex> l(stages[i].m);
                    stages[i].c.wait(l, [&] { return stages[i].handed > seen || stop; });
                    if (stop) return;
                }
                if (i == hops) run();
                hand(i == hops ? 0 : i + 1);
            }
        });
    CpuSpan span(cpu);
    const bench::Clock::time_point start = bench::Clock::now();
    if (hops == 0) {
        std::thread t([&] {
            for (int k = 0; k < kCalls; ++k) run();
        });
        t.join();
    } else {
        for (int k = 0; k < kCalls; ++k) {
            hand(1);
            std::unique_lock<std::mutex> l(stages[0].m);
            stages[0].c.wait(l, [&] { return stages[0].handed > k; });
        }
    }
    const double rate = kCalls / bench::SecondsSince(start);
    span.Stop();
    stop = true;
    for (int i = 1; i <= hops; ++i) {
        // Taken once so that no stage is between its test and its wait.
        { std::lock_guard<std::mutex> l(stages[i].m); }
        stages[i].c.notify_one();
    }
    for (std::thread& t : threads) t.join();
    return rate;
}

// python3's rate; cpu: its own and its children's CPU per call, as it
// counts them around its loop.
double PythonRate(CallCpu* cpu = nullptr) {
    const std::string script = "import os,subprocess,time\n"
                               "n=" + std::to_string(kCalls) + "\n"
                               "c=os.times()\n"
                               "t=time.monotonic()\n"
                               "for i in range(n): subprocess.run(['sh','-c',\"printf 'hello %s' 'bench'\"],"
                               "capture_output=True,stdin=subprocess.DEVNULL)\n"
                               "r=n/(time.monotonic()-t)\n"
                               "d=os.times()\n"
                               "print(r,(d.user+d.system-c.user-c.system)*1000/n,"
                               "(d.children_user+d.children_system-c.children_user-c.children_system)*1000/n)\n";
    const std::string out = bench::Shell("python3 -c \"$(cat <<'PYEOF'\n" + script + "PYEOF\n)\"");
    double rate = 0;
    CallCpu own;
    if (std::sscanf(out.c_str(), "%lf %lf %lf", &rate, &own.own, &own.children) < 1) return 0;
    if (cpu) *cpu = own;
    return rate;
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

// No argument: every row. One row alone (for tracing and profiling):
// "invoke", "python", "runner", "handoffs<N>" (the runner behind N thread
// hand-offs), "gap<microseconds>" (invoke with that pause between the
// calls), "stub" or "discovery", then the number of calls; "hops" and
// "stub-hops" time each hop of a call, with the process runner alone run
// between the calls.
int main(int argc, char** argv) {
    const std::string row = argc > 1 ? argv[1] : "";
    if (argc > 2 && std::atoi(argv[2]) > 0) kCalls = std::atoi(argv[2]);
    char cli[256];
    std::snprintf(cli, sizeof(cli),
                  "{\"type\": \"cli\", \"methods\": {\"GET\": {\"command\": \"%s\", \"args\": [\"who\"]}}}",
                  kCommand);
    if (!row.empty()) {
        if (row == "discovery") {
            DiscoveryReplies();
            return 0;
        }
        if (row == "hops" || row == "stub-hops") {
            HopTimes hops;
            // The runner alone between the calls, so that both see the same
            // load.
            std::vector<double> alone;
            const std::vector<std::string> command = {"/bin/sh", "-c", "printf 'hello %s' 'bench'"};
            InvokeRate(row == "hops" ? cli : kStub, row == "hops" ? kOutput : kStubOutput, &hops, [&] {
                const bench::Clock::time_point t = bench::Clock::now();
                int status = -1;
                std::string output;
                utils::ProcessOpen(command, std::string(), &status, &output, 1 << 20, 5000, false);
                alone.push_back(bench::SecondsSince(t) * 1e6);
            });
            std::printf("the runner alone between the calls, median (mean) %.0f (%.0f) us\n", bench::Median(alone),
                        Mean(alone));
            std::vector<double> request, run, reply, outside;
            for (size_t i = 0; i < hops.reply.size() && i < hops.start.size() && i < hops.end.size(); ++i) {
                request.push_back(hops.start[i]);
                run.push_back(hops.end[i] - hops.start[i]);
                reply.push_back(hops.reply[i] - hops.end[i]);
                outside.push_back(hops.reply[i] - (hops.end[i] - hops.start[i]));
            }
            std::printf("%s, median (mean) in us: post to plug-in %.0f (%.0f), plug-in run %.0f (%.0f), plug-in end "
                        "to the reply's handler %.0f (%.0f), whole call %.0f (%.0f), whole call less the run %.0f "
                        "(%.0f)\n",
                        row.c_str(), bench::Median(request), Mean(request), bench::Median(run), Mean(run),
                        bench::Median(reply), Mean(reply), bench::Median(hops.reply), Mean(hops.reply),
                        bench::Median(outside), Mean(outside));
            return 0;
        }
        CallCpu cpu;
        double rate = 0;
        if (row == "invoke")
            rate = InvokeRate(cli, kOutput, nullptr, nullptr, &cpu);
        else if (row == "python")
            rate = PythonRate(&cpu);
        else if (row == "runner")
            rate = RunnerRate(&cpu);
        else if (row.compare(0, 3, "gap") == 0) {
            // The client waits this long (busy, on its own thread) before it
            // posts the next call: a rate above the tight loop's less the
            // gap means the calls slow each other down when back to back.
            const double gapUs = std::atof(row.c_str() + 3);
            rate = InvokeRate(cli, kOutput, nullptr, [gapUs] {
                const bench::Clock::time_point t = bench::Clock::now();
                while (bench::SecondsSince(t) * 1e6 < gapUs) {
                }
            }, &cpu);
            if (rate > 0) std::printf("%s: %.3f ms a call less the gap\n", row.c_str(), 1000 / rate - gapUs / 1000);
        } else if (row.compare(0, 8, "handoffs") == 0)
            rate = HandoffRate(std::atoi(row.c_str() + 8), &cpu);
        else if (row == "stub")
            rate = InvokeRate(kStub, kStubOutput, nullptr, nullptr, &cpu);
        else {
            std::fprintf(stderr,
                         "usage: %s [invoke|python|runner|handoffs<N>|gap<us>|stub|hops|stub-hops|discovery "
                         "[calls]]\n",
                         argv[0]);
            return 2;
        }
        std::printf("%s: %.1f calls/s, CPU per call %.3f ms own and %.3f ms in children\n", row.c_str(), rate,
                    cpu.own, cpu.children);
        return 0;
    }
    CallCpu oursCpu, pythonCpu, runnerCpu;
    const double ours = InvokeRate(cli, kOutput, nullptr, nullptr, &oursCpu);
    const double python = PythonRate(&pythonCpu);
    std::printf("invoke of a cli plug-in: %.1f calls/s, python3 subprocess.run: %.1f calls/s, ratio %.2f "
                "(target >= 1.2)\n",
                ours, python, python > 0 ? ours / python : 0.0);
    const double runner = RunnerRate(&runnerCpu);
    std::printf("the process runner alone (utils::ProcessOpen): %.1f calls/s, ratio to python3 %.2f\n", runner,
                python > 0 ? runner / python : 0.0);
    // What the child costs is the same on each side: the wall time per call
    // less the children's CPU time is what each side adds.
    auto line = [](const char* name, double rate, const CallCpu& cpu) {
        const double ms = rate > 0 ? 1000 / rate : 0;
        std::printf("  %s: %.3f ms a call, CPU %.3f ms own and %.3f ms in children, wall less children %.3f ms\n",
                    name, ms, cpu.own, cpu.children, ms - cpu.children);
    };
    line("invoke", ours, oursCpu);
    line("python3", python, pythonCpu);
    line("runner", runner, runnerCpu);
    // By CPU time, a caller that cost nothing would stand this far above
    // python3: its own CPU per call over its child's.
    if (pythonCpu.children > 0)
        std::printf("  python3's CPU per call over its child's: %.2f (what a caller costing nothing would reach)\n",
                    (pythonCpu.own + pythonCpu.children) / pythonCpu.children);
    // The same path with no process: what the manager, the service and the
    // reply cost on their own.
    std::printf("invoke of a stub plug-in: %.1f calls/s\n", InvokeRate(kStub, kStubOutput));
    DiscoveryReplies();
    return 0;
}
