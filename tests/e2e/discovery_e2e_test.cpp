// The LAN device search as a user of koravel-server sees it: the server in
// one network namespace, cameras and other devices in another, joined by a
// veth pair; "device.discovery.request" lists the cameras found by SSDP and
// WS-Discovery and leaves out media servers and hostile answers.
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>
#include <kvtest/kvtest.h>
#include <kvtest/lan_devices.h>
#include <kvtest/netns.h>

#include "server_run.h"

namespace {

struct Peer {
    std::unique_ptr<kvtest::Process> process;
    std::string log;
};

class LanDiscovery : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<std::string> hosts;
        for (int host = 2; host <= 8; ++host) hosts.push_back("10.77.0." + std::to_string(host) + "/24");
        kvtest::LinkNamespaces(server, "10.77.0.1/24", devices, hosts);
    }

    std::string Write(const std::string& name, const Json::Value& v) {
        const std::string path = dir.file(name);
        std::ofstream(path) << Json::FastWriter().write(v);
        return path;
    }

    void StartSsdp(const std::string& host, const Json::Value& desc) {
        Peer p;
        p.log = dir.file("ssdp-" + host + ".log");
        p.process.reset(new kvtest::Process(
            devices.Exec({kvtest::DebianPython(), std::string(KVTEST_SOURCE_DIR) + "/tests/support/peers/ssdp_device.py",
                          host, Write("ssdp-" + host + ".json", desc), p.log}),
            dir.file("ssdp-" + host + ".out")));
        outputs.push_back(dir.file("ssdp-" + host + ".out"));
        peers.push_back(std::move(p));
    }

    void StartOnvif(const std::string& host, int port, const Json::Value& wsd) {
        Json::Value desc(Json::objectValue);
        desc["bindHost"] = host;
        desc["wsDiscovery"] = wsd;
        Peer p;
        p.log = dir.file("onvif-" + host + ".log");
        p.process.reset(new kvtest::Process(
            devices.Exec({kvtest::DebianPython(),
                          std::string(KVTEST_SOURCE_DIR) + "/tests/support/peers/onvif_device.py",
                          std::to_string(port), Write("onvif-" + host + ".json", desc), p.log}),
            dir.file("onvif-" + host + ".out")));
        outputs.push_back(dir.file("onvif-" + host + ".out"));
        peers.push_back(std::move(p));
    }

    bool PeersListening() {
        return kvtest::WaitUntil([&] {
            for (const std::string& o : outputs)
                if (kvtest::ReadFile(o).find("listening") == std::string::npos) return false;
            return true;
        }, std::chrono::seconds(20));
    }

    kvtest::NetNamespace server, devices;
    kvtest::TempDir dir;
    std::vector<Peer> peers;
    std::vector<std::string> outputs;
};

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

Json::Value Camera(const std::string& type, const std::string& name, const std::string& manuf,
                   const std::string& model) {
    Json::Value d(Json::objectValue);
    d["deviceType"] = type;
    d["friendlyName"] = name;
    d["manufacturer"] = manuf;
    d["modelNumber"] = model;
    d["serialNumber"] = "001788A1B2C3";
    return d;
}

