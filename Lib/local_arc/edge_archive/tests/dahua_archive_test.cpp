// The "dahua" archive kind against the Dahua CGI simulator (find objects,
// pages of 100, error pages, the camera clock) and the RTSP replay peer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <json/json.h>

#include <kvtest/http_devices.h>
#include <kvtest/kvtest.h>
#include <kvtest/rtsp_server.h>

#include "edge_archive_test_util.h"

namespace {

using namespace edgetest;

std::string Tail(const std::vector<std::string>& lines) {
    std::string out;
    for (size_t i = lines.size() > 8 ? lines.size() - 8 : 0; i < lines.size(); ++i) out += lines[i] + "\n";
    return out;
}

// A recorder 3 hours ahead on local time (Dahua's usual), 600 recordings of
// 4 minutes on channel 1 and one covering the replay clip.
class DahuaArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("KORAVEL_CUSTOM_CACHE_DIR", cacheDir.path().c_str(), 1);
        ::unsetenv("KORAVEL_DISABLE_CACHE");
        ::unsetenv("KORAVEL_PLAYBACK_LIMIT");
        ASSERT_TRUE(kvtest::MakeReplayClip(clipDir.file("clip.mp4"), 40));
        camNow = utils::GetLocalTimeInMs() / 1000 + kAhead;
        clipStart = camNow - 600;
        kvtest::RtspServerOptions o;
        o.replayClip = clipDir.file("clip.mp4");
        o.replayClipStart = Compact(clipStart);
        rtsp.reset(new kvtest::RtspServer(o));
        first = camNow - 200000;
        Json::Value d;
        d["users"]["admin"] = "dh-pw";
        d["cameraOffset"] = Json::Int64(kAhead);
        Json::Value& recs = d["recordings"]["1"];
        for (int i = 0; i < 600; ++i) {
            Json::Value r(Json::arrayValue);
            r.append(Json::Int64(first + i * 300));
            r.append(Json::Int64(first + i * 300 + 240));
            recs.append(r);
        }
        Json::Value clip(Json::arrayValue);
        clip.append(Json::Int64(clipStart));
        clip.append(Json::Int64(clipStart + 20));
        recs.append(clip);
        device.reset(new kvtest::HttpDevice(kvtest::HttpDevice::kDahua, Json::FastWriter().write(d)));
        url = "dahua://admin:dh-pw@127.0.0.1:" + std::to_string(device->port()) +
              "/?rtspPort=" + std::to_string(rtsp->port()) + "&stream_map=65536=1";
    }
    void TearDown() override { ::unsetenv("KORAVEL_CUSTOM_CACHE_DIR"); }

    boost::shared_ptr<video_arch2::AbstractRecStore> Store(size_t expect) {
        int err = -1;
        auto store = video_arch2::CreateRecStoreInstance("dahua", EdgeSettings(url, 9), &err);
        EXPECT_EQ(0, err);
        if (!store || !expect) return store;
        EXPECT_TRUE(kvtest::WaitUntil(
            [&] {
                int code = -1;
                return Find(*store, 65536, HostMs(first), HostMs(camNow + 10), &code).size() == expect;
            },
            20s, 300ms))
            << Tail(device->LogLines());
        return store;
    }
    int64_t HostMs(int64_t camSecs) const { return (camSecs - kAhead) * 1000; }
    // Find objects the device still holds, after its last create or destroy.
    int OpenObjects() const {
        int open = -1;
        for (const std::string& line : device->LinesWith("openObjects")) {
            Json::Value v;
            Json::Reader().parse(line, v);
            open = v["openObjects"].asInt();
        }
        return open;
    }

    static const int64_t kAhead = 3 * 3600;
    kvtest::TempDir cacheDir, clipDir;
    std::unique_ptr<kvtest::RtspServer> rtsp;
    std::unique_ptr<kvtest::HttpDevice> device;
    std::string url;
    int64_t camNow = 0, clipStart = 0, first = 0;
};

