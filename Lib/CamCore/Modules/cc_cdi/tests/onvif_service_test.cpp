// The ONVIF device service and its relay outputs against the ONVIF device
// simulator (tests/support/peers/onvif_device.py), through the command
// manager as the transports reach it.
#include <chrono>
#include <future>
#include <map>
#include <thread>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <kvtest/log_capture.h>
#include <kvtest/onvif_device.h>

#include "cc_cdi/handlers.h"
#include "cc_cdi/query_cdi_service.h"
#include "cdi_onvif/onvif_cdi_service.h"
#include "cdi_onvif/relay_outputs.h"
#include "cdi_test_util.h"

namespace {

const int kStream = 65536;

Json::Value ParseLine(const std::string& text) { return cdi_test::Parse(text); }

std::vector<Json::Value> Logged(const kvtest::OnvifDevice& device, const char* key) {
    std::vector<Json::Value> out;
    for (const auto& line : device.LogLines()) {
        Json::Value v = ParseLine(line);
        if (v.isMember(key)) out.push_back(v);
    }
    return out;
}

const char* const kCamera = R"({
  "users": {"admin": "secret"},
  "information": {"manufacturer": "Acme", "model": "Cam-9", "serial": "SN42", "firmware": "2.1", "hardware": "HW7"},
  "profiles": [
    {"token": "P1", "encoderToken": "VE_1", "width": 640, "height": 480, "fps": 25, "bitrate": 600},
    {"token": "P2", "encoderToken": "VE_2", "width": 320, "height": 240, "fps": 10, "bitrate": 256},
    {"token": "P3", "encoderToken": "VE_3", "width": 320, "height": 240}],
  "encoderOptions": {"resolutions": [[640, 480], [320, 240]], "fpsRange": [1, 20],
                     "bitrateRange": [300, 700], "extra": true},
  "relayOutputs": [
    {"token": "R1", "mode": "Bistable", "idleState": "closed"},
    {"token": "R2", "mode": "Monostable", "idleState": "open", "delayTime": "PT2S"}],
  "clockOffset": -3600,
  "xaddrHost": "10.0.0.5:80"
})";

class OnvifService : public ::testing::Test {
protected:
    explicit OnvifService(const char* description = kCamera) : device(description) {
        cc_cdi::InitQueryServiceFactory(&device_db::QueryCdiService);
    }

    // Registers the camera as the server runner does: its channel's address
    // gives host and credentials, the scheme entry the ONVIF port.
    void Register(const std::string& user = "admin", const std::string& password = "secret") {
        utils::PropertyMap reg;
        cc_cdi::ChannelMap channels;
        channels["0"] = cc_cdi::ChannelInfo("0", {std::to_string(kStream), "inst1"},
                                            "rtsp://" + user + ":" + password + "@127.0.0.1:554/main");
        reg.SetValue("channels", channels);
        reg.SetValue("deviceType", cc_cdi::kDeviceTypeCamera);
        reg.SetValue("schemes", std::vector<std::string>{"onvif?port=" + std::to_string(device.port())});
        bench.bus->Post("orv.cdi.srv.reg", reg, utils::mbus::MsgParams());
        bench.Flush();
    }

    Json::Value Send(const std::string& name, Json::Value args, bool origin = true) {
        args["camera"] = kStream;
        Json::Value cmd = cdi_test::Cmd(name, args);
        if (origin) cmd["origin"] = "http";
        // The service announces its commands on its own context; the manager
        // routes a command's name from then on, and one sent before reaches
        // nobody.
        EXPECT_TRUE(kvtest::WaitUntil(
            [&] { return bench.bus->HasSubscriber(cc_msg::MakeRunJsonCmdMsgType(name)); },
            std::chrono::seconds(20)))
            << name;
        std::vector<Json::Value> replies;
        // Until the camera's service has announced itself the command is
        // refused (404, or 503 for the configuration), and sent again. Any
        // other answer is waited for as long as a loaded machine may need
        // (the service talks to the camera first): a command the service
        // took is never sent twice, which would count twice.
        kvtest::WaitUntil([&] {
            replies = bench.Send(cmd, 1, std::chrono::seconds(20));
            if (replies.empty() || !replies[0]["args"].isObject()) return true;
            const Json::Value& status = replies[0]["args"]["status"];
            return !((status == 404 && replies[0]["args"]["reason"] != "port not found") || status == 503);
        }, std::chrono::seconds(20), std::chrono::milliseconds(50));
        return replies.empty() ? Json::Value() : replies[0];
    }

