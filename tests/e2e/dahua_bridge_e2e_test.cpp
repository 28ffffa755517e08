// A Dahua recorder through the Dahua bridge module, as a new user sets it up:
// the module in the modules folder, camera 1 live from channel 0 with the
// recorder's motion alarm starting its event recording, camera 2 (channel 1)
// whose archive is the recorder's own recordings; the recorder restarted
// while the server runs.
#include <unistd.h>

#include <csignal>
#include <functional>
#include <map>
#include <vector>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>

#include <gtest/gtest.h>
#include <json/json.h>
#include <json/reader.h>
#include <json/writer.h>
#include <kvtest/http_devices.h>
#include <kvtest/kvtest.h>
#include <kvtest/netns.h>

#include "server_run.h"

namespace {

using e2e::JsonGet;
using e2e::ServerRun;
using std::chrono::seconds;

const std::chrono::milliseconds kDahuaStopBudget = seconds(30);

// The module in a modules folder of the server's own, as a user installs it;
// the folder, or empty on failure.
std::string InstallModule(const ServerRun& server) {
    const std::string modules = server.Dir().file("modules");
    if (::mkdir(modules.c_str(), 0755) != 0) return std::string();
    kvtest::WriteFile(modules + "/libdahuabridge.so", kvtest::ReadFile(KV_DAHUA_MODULE));
    ::chmod((modules + "/libdahuabridge.so").c_str(), 0755);
    return modules;
}

// A first start, then the module installed and enabled and the further
// edit made; true once the server runs again.
bool StartWithModule(ServerRun& server, const std::vector<std::string>& prefix,
                     const std::function<void(Json::Value&)>& edit) {
    server.Start({}, prefix);
    if (!server.WaitRunning() || server.Stop(SIGTERM, kDahuaStopBudget) != 0) return false;
    const std::string modules = InstallModule(server);
    if (modules.empty()) return false;
    server.EditConfig([&](Json::Value& c) {
        c["externalModules"]["enabled"] = true;
        c["externalModules"]["path"] = modules;
        edit(c);
    });
    server.UseFreePort();
    server.Start({}, prefix);
    return server.WaitRunning();
}

Json::Value Array(const Json::Value& v) { return v.isArray() ? v : Json::Value(Json::arrayValue); }

TEST(DahuaBridgeEndToEnd, GivenARecorderThroughTheModule_ThenLiveAlarmsAndItsRecordingsReachTheUser) {
    // A recording across the last UTC midnight on channel 2 (1-based).
    const int64_t midnight = int64_t(time(nullptr)) / 86400 * 86400;
    const std::string description = R"({"users": {"admin": "pw"}, "channels": 2, "recordings": {"2": [[)" +
                                    std::to_string(midnight - 600) + ", " + std::to_string(midnight + 600) + "]]}}";
    kvtest::HttpDevice recorder(kvtest::HttpDevice::kDahuaSim, description);
    const std::string device = "dahua-bridge://admin:pw@127.0.0.1:" + std::to_string(recorder.port());

    ServerRun server;
    ASSERT_TRUE(StartWithModule(server, {}, [&](Json::Value& c) {
        Json::Value cam1 = c["cameras"][0];
        cam1.removeMember("instanceId");
        cam1["id"] = 1;
        cam1["name"] = "Gate";
        cam1["urlHigh"] = device + "/0";
        cam1["useCamera"] = true;
        cam1["useMotionDetector"] = true;
        cam1["useCameraMotionDetector"] = true;
        cam1["mdType"] = "dahua-bridge?source=0";
        cam1["recordType"] = "motion";
        cam1["recordState"] = "on";
        Json::Value cam2 = cam1;
        cam2["id"] = 2;
        cam2["name"] = "Yard";
        cam2["urlHigh"] = device + "/1";
        cam2["useMotionDetector"] = false;
        cam2["mdType"] = "";
        cam2["recordType"] = "disable";
        cam2["archiveId"] = 7;
        c["cameras"] = Json::Value(Json::arrayValue);
        c["cameras"].append(cam1);
        c["cameras"].append(cam2);
        Json::Value a(Json::objectValue);
        a["id"] = 7;
        a["name"] = "Recorder";
        a["path"] = device + "/?stream_map=2=1";
        a["useArchive"] = true;
        c["archives"].append(a);
        c["archive"]["preRecordTime"] = 2000;
        c["archive"]["postRecordTime"] = 2000;
    })) << server.Output();

    // Camera 1 is live: H.264 from a key frame.
    EXPECT_EQ("h264,320,240", e2e::ProbeVideo(server.Url("/flv/live?camera=1"))) << server.Log();
    // One login serves the live source, the alarms and the archive.
    EXPECT_EQ(1u, recorder.LinesWith("\"login\"").size()) << server.Log();

    // A motion alarm of channel 0 starts camera 1's event recording.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return recorder.StreamOpenings("event") >= 1; }, seconds(40)))
        << server.Log();
    const std::string motion =
        R"({"stream": "event", "parts": [{"text": "--myboundary\r\nContent-Type: text/plain\r\n\r\nCode=VideoMotion;action=Start;index=0\r\n\r\n"}]})";
    recorder.SendStream(motion);
    Json::Value records;
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] {
            // A record still being written is listed with duration 0; the
            // first start (demo camera, same id) may have left a short one.
            records = Array(JsonGet(server.Url("/archive/list?camera=1&startTime=0&endTime=4102444800")));
            for (const Json::Value& r : records)
                if (r["duration"].asInt64() > 0) return true;
            return false;
        },
        seconds(60), std::chrono::milliseconds(500)))
        << server.Log() << "\nlive requests: " << recorder.LinesWith("\"live\"").size() << "\n"
        << recorder.LinesWith("\"media\"").back();

    std::printf("camera 1 records: %s\n", records.toStyledString().c_str());

    // Camera 2's archive is the recorder's: two days across UTC midnight, the
    // record, and playback from the asked time.
    const Json::Value days = Array(JsonGet(server.Url("/archive/days?camera=2&startTime=" +
                                                      std::to_string(midnight - 86400) +
                                                      "&endTime=" + std::to_string(midnight + 86399))));
    EXPECT_EQ(2u, days.size()) << days << server.Log();
    const Json::Value list = Array(JsonGet(server.Url("/archive/list?camera=2&startTime=" +
                                                      std::to_string(midnight - 3600) +
                                                      "&endTime=" + std::to_string(midnight + 3600))));
    ASSERT_EQ(1u, list.size()) << list << server.Log();
    const int64_t startTime = list[0]["startTime"].asInt64();
    EXPECT_EQ(midnight - 600, startTime > 100000000000LL ? startTime / 1000 : startTime) << list;
    const int64_t asked = midnight - 300;
    EXPECT_EQ("h264,320,240", e2e::ProbeVideo(server.Url("/flv/archive?camera=2&streams=video&startTime=" +
                                                         std::to_string(asked))))
        << server.Log();
    char askedText[32];
    const time_t askedT = static_cast<time_t>(asked);
    tm askedTm{};
    gmtime_r(&askedT, &askedTm);
    strftime(askedText, sizeof(askedText), "%Y-%m-%d %H:%M:%S", &askedTm);
    EXPECT_FALSE(recorder.LinesWith(std::string("\"start\": \"") + askedText).empty()) << askedText;
    // The fastest speed the recorder offers, 16, is asked of it (faster ones
    // are capped there by the module).
    e2e::ProbeVideo(server.Url("/flv/archive?camera=2&streams=video&speed=16&startTime=" + std::to_string(asked)));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return server.Log().find("with speed 16x") != std::string::npos; },
                                  seconds(20)))
        << server.Log();

    // The recorder restarts: live comes back by itself.
    recorder.Kill(false);
    recorder.Kill(true);
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] { return e2e::ProbeVideo(server.Url("/flv/live?camera=1"), 10) == "h264,320,240"; },
        seconds(120), seconds(1)))
        << server.Log();

    EXPECT_EQ(0, server.Stop(SIGTERM, kDahuaStopBudget)) << server.Log();
}

