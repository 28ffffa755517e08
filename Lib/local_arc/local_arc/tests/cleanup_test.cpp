#include <gtest/gtest.h>

#include <atomic>

#include <boost/make_shared.hpp>

#include <sys/stat.h>

#include <kvtest/log_capture.h>
#include <sqlite3xx/sqlite3xx.h>

#include "archive_util.h"
#include "fragment_builder.h"
#include "local_arc/operation_profiler.h"
#include "small_disk.h"
#include <utils/time.h>
#include <set>

using local_arc::DatabaseManager;
typedef DatabaseManager::Record Record;

namespace {

struct Counter : RecStoreCallback {
    void OnArchiveCleanup(int64_t) override { ++cleanups; }
    void OnArchiveBackup(int64_t) override { ++backups; }
    std::atomic<int> cleanups{0};
    std::atomic<int> backups{0};
};

// An archive whose rows are written straight into its database, each with a small data file.
struct CleanupFixture {
    kvtest::TempDir dir;
    Counter counter;
    boost::shared_ptr<async_sqlite::AsyncSqliteRecStore> archive;

    explicit CleanupFixture(bool open = true) {
        if (open) Open();
    }
    void Open() {
        RecStoreSettings s = archive_test::Settings(dir.path());
        s.archiveCallback = &counter;
        s.timeLimitHours = 1;
        archive = async_sqlite::AsyncSqliteRecStore::Create(s);
    }
    // Before the archive opens, rows go straight into its files.
    void Add(int64_t id, int32_t stream, int64_t end, int32_t quality = 0, int32_t streamCount = 1,
             int64_t size = 100) {
        boost::shared_ptr<local_arc::FileManager> fm =
            archive ? archive->GetFileManager() : boost::make_shared<local_arc::FileManager>(dir.path());
        boost::shared_ptr<DatabaseManager> db =
            archive ? archive->GetDatabaseManager() : boost::make_shared<DatabaseManager>(dir.file("archive.db"));
        archive_test::FragmentBuilder b(*fm, id);
        b.Frame(end - 10, true);
        b.Write();
        Record r = b.Row(end - 10);
        r.streamId = stream;
        r.endTime = end;
        r.quality = quality;
        r.streamCount = streamCount;
        r.fragmentSize = size;
        db->BeginRecord(r);
        db->CommitRecord(r);
    }
    std::vector<int64_t> Ids() {
        std::vector<Record> rows;
        archive->GetDatabaseManager()->SelectFirstOfRecords(1000, &rows);
        std::vector<int64_t> ids;
        for (const Record& r : rows) ids.push_back(r.id);
        return ids;
    }
};

}  // namespace

TEST(ArchiveCleanup, GivenSubStreamRows_WhenTimeCleanupRuns_ThenOnlyRowsCoveredByTheirMainStreamGo) {
    CleanupFixture fx;
    ASSERT_TRUE(fx.archive);
    // Recent rows: the archive's own time-based pass (one hour) never takes them.
    const int64_t t0 = utils::GetLocalTimeInMs() - 60000;
    fx.Add(1, 5, t0 + 1000);           // single quality
    fx.Add(2, 7, t0 + 1000, 0, 2);     // main stream of stream 7
    fx.Add(3, 7, t0 + 900, 1, 2);      // sub-stream ending before it
    fx.Add(4, 7, t0 + 1000, 1, 2);     // sub-stream ending with it: stays
    async_sqlite::AsyncSqliteRecStoreTimeBasedCleaner cleaner(fx.archive.get());
    const int before = fx.counter.cleanups.load();
    cleaner.Run(t0 + 2000);
    EXPECT_EQ(fx.Ids(), std::vector<int64_t>({4}));
    EXPECT_GE(fx.counter.cleanups, before + 1);  // the archive's own periodic pass may notify too
    EXPECT_FALSE(fx.archive->GetFileManager()->IsExists(1, local_arc::FragmentFileNameBuilder));
    EXPECT_TRUE(fx.archive->GetFileManager()->IsExists(4, local_arc::FragmentFileNameBuilder));
}