    Json::Value Trigger(const Json::Value& port, const std::string& state, const Json::Value& delay,
                        bool origin = true) {
        Json::Value args(Json::objectValue);
        args["port"] = port;
        args["state"] = state;
        args["delay"] = delay;
        return Send("device.ctl.relay_output.trigger", args, origin);
    }

    kvtest::OnvifDevice device;
    cdi_test::Bench bench;
};

TEST_F(OnvifService, GivenACamera_WhenGetInfo_ThenItsIdentityAndRelaysAndOneFeatureService) {
    Register();
    const Json::Value reply = Send("get_info", Json::Value(Json::objectValue));
    ASSERT_EQ("get_info.reply", reply["cmd"].asString()) << reply.toStyledString();
    const Json::Value& info = reply["args"];
    EXPECT_EQ("Acme", info["vendor"].asString());
    EXPECT_EQ("Cam-9", info["model"].asString());
    EXPECT_EQ("SN42", info["serial_number"].asString());
    EXPECT_EQ("onvif", info["serial_number_format"].asString());
    EXPECT_EQ("2.1", info["fw_version"].asString());
    EXPECT_EQ("HW7", info["hardware_id"].asString());
    const Json::Value& ports = info["features"]["relay_outputs"]["ports"];
    EXPECT_EQ("bistable", ports["R1"]["mode"].asString());
    EXPECT_EQ("closed", ports["R1"]["state"].asString());
    EXPECT_EQ("monostable", ports["R2"]["mode"].asString());
    EXPECT_EQ("open", ports["R2"]["state"].asString());
    EXPECT_EQ(2u, ports["R2"]["delay"].asUInt());

    // A second get_info comes from the reply cache: no exchange, no second
    // feature service.
    EXPECT_EQ("Acme", Send("get_info", Json::Value(Json::objectValue))["args"]["vendor"].asString());
    EXPECT_EQ(1, device.CountOps("GetDeviceInformation"));

    // The relay service came: a monostable output idle open is made inactive.
    const Json::Value relay = Trigger("R2", "1", 0);
    EXPECT_EQ(200, relay["args"]["status"].asInt()) << relay.toStyledString();
    const auto switched = Logged(device, "relay");
    ASSERT_EQ(1u, switched.size());
    EXPECT_EQ("inactive", switched[0]["state"].asString());
}

