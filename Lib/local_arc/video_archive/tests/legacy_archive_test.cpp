#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include <kvtest/log_capture.h>
#include <utils/file.h>
#include <local_arc/database_manager.h>
#include <sqlite3xx/sqlite3xx.h>

#include "../../local_arc/tests/small_disk.h"
#include "legacy_util.h"
#include "video_archive/sqlite_rec_store.h"

using namespace legacy_test;
typedef local_arc::DatabaseManager::Record Record;

namespace {

// 2 s fragments: a fragment is cut at the last key frame from which the
// next would take it past them.
RecStoreSettings RecordingSettings(const std::string& root) {
    RecStoreSettings s = Settings(root);
    s.maxFragmentDuration = 2;
    return s;
}

// 30 frames 100 ms apart, a key frame every 10; with 2 s fragments the writer
// rolls at frame 20, so the recording is two rows.
std::vector<std::string> WriteRecording(RecStore& store, int64_t t0) {
    std::vector<std::string> written;
    EXPECT_EQ(Begin(store), 0);
    for (int i = 0; i < 30; ++i) {
        written.push_back(Payload(i));
        EXPECT_EQ(Push(store, t0 + 100 * i, i % 10 == 0, written.back()), 0);
    }
    EXPECT_EQ(store.EndFragment(kSrc, 0), 0);
    return written;
}

std::vector<std::string> Videos(const std::vector<ReadFrame>& frames) {
    std::vector<std::string> v;
    for (const ReadFrame& f : frames) v.push_back(f.video);
    return v;
}

}  // namespace

TEST(LegacyArchive, GivenARecording_WhenSearchedAndRead_ThenFramesComeBackExactlyAcrossRows) {
    kvtest::TempDir dir;
    boost::shared_ptr<RecStore> store;
    ASSERT_EQ(Sqlite::RecStoreCreateInstance(RecordingSettings(dir.path()), store), 0);
    const std::vector<std::string> written = WriteRecording(*store, kT0);
    ASSERT_TRUE(WaitFor([&] { return Count(*store, kT0, kT0 + 5000, 1) == 2; }));
    EXPECT_EQ(Count(*store, kT0, kT0 + 5000, 0), 1);

    ListGuard g;
    ASSERT_EQ(store->Search(kSrc, 0, kT0, kT0 + 5000, 0, &g.list), 0);
    VideoFragment& f = *g.list->GetItem(0);
    VideoFragmentInfo info;
    ASSERT_EQ(f.GetVideoFragmentInfo(&info), 0);
    EXPECT_EQ(+info.beginTime, kT0);
    EXPECT_EQ(+info.frameWidth, 640u);
    ASSERT_EQ(f.Open(), 0);
    EXPECT_EQ(Videos(ReadAll(f)), written);

    // Going back after reading through: the later row starts over too.
    int total = info.frameCount;
    ASSERT_EQ(f.SeekToFrame(5), 0);
    const std::vector<ReadFrame> again = ReadAll(f);
    EXPECT_EQ(Videos(again), std::vector<std::string>(written.begin() + 5, written.end()));
    EXPECT_EQ(f.SeekToFrame(total), -1);
    EXPECT_EQ(f.SeekToFrame(-1), -1);

    // Nearest key frame by time and by number.
    int64_t found = 0;
    ASSERT_EQ(f.SeekToNearestKeyFrameByTime(kT0 + 2550, &found), 0);
    EXPECT_EQ(found, kT0 + 2000);
    EXPECT_EQ(ReadAll(f).front().video, written[20]);
    ASSERT_EQ(f.SeekToNearestKeyFrame(7), 0);
    int n = -1;
    ASSERT_EQ(f.GetCurrentFrameNumber(&n), 0);
    EXPECT_EQ(n, 0);

    // A buffer one byte short: 2, with the size filled in; the retry succeeds.
    ASSERT_EQ(f.SeekToFrame(0), 0);
    std::vector<unsigned char> small(107);
    MultistreamDataFramePacket m{small.data(), 107, 0, 0, 0};
    EXPECT_EQ(f.GetNextFrame(&m), 2);
    EXPECT_EQ(m.size, 108);
    small.resize(108);
    m.buffer = small.data();
    m.capacity = 108;
    EXPECT_EQ(f.GetNextFrame(&m), 0);

    f.Close();
    EXPECT_EQ(f.GetNextFrame(&m), -1);
    EXPECT_EQ(f.SeekToFrame(0), -1);
    EXPECT_EQ(f.GetCurrentFrameNumber(&n), -1);
    EXPECT_EQ(g.list->GetItem(1), nullptr);

    // The other searches: by time one row, by single id the rest of the recording, by ids the rows asked for.
    struct IdCase {
        const char* name;
        std::function<int(VideoFragmentList**)> search;
        int64_t beginId, endId;
    };
    const std::vector<IdCase> idCases = {
        {"by time", [&](VideoFragmentList** l) { return store->SearchByTime(kSrc, 0, kT0 + 500, 0, l); }, 1, 1},
        {"by single id", [&](VideoFragmentList** l) { return store->SearchBySingleId(kSrc, 0, 1, 0, l); }, 1, 2},
        {"by ids", [&](VideoFragmentList** l) { return store->SearchById(kSrc, 0, 2, 9, 0, l); }, 2, 2},
    };
    for (const IdCase& c : idCases) {
        ListGuard found;
        ASSERT_EQ(c.search(&found.list), 0) << c.name;
        ASSERT_EQ(found.list->GetItemCount(), 1) << c.name;
        VideoFragmentInfo i;
        found.list->GetItem(0)->GetVideoFragmentInfo(&i);
        const int64_t beginId = i.beginId, endId = i.endId;  // packed fields: copy before comparing
        EXPECT_EQ(beginId, c.beginId) << c.name;
        EXPECT_EQ(endId, c.endId) << c.name;
    }

    RecStoreStreamStatistic st;
    ASSERT_EQ(store->CalculateStatistic(kSrc, 0, 0, -1, &st), 0);
    EXPECT_EQ(+st.beginTime, kT0);
    EXPECT_GT(+st.size, 3000);
    ASSERT_EQ(store->CalculateStatistic(kSrc, 0, kT0 + 100000, kT0 + 200000, &st), 0);
    EXPECT_EQ(+st.size, 0);
}

