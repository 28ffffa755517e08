// "/vca/<module>/config" on a real server: GET reads the global or the
// camera's settings, POST merges into the configuration document's copy and
// PUT replaces it (both restart the processor, then write the file), a body
// that is not a JSON object, a camera the file lacks or settings the
// processor refuses get 400 and leave the file byte for byte, DELETE is
// refused, and the I/O thread keeps answering while a restart takes its time.
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <json/reader.h>
#include <utils/entity_id.h>
#include <utils/json_persistent_storage.h>

#include "cc_http/vca_config.h"
#include "http_test_support.h"

namespace {

using cc_http_test::Curl;
using cc_http_test::ServerOptions;
using cc_http_test::TestServer;

struct FakeAnalytics {
    std::mutex m;
    std::map<std::string, Json::Value> applied;  // "<module>/<stream>" -> settings
    std::atomic<bool> refuse{false};
    std::atomic<bool> slow{false};
    std::atomic<bool> release{false};
};

struct VcaFixture {
    kvtest::TempDir dir;
    std::string path = dir.file("camcored.config");
    boost::shared_ptr<utils::JsonPersistentStorage> storage = boost::make_shared<utils::JsonPersistentStorage>();
    std::shared_ptr<FakeAnalytics> fake = std::make_shared<FakeAnalytics>();
    std::unique_ptr<TestServer> server;

