#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <boost/make_shared.hpp>
#include <local_arc/database_manager.h>
#include <local_arc/file_manager.h>

#include "../../local_arc/tests/small_disk.h"
#include "legacy_util.h"
#include "video_archive/rec_store_cleanup.h"
#include "video_archive/sqlite_rec_store.h"

using namespace legacy_test;
typedef local_arc::DatabaseManager::Record Record;

namespace {

const int64_t kMiB = 1048576;

struct RowSpec {
    int64_t id;
    int32_t stream;
    int64_t end;
    int64_t size;
    int32_t quality;
    int32_t count;
};

struct Notices : RecStoreCallback {
    std::atomic<int> cleanups{0}, backups{0};
    void OnArchiveCleanup(int64_t) override { ++cleanups; }
    void OnArchiveBackup(int64_t) override { ++backups; }
};

struct Table {
    kvtest::TempDir dir;
    boost::shared_ptr<local_arc::DatabaseManager> db =
        boost::make_shared<local_arc::DatabaseManager>(dir.file("archive.db"));
    boost::shared_ptr<local_arc::FileManager> fm = boost::make_shared<local_arc::FileManager>(dir.path());

    void Add(const RowSpec& s) {
        Record r;
        r.id = s.id;
        r.streamId = s.stream;
        r.streamType = 2;
        r.beginTime = s.end - 1000;
        r.endTime = s.end;
        r.fragmentSize = s.size;
        r.frameCount = 10;
        r.quality = s.quality;
        r.streamCount = s.count;
        db->BeginRecord(r);
        db->CommitRecord(r);
    }
    std::vector<int64_t> Ids() {
        std::vector<Record> rows;
        db->SelectAllRecords(&rows);
        std::vector<int64_t> ids;
        for (const Record& r : rows) ids.push_back(r.id);
        return ids;
    }
};

}  // namespace

