#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include <boost/make_shared.hpp>

#include <kvtest/log_capture.h>
#include <local_arc/database_manager.h>
#include <local_arc/file_manager.h>

#include "legacy_util.h"
#include "video_archive/convert_archive.h"

using namespace legacy_test;
typedef local_arc::DatabaseManager::Record Record;

namespace {

const char* const kColumnsV1 =
    "id INTEGER PRIMARY KEY AUTOINCREMENT, streamType INTEGER, streamId INTEGER, beginTime INTEGER, endTime "
    "INTEGER, newFragment INTEGER, fragmentSize INTEGER, frameCount INTEGER, frameWidth INTEGER, frameHeight "
    "INTEGER, codecType INTEGER";
const char* const kAudioColumns = ", audioCodecType INTEGER, audioSampleRate INTEGER, audioChannels INTEGER";

// An archive database of an older format, made with the sqlite3 program, with rows 1 and 2 (begin 900).
void MakeOldDatabase(const std::string& path, int version, const std::string& extraColumns = "") {
    const std::string columns = std::string(kColumnsV1) + (version >= 3 ? kAudioColumns : "") + extraColumns;
    const std::string sql = "CREATE TABLE archive (" + columns + "); CREATE TABLE version (version INTEGER); " +
                            "INSERT INTO version VALUES (" + std::to_string(version) + "); " +
                            "INSERT INTO archive (id, streamType, streamId, beginTime, endTime, newFragment, "
                            "fragmentSize, frameCount, frameWidth, frameHeight, codecType) VALUES "
                            "(1, 2, 7, 900, 5000, 1, 100, 3, 640, 480, 1), (2, 2, 7, 900, 6000, 0, 100, 3, 640, 480, 1);";
    ASSERT_EQ(RunShell("sqlite3 '" + path + "' '" + sql + "'"), 0);
}

std::vector<int64_t> HeaderTimes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char h[72];
    in.read(reinterpret_cast<char*>(h), 72);
    std::vector<int64_t> v;
    for (int off : {8, 32, 56}) {
        int64_t t;
        std::memcpy(&t, h + off, 8);
        v.push_back(t);
    }
    return v;
}

std::vector<Record> Rows(local_arc::DatabaseManager& db) {
    std::vector<Record> rows;
    db.SelectAllRecords(&rows);
    return rows;
}

}  // namespace

TEST(LegacyConvert, GivenOlderFormats_WhenConverted_ThenEachReachesTheCurrentOne) {
    for (int version : {1, 2, 3}) {
        SCOPED_TRACE(version);
        kvtest::TempDir dir;
        MakeOldDatabase(dir.file("archive.db"), version);
        // Row 1 has a version-1 index header (begin 1000 at 56, 900 at 8 and 32);
        // row 2's index is too short to hold one and stays as it is.
        ASSERT_EQ(::mkdir(dir.file("0").c_str(), 0700), 0);
        {
            unsigned char h[72] = {};
            const int64_t old = 900, begin = 1000;
            std::memcpy(h + 8, &old, 8);
            std::memcpy(h + 32, &old, 8);
            std::memcpy(h + 56, &begin, 8);
            std::ofstream(dir.file("0/1_idx"), std::ios::binary).write(reinterpret_cast<char*>(h), 72);
            std::ofstream(dir.file("0/2_idx"), std::ios::binary).write(reinterpret_cast<char*>(h), 40);
        }
        auto db = boost::make_shared<local_arc::DatabaseManager>(dir.file("archive.db"));
        auto fm = boost::make_shared<local_arc::FileManager>(dir.path());
        kvtest::LogCapture log({"RecStore"});
        ConvertArchiveToLatestVersion(db, fm);
        EXPECT_EQ(db->GetVersion(), 4);
        EXPECT_TRUE(log.Has("Archive version: " + std::to_string(version) + " (library version: 4)"));
        EXPECT_TRUE(log.Has("Converting archive from version 3 to 4"));
        const std::vector<Record> rows = Rows(*db);
        ASSERT_EQ(rows.size(), 2u);
        const int64_t expectedBegin = version == 1 ? 1000 : 900;
        EXPECT_EQ(rows[0].beginTime, expectedBegin);
        EXPECT_EQ(HeaderTimes(dir.file("0/1_idx")),
                  (std::vector<int64_t>{expectedBegin, expectedBegin, 1000}));
        EXPECT_EQ(rows[1].beginTime, 900);
        for (const Record& r : rows) {
            EXPECT_EQ(r.quality, 0);
            EXPECT_EQ(r.streamCount, 1);
            EXPECT_EQ(r.audioCodecType, -1) << "an unfilled column keeps the row default";
        }
        // Current: one line, nothing else.
        ConvertArchiveToLatestVersion(db, fm);
        EXPECT_EQ(db->GetVersion(), 4);
    }
}

TEST(LegacyConvert, GivenAStepThatFails_WhenConvertedAgainAfterTheFix_ThenItResumesThere) {
    kvtest::TempDir dir;
    MakeOldDatabase(dir.file("archive.db"), 2, ", quality INTEGER");
    {
        auto db = boost::make_shared<local_arc::DatabaseManager>(dir.file("archive.db"));
        auto fm = boost::make_shared<local_arc::FileManager>(dir.path());
        try {
            ConvertArchiveToLatestVersion(db, fm);
            FAIL() << "a column that exists must stop the upgrade";
        } catch (const ConvertArchiveError& e) {
            EXPECT_EQ(std::string(e.what()).find("archive convertation error: "), 0u) << e.what();
        }
        EXPECT_EQ(db->GetVersion(), 3) << "the finished step stays, the failed one is undone";
    }
    // Through the archive: refused while broken, upgraded once mended.
    boost::shared_ptr<RecStore> store;
    EXPECT_EQ(Sqlite::RecStoreCreateInstance(Settings(dir.path()), store), -1);
    ASSERT_EQ(RunShell("sqlite3 '" + dir.file("archive.db") + "' 'ALTER TABLE archive DROP COLUMN quality;'"), 0);
    RecStoreSettings s = Settings(dir.path());
    s.timeshift = 0;
    ASSERT_EQ(Sqlite::RecStoreCreateInstance(s, store), 0);
    store.reset();
    local_arc::DatabaseManager db(dir.file("archive.db"));
    EXPECT_EQ(db.GetVersion(), 4);
}
