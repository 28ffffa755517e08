// The device service of the device protocol against a device simulator
// (kdsp_peer.py): the command table from the device's methods, each command
// answered once, device events, probes, and stops with requests in flight.
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <json/writer.h>
#include <kdsp/client.h>
#include <kvtest/kdsp_peer.h>

#include "cc_cdi/probe_ctl.h"
#include "cc_cdi/query_cdi_service.h"
#include "cdi_services/cdi_kdsp.h"
#include "cdi_test_util.h"
#include "utils/base64.h"

namespace {

using cdi_test::Cmd;
using cdi_test::Parse;

// A device with every method of the command table, or the methods given.
std::string DeviceScript(const std::string& methods, const std::string& replies) {
    return R"({"methods": )" + methods + R"(, "replies": )" + replies + "}";
}

const char* const kAllMethods = R"({"system.get_info": {}, "snapshot": {}, "config.get": {}, "config.set": {},
    "wireless.scan": {}, "wireless.setup": {}, "system.update_version": {}, "system.passwd": {},
    "system.get_users": {}})";

const char* const kReplies = R"({
    "system.get_info": {"reply": {"vendor": "Acme", "model": "", "fw_version": "2.1", "serial": "SN1",
                                  "macs": ["bin:a0b1c2d3e4f5"]}},
    "snapshot": {"replies": [{"type": "v_info", "data": {"codec": "jpeg", "width": 2}},
                             {"type": "video", "data": {"payload": "bin:ffd8ffd9", "ts": 5}}]},
    "config.get": {"reply": [{"name": "streams/0/fps", "value": 25}, {"name": "general/name", "value": "cam"}]},
    "config.set": {"reply": [{"name": "streams/0/fps", "value": 15}]},
    "wireless.scan": {"reply": [{"ssid": "home", "security": "none", "rssi": -61},
                                {"ssid": "bin:6f6666", "security": "wpa9", "rssi": -70}]},
    "wireless.setup": {"reply": {}},
    "system.update_version": {"reply": {}},
    "system.passwd": {"reply": {}},
    "system.get_users": {"replies": [{"users": ["admin"]}, {"users": ["guest"]}]},
    "system.notify": {"reply": {}}})";

class KdspBench : public cdi_test::Bench {
public:
    KdspBench() : client(kdsp::Service::Create(bus)) {}
    ~KdspBench() {
        manager->Stop();
        client->Stop();
    }

    utils::PropertyMap Registration(const std::string& url, const std::string& target, int stream,
                                    const std::string& firmwareUrl = std::string()) {
        cc_cdi::ChannelMap channels;
        channels["0"] = cc_cdi::ChannelInfo("0", {std::to_string(stream)}, url + "/?target=" + target + "&profile=0");
        utils::PropertyMap reg;
        reg.SetValue("channels", channels);
        reg.SetValue("deviceType", cc_cdi::kDeviceTypeCamera);
        reg.SetValue("schemes", std::string(url.compare(0, 11, "kdsp-local:") == 0 ? "kdsp_local" : "kdsp"));
        reg.SetValue("name", std::string("cam") + std::to_string(stream));
        reg.SetValue("cdiUrl", url);
        reg.SetValue("firmwareUrl", firmwareUrl);
        reg.SetValue("kdspService", client);
        reg.SetValue("factory", cc_cdi::ServiceFactory(&device_db::QueryCdiService));
        return reg;
    }
    void Register(const utils::PropertyMap& reg) { bus->Post("orv.cdi.srv.reg", reg, utils::mbus::MsgParams()); }

    // The reply once the device's commands are announced (not 404). Nothing
    // answers a command whose name the manager has not routed yet, so that is
    // waited for first, as the transports look before they send; from then on
    // each command gets a reply (404 while the table lacks it), and none is
    // sent again while the device may still be working on it.
    Json::Value WhenServed(const Json::Value& cmd) {
        const std::string type = cc_msg::MakeRunJsonCmdMsgType(cmd["cmd"].asString());
        EXPECT_TRUE(kvtest::WaitUntil([&] { return bus->HasSubscriber(type); }, std::chrono::seconds(30))) << cmd;
        Json::Value reply;
        kvtest::WaitUntil(
            [&] {
                const std::vector<Json::Value> r = Send(cmd);
                reply = r.empty() ? Json::Value() : r[0];
                const Json::Value& args = reply["args"];
                return r.empty() || !(args.isObject() && args.isMember("status") && args["status"] == 404);
            },
            std::chrono::seconds(30));
        EXPECT_FALSE(reply.isNull()) << "no reply to " << cmd;
        return reply;
    }