TEST(LegacyCleanup, GivenRows_WhenASizeStepRuns_ThenTheDeletionSetEndsOneRowPastTheAmount) {
    struct Case {
        const char* name;
        std::vector<RowSpec> rows;
        int64_t toFree;
        int64_t bytes;
        std::vector<int64_t> left;
    };
    const std::vector<Case> cases = {
        {"three rows, 15 MiB", {{1, 7, 2000, 10 * kMiB, 0, 1}, {2, 7, 3000, 20 * kMiB, 0, 1}, {3, 7, 4000, 30 * kMiB, 0, 1}, {4, 7, 5000, kMiB, 0, 1}},
         15 * kMiB, 30 * kMiB, {4}},
        {"one row, more to free", {{1, 7, 2000, 10 * kMiB, 0, 1}}, 100 * kMiB, 10 * kMiB, {}},
        {"nothing to free: one row still goes", {{1, 7, 2000, kMiB, 0, 1}, {2, 7, 3000, kMiB, 0, 1}}, 0, 0, {2}},
        // A substream row goes with the main rows that end after it; one ending with them stays.
        {"substreams", {{1, 7, 2000, kMiB, 0, 2}, {2, 7, 1500, kMiB, 1, 2}, {3, 7, 2000, kMiB, 1, 2}}, 10 * kMiB,
         2 * kMiB, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Table t;
        for (const RowSpec& r : c.rows) t.Add(r);
        Notices n;
        RecStoreSizeBasedCleanupAction action(t.fm, t.db, &n, c.toFree);
        EXPECT_EQ(action.CleanupOperationStep(c.toFree).bytes, c.bytes);
        EXPECT_EQ(t.Ids(), c.left);
        EXPECT_EQ(n.cleanups, 1);
    }
}

TEST(LegacyCleanup, GivenManyOldRowsAndADanglingSubstream_WhenTheTimePassRuns_ThenAllBeforeTheBoundaryGo) {
    Table t;
    // Substream rows whose set has no main row anywhere: dangling once a full
    // batch leaves few rows to delete.
    for (int i = 1; i <= 60; ++i) t.Add({i, 9, 1500, kMiB, 1, 2});
    for (int i = 61; i <= 250; ++i) t.Add({i, 7, 2000 + i, kMiB, 0, 1});
    t.Add({300, 7, 900000, kMiB, 0, 1});
    Notices n;
    RecStoreTimeBasedCleanupAction(t.fm, t.db, &n, 100000)();
    EXPECT_EQ(t.Ids(), std::vector<int64_t>{300});
    EXPECT_EQ(n.cleanups, 3);
}

TEST(LegacyCleanup, GivenAMonitor_WhenCommitsPassTheLimit_ThenASizeActionFreesTheOldest) {
    Table t;
    for (int i = 1; i <= 4; ++i) t.Add({i, 7, 2000 + i, kMiB, 0, 1});
    Notices n;
    RecStoreCleanupMonitor monitor(t.fm, t.db, 5 * kMiB, 2 * kMiB, 0, &n);
    EXPECT_EQ(monitor.GetCurrentSize(), 4 * kMiB);
    t.Add({5, 7, 3000, kMiB / 2, 0, 1});
    monitor.UpdateTotalSizeAndCleanupIfNeeded(kMiB / 2);
    EXPECT_EQ(n.cleanups, 0) << "below the limit";
    t.Add({6, 7, 4000, kMiB / 2, 0, 1});
    monitor.UpdateTotalSizeAndCleanupIfNeeded(kMiB / 2);
    monitor.WaitForTask();
    EXPECT_EQ(t.Ids(), (std::vector<int64_t>{4, 5, 6}));
    // The next call re-reads the size from the database.
    monitor.UpdateTotalSizeAndCleanupIfNeeded(0);
    EXPECT_EQ(monitor.GetCurrentSize(), 2 * kMiB);
}

TEST(LegacyCleanup, GivenASmallDiskThatFills_WhenTheDiskWatchRuns_ThenOldFragmentsMakeRoomAndRecordingGoesOn) {
    kvtest::TempDir dir;
    archive_test::SmallDisk disk(dir.file("disk"), "4m");
    ASSERT_TRUE(disk.mounted()) << "mounting a tmpfs: " << disk.why();
    const std::string root = dir.file("disk");
    auto freeBytes = [&] {
        struct statvfs v;
        return ::statvfs(root.c_str(), &v) == 0 ? static_cast<int64_t>(v.f_bavail) * static_cast<int64_t>(v.f_frsize)
                                                : -1;
    };
    Notices n;
    // No size limit: only the disk watch (every second, below 1 MiB free) frees space, 2 MiB at a time.
    RecStoreSettings s(root, "", "", 0, 2, 0, 1, 0, 0, 0, 1, false, 1, 300000, &n);
    boost::shared_ptr<RecStore> store;
    ASSERT_EQ(Sqlite::RecStoreCreateInstance(s, store), 0);
    ASSERT_EQ(Begin(*store), 0);
    const std::string frame = Payload(0, 16 * 1024);
    int64_t written = 0;
    int64_t time = kT0;
    while (written < 10 * kMiB) {
        ASSERT_EQ(Push(*store, time, (time - kT0) % 500 == 0, frame), 0) << "written " << written;
        written += static_cast<int64_t>(frame.size());
        time += 100;
        // A camera is slower than the watch: once below the floor, wait for the watch's room.
        if (freeBytes() < kMiB) {
            ASSERT_TRUE(WaitFor([&] { return freeBytes() >= kMiB; }, 10));
        }
    }
    EXPECT_GT(n.cleanups, 0);
    EXPECT_EQ(Count(*store, kT0, kT0 + 1000), 0) << "the oldest fragments are gone";
    EXPECT_EQ(store->EndFragment(kSrc, 0), 0);
    ASSERT_TRUE(WaitFor([&] { return Count(*store, time - 500, time) == 1; }));
}
