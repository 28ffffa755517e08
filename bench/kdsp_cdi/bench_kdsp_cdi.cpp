// The device service of the device protocol against peers in the same run:
//  - "config" round trips that miss the reply cache (each "config.update"
//    changes a value): the command goes through the command manager, the
//    service, the client and the scripted device, and its reply comes back
//    the same way; against a python3-msgpack client asking the same device
//    "config.set" directly (target: at least 1.0x its rate);
//  - reply-cache hits of "config.get" through the configuration handler
//    against a Json::Value copy of the same answer (target: at least 0.5x the
//    copy's rate).
// Environment: KV_BENCH_KDSP_CDI_COUNT (round trips, default 2000).
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>

#include <boost/make_shared.hpp>
#include <json/reader.h>
#include <json/writer.h>
#include <kvtest/kdsp_peer.h>
#include <kvtest/kvtest.h>

#include "bench_util.h"
#include "cc_cdi/cdi_manager.h"
#include "cc_cdi/handlers.h"
#include "cc_cdi/query_cdi_service.h"
#include "cc_cdi/service.h"
#include "cc_jsoncmd/json_cmd.h"
#include "cdi_services/cdi_services.h"
#include "kdsp/client.h"
#include "utils/json_persistent_storage.h"
#include "utils/mbus/msgbus.h"

namespace {

const char* kPython = "/usr/bin/python3";

[[noreturn]] void Fail(const std::string& why) { throw std::runtime_error(why); }

const char* const kAnswer = R"([{"name": "streams/0/fps", "value": 25}, {"name": "streams/0/resolution",
    "value": "1920x1080"}, {"name": "general/name", "value": "bench camera"}, {"name": "microphone/enabled",
    "value": true}, {"name": "general/timezone", "value": "Europe/Berlin"}])";

std::string DeviceScript() {
    return std::string(R"({"quiet": true, "methods": {"config.get": {}, "config.set": {}}, "replies": {
        "config.get": {"inline": true, "reply": )") + kAnswer + R"(},
        "config.set": {"inline": true, "reply": [{"name": "streams/0/fps", "value": 1}]}}})";
}

Json::Value ParseJson(const std::string& text) {
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    Json::Value v;
    std::string errors;
    if (!r->parse(text.data(), text.data() + text.size(), &v, &errors)) Fail("bad JSON: " + errors);
    return v;
}

// A JSON command client of the bus, as the transports are: one command at a
// time, each reply awaited. A batch runs inside the client's own context:
// the handler that takes a reply posts the next command, so a round trip
// has no thread hop of the benchmark's own (the python client's loop has
// none either); only the end of the batch wakes the caller.
class Client {
public:
    typedef std::function<Json::Value(int)> Make;
    typedef std::function<bool(const Json::Value&)> Check;

    explicit Client(const boost::shared_ptr<utils::mbus::MsgBus>& bus) : bus_(bus) {
        bus_->CreateContext("bench.client", boost::none, utils::mbus::GroupParams::kRefuse);
        sbs_ = bus_->Subscribe(
            utils::mbus::SbsParams("bench.reply", "bench.client",
                                   [this](const boost::shared_ptr<utils::mbus::Msg>& m) { return OnReply(m); }, 0),
            true);
    }
    ~Client() { sbs_.Unsubscribe(); }

    // One command; its reply.
    Json::Value Call(const Json::Value& cmd) {
        return Run(1, [&cmd](int) { return cmd; }, Check());
    }

    // `count` commands made by make(0..count-1) one after another; every
    // reply must pass `check` (when given). The last reply.
    Json::Value Run(int count, const Make& make, const Check& check) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            make_ = make;
            check_ = check;
            count_ = count;
            next_ = 1;
            done_ = false;
            error_.clear();
        }
        Post(make(0));
        std::unique_lock<std::mutex> lock(mutex_);
        if (!cond_.wait_for(lock, std::chrono::seconds(10 + count / 100), [this] { return done_; }))
            Fail("no reply to a command");
        if (!error_.empty()) Fail(error_);
        return reply_;
    }

