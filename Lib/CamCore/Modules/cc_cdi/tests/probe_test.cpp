// Probing and the device-details commands on the real bus, through the
// service registry's table with test schemes whose services answer what
// the probe command asks of them ("args"."probe"."<scheme>").
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <json/writer.h>
#include <kvtest/kvtest.h>

#include "cc_cdi/cdi_manager.h"
#include "cc_cdi/device_details.h"
#include "cc_cdi/probe_ctl.h"
#include "cc_cdi/query_cdi_service.h"
#include "cdi_test_util.h"
#include "utils/outbound_address.h"
#include "utils/stream_socket_client.h"
#include "utils/url.h"

namespace {

// The probed devices are on loopback, which a command may aim at only when
// the server's setting allows it.
const bool kDevicesOnLoopback = (utils::SetOutboundAllowedNetworks({"127.0.0.1"}), true);

// "200", "401", "429", "noargs": answers with that status (a result naming
// the scheme); "refuse"; "silent"; "throw"; "connect": talks to the device
// URL's port and answers 200 when the device sends a line, 503 when it
// cannot connect, nothing while it waits.
class ProbeService : public cc_cdi::SingleCtxService {
public:
    explicit ProbeService(const utils::PropertyMap& s) : SingleCtxService(s) {
        s.GetValue(cc_cdi::keys::kSchemes, &scheme_);
        s.GetValue(cc_cdi::keys::kCdiUrl, &url_);
    }
    ~ProbeService() override {
        if (worker_.joinable()) worker_.join();
    }
    // Made for probes only: other tests of this program register real
    // services under these schemes.
    static boost::shared_ptr<cc_cdi::Service> Make(const utils::PropertyMap& s, device_db::Error_t*) {
        bool probe = false;
        s.GetValue(cc_cdi::keys::kProbe, &probe);
        if (!probe) return boost::shared_ptr<cc_cdi::Service>();
        return cc_cdi::MakeServicePtr(new ProbeService(s));
    }
    bool Probe(const cc_cdi::CmdWithCb& cmd) override {
        const std::string what = cmd.cmd["args"]["probe"][scheme_].asString();
        if (what == "refuse" || what.empty()) return false;
        if (what == "throw") throw std::runtime_error("probe exploded");
        if (what == "silent") return true;
        if (what == "connect") {
            worker_ = std::thread([this, cmd] { Connect(cmd); });
            return true;
        }
        RequestProbe(cmd);
        return true;
    }
    void Stop() override {
        client_.Cancel();
        SingleCtxService::Stop();
    }

protected:
    void OnCmd(const cc_cdi::CmdData&) override {}
    void OnCapsRequested() override {}
    void OnProbeRequested(const cc_cdi::CmdWithCb& cmd) override {
        const std::string what = cmd.cmd["args"]["probe"][scheme_].asString();
        Json::Value reply(Json::objectValue);
        reply["cmd"] = "probe.reply";
        if (what != "noargs") {
            Json::Value& args = reply["args"];
            if (what != "nostatus") args["status"] = std::stoi(what);
            args["result"]["model"] = scheme_;
            args["result"]["cdi_scheme"] = scheme_;
            args["result"]["url"] = url_;
        }
        cmd.callback(cc_cdi::ResultRef(cc_cdi::kErrorNone, &reply, false));
    }

private:
    void Connect(const cc_cdi::CmdWithCb& cmd) {
        utils::Url url(url_, false);
        Json::Value reply(Json::objectValue);
        char c = 0;
        size_t got = 0;
        if (client_.Connect(url.Host(), url.Port(), 5000) != utils::AbstractCancellableClient::ErrNone) {
            reply["args"]["status"] = 503;
        } else if (client_.Recv(&c, 1, &got, -1) == utils::AbstractCancellableClient::ErrNone && got == 1) {
            reply["args"]["status"] = 200;
            reply["args"]["result"]["model"] = "connected";
        } else {
            return;  // cancelled: the probe has gone
        }
        cmd.callback(cc_cdi::ResultRef(cc_cdi::kErrorNone, &reply, false));
    }