TEST_F(DahuaArchiveTest, GivenARecorder_WhenCached_ThenPagesAreListedInHostTimeAndEveryFindObjectIsFreed) {
    auto store = Store(601);
    ASSERT_TRUE(store);
    int code = -1;
    auto records = Find(*store, 65536, HostMs(first), HostMs(camNow + 10), &code);
    ASSERT_EQ(601u, records.size());
    EXPECT_EQ(HostMs(first), records.front()->beginTime);
    EXPECT_EQ(HostMs(first + 240), records.front()->endTime);
    EXPECT_FALSE(device->LinesWith("\"found\": 100").empty());
    EXPECT_FALSE(device->LinesWith("\"auth\": \"challenged\"").empty());
    EXPECT_TRUE(kvtest::WaitUntil([&] { return OpenObjects() == 0; }, 10s, 100ms));
    Find(*store, 131072, HostMs(first), HostMs(camNow), &code);
    EXPECT_EQ(7, code);
}

// A page whose count has a blank after "=" is read (it was refused as no count).
TEST_F(DahuaArchiveTest, GivenACountWithABlankBeforeIt_ThenEveryRecordIsListed) {
    device->SetMode(R"({"blankValues": true})");
    EXPECT_TRUE(Store(601));
}

TEST_F(DahuaArchiveTest, GivenErrorPagesOrNoCount_ThenTheCacheIsKeptAndFindObjectsAreFreed) {
    const std::string file = cacheDir.file("9/1-records-v2");
    {
        auto store = Store(601);
        ASSERT_TRUE(store);
        EXPECT_TRUE(kvtest::WaitUntil([&] { return kvtest::ReadFile(file).size() == 601u * 8; }, 30s,
                                      100ms));
    }
    for (const char* mode : {"{\"findError\": \"findNextFile\"}", "{\"findError\": \"findFile\"}",
                             "{\"findError\": \"\", \"noFound\": true}"}) {
        SCOPED_TRACE(mode);
        device->SetMode(mode);
        const size_t before = device->LinesWith("\"find\"").size();
        auto store = Store(601);  // from the file
        ASSERT_TRUE(store);
        // The failing listing is tried and every object it made goes back.
        EXPECT_TRUE(kvtest::WaitUntil([&] { return device->LinesWith("\"find\"").size() > before + 3; },
                                      20s, 100ms));
        store.reset();
        EXPECT_EQ(0, OpenObjects());
        EXPECT_EQ(601u * 8, kvtest::ReadFile(file).size());
    }
}

// A stop while the recorder is still answering a create: the object it made
// goes back all the same.
TEST_F(DahuaArchiveTest, GivenAStopDuringAFindObjectsCreation_ThenThatObjectIsFreed) {
    device->SetMode(R"({"createDelayMs": 1500})");
    auto store = Store(0);
    ASSERT_TRUE(store);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !device->LinesWith("factory.create").empty(); },
                                  20s, 20ms));
    store.reset();
    EXPECT_EQ(0, OpenObjects()) << Tail(device->LogLines());
}

TEST_F(DahuaArchiveTest, GivenARecord_WhenPlayedAt4x_ThenTheUrlCarriesTheTimesAndScaleIsSent) {
    auto store = Store(601);
    ASSERT_TRUE(store);
    const int64_t asked = HostMs(clipStart + 5);
    PlayResult cb;
    auto task = store->GetReader()->Play(65536, 0, asked, 4, &cb);
    ASSERT_TRUE(cb.WaitFor([&] { return !cb.stops.empty(); }, 30s)) << rtsp->Log();
    task->Stop();
    std::lock_guard<std::mutex> l(cb.m);
    ASSERT_FALSE(cb.times.empty());
    EXPECT_EQ(asked, cb.times.front());
    EXPECT_EQ(2, cb.stops.front());
    EXPECT_EQ(1u, cb.stops.size());
    const std::string log = rtsp->RequestLog();
    const std::string start = utils::TimeToStrUtc(static_cast<time_t>(clipStart + 5), "%Y_%m_%d_%H_%M_%S");
    const std::string end = utils::TimeToStrUtc(static_cast<time_t>(clipStart + 20), "%Y_%m_%d_%H_%M_%S");
    EXPECT_NE(std::string::npos, log.find("cam/playback?channel=1&starttime=" + start + "&endtime=" + end)) << log;
    EXPECT_NE(std::string::npos, log.find("\"Scale\": \"4\"")) << log;
    EXPECT_EQ(std::string::npos, log.find("Require")) << log;
    EXPECT_EQ(std::string::npos, log.find("\"Range\": \"clock")) << log;
}

}  // namespace