TEST_F(OnvifService, GivenABistableRelay_WhenPatterns_ThenEveryDigitFlipsAndBadInputIsRefused) {
    Register();
    ASSERT_TRUE(Send("get_info", Json::Value(Json::objectValue))["args"]["features"].isObject());

    Json::Value r = Trigger("R1", "1.0", 200);
    EXPECT_EQ(200, r["args"]["status"].asInt()) << r.toStyledString();
    auto switched = Logged(device, "relay");
    ASSERT_EQ(2u, switched.size());
    EXPECT_EQ("active", switched[0]["state"].asString());
    EXPECT_EQ("inactive", switched[1]["state"].asString());
    EXPECT_GE(switched[1]["mono"].asDouble() - switched[0]["mono"].asDouble(), 0.2);

    // A foreign character refuses the whole pattern: nothing of it flips.
    r = Trigger("R1", "0x1", 0);
    EXPECT_EQ(400, r["args"]["status"].asInt());
    EXPECT_NE(std::string::npos, r["args"]["reason"].asString().find("\"state\"")) << r.toStyledString();
    EXPECT_EQ(2u, Logged(device, "relay").size());
    // "0" flips as well.
    r = Trigger("R1", "0", 0);
    EXPECT_EQ(200, r["args"]["status"].asInt()) << r.toStyledString();
    switched = Logged(device, "relay");
    ASSERT_EQ(3u, switched.size());
    EXPECT_EQ("active", switched[2]["state"].asString());

    struct Case {
        Json::Value port;
        std::string state;
        Json::Value delay;
        bool origin;
        int status;
    };
    const Case cases[] = {
        {"R9", "1", 0, true, 404},                      // not a port of the registration
        {"R1", "1", "200", true, 400},                  // delay as text
        {"R1", "1", -1, true, 400},                     // negative delay
        {"R1", "1", 60001, true, 400},                  // over a minute
        {"R1", std::string(65, '.'), 0, true, 400},     // longer than 64
        {7, "1", 0, true, 400},                         // a number for a port
        {"R1", "1", 0, false, 403},                     // no transport set an origin
    };
    for (const Case& c : cases) {
        r = Trigger(c.port, c.state, c.delay, c.origin);
        EXPECT_EQ(c.status, r["args"]["status"].asInt()) << r.toStyledString();
    }
    EXPECT_EQ(3u, Logged(device, "relay").size());
}

TEST_F(OnvifService, GivenThreeProfiles_WhenConfigGetAndUpdate_ThenTwoStreamsWithChoicesAndOnlyChangesWritten) {
    Register();
    const Json::Value get = Send("config.get", Json::Value(Json::objectValue));
    const Json::Value& items = cc_cdi::ConfigItems(get);
    ASSERT_TRUE(items.isArray()) << get.toStyledString();
    std::map<std::string, Json::Value> byName;
    for (const Json::Value& item : items) byName[item["name"].asString()] = item;
    EXPECT_EQ(6u, byName.size());
    EXPECT_FALSE(byName.count("streams/2/fps"));
    EXPECT_EQ("640x480", byName["streams/0/resolution"]["value"].asString());
    EXPECT_EQ(cdi_test::Parse(R"(["640x480", "320x240"])"), byName["streams/0/resolution"]["meta"]["range"]);
    EXPECT_EQ("choice", byName["streams/0/bitrate"]["meta"]["type"].asString());
    EXPECT_EQ(cdi_test::Parse("[512, 600]"), byName["streams/0/bitrate"]["meta"]["range"]);
    EXPECT_EQ(cdi_test::Parse("[5, 10, 15, 20, 25]"), byName["streams/0/fps"]["meta"]["range"]);
    EXPECT_EQ(cdi_test::Parse("[256, 512]"), byName["streams/1/bitrate"]["meta"]["range"]);

    Json::Value args(Json::objectValue);
    args["config"] = cdi_test::Parse(R"([{"name": "streams/0/fps", "value": 15, "type": "camera", "camera": 65536}])");
    const Json::Value update = Send("config.update", args);
    const Json::Value& changed = cc_cdi::ConfigItems(update);
    ASSERT_EQ(1u, changed.size()) << update.toStyledString();
    EXPECT_EQ("streams/0/fps", changed[0]["name"].asString());
    EXPECT_EQ(15, changed[0]["value"].asInt());
    const auto written = Logged(device, "set");
    ASSERT_EQ(1u, written.size());
    EXPECT_EQ("VE_1", written[0]["set"].asString());
    EXPECT_EQ(640, written[0]["width"].asInt());
    // The item came marked restarted: the processor restarts the camera's streams.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !bench.Restarts().empty(); }));
    EXPECT_EQ(std::vector<cc_cdi::Id>{cc_cdi::Id("65536")}, bench.Restarts()[0]);

    // A stream number past the streams writes nothing.
    args["config"] = cdi_test::Parse(R"([{"name": "streams/2/fps", "value": 5, "type": "camera", "camera": 65536}])");
    Send("config.update", args);
    args["config"] = cdi_test::Parse(R"([{"name": "streams/x/fps", "value": 5, "type": "camera", "camera": 65536}])");
    Send("config.update", args);
    EXPECT_EQ(1u, Logged(device, "set").size());
}