TEST(LegacyArchive, GivenPacketsToRefuse_WhenPushed_ThenTheFrameIsMadeOfTheAcceptedOnes) {
    kvtest::TempDir dir;
    boost::shared_ptr<RecStore> store;
    ASSERT_EQ(Sqlite::RecStoreCreateInstance(Settings(dir.path()), store), 0);
    const std::string a = Payload(1), b = Payload(2);
    DataFramePacket p[9];
    for (DataFramePacket& x : p) x = DataFramePacket{reinterpret_cast<unsigned char*>(const_cast<char*>(a.data())),
                                                     100, 0, kT0, 1};
    EXPECT_EQ(store->PushFrame(kSrc, 0, p, 1), -1) << "not begun";
    ASSERT_EQ(Begin(*store), 0);
    EXPECT_EQ(store->PushFrame(kSrc, 0, p, 0), -1);
    EXPECT_EQ(store->PushFrame(kSrc, 0, p, 9), -1);

    // The first packet is refused (time beyond the limit, no key); the
    // frame takes time, key and type from the accepted second one.
    p[0].time = 66698640000001LL;
    p[0].key = 0;
    p[1].data = reinterpret_cast<unsigned char*>(const_cast<char*>(b.data()));
    p[1].time = kT0 + 40;
    EXPECT_EQ(store->PushFrame(kSrc, 0, p, 2), 0);
    // All refused: accepted call, nothing written.
    DataFramePacket big = p[1];
    big.size = 6220801;
    EXPECT_EQ(store->PushFrame(kSrc, 0, &big, 1), 0);
    // A negative shift that takes a time below zero refuses the packet; a smaller one moves the frame.
    store->SetTimeShift(-kT0 - 100);
    EXPECT_EQ(Push(*store, kT0 + 60, false, a), 0);
    store->SetTimeShift(20);
    EXPECT_EQ(Push(*store, kT0 + 60, false, a), 0);
    ASSERT_EQ(store->EndFragment(kSrc, 0), 0);
    EXPECT_EQ(store->EndFragment(kSrc + 1, 0), 0) << "no writer: a warning only";

    ASSERT_TRUE(WaitFor([&] { return Count(*store, kT0, kT0 + 1000) == 1; }));
    ListGuard g;
    ASSERT_EQ(store->Search(kSrc, 0, kT0, kT0 + 1000, 0, &g.list), 0);
    ASSERT_EQ(g.list->GetItem(0)->Open(), 0);
    const std::vector<ReadFrame> frames = ReadAll(*g.list->GetItem(0));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].video, b);
    EXPECT_EQ(frames[0].time, kT0 + 40);
    EXPECT_TRUE(frames[0].key);
    EXPECT_EQ(frames[1].time, kT0 + 80);
    EXPECT_EQ(frames[1].video, a);
}