// The LAN search with the module: the server in one network namespace, a
// Dahua device answering the module's UDP probe in another, joined by a veth
// pair; duplicated and overlong answers give one record per address.
TEST(DahuaBridgeEndToEnd, GivenDahuaDevicesOnTheLan_ThenTheDiscoveryListsThemOncePerAddress) {
    kvtest::NetNamespace serverNs, devicesNs;
    kvtest::LinkNamespaces(serverNs, "10.78.0.1/24", devicesNs, {"10.78.0.2/24"});

    kvtest::TempDir dir;
    const std::string longType(40, 'X');
    kvtest::WriteFile(dir.file("device.json"), R"({"discovery": {"port": 37810, "answers": [
        {"IPVersion": 4, "IP": "10.78.0.2", "DeviceType": "IPC-HFW1230S", "HttpPort": 80},
        {"IPVersion": 4, "IP": "10.78.0.2", "DeviceType": "NVR4104HS", "HttpPort": 80, "VideoInputChannels": 4,
         "SerialNo": "7A01"},
        {"IPVersion": 4, "IP": "10.78.0.3", "DeviceType": ")" + longType + R"(", "DeviceName": ")" +
                                                     std::string(90, 'N') + R"("},
        {"IPVersion": 6, "IP": "fe80::5", "DeviceType": "IPC"}],
        "raw": ["garbage", "DHSEARCH/1 REPLY\r\nIP=10.78.0.9"]}})");
    const int httpPort = kvtest::FreeTcpPort();
    kvtest::Process device(devicesNs.Exec({kvtest::DebianPython(),
                                           std::string(KVTEST_SOURCE_DIR) + "/tests/support/peers/dahua_sim.py",
                                           std::to_string(httpPort), dir.file("device.json"), dir.file("device.log")}),
                           dir.file("device.out"));
    ASSERT_TRUE(kvtest::WaitUntil([&] { return kvtest::ReadFile(dir.file("device.out")).find("listening") !=
                                               std::string::npos; },
                                  seconds(20)));

    ServerRun server;
    ASSERT_TRUE(StartWithModule(server, serverNs.Exec({}), [](Json::Value&) {})) << server.Output();

    Json::Value request(Json::objectValue);
    request["cmd"] = "device.discovery.request";
    request["uid"] = "lan-dh";
    std::string code;
    const std::string body = dir.file("reply.json");
    kvtest::Run(serverNs.Exec({kvtest::FindProgram("curl"), "-s", "-m", "40", "-o", body, "-w", "%{http_code}",
                               "-X", "POST", "-H", "Content-Type: application/json", "--data-binary",
                               Json::FastWriter().write(request), server.Url("/jsoncmd")}),
                &code);
    ASSERT_EQ("200", code) << server.Output();
    Json::Value reply;
    ASSERT_TRUE(Json::Reader().parse(kvtest::ReadFile(body), reply)) << kvtest::ReadFile(body);
    std::map<std::string, std::vector<Json::Value>> byHost;
    for (const Json::Value& d : reply["args"]["result"])
        if (d["discovery_protocol"].asString() == "dahua-bridge") byHost[d["host"].asString()].push_back(d);
    ASSERT_EQ(1u, byHost["10.78.0.2"].size()) << reply.toStyledString() << server.Log();
    const Json::Value& nvr = byHost["10.78.0.2"][0];
    EXPECT_EQ("Dahua", nvr["manufacturer"].asString());
    EXPECT_EQ("NVR", nvr["model"].asString());
    EXPECT_EQ("Digital Video Recorder", nvr["description"].asString());
    EXPECT_EQ("7A01", nvr["sn"].asString());
    ASSERT_EQ(1u, byHost["10.78.0.3"].size()) << reply.toStyledString();
    EXPECT_EQ(std::string(32, 'X'), byHost["10.78.0.3"][0]["model"].asString());
    EXPECT_EQ(0u, byHost.count("10.78.0.9"));
    EXPECT_EQ(0u, byHost.count("fe80::5"));
    EXPECT_EQ(0, server.Stop(SIGTERM, kDahuaStopBudget)) << server.Log();
}

}  // namespace
