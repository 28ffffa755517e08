// Device commands through the command manager, a device service and the
// reply, against bare bus round trips (a request to one context and its
// reply) in the same run: "get_info" to one service, to one of 1,000
// services holding 10,000 targets, and "config.get" merged over 16 services
// against 16 round trips.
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

#include "cc_cdi/cdi_manager.h"
#include "cc_cdi/service.h"
#include "cc_jsoncmd/json_cmd.h"
#include "utils/json_persistent_storage.h"
#include "utils/mbus/msgbus.h"

using Clock = std::chrono::steady_clock;

namespace {

const int kCommands = 100000;
const int kWindow = 64;

// Counts replies and keeps at most kWindow requests in flight.
class Window {
public:
    void Acquire() {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [this] { return inFlight_ < kWindow; });
        ++inFlight_;
    }
    void Release(int n = 1) {
        std::lock_guard<std::mutex> l(m_);
        inFlight_ -= n;
        done_ += n;
        cv_.notify_all();
    }
    void WaitDone(long n) {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [&] { return done_ >= n; });
    }
    void Reset() {
        std::lock_guard<std::mutex> l(m_);
        done_ = 0;
        inFlight_ = 0;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int inFlight_ = 0;
    long done_ = 0;
};

class BenchService : public cc_cdi::SingleCtxService {
public:
    BenchService(const utils::PropertyMap& s, std::vector<cc_cdi::Id> ids, bool config)
        : SingleCtxService(s), ids_(std::move(ids)), config_(config) {}

protected:
    void OnCapsRequested() override {
        cc_cdi::ServiceCaps caps;
        const std::string name = config_ ? "config" : "get_info";
        auto meta = boost::make_shared<cc_cdi::CmdMeta>(name, ids_[0], shared_from_this(), false, true, boost::none);
        meta->ids = ids_;
        caps.cmds[name] = meta;
        SendCaps(caps);
    }
    void OnCmd(const cc_cdi::CmdData& cmd) override {
        Json::Value reply;
        if (config_) {
            reply = Json::Value(Json::arrayValue);
            Json::Value item(Json::objectValue);
            item["name"] = "fps";
            item["value"] = 25;
            reply.append(item);
        } else {
            reply = cmd.cmd;
            reply["cmd"] = "get_info.reply";
            reply["args"]["model"] = "bench";
        }
        cmd.callback(cc_cdi::ResultRef(cc_cdi::kErrorNone, &reply, true));
    }

private:
    std::vector<cc_cdi::Id> ids_;
    bool config_;
};

struct Setup {
    Setup()
        : bus(boost::make_shared<utils::mbus::MsgBus>("bench")),
          manager(boost::make_shared<cc_cdi::CdiManager>(bus, boost::make_shared<utils::JsonPersistentStorage>())) {
        bus->CreateContext("bench.client", boost::none, utils::mbus::GroupParams::kRefuse);
        sbs.push_back(bus->Subscribe(utils::mbus::SbsParams("bench.reply", "bench.client",
                                                            [this](const boost::shared_ptr<utils::mbus::Msg>&) {
                                                                window.Release();
                                                                return utils::mbus::kKeepSubscription;
                                                            },
                                                            0),
                                     true));
        // The bare round trip: a request to a context that answers it.
        AddResponder("bench.responder");
    }
    // A context that answers "bench.request" to the sender.
    void AddResponder(const std::string& name) {
        bus->CreateContext(name, boost::none, utils::mbus::GroupParams::kRefuse);
        sbs.push_back(bus->Subscribe(utils::mbus::SbsParams("bench.request", name,
                                                            [this](const boost::shared_ptr<utils::mbus::Msg>& m) {
                                                                Json::Value reply = m->GetJsonData();
                                                                reply["cmd"] = "get_info.reply";
                                                                bus->Post(m->GetResponseType(), std::move(reply),
                                                                          utils::mbus::MsgParams().SetAddr(
                                                                              m->GetResponseAddr()));
                                                                return utils::mbus::kKeepSubscription;
                                                            },
                                                            0),
                                     true));
    }
    ~Setup() {
        sbs.clear();
        manager->Stop();
        manager.reset();
        bus->Stop();
    }
    void AddService(std::vector<cc_cdi::Id> ids, bool config) {
        utils::PropertyMap reg;
        reg.SetValue("schemes", std::string("bench"));
        reg.SetValue("factory", cc_cdi::ServiceFactory([ids, config](const utils::PropertyMap& s) {
                         return cc_cdi::MakeServicePtr(new BenchService(s, ids, config));
                     }));
        bus->Post("orv.cdi.srv.reg", reg, utils::mbus::MsgParams());
    }
    // Commands per second: n commands, each posted as the transports do.
    double Rate(const std::string& type, const std::function<Json::Value(int)>& make, int n) {
        window.Reset();
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < n; ++i) {
            window.Acquire();
            Json::Value cmd = make(i);
            // Addressed both ways, so that neither path pays for the bus's
            // broadcast over every context.
            const utils::mbus::MsgParams params = utils::mbus::MsgParams()
                                                      .SetRespType("bench.reply")
                                                      .SetRespAddr("bench.client", "")
                                                      .SetAddr(type.empty() ? "CdiCtx" : "bench.responder", "")
                                                      .SetTimeout(-1);
            const std::string msgType = type.empty() ? cc_msg::MakeRunJsonCmdMsgType(cmd["cmd"].asString()) : type;
            bus->Post(utils::mbus::MakeMsg(msgType, std::move(cmd), params), params);
        }
        window.WaitDone(n);
        return n / std::chrono::duration<double>(Clock::now() - start).count();
    }
    void WaitRouted(const std::string& name) {
        while (!bus->HasSubscriber(cc_msg::MakeRunJsonCmdMsgType(name))) std::this_thread::yield();
    }

    boost::shared_ptr<utils::mbus::MsgBus> bus;
    boost::shared_ptr<cc_cdi::CdiManager> manager;
    std::vector<utils::mbus::SbsId> sbs;
    Window window;
};

