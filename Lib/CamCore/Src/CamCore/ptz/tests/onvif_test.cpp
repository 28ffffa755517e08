// The ONVIF driver against the camera simulator, which checks every digest
// and integrates the head's position from the velocities it is sent.
#include <cstdlib>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <kvtest/onvif_device.h>
#include <kvtest/test_certs.h>
#include <utils/property_map.h>
#include <utils/url.h>

#include "ptz/ptz_device_manager.h"
#include "ptz/ptz_onvif.h"

using std::chrono::seconds;

namespace {

Json::Value OnvifJson(const std::string& text) {
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
}

// "ptz" entries and operations, in order.
std::vector<Json::Value> OnvifCalls(const kvtest::OnvifDevice& device) {
    std::vector<Json::Value> out;
    for (const std::string& line : device.LogLines()) {
        const Json::Value v = OnvifJson(line);
        if (v.isMember("op") || v.isMember("ptz")) out.push_back(v);
    }
    return out;
}

std::vector<std::string> OnvifOps(const kvtest::OnvifDevice& device) {
    std::vector<std::string> ops;
    for (const Json::Value& v : OnvifCalls(device))
        if (v.isMember("op")) ops.push_back(v["op"].asString());
    return ops;
}

const Json::Value* LastPtz(const std::vector<Json::Value>& calls, const std::string& name, size_t* index = nullptr) {
    for (size_t i = calls.size(); i-- > 0;)
        if (calls[i]["ptz"].asString() == name) {
            if (index) *index = i;
            return &calls[i];
        }
    return nullptr;
}

// Milliseconds from the last ContinuousMove to the Stop that followed it.
double MoveToStopMs(const kvtest::OnvifDevice& device) {
    const std::vector<Json::Value> calls = OnvifCalls(device);
    const Json::Value* move = LastPtz(calls, "ContinuousMove");
    const Json::Value* stop = LastPtz(calls, "Stop");
    if (!move || !stop) return -1;
    return (stop->get("mono", 0).asDouble() - move->get("mono", 0).asDouble()) * 1000.0;
}

const char kCamera[] = R"({"users": {"admin": "se&cret"}, "ptz": {"nodes": [
        {"token": "N1", "panTilt": [[-0.8, 1], [-0.6, 0.6]], "zoom": [-0.5, 1], "home": false}]},
    "profiles": [{"token": "P_nopt"}, {"token": "P_ptz", "ptzNode": "N1"}]})";

utils::Url CameraUrl(const kvtest::OnvifDevice& device, const std::string& query = "") {
    return utils::Url("onvif-ptz://admin:se%26cret@127.0.0.1:" + std::to_string(device.port()) + "/" + query, false);
}

}  // namespace