TEST_F(OnvifService, GivenAFaultingCamera_WhenGetInfo_ThenAnErrorReplyAndTheServiceAnswersLater) {
    device.SetMode(R"({"fault": {"status": 500, "reason": "busy"}})");
    Register();
    const Json::Value failed = Send("get_info", Json::Value(Json::objectValue));
    EXPECT_NE("Acme", failed["args"]["vendor"].asString()) << failed.toStyledString();
    device.SetMode("{}");
    EXPECT_EQ("Acme", Send("get_info", Json::Value(Json::objectValue))["args"]["vendor"].asString());
}

// A camera that refuses the credentials: each get_info is answered as an
// authentication failure, and the log says so once (the repeats at debug,
// then one line a minute). Before, the answer was "500 Cdi error 1" and
// each call wrote two error lines (the identity's and the relay outputs').
TEST_F(OnvifService, GivenWrongCredentials_WhenGetInfoAgainAndAgain_ThenEachIs401AndTheLogSaysItOnce) {
    kvtest::LogCapture log;
    Register("admin", "wrong");
    for (int i = 0; i < 3; ++i) {
        const Json::Value reply = Send("get_info", Json::Value(Json::objectValue));
        EXPECT_EQ(401, reply["args"]["status"].asInt()) << reply.toStyledString();
        EXPECT_EQ("Authentication on device has failed", reply["args"]["reason"].asString());
    }
    // Every call asked the device (the manager may ask once of its own).
    std::vector<std::string> errors;
    for (const std::string& line : log.Lines(orvlog::Error))
        if (line.find("GetInfo") != std::string::npos || line.find("GetRelayOutputs") != std::string::npos)
            errors.push_back(line);
    ASSERT_EQ(1u, errors.size()) << ::testing::PrintToString(log.Lines());
    EXPECT_NE(std::string::npos, errors[0].find("NotAuthorized")) << errors[0];
    const size_t calls = log.Count("GetInfo exception");
    EXPECT_GE(calls, 3u);
    EXPECT_EQ(calls - 1, log.Count("(again)")) << ::testing::PrintToString(log.Lines());
}

// A camera that answers 401 to every request, its time included: get_info
// and config.get are authentication failures too, and the log names the
// refusal. Before, they were "500 Cdi error 1" and the log said only that
// the time could not be had.
TEST_F(OnvifService, GivenACameraThatAnswers401ToEveryRequest_WhenGetInfoAndConfigGet_ThenEachIs401) {
    kvtest::LogCapture log;
    device.SetMode(R"({"status": 401})");
    Register();
    for (const char* cmd : {"get_info", "config.get"}) {
        const Json::Value reply = Send(cmd, Json::Value(Json::objectValue));
        EXPECT_EQ(401, reply["args"]["status"].asInt()) << cmd << reply.toStyledString();
        EXPECT_EQ("Authentication on device has failed", reply["args"]["reason"].asString()) << cmd;
    }
    EXPECT_GE(log.Count("GetInfo: Failed to receive time delta: the device refused the credentials"), 1u)
        << ::testing::PrintToString(log.Lines());
    EXPECT_GE(log.Count("GetOnvifTimeDelta: Failed to get ONVIF time: the device refused the credentials"), 1u)
        << ::testing::PrintToString(log.Lines());
}

