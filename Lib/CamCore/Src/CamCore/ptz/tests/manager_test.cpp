// The registry and the per-camera command queues: which scheme makes which
// driver, what a full queue refuses, the order commands run in, and a stop
// that neither waits for a queue nor for a camera that never answers.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <kvtest/raw_http_server.h>
#include <utils/property_map.h>
#include <utils/url.h>

#include "ptz/ptz_device_manager.h"
#include "ptz/ptz_onvif.h"
#include "ptz/ptz_vendors.h"

using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

utils::StreamId Camera(int n) { return utils::StreamId::FromInt(n << 16); }

boost::shared_ptr<PtzDevice> Create(int camera, const std::string& url, bool invert = false) {
    utils::Url parsed;
    EXPECT_TRUE(parsed.Parse(url, false)) << url;
    utils::PropertyMap properties;
    if (invert) properties.SetValue("invertPt", true);
    return ptzManager()->CreatePtzDevice(Camera(camera), parsed, properties);
}

// A driver that records its calls and, while held, blocks in Move.
class RecordingDevice : public PtzDevice {
public:
    RecordingDevice() : PtzDevice("") {}
    void Move(PtzMoveDirection d) override {
        std::unique_lock<std::mutex> lock(m);
        calls.push_back("move " + std::to_string(int(d)));
        cv.notify_all();
        cv.wait(lock, [this] { return !held; });
    }
    void Zoom(int step) override {
        std::lock_guard<std::mutex> lock(m);
        calls.push_back("zoom " + std::to_string(step));
    }
    std::string GetInfo() const override { return "{}"; }
    void Release() {
        std::lock_guard<std::mutex> lock(m);
        held = false;
        cv.notify_all();
    }
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(m);
        return calls;
    }

    std::mutex m;
    std::condition_variable cv;
    bool held = true;
    std::vector<std::string> calls;
};

struct ManagerReset {
    ~ManagerReset() { CPtzDeviceManager::Destroy(); }
};

}  // namespace

TEST(PtzManager, GivenSchemes_ThenEachMakesItsDriverOrIsRefusedWithAWarning) {
    ManagerReset reset;
    kvtest::LogCapture log;
    struct Case {
        const char* url;
        bool made;
        const char* info;  // part of GetInfo
    } cases[] = {
        {"hik-ptz://u:p@127.0.0.1:8000/?channel=1", true, R"("pan": true)"},
        {"hik-vf://127.0.0.1/", true, R"("pan": false)"},
        {"hik-ptz-proxy://127.0.0.1/?channel=3", true, R"("pan": true)"},
        {"dahua-pt://127.0.0.1/", true, R"("rzoom": false)"},
        {"dahua-ptz://127.0.0.1/", true, R"("rzoom": true)"},
        {"dahua-vf://127.0.0.1/", true, R"("pan":false)"},
        {"foscam-pt://127.0.0.1/", true, R"("rzoom": false)"},
        {"foscam-ptz://127.0.0.1/", true, R"("rzoom": true)"},
        {"bosch-ptz://127.0.0.1/", true, R"("home": false)"},
        {"easyn-pt://127.0.0.1/", true, R"("rzoom": false)"},
        {"tenvis-pt://127.0.0.1/", true, R"("rzoom": false)"},
        {"md-ptz://127.0.0.1/", true, R"("rzoom": true)"},
        {"onvif-ptz://127.0.0.1:1/", true, R"("home":true)"},
        {"axis-ptz://127.0.0.1/", false, ""},
        {"HIK-PTZ://127.0.0.1/", false, ""},
        {"rtsp://127.0.0.1/", false, ""},
        {"kdsp://127.0.0.1:1/", false, ""},  // no device-protocol service given
    };
    int n = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        boost::shared_ptr<PtzDevice> d = Create(n, c.url);
        EXPECT_EQ(c.made, static_cast<bool>(d));
        if (d) {
            EXPECT_NE(std::string::npos, d->GetInfo().find(c.info)) << d->GetInfo();
        }
        REQUEST_PTZ_CONTROL cmd;
        cmd.stream = Camera(n);
        cmd.move = -1;
        EXPECT_EQ(c.made, ptzManager()->AddCommand(cmd));
        ++n;
    }
    EXPECT_TRUE(log.Contains("Scheme axis-ptz is not supported PTZ scheme, PTZ device for stream=" +
                             std::to_string(14 << 16) + " cannot be created"));
    EXPECT_TRUE(log.Contains("Scheme HIK-PTZ is not supported PTZ scheme"));
    EXPECT_TRUE(log.Contains("cannot be created: exception caught: kdsp service not found"));
    // The password never reaches the log.
    EXPECT_TRUE(log.Contains("Created PTZ Device: stream=65536, url =http://u:*password*@127.0.0.1:8000"));
    for (const std::string& l : log.Lines()) EXPECT_EQ(std::string::npos, l.find("u:p@")) << l;

    // A camera keeps its first driver.
    boost::shared_ptr<PtzDevice> first = ptzManager()->GetPtzDevice(Camera(1));
    EXPECT_EQ(first, Create(1, "dahua-ptz://127.0.0.1/"));
    EXPECT_EQ(ptzManager()->GetCommandThread(Camera(1)), ptzManager()->GetCommandThread(Camera(1)));

    CPtzDeviceManager::Destroy();
    REQUEST_PTZ_CONTROL cmd;
    cmd.stream = Camera(1);
    EXPECT_FALSE(ptzManager()->AddCommand(cmd));
    EXPECT_FALSE(ptzManager()->GetPtzDevice(Camera(1)));
}