Json::Value InfoCmd(int camera) {
    Json::Value cmd(Json::objectValue);
    cmd["cmd"] = "get_info";
    cmd["uid"] = "b";
    cmd["args"]["camera"] = camera;
    return cmd;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    double bare = 0, one = 0, many = 0, config = 0, configBare = 0;
    if (only.empty() || only == "one") {
        Setup s;
        s.AddService({"1"}, false);
        s.WaitRouted("get_info");
        s.Rate("bench.request", InfoCmd, 1000);  // warm up both paths
        s.Rate("", [](int) { return InfoCmd(1); }, 1000);
        bare = s.Rate("bench.request", InfoCmd, kCommands);
        one = s.Rate("", [](int) { return InfoCmd(1); }, kCommands);
    }
    if (only.empty() || only == "many") {
        Setup s;
        for (int svc = 0; svc < 1000; ++svc) {
            std::vector<cc_cdi::Id> ids;
            for (int t = 0; t < 10; ++t) ids.push_back(std::to_string(svc * 10 + t + 1));
            s.AddService(ids, false);
        }
        // Routed once the last service's table is taken.
        s.WaitRouted("get_info");
        Json::Value probe;
        while (!s.manager->GetInfo(utils::StreamId(10000), probe, 1000)) {}
        // The routing tables hold 10,000 targets; the commands go to one of
        // them, as in the one-service run, so that only the lookups differ.
        many = s.Rate("", [](int) { return InfoCmd(5001); }, kCommands);
    }
    if (only.empty() || only == "config") {
        Setup s;
        for (int svc = 0; svc < 16; ++svc) s.AddService({"ccid"}, true);
        s.WaitRouted("config.get");
        Json::Value get(Json::objectValue);
        get["cmd"] = "config.get";
        get["uid"] = "b";
        get["args"]["type"] = "server";
        // Every service's table taken: a reply lists 16 items.
        for (;;) {
            auto f = s.manager->RunFutureCmd<Json::Value>(get);
            f->Wait();
            if (f->HasValue() && f->GetValue()["args"]["config"].size() == 16) break;
        }
        const int n = kCommands / 16;
        config = s.Rate("", [&](int) { return get; }, n);
        // The direct way: each command asks 16 contexts of their own (one
        // per service, as the services have) and waits for the 16 answers.
        for (int r = 1; r < 16; ++r) s.AddResponder("bench.responder." + std::to_string(r));
        s.window.Reset();
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < n * 16; ++i) {
            s.window.Acquire();
            Json::Value cmd = InfoCmd(i);
            const utils::mbus::MsgParams params =
                utils::mbus::MsgParams()
                    .SetRespType("bench.reply")
                    .SetRespAddr("bench.client", "")
                    .SetAddr(i % 16 == 0 ? std::string("bench.responder") : "bench.responder." + std::to_string(i % 16),
                             "")
                    .SetTimeout(-1);
            s.bus->Post(utils::mbus::MakeMsg("bench.request", std::move(cmd), params), params);
        }
        s.window.WaitDone(static_cast<long>(n) * 16);
        configBare = n / std::chrono::duration<double>(Clock::now() - start).count();
    }
    std::printf("get_info, one service:           %10.0f commands/s; bare bus round trips %10.0f/s\n", one, bare);
    std::printf("ratio %.2f (target >= 0.6)\n", one / bare);
    std::printf("get_info, 1000 services/10000 targets: %10.0f commands/s; cost %.2f x one service (target <= 1.1)\n",
                many, one / many);
    std::printf("config.get over 16 services:     %10.0f commands/s; 16 direct round trips %10.0f/s\n", config,
                configBare);
    std::printf("ratio %.2f (target >= 0.8)\n", config / configBare);
    return 0;
}