TEST(OnvifPtz, GivenACamera_WhenMovedAndZoomed_ThenItsHeadMovesAtHalfTheNarrowerRangeAndStops) {
    kvtest::OnvifDevice device(kCamera);
    std::atomic<int64_t> now{1000};
    PtzDeviceOnvif ptz(CameraUrl(device), false, false, [&] { return now.load(); });
    // Before the camera was asked, everything is offered.
    EXPECT_EQ(R"({"center":false,"home":true,"pan":true,"rzoom":true,"tilt":true})", ptz.GetInfo());
    EXPECT_TRUE(device.LogLines().empty());  // construction sends nothing

    ptz.Move(PtzMoveLeft);
    const std::vector<std::string> ops = OnvifOps(device);
    const std::vector<std::string> expected = {"GetSystemDateAndTime", "GetCapabilities", "GetCapabilities",
                                               "GetProfiles", "GetNode", "ContinuousMove", "Stop"};
    EXPECT_EQ(expected, ops);
    std::vector<Json::Value> calls = OnvifCalls(device);
    const Json::Value* move = LastPtz(calls, "ContinuousMove");
    ASSERT_TRUE(move);
    EXPECT_EQ("P_ptz", (*move)["profile"].asString());  // the first profile with a PTZ node
    EXPECT_DOUBLE_EQ(-0.4, (*move)["PanTilt"]["x"].asDouble());
    EXPECT_DOUBLE_EQ(0, (*move)["PanTilt"]["y"].asDouble());
    EXPECT_FALSE(move->isMember("Zoom"));
    EXPECT_DOUBLE_EQ(1.0, (*move)["timeout"].asDouble());  // the camera stops by itself should the Stop be lost
    double gap = MoveToStopMs(device);
    EXPECT_GE(gap, 200);
    EXPECT_LE(gap, 400);
    Json::Value head = OnvifJson(device.PtzPosition());
    EXPECT_LT(head["x"].asDouble(), -0.07);  // 0.4 per second for about 250 ms
    EXPECT_GT(head["x"].asDouble(), -0.2);
    EXPECT_FALSE(head["moving"].asBool());
    EXPECT_EQ(R"({"center":false,"home":false,"pan":true,"rzoom":true,"tilt":true})", ptz.GetInfo());

    ptz.Move(PtzMoveUp);
    calls = OnvifCalls(device);
    EXPECT_DOUBLE_EQ(0.3, (*LastPtz(calls, "ContinuousMove"))["PanTilt"]["y"].asDouble());
    ptz.Zoom(3);
    calls = OnvifCalls(device);
    move = LastPtz(calls, "ContinuousMove");
    EXPECT_DOUBLE_EQ(0.5, (*move)["Zoom"]["x"].asDouble());  // all of the narrower zoom range
    EXPECT_FALSE(move->isMember("PanTilt"));
    gap = MoveToStopMs(device);
    EXPECT_GE(gap, 450);
    EXPECT_LE(gap, 650);
    head = OnvifJson(device.PtzPosition());
    EXPECT_GT(head["zoom"].asDouble(), 0.15);
    EXPECT_GT(head["y"].asDouble(), 0.05);

    // Home goes home even on a node that says it has none; moves outside
    // 0..4 and a zero zoom send nothing.
    const size_t before = device.LogLines().size();
    ptz.Move(static_cast<PtzMoveDirection>(-1));
    ptz.Move(static_cast<PtzMoveDirection>(7));
    ptz.Zoom(0);
    EXPECT_EQ(before, device.LogLines().size());
    ptz.Move(PtzMoveHome);
    EXPECT_EQ(1, device.CountOps("GotoHomePosition"));
    head = OnvifJson(device.PtzPosition());
    EXPECT_DOUBLE_EQ(0, head["x"].asDouble());
    EXPECT_DOUBLE_EQ(0, head["zoom"].asDouble());
    // Every command asked for the clock; the discovery ran once.
    EXPECT_EQ(1, device.CountOps("GetProfiles"));
    EXPECT_EQ(1, device.CountOps("GetNode"));
}

TEST(OnvifPtz, GivenInvertAndAnHourOfCommands_ThenPanIsReversedAndDiscoveryIsRepeatedHourly) {
    kvtest::OnvifDevice device(kCamera);
    std::atomic<int64_t> now{5000};
    PtzDeviceOnvif ptz(CameraUrl(device), true, false, [&] { return now.load(); });
    ptz.Move(PtzMoveLeft);
    EXPECT_DOUBLE_EQ(0.4, (*LastPtz(OnvifCalls(device), "ContinuousMove"))["PanTilt"]["x"].asDouble());
    now += 59 * 60 * 1000;
    ptz.Move(PtzMoveDown);
    EXPECT_DOUBLE_EQ(0.3, (*LastPtz(OnvifCalls(device), "ContinuousMove"))["PanTilt"]["y"].asDouble());
    EXPECT_EQ(1, device.CountOps("GetProfiles"));
    now += 60 * 1000;
    ptz.Zoom(-1);
    EXPECT_DOUBLE_EQ(-0.5, (*LastPtz(OnvifCalls(device), "ContinuousMove"))["Zoom"]["x"].asDouble());  // no invert
    EXPECT_EQ(2, device.CountOps("GetProfiles"));
    EXPECT_EQ(2, device.CountOps("GetNode"));
}