    std::string scheme_, url_;
    std::thread worker_;
    utils::StreamSocketClient client_;
};

const device_db::impl::FunctionFactory kA("t_a", &ProbeService::Make);
const device_db::impl::FunctionFactory kB("t_b", &ProbeService::Make);
const device_db::impl::FunctionFactory kC("t_c", &ProbeService::Make);
const device_db::impl::FunctionFactory kD("t_d", &ProbeService::Make);
const device_db::impl::FunctionFactory kIsapi("isapi", &ProbeService::Make);
const device_db::impl::FunctionFactory kDahua("dahua", &ProbeService::Make);
const device_db::impl::FunctionFactory kLapi("lapi", &ProbeService::Make);

struct Call {
    std::string scheme;
    Json::Value value;
    cc_cdi::Error error;
};

class Probing : public ::testing::Test {
protected:
    Probing() : bus(boost::make_shared<utils::mbus::MsgBus>("probe.test")) {
        cc_cdi::InitQueryServiceFactory(&device_db::QueryCdiService);
        bus->CreateContext("probe.client", boost::none, utils::mbus::GroupParams::kRefuse);
    }
    ~Probing() override { bus->Stop(); }

    // Probes and returns the callback's calls once probing has ended.
    std::vector<Call> Probe(const Json::Value& params, const std::vector<std::string>& schemes, unsigned timeoutMs,
                            int stopAfter = -1, utils::PropertyMap settings = utils::PropertyMap()) {
        auto calls = std::make_shared<std::vector<Call>>();
        auto mutex = std::make_shared<std::mutex>();
        boost::shared_ptr<cc_cdi::ProbeCtl> ctl = cc_cdi::ProbeCtl::Create(
            params, bus, schemes,
            [calls, mutex, stopAfter](const std::string& s, const Json::Value& v, cc_cdi::Error e) {
                std::lock_guard<std::mutex> lock(*mutex);
                calls->push_back({s, v, e});
                return stopAfter < 0 || int(calls->size()) < stopAfter;
            },
            utils::mbus::Addr(), timeoutMs, settings);
        EXPECT_TRUE(ctl);
        if (!ctl) return {};
        EXPECT_TRUE(kvtest::WaitUntil([&] { return ctl->IsDone(); }, std::chrono::seconds(20)));
        std::lock_guard<std::mutex> lock(*mutex);
        return *calls;
    }
    boost::shared_ptr<utils::mbus::MsgBus> bus;
};

Json::Value Params(const std::string& probe) {
    Json::Value p = cdi_test::Parse(R"({"cmd": "device.details.poll", "args": {"host": "127.0.0.1", "port": "81",
                                       "user": "ad min", "password": "p@ss"}})");
    p["args"]["probe"] = cdi_test::Parse(probe);
    return p;
}

TEST_F(Probing, GivenSchemes_WhenProbed_ThenStrictOrderAndOneEndingCall) {
    const std::vector<Call> calls = Probe(
        Params(R"({"t_a": "200", "t_b": "refuse", "t_c": "throw", "t_d": "401"})"), {"t_a", "nope", "t_b", "t_c", "t_d"}, 0);
    ASSERT_EQ(5u, calls.size());
    EXPECT_EQ("t_a", calls[0].scheme);
    EXPECT_EQ(200, calls[0].value["args"]["status"].asInt());
    EXPECT_EQ("http://ad%20min:p%40ss@127.0.0.1:81/", calls[0].value["args"]["result"]["url"].asString());
    EXPECT_EQ("t_b", calls[1].scheme);
    EXPECT_TRUE(calls[1].value.isNull());
    EXPECT_EQ("t_c", calls[2].scheme);
    EXPECT_TRUE(calls[2].value.isNull());
    EXPECT_EQ("t_d", calls[3].scheme);
    EXPECT_EQ(401, calls[3].value["args"]["status"].asInt());
    EXPECT_EQ("", calls[4].scheme);
    EXPECT_EQ(cc_cdi::kErrorProbeExhausted, calls[4].error);
}

