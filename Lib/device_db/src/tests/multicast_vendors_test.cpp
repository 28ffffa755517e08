// The Ambarella and smartcam multicast detectors: their datagram tests, and
// real group traffic in a network namespace of the test's own (datagrams from
// the camera's address only; a smartcam camera's detection settings written
// back only when the user asked for it).
#include <atomic>
#include <mutex>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <kvtest/netns.h>

#include "device_db/default_protocols.h"
#include "device_db/event_detectors.h"
#include "device_db/motion_detector/multicast_vendors.h"
#include "device_db/protocol_manager.h"
#include "utils/url.h"

namespace {

using device_db::motion_detector::PhilipsAmbaMulticastMotionDetectorImpl;
using device_db::motion_detector::SmartcamMulticastMotionDetectorImpl;
using std::chrono::milliseconds;
using std::chrono::seconds;

struct McEvents {
    void operator()(device_db::event::Event& e) {
        std::lock_guard<std::mutex> lock(m);
        types.push_back(e.type);
    }
    std::vector<std::string> Types() {
        std::lock_guard<std::mutex> lock(m);
        return types;
    }
    std::mutex m;
    std::vector<std::string> types;
};

std::string Judge(device_db::motion_detector::AbstractMulticastMotionDetectorImpl& impl, const std::string& datagram) {
    boost::optional<device_db::event::Event> e;
    impl.AcceptNewDatagram(datagram.data(), datagram.size(), e);
    return e ? e->type : std::string();
}

TEST(MulticastVendors, GivenDatagrams_ThenEachParserFindsItsEventsOnly) {
    PhilipsAmbaMulticastMotionDetectorImpl amba("127.0.0.1");
    SmartcamMulticastMotionDetectorImpl smartcam(utils::Url("smartcam://10.0.0.5", true));
    struct Case {
        device_db::motion_detector::AbstractMulticastMotionDetectorImpl* impl;
        std::string datagram;
        const char* type;
    };
    const std::vector<Case> cases = {
        {&amba, "event=motion_detection;state=start", "motion"},
        {&amba, "event=motion_detection;state=stop", ""},
        {&amba, "sound_detection stop", "sound"},
        {&amba, "motion_detection sound_detection", ""},
        {&amba, "Motion_Detection start", ""},
        {&amba, std::string("motion_detection\0start", 22), "motion"},
        {&amba, "", ""},
        {&smartcam, "<Detection><Motion/><Audio/></Detection>", "motion"},
        {&smartcam, "<Detection type=\"Audio\"/>", "sound"},
        {&smartcam, "<Event>Motion</Event>", ""},
        {&smartcam, "<Detection/>", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.type, Judge(*c.impl, c.datagram)) << c.datagram;
    EXPECT_EQ(std::vector<std::string>{"10.0.0.5"}, smartcam.GetAllowedSenders());
    EXPECT_EQ("1011", smartcam.GetMulticastPort());
    EXPECT_THROW(PhilipsAmbaMulticastMotionDetectorImpl(""), std::runtime_error);
}

TEST(MulticastVendors, GivenSmartcamUrls_ThenTheDetectionUrlKeepsSchemeAndPortAndTheQueryChoosesTheSocket) {
    SmartcamMulticastMotionDetectorImpl a(utils::Url("https://user:pw@192.168.0.20:8443/?port=2000&ifAddress=10.1.1.1&address=239.1.1.1", true));
    EXPECT_EQ("https://user:pw@192.168.0.20:8443/device/detection", a.DetectionUrl());
    EXPECT_EQ("2000", a.GetMulticastPort());
    EXPECT_EQ("10.1.1.1", a.GetMulticastIfAddress());
    EXPECT_EQ("239.255.255.250", a.GetMulticastAddress());
    SmartcamMulticastMotionDetectorImpl b(utils::Url("smartcam://192.168.0.20", true));
    EXPECT_EQ("http://192.168.0.20/device/detection", b.DetectionUrl());
}

TEST(MulticastVendors, GivenAmbarellaGroupTrafficInANamespace_ThenOnlyTheCamerasDatagramsToTheGroupCount) {
    kvtest::NetNamespace ns;
    ns.Ip({"link", "set", "lo", "multicast", "on"});
    ns.Ip({"route", "add", "224.0.0.0/4", "dev", "lo"});
    ns.Ip({"addr", "add", "127.0.0.2/8", "dev", "lo"});
    device_db::ProtocolManager registry;
    device_db::AddDefaultProtocols(registry);
    device_db::event::SourceSettings settings;
    settings.type = "ambarella";
    settings.url = "http://127.0.0.1:80";
    auto source = registry.GetEventSource(settings);
    ASSERT_TRUE(source);
    auto events = std::make_shared<McEvents>();
    ns.RunInside([&] { source->Start([events](device_db::event::Event& e) { (*events)(e); }); });
    const std::string socat = kvtest::FindProgram("socat");
    ASSERT_FALSE(socat.empty());
    auto send = [&](const std::string& text, const std::string& to, const std::string& from) {
        kvtest::TempDir dir;
        kvtest::WriteFile(dir.file("d.txt"), text);
        std::string out;
        ASSERT_EQ(0, kvtest::Run(ns.Exec({socat, "-u", "FILE:" + dir.file("d.txt"),
                                          "UDP4-DATAGRAM:" + to + ",bind=" + from + ",ip-multicast-if=127.0.0.1"}),
                                 &out))
            << out;
    };
    send("motion_detection start", "226.1.1.1:9091", "127.0.0.1");
    send("sound_detection", "226.1.1.1:9091", "127.0.0.1");
    ASSERT_TRUE(kvtest::WaitUntil([&] { return events->Types().size() >= 2; }));
    send("motion_detection start", "127.0.0.1:9091", "127.0.0.1");  // unicast to the port
    send("motion_detection start", "226.1.1.1:9091", "127.0.0.2");  // another sender
    send("motion_detection start", "226.1.1.2:9091", "127.0.0.1");  // another group
    send("sound_detection", "226.1.1.1:9091", "127.0.0.1");         // the marker that all came through
    ASSERT_TRUE(kvtest::WaitUntil([&] { return events->Types().size() >= 3; }));
    EXPECT_EQ((std::vector<std::string>{"motion", "sound", "sound"}), events->Types());
    // A restart binds and joins again.
    source->Stop();
    ns.RunInside([&] { source->Start([events](device_db::event::Event& e) { (*events)(e); }); });
    send("motion_detection start", "226.1.1.1:9091", "127.0.0.1");
    ASSERT_TRUE(kvtest::WaitUntil([&] { return events->Types().size() >= 4; }));
    source->Stop();
}

// The camera's "device/detection" resource: GET answers the document given,
// every PUT is recorded.
const char* kDetectionServer = R"(
import http.server, sys
doc, log = sys.argv[2].encode(), sys.argv[3]
class H(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def do_GET(self):
        with open(log, 'a') as f: f.write('GET %s\n' % self.path)
        self.send_response(200 if self.path == '/device/detection' else 404)
        self.send_header('Content-Length', str(len(doc))); self.end_headers(); self.wfile.write(doc)
    def do_PUT(self):
        body = self.rfile.read(int(self.headers['Content-Length'])).decode()
        with open(log, 'a') as f: f.write('PUT %s %s\n' % (self.path, body))
        self.send_response(200); self.send_header('Content-Length', '0'); self.end_headers()
s = http.server.HTTPServer(('127.0.0.1', int(sys.argv[1])), H)
with open(log, 'a') as f: f.write('listening\n')
s.serve_forever()
)";

TEST(MulticastVendors, GivenASmartcamCamera_ThenItsSettingsAreWrittenOnlyWhenAskedAndItsDatagramsArrive) {
    kvtest::NetNamespace ns;
    ns.Ip({"link", "set", "lo", "multicast", "on"});
    ns.Ip({"route", "add", "224.0.0.0/4", "dev", "lo"});
    struct Case {
        const char* document;
        const char* query;
        bool put;
    };
    const std::vector<Case> cases = {
        {"<Detection><motionSensitivity>0</motionSensitivity><audioSensitivity>2</audioSensitivity></Detection>",
         "?configureDetection=true", true},
        {"<Detection><motionSensitivity>0</motionSensitivity></Detection>", "", false},
        {"<Detection><motionSensitivity>3</motionSensitivity></Detection>", "?configureDetection=true", false},
        {"<Other/>", "?configureDetection=true", false},
        {"<Detection><motion", "?configureDetection=true", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        kvtest::TempDir dir;
        const int port = kvtest::FreeTcpPort();
        kvtest::LogCapture log;
        kvtest::Process camera(ns.Exec({kvtest::DebianPython(), "-c", kDetectionServer, std::to_string(port),
                                        c.document, dir.file("http.log")}),
                               dir.file("out.log"));
        ASSERT_TRUE(kvtest::WaitUntil([&] { return kvtest::ReadFile(dir.file("http.log")).find("listening") != std::string::npos; }));
        device_db::smartcam::Protocol protocol;
        device_db::event::SourceSettings settings;
        settings.type = "smartcam";
        settings.url = "http://admin:secret@127.0.0.1:" + std::to_string(port) + "/" + c.query;
        auto source = protocol.GetEventSource(settings);
        auto events = std::make_shared<McEvents>();
        ns.RunInside([&] { source->Start([events](device_db::event::Event& e) { (*events)(e); }); });
        ASSERT_TRUE(kvtest::WaitUntil([&] { return log.Contains("Current detectors configuration") || log.Contains("Failed to configure"); }));
        const std::string sender = R"(
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton('127.0.0.1'))
s.sendto(b'<Detection><Audio/></Detection>', ('239.255.255.250', 1011))
)";
        std::string out;
        ASSERT_TRUE(kvtest::WaitUntil([&] {
            kvtest::Run(ns.Exec({kvtest::DebianPython(), "-c", sender}), &out);
            return !events->Types().empty();
        }, seconds(20), milliseconds(300))) << out;
        EXPECT_EQ("sound", events->Types()[0]);
        source->Stop();
        const std::string requests = kvtest::ReadFile(dir.file("http.log"));
        EXPECT_NE(std::string::npos, requests.find("GET /device/detection"));
        EXPECT_EQ(c.put, requests.find("PUT /device/detection") != std::string::npos) << requests;
        if (c.put) {
            EXPECT_NE(std::string::npos, requests.find("<motionSensitivity>4</motionSensitivity>")) << requests;
        }
        for (const std::string& line : log.Lines()) EXPECT_EQ(std::string::npos, line.find("secret")) << line;
    }
}

}  // namespace
