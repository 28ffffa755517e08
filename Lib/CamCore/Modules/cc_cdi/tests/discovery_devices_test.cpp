// The discovery record's collector, merging, known-devices table, the SSDP
// reply and description parsing, the WS-Discovery record and the factory.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <thread>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <kvtest/lan_devices.h>
#include <kvtest/log_capture.h>
#include <kvtest/netns.h>

#include "cc_cdi/discovery/discovery.h"
#include "cc_cdi/discovery/onvif.h"
#include "cc_cdi/discovery/upnp.h"
#include "../src/discovery_common.h"

namespace {

using discovery::BasicDevice;

BasicDevice Dev(const std::string& finder, const std::string& ip, const std::string& name = "",
                BasicDevice::Type type = BasicDevice::Camera) {
    BasicDevice d;
    d.discovery = {finder};
    d.ipAddr = ip;
    d.deviceName = name;
    d.type = type;
    d.location = "http://" + ip + "/x";
    return d;
}

TEST(DiscoveryCollector, KeepsTheHeavierReportPerAddressInAddressOrder) {
    discovery::CallbackContext c;
    EXPECT_TRUE(c.isCanceled());
    c.prepareForWaiting();
    EXPECT_FALSE(c.isCanceled());
    EXPECT_FALSE(c.waitFor(0));
    c.ready();
    EXPECT_TRUE(c.waitFor(0));

    BasicDevice light = Dev("UpnpDiscovery", "192.168.1.9", "first");
    BasicDevice same = Dev("UpnpDiscovery", "192.168.1.9", "second");
    BasicDevice heavy = same;
    heavy.deviceType = "NetworkCamera";
    heavy.model = "X";
    c.addDevice(light);
    c.addDevice(same);  // same weight: the first stays
    EXPECT_EQ("first", c.getDevice("192.168.1.9").deviceName);
    c.addDevice(heavy);
    EXPECT_EQ("second", c.getDevice("192.168.1.9").deviceName);
    c.addDevice(Dev("UpnpDiscovery", "192.168.1.10"));
    const discovery::DeviceList all = c.getAllDevices();
    ASSERT_EQ(2u, all.size());
    EXPECT_EQ("192.168.1.10", all[0].ipAddr);

    const BasicDevice none = c.getDevice("10.9.9.9");
    EXPECT_EQ(80, none.httpPort);
    EXPECT_EQ(BasicDevice::Camera, none.type);
    EXPECT_EQ("auto", none.rtspTransport);

    BasicDevice w;
    EXPECT_EQ(0, discovery::basicDeviceWeight(w));
    w.ipAddr = "a";
    w.deviceType = "b";
    EXPECT_EQ(30, discovery::basicDeviceWeight(w));
    w.model = w.presentation = w.deviceName = w.manuf = w.modelDesc = w.serialNo = w.mac = "c";
    EXPECT_EQ(41, discovery::basicDeviceWeight(w));
    // Unseen for three searches: forgotten; seen again: kept.
    c.prepareForWaiting();
    c.addDevice(Dev("UpnpDiscovery", "192.168.1.10"));
    c.prepareForWaiting();
    EXPECT_EQ(2u, c.cacheSize());
    c.prepareForWaiting();
    EXPECT_EQ(1u, c.cacheSize());
    EXPECT_EQ("192.168.1.10", c.getAllDevices().at(0).ipAddr);
    c.clearCache();
    EXPECT_EQ(0u, c.cacheSize());
}

TEST(DiscoveryText, MacAddressesAndCaseBlindContainment) {
    const std::pair<const char*, const char*> macs[] = {
        {"00-1A-2B-3C-4D-5E", "00:1a:2b:3c:4d:5e"}, {"001a.2b3c.4d5e", "00:1a:2b:3c:4d:5e"},
        {"001A2B3C4D5E", "00:1a:2b:3c:4d:5e"},       {"00:1A-2B:3C:4D:5E", ""},
        {"", ""},                                    {"001A2B3C4D5E1", ""},
        {"001A2B3C4D5G", ""},                        {"001788A1B2C3", "00:17:88:a1:b2:c3"}};
    for (const auto& m : macs) EXPECT_EQ(m.second, discovery::getMacAddrPretty(m.first)) << m.first;
    EXPECT_TRUE(discovery::hasSubstringIgnoreCase("AbCdEf", "cDe"));
    EXPECT_FALSE(discovery::hasSubstringIgnoreCase("AbC", "abcd"));
    EXPECT_TRUE(discovery::hasSubstringIgnoreCase("x", ""));
    EXPECT_FALSE(discovery::hasSubstringIgnoreCase("", ""));
    BasicDevice d = Dev("UpnpDiscovery", "10.0.0.1");
    EXPECT_EQ("discovery: [ UpnpDiscovery ]; deviceType: ; ipAddr: 10.0.0.1; deviceName: ; presentation: ; manuf: ; "
              "model: ; modelDesc: ; manufUrl: ; serialNo: ; mac: ; location: http://10.0.0.1/x",
              discovery::printBasicDevice(d, "; "));
}

TEST(DiscoveryMerge, OneRecordPerAddressCorrectedAndSorted) {
    BasicDevice upnp = Dev("UpnpDiscovery", "10.0.0.1", "Door");
    upnp.manuf = "Hikvision";
    upnp.model = "DS-2CD2032-I";
    BasicDevice onvif = Dev("OnvifDiscovery", "10.0.0.1", "onvif name", BasicDevice::Unknown);
    onvif.modelDesc = "ONVIF device";
    BasicDevice recorder = Dev("OnvifDiscovery", "10.0.0.9", "nvr", BasicDevice::Dvr);
    BasicDevice cam10 = Dev("OnvifDiscovery", "10.0.0.10", "c10", BasicDevice::Unknown);
    const discovery::DeviceList out =
        discovery::Factory::MergeAndMapDevices({{}, {upnp}, {onvif, recorder, cam10}});
    ASSERT_EQ(3u, out.size());
    EXPECT_EQ("10.0.0.9", out[0].ipAddr);  // recorders first
    const BasicDevice& m = out[1];
    EXPECT_EQ("10.0.0.1", m.ipAddr);
    EXPECT_EQ((std::vector<std::string>{"UpnpDiscovery", "OnvifDiscovery"}), m.discovery);
    EXPECT_EQ("Door", m.deviceName);
    EXPECT_EQ("ONVIF device", m.modelDesc);
    EXPECT_EQ("", m.location);
    EXPECT_EQ("DS-2CD*", m.model);
    EXPECT_EQ("admin", m.user);
    EXPECT_EQ("tcp", m.rtspTransport);
    EXPECT_TRUE(m.corrected);
    EXPECT_EQ(BasicDevice::Unknown, out[2].type);

    // A WS-Discovery list first: its Unknown kind takes the UPnP record's.
    BasicDevice dvr = Dev("UpnpDiscovery", "10.0.0.1", "", BasicDevice::Dvr);
    EXPECT_EQ(BasicDevice::Dvr, discovery::Factory::MergeAndMapDevices({{onvif}, {dvr}})[0].type);
    // Two records of one address in the first list stay two.
    EXPECT_EQ(2u, discovery::Factory::MergeAndMapDevices({{onvif, onvif}}).size());
    EXPECT_EQ(2u, discovery::Factory::MergeAndMapDevices({{recorder}, {onvif, onvif}}).size());
}

TEST(DiscoveryKnownDevices, FirstMatchingRowCompletesTheRecord) {
    const auto table = discovery::UpnpDiscovery::GetKnownDevices();
    ASSERT_EQ(23u, table.size());
    struct Case {
        const char* manuf;
        const char* model;
        const char* wantModel;
        const char* wantUser;
        const char* wantPassword;
        const char* wantTransport;
        bool ptz;
        BasicDevice::Type type;
        bool corrected;
    } cases[] = {
        {"Hikvision", "DS-2CD2032-I", "DS-2CD*", "admin", "90817", "tcp", false, BasicDevice::Camera, true},
        {"UPnP", "DS-2CD2142FWD-I", "DS-2CD*", "admin", "90817", "tcp", false, BasicDevice::Camera, true},
        {"Hikvision Digital Technology", "DS-2DE4220IW", "DS-2CD* with PTZ", "admin", "90817", "tcp", true,
         BasicDevice::Camera, true},
        {"Axis Communications AB", "AXIS M1054 Network Camera", "M10 Series h.264", "", "", "auto", false,
         BasicDevice::Camera, true},
        {"D-Link Corporation", "DCS-930LB1", "DCS-930 (MJPG)", "admin", "", "auto", false, BasicDevice::Camera, true},
        {"D-Link", "DCS-942L", "DCS-942L", "admin", "", "auto", false, BasicDevice::Camera, true},
        {"HIKVISION", "DS-7716NI-E4", "16 channels", "", "", "auto", false, BasicDevice::Dvr, true},
        {"Hikvision", "", "", "", "", "auto", false, BasicDevice::Camera, false},
    };
    for (const Case& c : cases) {
        BasicDevice d;
        d.manuf = c.manuf;
        d.model = c.model;
        const BasicDevice r = discovery::UpnpDiscovery::correctDevice(d, table);
        EXPECT_EQ(c.wantModel, r.model) << c.model;
        EXPECT_EQ(c.wantUser, r.user) << c.model;
        EXPECT_EQ(c.wantPassword, r.password) << c.model;
        EXPECT_EQ(c.wantTransport, r.rtspTransport) << c.model;
        EXPECT_EQ(c.ptz, r.ptz) << c.model;
        EXPECT_EQ(c.type, r.type) << c.model;
        EXPECT_EQ(c.corrected, r.corrected) << c.model;
    }
    for (const char* t : {"MediaServer", "InternetGatewayDevice", "WLANAccessPointDevice"}) {
        BasicDevice d;
        d.deviceType = t;
        EXPECT_FALSE(discovery::UpnpDiscovery::isDeviceSuitable(d)) << t;
    }
    for (const char* t : {"NetworkCamera", "Basic", ""}) {
        BasicDevice d;
        d.deviceType = t;
        EXPECT_TRUE(discovery::UpnpDiscovery::isDeviceSuitable(d)) << t;
    }
}

TEST(DiscoverySsdp, SearchRequestUsnAndLocations) {
    EXPECT_EQ("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\n"
              "ST: upnp:rootdevice\r\n\r\n",
              discovery::UpnpDiscovery::CreateRequest(2));
    EXPECT_EQ(std::string::npos, discovery::UpnpDiscovery::CreateRequest(0).find("MX"));
    struct Case {
        const char* usn;
        bool ok;
        const char* uuid;
        const char* urn;
    } cases[] = {
        {"uuid:cam-01::upnp:rootdevice", true, "uuid:cam-01", ""},
        {"uuid:cam-01::urn:schemas-upnp-org:device:MediaServer:1", true, "uuid:cam-01",
         "urn:schemas-upnp-org:device:MediaServer:1"},
        {"uuid:schemas:device:NetworkCamera:ab12", true, "uuid:ab12", "urn:schemas:device:NetworkCamera"},
        {"uuid:cam-01::urn:schemas-upnp-org:service:ContentDirectory:1", true, "uuid:cam-01", ""},
        {"device-7", false, "", ""},
    };
    for (const Case& c : cases) {
        std::string uuid, urn;
        EXPECT_EQ(c.ok, discovery::UpnpDiscovery::SplitUsn(c.usn, &uuid, &urn)) << c.usn;
        EXPECT_EQ(c.uuid, uuid) << c.usn;
        EXPECT_EQ(c.urn, urn) << c.usn;
    }
    using U = discovery::UpnpDiscovery;
    EXPECT_TRUE(U::IsFetchableLocation("http://10.0.0.5:49152/desc.xml", "10.0.0.5"));
    EXPECT_FALSE(U::IsFetchableLocation("http://10.0.0.6:49152/desc.xml", "10.0.0.5"));
    EXPECT_FALSE(U::IsFetchableLocation("https://10.0.0.5/desc.xml", "10.0.0.5"));
    EXPECT_FALSE(U::IsFetchableLocation("http://127.0.0.1/desc.xml", "127.0.0.1"));
    EXPECT_FALSE(U::IsFetchableLocation("http://239.255.255.250/desc.xml", "239.255.255.250"));
    EXPECT_FALSE(U::IsFetchableLocation("file:///etc/passwd", "10.0.0.5"));
    EXPECT_FALSE(U::IsFetchableLocation("http://cam.local/desc.xml", "10.0.0.5"));
}

std::string Description(const std::string& deviceChildren, const std::string& prefix = "") {
    const std::string p = prefix.empty() ? "" : prefix + ":";
    const std::string ns = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
    return "<?xml version=\"1.0\"?><" + p + "root " + ns + "=\"urn:schemas-upnp-org:device-1-0\"><" + p +
           "device>" + deviceChildren + "</" + p + "device></" + p + "root>";
}

TEST(DiscoverySsdp, DescriptionsGiveRecordsOnTheSendersAddress) {
    const std::string full =
        "<friendlyName>Front Door</friendlyName><manufacturer>Acme</manufacturer><modelNumber>X-100</modelNumber>"
        "<deviceType>urn:schemas-upnp-org:device:NetworkCamera:1</deviceType>"
        "<serialNumber>001788A1B2C3</serialNumber><manufacturerURL>http:///</manufacturerURL>"
        "<presentationURL>http://10.0.0.5:8080/</presentationURL>";
    for (const std::string& prefix : {std::string(), std::string("u")}) {
        std::string children = full;
        if (!prefix.empty()) {
            children = "<u:friendlyName>Front Door</u:friendlyName>" + full.substr(full.find("<manufacturer>"));
        }
        discovery::BasicDevice d;
        std::string error;
        ASSERT_TRUE(discovery::UpnpDiscovery::ParseDescription(Description(children, prefix),
                                                               "http://10.0.0.5:49152/desc.xml", "", "10.0.0.5", &d,
                                                               &error))
            << error;
        EXPECT_EQ("Front Door", d.deviceName);
        EXPECT_EQ("Acme", d.manuf);
        EXPECT_EQ("X-100", d.model);
        EXPECT_EQ("NetworkCamera", d.deviceType);
        EXPECT_EQ("10.0.0.5", d.ipAddr);
        EXPECT_EQ(8080, d.httpPort);
        EXPECT_EQ("00:17:88:a1:b2:c3", d.mac);
        EXPECT_EQ("", d.manufUrl);
        EXPECT_EQ((std::vector<std::string>{"UpnpDiscovery"}), d.discovery);
    }
    // A presentation page on another host, or none, is replaced by the sender's.
    for (const char* presentation : {"<presentationURL>http://10.9.9.9:8080/</presentationURL>",
                                     "<presentationURL>/index.html</presentationURL>", ""}) {
        discovery::BasicDevice d;
        std::string error;
        ASSERT_TRUE(discovery::UpnpDiscovery::ParseDescription(
            Description(std::string("<deviceType>Basic</deviceType>") + presentation), "http://10.0.0.5:1/d.xml", "",
            "10.0.0.5", &d, &error));
        EXPECT_EQ("10.0.0.5", d.ipAddr);
        EXPECT_EQ("http://10.0.0.5:80", d.presentation);
        EXPECT_EQ(80, d.httpPort);
        EXPECT_EQ("", d.deviceType);
    }
    const std::string deep = "<root><device>" + std::string(200 * 3, 'x') + "</device></root>";
    struct Bad {
        std::string body;
        const char* error;
    } bad[] = {
        {"<device><friendlyName>x</friendlyName></device>", "don't have node: root"},
        {"<root><x/></root>", "don't have child device"},
        {"not xml at all", "failed to parse xml"},
        {"<root>" + std::string(70 * 1024, ' ') + "<device/></root>", "failed to parse xml"},
        {[] {
             std::string s;
             for (int i = 0; i < 10000; ++i) s += "<a>";
             return s;
         }(),
         "failed to parse xml"},
    };
    for (const Bad& b : bad) {
        discovery::BasicDevice d;
        std::string error;
        EXPECT_FALSE(discovery::UpnpDiscovery::ParseDescription(b.body, "http://10.0.0.5/", "", "10.0.0.5", &d, &error));
        EXPECT_NE(std::string::npos, error.find(b.error)) << error;
    }
    // Texts are capped.
    discovery::BasicDevice d;
    std::string error;
    ASSERT_TRUE(discovery::UpnpDiscovery::ParseDescription(
        Description("<friendlyName>" + std::string(5000, 'n') + "</friendlyName>"), "http://10.0.0.5/", "", "10.0.0.5",
        &d, &error));
    EXPECT_EQ(256u, d.deviceName.size());
}

using kvtest::SimulatedLan;

// A receiving thread that runs only after the deadline (a busy machine)
// still reads the answers that came in time, then ends the phase once the
// socket is empty instead of waiting.
TEST(DiscoveryReceivePhase, GivenAnswersQueuedWhenTheDeadlineHasPassed_ThenTheyAreReadAndThePhaseEnds) {
    const int peer = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(peer, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(peer, reinterpret_cast<sockaddr*>(&at), sizeof at));
    socklen_t len = sizeof at;
    ASSERT_EQ(0, getsockname(peer, reinterpret_cast<sockaddr*>(&at), &len));
    utils::MulticastUdpServer endpoint;
    ASSERT_TRUE(endpoint.Init("127.0.0.1", ntohs(at.sin_port), "*", 1000, false));
    ASSERT_TRUE(endpoint.Send("probe", 5));
    char buffer[64];
    sockaddr_in from{};
    len = sizeof from;
    ASSERT_EQ(5, recvfrom(peer, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len));
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(1, sendto(peer, "a", 1, 0, reinterpret_cast<sockaddr*>(&from), len));
    close(peer);

    discovery::ReceivePhase phase(&endpoint, utils::GetMonotonicTimeInMs() - 1, 10000);
    size_t received = 0;
    unsigned sender = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(phase.Recv(buffer, sizeof buffer, &received, &sender)) << i;
        EXPECT_EQ(1u, received);
        EXPECT_EQ(htonl(INADDR_LOOPBACK), sender);
    }
    EXPECT_FALSE(phase.Over());
    EXPECT_FALSE(phase.Recv(buffer, sizeof buffer, &received, &sender));
    EXPECT_TRUE(phase.Over());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));  // a wait would take 10 s
}

