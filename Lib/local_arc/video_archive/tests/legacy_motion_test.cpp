#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <kvtest/log_capture.h>
#include <local_arc/database_manager.h>

#include "legacy_util.h"
#include "video_archive/motion_detection_log.h"

using namespace legacy_test;

namespace {

typedef std::vector<std::pair<int64_t, int64_t> > Intervals;

// A 32 x 24 grid, all zero but one cell.
std::vector<unsigned char> Grid(int col, int row, unsigned char level) {
    std::vector<unsigned char> g(32 * 24, 0);
    if (col >= 0) g[static_cast<size_t>(row) * 32 + col] = level;
    return g;
}

Intervals Found(RecStore& store, int64_t b, int64_t e, int x1, int y1, int x2, int y2, int level, unsigned flags = 0,
                int32_t src = kSrc, int* result = nullptr) {
    ListGuard g;
    const int r = store.SearchMotionDetectionInfo(src, 0, b, e, x1, y1, x2, y2, level, flags, &g.list);
    if (result) *result = r;
    Intervals out;
    if (r != 0) return out;
    for (int i = 0; i < g.list->GetItemCount(); ++i) {
        VideoFragmentInfo info;
        g.list->GetItem(i)->GetVideoFragmentInfo(&info);
        out.push_back({info.beginTime, info.endTime});
    }
    return out;
}

}  // namespace

TEST(LegacyMotionLog, GivenMotionRecords_WhenSearchedByZoneAndLevel_ThenTheMatchingIntervalsComeBack) {
    kvtest::TempDir dir;
    boost::shared_ptr<RecStore> store;
    ASSERT_EQ(Sqlite::RecStoreCreateInstance(Settings(dir.path()), store), 0);
    ASSERT_TRUE(store->IsEventLogInitialized());
    const auto corner = Grid(31, 23, 90);  // the last cell
    const auto centre = Grid(16, 12, 40);
    const auto quiet = Grid(-1, 0, 0);
    ASSERT_EQ(store->WriteMotionDetectionInfo(kSrc, 0, 1000, 500, 32, 24, corner.data()), 0);
    ASSERT_EQ(store->WriteMotionDetectionInfo(kSrc, 1, 2000, 500, 32, 24, centre.data()), 0);
    ASSERT_EQ(store->WriteMotionDetectionInfo(kSrc, 0, 3000, 500, 32, 24, quiet.data()), 0);
    ASSERT_EQ(store->WriteMotionDetectionInfo(kSrc + 1, 0, 4000, 500, 32, 24, corner.data()), 0);
    EXPECT_EQ(store->WriteMotionDetectionInfo(kSrc, 0, 5000, 0, 32, 24, corner.data()), 0) << "empty: dropped";
    EXPECT_EQ(store->WriteMotionDetectionInfo(kSrc, 0, 5000, 10, 0, 24, corner.data()), -1);
    EXPECT_EQ(store->WriteMotionDetectionInfo(kSrc, 0, 5000, 10, 32, 24, nullptr), -1);
    EXPECT_EQ(store->WriteMotionDetectionInfo(kSrc, 0, 5000, -1, 32, 24, corner.data()), -1);
    std::vector<unsigned char> big(102385, 1);
    EXPECT_EQ(store->WriteMotionDetectionInfo(kSrc, 0, 6000, 10, 102385, 1, big.data()), -1);
    EXPECT_EQ(store->WriteMotionDetectionInfo(kSrc, 0, 6000, 10, 102384, 1, big.data()), 0) << "the largest body";

    struct Case {
        int x1, y1, x2, y2, level;
        Intervals expected;
    };
    const std::vector<Case> cases = {
        {0, 0, 100, 100, 50, {{1000, 1500}}},  // 100 % is the last cell
        {0, 0, 100, 100, 30, {{1000, 1500}, {2000, 2500}}},  // other qualities match too
        {50, 50, 50, 50, 40, {{2000, 2500}}},  // the single centre cell
        {50, 50, 50, 50, 41, {}},
        {0, 0, 40, 40, 1, {{6000, 6010}}},
        {0, 0, 100, 100, 0, {{1000, 1500}, {2000, 2500}, {3000, 3500}, {6000, 6010}}},  // all-zero grids too
    };
    for (const Case& c : cases)
        EXPECT_EQ(Found(*store, 0, 10000, c.x1, c.y1, c.x2, c.y2, c.level), c.expected)
            << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2 << " level " << c.level;

    int r = 0;
    EXPECT_TRUE(Found(*store, 5000, 5000, 0, 0, 100, 100, 0, 0, kSrc, &r).empty());
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(Found(*store, 9000, 100, 0, 0, 100, 100, 0, 0, kSrc, &r).empty());
    EXPECT_EQ(r, 0);
    Found(*store, 0, 10000, 60, 0, 40, 100, 0, 0, kSrc, &r);
    EXPECT_EQ(r, -1);
    Found(*store, 0, 10000, 0, 0, 100, 100, 101, 0, kSrc, &r);
    EXPECT_EQ(r, -1);
}