// A camera that streams H.265 over the first media service, whose options
// describe H.264 alone: its settings come with the H.264 sizes and ranges,
// and a change reaches it. Before, config.get answered no settings and
// config.update wrote nothing.
const char* const kH265Camera = R"({
  "users": {"admin": "secret"},
  "profiles": [{"token": "P1", "encoderToken": "VE_1", "width": 640, "height": 480, "fps": 20, "bitrate": 900,
                "encoding": "H265"}],
  "encoderOptions": {"resolutions": [[640, 480], [320, 240]], "fpsRange": [1, 30], "bitrateRange": [64, 4000]}
})";

class OnvifH265Service : public OnvifService {
protected:
    OnvifH265Service() : OnvifService(kH265Camera) {}
};

TEST_F(OnvifH265Service, GivenAnEncodingTheOptionsDoNotDescribe_WhenConfigGetAndUpdate_ThenTheSettingsAndTheChange) {
    Register();
    const Json::Value get = Send("config.get", Json::Value(Json::objectValue));
    std::map<std::string, Json::Value> byName;
    for (const Json::Value& item : cc_cdi::ConfigItems(get)) byName[item["name"].asString()] = item;
    ASSERT_EQ(3u, byName.size()) << get.toStyledString();
    EXPECT_EQ("640x480", byName["streams/0/resolution"]["value"].asString());
    EXPECT_EQ(20, byName["streams/0/fps"]["value"].asInt());
    EXPECT_EQ(200, get["args"]["status"].asInt()) << get.toStyledString();

    Json::Value args(Json::objectValue);
    args["config"] = cdi_test::Parse(R"([{"name": "streams/0/fps", "value": 10, "type": "camera", "camera": 65536}])");
    const Json::Value update = Send("config.update", args);
    const Json::Value& changed = cc_cdi::ConfigItems(update);
    ASSERT_EQ(1u, changed.size()) << update.toStyledString();
    EXPECT_EQ(10, changed[0]["value"].asInt());
    const auto written = Logged(device, "set");
    ASSERT_EQ(1u, written.size());
    EXPECT_EQ(10, written[0]["fps"].asInt());
}

// A camera whose configuration cannot be read: the replies say that it
// failed, not that the camera has no settings, and nothing is written.
TEST_F(OnvifH265Service, GivenAConfigurationThatCannotBeRead_WhenConfigGetAndUpdate_ThenTheRepliesSayItFailed) {
    device.SetMode(R"({"faultOps": ["GetVideoEncoderConfiguration"]})");
    Register();
    Json::Value args(Json::objectValue);
    args["config"] = cdi_test::Parse(R"([{"name": "streams/0/fps", "value": 10, "type": "camera", "camera": 65536}])");
    for (const char* name : {"config.get", "config", "config.update"}) {
        const Json::Value failed = Send(name, std::string(name) == "config.update" ? args : Json::Value(Json::objectValue));
        EXPECT_EQ(502, failed["args"]["status"].asInt()) << name << failed.toStyledString();
        EXPECT_NE(std::string::npos, failed["args"]["reason"].asString().find("service failed")) << failed;
        EXPECT_TRUE(cc_cdi::ConfigItems(failed).empty()) << failed;
    }
    EXPECT_TRUE(Logged(device, "set").empty());
}

// ---- probing ------------------------------------------------------------------

struct ProbeRun {
    boost::shared_ptr<cc_cdi::Service> service;
    std::promise<Json::Value> done;
};