// Forty cameras, each serving its description a second late and four naming
// a silent service address first: one search of each kind finds every one of
// them in its 5 s. Fetched two at a time, the descriptions would give about
// ten.
TEST(DiscoverySsdp, GivenFortySlowDescriptions_ThenOneSearchFindsThemAll) {
    SimulatedLan lan(40);
    ASSERT_TRUE(lan.StartDevices("\"delayMs\": 1000, \"silent\": 4"));
    size_t upnp = 0, onvif = 0;
    lan.server.RunInside([&] {
        discovery::UpnpDiscovery ssdp;
        discovery::OnvifDiscovery wsd;
        ssdp.Search(5000);
        wsd.Search(5000);
        ssdp.WaitForFinished();
        wsd.WaitForFinished();
        upnp = ssdp.getAllDevices().size();
        onvif = wsd.getAllDevices().size();
    });
    EXPECT_EQ(40u, upnp);
    EXPECT_EQ(40u, onvif);
}

// Descriptions and service addresses that answer 2 s late, slower than one
// fetch (1.5 s) or check (1 s) may take alone, but well inside a 4 s search:
// the search waits for them, as it would for any answer in its time.
TEST(DiscoverySsdp, GivenAnswersLaterThanOneRequestButInsideTheSearchTime_ThenTheDevicesAreFound) {
    SimulatedLan lan(4);
    ASSERT_TRUE(lan.StartDevices("\"delayMs\": 2000, \"checkDelayMs\": 2000"));
    size_t upnp = 0, onvif = 0;
    lan.server.RunInside([&] {
        discovery::UpnpDiscovery ssdp;
        discovery::OnvifDiscovery wsd;
        ssdp.Search(4000);
        wsd.Search(4000);
        ssdp.WaitForFinished();
        wsd.WaitForFinished();
        upnp = ssdp.getAllDevices().size();
        onvif = wsd.getAllDevices().size();
    });
    EXPECT_EQ(4u, upnp);
    EXPECT_EQ(4u, onvif);
}

