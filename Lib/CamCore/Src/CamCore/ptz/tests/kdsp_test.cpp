// The device-protocol driver against the device simulator, over TCP and a
// Unix socket: the exact "ptz.control" arguments per command, and a device
// error in the log.
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>
#include <kdsp/service.h>
#include <kvtest/kdsp_peer.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <utils/mbus/msgbus.h>
#include <utils/property_map.h>
#include <utils/url.h>

#include "ptz/ptz_device_manager.h"

namespace {

std::vector<Json::Value> PtzControlArgs(const kvtest::KdspPeer& peer) {
    std::vector<Json::Value> out;
    for (const std::string& l : peer.LogLines()) {
        Json::Value v;
        Json::Reader().parse(l, v);
        if (v["dir"] == "in" && v["method"] == "ptz.control") out.push_back(v["args"]);
    }
    return out;
}

struct KdspClient {
    boost::shared_ptr<utils::mbus::MsgBus> bus = boost::make_shared<utils::mbus::MsgBus>("kdsp_ptz_test");
    boost::shared_ptr<kdsp::Service> service = kdsp::Service::Create(bus);
    ~KdspClient() {
        CPtzDeviceManager::Destroy();
        service->Stop();
    }
    boost::shared_ptr<PtzDevice> Create(int camera, const std::string& url) {
        utils::PropertyMap properties;
        properties.SetValue("kdspService", service);
        properties.SetValue("invertPt", true);  // not for this driver
        return ptzManager()->CreatePtzDevice(utils::StreamId::FromInt(camera), utils::Url(url, false), properties);
    }
};

}  // namespace

TEST(KdspPtz, GivenCommands_ThenTheDeviceGetsOnePtzControlEachWithTheExactArguments) {
    for (bool unixSocket : {false, true}) {
        SCOPED_TRACE(unixSocket ? "unix socket" : "tcp");
        kvtest::KdspPeer peer(kvtest::KdspPeer::RepliesScript(R"({"ptz.control": {"reply": {}}})"), unixSocket);
        KdspClient client;
        const std::string query = unixSocket ? "" : "/?target=ptz0";
        ASSERT_TRUE(client.Create(1, peer.url() + query));
        struct Case {
            int move;
            int zoom;
        } cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {-1, 3}, {4, -1}, {9, 0}, {-1, 0}};
        for (const Case& c : cases) {
            REQUEST_PTZ_CONTROL cmd;
            cmd.stream = utils::StreamId::FromInt(1);
            cmd.move = c.move;
            cmd.zoom = c.zoom;
            ASSERT_TRUE(kvtest::WaitUntil([&] { return ptzManager()->AddCommand(cmd); }));
        }
        const std::vector<std::string> expected = {"left", "right", "up",      "down",
                                                   "home", "zoom_in", "home", "zoom_out"};
        ASSERT_TRUE(kvtest::WaitUntil([&] { return PtzControlArgs(peer).size() >= expected.size(); }))
            << peer.LogLines().size();
        const std::vector<Json::Value> args = PtzControlArgs(peer);
        ASSERT_EQ(expected.size(), args.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(expected[i], args[i]["command"].asString()) << i;
            EXPECT_EQ(unixSocket ? "" : "ptz0", args[i]["target"].asString());
            EXPECT_TRUE(args[i]["args"].isArray() && args[i]["args"].empty()) << args[i];
            EXPECT_EQ(3u, args[i].size()) << args[i];
        }
    }
}

TEST(KdspPtz, GivenADeviceThatRefuses_ThenTheErrorIsLogged) {
    kvtest::KdspPeer peer(kvtest::KdspPeer::RepliesScript(R"({"ptz.control": {"error": 5}})"));
    KdspClient client;
    kvtest::LogCapture log({"kdsp_ptz"});
    boost::shared_ptr<PtzDevice> ptz = client.Create(65536, peer.url());
    ASSERT_TRUE(ptz);
    EXPECT_EQ(R"({"pan": true,"tilt": true,"rzoom": true,"home": true,"center": true})", ptz->GetInfo());
    ptz->Move(PtzMoveUp);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return log.Contains("<65536> Error: 5"); })) << log.Lines().size();
}
