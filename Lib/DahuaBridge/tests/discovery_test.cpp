// The Dahua discovery back-end: its corrections and replace rule, and a
// search answered by the simulator over loopback.
#include <gtest/gtest.h>
#include <kvtest/http_devices.h>
#include <kvtest/kvtest.h>

#include <dhsdk/dhsdk_internal.h>

#include "dahua_bridge/discovery.h"

namespace {

using discovery::BasicDevice;

TEST(DahuaDiscovery, KnownDevicesAndTheReplaceRule) {
    const auto known = discovery::DahuaDiscovery::GetKnownDevices();
    const struct {
        const char* type;
        const char* manuf;
        const char* model;
        BasicDevice::Type kind;
        const char* desc;
    } cases[] = {
        {"DH-IPC-HFW1230S", "Dahua", "IPC", BasicDevice::Camera, "IP Camera"},
        {"NVR4104HS", "Dahua", "NVR", BasicDevice::Dvr, "Digital Video Recorder"},
        {"DHI-HCVR5104", "Dahua", "HCVR", BasicDevice::Dvr, "Digital Video Recorder"},
        {"IPC-NVR-combo", "Dahua", "IPC", BasicDevice::Camera, "IP Camera"},
        {"nbq-1234", "Nobelic", "NBQ-", BasicDevice::Camera, "IP Camera"},
        {"ABC-100", "Dahua", "ABC-100", BasicDevice::Camera, "IP Camera"},
    };
    for (const auto& c : cases) {
        BasicDevice d;
        d.deviceType = c.type;
        d.deviceName = "own name";
        const BasicDevice out = discovery::DahuaDiscovery::filterDevice(d, known);
        EXPECT_EQ(c.manuf, out.manuf) << c.type;
        EXPECT_EQ(c.model, out.model) << c.type;
        EXPECT_EQ(c.kind, out.type) << c.type;
        EXPECT_EQ(c.desc, out.modelDesc) << c.type;
        EXPECT_EQ(c.type, out.deviceName) << c.type;
    }
    for (const auto& p : std::vector<std::pair<const char*, int>>{
             {"", 50}, {"ab", 50}, {"camera", 50}, {"hcvr", 5}, {"xx ip camera", 15}, {"NBLC-1", 10}})
        EXPECT_EQ(p.second, discovery::typePriority(p.first)) << p.first;

    BasicDevice camera, recorder;
    camera.deviceType = "IPC-HFW";
    camera.ipAddr = "10.0.0.2";
    camera.model = camera.presentation = camera.serialNo = "x";
    recorder.deviceType = "NVR4104";
    EXPECT_TRUE(discovery::isBetterDevice(camera, recorder));   // priority beats score
    EXPECT_FALSE(discovery::isBetterDevice(recorder, camera));
    BasicDevice richer = recorder;
    EXPECT_FALSE(discovery::isBetterDevice(recorder, richer));  // a tie keeps the stored one
    richer.channels = 4;
    EXPECT_TRUE(discovery::isBetterDevice(recorder, richer));
}

TEST(DahuaDiscovery, ASearchListsEachAnsweringAddressOnce) {
    const int udp = kvtest::FreeUdpPort();
    const std::string longType(40, 'T');
    kvtest::HttpDevice sim(kvtest::HttpDevice::kDahuaSim, R"({"discovery": {"host": "127.0.0.1", "port": )" +
                                                               std::to_string(udp) + R"(, "answers": [
        {"IPVersion": 4, "IP": "10.1.0.2", "DeviceType": "IPC-HFW", "HttpPort": 80, "Port": 37777},
        {"IPVersion": 4, "IP": "10.1.0.2", "DeviceType": "NVR4104", "HttpPort": 8080, "VideoInputChannels": 4},
        {"IPVersion": 4, "IP": "10.1.0.3", "DeviceType": ")" + longType + R"(", "DeviceName": ")" +
                                                               std::string(100, 'N') + R"("},
        {"IPVersion": 6, "IP": "fe80::1", "DeviceType": "IPC"}],
        "raw": ["DHSEARCH/1 REPLY\r\nIP=10.1.0.9", "garbage"]}})");
    dhsdk::SetSearchTargets("127.0.0.1:" + std::to_string(udp));
    discovery::DahuaDiscovery backend;
    ASSERT_TRUE(backend.InitLibrary());
    EXPECT_EQ("DahuaDiscovery", backend.Name());
    EXPECT_TRUE(backend.getAllDevices().empty());
    backend.WaitForFinished();  // no search: returns at once
    backend.Search(1500);
    backend.Search(1500);  // refused while one runs
    backend.WaitForFinished();
    dhsdk::SetSearchTargets("");
    const discovery::DeviceList devices = backend.getAllDevices();
    ASSERT_EQ(2u, devices.size());
    EXPECT_EQ("10.1.0.2", devices[0].ipAddr);
    EXPECT_EQ("NVR", devices[0].model);
    EXPECT_EQ(BasicDevice::Dvr, devices[0].type);
    EXPECT_EQ(4, devices[0].channels);
    EXPECT_EQ("http://10.1.0.2:8080/", devices[0].presentation);
    EXPECT_EQ(std::vector<std::string>{"DahuaDiscovery"}, devices[0].discovery);
    EXPECT_EQ("10.1.0.3", devices[1].ipAddr);
    EXPECT_EQ(std::string(32, 'T'), devices[1].deviceType);  // the field's width, no terminator
}

}  // namespace
