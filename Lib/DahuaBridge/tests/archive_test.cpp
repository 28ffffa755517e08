// The device archive kind: its stream map, capabilities, record info cache
// and tasks, on a device that is not logged in and on the simulator.
#include <atomic>
#include <cstdlib>
#include <mutex>

#include <gtest/gtest.h>
#include <kvtest/http_devices.h>
#include <kvtest/kvtest.h>

#include <dhsdk/dhsdk_internal.h>

#include "dahua_bridge/archive.h"

namespace {

using namespace std::chrono;
using video_arch2::ArchiveRecordInfo;

RecStoreSettings ArchiveSettings(const std::string& url) {
    RecStoreSettings s("", "", "", 0, 0, 0, 10, 100, 0, 0, 0, false, 60, 0, nullptr);
    s.pathToArchive = url;
    return s;
}

boost::shared_ptr<dahua_bridge::AsyncDahuaBridgeRecStore> MakeStore(const std::string& url) {
    auto store = boost::make_shared<dahua_bridge::AsyncDahuaBridgeRecStore>(ArchiveSettings(url));
    store->SetSelfWeakPtr(store);
    return store;
}

class FindCollector : public video_arch2::AbstractRecordsFindCallback {
public:
    bool OnResult(const std::vector<boost::shared_ptr<ArchiveRecordInfo>>& records) override {
        std::lock_guard<std::mutex> lock(m);
        for (const auto& r : records) found.push_back(*r);
        return answer;
    }
    void OnStop(const video_arch2::Error& error) override {
        std::lock_guard<std::mutex> lock(m);
        stops.push_back(error.Code());
    }
    bool Stopped() {
        std::lock_guard<std::mutex> lock(m);
        return !stops.empty();
    }
    std::mutex m;
    std::vector<ArchiveRecordInfo> found;
    std::vector<int> stops;
    bool answer = true;
};

class PlayCollector : public video_arch2::AbstractArchivePlayCallback {
public:
    bool OnFrame(const video_arch2::ArchiveFrame& f) override {
        std::lock_guard<std::mutex> lock(m);
        frames.push_back(f.time);
        return true;
    }
    bool OnRecordInfo(const ArchiveRecordInfo& info) override {
        std::lock_guard<std::mutex> lock(m);
        infos.push_back(info);
        return true;
    }
    void OnStop(const video_arch2::Error& e) override {
        std::lock_guard<std::mutex> lock(m);
        stops.push_back(e.Code());
    }
    size_t Frames() {
        std::lock_guard<std::mutex> lock(m);
        return frames.size();
    }
    std::mutex m;
    std::vector<int64_t> frames;
    std::vector<ArchiveRecordInfo> infos;
    std::vector<int> stops;
};

TEST(DahuaArchive, StreamMapCapsAndCaches) {
    const struct {
        const char* query;
        std::vector<std::pair<int, int>> expected;  // source, channel (-1: none)
    } cases[] = {
        {"stream_map=1=0;;2=1;", {{1, 0}, {2, 1}}},
        {"stream_map=1=2=3;4=x;-1=5;3=-1", {{1, -1}, {4, -1}, {-1, 5}, {3, -1}}},
        {"stream_map=7=1;7=4", {{7, 4}}},
        {"stream_map=&stream_map=1=1", {{1, -1}}},
        {"other=1", {{1, -1}}},
    };
    for (const auto& c : cases) {
        auto store = MakeStore(std::string("dahua-bridge://u:p@192.0.2.44:37777/?") + c.query);
        for (const auto& e : c.expected) EXPECT_EQ(e.second, store->GetChannelBySourceId(e.first)) << c.query;
    }
    EXPECT_THROW(MakeStore("dahua-bridge:///?stream_map=1=1"), std::runtime_error);

    auto store = MakeStore("dahua-bridge://u:p@192.0.2.44:37777/?stream_map=1=0;2=1;3=-1");
    video_arch2::ArchiveCaps caps;
    store->GetCaps(&caps);
    EXPECT_TRUE(caps.internalSpeedPlay);
    EXPECT_FALSE(caps.writable || caps.keyFrameSeek || caps.smoothSpeedPlay);
    EXPECT_EQ((std::set<uint32_t>{1, 2, 4, 8, 16}), caps.speeds);
    EXPECT_FALSE(store->GetWriter());
    EXPECT_EQ(store->GetReader(), store->GetReader());

    // Not logged in: the play, the record search and the days search fail
    // with 14; unmapped sources get no task.
    auto reader = store->GetReader();
    PlayCollector play;
    EXPECT_FALSE(reader->Play(3, 0, 0, 1, &play));
    EXPECT_FALSE(reader->Play(9, 0, 0, 1, &play));
    auto task = reader->Play(1, 0, 1700000000000LL, 1, &play);
    ASSERT_TRUE(task);
    task->Stop();
    EXPECT_EQ(std::vector<int>{14}, play.stops);
    EXPECT_EQ(13, boost::dynamic_pointer_cast<video_arch2::AbstractPlayAsyncTask>(task)->SeekToKeyFrame(0).Code());
    auto records = boost::make_shared<FindCollector>();
    auto search = reader->FindRecordsByTime(2, 0, 0, 1000, 0, records, -1);
    auto days = boost::make_shared<FindCollector>();
    auto daysTask = reader->FindRecordsDays(1, 0, 0, 86400000 * 2, 0, days, -1);
    ASSERT_TRUE(search && daysTask);
    search->Stop();
    daysTask->Stop();
    EXPECT_EQ(std::vector<int>{14}, records->stops);
    EXPECT_EQ(std::vector<int>{14}, days->stops);
    EXPECT_TRUE(days->found.empty());
    EXPECT_EQ(2u, store->CacheCount());  // channels 0 and 1; the days search makes none
}

TEST(DahuaArchive, RecordCacheAndHelpers) {
    dahua_bridge::LruCache<long long, int> lru(200);
    for (int i = 0; i < 200; ++i) lru.Insert(i, i);
    int v = -1;
    EXPECT_EQ(199u, lru.Size());
    EXPECT_FALSE(lru.Get(0, &v));
    EXPECT_TRUE(lru.Get(1, &v));  // 1 becomes the most recent
    lru.Insert(5, 50);            // a present key: nothing dropped
    EXPECT_EQ(199u, lru.Size());
    lru.Insert(1000, 1);          // drops 2, the least recent
    EXPECT_FALSE(lru.Get(2, &v));
    EXPECT_TRUE(lru.Get(1, &v));
    EXPECT_TRUE(lru.Get(5, &v));
    EXPECT_EQ(50, v);

    const int64_t day = 86400000;
    EXPECT_EQ(2 * day, dahua_bridge::ToNextDayBegin(day));
    EXPECT_EQ(2 * day, dahua_bridge::ToNextDayBegin(2 * day - 1));
    const std::string human = dahua_bridge::TimeToHumanFmt(1700000000005LL);
    EXPECT_EQ(".5", human.substr(human.size() - 2));
    ArchiveRecordInfo info(0, 0, video_arch2::EmptyCodecInfo());
    binary_sdk::AvSettings s;
    s.frameRate = 12.9f;
    dahua_bridge::FillVideoCodecInfo(s, &info);
    EXPECT_EQ(12, info.codec.frameRate);
}

TEST(DahuaArchive, SearchesAndPlaysTheRecordersRecordings) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const int64_t midnight = 1700006400;  // a UTC midnight
    kvtest::HttpDevice sim(kvtest::HttpDevice::kDahuaSim,
                           R"({"users": {"u": "p"}, "channels": 2, "recordings": {"1": [[)" +
                               std::to_string(midnight - 600) + ", " + std::to_string(midnight + 600) + "]]}}");
    const std::string base = "dahua-bridge://u:p@127.0.0.1:" + std::to_string(sim.port());
    DvrServicePtr login = dahua_sdk::GetDahuaSdkInstance().GetDvrService(base + "/0");
    ASSERT_TRUE(login && login->Connect());  // the archive uses a login it does not make
    auto store = MakeStore(base + "/?stream_map=5=0");
    auto reader = store->GetReader();