TEST_F(Probing, GivenCallbackSaysStopOrSilentService_WhenProbed_ThenStopOrTimeOut) {
    std::vector<Call> calls = Probe(Params(R"({"t_a": "200", "t_b": "200", "t_c": "200"})"), {"t_a", "t_b", "t_c"}, 0, 2);
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("t_b", calls[1].scheme);

    const auto start = std::chrono::steady_clock::now();
    calls = Probe(Params(R"({"t_a": "200", "t_b": "silent", "t_c": "200"})"), {"t_a", "t_b", "t_c"}, 300);
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(cc_cdi::kErrorProbeTimeout, calls[1].error);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));

    // A URL of the caller serves every scheme; a kdsp scheme keeps its name.
    utils::PropertyMap fixed;
    fixed.SetValue(cc_cdi::keys::kCdiUrl, std::string("http://10.1.1.1:1"));
    calls = Probe(Params(R"({"t_a": "200"})"), {"t_a"}, 0, -1, fixed);
    EXPECT_EQ("http://10.1.1.1:1", calls[0].value["args"]["result"]["url"].asString());
    Json::Value top = Params("{}");
    top["host"] = "127.0.0.9";
    top["use_https"] = true;
    boost::shared_ptr<cc_cdi::ProbeCtl> ctl =
        cc_cdi::ProbeCtl::Create(top, bus, {"t_a"}, [](const std::string&, const Json::Value&, cc_cdi::Error) {
            return false;
        }, utils::mbus::Addr(), 0, utils::PropertyMap());
    ASSERT_TRUE(ctl);
    utils::PropertyMap s;
    ctl->SetupSettings("t_a", s);
    EXPECT_EQ("https://127.0.0.9/", *s.GetValue<std::string>(cc_cdi::keys::kCdiUrl));
    ctl->SetupSettings("kdsp_local", s);
    EXPECT_EQ(0u, s.GetValue<std::string>(cc_cdi::keys::kCdiUrl)->find("kdsp_local:"));
    EXPECT_EQ("probe_kdsp_local", *s.GetValue<std::string>(cc_cdi::keys::kName));

    for (const Json::Value& bad : {Json::Value(Json::arrayValue), Json::Value("x"), Json::Value()})
        EXPECT_FALSE(cc_cdi::ProbeCtl::Create(bad, bus, {"t_a"}, cc_cdi::ProbeCtl::ResultCallback(), utils::mbus::Addr(), 0, {}));
    EXPECT_FALSE(cc_cdi::ProbeCtl::Create(top, bus, {}, cc_cdi::ProbeCtl::ResultCallback(), utils::mbus::Addr(), 0, {}));
    EXPECT_FALSE(cc_cdi::ProbeCtl::Create(top, bus, {"t_a"}, cc_cdi::ProbeCtl::ResultCallback(), utils::mbus::Addr("no.such.ctx", ""), 0, {}));
}

TEST_F(Probing, GivenSyncProbe_WhenRead_ThenOneItemPerAnswerAndTheEnd) {
    boost::shared_ptr<cc_cdi::SyncProbeCtl> sync = cc_cdi::SyncProbeCtl::Create(
        Params(R"({"t_a": "200", "t_b": "refuse"})"), bus, {"t_a", "t_b"}, utils::mbus::Addr(), 0, {});
    ASSERT_TRUE(sync);
    std::vector<Json::Value> items;
    Json::Value item;
    while (sync->Replies().PopFront(&item)) {
        items.push_back(item);
        if (item["error"].asInt() != 0) break;
    }
    ASSERT_EQ(3u, items.size());
    EXPECT_EQ("t_a", items[0]["scheme"].asString());
    EXPECT_TRUE(items[1]["reply"].isNull());
    EXPECT_EQ(6, items[2]["error"].asInt());
}

// ---------------------------------------------------------------- details

class Details : public Probing {
protected:
    Details() : executor(new cc_inspection::Executor(bus)) {}
    Json::Value Ask(const std::string& name, Json::Value args, bool origin = true,
                    std::chrono::milliseconds wait = std::chrono::seconds(20)) {
        static std::atomic<int> n{0};
        const std::string type = "details.reply." + std::to_string(++n);
        auto got = std::make_shared<std::vector<Json::Value>>();
        auto m = std::make_shared<std::mutex>();
        utils::mbus::SbsId id = bus->Subscribe(
            utils::mbus::SbsParams(type, "probe.client",
                                   [got, m](const boost::shared_ptr<utils::mbus::Msg>& msg) {
                                       std::lock_guard<std::mutex> lock(*m);
                                       got->push_back(msg->GetJsonData());
                                       return utils::mbus::kKeepSubscription;
                                   },
                                   0),
            true);
        Json::Value cmd = cdi_test::Cmd(name, args);
        cmd["uid"] = 7;
        if (origin) cmd["origin"] = "http";
        bus->Post(cc_msg::MakeRunJsonCmdMsg(type, cmd), utils::mbus::MsgParams());
        kvtest::WaitUntil([&] {
            std::lock_guard<std::mutex> lock(*m);
            return !got->empty();
        }, wait);
        std::lock_guard<std::mutex> lock(*m);
        return got->empty() ? Json::Value() : got->front();
    }
    std::unique_ptr<cc_inspection::Executor> executor;
};

