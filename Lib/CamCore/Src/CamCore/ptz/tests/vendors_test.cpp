// The vendor drivers as real HTTP servers received them: method, path,
// query and body of each request, the pause before the stop, Digest through
// apache2, a camera that never answers, and the Bosch read-then-write.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>
#include <kvtest/apache.h>
#include <kvtest/http_devices.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <kvtest/raw_http_server.h>
#include <utils/property_map.h>
#include <utils/url.h>

#include "ptz/ptz_device_manager.h"
#include "ptz/ptz_vendors.h"

using std::chrono::seconds;

namespace {

const char kUsers[] = R"({"users": {"admin": "p&w#d"}, "bosch": {"pan": 62800, "tilt": 50, "zoom": 0},
    "mode": {"focusStatus": "status.Focus=0.125\r\nstatus.Zoom=0.95\r\n"}})";

struct Received {
    std::string method, path, query, body;
    double mono = 0;
};

std::vector<Received> PtzRequests(const kvtest::HttpDevice& device) {
    std::vector<Received> out;
    for (const std::string& line : device.LogLines()) {
        Json::Value v;
        Json::Reader().parse(line, v);
        if (!v["ptz"].asBool()) continue;
        out.push_back({v["method"].asString(), v["path"].asString(), v["query"].asString(), v["body"].asString(),
                       v["mono"].asDouble()});
    }
    return out;
}

std::string Hik(int pan, int tilt, int zoom) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><PTZData><pan>" + std::to_string(pan) + "</pan><tilt>" +
           std::to_string(tilt) + "</tilt><zoom>" + std::to_string(zoom) + "</zoom></PTZData>";
}

boost::shared_ptr<PtzDevice> MakeDriver(int camera, const std::string& url, bool invert) {
    utils::PropertyMap properties;
    properties.SetValue("invertPt", invert);
    return ptzManager()->CreatePtzDevice(utils::StreamId::FromInt(camera), utils::Url(url, false), properties);
}

struct ManagerCleanup {
    ~ManagerCleanup() { CPtzDeviceManager::Destroy(); }
};

}  // namespace