// At the end of the receive phase the search waits only for the checks that
// still decide a device: a silent service address named before the one that
// answers could still win and is waited for (up to the check deadline); one
// named after it cannot, and the search ends without it. The window and the
// check deadline stretch with the time scale; waiting for the silent address
// takes the check deadline, w + 4.5 s, and not waiting about w: the bounds
// w + 2.5 s and w + 3.5 s keep both faults at least a second and a half away.
TEST(DiscoveryWsDiscovery, GivenASilentServiceAddress_ThenTheSearchWaitsForItOnlyWhenItComesFirst) {
    SimulatedLan lan(4);
    const double window = kvtest::Scaled(std::chrono::milliseconds(500)).count() / 1000.0;
    discovery::OnvifDiscovery::Options options;
    options.checkDeadlineMs = static_cast<int>((window + 4.5) * 1000);
    for (bool silentLast : {true, false}) {
        SCOPED_TRACE(silentLast ? "silent address last" : "silent address first");
        ASSERT_TRUE(lan.StartDevices(std::string("\"silent\": 4, \"silentLast\": ") + (silentLast ? "true" : "false")));
        double seconds = 0;
        discovery::DeviceList found;
        lan.server.RunInside([&] {
            discovery::OnvifDiscovery wsd(options);
            const auto start = std::chrono::steady_clock::now();
            wsd.Search(static_cast<unsigned>(window * 1000));
            wsd.WaitForFinished();
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            found = wsd.getAllDevices();
        });
        ASSERT_EQ(4u, found.size());
        for (const BasicDevice& d : found) EXPECT_EQ(8000, d.httpPort) << d.location;
        if (silentLast)
            EXPECT_LT(seconds, window + 2.5);
        else
            EXPECT_GE(seconds, window + 3.5);
    }
}

