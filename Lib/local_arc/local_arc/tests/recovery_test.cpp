#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <sqlite3xx/sqlite3xx.h>

#include "archive_util.h"
#include "fragment_builder.h"
#include "local_arc/recovery.h"
#include "local_arc/video_fragment_reader.h"

using archive_test::FragmentBuilder;
using local_arc::DatabaseManager;
typedef DatabaseManager::Record Record;

namespace {

struct RecoveryFixture {
    kvtest::TempDir dir;
    boost::shared_ptr<local_arc::FileManager> fm = boost::make_shared<local_arc::FileManager>(dir.path());
    boost::shared_ptr<DatabaseManager> db = boost::make_shared<DatabaseManager>(dir.file("archive.db"));

    Record Stored(long long id) {
        Record r;
        EXPECT_TRUE(db->SelectRecordById(id, &r)) << id;
        return r;
    }
    std::vector<local_arc::VideoFragmentIndexItem> Index(long long id) {
        const std::string bytes = kvtest::ReadFile(fm->GetFilePath(id, local_arc::FragmentIndexFileNameBuilder));
        std::vector<local_arc::VideoFragmentIndexItem> e(bytes.size() / 24);
        std::memcpy(e.data(), bytes.data(), e.size() * 24);
        return e;
    }
};

}  // namespace

TEST(FragmentRecovery, GivenOpenFragments_WhenProcessed_ThenGoodFramesAreCommittedAndBrokenOnesRemoved) {
    RecoveryFixture fx;
    FragmentBuilder beyond(*fx.fm, 1);
    beyond.Frame(1000, true).Frame(1040, false).Frame(1080, false).Beyond(1120);
    beyond.Write();
    beyond.WriteOpenRow(beyond.Row(1000));
    FragmentBuilder torn(*fx.fm, 2);
    torn.Frame(2000, true).Frame(2040, false);
    torn.Write(std::string(10, 'x'));
    FragmentBuilder empty(*fx.fm, 3);
    empty.Write();
    FragmentBuilder marked(*fx.fm, 4);
    marked.Frame(4000, true);
    marked.Write();
    for (const FragmentBuilder* b : {&beyond, &torn, &empty}) {
        Record r = b->Row(b->id * 1000);
        r.frameCount = 0;
        fx.db->BeginRecord(r);
    }
    Record m = marked.Row(4000);
    m.endTime = 4000;
    m.fragmentSize = 10;
    fx.db->BeginRecord(m);
    m.streamId = -1;
    fx.db->CommitRecord(m);

    local_arc::ProcessIncompleteFragments(fx.fm, fx.db);

    const Record one = fx.Stored(1);
    EXPECT_EQ(one.endTime, 1080);
    EXPECT_EQ(one.frameCount, 4);
    const auto index = fx.Index(1);
    ASSERT_EQ(index.size(), 4u);
    EXPECT_EQ(index[3].offset, beyond.data.size());
    EXPECT_EQ(one.fragmentSize, static_cast<int64_t>(beyond.data.size()) + index[3].size + 4 * 24);
    EXPECT_FALSE(fx.fm->IsExists(1, local_arc::CurrentFragmentFileNameBuilder));
    local_arc::VideoFragmentReader reader(fx.fm, one);
    std::string meta;
    EXPECT_TRUE(reader.GetMetaInfo(meta));

    EXPECT_EQ(fx.Index(2).size(), 3u);
    EXPECT_EQ(fx.Stored(2).frameCount, 3);
    for (long long gone : {3LL, 4LL}) {
        EXPECT_FALSE(fx.db->SelectRecordById(gone, nullptr)) << gone;
        EXPECT_FALSE(fx.fm->IsExists(gone, local_arc::FragmentFileNameBuilder)) << gone;
    }
}

TEST(FragmentRecovery, GivenACommittedRowReachingPastItsData_WhenChecked_ThenItIsCutToTheGoodEntries) {
    RecoveryFixture fx;
    FragmentBuilder b(*fx.fm, 1);
    b.Frame(1000, true).Frame(1040, false).Frame(1080, false).Frame(1120, false).Beyond(1160);
    b.Write();
    Record r = b.Row(1000);
    r.endTime = 1160;
    r.fragmentSize = 999;
    fx.db->BeginRecord(r);
    fx.db->CommitRecord(r);
    local_arc::CheckFragmentsConsistency(0, fx.fm, fx.db);
    const Record cut = fx.Stored(1);
    EXPECT_EQ(cut.frameCount, 4);
    EXPECT_EQ(cut.endTime, 1120);
    EXPECT_EQ(cut.fragmentSize, static_cast<int64_t>(b.data.size()) + 4 * 24);
}

