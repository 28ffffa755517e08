#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include <kvtest/kvtest.h>
#include <utils/property_map.h>

#include "cc_archive/archive_manager.h"
#include "cc_archive/record_search.h"
#include "fake_archive.h"
#include "h264_clip.h"

using namespace cc_archive;
using archive_test::FakeArchive;

namespace {

const int64_t kDay = 86400000;
const int64_t kMidnight = 1700006400000LL;  // 2023-11-15 00:00 UTC
const video_arch2::CodecInfo kH264(320, 240, 25, 8, -1, 0, 0, 1);

utils::StreamId Cam(int c) { return utils::CameraStreamId(utils::EntityId(c)); }

// What one search delivered, waited for with a deadline.
template <class T>
struct Outcome {
    std::function<void(const T&)> Result() {
        return [this](const T& v) { Set(v, 0); };
    }
    SearchErrorFn Error() {
        return [this](const video_arch2::Error& e) { Set(T(), e.Code() ? e.Code() : -100); };
    }
    void Set(const T& v, int c) {
        std::lock_guard<std::mutex> l(m);
        value = v;
        code = c;
        ++calls;
        cv.notify_all();
    }
    bool Wait() {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, std::chrono::seconds(20), [this] { return calls > 0; });
    }
    std::mutex m;
    std::condition_variable cv;
    T value{};
    int code = -1;
    int calls = 0;
};

// The main archive manager for one test.
struct MainManager {
    MainManager() : manager(std::make_shared<ArchiveManager>(nullptr)) { SetMainArchiveManager(manager); }
    ~MainManager() { SetMainArchiveManager(nullptr); }
    std::shared_ptr<ArchiveManager> manager;
};

CamCore::ArchiveSettings Settings(int id, const std::string& url) {
    CamCore::ArchiveSettings s;
    s.id = utils::EntityId(id);
    s.path = url;
    s.cameras.push_back(CamCore::ArchiveSettings::CameraSettings{utils::EntityId(id), 1});
    return s;
}

struct FakeOnly {
    explicit FakeOnly(boost::shared_ptr<FakeArchive> a) {
        SetExternalArchiveQuery([a](const std::string&, const utils::PropertyMap&,
                                    boost::shared_ptr<video_arch2::AbstractRecStore>* out) {
            *out = a;
            return 0;
        });
    }
    ~FakeOnly() { SetExternalArchiveQuery({}); }
};

std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo>> One(int64_t b, int64_t e) {
    return {boost::make_shared<video_arch2::ArchiveRecordInfo>(b, e, kH264)};
}

}  // namespace

TEST(RecordSearch, DaysAreCountedOnTheGridOfTheRequestedBegin) {
    const int64_t eleven = kMidnight - kDay + 23 * 3600000LL;  // 23:00 of the first day
    const int64_t one = kMidnight + 3600000LL;                 // 01:00 of the second day
    // Origin at midnight of the second day: only that day.
    auto days = RecordDays(One(eleven, one), kMidnight, 0);
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(days[0].dayTime, kMidnight);
    EXPECT_EQ(days[0].recordCount, 1);
    // Origin at midnight of the first day: both days.
    days = RecordDays(One(eleven, one), kMidnight - kDay, 0);
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0].dayTime, kMidnight - kDay);
    EXPECT_EQ(days[1].dayTime, kMidnight);
    // Shifted to the requester's clock.
    days = RecordDays(One(kMidnight + 1000, kMidnight + 2000), kMidnight + 5000, 10000);
    ASSERT_EQ(days.size(), 1u);
    EXPECT_EQ(days[0].dayTime, kMidnight + 5000);
    // Longer than ten days of day starts, reversed, or before the epoch: not counted.
    EXPECT_TRUE(RecordDays(One(kMidnight, kMidnight + 11 * kDay), kMidnight, 0).empty());
    EXPECT_TRUE(RecordDays(One(kMidnight + 2 * kDay, kMidnight), kMidnight, 0).empty());
    EXPECT_TRUE(RecordDays(One(-5000, -1000), 0, 0).empty());
    // Two records of one day.
    auto two = One(kMidnight + 1, kMidnight + 2);
    two.push_back(boost::make_shared<video_arch2::ArchiveRecordInfo>(kMidnight + 10, kMidnight + kDay + 10, kH264));
    days = RecordDays(two, kMidnight, 0);
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0].recordCount, 2);
    EXPECT_EQ(days[1].recordCount, 1);
}