TEST(DiscoveryWsDiscovery, TitlesAndRecordsFromServiceAddresses) {
    using O = discovery::OnvifDiscovery;
    EXPECT_EQ("Front Door - IPC-100", O::TitleFromScopes({"onvif://www.onvif.org/type/video_encoder",
                                                          "onvif://www.onvif.org/name/Front%20Door",
                                                          "onvif://www.onvif.org/hardware/IPC-100"}));
    EXPECT_EQ("Front Door", O::TitleFromScopes({"onvif://www.onvif.org/name/Front%20Door"}));
    EXPECT_EQ("", O::TitleFromScopes({"onvif://www.onvif.org/name/", "http://x/name/y"}));

    discovery::BasicDevice d;
    std::string error;
    ASSERT_TRUE(O::MakeDevice("https://10.0.0.9/onvif/device_service", "10.0.0.9", "t", &d, &error));
    EXPECT_EQ("10.0.0.9", d.ipAddr);
    EXPECT_EQ(443, d.httpPort);
    EXPECT_TRUE(d.useHttps);
    EXPECT_EQ("https://10.0.0.9/", d.presentation);
    EXPECT_EQ(BasicDevice::Unknown, d.type);
    EXPECT_EQ("<ONVIF>", d.manuf);
    ASSERT_TRUE(O::MakeDevice("http://10.0.0.9:8080/onvif/device_service", "10.0.0.9", "t", &d, &error));
    EXPECT_EQ(8080, d.httpPort);
    EXPECT_EQ("http://10.0.0.9:8080/", d.presentation);
    EXPECT_FALSE(O::MakeDevice("http://10.0.0.8/onvif/device_service", "10.0.0.9", "t", &d, &error));
    EXPECT_FALSE(O::MakeDevice("http://[fe80::1]/onvif/device_service", "10.0.0.9", "t", &d, &error));
    EXPECT_NE(std::string::npos, error.find("Ignore IPv6: "));
    EXPECT_FALSE(O::MakeDevice("ftp://10.0.0.9/", "10.0.0.9", "t", &d, &error));
}