// A protocol that refuses the credentials does not end the poll: what
// another one found is answered, else 401 when one refused, else 503.
TEST_F(Details, GivenDeviceAnswers_WhenPolled_ThenDescriptionsElse401WhenRefusedElse503) {
    struct Case {
        const char* probe;
        int status;
        std::vector<std::string> models;
    } cases[] = {{R"({"isapi": "200"})", 200, {"isapi"}},
                 {R"({"isapi": "200", "dahua": "200", "lapi": "nostatus"})", 200, {"isapi", "dahua", "lapi"}},
                 {R"({"isapi": "401", "dahua": "200"})", 200, {"dahua"}},
                 {R"({"isapi": "401", "dahua": "429", "lapi": "401"})", 401, {}},
                 {R"({"isapi": "401", "dahua": "silent"})", 401, {}},
                 {R"({"isapi": "429", "dahua": "refuse"})", 503, {}},
                 {R"({"isapi": "silent"})", 503, {}},
                 {R"({})", 503, {}}};
    for (const Case& c : cases) {
        Json::Value args = Params(c.probe)["args"];
        if (std::string(c.probe).find("silent") != std::string::npos) args["timeout"] = 2000;
        const Json::Value r = Ask("device.details.poll", args);
        EXPECT_EQ("device.details.poll.reply", r["cmd"].asString()) << r;
        EXPECT_EQ("7", r["uid"].asString());
        EXPECT_EQ(c.status, r["args"]["status"].asInt()) << c.probe << r;
        ASSERT_EQ(c.models.size(), r["args"]["result"].size()) << r;
        for (size_t i = 0; i < c.models.size(); ++i) {
            EXPECT_EQ(c.models[i], r["args"]["result"][Json::ArrayIndex(i)]["model"].asString());
            EXPECT_FALSE(r["args"]["result"][Json::ArrayIndex(i)].isMember("cdi_scheme"));
        }
    }
}

TEST_F(Details, GivenRequests_WhenAsked_ThenStatusOfTheOneSchemeOrARefusal) {
    struct Case {
        const char* args;
        bool origin;
        int status;
    } cases[] = {{R"({"inspection_protocol": "isapi", "probe": {"isapi": "nostatus"}})", true, 200},
                 {R"({"inspection_protocol": "isapi", "probe": {"isapi": "429"}})", true, 429},
                 {R"({"inspection_protocol": "isapi", "probe": {"isapi": "401"}})", true, 401},
                 {R"({"inspection_protocol": "isapi", "probe": {"isapi": "noargs"}})", true, 204},
                 {R"({"inspection_protocol": "isapi", "probe": {"isapi": "refuse"}})", true, 204},
                 {R"({"inspection_protocol": "nothing"})", true, 503},
                 {R"({"inspection_protocol": "../x"})", true, 404},
                 {R"({})", true, 404},
                 {R"({"inspection_protocol": "isapi", "timeout": -1})", true, 400},
                 {R"({"inspection_protocol": "isapi", "timeout": "5"})", true, 400},
                 {R"({"inspection_protocol": "isapi", "probe": {"isapi": "200"}})", false, 403}};
    for (const Case& c : cases) {
        Json::Value args = cdi_test::Parse(c.args);
        args["host"] = "127.0.0.1";
        const Json::Value r = Ask("device.details.request", args, c.origin);
        EXPECT_EQ("device.details.reply", r["cmd"].asString()) << c.args;
        EXPECT_EQ(c.status, r["args"]["status"].asInt()) << c.args << r;
        EXPECT_TRUE(r["args"]["result"].isObject());
        EXPECT_EQ(c.status == 200, r["args"]["result"].isMember("model")) << c.args;
    }
}

// An address the client got wrong is answered 400 naming the member, not
// 503 as a device that could not be reached.
TEST_F(Details, GivenABadAddress_WhenPolledOrRequested_Then400NamingTheMember) {
    struct Case {
        const char* member;
        Json::Value value;
    } cases[] = {{"host", Json::Value()},       {"host", Json::Value("")},   {"host", Json::Value(5)},
                 {"port", Json::Value(0)},      {"port", Json::Value(65536)}, {"port", Json::Value("http")},
                 {"user", Json::Value(Json::arrayValue)}, {"use_https", Json::Value("yes")}};
    for (const char* name : {"device.details.poll", "device.details.request"}) {
        for (const Case& c : cases) {
            Json::Value args = Params(R"({"isapi": "200"})")["args"];
            args["inspection_protocol"] = "isapi";
            args[c.member] = c.value;
            const Json::Value r = Ask(name, args);
            EXPECT_EQ(400, r["args"]["status"].asInt()) << name << " " << args << r;
            EXPECT_NE(std::string::npos, r["args"]["reason"].asString().find(std::string("\"") + c.member + "\""))
                << r;
        }
    }
}