TEST(OnvifPtz, GivenALostStopAnswerOrARefusedStart_ThenTheStopIsSentAgainOrStillSent) {
    kvtest::OnvifDevice device(kCamera);
    PtzDeviceOnvif ptz(CameraUrl(device), false, false);
    kvtest::LogCapture log;
    device.SetMode(R"({"stallOnce": ["Stop"]})");
    ptz.Move(PtzMoveRight);
    EXPECT_EQ(2, device.CountOps("Stop"));
    EXPECT_FALSE(OnvifJson(device.PtzPosition())["moving"].asBool());
    EXPECT_FALSE(log.Contains("Failed to send ptz/Stop request"));
    // A start the camera refuses is still followed by a Stop; a Stop that
    // fails twice is an error.
    device.SetMode(R"({"faultOps": ["ContinuousMove", "Stop"]})");
    ptz.Move(PtzMoveRight);
    EXPECT_EQ(2, device.CountOps("Stop"));  // refused ones are logged as faults, not as ops
    int faults = 0;
    for (const std::string& line : device.LogLines()) faults += line.find("\"fault\"") != std::string::npos;
    EXPECT_EQ(3, faults);  // the move and two stops
    EXPECT_TRUE(log.Contains("PtzDeviceOnvifOnvifMoveAndStop: Failed to send ptz/Stop request, code: 400"));
}

TEST(OnvifPtz, GivenACameraClockTwoHoursOffAndOddNodes_ThenCommandsStillGoAndCapabilitiesFollowTheNode) {
    kvtest::OnvifDevice device(R"({"users": {"admin": "se&cret"}, "clockOffset": 7200, "ptz": {"nodes": [
            {"token": "N1", "panTilt": null, "zoom": [-1e300, 1e300]}]},
        "profiles": [{"token": "P", "ptzNode": "N1"}]})");
    PtzDeviceOnvif ptz(CameraUrl(device), false, false);
    ptz.Move(PtzMoveLeft);
    ptz.Zoom(1);
    // Both went out, signed for the camera's clock; pan at speed 0 on a node
    // without a pan/tilt space, zoom at what the huge range says.
    EXPECT_EQ(2, device.CountOps("ContinuousMove"));
    EXPECT_EQ(2, device.CountOps("Stop"));
    const std::vector<Json::Value> calls = OnvifCalls(device);
    EXPECT_DOUBLE_EQ(1e300, (*LastPtz(calls, "ContinuousMove"))["Zoom"]["x"].asDouble());
    EXPECT_EQ(R"({"center":false,"home":true,"pan":false,"rzoom":true,"tilt":false})", ptz.GetInfo());
}

TEST(OnvifPtz, GivenAnHttpsCamera_WhenTheUrlAsksForHttps_ThenTheCommandsGoOverTls) {
    kvtest::TempDir dir;
    kvtest::TestCa ca(dir.path());
    const kvtest::CertFiles leaf = ca.Issue({"cam", "127.0.0.1", {}, {"127.0.0.1"}, -3600, 86400, false});
    setenv("KORAVEL_OPENSSL_CA_FILE", ca.CaCertPath().c_str(), 1);
    kvtest::OnvifDevice device(R"({"users": {"admin": "se&cret"}, "ptz": {"nodes": [{"token": "N1"}]},
        "profiles": [{"token": "P", "ptzNode": "N1"}],
        "tls": {"cert": ")" + leaf.cert + R"(", "key": ")" + leaf.key + R"("}})");
    for (const char* query : {"?https=1", "?https=true"}) {
        SCOPED_TRACE(query);
        const int before = device.CountOps("ContinuousMove");
        utils::PropertyMap none;
        boost::shared_ptr<PtzDevice> ptz = ptzManager()->CreatePtzDevice(utils::StreamId::FromInt(1), CameraUrl(device, query), none);
        ASSERT_TRUE(ptz);
        ptz->Move(PtzMoveRight);
        EXPECT_EQ(before + 1, device.CountOps("ContinuousMove"));
        CPtzDeviceManager::Destroy();
    }
    unsetenv("KORAVEL_OPENSSL_CA_FILE");
}