TEST_F(LanDiscovery, TheSearchListsTheCamerasOfTheLanOncePerAddress) {
    // A camera of the known-devices table, a media server, and hostile ones.
    StartSsdp("10.77.0.2", Camera("urn:schemas-upnp-org:device:NetworkCamera:1", "Front Door", "HIKVISION",
                                  "DS-2CD2032-I"));
    StartSsdp("10.77.0.4", Camera("urn:schemas-upnp-org:device:MediaServer:1", "Music", "Media", "M1"));
    Json::Value loopback = Camera("urn:schemas-upnp-org:device:NetworkCamera:1", "Forged", "X", "Y");
    loopback["hostile"]["locationHost"] = "127.0.0.1";
    StartSsdp("10.77.0.5", loopback);
    Json::Value deep = Camera("urn:schemas-upnp-org:device:NetworkCamera:1", "Deep", "X", "Y");
    deep["hostile"]["depth"] = 10000;
    StartSsdp("10.77.0.7", deep);
    Json::Value huge = Camera("urn:schemas-upnp-org:device:NetworkCamera:1", "Huge", "X", "Y");
    huge["hostile"]["bodyBytes"] = 10 * 1024 * 1024;
    StartSsdp("10.77.0.8", huge);
    // An ONVIF camera with a service address elsewhere besides its own, and
    // one that answers somebody else's probe.
    Json::Value wsd(Json::objectValue);
    wsd["scopes"].append("onvif://www.onvif.org/name/Back%20Yard");
    wsd["scopes"].append("onvif://www.onvif.org/hardware/IPC-100");
    wsd["xaddrs"].append("http://10.77.0.9/onvif/device_service");
    wsd["xaddrs"].append("http://{host}:{port}/onvif/device_service");
    StartOnvif("10.77.0.3", 8899, wsd);
    Json::Value foreign = wsd;
    foreign["relatesTo"] = "uuid:00000000-0000-4000-8000-000000000000";
    StartOnvif("10.77.0.6", 8899, foreign);
    ASSERT_TRUE(PeersListening());

    e2e::ServerRun run;
    run.Start({}, server.Exec({}));
    ASSERT_TRUE(run.WaitRunning()) << run.Output();

    Json::Value request(Json::objectValue);
    request["cmd"] = "device.discovery.request";
    request["uid"] = "lan-1";
    std::string code;
    const std::string body = dir.file("reply.json");
    kvtest::Run(server.Exec({kvtest::FindProgram("curl"), "-s", "-m", "40", "-o", body, "-w", "%{http_code}", "-X",
                             "POST", "-H", "Content-Type: application/json", "--data-binary",
                             Json::FastWriter().write(request), run.Url("/jsoncmd")}),
                &code);
    ASSERT_EQ("200", code) << run.Output();
    Json::Value reply;
    ASSERT_TRUE(Json::Reader().parse(kvtest::ReadFile(body), reply)) << kvtest::ReadFile(body);
    EXPECT_EQ("device.discovery.reply", reply["cmd"].asString());
    const Json::Value& result = reply["args"]["result"];
    std::map<std::string, std::vector<Json::Value>> byHost;
    for (const Json::Value& d : result) byHost[d["host"].asString()].push_back(d);

    ASSERT_EQ(1u, byHost["10.77.0.2"].size()) << reply.toStyledString();
    const Json::Value& cam = byHost["10.77.0.2"][0];
    EXPECT_EQ("upnp", cam["discovery_protocol"].asString());
    EXPECT_EQ("Front Door NetworkCamera", cam["name"].asString());
    EXPECT_EQ("HIKVISION", cam["manufacturer"].asString());
    EXPECT_EQ("DS-2CD2032-I", cam["model"].asString());
    EXPECT_EQ("00:17:88:a1:b2:c3", cam["mac"].asString());

    ASSERT_EQ(1u, byHost["10.77.0.3"].size()) << reply.toStyledString();
    const Json::Value& onvif = byHost["10.77.0.3"][0];
    EXPECT_EQ("onvif", onvif["discovery_protocol"].asString());
    EXPECT_EQ("Back Yard - IPC-100", onvif["name"].asString());
    EXPECT_EQ(8899u, onvif["port"].asUInt());

    for (const char* dropped : {"10.77.0.4", "10.77.0.5", "10.77.0.6", "10.77.0.7", "10.77.0.8", "10.77.0.9",
                                "127.0.0.1"})
        EXPECT_EQ(0u, byHost.count(dropped)) << dropped << "\n" << reply.toStyledString();

    // Two M-SEARCH copies reach each SSDP device, one description fetch each;
    // the loopback LOCATION was never fetched from anywhere.
    const std::string camLog = kvtest::ReadFile(dir.file("ssdp-10.77.0.2.log"));
    EXPECT_EQ(2u, Occurrences(camLog, "\"search\"")) << camLog;
    EXPECT_EQ(1u, Occurrences(camLog, "\"fetch\"")) << camLog;
    EXPECT_EQ(std::string::npos, kvtest::ReadFile(dir.file("ssdp-10.77.0.5.log")).find("\"fetch\""));
    // Five probes reach the ONVIF device.
    const std::string onvifLog = kvtest::ReadFile(dir.file("onvif-10.77.0.3.log"));
    EXPECT_EQ(5u, Occurrences(onvifLog, "\"probe\"")) << onvifLog;
    run.Stop(15, std::chrono::seconds(20));
}

// More cameras than one reply chunk holds (128 devices): the HTTP answer,
// which is one per command, still lists every camera, in one envelope of the
// form a reply in one piece has.
TEST(LanDiscoveryOverHttp, GivenMoreCamerasThanOneReplyChunk_ThenTheAnswerListsEveryOne) {
    const int cameras = 140;
    kvtest::SimulatedLan lan(cameras);
    ASSERT_TRUE(lan.StartDevices("\"delayMs\": 0"));
    e2e::ServerRun run;
    run.Start({}, lan.server.Exec({}));
    ASSERT_TRUE(run.WaitRunning()) << run.Output();

    std::string code;
    const std::string body = run.Dir().file("reply.json");
    kvtest::Run(lan.server.Exec({kvtest::FindProgram("curl"), "-s", "-m", "60", "-o", body, "-w", "%{http_code}",
                                 "-X", "POST", "-H", "Content-Type: application/json", "--data-binary",
                                 R"({"cmd": "device.discovery.request", "uid": "many"})", run.Url("/jsoncmd")}),
                &code);
    ASSERT_EQ("200", code) << run.Output();
    Json::Value reply;
    ASSERT_TRUE(Json::Reader().parse(kvtest::ReadFile(body), reply)) << kvtest::ReadFile(body);
    EXPECT_EQ("device.discovery.reply", reply["cmd"].asString());
    EXPECT_EQ("many", reply["uid"].asString());
    EXPECT_EQ(200, reply["args"]["status"].asInt());
    EXPECT_FALSE(reply["has_more"].asBool());
    EXPECT_FALSE(reply.isMember("chunk_num"));
    // Each camera answers both searches and is listed once under each.
    const Json::Value& result = reply["args"]["result"];
    std::map<std::string, std::set<std::string>> hosts;
    for (const Json::Value& d : result) hosts[d["discovery_protocol"].asString()].insert(d["host"].asString());
    EXPECT_EQ(static_cast<Json::ArrayIndex>(2 * cameras), result.size());
    for (const char* protocol : {"upnp", "onvif"}) {
        EXPECT_EQ(static_cast<size_t>(cameras), hosts[protocol].size()) << protocol;
        for (int i = 1; i <= cameras; ++i)
            EXPECT_EQ(1u, hosts[protocol].count("10.76.1." + std::to_string(i))) << protocol << " " << i;
    }
    run.Stop(15, std::chrono::seconds(20));
}

}  // namespace