    // The first reply, or null when none came.
    Json::Value One(const Json::Value& cmd) {
        const std::vector<Json::Value> r = Send(cmd);
        return r.empty() ? Json::Value() : r[0];
    }

    boost::shared_ptr<kdsp::Service> client;
};

// What the device's decoder read for a method: the args of each request.
std::vector<Json::Value> Requests(const kvtest::KdspPeer& peer, const std::string& method) {
    std::vector<Json::Value> out;
    for (const std::string& l : peer.LogLines()) {
        const Json::Value v = Parse(l);
        if (v["dir"] == "in" && v["method"] == method) out.push_back(v["args"]);
    }
    return out;
}

Json::Value Invoke(const std::string& plugin, const std::string& method, const Json::Value& args, int stream,
                   bool origin = true) {
    Json::Value cmd = Cmd("invoke");
    cmd["args"]["plugin"] = plugin;
    cmd["args"]["method"] = method;
    cmd["args"]["need_reply"] = true;
    cmd["args"]["args"] = args;
    cmd["args"]["args"]["camera"] = stream;
    if (origin) cmd["origin"] = "test";
    return cmd;
}

Json::Value Camera(const std::string& name, int stream, Json::Value args = Json::Value(Json::objectValue)) {
    args["camera"] = stream;
    return Cmd(name, args);
}