// A back-end whose search lasts until released or cancelled.
class FakeBackend : public discovery::Discovery {
public:
    explicit FakeBackend(const std::string& name, std::vector<std::string>* order = nullptr)
        : name_(name), order_(order) {}
    ~FakeBackend() override { WaitForFinished(); }
    std::string Name() const override { return name_; }
    bool InitLibrary() override { return name_ != "broken"; }
    void FinishLibrary() override {}
    void Search(unsigned) override {
        if (order_) order_->push_back(name_);
        context.prepareForWaiting();
        thread_ = std::thread([this] {
            context.waitFor(30000);
            context.addDevice(Dev(name_, "10.0.0.1", name_));
        });
    }
    void Cancel() override {
        context.setCancelFlag();
        context.ready();
    }
    void WaitForFinished() override {
        if (thread_.joinable()) thread_.join();
    }
    void Release() { context.ready(); }

private:
    std::string name_;
    std::vector<std::string>* order_;
    std::thread thread_;
};

TEST(DiscoveryFactory, RegistersSearchesStopsAndReportsInOrder) {
    kvtest::LogCapture log({"discovery"});
    discovery::Factory f;
    std::vector<std::string> order;
    auto dahua = boost::make_shared<FakeBackend>("DahuaDiscovery", &order);
    EXPECT_TRUE(f.RegisterDiscovery(dahua));
    EXPECT_FALSE(f.RegisterDiscovery(boost::make_shared<FakeBackend>("DahuaDiscovery")));
    EXPECT_FALSE(f.RegisterDiscovery(boost::make_shared<FakeBackend>("broken")));
    EXPECT_TRUE(f.RegisterBuiltInDiscovery());
    EXPECT_TRUE(f.RegisterBuiltInDiscovery());
    ASSERT_EQ(3u, f.GetAllDevicesUnmerged().size());
    EXPECT_TRUE(f.UnregisterDiscovery("UpnpDiscovery"));
    EXPECT_TRUE(f.UnregisterDiscovery("OnvifDiscovery"));
    EXPECT_TRUE(f.UnregisterDiscovery("nothing"));
    auto second = boost::make_shared<FakeBackend>("OnvifDiscovery", &order);
    EXPECT_TRUE(f.RegisterDiscovery(second));

    // A search from the callback is accepted (the flag is already cleared).
    std::atomic<int> callbacks{0};
    std::atomic<bool> again{false};
    ASSERT_TRUE(f.AsyncSearchDevices(
        [&] {
            ++callbacks;
            if (callbacks == 1) again = f.AsyncSearchDevices([&] { ++callbacks; }, false);
        },
        false));
    EXPECT_FALSE(f.AsyncSearchDevices(boost::function<void()>(), false));
    EXPECT_EQ(1u, log.Count("Second call to search was declined"));
    EXPECT_FALSE(f.RegisterDiscovery(boost::make_shared<FakeBackend>("late")));
    EXPECT_EQ((std::vector<std::string>{"DahuaDiscovery", "OnvifDiscovery"}), order);
    dahua->Release();
    second->Release();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return again.load(); }));
    // Stop in the middle of the second search: its callback runs once, then none.
    f.StopSearch();
    EXPECT_EQ(2, callbacks.load());
    EXPECT_FALSE(f.IsSearchInProgress());
    const auto lists = f.GetAllDevicesUnmerged();
    ASSERT_EQ(2u, lists.size());
    EXPECT_EQ("DahuaDiscovery", lists[0].at(0).deviceName);
    EXPECT_EQ("DahuaDiscovery", f.GetDeviceInfo("10.0.0.1").deviceName);
    EXPECT_EQ((std::vector<std::string>{"DahuaDiscovery", "OnvifDiscovery"}), f.GetDeviceInfo("10.0.0.1").discovery);
    EXPECT_EQ("OnvifDiscovery", f.GetDeviceInfo("10.0.0.1", "OnvifDiscovery").deviceName);
    EXPECT_TRUE(f.GetAllDevices("none").empty());
    EXPECT_EQ("", f.GetDeviceInfo("10.0.0.1", "none").deviceName);
    // Stopping while idle ends the worker; the next search starts a new one.
    f.StopSearch();
    ASSERT_TRUE(f.AsyncSearchDevices([&] { ++callbacks; }, true));
    dahua->Release();
    second->Release();
    f.StopSearch();
    EXPECT_EQ(3, callbacks.load());
}

}  // namespace
