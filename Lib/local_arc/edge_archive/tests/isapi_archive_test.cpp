// The "isapi" archive kind against the Hikvision simulator (Digest, record
// search pages, the camera clock) and the RTSP replay peer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <json/json.h>

#include <kvtest/http_devices.h>

#include "edge_archive_test_util.h"
#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>
#include <kvtest/rtsp_server.h>
#include <mediacodec/codec_types.h>
#include <utils/time.h>
#include <video_archive/rec_store_settings.h>
#include <video_archive/video_arch2.h>

namespace {

using namespace std::chrono_literals;
using namespace edgetest;

// The last NAL unit (the picture) of the first frame ffmpeg reads at `at`
// seconds into the clip.
std::string ClipPictureAt(const std::string& clip, int at, const std::string& scratch) {
    if (kvtest::Run({kvtest::FindProgram("ffmpeg"), "-nostdin", "-loglevel", "error", "-y", "-ss", std::to_string(at),
                     "-i", clip, "-frames:v", "1", "-c", "copy", "-bsf:v", "h264_mp4toannexb", "-f", "h264",
                     scratch}) != 0)
        return std::string();
    const std::string data = kvtest::ReadFile(scratch);
    const size_t last = data.rfind(std::string("\0\0\1", 3));
    return last == std::string::npos ? std::string() : data.substr(last + 3);
}


// A recorder whose clock runs 3 hours ahead and keeps local time without a
// zone (fix_timezone=true): 1100 records of 50 s, and one record covering
// the replay clip.
class IsapiArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("KORAVEL_CUSTOM_CACHE_DIR", cacheDir.path().c_str(), 1);
        ::unsetenv("KORAVEL_DISABLE_CACHE");
        ::unsetenv("KORAVEL_PLAYBACK_LIMIT");
        ASSERT_TRUE(kvtest::MakeReplayClip(clipDir.file("clip.mp4"), 40, true));
        camNow = utils::GetLocalTimeInMs() / 1000 + kOffset;
        clipStart = camNow - 600;
        kvtest::RtspServerOptions o;
        o.replayClip = clipDir.file("clip.mp4");
        o.replayClipStart = Compact(clipStart);
        rtsp.reset(new kvtest::RtspServer(o));
        first = camNow - 100000;
        Json::Value d;
        d["users"]["admin"] = "s3cret";
        d["cameraOffset"] = Json::Int64(kOffset);
        d["timeZone"] = "";
        d["rtspPort"] = rtsp->port();
        Json::Value& recs = d["recordings"]["101"];
        for (int i = 0; i < 1100; ++i) {
            Json::Value r(Json::arrayValue);
            r.append(Json::Int64(first + i * 60));
            r.append(Json::Int64(first + i * 60 + 50));
            recs.append(r);
        }
        Json::Value clip(Json::arrayValue);
        clip.append(Json::Int64(clipStart));
        clip.append(Json::Int64(clipStart + 20));
        recs.append(clip);
        device.reset(new kvtest::HttpDevice(kvtest::HttpDevice::kHikvision, Json::FastWriter().write(d)));
    }
    void TearDown() override { ::unsetenv("KORAVEL_CUSTOM_CACHE_DIR"); }

    std::string Url(const std::string& extra = "") const {
        return "isapi://admin:s3cret@127.0.0.1:" + std::to_string(device->port()) +
               "/?fix_timezone=true&stream_map=65536=1" + extra;
    }

    // The store once its first update has cached every record.
    boost::shared_ptr<video_arch2::AbstractRecStore> ReadyStore(const std::string& url) {
        int err = -1;
        auto store = video_arch2::CreateRecStoreInstance("isapi", EdgeSettings(url), &err);
        EXPECT_EQ(0, err);
        if (!store) return store;
        const bool ready = kvtest::WaitUntil(
            [&] {
                int code = -1;
                return Find(*store, 65536, HostMs(first), HostMs(camNow + 10), &code).size() == 1101;
            },
            60s, 300ms);
        EXPECT_TRUE(ready) << device->Output();
        return store;
    }

    int64_t HostMs(int64_t camSecs) const { return (camSecs - kOffset) * 1000; }

    static const int64_t kOffset = 3 * 3600;
    kvtest::TempDir cacheDir, clipDir;
    std::unique_ptr<kvtest::RtspServer> rtsp;
    std::unique_ptr<kvtest::HttpDevice> device;
    int64_t camNow = 0, clipStart = 0, first = 0;
};