TEST(RecordSearch, WithoutAnArchiveNothingStartsAndZoneSearchIsRefused) {
    {
        auto none = FindRecordByTime(Cam(1), 0, 0, 1, [](const std::vector<SERVER_RECSTORE_RECORD>&) { FAIL(); },
                                     [](const video_arch2::Error&) { FAIL(); }, cc_utils::CloudTimeConv());
        EXPECT_FALSE(none);  // no manager at all
    }
    MainManager main;
    EXPECT_FALSE(FindRecordDays(Cam(1), 0, 0, 1, nullptr, nullptr, cc_utils::CloudTimeConv()));
    EXPECT_FALSE(QueryRecordInfo(Cam(1), 0, 0, nullptr, nullptr, cc_utils::CloudTimeConv()));
    int code = 0;
    std::string text;
    EXPECT_FALSE(FindRecordByTimeWithZones(Cam(1), 0, 0, 1, 1, 2, 3, 4, nullptr,
                                           [&](const video_arch2::Error& e) {
                                               code = e.Code();
                                               text = e.Text();
                                           },
                                           cc_utils::CloudTimeConv()));
    EXPECT_EQ(code, 13);
    EXPECT_EQ(text, "Not implemented");
}

TEST(RecordSearch, RecordsAreShiftedDefaultedAndErrorsPassedOn) {
    auto archive = boost::make_shared<FakeArchive>();
    archive->Add(kMidnight, kMidnight + 1000, video_arch2::CodecInfo(0, 0, 0, -1, -1, 8000, 1, 1));
    archive->Add(kMidnight + 2000, kMidnight + 3000, kH264);
    FakeOnly only(archive);
    MainManager main;
    ASSERT_TRUE(main.manager->Create(Settings(1, "isapi://cam")));
    cc_utils::CloudTimeConv conv;
    conv.diff = 500;

    Outcome<std::vector<SERVER_RECSTORE_RECORD>> list;
    auto task = FindRecordByTime(Cam(1), 2, kMidnight, -1, list.Result(), list.Error(), conv);
    ASSERT_TRUE(task);
    ASSERT_TRUE(list.Wait());
    EXPECT_EQ(archive->lastBegin, kMidnight - 500);
    EXPECT_EQ(archive->lastEnd, -1);  // a negative end stays as it is
    EXPECT_EQ(archive->lastQuality, 2);
    EXPECT_EQ(archive->lastStream, Cam(1).AsInt());
    ASSERT_EQ(list.value.size(), 2u);
    const SERVER_RECSTORE_RECORD& r0 = list.value[0];
    EXPECT_EQ(r0.width, 640);
    EXPECT_EQ(r0.height, 480);
    EXPECT_EQ(r0.videoCodec, 8);
    EXPECT_EQ(r0.audioCodec, -1);
    EXPECT_EQ(r0.audioSampleRate, 8000);
    EXPECT_EQ(r0.audioChannels, 1);
    EXPECT_EQ(r0.beginTime, kMidnight + 500);
    EXPECT_EQ(list.value[1].width, 320);
    EXPECT_EQ(list.value[1].endTime, kMidnight + 3500);
    task->Stop();
    task->Stop();  // the second call does nothing

    Outcome<SERVER_RECSTORE_RECORD> info;
    archive->records.clear();
    auto t2 = QueryRecordInfo(Cam(1), 0, kMidnight, info.Result(), info.Error(), conv);
    ASSERT_TRUE(info.Wait());
    EXPECT_EQ(archive->lastOption, 1u);
    EXPECT_EQ(info.value.videoCodec, -1);
    EXPECT_EQ(info.value.audioCodec, -1);
    EXPECT_EQ(info.value.beginTime, 0);

    Outcome<std::vector<SERVER_RECSTORE_DAY>> failed;
    archive->code = 8;
    auto t3 = FindRecordDays(Cam(1), 0, kMidnight, kMidnight + kDay, failed.Result(), failed.Error(), conv);
    ASSERT_TRUE(failed.Wait());
    EXPECT_EQ(failed.code, 8);
    EXPECT_EQ(failed.calls, 1);
}