TEST(PtzManager, GivenHttpsAndChannelQueries_ThenTheDriversUseThem) {
    ManagerReset reset;
    kvtest::LogCapture log;
    // https=1 (and for ONVIF also true) selects HTTPS; other values warn.
    Create(1, "hik-ptz://127.0.0.1:8443/?https=1&channel=2%203");
    EXPECT_TRUE(log.Contains("Created PTZ Device: stream=65536, url =https://127.0.0.1:8443"));
    Create(2, "hik-ptz://127.0.0.1/?https=yes");
    EXPECT_TRUE(log.Contains("https=yes is not 0 or 1, plain HTTP is used"));
    EXPECT_TRUE(log.Contains("Created PTZ Device: stream=131072, url =http://127.0.0.1"));
    Create(3, "dahua-ptz://127.0.0.1/?https=true");
    EXPECT_TRUE(log.Contains("https=true is not 0 or 1"));
    Create(4, "onvif-ptz://127.0.0.1:9/?https=true");
    EXPECT_TRUE(log.Contains("defaultServiceUrl: https://127.0.0.1:9/onvif/device_service"));
}

TEST(PtzQueue, GivenABurstOfCommands_ThenEightWaitPerCameraAndRunInOrder) {
    auto device = boost::make_shared<RecordingDevice>();
    CPTZCommandThread thread([device](const utils::StreamId&) { return device; });
    thread.Init();
    REQUEST_PTZ_CONTROL cmd;
    cmd.stream = Camera(1);
    cmd.move = 0;
    cmd.zoom = 0;
    ASSERT_TRUE(thread.AddCommand(cmd));
    // The first is in hand (blocked in Move); eight more may wait.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !device->Calls().empty(); }));
    int accepted = 0;
    for (int i = 1; i < 1000; ++i) {
        cmd.move = i % 5;
        cmd.zoom = i;
        accepted += thread.AddCommand(cmd);
    }
    EXPECT_EQ(int(kPtzMaxQueuedCommands), accepted);
    EXPECT_EQ(kPtzMaxQueuedCommands, thread.QueuedCount());
    device->Release();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return device->Calls().size() == 2 * (1 + kPtzMaxQueuedCommands); }));
    const std::vector<std::string> calls = device->Calls();
    EXPECT_EQ("move 0", calls[0]);
    EXPECT_EQ("zoom 0", calls[1]);
    for (int i = 1; i <= int(kPtzMaxQueuedCommands); ++i) {
        EXPECT_EQ("move " + std::to_string(i % 5), calls[2 * i]);
        EXPECT_EQ("zoom " + std::to_string(i), calls[2 * i + 1]);
    }
    thread.Stop();
    EXPECT_FALSE(thread.AddCommand(cmd));
}

TEST(PtzQueue, GivenStopWithFullQueuesAndStalledCameras_ThenItReturnsSoonAndTheStopsStillGoOut) {
    ManagerReset reset;
    kvtest::RawReply stall;
    stall.stall = true;
    kvtest::RawHttpServer camera({stall});
    const int cameras = 4;
    for (int n = 1; n <= cameras; ++n) {
        ASSERT_TRUE(Create(n, "dahua-ptz://127.0.0.1:" + std::to_string(camera.port()) + "/"));
        REQUEST_PTZ_CONTROL cmd;
        cmd.stream = Camera(n);
        cmd.move = PtzMoveLeft;
        for (size_t i = 0; i <= kPtzMaxQueuedCommands; ++i) ptzManager()->AddCommand(cmd);
    }
    // Every camera has its start request in flight.
    ASSERT_TRUE(camera.WaitForRequests(cameras, seconds(10)));
    const auto begin = std::chrono::steady_clock::now();
    CPtzDeviceManager::Destroy();
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_LT(took, kvtest::Scaled(seconds(5)));
    // Each camera was still told to stop; nothing queued went out after.
    const std::vector<std::string> requests = camera.Requests();
    size_t stops = 0, starts = 0;
    for (const std::string& r : requests) {
        stops += r.find("action=stop") != std::string::npos;
        starts += r.find("action=start") != std::string::npos;
    }
    EXPECT_EQ(size_t(cameras), starts);
    EXPECT_EQ(size_t(cameras), stops);
}