TEST(LegacyArchive, GivenAnOpenFragment_WhenTheArchiveIsDestroyed_ThenItsCommitReachesTheDatabase) {
    kvtest::TempDir dir;
    {
        boost::shared_ptr<RecStore> store;
        ASSERT_EQ(Sqlite::RecStoreCreateInstance(Settings(dir.path()), store), 0);
        ASSERT_EQ(Begin(*store), 0);
        for (int i = 0; i < 5; ++i) ASSERT_EQ(Push(*store, kT0 + 40 * i, i == 0, Payload(i)), 0);
    }
    local_arc::DatabaseManager db(dir.file("archive.db"));
    std::vector<Record> rows;
    db.SelectAllRecords(&rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].endTime, kT0 + 160);
    EXPECT_EQ(rows[0].streamId, kSrc);
}

TEST(LegacyArchive, GivenTheDatabaseDiskFull_WhenAFragmentCommits_ThenItsRowLandsOnceThereIsRoom) {
    // The database on a small disk of its own, which fills while a fragment is open.
    kvtest::TempDir dir;
    archive_test::SmallDisk disk(dir.file("db"), "1m");
    ASSERT_TRUE(disk.mounted()) << "mounting a tmpfs: " << disk.why();
    RecStoreSettings s = Settings(dir.file("arc"));
    s.pathToDb = dir.file("db");
    boost::shared_ptr<RecStore> store;
    ASSERT_EQ(Sqlite::RecStoreCreateInstance(s, store), 0);
    ASSERT_EQ(Begin(*store), 0);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Push(*store, kT0 + 40 * i, i == 0, Payload(i)), 0);
    // The test looks at the database beside the archive's own connection, whose
    // writes lock the file for a moment: like any outside reader, it waits for
    // such a lock instead of failing on it.
    sqlite3xx::Database db(dir.file("db/archive.db"), sqlite3xx::Database::ReadOnly{5000});
    auto endTimes = [&db](const std::string& where) {
        sqlite3xx::Statement st("SELECT endTime FROM archive WHERE " + where + " ORDER BY id", &db);
        std::vector<long long> ends;
        for (long long end = 0; st.Step(); ends.push_back(end)) st.Column(0, &end);
        return ends;
    };
    ASSERT_TRUE(WaitFor([&] { return endTimes("endTime = 0").size() == 1; })) << "the fragment was not begun";

    const std::string filler = dir.file("db/filler");
    {
        utils::File f(filler, utils::file_ops::File::kCreate | utils::file_ops::File::kWrite);
        const std::string block(4096, 'f');
        while (f.Write(block) == static_cast<int>(block.size())) {
        }
    }
    kvtest::LogCapture log({"archive"});
    ASSERT_EQ(store->EndFragment(kSrc, 0), 0);
    ASSERT_TRUE(WaitFor([&] { return log.Contains("failed (attempt 1), retrying"); })) << "the commit did not fail";
    // Room again (the cleanup, or an administrator): the row that waited lands.
    ASSERT_TRUE(utils::Remove(filler));
    EXPECT_TRUE(WaitFor([&] { return endTimes("1") == std::vector<long long>{kT0 + 160}; }))
        << "the commit row was lost";
    // The archive says so once the row is in, a moment after it can be read.
    EXPECT_TRUE(WaitFor([&] { return log.Contains("works again"); }));
}

