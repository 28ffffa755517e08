#include <gtest/gtest.h>

#include <algorithm>

#include <kvtest/kvtest.h>
#include <sqlite3xx/sqlite3xx.h>

#include "local_arc/database_manager.h"

using local_arc::DatabaseManager;
typedef DatabaseManager::Record Record;

namespace {

Record Row(int64_t id, int32_t stream, int64_t begin, int64_t end, int32_t quality = 0, int32_t streamCount = 1,
           bool isNew = false) {
    Record r;
    r.id = id;
    r.streamId = stream;
    r.streamType = 2;
    r.beginTime = begin;
    r.endTime = end;
    r.fragmentSize = 100;
    r.frameCount = 10;
    r.quality = quality;
    r.streamCount = streamCount;
    r.isNewFragment = isNew;
    return r;
}

void Insert(DatabaseManager& db, const Record& r) {
    db.BeginRecord(r);
    db.CommitRecord(r);
}

std::vector<int64_t> Ids(const std::vector<Record>& rows) {
    std::vector<int64_t> ids;
    for (const Record& r : rows) ids.push_back(r.id);
    return ids;
}

}  // namespace

TEST(ArchiveDatabase, GivenANewOrUnversionedFile_WhenOpened_ThenItIsVersionFourWithItsIndex) {
    kvtest::TempDir dir;
    {
        DatabaseManager db(dir.file("archive.db"));
        EXPECT_EQ(db.GetVersion(), 4);
        EXPECT_EQ(db.GetLastRowId(), 0);
        EXPECT_EQ(db.CalcTotalArchiveSize(), 0);
        db.UpdateVersion(0);
    }
    DatabaseManager db(dir.file("archive.db"));
    EXPECT_EQ(db.GetVersion(), 4);
    sqlite3xx::Database raw(dir.file("archive.db"));
    sqlite3xx::Statement st("SELECT count(*) FROM sqlite_master WHERE name = 'time_index'", &raw);
    ASSERT_TRUE(st.Step());
    int n = 0;
    st.Column(0, &n);
    EXPECT_EQ(n, 1);
}

TEST(ArchiveDatabase, GivenInvalidRows_WhenSelected_ThenValidatedSelectsSkipThem) {
    kvtest::TempDir dir;
    DatabaseManager db(dir.file("archive.db"));
    Record noFrames = Row(1, 5, 1000, 2000);
    noFrames.frameCount = 0;
    Insert(db, noFrames);
    Insert(db, Row(2, 5, 66698640000000LL, 66698640000000LL));
    Insert(db, Row(3, 5, 66698640000001LL, 66698640000001LL));
    std::vector<Record> rows;
    db.SelectRecords(0, 70000000000000LL, &rows);
    EXPECT_EQ(Ids(rows), std::vector<int64_t>({2}));
    db.SelectFirstOfRecords(10, &rows);
    EXPECT_EQ(Ids(rows), std::vector<int64_t>({1, 2, 3}));
    db.MarkRecordsToDelete({Row(42, 5, 1, 2)});
    EXPECT_EQ(db.GetLastRowId(), 3);
}

// A fragment of one picture (a camera of a picture every few seconds whose
// record stopped just after its fragment began) lasts no time: a playback
// at its time still finds it, and one at a fragment's last picture that one.
TEST(ArchiveDatabase, GivenAFragmentOfOnePicture_WhenAPlaybackAsksForItsTime_ThenItIsFound) {
    kvtest::TempDir dir;
    DatabaseManager db(dir.file("archive.db"));
    const int64_t t = 1000000;
    Insert(db, Row(1, 5, t - 27000, t - 3000, 0, 1, true));
    Insert(db, Row(2, 5, t, t, 0, 1, false));
    std::vector<Record> rows;
    db.SelectRecordByTime(t, 5, 0, &rows);
    EXPECT_EQ(Ids(rows), std::vector<int64_t>({2}));
    db.SelectRecordByTime(t - 3000, 5, 0, &rows);
    EXPECT_EQ(Ids(rows).front(), 1);
    db.SelectRecordByTime(t + 1, 5, 0, &rows);
    EXPECT_TRUE(rows.empty());
}