TEST(DatabaseRebuild, GivenAnArchiveFolder_WhenRebuilt_ThenReadableFragmentsGetRowsAndTheRestIsKeptAside) {
    kvtest::TempDir dir;
    {
        auto archive = async_sqlite::AsyncSqliteRecStore::Create(archive_test::Settings(dir.path()));
        ASSERT_TRUE(archive);
        auto out = archive->GetWriter()->CreateFragment(1 << 16, 0, video_arch2::CodecInfo(8, 8, 25, 1, -1, 0, 0, 1));
        const unsigned char bytes[4] = {1, 2, 3, 4};
        for (int i = 0; i < 10; ++i)
            ASSERT_EQ(out->Write(video_arch2::ArchiveFrame(bytes, 4, video_arch2::kVideoFrameId, 5000 + 40 * i, i == 0)), 0);
    }
    auto fm = boost::make_shared<local_arc::FileManager>(dir.path());
    FragmentBuilder open(*fm, 5000);
    open.Frame(9000, true).Frame(9040, false);
    open.Write();
    open.WriteOpenRow(open.Row(9000));
    FragmentBuilder unreadable(*fm, 5001);
    unreadable.Frame(9500, false);
    unreadable.Write();
    kvtest::WriteFile(dir.file("archive.db"), "damaged");

    local_arc::RecoveryArchiveDb(dir.path());

    EXPECT_EQ(kvtest::ReadFile(dir.file("archive.db.orig")), "damaged");
    DatabaseManager db(dir.file("archive.db"));
    std::vector<Record> rows;
    db.SelectAllRecords(&rows);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, 1);
    EXPECT_EQ(rows[0].frameCount, 11);
    EXPECT_EQ(rows[1].id, 5000);
    EXPECT_EQ(rows[1].endTime, 9040);
    EXPECT_FALSE(fm->IsExists(5000, local_arc::CurrentFragmentFileNameBuilder));
    EXPECT_FALSE(fm->IsExists(5001, local_arc::FragmentFileNameBuilder));
    EXPECT_EQ(kvtest::ReadFile(dir.file("quarantine/5001_idx")), unreadable.IndexBytes());

    // An archive whose database lost its rows indexes its fragments again when opened.
    utils::Remove(dir.file("archive.db"));
    auto archive = async_sqlite::AsyncSqliteRecStore::Create(archive_test::Settings(dir.path()));
    ASSERT_TRUE(archive);
    archive->GetDatabaseManager()->SelectAllRecords(&rows);
    EXPECT_EQ(rows.size(), 2u);
    EXPECT_THROW(local_arc::RecoveryArchiveDb(dir.path()), std::runtime_error);  // the archive holds the folder
}

TEST(FormatVersions, GivenOlderArchives_WhenOpened_ThenEachStepRunsOnceInOrder) {
    kvtest::TempDir dir;
    auto fm = boost::make_shared<local_arc::FileManager>(dir.path());
    {
        sqlite3xx::Database raw(dir.file("archive.db"));
        raw.Exec("CREATE TABLE archive (id INTEGER PRIMARY KEY AUTOINCREMENT, streamType INTEGER, streamId INTEGER, "
                 "beginTime INTEGER, endTime INTEGER, newFragment INTEGER, fragmentSize INTEGER, frameCount INTEGER, "
                 "frameWidth INTEGER, frameHeight INTEGER, codecType INTEGER)");
        raw.Exec("CREATE TABLE version (version INTEGER); INSERT INTO version VALUES (1)");
        raw.Exec("INSERT INTO archive VALUES (1, 1, 7, 5, 3000, 1, 100, 3, 8, 8, 1)");
        raw.Exec("INSERT INTO archive VALUES (2, 1, 7, 6, 4000, 0, 100, 2, 8, 8, 1)");
    }
    FragmentBuilder three(*fm, 1, true);
    three.Frame(0, true).Frame(0, false).Frame(1000, false);
    three.Write();
    FragmentBuilder two(*fm, 2, true);
    two.Frame(0, true).Frame(500, false);
    two.Write();

    auto db = boost::make_shared<DatabaseManager>(dir.file("archive.db"));
    async_sqlite::ConvertArchiveToLatestVersion(db, fm);
    EXPECT_EQ(db->GetVersion(), 4);
    Record one, other;
    ASSERT_TRUE(db->SelectRecordById(1, &one));
    ASSERT_TRUE(db->SelectRecordById(2, &other));
    EXPECT_EQ(one.beginTime, 1000);
    EXPECT_EQ(other.beginTime, 6);
    EXPECT_EQ(one.quality, 0);
    EXPECT_EQ(one.streamCount, 1);
    const std::string index = kvtest::ReadFile(fm->GetFilePath(1, local_arc::FragmentIndexFileNameBuilder));
    for (int e = 0; e < 3; ++e) EXPECT_EQ(reinterpret_cast<const local_arc::VideoFragmentIndexItem*>(index.data())[e].timestamp, 1000);
    EXPECT_EQ(kvtest::ReadFile(fm->GetFilePath(2, local_arc::FragmentIndexFileNameBuilder)), two.IndexBytes());

    // A step that fails leaves the version of the last step that succeeded.
    db->UpdateVersion(2);
    EXPECT_THROW(async_sqlite::ConvertArchiveToLatestVersion(db, fm), std::runtime_error);
    EXPECT_EQ(db->GetVersion(), 2);
    db->UpdateVersion(5);
    try {
        async_sqlite::ConvertArchiveToLatestVersion(db, fm);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "incorrect archive version");
    }
    EXPECT_EQ(db->GetVersion(), 5);
}