TEST(RecordSearch, RealArchiveAnswersListsAndDays) {
    kvtest::TempDir dir;
    const archive_test::H264Clip& clip = archive_test::H264Clip::Get();
    MainManager main;
    ASSERT_EQ(mkdir(dir.file("arc").c_str(), 0755), 0);
    ASSERT_TRUE(main.manager->Create(Settings(1, dir.file("arc"))));
    auto archive = main.manager->GetRecStore(Cam(1));
    ASSERT_TRUE(archive);
    // Two records: the clip at 10:00 on the first day and at 10:00 two days later.
    const int64_t starts[] = {kMidnight + 10 * 3600000LL, kMidnight + 2 * kDay + 10 * 3600000LL};
    for (int64_t t0 : starts) {
        auto out = archive->GetWriter()->CreateFragment(Cam(1).AsInt(), 0, kH264);
        ASSERT_TRUE(out);
        for (size_t i = 0; i < clip.frames.size(); ++i)
            ASSERT_EQ(out->Write(video_arch2::ArchiveFrame(reinterpret_cast<const unsigned char*>(clip.frames[i].data()),
                                                           static_cast<uint32_t>(clip.frames[i].size()),
                                                           video_arch2::kVideoFrameId, t0 + 40 * int64_t(i), clip.keys[i])),
                      0);
    }
    const int64_t last = starts[1] + 40 * int64_t(clip.frames.size() - 1);

    // Every record of the three days; the searches see the writes once the
    // database task has applied them.
    Outcome<std::vector<SERVER_RECSTORE_RECORD>> list;
    for (int attempt = 0; attempt < 200; ++attempt) {
        Outcome<std::vector<SERVER_RECSTORE_RECORD>> o;
        auto t = FindRecordByTime(Cam(1), 0, kMidnight, kMidnight + 3 * kDay, o.Result(), o.Error(),
                                  cc_utils::CloudTimeConv());
        ASSERT_TRUE(t);
        ASSERT_TRUE(o.Wait());
        ASSERT_EQ(o.code, 0);
        if (o.value.size() == 2 && o.value[1].endTime >= last) {
            list.value = o.value;
            break;
        }
        usleep(20000);
    }
    ASSERT_EQ(list.value.size(), 2u);
    EXPECT_EQ(list.value[0].beginTime, starts[0]);
    EXPECT_EQ(list.value[1].beginTime, starts[1]);
    EXPECT_EQ(list.value[1].endTime, last);
    EXPECT_EQ(list.value[0].width, 320);
    EXPECT_EQ(list.value[0].videoCodec, 8);

    Outcome<std::vector<SERVER_RECSTORE_DAY>> days;
    cc_utils::CloudTimeConv conv;
    conv.diff = 3600000;  // the requester's clock runs an hour ahead
    auto t = FindRecordDays(Cam(1), 0, kMidnight + conv.diff, kMidnight + 3 * kDay + conv.diff, days.Result(),
                            days.Error(), conv);
    ASSERT_TRUE(days.Wait());
    ASSERT_EQ(days.code, 0);
    ASSERT_EQ(days.value.size(), 2u);
    EXPECT_EQ(days.value[0].dayTime, kMidnight + conv.diff);
    EXPECT_EQ(days.value[1].dayTime, kMidnight + 2 * kDay + conv.diff);

    Outcome<SERVER_RECSTORE_RECORD> at;
    auto q = QueryRecordInfo(Cam(1), 0, starts[0] + 1000, at.Result(), at.Error(), cc_utils::CloudTimeConv());
    ASSERT_TRUE(at.Wait());
    EXPECT_EQ(at.value.beginTime, starts[0]);

    Outcome<SERVER_RECSTORE_RECORD> gap;
    auto g = QueryRecordInfo(Cam(1), 0, kMidnight + kDay, gap.Result(), gap.Error(), cc_utils::CloudTimeConv());
    ASSERT_TRUE(gap.Wait());
    EXPECT_EQ(gap.value.videoCodec, -1);
    EXPECT_EQ(gap.value.endTime, 0);
}