TEST(VendorPtz, GivenEachVendorCommand_ThenTheCameraGetsItsRequestsAndTheStopAfterThePause) {
    ManagerCleanup cleanup;
    kvtest::LogCapture log;
    kvtest::HttpDevice hik(kvtest::HttpDevice::kHikvision, kUsers);
    kvtest::HttpDevice dahua(kvtest::HttpDevice::kDahua, kUsers);
    kvtest::HttpDevice cgi(kvtest::HttpDevice::kPtzCgi, kUsers);
    struct Case {
        const char* scheme;
        const kvtest::HttpDevice* peer;
        const char* query;
        bool invert;
        int move;
        int zoom;
        std::vector<Received> expected;  // mono unused
        double pause;                    // seconds from the first request to the last; < 0: no stop
    };
    const std::string hikPath = "/ISAPI/PTZCtrl/channels/1/continuous";
    const std::string dahuaStart = "action=start&channel=0&code=", dahuaTail = "&arg1=0&arg2=1&arg3=0&arg4=0";
    const std::string foscam = "usr=admin&pwd=p%26w%23d&cmd=";
    const std::vector<Case> cases = {
        {"hik-ptz", &hik, "?channel=1", false, PtzMoveUp, 0,
         {{"PUT", hikPath, "", Hik(0, 30, 0)}, {"PUT", hikPath, "", Hik(0, 0, 0)}}, 1.0},
        {"hik-ptz-proxy", &hik, "?channel=3", true, PtzMoveLeft, 0,
         {{"PUT", "/ISAPI/ContentMgmt/PTZCtrlProxy/channels/3/continuous", "", Hik(30, 0, 0)},
          {"PUT", "/ISAPI/ContentMgmt/PTZCtrlProxy/channels/3/continuous", "", Hik(0, 0, 0)}},
         1.0},
        {"hik-vf", &hik, "?channel=1", true, PtzMoveHome, -5,
         {{"PUT", hikPath, "", Hik(0, 0, -30)}, {"PUT", hikPath, "", Hik(0, 0, 0)}}, 1.0},
        {"dahua-ptz", &dahua, "", false, PtzMoveLeft, 0,
         {{"GET", "/cgi-bin/ptz.cgi", dahuaStart + "Left" + dahuaTail, ""},
          {"GET", "/cgi-bin/ptz.cgi", "action=stop&channel=0&code=Left" + dahuaTail, ""}},
         0.5},
        {"dahua-ptz", &dahua, "?channel=3", true, PtzMoveUp, 0,
         {{"GET", "/cgi-bin/ptz.cgi", "action=start&channel=3&code=Down" + dahuaTail, ""},
          {"GET", "/cgi-bin/ptz.cgi", "action=stop&channel=3&code=Down" + dahuaTail, ""}},
         0.5},
        {"dahua-pt", &dahua, "", false, -1, 5, {}, -1},
        {"dahua-ptz", &dahua, "", false, -1, -2,
         {{"GET", "/cgi-bin/ptz.cgi", dahuaStart + "ZoomWide" + dahuaTail, ""},
          {"GET", "/cgi-bin/ptz.cgi", "action=stop&channel=0&code=ZoomWide" + dahuaTail, ""}},
         0.5},
        {"dahua-vf", &dahua, "", false, PtzMoveLeft, 1,
         {{"GET", "/cgi-bin/devVideoInput.cgi", "action=getFocusStatus", ""},
          {"GET", "/cgi-bin/devVideoInput.cgi", "action=adjustFocus&focus=0.125&zoom=1", ""}},
         -1},
        {"foscam-ptz", &cgi, "", false, -1, -1,
         {{"GET", "/cgi-bin/CGIProxy.fcgi", foscam + "zoomOut", ""},
          {"GET", "/cgi-bin/CGIProxy.fcgi", foscam + "zoomStop", ""}},
         0.5},
        {"foscam-pt", &cgi, "", true, PtzMoveLeft, 100,
         {{"GET", "/cgi-bin/CGIProxy.fcgi", foscam + "ptzMoveRight", ""},
          {"GET", "/cgi-bin/CGIProxy.fcgi", foscam + "ptzStopRun", ""}},
         1.0},
        {"easyn-pt", &cgi, "", false, PtzMoveUp, 3,
         {{"GET", "/decoder_control.cgi", "command=0", ""}, {"GET", "/decoder_control.cgi", "command=1", ""}}, 1.0},
        {"tenvis-pt", &cgi, "", true, PtzMoveDown, 0,
         {{"GET", "/media/", "action=cmd&code=2&value=1", ""}, {"GET", "/media/", "action=cmd&code=3&value=1", ""}},
         1.0},
        {"md-ptz", &cgi, "", false, PtzMoveRight, 0,
         {{"GET", "/cgi-bin/fwptzctr.cgi", "PtzCmd=6&FwCgiVer=0x0001&PortId=0&Weight=10&FwModId=0", ""}}, -1},
        {"md-ptz", &cgi, "?channel=2", false, PtzMoveHome, 9999,
         {{"GET", "/cgi-bin/fwptzctr.cgi", "PtzCode=0x00000304&FwCgiVer=0x0001&PortId=2&PtzParm=0x000000010&FwModId=0&RcvData=NO", ""},
          {"GET", "/cgi-bin/fwptzctr.cgi", "PtzCmd=I&FwCgiVer=0x0001&PortId=2&Weight=16&FwModId=0", ""}},
         -1},
        {"bosch-ptz", &cgi, "", false, PtzMoveRight, 0,
         {{"GET", "/rcp.xml", "command=0x09A5&type=P_OCTET&direction=WRITE&num=1&payload=0x850006011401", ""},
          {"GET", "/rcp.xml", "command=0x09A5&type=P_OCTET&direction=WRITE&num=1&payload=0x850006011201", ""},
          {"GET", "/rcp.xml", "command=0x09A5&type=P_OCTET&direction=WRITE&num=1&payload=0x85000601120204fe", ""}},
         -1},
    };
    int camera = 1;
    for (const Case& c : cases) {
        const std::string url = std::string(c.scheme) + "://admin:p%26w%23d@127.0.0.1:" +
                                std::to_string(c.peer->port()) + "/" + c.query;
        SCOPED_TRACE(url + " move " + std::to_string(c.move) + " zoom " + std::to_string(c.zoom));
        const size_t before = PtzRequests(*c.peer).size();
        boost::shared_ptr<PtzDevice> ptz = MakeDriver(camera++, url, c.invert);
        ASSERT_TRUE(ptz);
        ptz->Move(static_cast<PtzMoveDirection>(c.move));
        ptz->Zoom(c.zoom);
        std::vector<Received> got = PtzRequests(*c.peer);
        got.erase(got.begin(), got.begin() + long(before));
        ASSERT_EQ(c.expected.size(), got.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(c.expected[i].method, got[i].method) << i;
            EXPECT_EQ(c.expected[i].path, got[i].path) << i;
            EXPECT_EQ(c.expected[i].query, got[i].query) << i;
            EXPECT_EQ(c.expected[i].body, got[i].body) << i;
        }
        if (c.pause > 0 && got.size() == 2) {
            const double gap = got[1].mono - got[0].mono;
            EXPECT_GE(gap, c.pause - 0.05);
            EXPECT_LE(gap, c.pause + 0.6);
        }
    }
    // Passwords are masked in every log line, the query's pwd included.
    for (const std::string& l : log.Lines()) {
        EXPECT_EQ(std::string::npos, l.find("p&w#d")) << l;
        EXPECT_EQ(std::string::npos, l.find("p%26w%23d")) << l;
    }
    EXPECT_TRUE(log.Contains("@127.0.0.1:" + std::to_string(cgi.port()) + "/cgi-bin/CGIProxy.fcgi?usr=admin&pwd="));
}