TEST(LegacyMotionLog, GivenRecordings_WhenClipped_ThenIntervalsAreCutToTheRecordingsTheyTouch) {
    kvtest::TempDir dir;
    boost::shared_ptr<RecStore> store;
    ASSERT_EQ(Sqlite::RecStoreCreateInstance(Settings(dir.path()), store), 0);
    {
        local_arc::DatabaseManager db(dir.file("archive.db"));
        int64_t id = 100;
        for (auto span : {std::make_pair(1000LL, 5000LL), std::make_pair(8000LL, 9000LL)}) {
            local_arc::DatabaseManager::Record r;
            r.id = id++;
            r.streamId = kSrc;
            r.streamType = 2;
            r.beginTime = span.first;
            r.endTime = span.second;
            r.isNewFragment = true;
            r.fragmentSize = 10;
            r.frameCount = 1;
            db.BeginRecord(r);
            db.CommitRecord(r);
        }
    }
    // Motion intervals in write order; each gives its clipped form or nothing.
    const Intervals motions = {{4000, 6000}, {7000, 8500}, {5500, 7500}, {500, 9500}, {2000, 3000}};
    const auto grid = Grid(0, 0, 100);
    for (const auto& m : motions)
        ASSERT_EQ(store->WriteMotionDetectionInfo(kSrc, 0, m.first, m.second - m.first, 32, 24, grid.data()), 0);
    EXPECT_EQ(Found(*store, 0, 10000, 0, 0, 100, 100, 50, 1), (Intervals{{4000, 5000}, {8000, 8500}, {2000, 3000}}));
    EXPECT_EQ(Found(*store, 0, 10000, 0, 0, 100, 100, 50, 0), motions);
}

TEST(LegacyMotionLog, GivenNoEventLogSize_WhenUsed_ThenWritesAndSearchesFail) {
    kvtest::TempDir dir;
    RecStoreSettings s = Settings(dir.path());
    s.maxEventLogSize = 0;
    boost::shared_ptr<RecStore> store;
    ASSERT_EQ(Sqlite::RecStoreCreateInstance(s, store), 0);
    EXPECT_FALSE(store->IsEventLogInitialized());
    const auto grid = Grid(0, 0, 100);
    kvtest::LogCapture log({"RecStore"});
    EXPECT_EQ(store->WriteMotionDetectionInfo(kSrc, 0, 1000, 10, 32, 24, grid.data()), -1);
    EXPECT_TRUE(log.Contains("Write motion detection info error: event log is not opened"));
    int r = 0;
    Found(*store, 0, 10000, 0, 0, 100, 100, 0, 0, kSrc, &r);
    EXPECT_EQ(r, -1);
}

TEST(LegacyMotionLog, GivenDamagedRecords_WhenSearched_ThenTheyAreSkipped) {
    std::vector<unsigned char> levels(4, 100);
    const std::vector<unsigned char> good = BuildMotionRecord(10, 2, 2, levels.data());
    struct Case {
        const char* name;
        std::vector<unsigned char> body;
        bool matches;
    };
    std::vector<Case> cases = {{"good", good, true}, {"short", std::vector<unsigned char>(good.begin(), good.begin() + 15), false}};
    Case negative{"negative duration", good, false};
    negative.body[7] = 0x80;
    Case wide{"grid larger than the body", good, false};
    wide.body[8] = 3;
    Case negativeWidth{"negative width", good, false};
    negativeWidth.body[11] = 0x80;
    Case huge{"grid that overflows 32 bits", good, false};
    huge.body[8] = huge.body[9] = huge.body[10] = 0xff;
    huge.body[11] = 0x7f;
    huge.body[12] = 0x10;
    cases.insert(cases.end(), {negative, wide, negativeWidth, huge});
    for (const Case& c : cases) {
        Intervals found;
        MotionDetectionInfoSearchCallback cb(kSrc, 0, 0, 100, 100, 0, &found);
        utils::BinaryLogMessage m;
        m.time = 1000;
        m.type = kMotionDetectionInfoType;
        m.source = kSrc;
        m.size = static_cast<int32_t>(c.body.size());
        ASSERT_EQ(cb.ProcessMessage(&m), 0) << c.name;
        std::copy(c.body.begin(), c.body.end(), m.data);
        cb.ProcessMessageData(&m);
        EXPECT_EQ(found.size(), c.matches ? 1u : 0u) << c.name;
    }
    // Wrong type, source or size: the payload is never read.
    Intervals found;
    MotionDetectionInfoSearchCallback cb(kSrc, 0, 0, 100, 100, 0, &found);
    for (auto patch : std::vector<std::function<void(utils::BinaryLogMessage&)> >{
             [](utils::BinaryLogMessage& m) { m.type = 2; }, [](utils::BinaryLogMessage& m) { m.source = 5; },
             [](utils::BinaryLogMessage& m) { m.size = 0; }, [](utils::BinaryLogMessage& m) { m.size = -4; },
             [](utils::BinaryLogMessage& m) { m.size = 102401; }}) {
        utils::BinaryLogMessage m;
        m.type = kMotionDetectionInfoType;
        m.source = kSrc;
        m.size = 20;
        patch(m);
        EXPECT_EQ(cb.ProcessMessage(&m), 1);
    }
}