TEST(FragmentRecovery, GivenACommittedFragmentWithoutMetaInfo_WhenChecked_ThenTheRecordIsAppended) {
    RecoveryFixture fx;
    FragmentBuilder legacy(*fx.fm, 1, true);
    legacy.Frame(1000, true, "abc").Frame(1040, false, "de");
    legacy.Write();
    Record r = legacy.Row(1000);
    r.endTime = 1040;
    r.fragmentSize = 5 + 48;
    fx.db->BeginRecord(r);
    fx.db->CommitRecord(r);
    local_arc::CheckFragmentsMetaInfo(fx.fm, fx.db);
    const Record after = fx.Stored(1);
    EXPECT_EQ(after.frameCount, 3);
    const auto index = fx.Index(1);
    ASSERT_EQ(index.size(), 3u);
    EXPECT_EQ(index[2].offset, 5u);
    EXPECT_EQ(after.fragmentSize, 5 + 48 + index[2].size + 24);
}

// What a kill leaves beside the rows: an open-fragment file whose closed
// row's removal of it was refused, files of an id with neither a row nor a
// data file, and an open fragment whose data ends in a frame the kill cut.
// The start removes the first two, cuts the third to its whole frames, and
// every row counts the bytes of its files.
TEST(FragmentRecovery, GivenFilesNoRowHolds_WhenTheArchiveStarts_ThenTheyGoAndEachRowCountsItsFilesBytes) {
    RecoveryFixture fx;
    FragmentBuilder closed(*fx.fm, 1);
    closed.Frame(1000, true).Frame(1040, false);
    closed.Write();
    Record c = closed.Row(1000);
    c.endTime = 1040;
    c.fragmentSize = static_cast<int64_t>(closed.data.size()) + 2 * 24;
    fx.db->BeginRecord(c);
    fx.db->CommitRecord(c);
    closed.WriteOpenRow(c);
    FragmentBuilder orphan(*fx.fm, 2);
    orphan.Frame(2000, true);
    orphan.Write();
    orphan.WriteOpenRow(orphan.Row(2000));
    utils::Remove(fx.fm->GetFilePath(2, local_arc::FragmentFileNameBuilder));
    FragmentBuilder cut(*fx.fm, 3);
    cut.Frame(3000, true).Frame(3040, false);
    cut.Write();
    kvtest::WriteFile(fx.fm->GetFilePath(3, local_arc::FragmentFileNameBuilder), cut.data + "half a frame");
    Record open = cut.Row(3000);
    open.frameCount = 0;
    fx.db->BeginRecord(open);

    local_arc::ProcessIncompleteFragments(fx.fm, fx.db);
    local_arc::RecoverFragmentsWithoutRows(fx.fm, fx.db, 0);

    EXPECT_FALSE(fx.fm->IsExists(1, local_arc::CurrentFragmentFileNameBuilder));
    EXPECT_TRUE(fx.fm->IsExists(1, local_arc::FragmentFileNameBuilder));
    EXPECT_FALSE(fx.fm->IsExists(2, local_arc::FragmentIndexFileNameBuilder));
    EXPECT_FALSE(fx.fm->IsExists(2, local_arc::CurrentFragmentFileNameBuilder));
    EXPECT_FALSE(fx.db->SelectRecordById(2, nullptr));
    const Record three = fx.Stored(3);
    EXPECT_EQ(three.frameCount, 3) << "its two frames and its description";
    EXPECT_EQ(three.endTime, 3040);
    for (const Record& r : {fx.Stored(1), three}) {
        const int64_t bytes =
            static_cast<int64_t>(kvtest::ReadFile(fx.fm->GetFilePath(r.id, local_arc::FragmentFileNameBuilder)).size() +
                                 kvtest::ReadFile(fx.fm->GetFilePath(r.id, local_arc::FragmentIndexFileNameBuilder)).size());
        EXPECT_EQ(bytes, r.fragmentSize) << r.id;
    }
}