Json::Value ProbeOnce(const boost::shared_ptr<utils::mbus::MsgBus>& bus, const Json::Value& args,
                      std::function<void(cc_cdi::Service&)> during = nullptr) {
    utils::PropertyMap reg;
    reg.SetValue("msgBus", bus);
    reg.SetValue("probe", true);
    reg.SetValue("cdiUrl", std::string("http://127.0.0.1/"));
    device_db::Error_t error = 0;
    boost::shared_ptr<cc_cdi::Service> service = device_db::QueryOnvifCdiService(reg, &error);
    EXPECT_TRUE(service);
    auto promise = std::make_shared<std::promise<Json::Value>>();
    std::future<Json::Value> future = promise->get_future();
    cc_cdi::CmdWithCb cmd;
    cmd.cmd = cdi_test::Cmd("probe", args);
    cmd.callback = [promise](const cc_cdi::ResultRef& r) {
        const Json::Value* v = r.Get<Json::Value>();
        promise->set_value(v ? *v : Json::Value());
    };
    EXPECT_TRUE(service->Probe(cmd));
    if (during) during(*service);
    const bool answered = future.wait_for(kvtest::Scaled(std::chrono::seconds(60))) == std::future_status::ready;
    EXPECT_TRUE(answered);
    return answered ? future.get() : Json::Value();
}

class OnvifProbe : public ::testing::Test {
protected:
    OnvifProbe() : bus(boost::make_shared<utils::mbus::MsgBus>("onvif.probe.test")) {}
    ~OnvifProbe() override { bus->Stop(); }

    Json::Value Args(int port, const std::string& password = "secret") {
        Json::Value a(Json::objectValue);
        a["host"] = "127.0.0.1";
        a["port"] = port;
        a["user"] = "admin";
        a["password"] = password;
        return a;
    }

    boost::shared_ptr<utils::mbus::MsgBus> bus;
};

TEST_F(OnvifProbe, GivenACameraAndARecorder_WhenProbed_ThenStatusAndChannelsAsTheyAre) {
    kvtest::OnvifDevice camera(R"({"users": {"admin": "secret"}, "streamUri": "rtsp://127.0.0.1:8554/main",
        "profiles": [{"token": "P1"}, {"token": "P2", "encoderToken": "VE_2"}]})");
    Json::Value r = ProbeOnce(bus, Args(camera.port()));
    EXPECT_EQ(200, r["args"]["status"].asInt()) << r.toStyledString();
    EXPECT_EQ("onvif", r["args"]["result"]["inspection_protocol"].asString());
    EXPECT_EQ("Kvtest", r["args"]["result"]["manufacturer"].asString());
    EXPECT_EQ("00:11:22:33:44:55", r["args"]["result"]["mac"].asString());
    ASSERT_EQ(1u, r["args"]["result"]["channels"].size());
    const Json::Value& ch = r["args"]["result"]["channels"][0];
    EXPECT_EQ("rtsp://admin:secret@127.0.0.1:8554/main", ch["video"]["primary"].asString());
    EXPECT_EQ("rtsp://admin:secret@127.0.0.1:8554/main", ch["video"]["secondary"].asString());
    EXPECT_EQ("onvif?port=" + std::to_string(camera.port()), ch["config"].asString());
    // A camera with one video source is inspected once, not again as a
    // recorder; a refused login is not tried a second time either.
    for (const char* op : {"GetSystemDateAndTime", "GetDeviceInformation", "GetCapabilities", "GetProfiles",
                           "GetSnapshotUri"})
        EXPECT_EQ(1, camera.CountOps(op)) << op;
    EXPECT_EQ(2, camera.CountOps("GetStreamUri"));

    EXPECT_EQ(401, ProbeOnce(bus, Args(camera.port(), "wrong"))["args"]["status"].asInt());
    EXPECT_EQ(2, camera.CountOps("GetSystemDateAndTime"));
    EXPECT_EQ(503, ProbeOnce(bus, Args(kvtest::FreeTcpPort()))["args"]["status"].asInt());
    Json::Value noHost = Args(camera.port());
    noHost.removeMember("host");
    EXPECT_EQ(400, ProbeOnce(bus, noHost)["args"]["status"].asInt());

    kvtest::OnvifDevice empty(R"({"users": {"admin": "secret"}, "profiles": []})");
    EXPECT_EQ(204, ProbeOnce(bus, Args(empty.port()))["args"]["status"].asInt());

    kvtest::OnvifDevice recorder(R"({"users": {"admin": "secret"}, "streamUri": "rtsp://127.0.0.1:8554/ch",
        "profiles": [{"token": "A", "videoSource": "VS_A"}, {"token": "B", "videoSource": "VS_B",
                      "encoderToken": "VE_2"}]})");
    r = ProbeOnce(bus, Args(recorder.port()));
    EXPECT_EQ(200, r["args"]["status"].asInt()) << r.toStyledString();
    // The recorder pass starts from the camera pass's login.
    for (const char* op : {"GetDeviceInformation", "GetCapabilities", "GetProfiles"})
        EXPECT_EQ(1, recorder.CountOps(op)) << op;
    ASSERT_EQ(2u, r["args"]["result"]["channels"].size());
    EXPECT_EQ("VS_A", r["args"]["result"]["channels"][0]["hw_id"].asString());
    EXPECT_EQ("VS_B", r["args"]["result"]["channels"][1]["hw_id"].asString());
}