TEST(KdspService, GivenADevice_WhenCommandsArrive_ThenEachIsAnsweredOnceFromTheDevice) {
    kvtest::KdspPeer peer(DeviceScript(kAllMethods, kReplies));
    KdspBench b;
    // The manager asks for the identity itself once the commands are
    // announced; a command sent while that request is out would go to the
    // device as well, so its answer (the device information it publishes) is
    // waited for.
    std::atomic<int> identities{0};
    const utils::mbus::SbsId identitySbs = b.bus->Subscribe(
        utils::mbus::SbsParams(cc_msg::MakeDeviceInfoMsgType(utils::StreamId(7)), "test.client",
                               [&identities](const boost::shared_ptr<utils::mbus::Msg>&) {
                                   ++identities;
                                   return utils::mbus::kKeepSubscription;
                               },
                               0),
        true);
    b.Register(b.Registration(peer.url(), "cam/1", 7, "http://fw.example/{|version|}.bin"));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return identities.load() > 0; }, std::chrono::seconds(30)));

    // Identity, with the MAC from six bytes and no empty model.
    const Json::Value info = b.WhenServed(Camera("get_info", 7));
    EXPECT_EQ("get_info.reply", info["cmd"].asString()) << info;
    EXPECT_EQ("Acme", info["args"]["vendor"].asString()) << info;
    EXPECT_EQ("a0b1c2d3e4f5", info["args"]["mac_address"].asString()) << info;
    EXPECT_EQ("SN1", info["args"]["serial_number"].asString()) << info;
    EXPECT_FALSE(info["args"].isMember("model")) << info;
    // Both answers from the cache the one request filled.
    EXPECT_EQ(info["args"], b.One(Camera("get_info", 7))["args"]);
    EXPECT_EQ(1u, Requests(peer, "system.get_info").size());

    // The snapshot: "v_info" then "video", merged, the picture as Base64.
    Json::Value snapArgs;
    snapArgs["args"]["profile"] = "1";
    const std::vector<Json::Value> snap = b.Send(Camera("snapshot", 7, snapArgs));
    ASSERT_EQ(1u, snap.size());
    EXPECT_EQ("snapshot.reply", snap[0]["cmd"].asString()) << snap[0];
    EXPECT_EQ("jpeg", snap[0]["args"]["codec"].asString()) << snap[0];
    std::string picture;
    utils::Base64Decode(snap[0]["args"]["payload"].asString(), &picture);
    EXPECT_EQ(std::string("\xff\xd8\xff\xd9", 4), picture) << snap[0];
    const std::vector<Json::Value> snapRequests = Requests(peer, "snapshot");
    ASSERT_EQ(1u, snapRequests.size());
    EXPECT_EQ("cam/1", snapRequests[0]["target"].asString());
    EXPECT_EQ("1", snapRequests[0]["profile"].asString());

    // Configuration: read once, an unchanged update from the cache, a change
    // reaches the device and marks the stream restart.
    const Json::Value config = b.One(Camera("config.get", 7));
    EXPECT_NE(std::string::npos, Json::FastWriter().write(config).find(R"({"name":"streams/0/fps","value":25})"))
        << config;
    Json::Value same;
    same["config"][0] = Parse(R"({"type": "camera", "camera": 7, "name": "streams/0/fps", "value": 25})");
    b.Send(Camera("config.update", 7, same));
    EXPECT_EQ(0u, Requests(peer, "config.set").size());
    Json::Value change;
    change["config"][0] = Parse(R"({"type": "camera", "camera": 7, "name": "streams/0/fps", "value": 15})");
    const Json::Value updated = b.One(Camera("config.update", 7, change));
    EXPECT_EQ(15, updated["args"]["config"][0]["value"].asInt()) << updated;
    ASSERT_EQ(1u, b.Restarts().size());
    EXPECT_EQ(std::vector<cc_cdi::Id>{"7"}, b.Restarts()[0]);
    const std::vector<Json::Value> sets = Requests(peer, "config.set");
    ASSERT_EQ(1u, sets.size());
    EXPECT_EQ("cam/1", sets[0]["target"].asString());
    ASSERT_EQ(1u, sets[0]["config"].size());
    EXPECT_EQ("streams/0/fps", sets[0]["config"][0]["name"].asString());
    EXPECT_EQ(15, sets[0]["config"][0]["value"].asInt());
    EXPECT_EQ(1u, Requests(peer, "config.get").size());

    // Wireless scan: names mapped, unknown ones "UNKNOWN".
    const Json::Value scan = b.One(Invoke("wifi_setup", "GET", Json::Value(), 7));
    EXPECT_TRUE(scan["args"]["success"].asBool()) << scan;
    EXPECT_EQ(Parse(R"({"apList": [["home", "Open", -61], ["off", "UNKNOWN", -70]]})"),
              Parse(scan["args"]["result"].asString()))
        << scan;

    // Changes need an origin; the password never reaches the log.
    Json::Value join = Parse(R"({"ssid": "home", "auth_type": "WPA2", "password": "pw-123"})");
    const Json::Value refused = b.One(Invoke("wifi_setup", "POST", join, 7, false));
    EXPECT_EQ(403, refused["args"]["status"].asInt()) << refused;
    EXPECT_TRUE(Requests(peer, "wireless.setup").empty());
    const Json::Value joined = b.One(Invoke("wifi_setup", "POST", join, 7));
    EXPECT_TRUE(joined["args"]["success"].asBool()) << joined;
    ASSERT_EQ(1u, Requests(peer, "wireless.setup").size());
    EXPECT_EQ("wpa2", Requests(peer, "wireless.setup")[0]["security"].asString());

    // Firmware: the version substituted into the URL, percent-encoded there.
    EXPECT_EQ("\"\"\n", b.One(Invoke("firmware", "GET", Json::Value(), 7))["args"]["result"].asString());
    const Json::Value fw = b.One(Invoke("firmware", "POST", Parse(R"({"version": "3/1"})"), 7));
    EXPECT_TRUE(fw["args"]["success"].asBool()) << fw;
    ASSERT_EQ(1u, Requests(peer, "system.update_version").size());
    EXPECT_EQ("http://fw.example/3%2F1.bin", Requests(peer, "system.update_version")[0]["url"].asString());
    EXPECT_EQ("3/1", Requests(peer, "system.update_version")[0]["version"].asString());

    // Users: two slices merged; a password without a user sends one argument.
    const Json::Value users = b.One(Invoke("local_user", "GET", Json::Value(), 7));
    EXPECT_EQ(Parse(R"({"users": ["admin", "guest"]})"), Parse(users["args"]["result"].asString())) << users;
    b.Send(Invoke("local_user", "POST", Parse(R"({"password": "x"})"), 7));
    ASSERT_EQ(1u, Requests(peer, "system.passwd").size());
    EXPECT_EQ(1u, Requests(peer, "system.passwd")[0].size());

    // A method "get" in lower case: nothing is asked, the command ends unanswered
    // by the device (the manager's guard answers it).
    b.Send(Invoke("local_user", "get", Json::Value(), 7));
    EXPECT_EQ(1u, Requests(peer, "system.get_users").size());
}