TEST(VendorPtz, GivenBoschAnswers_ThenWritesFollowOnlyGoodReadsAndStepTheWayAsked) {
    ManagerCleanup cleanup;
    kvtest::HttpDevice cam(kvtest::HttpDevice::kPtzCgi, R"({"bosch": {"pan": 100, "tilt": 50, "zoom": 128}})");
    boost::shared_ptr<PtzDevice> ptz = MakeDriver(1, "bosch-ptz://127.0.0.1:" + std::to_string(cam.port()) + "/", false);
    ASSERT_TRUE(ptz);
    auto lastWrite = [&]() {
        std::string payload;
        for (const Received& r : PtzRequests(cam)) {
            const size_t at = r.query.find("payload=");
            const std::string p = r.query.substr(at + 8);
            if (p.size() > 14 && p.compare(0, 10, "0x85000601") == 0 && p.compare(12, 2, "02") == 0) payload = p;
        }
        return payload;
    };
    ptz->Move(PtzMoveDown);  // zoom 128: step 695; 50 - 695 = -645
    EXPECT_EQ("0x850006011302fffffd7b", lastWrite());
    ptz->Move(PtzMoveLeft);  // 100 - 695 wraps to 62235
    EXPECT_EQ("0x850006011202f31b", lastWrite());
    ptz->Zoom(-1);  // 128 lowered by one step
    EXPECT_EQ("0x850006011402007f", lastWrite());
    ptz->Zoom(20000);
    EXPECT_EQ("0x85000601140200ff", lastWrite());
    EXPECT_NE(std::string::npos, PtzRequests(cam).back().query.find("payload=0x85000401F0020001"));

    struct Bad {
        const char* mode;
    } bads[] = {{R"({"boschStatus": 500})"}, {R"({"boschBody": "not xml <"})"},
                {R"({"boschBody": "<rcp><result><str>ab</str></result></rcp>"})"}, {R"({"ptzDelayMs": 1500})"}};
    for (const Bad& b : bads) {
        SCOPED_TRACE(b.mode);
        cam.SetMode(R"({"boschStatus": 0, "ptzDelayMs": 0})");
        cam.SetMode(b.mode);
        const size_t before = PtzRequests(cam).size();
        ptz->Move(PtzMoveRight);
        ptz->Zoom(1);
        const std::vector<Received> got = PtzRequests(cam);
        // Each command read the zoom and stopped there.
        EXPECT_EQ(before + 2, got.size());
        for (size_t i = before; i < got.size(); ++i)
            EXPECT_NE(std::string::npos, got[i].query.find("payload=0x850006011401")) << got[i].query;
    }
}