TEST_F(IsapiArchiveTest, GivenRecorderWithPagesAndClockOffset_WhenCached_ThenSearchesAnswerInHostTimeFromMemory) {
    auto store = ReadyStore(Url());
    ASSERT_TRUE(store);
    int code = -1;
    auto records = Find(*store, 65536, HostMs(first), HostMs(camNow + 10), &code);
    ASSERT_EQ(1101u, records.size());
    EXPECT_EQ(0, code);
    EXPECT_EQ(HostMs(first), records.front()->beginTime);  // 3 h earlier than the camera's digits
    EXPECT_EQ(HostMs(first + 50), records.front()->endTime);

    // Pages of 50 under one search id, and a restart from position 0 after
    // the device's cap of 1000 results.
    const auto searches = device->LinesWith("\"search\": true");
    bool sawPage50 = false, sawRestart = false;
    std::string lastId;
    int lastPos = -1;
    for (const std::string& line : searches) {
        Json::Value v;
        Json::Reader().parse(line, v);
        const int pos = v["position"].asInt();
        if (pos == 50) sawPage50 = true;
        if (pos == 0 && lastPos == 950 && v["searchID"].asString() == lastId) sawRestart = true;
        lastPos = pos;
        lastId = v["searchID"].asString();
    }
    EXPECT_TRUE(sawPage50);
    EXPECT_TRUE(sawRestart);
    EXPECT_FALSE(device->LinesWith("\"auth\": \"challenged\"").empty());  // Digest was asked for

    // Another stream is no channel of the archive; a wide search is thinned.
    Find(*store, 131072, HostMs(first), HostMs(camNow), &code);
    EXPECT_EQ(7, code);
    records = Find(*store, 65536, HostMs(camNow - 8 * 86400), HostMs(camNow + 10), &code);
    EXPECT_LT(records.size(), 30u);
    EXPECT_GT(records.size(), 10u);
}

TEST_F(IsapiArchiveTest, GivenARecord_WhenPlayed_ThenPlayCarriesTheClockRangeAndFramesStartAtTheAskedHostTime) {
    auto store = ReadyStore(Url());
    ASSERT_TRUE(store);
    const int64_t asked = HostMs(clipStart + 5);
    PlayResult cb;
    auto task = store->GetReader()->Play(65536, 0, asked, 1, &cb);
    // The sound may be made known after the first pictures: the record
    // information then comes again.
    ASSERT_TRUE(cb.WaitFor([&] { return (cb.times.size() >= 50 && cb.audioCodec != -1) || !cb.stops.empty(); }, 20s))
        << rtsp->Log();
    {
        std::lock_guard<std::mutex> l(cb.m);
        ASSERT_GE(cb.times.size(), 50u);
        EXPECT_EQ(asked, cb.times.front());
        // The recorder's sound (G.711 A-law, 8000 bytes a second) comes with
        // the pictures, on the same clock.
        EXPECT_EQ(Codecs::Audio::PCMA, cb.audioCodec);
        EXPECT_EQ(8000, cb.audioRate);
        ASSERT_FALSE(cb.audioTimes.empty());
        EXPECT_LE(std::abs(cb.audioTimes.front() - asked), 1000) << cb.audioTimes.front() - asked;
        const double span = static_cast<double>(cb.times.back() - cb.times.front());
        EXPECT_GT(cb.audioBytes, 8 * span * 0.5) << cb.audioBytes << " bytes over " << span << " ms";
        EXPECT_LT(cb.audioBytes, 8 * (span + 2000)) << cb.audioBytes << " bytes over " << span << " ms";
        EXPECT_TRUE(cb.firstKey);
        // The picture is the clip's at that time, as ffmpeg finds it.
        const std::string picture = ClipPictureAt(clipDir.file("clip.mp4"), 5, clipDir.file("at5.h264"));
        ASSERT_GT(picture.size(), 100u);
        const std::string first(cb.firstFrame.begin(), cb.firstFrame.end());
        EXPECT_NE(std::string::npos, first.find(picture));
        EXPECT_EQ(8, cb.codec);
        EXPECT_EQ(320, cb.width);
        for (size_t i = 1; i < cb.times.size(); ++i) EXPECT_LE(cb.times[i - 1], cb.times[i]);
    }
    task->Stop();
    const std::string log = rtsp->RequestLog();
    EXPECT_NE(std::string::npos, log.find("\"Range\": \"clock=" + Compact(clipStart + 5) + "-\"")) << log;
    EXPECT_NE(std::string::npos, log.find("\"Rate-Control\": \"no\"")) << log;
    EXPECT_NE(std::string::npos, log.find("starttime=" + Compact(clipStart + 5) + "&endime=" +
                                          Compact(clipStart + 20)))
        << log;
    EXPECT_EQ(std::string::npos, log.find("Require")) << log;
    EXPECT_EQ(std::string::npos, log.find("Scale")) << log;
}