private:
    void Post(const Json::Value& cmd) {
        bus_->Post(cc_msg::MakeRunJsonCmdMsg("bench.reply", cmd), utils::mbus::MsgParams());
    }

    // On the client's context; the batch's fields change only while no
    // command of it is in flight.
    utils::mbus::HandlerResult OnReply(const boost::shared_ptr<utils::mbus::Msg>& m) {
        const Json::Value reply = m->GetJsonData();
        std::string error;
        if (check_ && !check_(reply)) error = "a bad reply: " + Json::FastWriter().write(reply);
        if (error.empty() && next_ < count_) {
            Post(make_(next_++));
            return utils::mbus::kKeepSubscription;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            reply_ = reply;
            error_ = error;
            done_ = true;
        }
        cond_.notify_one();  // after the unlock: the woken caller does not block on the lock again
        return utils::mbus::kKeepSubscription;
    }

    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    utils::mbus::SbsId sbs_;
    std::mutex mutex_;
    std::condition_variable cond_;
    Make make_;
    Check check_;
    int count_ = 0;
    int next_ = 0;
    bool done_ = false;
    std::string error_;
    Json::Value reply_;
};

void Verdict(const char* what, double ratio, double target) {
    std::printf("%s: %.2f (target >= %.2f: %s)\n", what, ratio, target, ratio >= target ? "met" : "NOT met");
}

const int kStream = 7;

Json::Value UpdateCmd(int value) {
    Json::Value cmd(Json::objectValue);
    cmd["cmd"] = "config.update";
    cmd["uid"] = "b";
    cmd["args"]["camera"] = kStream;
    Json::Value& item = cmd["args"]["config"][0];
    item["type"] = "camera";
    item["camera"] = kStream;
    item["name"] = "streams/0/fps";
    item["value"] = value;
    return cmd;
}

void RoundTrips(int count) {
    kvtest::KdspPeer peer(DeviceScript());
    auto bus = boost::make_shared<utils::mbus::MsgBus>("bench");
    auto manager = boost::make_shared<cc_cdi::CdiManager>(bus, boost::make_shared<utils::JsonPersistentStorage>());
    auto client = kdsp::Service::Create(bus);
    {
        Client c(bus);
        cc_cdi::ChannelMap channels;
        channels["0"] = cc_cdi::ChannelInfo("0", {std::to_string(kStream)}, peer.url() + "/?target=cam1&profile=0");
        utils::PropertyMap reg;
        reg.SetValue("channels", channels);
        reg.SetValue("deviceType", cc_cdi::kDeviceTypeCamera);
        reg.SetValue("schemes", std::string("kdsp"));
        reg.SetValue("name", std::string("bench"));
        reg.SetValue("cdiUrl", peer.url());
        reg.SetValue("kdspService", client);
        reg.SetValue("factory", cc_cdi::ServiceFactory(&device_db::QueryCdiService));
        bus->Post("orv.cdi.srv.reg", reg, utils::mbus::MsgParams());
        Json::Value get(Json::objectValue);
        get["cmd"] = "config.get";
        get["uid"] = "g";
        get["args"]["camera"] = kStream;
        Json::Value got;
        if (!kvtest::WaitUntil(
                [&] {
                    got = c.Call(get);
                    return got["args"]["config"].size() == 5;
                },
                std::chrono::seconds(30), std::chrono::milliseconds(100)))
            Fail("the device's configuration never came: " + Json::FastWriter().write(got));
        const auto isConfig = [](const Json::Value& r) { return r["args"]["config"].isArray(); };
        {
            const auto g0 = bench::Clock::now();
            c.Run(500, [&get](int) { return get; }, isConfig);
            std::printf("config.get from the cache through the manager: %.1f us\n", bench::SecondsSince(g0) / 500 * 1e6);
        }
        c.Run(100, [](int i) { return UpdateCmd(1000 + i); }, isConfig);
        // Every update changes the value, never to the 1 that the device
        // answers and the cache keeps: each one misses the cache.
        const auto t0 = bench::Clock::now();
        c.Run(count, [](int i) { return UpdateCmd(2 + i); }, isConfig);
        const double ours = bench::SecondsSince(t0) / count * 1e6;
        Json::Value args(Json::objectValue);
        args["target"] = "cam1";
        args["config"] = UpdateCmd(5)["args"]["config"];
        Json::FastWriter writer;
        writer.omitEndingLineFeed();
        int status = 0;
        const std::string out = bench::Shell(std::string(kPython) + " " + kvtest::SourceDir() +
                                                 "/bench/kdsp/kdsp_rt_client.py " + std::to_string(peer.port()) + " " +
                                                 std::to_string(count) + " config.set '" + writer.write(args) + "' 2>&1",
                                             &status);
        if (status != 0) Fail("the python client failed: " + out);
        const double python = std::atof(out.c_str());
        std::printf("config round trip, cache missed: manager+service+client %.1f us (%.0f/s), python3-msgpack "
                    "client %.1f us (%.0f/s), %d each\n",
                    ours, 1e6 / ours, python, 1e6 / python, count);
        Verdict("config round trips: rate ours/python", python / ours, 1.0);
    }
    manager->Stop();
    client->Stop();
    bus->Stop();
}