TEST(VendorPtz, GivenDigestThroughApache_ThenTheCommandsAreAuthenticated) {
    ManagerCleanup cleanup;
    kvtest::ApacheOptions options;
    options.user = "admin";
    options.password = "p&w#d";
    kvtest::ApacheServer apache(options);
    apache.AddFile("cgi-bin/ptz.cgi", "OK\r\n");
    boost::shared_ptr<PtzDevice> ptz =
        MakeDriver(1, "dahua-ptz://admin:p%26w%23d@127.0.0.1:" + std::to_string(apache.port()) + "/", false);
    ASSERT_TRUE(ptz);
    ptz->Move(PtzMoveRight);
    // apache writes its log line after the answer.
    std::string access;
    kvtest::WaitUntil([&] {
        access = apache.AccessLog();
        return access.find("admin GET /cgi-bin/ptz.cgi?action=stop") != std::string::npos;
    });
    EXPECT_NE(std::string::npos,
              access.find("admin GET /cgi-bin/ptz.cgi?action=start&channel=0&code=Right&arg1=0&arg2=1&arg3=0&arg4=0 200"))
        << access;
    EXPECT_NE(std::string::npos, access.find("admin GET /cgi-bin/ptz.cgi?action=stop&channel=0&code=Right")) << access;
}

TEST(VendorPtz, GivenACameraThatNeverAnswers_ThenTheCommandEndsInTimeAndTheStopStillGoesOut) {
    ManagerCleanup cleanup;
    kvtest::RawReply stall;
    stall.stall = true;
    kvtest::RawHttpServer camera({stall});
    kvtest::LogCapture log;
    boost::shared_ptr<PtzDevice> ptz =
        MakeDriver(1, "hik-ptz://127.0.0.1:" + std::to_string(camera.port()) + "/?channel=1", false);
    ASSERT_TRUE(ptz);
    const auto begin = std::chrono::steady_clock::now();
    ptz->Move(PtzMoveRight);
    const auto took = std::chrono::steady_clock::now() - begin;
    // Start 3 s, pause 1 s, stop 3 s and its second try 3 s.
    EXPECT_LT(took, kvtest::Scaled(seconds(13)));
    const std::vector<std::string> requests = camera.Requests();
    ASSERT_EQ(3u, requests.size());
    EXPECT_NE(std::string::npos, requests[0].find("<pan>30</pan>"));
    EXPECT_NE(std::string::npos, requests[1].find("<pan>0</pan><tilt>0</tilt><zoom>0</zoom>"));
    EXPECT_NE(std::string::npos, requests[2].find("<pan>0</pan><tilt>0</tilt><zoom>0</zoom>"));
    EXPECT_TRUE(log.Contains("PtzDeviceHikvision::SendCommand http://127.0.0.1:" + std::to_string(camera.port()) +
                             ": the camera did not take the stop request"));
}

TEST(VendorPtz, GivenAnswerTexts_ThenTheBoschAndDahuaReadersTakeOnlyWhatIsThere) {
    struct BoschCase {
        const char* body;
        bool ok;
        int value;
    } bosch[] = {
        {"<rcp><result><str>00 00 01 0a</str></result></rcp>", true, 266},
        {"<rcp><result><str>f5 6e</str></result></rcp>", true, 62830},
        {"<rcp><result><str>zz zz</str></result></rcp>", true, 0},
        {"<rcp><result><str>ab</str></result></rcp>", false, 0},
        {"<rcp><result></result></rcp>", false, 0},
        {"not xml <", false, 0},
        {"", false, 0},
    };
    for (const BoschCase& c : bosch) {
        int value = -1;
        EXPECT_EQ(c.ok, ReadBoschValue(c.body, &value)) << c.body;
        EXPECT_EQ(c.value, value) << c.body;
    }
    EXPECT_EQ("00ff", BoschHexFromInt(255));
    EXPECT_EQ("f56e", BoschHexFromInt(62830));
    EXPECT_EQ("ffffffff", BoschHexFromInt(-1));

    struct DahuaCase {
        const char* body;
        const char* focus;
        double zoom;
    } dahua[] = {
        {"status.Focus=0.125\r\nstatus.Zoom=0.95\r\n", "0.125", 0.95},
        {"status.Zoom=abc\nstatus.Focus=1", "1", 0},
        {"status.Focus=0.5\r\n", "", 0},
        {"Error\r\nBad Request!\r\n", "", 0},
    };
    for (const DahuaCase& c : dahua) {
        const DahuaFocusStatus s = ReadDahuaFocusStatus(c.body);
        EXPECT_EQ(c.focus, s.focus) << c.body;
        EXPECT_DOUBLE_EQ(c.zoom, s.zoomValue) << c.body;
    }
}