    VcaFixture() {
        {
            std::ofstream f(path);
            f << R"({"cameras": [{"id": 1, "analytics": {"tampering": {"level": 3, "zones": [1]}}}, {"id": 2}]})";
        }
        utils::JsonPersistentStorage::Lock(storage.get()).SetPathToStorageFile(path, ".tmp");
        ServerOptions o;
        std::shared_ptr<FakeAnalytics> f = fake;
        o.hooks.analytics.getGlobalSettings = [](const std::string& module) {
            Json::Value v;
            v["module"] = module;
            return v;
        };
        o.hooks.analytics.getStreamSettings = [f](const std::string& module, const utils::StreamId& s) {
            std::lock_guard<std::mutex> lock(f->m);
            return f->applied[module + "/" + std::to_string(s.AsInt())];
        };
        o.hooks.analytics.resetStreamSettings = [f](const std::string& module, const utils::StreamId& s,
                                                    const Json::Value& v) {
            if (f->slow) kvtest::WaitUntil([&] { return f->release.load(); }, std::chrono::seconds(20));
            if (f->refuse) return false;
            std::lock_guard<std::mutex> lock(f->m);
            f->applied[module + "/" + std::to_string(s.AsInt())] = v;
            return true;
        };
        boost::shared_ptr<utils::JsonPersistentStorage> st = storage;
        o.hooks.analytics.configStorage = [st] { return st.get(); };
        // The core has cameras 1, 2 and 7 (7 not in the file).
        o.hooks.knowsCamera = [](const utils::StreamId& s) { return s.AsInt() == 1 || s.AsInt() == 2 || s.AsInt() == 7; };
        server.reset(new TestServer(o));
    }
    Json::Value Stored(int camera, const std::string& module) {
        Json::Value root;
        Json::Reader().parse(kvtest::ReadFile(path), root);
        for (const Json::Value& c : root["cameras"])
            if (c["id"].asInt() == camera) return c["analytics"][module];
        return Json::Value();
    }
};

Json::Value ParsedBody(const std::string& text) {
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
}

TEST(VcaConfigRoute, GivenGetPostAndPut_ThenSettingsAreReadMergedAndReplacedInProcessorAndFile) {
    VcaFixture fx;
    const std::string cam1 = "?camera=1";
    auto global = Curl({}, fx.server->Url("/vca/faces/config"));
    EXPECT_EQ(200, global.status);
    EXPECT_EQ("faces", ParsedBody(global.body)["module"].asString()) << global.body;

    // POST merges: members by name, arrays appended.
    auto post = Curl({"-X", "POST", "-H", "Content-Type: application/json", "-d", R"({"zones": [2], "on": true})"},
                     fx.server->Url("/vca/tampering/config" + cam1));
    ASSERT_EQ(200, post.status) << post.body;
    const Json::Value merged = ParsedBody(post.body);
    EXPECT_EQ(3, merged["level"].asInt());
    EXPECT_EQ(2u, merged["zones"].size());
    EXPECT_TRUE(merged["on"].asBool());
    EXPECT_EQ(merged, fx.Stored(1, "tampering"));
    EXPECT_EQ(merged, ParsedBody(Curl({}, fx.server->Url("/vca/tampering/config" + cam1)).body));

    // PUT replaces.
    auto put = Curl({"-X", "PUT", "-H", "Content-Type: application/json", "-d", R"({"level": 9})"},
                    fx.server->Url("/vca/tampering/config" + cam1));
    ASSERT_EQ(200, put.status) << put.body;
    EXPECT_EQ(ParsedBody(R"({"level": 9})"), fx.Stored(1, "tampering"));

    // Refused without touching the file: broken bodies, an unknown camera,
    // a processor that does not take the settings, DELETE.
    const std::string before = kvtest::ReadFile(fx.path);
    struct Case {
        std::vector<std::string> args;
        std::string query;
        int status;
    } cases[] = {
        {{"-X", "POST", "-H", "Content-Type: application/json", "-d", "{\"level\": "}, cam1, 400},
        {{"-X", "PUT", "-H", "Content-Type: application/json", "-d", "[1, 2]"}, cam1, 400},
        {{"-X", "PUT", "-H", "Content-Type: application/json", "-d", "null"}, cam1, 400},
        {{"-X", "POST", "-H", "Content-Type: application/json", "--data-binary", ""}, cam1, 400},
        {{"-X", "PUT", "-H", "Content-Type: application/json", "-d", "{}"}, "?camera=7", 400},
        {{"-X", "PUT", "-H", "Content-Type: application/json", "-d", "{}"}, "?camera=999", 404},
        {{"-X", "GET"}, "?camera=999", 404},
        {{"-X", "PUT", "-H", "Content-Type: application/json", "-d", "{}"}, "", 400},
        {{"-X", "DELETE"}, cam1, 405},
    };
    for (const Case& c : cases) {
        auto r = Curl(c.args, fx.server->Url("/vca/tampering/config" + c.query));
        EXPECT_EQ(c.status, r.status) << c.args.back() << " " << c.query << ": " << r.body;
    }
    fx.fake->refuse = true;
    auto refused = Curl({"-X", "PUT", "-H", "Content-Type: application/json", "-d", R"({"level": 1})"},
                        fx.server->Url("/vca/tampering/config" + cam1));
    EXPECT_EQ(400, refused.status);
    EXPECT_NE(std::string::npos, refused.body.find("refused")) << refused.body;
    EXPECT_EQ(before, kvtest::ReadFile(fx.path));
}

TEST(VcaConfigRoute, GivenASlowRestart_ThenOtherRequestsAreAnsweredMeanwhile) {
    VcaFixture fx;
    fx.fake->slow = true;
    std::thread putter([&] {
        auto r = Curl({"-X", "PUT", "-H", "Content-Type: application/json", "-d", R"({"level": 5})"},
                      fx.server->Url("/vca/tampering/config?camera=1"));
        EXPECT_EQ(200, r.status) << r.body;
    });
    // While the restart waits, the server still answers.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(200, Curl({}, fx.server->Url("/status")).status);
    fx.fake->release = true;
    putter.join();
    EXPECT_EQ(5, fx.Stored(1, "tampering")["level"].asInt());
}

TEST(VcaConfigBody, GivenBodies_ThenOnlyJsonObjectsAreTaken) {
    EXPECT_EQ(1, cc_http_backend::ReadVcaConfigBody(R"({"a": 1 /* c */})", "application/json")["a"].asInt());
    for (const char* bad : {"", "x", "[1]", "3", "\"s\"", "{\"a\":"}) {
        try {
            cc_http_backend::ReadVcaConfigBody(bad, "application/json");
            ADD_FAILURE() << "accepted: " << bad;
        } catch (const http_backend::HttpException& e) {
            EXPECT_EQ(boost::beast::http::status::bad_request, e.status) << bad;
        }
    }
}

}  // namespace