TEST_F(OnvifProbe, GivenAStallingDevice_WhenCancelled_ThenTheProbeEndsWithinOneExchange) {
    kvtest::OnvifDevice slow(R"({"users": {"admin": "secret"}, "mode": {"delayMs": 4000}})");
    const auto start = std::chrono::steady_clock::now();
    const Json::Value r = ProbeOnce(bus, Args(slow.port()), [](cc_cdi::Service& s) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the first exchange start
        s.Cancel();
    });
    EXPECT_LT(std::chrono::steady_clock::now() - start, kvtest::Scaled(std::chrono::seconds(4)));
    EXPECT_NE(200, r["args"]["status"].asInt());
}

}  // namespace

namespace {

// Answers a camera may give, each read by get_info and config.get: the
// prefix styles work, everything broken is a failure, and the service goes
// on answering afterwards.
TEST(OnvifAnswers, GivenOddAnswers_WhenGetInfoAndConfigGet_ThenStylesWorkAndBrokenOnesFailAlone) {
    kvtest::OnvifDevice device(R"({"users": {"admin": "secret"}, "relayOutputs": [{"token": "R1"}]})");
    auto bus = boost::make_shared<utils::mbus::MsgBus>("onvif.answers.test");
    {
        utils::PropertyMap reg;
        reg.SetValue("msgBus", bus);
        const onvif_utils::OnvifConnectParams connection(
            "admin", "secret", onvif_utils::MakeOnvifServiceUrl("127.0.0.1", std::to_string(device.port()), false));
        cdi_onvif::OnvifCdiService service(connection, reg, 5000);
        struct Case {
            const char* mode;
            bool works;
        } cases[] = {
            {R"({"style": "alt"})", true},
            {R"({"style": "bare"})", true},
            {R"({"malformed": true})", false},
            {R"({"doctype": true})", false},
            {R"({"hugeBytes": 5000000})", false},
            {R"({"empty": true})", false},
            {R"({"truncate": true})", false},
            {R"({"status": 503})", false},
            {R"({"fault": {"status": 400, "subcode": "ter:NotAuthorized"}})", false},
        };
        for (const Case& c : cases) {
            device.SetMode(c.mode);
            Json::Value info, items;
            EXPECT_EQ(c.works, service.GetInfoImpl(&info)) << c.mode;
            EXPECT_EQ(c.works, service.ConfigGetImpl(Json::Value(), &items)) << c.mode;
            if (c.works) {
                EXPECT_EQ("Kvtest", info["vendor"].asString()) << c.mode;
                EXPECT_TRUE(info["features"]["relay_outputs"]["ports"].isMember("R1")) << c.mode;
                EXPECT_EQ(3u, items.size()) << c.mode;
            }
        }
        device.SetMode("{}");
        Json::Value info;
        EXPECT_TRUE(service.GetInfoImpl(&info));
        service.Cancel();
        service.Stop();
    }
    bus->Stop();
}

}  // namespace
