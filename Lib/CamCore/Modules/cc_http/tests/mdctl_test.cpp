// "/plugin/mdctl": the body reader (what a POST may ask for, and the bodies
// refused whole with 400 naming the member), and the route on a real server:
// which cameras it serves, and that a refused request changes nothing.
#include <mutex>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <utils/entity_id.h>
#include <utils/json_persistent_storage.h>

#include "cc_http/mdctl.h"
#include "http_test_support.h"

TEST(MdCtlBody, GivenBodies_ThenChangesAreReadOrTheWholeBodyIsRefused) {
    using cc_http_backend::MdCtlChange;
    using cc_http_backend::ReadMdCtlBody;
    const MdCtlChange all = ReadMdCtlBody(
        R"({"mdExcludedZoneList": [[0, 0, 10000, 10000], [1, 2, 3, 4]],
            "mdSensitivity": 70, "recordState": "off" /* a comment */})");
    EXPECT_TRUE(all.replaceZones);
    ASSERT_EQ(2u, all.zones.size());
    EXPECT_EQ(10000u, all.zones[0][2]);
    EXPECT_EQ(4u, all.zones[1][3]);
    EXPECT_EQ(70u, *all.sensitivity);
    EXPECT_FALSE(*all.record);
    EXPECT_TRUE(*ReadMdCtlBody(R"({"recordState": "on"})").record);
    const MdCtlChange none = ReadMdCtlBody("{}");
    EXPECT_FALSE(none.replaceZones || none.sensitivity || none.record);
    EXPECT_TRUE(ReadMdCtlBody(R"({"mdExcludedZoneList": []})").replaceZones);
    struct Bad {
        const char* body;
        const char* names;
    } bads[] = {
        {"", ""},
        {"not json", ""},
        {"[1, 2]", "object"},
        {R"({"mdExcludedZoneList": [[0, 0, 1]]})", "mdExcludedZoneList"},
        {R"({"mdExcludedZoneList": [[0, 0, 1, 1.5]]})", "mdExcludedZoneList"},
        {R"({"mdExcludedZoneList": [[0, 0, "1", 1]]})", "mdExcludedZoneList"},
        {R"({"mdExcludedZoneList": {"a": 1}})", "mdExcludedZoneList"},
        // Not a rectangle within the picture: flat, upside down, outside.
        {R"({"mdExcludedZoneList": [[0, 0, 10, 10], [5000, 0, 5000, 100]]})", "element 1"},
        {R"({"mdExcludedZoneList": [[10, 10, 0, 0]]})", "mdExcludedZoneList"},
        {R"({"mdExcludedZoneList": [[0, 0, 10001, 10]]})", "mdExcludedZoneList"},
        {R"({"mdExcludedZoneList": [[-1, 0, 10, 10]]})", "mdExcludedZoneList"},
        {R"({"mdSensitivity": 101})", "mdSensitivity"},
        {R"({"mdSensitivity": -1})", "mdSensitivity"},
        {R"({"mdSensitivity": 1e300})", "mdSensitivity"},
        {R"({"mdSensitivity": 50.5})", "mdSensitivity"},
        {R"({"mdSensitivity": "high"})", "mdSensitivity"},
        {R"({"mdSensitivity": null})", "mdSensitivity"},
        {R"({"recordState": "ON"})", "recordState"},
        {R"({"recordState": "banana"})", "recordState"},
        {R"({"recordState": 5})", "recordState"},
        {R"({"recordState": true})", "recordState"},
        // One bad member refuses the good ones with it.
        {R"({"mdSensitivity": 20, "recordState": "yes"})", "recordState"},
    };
    for (const Bad& b : bads) {
        try {
            ReadMdCtlBody(b.body);
            ADD_FAILURE() << "accepted: " << b.body;
        } catch (const http_backend::HttpException& e) {
            EXPECT_EQ(boost::beast::http::status::bad_request, e.status) << b.body;
            EXPECT_NE(std::string::npos, std::string(e.what()).find(b.names)) << b.body << ": " << e.what();
        }
    }
}