    // Days from 10:00 of the day before to 05:00 of the day after: three
    // queries, two days with records.
    auto days = boost::make_shared<FindCollector>();
    auto task = reader->FindRecordsDays(5, 0, (midnight - 14 * 3600) * 1000, (midnight + 86400 + 5 * 3600) * 1000, 0,
                                        days, -1);
    ASSERT_TRUE(task);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return days->Stopped(); }, seconds(20)));
    task->Stop();
    EXPECT_EQ(3u, sim.LinesWith("\"find\": \"findFile\"").size());
    ASSERT_EQ(2u, days->found.size());
    EXPECT_EQ((midnight - 14 * 3600) * 1000, days->found[0].beginTime);
    EXPECT_EQ(midnight * 1000 - 1000, days->found[0].endTime);
    EXPECT_EQ(midnight * 1000, days->found[1].beginTime);
    EXPECT_EQ(std::vector<int>{0}, days->stops);

    // A days callback that refuses stops the search with 14.
    auto refusing = boost::make_shared<FindCollector>();
    refusing->answer = false;
    task = reader->FindRecordsDays(5, 0, (midnight - 3600) * 1000, (midnight + 3600) * 1000, 0, refusing, -1);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return refusing->Stopped(); }, seconds(20)));
    task->Stop();
    EXPECT_EQ(std::vector<int>{14}, refusing->stops);
    EXPECT_EQ(1u, refusing->found.size());

    // The record list, with placeholder video parameters on request.
    auto records = boost::make_shared<FindCollector>();
    task = reader->FindRecordsByTime(5, 0, (midnight - 3600) * 1000, (midnight + 3600) * 1000, 1, records, 0);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return records->Stopped(); }, seconds(20)));
    task->Stop();
    ASSERT_EQ(1u, records->found.size());
    EXPECT_EQ((midnight - 600) * 1000, records->found[0].beginTime);
    EXPECT_EQ(8, records->found[0].codec.videoCodecType);
    EXPECT_EQ(640, records->found[0].codec.width);

    // Playback from the record's begin: the record info, then frames; the
    // cache then answers the one-record query without the device.
    PlayCollector play;
    auto playTask = reader->Play(5, 0, (midnight - 600) * 1000, 1, &play);
    ASSERT_TRUE(playTask);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return play.Frames() >= 10; }, seconds(20)));
    playTask->Stop();
    {
        std::lock_guard<std::mutex> lock(play.m);
        ASSERT_EQ(1u, play.infos.size());
        EXPECT_EQ(320, play.infos[0].codec.width);
        EXPECT_EQ(8, play.infos[0].codec.videoCodecType);
        EXPECT_GE(play.frames[0], (midnight - 600) * 1000);
    }
    const size_t finds = sim.LinesWith("\"find\": \"findFile\"").size();
    auto one = boost::make_shared<FindCollector>();
    // Nothing was cached under this begin: the device is asked.
    task = reader->FindRecordsByTime(5, 0, (midnight - 600) * 1000 + 1, -1, 1, one, -1);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return one->Stopped(); }, seconds(20)));
    task->Stop();
    EXPECT_EQ(finds + 1, sim.LinesWith("\"find\": \"findFile\"").size());
    EXPECT_EQ(1u, one->found.size());
    EXPECT_EQ(0, dhsdk::OpenPlayCount());

    // Completing a record's codecs by playing it briefly; a cached record
    // answers without a play.
    dahua_bridge::RecordsInfoCache cache(200, 0, login);
    ArchiveRecordInfo record((midnight - 600) * 1000, (midnight + 600) * 1000, video_arch2::EmptyCodecInfo());
    EXPECT_TRUE(cache.CompleteAndStore(&record));
    EXPECT_EQ(320, record.codec.width);
    const size_t plays = sim.LinesWith("\"playback\"").size();
    ArchiveRecordInfo again((midnight - 600) * 1000, 0, video_arch2::EmptyCodecInfo());
    EXPECT_TRUE(cache.CompleteAndStore(&again));
    EXPECT_EQ(320, again.codec.width);
    EXPECT_EQ(plays, sim.LinesWith("\"playback\"").size());
    EXPECT_EQ(0, dhsdk::OpenPlayCount());
}

}  // namespace