// The device's address is the command's: the server's own neighbourhood is
// out of its reach, by name or number, and no service is asked to probe it.
// The refusal names the address and the setting that would allow it.
TEST_F(Details, GivenTheServersNeighbourhood_WhenPolledOrRequested_Then403NamingTheAddressAndTheSetting) {
    ASSERT_TRUE(kDevicesOnLoopback);
    utils::SetOutboundAllowedNetworks({});
    struct Case {
        const char* host;
        int status;
    } cases[] = {{"127.0.0.1", 403}, {"localhost", 403}, {"0.0.0.0", 403}, {"2130706433", 403},
                 {"169.254.10.1", 403}, {"192.0.2.10", 200}};
    for (const char* name : {"device.details.poll", "device.details.request"}) {
        for (const Case& c : cases) {
            Json::Value args = Params(R"({"isapi": "200"})")["args"];
            args["host"] = c.host;
            args["inspection_protocol"] = "isapi";
            const Json::Value r = Ask(name, args);
            EXPECT_EQ(c.status, r["args"]["status"].asInt()) << name << " " << c.host << r;
            if (c.status != 403) continue;
            const std::string reason = r["args"]["reason"].asString();
            EXPECT_EQ(0u, reason.find(c.host)) << reason;
            EXPECT_NE(std::string::npos, reason.find("cloudCommands.httpProxyAllowedNetworks")) << reason;
        }
    }
    utils::SetOutboundAllowedNetworks({"127.0.0.1"});
}

TEST_F(Details, GivenClosedOrSilentDevice_WhenPolled_Then503AtTheDeadlineAndAFifthProbeWaits429) {
    const int closed = kvtest::FreeTcpPort();
    Json::Value args = Params(R"({"lapi": "connect"})")["args"];
    args["port"] = std::to_string(closed);
    args["timeout"] = 3000;
    Json::Value r = Ask("device.details.poll", args);
    EXPECT_EQ(503, r["args"]["status"].asInt()) << r;

    // A python3 listener that accepts and never says a word: the poll ends
    // at its deadline.
    const int silentPort = kvtest::FreeTcpPort();
    kvtest::Process silentPeer({kvtest::DebianPython(), "-c",
                                "import socket, time\n"
                                "s = socket.socket()\n"
                                "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                                "s.bind(('127.0.0.1', " + std::to_string(silentPort) + "))\n"
                                "s.listen(16)\n"
                                "conns = []\n"
                                "while True: conns.append(s.accept())\n"});
    ASSERT_TRUE(kvtest::WaitForServerPort(silentPeer, silentPort));
    args["port"] = std::to_string(silentPort);
    args["timeout"] = 700;
    const auto start = std::chrono::steady_clock::now();
    r = Ask("device.details.poll", args);
    EXPECT_EQ(503, r["args"]["status"].asInt()) << r;
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(700));

    // Four silent probes run; the fifth is turned away; stopping does not hang.
    Json::Value silent = Params(R"({"isapi": "silent"})")["args"];
    silent["timeout"] = 0;
    const std::string type = "details.flood";
    std::atomic<int> tooMany{0};
    utils::mbus::SbsId id = bus->Subscribe(
        utils::mbus::SbsParams(type, "probe.client",
                               [&](const boost::shared_ptr<utils::mbus::Msg>& msg) {
                                   if (msg->GetJsonData()["args"]["status"].asInt() == 429) ++tooMany;
                                   return utils::mbus::kKeepSubscription;
                               },
                               0),
        true);
    for (int i = 0; i < 5; ++i) {
        Json::Value cmd = cdi_test::Cmd("device.details.poll", silent);
        cmd["uid"] = std::to_string(i);
        cmd["origin"] = "http";
        bus->Post(cc_msg::MakeRunJsonCmdMsg(type, cmd), utils::mbus::MsgParams());
    }
    EXPECT_TRUE(kvtest::WaitUntil([&] { return tooMany.load() == 1; }, std::chrono::seconds(10)));
    executor.reset();
    id.Unsubscribe();
}

}  // namespace