void CacheHits(int count) {
    kvtest::KdspPeer peer(DeviceScript());
    auto bus = boost::make_shared<utils::mbus::MsgBus>("bench.cache");
    auto client = kdsp::Service::Create(bus);
    const Json::Value answer = ParseJson(kAnswer);
    {
        cc_cdi::ChannelMap channels;
        channels["0"] = cc_cdi::ChannelInfo("0", {std::to_string(kStream)}, peer.url() + "/?target=cam1&profile=0");
        utils::PropertyMap reg;
        reg.SetValue("channels", channels);
        reg.SetValue("name", std::string("bench"));
        reg.SetValue("cdiUrl", peer.url());
        reg.SetValue("kdspService", client);
        reg.SetValue("msgBus", bus);
        device_db::Error_t error = 0;
        boost::shared_ptr<cc_cdi::Service> service = device_db::QueryKdspCdiService(reg, &error);
        if (!service) Fail("no service");
        service->UpdateCache("config", std::to_string(kStream), answer);
        auto meta = boost::make_shared<cc_cdi::CmdMeta>("config", std::to_string(kStream), service, true, false,
                                                        boost::none);
        cc_cdi::ConfigHandler handler([](const cc_cdi::CmdData&) { Fail("the cache missed"); }, {});
        Json::Value get(Json::objectValue);
        get["cmd"] = "config.get";
        get["args"]["camera"] = kStream;
        Json::Value out;
        size_t sink = 0;
        const cc_cdi::ResultCallback take = [&out](const cc_cdi::ResultRef& r) { r.Take(&out); };
        const cc_cdi::CmdData cmd(std::to_string(kStream), get, take, meta, "cam1");
        auto hit = [&] {
            cc_cdi::CmdData c;
            c.id = cmd.id;
            c.cmd = cmd.cmd;
            c.callback = take;
            c.meta = cmd.meta;
            handler.Process(c);
            sink += out.size();
        };
        for (int i = 0; i < 1000; ++i) hit();
        auto t0 = bench::Clock::now();
        for (int i = 0; i < count; ++i) hit();
        const double hits = bench::SecondsSince(t0) / count * 1e6;
        t0 = bench::Clock::now();
        for (int i = 0; i < count; ++i) {
            Json::Value copy = answer;
            sink += copy.size();
        }
        const double copies = bench::SecondsSince(t0) / count * 1e6;
        std::printf("config cache hit: handler %.2f us, Json::Value copy of the answer %.2f us (%d each, %zu)\n", hits,
                    copies, count, sink % 10);
        Verdict("config cache hits: rate hits/copies", copies / hits, 0.5);
    }
    client->Stop();
    bus->Stop();
}

}  // namespace

int main() {
    try {
        if (cdi_services::RegisteredFactories() == 0) return 1;  // keeps the device services linked
        const char* n = std::getenv("KV_BENCH_KDSP_CDI_COUNT");
        const int count = n && std::atoi(n) > 0 ? std::atoi(n) : 2000;
        RoundTrips(count);
        CacheHits(count * 50);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_kdsp_cdi: %s\n", e.what());
        return 1;
    }
    return 0;
}