TEST_F(IsapiArchiveTest, GivenSpeed4_WhenTheRecordEnds_ThenScaleIsSentAndThePlaybackStopsOnceWithEndOfStream) {
    auto store = ReadyStore(Url());
    ASSERT_TRUE(store);
    PlayResult cb;
    auto task = store->GetReader()->Play(65536, 0, HostMs(clipStart + 12), 4, &cb);
    ASSERT_TRUE(cb.WaitFor([&] { return !cb.times.empty(); }, 20s)) << rtsp->Log();
    const auto firstFrameAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(cb.WaitFor([&] { return !cb.stops.empty(); }, 30s)) << rtsp->Log();
    const double wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - firstFrameAt).count();
    {
        std::lock_guard<std::mutex> l(cb.m);
        EXPECT_EQ(2, cb.stops.front());
        ASSERT_FALSE(cb.times.empty());
        // Played to the record's end: the stop came with the first frame
        // (a picture, or the sound that runs a little ahead) past it. The
        // recorder sends each picture's sound just before it, so the sound
        // leads by what the times of a sound frame and the picture after it
        // differ; each stream's clock starts at its first packet's arrival,
        // and on a busy machine that lead grows. Pictures stop short of the
        // end by the lead near the end, and by little more.
        int64_t lead = 0;
        for (size_t i = 0; i < cb.audioTimes.size(); ++i) {
            const size_t next = cb.audioAfterPictures[i];
            if (next < cb.times.size() && cb.times[next] > HostMs(clipStart + 19))
                lead = std::max(lead, cb.audioTimes[i] - cb.times[next]);
        }
        EXPECT_GE(cb.times.back(), HostMs(clipStart + 20) - 80 - lead) << "sound ahead by " << lead << " ms";
        const int64_t lastFrame =
            std::max(cb.times.back(), cb.audioTimes.empty() ? int64_t(0) : cb.audioTimes.back());
        EXPECT_GT(lastFrame, HostMs(clipStart + 20));
        // About 8 s of the recording came in about 2 s: well over twice as
        // fast as it was recorded (a 1x playback would take the whole 8 s).
        const double mediaMs = static_cast<double>(cb.times.back() - cb.times.front());
        EXPECT_GT(mediaMs, 2.0 * wallMs) << "media " << mediaMs << " ms in " << wallMs << " ms";
    }
    task->Stop();
    std::lock_guard<std::mutex> l(cb.m);
    EXPECT_EQ(1u, cb.stops.size());
    EXPECT_NE(std::string::npos, rtsp->RequestLog().find("\"Scale\": \"4")) << rtsp->RequestLog();
}

TEST_F(IsapiArchiveTest, GivenPlaybackLimit2_WhenAThirdPlays_ThenItIsRefusedBusy) {
    ::setenv("KORAVEL_PLAYBACK_LIMIT", "2", 1);
    auto store = ReadyStore(Url());
    ASSERT_TRUE(store);
    PlayResult a, b, c;
    auto ta = store->GetReader()->Play(65536, 0, HostMs(clipStart + 1), 1, &a);
    auto tb = store->GetReader()->Play(65536, 0, HostMs(clipStart + 2), 1, &b);
    ASSERT_TRUE(a.WaitFor([&] { return !a.times.empty(); }, 20s));
    ASSERT_TRUE(b.WaitFor([&] { return !b.times.empty(); }, 20s));
    auto tc = store->GetReader()->Play(65536, 0, HostMs(clipStart + 3), 1, &c);
    ASSERT_TRUE(c.WaitFor([&] { return !c.stops.empty(); }, 20s));
    {
        std::lock_guard<std::mutex> l(c.m);
        EXPECT_EQ(3, c.stops.front());
        EXPECT_TRUE(c.times.empty());
    }
    tc->Stop();
    ta->Stop();
    tb->Stop();
    ::unsetenv("KORAVEL_PLAYBACK_LIMIT");
}