TEST(ArchiveDatabase, GivenQualities_WhenSelected_ThenTheAskedQualityOrASingleOneIsFoundNeverAnother) {
    kvtest::TempDir dir;
    DatabaseManager db(dir.file("archive.db"));
    const int64_t t = 1000000;
    Insert(db, Row(1, 7, t - 1000, t + 1000, 0, 2, true));
    Insert(db, Row(2, 7, t - 1000, t + 1000, 1, 2, true));
    Insert(db, Row(3, 8, t + 5000, t + 9000, 1, 2, true));  // only the sub-stream covers t + 6000
    Insert(db, Row(4, 9, t - 1000, t + 1000, 0, 1, true));  // single quality
    struct Case {
        int stream;
        int64_t time;
        int quality;
        std::vector<int64_t> ids;
    };
    const std::vector<Case> cases = {
        {7, t, 0, {1}}, {7, t, 1, {2}}, {7, t, 2, {}}, {8, t + 6000, 0, {}}, {8, t + 6000, 1, {3}},
        {9, t, 0, {4}}, {9, t, 2, {4}}, {7, t + 50000, 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<Record> rows;
        db.SelectRecordByTime(c.time, c.stream, c.quality, &rows);
        EXPECT_EQ(Ids(rows), c.ids) << c.stream << "/" << c.quality;
    }
    std::vector<Record> rows;
    Insert(db, Row(5, 7, t - 1000, t + 1000, 3, 4, true));
    // Two lower qualities recorded (medium and low): each lists its own.
    Insert(db, Row(6, 10, t - 1000, t + 1000, 1, 2, true));
    Insert(db, Row(7, 10, t - 1000, t + 1000, 2, 2, true));
    const std::vector<Case> lists = {{7, 0, 3, {5}}, {7, 0, 1, {2}}, {7, 0, 0, {1}}, {10, 0, 0, {}},
                                     {10, 0, 1, {6}}, {10, 0, 2, {7}}, {9, 0, 1, {4}}};
    for (const Case& c : lists) {
        db.SelectRecords(0, t * 2, c.stream, c.quality, &rows);
        EXPECT_EQ(Ids(rows), c.ids) << c.stream << "/" << c.quality;
    }
}

TEST(ArchiveDatabase, GivenRows_WhenStatisticsAndBackupAreTaken_ThenTheyCoverTheWholeTable) {
    kvtest::TempDir dir;
    DatabaseManager db(dir.file("archive.db"));
    Insert(db, Row(1, 5, 1000, 3000));
    Insert(db, Row(2, 6, 5000, 6000));
    DatabaseManager::StreamStatistic all;
    db.CalculateStatistic(-1, 0, -1, -1, &all);
    EXPECT_EQ(all.beginTime, 1000);
    EXPECT_EQ(all.endTime, 6000);
    EXPECT_EQ(all.duration, 3000);
    EXPECT_EQ(all.size, 200);
    DatabaseManager::StreamStatistic none;
    db.CalculateStatistic(99, 0, -1, -1, &none);
    EXPECT_EQ(none.beginTime + none.endTime + none.duration + none.size, 0);

    {
        DatabaseManager other(dir.file("backup.db"));
        Insert(other, Row(9, 1, 1, 2));
    }
    db.BackupDb(dir.file("backup.db"));
    DatabaseManager copy(dir.file("backup.db"));
    std::vector<Record> rows;
    copy.SelectAllRecords(&rows);
    EXPECT_EQ(Ids(rows), std::vector<int64_t>({1, 2}));
}

TEST(ArchiveDatabase, GivenRecordsOfARecording_WhenSelectedFromAnId_ThenTheRunEndsBeforeTheNextNewRecording) {
    kvtest::TempDir dir;
    DatabaseManager db(dir.file("archive.db"));
    Insert(db, Row(1, 7, 1000, 2000, 0, 1, true));
    Insert(db, Row(2, 7, 2000, 3000, 0, 1, false));
    Insert(db, Row(3, 8, 2000, 3000, 0, 2, true));
    Insert(db, Row(4, 7, 9000, 9500, 0, 1, true));
    Insert(db, Row(5, 8, 9000, 9500, 1, 2, true));
    std::vector<Record> rows;
    db.SelectRecordIncludingId(1, 7, 0, &rows);
    std::vector<int64_t> ids = Ids(rows);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, std::vector<int64_t>({1, 2}));
    db.SelectRecordsById(1, 5, 7, 0, &rows);
    EXPECT_EQ(Ids(rows), std::vector<int64_t>({1, 2, 4}));
    db.SelectEarliestMainRecords({Row(5, 8, 0, 0), Row(1, 7, 0, 0)}, &rows);
    ASSERT_EQ(rows.size(), 1u);  // stream 7 records a single quality
    EXPECT_EQ(rows[0].id, 3);
    EXPECT_EQ(rows[0].beginTime, 2000);
    db.SelectEarliestMainRecords({}, &rows);
    EXPECT_TRUE(rows.empty());
}