TEST(LegacyArchive, GivenSettings_WhenCreated_ThenDatabasePathAndRefusalsFollowThem) {
    kvtest::TempDir dir;
    boost::shared_ptr<RecStore> store;
    RecStoreSettings s = Settings(dir.file("a"));
    s.pathToDb = dir.path();
    ASSERT_EQ(Sqlite::RecStoreCreateInstance(s, store), 0);
    store.reset();
    EXPECT_TRUE(Exists(dir.file("archive.db")));

    ::setenv("KORAVEL_ARCHIVE_DB_PATH", dir.file("elsewhere.db").c_str(), 1);
    EXPECT_EQ(Sqlite::RecStoreCreateInstance(Settings(dir.file("b")), store), 0);
    ::unsetenv("KORAVEL_ARCHIVE_DB_PATH");
    store.reset();
    EXPECT_TRUE(Exists(dir.file("elsewhere.db")));
    EXPECT_FALSE(Exists(dir.file("b/archive.db")));

    // No size limit and no way to free space: refused after the repairs.
    s = Settings(dir.file("c"));
    s.sizeLimit = -5;
    s.sizeToCleanup = 0;
    EXPECT_EQ(Sqlite::RecStoreCreateInstance(s, store), -3);
    EXPECT_FALSE(store);
    EXPECT_TRUE(Exists(dir.file("c/archive.db")));

    // A database from the future is refused and left as it was.
    ASSERT_EQ(RunShell("sqlite3 " + dir.file("c/archive.db") + " 'DELETE FROM version; INSERT INTO version VALUES (5);'"), 0);
    kvtest::LogCapture log({"RecStore"});
    EXPECT_EQ(Sqlite::RecStoreCreateInstance(Settings(dir.file("c")), store), -1);
    EXPECT_TRUE(log.Contains("incorrect archive version"));
    EXPECT_EQ(local_arc::DatabaseManager(dir.file("c/archive.db")).GetVersion(), 5);
}

TEST(LegacyArchive, GivenABackupFolder_WhenCreated_ThenABackupIsMadeAndRestores) {
    kvtest::TempDir dir;
    struct Notices : RecStoreCallback {
        std::atomic<int> backups{0}, cleanups{0};
        void OnArchiveCleanup(int64_t) override { ++cleanups; }
        void OnArchiveBackup(int64_t) override { ++backups; }
    } notices;
    std::vector<std::string> written;
    {
        boost::shared_ptr<RecStore> store;
        ASSERT_EQ(Sqlite::RecStoreCreateInstance(RecordingSettings(dir.file("arc")), store), 0);
        written = WriteRecording(*store, kT0);
    }
    ASSERT_EQ(::mkdir(dir.file("backup").c_str(), 0700), 0);
    RecStoreSettings s = RecordingSettings(dir.file("arc"));
    s.pathToDbBackup = dir.file("backup");
    s.archiveCallback = &notices;
    {
        boost::shared_ptr<RecStore> store;
        ASSERT_EQ(Sqlite::RecStoreCreateInstance(s, store), 0);
        ASSERT_TRUE(WaitFor([&] { return notices.backups > 0; }));
    }
    EXPECT_FALSE(Exists(dir.file("backup/backup.db.tmp")));
    // Restore: the backup becomes the archive's database.
    ASSERT_EQ(::rename(dir.file("backup/backup.db").c_str(), dir.file("arc/archive.db").c_str()), 0);
    boost::shared_ptr<RecStore> store;
    ASSERT_EQ(Sqlite::RecStoreCreateInstance(Settings(dir.file("arc")), store), 0);
    ListGuard g;
    ASSERT_EQ(store->Search(kSrc, 0, kT0, kT0 + 5000, 0, &g.list), 0);
    ASSERT_EQ(g.list->GetItemCount(), 1);
    ASSERT_EQ(g.list->GetItem(0)->Open(), 0);
    EXPECT_EQ(Videos(ReadAll(*g.list->GetItem(0))), written);
}