// Servers that refuse or answer nothing: one stop with a code, no crash.
TEST_F(IsapiArchiveTest, GivenRtspFailures_WhenPlayed_ThenOneStopWithTheServersAnswer) {
    auto store = ReadyStore(Url());
    ASSERT_TRUE(store);
    rtsp->Kill();
    PlayResult cb;
    auto task = store->GetReader()->Play(65536, 0, HostMs(clipStart + 1), 1, &cb);
    ASSERT_TRUE(cb.WaitFor([&] { return !cb.stops.empty(); }, 30s));
    task->Stop();
    std::lock_guard<std::mutex> l(cb.m);
    EXPECT_EQ(1u, cb.stops.size());
    EXPECT_EQ(5, cb.stops.front());
}

// The first update leaves the cache file of the channel and the clock offset.
void WaitForCacheFile(const std::string& file, size_t records) {
    EXPECT_TRUE(kvtest::WaitUntil([&] { return kvtest::ReadFile(file).size() == records * 8; }, 30s,
                                  100ms));
}

TEST_F(IsapiArchiveTest, GivenACacheFile_WhenTheRecorderAnswersGarbageOrIsAway_ThenTheCacheStillAnswersInHostTime) {
    const std::string file = cacheDir.file("7/101-records-v2");
    const std::string url = Url();
    {
        auto store = ReadyStore(url);
        ASSERT_TRUE(store);
        WaitForCacheFile(file, 1101);
    }
    EXPECT_EQ("10800000\n", kvtest::ReadFile(cacheDir.file("7/time-shift-v1")));
    for (const char* how : {"garbage", "away"}) {
        SCOPED_TRACE(how);
        if (std::string(how) == "garbage")
            device->SetMode("{\"searchBody\": \"<html>not a search result\"}");
        else
            device.reset();
        int err = -1;
        auto store = video_arch2::CreateRecStoreInstance("isapi", EdgeSettings(url), &err);
        ASSERT_TRUE(store);
        std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>> records;
        EXPECT_TRUE(kvtest::WaitUntil(
            [&] {
                int code = -1;
                records = Find(*store, 65536, HostMs(first), HostMs(camNow + 10), &code);
                return records.size() == 1101;
            },
            30s, 300ms));
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(HostMs(first), records.front()->beginTime);
        EXPECT_EQ(1101u * 8, kvtest::ReadFile(file).size());
    }
}

// A playback takes the recorder's attention: an update that is paging through
// the record search stops at its next page and asks nothing more while the
// playback runs.
TEST_F(IsapiArchiveTest, GivenAnUpdatePaging_WhenAPlaybackStarts_ThenTheUpdateStopsAndAsksNothingWhilePlaying) {
    const std::string url = Url();
    {
        auto store = ReadyStore(url);
        ASSERT_TRUE(store);
        WaitForCacheFile(cacheDir.file("7/101-records-v2"), 1101);
    }
    // The next update never ends by itself: every page says there is more.
    device->SetMode("{\"endlessMore\": true}");
    kvtest::LogCapture log({"archive_isapi"});
    auto searches = [&] { return device->LinesWith("\"search\": true").size(); };
    const size_t before = searches();
    int err = -1;
    auto store = video_arch2::CreateRecStoreInstance("isapi", EdgeSettings(url), &err);
    ASSERT_TRUE(store);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return searches() >= before + 3; }, 30s, 50ms))
        << device->Output();
    PlayResult cb;
    auto task = store->GetReader()->Play(65536, 0, HostMs(clipStart + 1), 1, &cb);
    ASSERT_TRUE(cb.WaitFor([&] { return !cb.times.empty(); }, 20s)) << rtsp->Log();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return log.Contains("archive is playing, stopping update"); },
                                  30s, 100ms));
    const size_t stoppedAt = searches();
    // Still playing two seconds on, and the recorder was asked nothing more.
    ASSERT_FALSE(cb.WaitFor([&] { return !cb.stops.empty(); }, 2s));
    EXPECT_EQ(stoppedAt, searches());
    task->Stop();
}

// Damaged cache files are not used: the device fills the cache again.
TEST_F(IsapiArchiveTest, GivenDamagedCacheFiles_WhenStarted_ThenTheRecorderFillsTheCache) {
    ASSERT_EQ(0, ::mkdir(cacheDir.file("7").c_str(), 0700));
    kvtest::WriteFile(cacheDir.file("7/101-records-v2"), std::string(13, 'x'));
    kvtest::WriteFile(cacheDir.file("7/time-shift-v1"), "banana");
    auto store = ReadyStore(Url());
    ASSERT_TRUE(store);
    WaitForCacheFile(cacheDir.file("7/101-records-v2"), 1101);
}

}  // namespace