namespace {

Json::Value ParseJson(const std::string& text) {
    Json::Value v;
    std::string errors;
    std::unique_ptr<Json::CharReader> r(Json::CharReaderBuilder().newCharReader());
    r->parse(text.data(), text.data() + text.size(), &v, &errors);
    return v;
}

// The core's side: cameras 1 to 4 are the core's, with a detector whose
// updates are counted; the document holds their entries.
struct MdCtlServer {
    MdCtlServer() {
        {
            utils::JsonPersistentStorage::Lock lock(storage.get());
            lock.GetRoot() = ParseJson(R"({"cameras": [
                {"id": 1, "mdType": "default"},
                {"id": 2, "mdType": "onvif", "useMotionDetector": true, "useCameraMotionDetector": true},
                {"id": 3, "mdType": "isapi", "useCameraMotionDetector": false},
                {"id": 4}]})");
        }
        cc_http_test::ServerOptions o;
        cc_http_backend::MotionDetectorHooks& h = o.hooks.motionDetector;
        h.isRegistered = [](const utils::StreamId& camera) { return camera.AsInt() >= 1 && camera.AsInt() <= 4; };
        h.getSettings = [](const utils::StreamId&, unsigned* level, bool* record) {
            *level = 50;
            *record = true;
        };
        h.getZoneRects = [](const utils::StreamId&) { return std::vector<std::array<float, 4>>(); };
        h.deleteZones = [](const utils::StreamId&) {};
        h.addZoneRect = [](const utils::StreamId&, const std::array<float, 4>&) { return true; };
        h.postUpdate = [this](const utils::StreamId& camera, boost::optional<unsigned>, boost::optional<bool>) {
            std::lock_guard<std::mutex> l(mutex);
            updated.push_back(camera.AsInt());
        };
        boost::shared_ptr<utils::JsonPersistentStorage> config = storage;
        h.configStorage = [config] { return config.get(); };
        server = std::make_unique<cc_http_test::TestServer>(o);
    }
    Json::Value Document() {
        utils::JsonPersistentStorage::Lock lock(storage.get());
        return lock.GetRoot();
    }
    std::vector<int> Updated() {
        std::lock_guard<std::mutex> l(mutex);
        return updated;
    }

    boost::shared_ptr<utils::JsonPersistentStorage> storage = boost::make_shared<utils::JsonPersistentStorage>();
    std::mutex mutex;
    std::vector<int> updated;
    std::unique_ptr<cc_http_test::TestServer> server;
};

TEST(MdCtlRoute, GivenCamerasWithAndWithoutTheDetector_ThenOnlyThoseWithItAreServedAndRefusalsChangeNothing) {
    MdCtlServer md;
    const Json::Value before = md.Document();
    const std::string change = R"({"mdSensitivity": 70})";
    struct Case {
        const char* method;
        const char* target;
        int status;
        const char* answer;  // the error text, or a member of the state
    } refused[] = {
        {"GET", "/plugin/mdctl", 400, "'camera' argument not specified."},
        {"GET", "/plugin/mdctl?camera=99", 404, "camera 99 not found"},
        {"POST", "/plugin/mdctl?camera=99", 404, "camera 99 not found"},
        {"GET", "/plugin/mdctl?camera=2", 400, "camera 2 has no motion detector of the server"},
        {"POST", "/plugin/mdctl?camera=2", 400, "camera 2 has no motion detector of the server"},
        {"POST", "/plugin/mdctl?camera=131072", 400, "camera 131072 has no motion detector of the server"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        const cc_http_test::Reply r = cc_http_test::Fetch(md.server->port(), c.method, c.target, change);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(c.answer, r.body);
    }
    EXPECT_EQ(before, md.Document());
    EXPECT_TRUE(md.Updated().empty());

    // The server's own detector: "default", none named, or the camera's own
    // motion data not taken (whatever "mdType" says); cam_id names one too.
    for (const char* camera : {"1", "3", "4", "65536"}) {
        SCOPED_TRACE(camera);
        const std::string target = std::string("/plugin/mdctl?camera=") + camera;
        cc_http_test::Reply r = cc_http_test::Fetch(md.server->port(), "GET", target);
        EXPECT_EQ(200, r.status) << r.body;
        EXPECT_EQ("on", ParseJson(r.body)["recordState"].asString()) << r.body;
        r = cc_http_test::Fetch(md.server->port(), "POST", target, change);
        EXPECT_EQ(200, r.status) << r.body;
        EXPECT_EQ(70, ParseJson(r.body)["mdSensitivity"].asInt()) << r.body;
    }
    const Json::Value after = md.Document();
    for (Json::ArrayIndex i : {0u, 2u, 3u}) EXPECT_EQ(70, after["cameras"][i]["mdSensitivity"].asInt()) << i;
    EXPECT_FALSE(after["cameras"][1].isMember("mdSensitivity"));
    EXPECT_EQ((std::vector<int>{1, 3, 4, 1}), md.Updated());
}

}  // namespace