TEST(ArchiveCleanup, GivenRowsOfAHundredBytes_WhenAHundredAndFiftyAreFreed_ThenThreeRowsGo) {
    CleanupFixture fx;
    ASSERT_TRUE(fx.archive);
    // Recent rows: the archive's own time-based pass (one hour) never takes them.
    const int64_t now = utils::GetLocalTimeInMs();
    for (int id = 1; id <= 5; ++id) fx.Add(id, 5, now - 60000 + 1000 * id);
    async_sqlite::AsyncSqliteRecStoreSizeBasedCleaner cleaner(fx.archive.get());
    EXPECT_EQ(cleaner.CleanupRecords(150).sizeFreed, 200);
    EXPECT_EQ(fx.Ids(), std::vector<int64_t>({4, 5}));
    cleaner.Run(0);
    EXPECT_EQ(fx.Ids(), std::vector<int64_t>({4, 5}));
}

TEST(ArchiveCleanup, GivenALoweredTimeLimit_WhenMostOfTheArchiveIsOlder_ThenTheNextPassRemovesItAll) {
    // The rows are there before the archive's own cleanup first looks.
    CleanupFixture fx(false);
    const int64_t now = utils::GetLocalTimeInMs();
    fx.Add(1, 5, now - 3 * 3600000LL);
    fx.Add(2, 5, now - 2 * 3600000LL);
    fx.Add(3, 5, now - 1000);
    fx.Open();
    ASSERT_TRUE(fx.archive);
    fx.archive->ProcessCleanupTime(boost::shared_ptr<utils::mbus::Msg>());
    EXPECT_EQ(fx.Ids(), std::vector<int64_t>({3}));
    EXPECT_EQ(fx.archive->GetStatus().timeCleanupHeld, "");
}

// A wall clock the test steps; the elapsed clock runs on. The archive's own
// periodic pass reads the same clocks, so either pass may be the first.
struct SteppedClock {
    std::atomic<int64_t> offset{0};
    void Install(async_sqlite::AsyncSqliteRecStore& archive) {
        archive.SetCleanupClocks([this] { return utils::GetLocalTimeInMs() + offset.load(); },
                                 [] { return utils::GetLocalTimeInMs(); });
    }
};