TEST(KdspService, GivenTheMainConnection_WhenItComesAndGoes_ThenTheDeviceIsNotified) {
    kvtest::KdspPeer peer(DeviceScript(R"({"system.get_info": {}})", kReplies));
    KdspBench b;
    b.Register(b.Registration(peer.url(), "1", 3));
    b.WhenServed(Camera("get_info", 3));
    b.bus->Post("orv.ccis.conn.main.on", Json::Value(), utils::mbus::MsgParams());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !Requests(peer, "system.notify").empty(); }));
    b.bus->Post("orv.ccis.conn.main.off", Json::Value(), utils::mbus::MsgParams());
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Requests(peer, "system.notify").size() >= 2; }));
    const std::vector<Json::Value> events = Requests(peer, "system.notify");
    EXPECT_EQ("online", events[0]["name"].asString());
    EXPECT_EQ("", events[0]["target"].asString());
    EXPECT_EQ("offline", events.back()["name"].asString());
}

// A table of devices that answer badly: every command gets one reply, an
// error, and the service goes on serving.
TEST(KdspService, GivenBadAnswers_ThenOneErrorReplyEachAndTheDeviceStillServes) {
    struct Case {
        const char* name;
        const char* rule;
        Json::Value cmd;
    };
    const std::vector<Case> cases = {
        {"not a map", R"({"reply": [1, 2]})", Camera("get_info", 4)},
        {"error 6", R"({"error": 6})", Camera("get_info", 4)},
        {"nesting 1000", R"({"nested": 1000})", Camera("get_info", 4)},
        {"snapshot not a map", R"({"replies": ["x"]})", Camera("snapshot", 4)},
        {"video first", R"({"replies": [{"type": "video", "data": {}}]})", Camera("snapshot", 4)},
        {"snapshot ends early", R"({"replies": [{"type": "v_info", "data": {}}]})", Camera("snapshot", 4)},
        {"rssi beyond 32 bits", R"({"reply": [{"ssid": "a", "security": "none", "rssi": 2147483648}]})",
         Invoke("wifi_setup", "GET", Json::Value(), 4)},
        {"scan not a list", R"({"reply": {"ssid": "a"}})", Invoke("wifi_setup", "GET", Json::Value(), 4)},
    };
    for (const Case& c : cases) {
        const std::string method = c.cmd["cmd"] == "invoke"      ? "wireless.scan"
                                   : c.cmd["cmd"] == "get_info"  ? "system.get_info"
                                   : c.cmd["cmd"] == "config.get" ? "config.get"
                                                                  : "snapshot";
        kvtest::KdspPeer peer(DeviceScript(kAllMethods, R"({")" + method + R"(": )" + c.rule +
                                                            R"(, "system.passwd": {"reply": {}}})"));
        KdspBench b;
        b.Register(b.Registration(peer.url(), "1", 4));
        const Json::Value first = b.WhenServed(c.cmd);
        const std::vector<Json::Value> replies = b.Send(c.cmd);
        ASSERT_EQ(1u, replies.size()) << c.name;
        for (const Json::Value& r : {first, replies[0]}) {
            const bool failed = r["args"]["status"] == 500 || r["args"]["success"] == false;
            EXPECT_TRUE(failed) << c.name << ": " << r;
        }
        // Still serving.
        const Json::Value ok = b.One(Invoke("local_user", "POST", Parse(R"({"password": "p"})"), 4));
        EXPECT_TRUE(ok["args"]["success"].asBool()) << c.name << ": " << ok;
    }
}

TEST(KdspService, GivenMethodLists_ThenTheCommandTableFollowsThem) {
    // Neither wireless method: no "invoke.wifi_setup"; the others are there.
    kvtest::KdspPeer peer(DeviceScript(R"({"system.get_info": {}, "system.passwd": {}})", kReplies));
    KdspBench b;
    b.Register(b.Registration(peer.url(), "1", 5));
    b.WhenServed(Camera("get_info", 5));
    for (const Json::Value& cmd : {Invoke("wifi_setup", "GET", Json::Value(), 5), Camera("snapshot", 5)}) {
        const std::vector<Json::Value> r = b.Send(cmd, 1, std::chrono::milliseconds(1500));
        EXPECT_TRUE(r.empty() || r[0]["args"]["status"] == 404) << cmd << r[0];
    }
    EXPECT_TRUE(b.One(Invoke("local_user", "POST", Parse(R"({"password": "p"})"), 5))["args"]["success"].asBool());

    // The device's methods change: the table follows.
    b.bus->Post(kdsp::MakeCapsUpdMsgType("main://127.0.0.1:" + std::to_string(peer.port())),
                Parse(R"({"system.get_info": {}, "wireless.scan": {}})"), utils::mbus::MsgParams());
    const Json::Value scan = b.WhenServed(Invoke("wifi_setup", "GET", Json::Value(), 5));
    EXPECT_TRUE(scan["args"]["success"].asBool()) << scan;
}

TEST(KdspService, GivenASilentDevice_ThenAnotherDeviceIsServedAndAStopMidRequestIsClean) {
    kvtest::KdspPeer silent(DeviceScript(kAllMethods, R"({"system.get_info": {"silent": true},
                                                          "snapshot": {"silent": true}})"));
    kvtest::KdspPeer good(DeviceScript(kAllMethods, kReplies), true);
    std::unique_ptr<KdspBench> b(new KdspBench);
    b->Register(b->Registration(silent.url(), "1", 8));
    b->Register(b->Registration(good.url(), "1", 9));
    b->WhenServed(Camera("get_info", 9));
    // The silent device's commands wait while the other one answers.
    for (int i = 0; i < 5; ++i) b->bus->Post(cc_msg::MakeRunJsonCmdMsg("nobody.waits", Camera("snapshot", 8)),
                                             utils::mbus::MsgParams());
    const auto start = std::chrono::steady_clock::now();
    const std::vector<Json::Value> snap = b->Send(Camera("snapshot", 9));
    ASSERT_EQ(1u, snap.size());
    EXPECT_EQ("jpeg", snap[0]["args"]["codec"].asString()) << snap[0];
    EXPECT_LT(std::chrono::steady_clock::now() - start, kvtest::Scaled(std::chrono::seconds(10)));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return Requests(silent, "snapshot").size() >= 1; }));
    // Stopped with requests in flight on the silent device.
    b.reset();
}

TEST(KdspService, GivenRegistrations_ThenBadOnesAreRefusedWithTheirCode) {
    kvtest::KdspPeer peer(DeviceScript(kAllMethods, kReplies));
    KdspBench b;
    struct Case {
        const char* name;
        std::function<void(utils::PropertyMap&)> edit;
        device_db::Error_t code;
    };
    const std::vector<Case> cases = {
        {"no client", [](utils::PropertyMap& r) { r.RemoveValue("kdspService"); }, device_db::kDeviceConfigFailed},
        {"url not text", [](utils::PropertyMap& r) { r.SetValue("cdiUrl", 5); }, device_db::kDeviceConfigFailed},
        {"host name", [](utils::PropertyMap& r) { r.SetValue("cdiUrl", std::string("kdsp://cam.local:80")); },
         device_db::kDeviceNotFound},
        {"other scheme", [](utils::PropertyMap& r) { r.SetValue("cdiUrl", std::string("http://127.0.0.1:80")); },
         device_db::kDeviceNotFound},
        {"probe as a number", [](utils::PropertyMap& r) { r.SetValue("probe", 1); }, device_db::kNoErrors},
    };
    for (const Case& c : cases) {
        utils::PropertyMap reg = b.Registration(peer.url(), "1", 2);
        reg.SetValue("msgBus", b.bus);
        c.edit(reg);
        device_db::Error_t code = -1;
        boost::shared_ptr<cc_cdi::Service> s = device_db::QueryKdspCdiService(reg, &code);
        EXPECT_EQ(c.code, code) << c.name;
        EXPECT_EQ(c.code == device_db::kNoErrors, s != nullptr) << c.name;
        if (s) {
            // The channel is known by its target.
            EXPECT_EQ("1", s->GetLocalChannelId("2")) << c.name;
        }
    }
}

Json::Value Probe(KdspBench& b, int port, unsigned timeoutMs = 5000) {
    cc_cdi::InitQueryServiceFactory(&device_db::QueryCdiService);  // as the server does at start
    utils::PropertyMap settings;
    settings.SetValue("kdspService", b.client);
    Json::Value params;
    params["host"] = "127.0.0.1";
    params["port"] = port;
    boost::shared_ptr<cc_cdi::SyncProbeCtl> sync =
        cc_cdi::SyncProbeCtl::Create(params, b.bus, {"kdsp"}, utils::mbus::Addr(), timeoutMs, settings);
    if (!sync) return Json::Value();
    Json::Value item;
    if (!sync->Replies().PopFront(&item)) return Json::Value();
    return item;
}