TEST(ArchiveCleanup, GivenAClockStep_WhenTimeCleanupRuns_ThenItWaitsSaysWhyAndRunsOnceTheClockIsBack) {
    const int64_t kHour = 3600000;
    struct Case {
        const char* name;
        int64_t step;        // the wall clock's step after the first pass
        int64_t futureEnd;   // a row ending this long after the clock, 0: none
        const char* reason;  // in the held text
        bool backRuns;       // the clock set back runs the pass again
    };
    const Case cases[] = {
        {"stepped forward", 5 * kHour, 0, "stepped by +18000 s", false},
        {"stepped back", -5 * kHour, 0, "after the server's clock", true},
        {"records after the clock", 0, 2 * kHour, "after the server's clock", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CleanupFixture fx(false);
        const int64_t now = utils::GetLocalTimeInMs();
        fx.Add(1, 5, now - 3 * kHour);
        fx.Add(2, 5, now - 30 * 60000);
        fx.Add(3, 5, now - 1000);
        if (c.futureEnd) fx.Add(4, 5, now + c.futureEnd);
        fx.Open();
        ASSERT_TRUE(fx.archive);
        SteppedClock clock;
        clock.Install(*fx.archive);
        const std::vector<int64_t> before = fx.Ids();
        if (!c.futureEnd) {
            fx.archive->ProcessCleanupTime(boost::shared_ptr<utils::mbus::Msg>());
            EXPECT_EQ(fx.Ids(), std::vector<int64_t>({2, 3}));
            // Recorded after the step: the clock makes the rest look old.
            clock.offset = c.step;
            fx.Add(5, 5, now + c.step + 1000);
        }
        const std::vector<int64_t> held = fx.Ids();
        fx.archive->ProcessCleanupTime(boost::shared_ptr<utils::mbus::Msg>());
        EXPECT_EQ(fx.Ids(), c.futureEnd ? before : held);
        EXPECT_NE(fx.archive->GetStatus().timeCleanupHeld.find(c.reason), std::string::npos)
            << fx.archive->GetStatus().timeCleanupHeld;
        if (c.futureEnd) continue;
        clock.offset = 0;
        fx.archive->ProcessCleanupTime(boost::shared_ptr<utils::mbus::Msg>());
        if (c.backRuns) {
            EXPECT_EQ(fx.archive->GetStatus().timeCleanupHeld, "");
            EXPECT_EQ(fx.Ids(), std::vector<int64_t>({2, 3}));  // the row of the wrong clock is old
        } else {
            // What was recorded under the wrong clock ends after the right one.
            EXPECT_NE(fx.archive->GetStatus().timeCleanupHeld.find("after the server's clock"), std::string::npos);
            EXPECT_EQ(fx.Ids(), std::vector<int64_t>({2, 3, 5}));
        }
    }
}

namespace {

int64_t FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

// What marking rows for removal takes on a copy of the database: the journal
// its statements write, and the bytes the file grows by at the commit (the
// index entries of the marked rows move together, and their pages split).
struct MarkCost {
    int64_t journal = 0;
    int64_t growth = 0;
};

MarkCost ProbeMarks(const std::string& db, const std::string& copy, const std::vector<Record>& rows) {
    kvtest::WriteFile(copy, kvtest::ReadFile(db));
    sqlite3xx::Database probe(copy);
    probe.Exec("BEGIN");
    for (const Record& r : rows) probe.Exec("UPDATE archive SET streamId = -1 WHERE id = " + std::to_string(r.id));
    MarkCost cost;
    cost.journal = FileSize(copy + "-journal");
    const int64_t before = FileSize(copy);
    probe.Exec("COMMIT");
    cost.growth = FileSize(copy) - before;
    return cost;
}

}  // namespace

// The disk has room for the journal of a batch's removal marks but not for
// the pages the database grows by at their COMMIT, so SQLite rolls the marks
// back there. The clean-up makes room with the oldest fragment's frames and
// marks the batch again, and the pass removes it; a COMMIT retried on the
// rolled-back transaction only found "no transaction is active", and the
// pass freed nothing while frames were refused.
TEST(ArchiveCleanup, GivenAFullDisk_WhenTheRemovalMarksFailAtTheirCommit_ThenRoomIsMadeAndTheBatchIsMarkedAgain) {
    kvtest::TempDir dir;
    archive_test::SmallDisk disk(dir.file("disk"), "4m");
    ASSERT_TRUE(disk.mounted()) << "mounting a tmpfs: " << disk.why();
    const std::string root = dir.file("disk");
    auto fm = boost::make_shared<local_arc::FileManager>(root);
    auto db = boost::make_shared<DatabaseManager>(root + "/archive.db");
    db->CreateIndexes();
    // Ten cameras' rows in turn: the first hundred are spread over the
    // index, and marked they all move to its front. The batch has files, the
    // oldest fragment a large one.
    const int64_t t0 = 1700000000000LL;
    for (int64_t id = 1; id <= 1000; ++id) {
        archive_test::FragmentBuilder b(*fm, id);
        b.Frame(t0 + 1000 * id, true, std::string(id == 1 ? 256 * 1024 : 16, 'f'));
        if (id <= 101) b.Write();
        Record r = b.Row(t0 + 1000 * id);
        r.streamId = 1 + static_cast<int32_t>(id % 10);
        r.endTime = r.beginTime + 900;
        r.fragmentSize = static_cast<int64_t>(b.data.size());
        db->BeginRecord(r);
        db->CommitRecord(r);
    }
    std::vector<Record> batch;
    db->SelectFirstOfRecords(100, &batch);
    ASSERT_EQ(batch.size(), 100u);
    const MarkCost cost = ProbeMarks(root + "/archive.db", dir.file("probe.db"), batch);
    ASSERT_GT(cost.journal, 0);
    ASSERT_GT(cost.growth, 0) << "the marks would not grow the file: nothing fails at their commit";
    ASSERT_TRUE(disk.FillLeaving((cost.journal + 4095) / 4096 * 4096));

    kvtest::LogCapture log;
    async_sqlite::AsyncSqliteRecStoreSizeBasedCleaner cleaner(fm, db, nullptr);
    EXPECT_NO_THROW(cleaner.CleanupRecords(batch));
    // The commit itself failed, once, with the disk's reason.
    EXPECT_EQ(log.Count("freeing fragment"), 1u) << ::testing::PrintToString(log.Lines());
    EXPECT_TRUE(log.Contains("the disk is full (failed to commit the removal marks in " + root +
                             "/archive.db: database or disk is full), freeing fragment 1 first"))
        << ::testing::PrintToString(log.Lines());
    EXPECT_EQ(log.Count("no transaction is active"), 0u) << ::testing::PrintToString(log.Lines());
    std::vector<Record> left;
    db->SelectAllRecords(&left);
    ASSERT_EQ(left.size(), 900u);
    EXPECT_EQ(left.front().id, 101);
    for (const Record& r : left) EXPECT_NE(r.streamId, -1) << r.id;
    for (const Record& r : batch) EXPECT_FALSE(fm->IsExists(r.id, local_arc::FragmentFileNameBuilder)) << r.id;
    EXPECT_TRUE(fm->IsExists(101, local_arc::FragmentFileNameBuilder));
}

TEST(RecordInfo, GivenRows_WhenDescribed_ThenFrameRateFollowsTheDuration) {
    struct Case {
        int64_t duration;
        int32_t frames;
        int32_t rate;
    };
    for (const Case& c : std::vector<Case>{{10000, 250, 25}, {900, 20, 20}, {2500, 50, 25}}) {
        Record r;
        r.beginTime = 1000;
        r.endTime = 1000 + c.duration;
        r.frameCount = c.frames;
        auto info = async_sqlite::CreateArchiveRecordInfo(r);
        EXPECT_EQ(info->codec.frameRate, c.rate) << c.duration;
        EXPECT_EQ(info->codec.audioCodecType, -1);
        EXPECT_EQ(info->codec.streamCount, 1);
    }
    std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo> > list;
    async_sqlite::BuildArchiveRecordInfoList({}, &list);
    EXPECT_TRUE(list.empty());
}

TEST(ArchiveFiles, GivenIdsAndPaths_WhenMapped_ThenFoldersAndLookupsFollowTheLayout) {
    kvtest::TempDir dir;
    local_arc::FileManager fm(dir.path());
    for (const auto& c : std::vector<std::pair<long long, std::string> >{{1, "0"}, {999, "0"}, {1000, "1"}, {1999, "1"}, {2000, "2"}})
        EXPECT_EQ(fm.GetFileDir(c.first), dir.path() + "/" + c.second) << c.first;
    EXPECT_EQ(fm.GetFilePath(1000, local_arc::FragmentIndexFileNameBuilder), dir.path() + "/1/1000_idx");
    utils::MakeDirectory(dir.file("0"));
    utils::MakeDirectory(dir.file("0/5"));
    EXPECT_FALSE(fm.IsExists(5, local_arc::FragmentFileNameBuilder));
    EXPECT_FALSE(fm.RemoveFile(6, local_arc::FragmentFileNameBuilder));
    EXPECT_EQ(utils::OperationProfiler::Elapsed(0xFFFFFFF0u, 0x10u), 0x20u);
    EXPECT_GT(fm.GetArchiveDiskAvailableSpace(), 0);
}

TEST(ArchiveBackup, GivenABackupFolder_WhenTheArchiveStarts_ThenBackupDbAppearsAndTheOwnerHears) {
    kvtest::TempDir dir, backups;
    Counter counter;
    RecStoreSettings s = archive_test::Settings(dir.path());
    s.pathToDbBackup = backups.path();
    s.archiveCallback = &counter;
    auto archive = async_sqlite::AsyncSqliteRecStore::Create(s);
    ASSERT_TRUE(archive);
    EXPECT_TRUE(kvtest::WaitUntil([&] { return counter.backups == 1; }));
    EXPECT_EQ(local_arc::DatabaseManager(backups.file("backup.db")).GetVersion(), 4);
    EXPECT_FALSE(utils::Remove(backups.file("backup.db.tmp")));
    video_arch2::ArchiveCaps caps;
    archive->GetCaps(&caps);
    EXPECT_EQ(caps.speeds, std::set<uint32_t>({1, 2, 4, 8, 16, 32, 64}));
    EXPECT_EQ(*caps.smoothSpeedPlay, 4u);
}