TEST(KdspService, GivenProbes_ThenCameraRecorderRefusalAndSilenceAreDescribed) {
    KdspBench b;
    {  // A camera: one target, live without profiles, and the default target left out.
        kvtest::KdspPeer cam(R"({"replies": {"system.get_info": {"reply": {"vendor": "X", "model": "M1",
            "serial": 77, "macs": ["00:11:22:33:44:55"], "targets": {"default": {}, "1": {"live": {}}}}}}})");
        const Json::Value item = Probe(b, cam.port());
        const Json::Value& args = item["reply"]["args"];
        ASSERT_EQ(200, args["status"].asInt()) << item;
        const Json::Value& r = args["result"];
        EXPECT_EQ("X", r["manufacturer"].asString());
        EXPECT_EQ("", r["sn"].asString());
        EXPECT_EQ("00:11:22:33:44:55", r["mac"].asString());
        EXPECT_EQ("kdsp", r["inspection_protocol"].asString());
        ASSERT_EQ(1u, r["channels"].size()) << r;
        const std::string base = "kdsp://127.0.0.1:" + std::to_string(cam.port()) + "/?target=1";
        EXPECT_EQ(base + "&profile=0", r["channels"][0]["video"]["primary"].asString());
        EXPECT_EQ("kdsp?port=" + std::to_string(cam.port()), r["channels"][0]["events"].asString());
    }
    {  // A recorder: several targets with profiles, snapshot, ptz, archive.
        kvtest::KdspPeer nvr(R"({"replies": {"system.get_info": {"reply": {"vendor": "N", "model": "R8",
            "targets": {"ch 1": {"live": {"profiles": ["main", {"name": "sub"}, {"x": "third"}, "fourth"]},
                                 "snapshot": {}, "ptz": {}, "archive": {}},
                        "ch2": {"live": {"profiles": ["", "low"]}, "config": {}},
                        "ch3": {}}}}}})");
        const Json::Value item = Probe(b, nvr.port());
        const Json::Value& r = item["reply"]["args"]["result"];
        ASSERT_EQ(3u, r["channels"].size()) << item;
        const Json::Value& c1 = r["channels"][0];
        EXPECT_EQ("ch 1", c1["hw_id"].asString());
        const std::string base = "kdsp://127.0.0.1:" + std::to_string(nvr.port()) + "/?target=ch%201";
        EXPECT_EQ(base + "&profile=main", c1["video"]["primary"].asString());
        EXPECT_EQ(base + "&profile=sub", c1["video"]["secondary"].asString());
        EXPECT_EQ(base + "&profile=third", c1["video"]["third"].asString());
        EXPECT_EQ(base + "&profile=0", c1["video"]["preview"].asString());
        EXPECT_EQ(base, c1["ptz"].asString());
        EXPECT_EQ(base, c1["storage"].asString());
        const Json::Value& c2 = r["channels"][1];
        EXPECT_FALSE(c2["video"].isMember("primary")) << c2;
        EXPECT_TRUE(c2["video"].isMember("secondary")) << c2;
        EXPECT_TRUE(c2.isMember("config")) << c2;
        EXPECT_FALSE(r["channels"][2].isMember("video"));
    }
    {  // A refusal (code 6), an answer that is no map, and silence.
        kvtest::KdspPeer refusing(R"({"replies": {"system.get_info": {"error": 6}}})");
        EXPECT_EQ(401, Probe(b, refusing.port())["reply"]["args"]["status"].asInt());
        kvtest::KdspPeer bad(R"({"replies": {"system.get_info": {"reply": [1]}}})");
        const Json::Value badItem = Probe(b, bad.port());
        EXPECT_EQ(204, badItem["reply"]["args"]["status"].asInt()) << badItem;
        EXPECT_EQ("bad data format", badItem["reply"]["args"]["reason"].asString());
        kvtest::KdspPeer silent(R"({"replies": {"system.get_info": {"silent": true}}})");
        const Json::Value quiet = Probe(b, silent.port(), 1500);
        EXPECT_NE(0, quiet["error"].asInt()) << quiet;
    }
}

TEST(KdspDescription, GivenTooManyTargets_ThenTheAnswerIsRefused) {
    msgpack::sbuffer buf;
    msgpack::packer<msgpack::sbuffer> pk(buf);
    pk.pack_map(1);
    pk.pack(std::string("targets"));
    pk.pack_map(257);
    for (int i = 0; i < 257; ++i) {
        pk.pack(std::to_string(i));
        pk.pack_map(0);
    }
    msgpack::object_handle h = msgpack::unpack(buf.data(), buf.size());
    EXPECT_THROW(device_db::kdsp_cdi::DescribeProbeAnswer(Json::Value(), h.get()), std::length_error);
}

}  // namespace
