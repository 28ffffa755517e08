#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <memory>
#include <thread>

#include <boost/make_shared.hpp>
#include <kvtest/log_capture.h>
#include <sqlite3xx/sqlite3xx.h>
#include <utils/time.h>

#include "archive_util.h"
#include "h264_clip.h"

using namespace archive_test;

namespace {

const int kStream = 1 << 16;
const int64_t kT0 = 1700000000000LL;

boost::shared_ptr<async_sqlite::AsyncSqliteRecStore> Open(const RecStoreSettings& s) {
    return async_sqlite::AsyncSqliteRecStore::Create(s);
}

// Writes clip frame i at t0 + 40 ms steps; what the write returned.
video_arch2::Error WriteClipFrame(video_arch2::AbstractOutputStream& out, int64_t t0, size_t i) {
    const H264Clip& clip = H264Clip::Get();
    const std::string& f = clip.frames[i % clip.frames.size()];
    return out.Write(video_arch2::ArchiveFrame(reinterpret_cast<const unsigned char*>(f.data()),
                                               static_cast<uint32_t>(f.size()), video_arch2::kVideoFrameId,
                                               t0 + 40 * static_cast<int64_t>(i), clip.keys[i % clip.frames.size()]));
}

// Writes clip frames [from, to) at t0 + 40 ms steps.
void WriteClip(video_arch2::AbstractOutputStream& out, int64_t t0, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) ASSERT_EQ(WriteClipFrame(out, t0, i), 0);
}

boost::shared_ptr<video_arch2::AbstractOutputStream> NewStream(video_arch2::AbstractRecStore& a, int stream = kStream) {
    return a.GetWriter()->CreateFragment(stream, 0, video_arch2::CodecInfo(320, 240, 25, 1, -1, 0, 0, 1));
}

std::vector<local_arc::DatabaseManager::Record> AllRows(async_sqlite::AsyncSqliteRecStore& a) {
    std::vector<local_arc::DatabaseManager::Record> rows;
    a.GetDatabaseManager()->SelectAllRecords(&rows);
    return rows;
}

// Whether another opener could take the lock file at path now (flock is
// held per open file, so this process's own archive counts as another).
bool LockIsFree(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
    if (fd < 0) return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// Bytes of the fragment files (data, index, set-up blob) under root, as the disk has them.
int64_t FragmentBytesOnDisk(const std::string& root) {
    int64_t bytes = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() && name.find("archive.") != 0 && name.back() != '~') bytes += e.file_size();
    }
    return bytes;
}

// An archive of fragments of 1 s at most in the folder root, made first.
boost::shared_ptr<async_sqlite::AsyncSqliteRecStore> OpenInNewFolder(const std::string& root) {
    std::filesystem::create_directory(root);
    return Open(Settings(root, 1));
}

// Sum of the fragmentSize of the rows in root's database.
int64_t RowBytes(const std::string& root) {
    local_arc::DatabaseManager db(root + "/archive.db");
    std::vector<local_arc::DatabaseManager::Record> rows;
    db.SelectAllRecords(&rows);
    int64_t bytes = 0;
    for (const auto& r : rows) bytes += r.fragmentSize;
    return bytes;
}

}  // namespace

TEST(AsyncSqliteArchive, GivenRealH264_WhenWrittenSearchedAndPlayed_ThenEveryFrameComesBackExactly) {
    kvtest::TempDir dir;
    const H264Clip& clip = H264Clip::Get();
    {
        auto archive = Open(Settings(dir.path(), 2));
        ASSERT_TRUE(archive);
        auto out = NewStream(*archive);
        ASSERT_TRUE(out);
        WriteClip(*out, kT0, 0, clip.frames.size());
    }
    // Reopened: every row task of the first run reached the database.
    auto archive = Open(Settings(dir.path(), 2));
    ASSERT_TRUE(archive);
    int code = -1;
    auto records = FindRecords(*archive, kStream, kT0, kT0 + 3600000, &code);
    ASSERT_EQ(code, 0);
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records.front()->beginTime, kT0);
    EXPECT_EQ(records.back()->endTime, kT0 + 40 * static_cast<int64_t>(clip.frames.size() - 1));

    std::vector<PlayedFrame> played;
    for (const auto& r : records) {
        Player player;
        ASSERT_EQ(PlayFrom(*archive, kStream, r->beginTime, &player), video_arch2::kEndOfStream);
        ASSERT_EQ(player.infos.size(), 1u);
        EXPECT_EQ(player.infos[0].codec.width, 320);
        played.insert(played.end(), player.frames.begin(), player.frames.end());
    }
    ASSERT_EQ(played.size(), clip.frames.size());
    std::string joined;
    for (size_t i = 0; i < played.size(); ++i) {
        EXPECT_EQ(played[i].data, clip.frames[i]) << i;
        EXPECT_EQ(played[i].time, kT0 + 40 * static_cast<int64_t>(i));
        EXPECT_EQ(played[i].key, clip.keys[i]);
        EXPECT_EQ(played[i].id, 0);
        joined += played[i].data;
    }
    std::string original;
    for (const std::string& f : clip.frames) original += f;
    kvtest::WriteFile(dir.file("in.h264"), original);
    kvtest::WriteFile(dir.file("out.h264"), joined);
    const std::vector<std::string> in = FrameMd5(dir.file("in.h264"));
    EXPECT_EQ(in.size(), clip.frames.size());
    EXPECT_EQ(FrameMd5(dir.file("out.h264")), in);
}

// Pictures shown out of decoding order keep how much later they are shown;
// a frame without it (as every frame of older records) plays with none.
TEST(AsyncSqliteArchive, GivenFramesShownLaterThanDecoded_WhenPlayed_ThenEachComesBackWithItsDelay) {
    kvtest::TempDir dir;
    const H264Clip& clip = H264Clip::Get();
    const int32_t delays[] = {80, 0, 160, -40, 0x7FFFFFFF, INT32_MIN, 40, 0};
    const size_t count = std::min<size_t>(clip.frames.size(), 40);
    auto archive = Open(Settings(dir.path()));
    ASSERT_TRUE(archive);
    {
        auto out = NewStream(*archive);
        ASSERT_TRUE(out);
        for (size_t i = 0; i < count; ++i) {
            const std::string& f = clip.frames[i];
            video_arch2::ArchiveFrame frame(reinterpret_cast<const unsigned char*>(f.data()),
                                            static_cast<uint32_t>(f.size()), video_arch2::kVideoFrameId,
                                            kT0 + 40 * static_cast<int64_t>(i), clip.keys[i]);
            frame.composition = delays[i % 8];
            ASSERT_EQ(out->Write(frame), 0);
        }
    }
    ASSERT_TRUE(kvtest::WaitUntil([&] { return AllRows(*archive).size() == 1; }));
    Player player;
    ASSERT_EQ(PlayFrom(*archive, kStream, kT0, &player), video_arch2::kEndOfStream);
    ASSERT_EQ(player.frames.size(), count);
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(player.frames[i].data, clip.frames[i]) << i;
        EXPECT_EQ(player.frames[i].time, kT0 + 40 * static_cast<int64_t>(i)) << i;
        EXPECT_EQ(player.frames[i].composition, delays[i % 8]) << i;
    }
}

// A camera that sends only sound: its sound begins and times the record,
// which plays back whole.
TEST(AsyncSqliteArchive, GivenAFragmentWithoutVideo_WhenItsSoundIsWritten_ThenTheSoundTimesAndPlaysTheRecord) {
    kvtest::TempDir dir;
    auto archive = Open(Settings(dir.path()));
    ASSERT_TRUE(archive);
    const std::string sound(160, '\x55');  // 20 ms of A-law
    const int count = 250;
    {
        auto out = archive->GetWriter()->CreateFragment(kStream, 0, video_arch2::CodecInfo(0, 0, 0, -1, 1, 8000, 1, 1));
        ASSERT_TRUE(out);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(out->Write(video_arch2::ArchiveFrame(reinterpret_cast<const unsigned char*>(sound.data()),
                                                           static_cast<uint32_t>(sound.size()),
                                                           video_arch2::kAudioFrameId, kT0 + 20 * i, true)),
                      0);
    }
    ASSERT_TRUE(kvtest::WaitUntil([&] { return AllRows(*archive).size() == 1; }));
    int code = -1;
    auto records = FindRecords(*archive, kStream, kT0, kT0 + 3600000, &code);
    ASSERT_EQ(code, 0);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->beginTime, kT0);
    EXPECT_EQ(records[0]->endTime, kT0 + 20 * (count - 1));
    Player player;
    ASSERT_EQ(PlayFrom(*archive, kStream, kT0, &player), video_arch2::kEndOfStream);
    ASSERT_EQ(player.frames.size(), size_t(count));
    EXPECT_EQ(player.frames.back().time, kT0 + 20 * (count - 1));
    EXPECT_EQ(player.frames.back().id, 1);
}

TEST(AsyncSqliteArchive, GivenAStartInsideAFragment_WhenPlayed_ThenItStartsAtThePreviousKeyFrame) {
    kvtest::TempDir dir;
    auto archive = Open(Settings(dir.path()));
    ASSERT_TRUE(archive);
    {
        auto out = NewStream(*archive);
        WriteClip(*out, kT0, 0, 60);
    }
    ASSERT_TRUE(kvtest::WaitUntil([&] { return AllRows(*archive).size() == 1; }));
    Player player;
    EXPECT_EQ(PlayFrom(*archive, kStream, kT0 + 1500, &player), video_arch2::kEndOfStream);
    ASSERT_EQ(player.frames.size(), 35u);
    EXPECT_EQ(player.frames.front().time, kT0 + 1000);
    EXPECT_TRUE(player.frames.front().key);

    Player outside;
    EXPECT_EQ(PlayFrom(*archive, kStream, kT0 + 60000, &outside), video_arch2::kFailed);
    EXPECT_TRUE(outside.frames.empty());
}

TEST(AsyncSqliteArchive, GivenBadRootsOrAFolderInUse_WhenOpened_ThenCreationFailsAndNothingIsTouched) {
    kvtest::TempDir dir;
    auto first = Open(Settings(dir.path()));
    ASSERT_TRUE(first);
    for (const std::string& root : {std::string(), std::string("relative/arch"), dir.file("missing/deeper"),
                                    dir.path(), dir.path() + "/."}) {
        int err = 0;
        EXPECT_FALSE(video_arch2::CreateRecStoreInstance("async-sqlite", Settings(root), &err)) << root;
        EXPECT_EQ(err, 14) << root;
    }
    first.reset();

    // A database that is not SQLite, or from a future version, stays as it is.
    kvtest::TempDir other;
    kvtest::WriteFile(other.file("archive.db"), std::string(4096, 'x'));
    EXPECT_FALSE(Open(Settings(other.path())));
    EXPECT_EQ(kvtest::ReadFile(other.file("archive.db")), std::string(4096, 'x'));

    kvtest::TempDir future;
    {
        local_arc::DatabaseManager db(future.file("archive.db"));
        db.UpdateVersion(5);
    }
    EXPECT_FALSE(Open(Settings(future.path())));
    EXPECT_EQ(local_arc::DatabaseManager(future.file("archive.db")).GetVersion(), 5);
}

TEST(AsyncSqliteArchive, GivenTheWallClockSteppedAYearAhead_WhenTimeCleanupRuns_ThenNothingIsDeleted) {
    kvtest::TempDir dir;
    RecStoreSettings s = Settings(dir.path());
    s.timeLimitHours = 1;
    auto archive = Open(s);
    ASSERT_TRUE(archive);
    auto out = NewStream(*archive);
    const int64_t now = utils::GetLocalTimeInMs();
    WriteClip(*out, now - 20000, 0, 100);
    struct ShiftedClock {
        ShiftedClock() { utils::SetWallClockShiftForTests(365LL * 24 * 3600000); }
        ~ShiftedClock() { utils::SetWallClockShiftForTests(0); }
    } yearAhead;
    WriteClip(*out, utils::GetLocalTimeInMs(), 0, 10);
    out.reset();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return AllRows(*archive).size() == 2; }));
    archive->ProcessCleanupTime(boost::shared_ptr<utils::mbus::Msg>());
    EXPECT_EQ(AllRows(*archive).size(), 2u);
}

TEST(AsyncSqliteArchive, GivenALockedDatabase_WhenFragmentsCommit_ThenTheArchiveIsDegradedAndCatchesUp) {
    kvtest::TempDir dir;
    auto archive = Open(Settings(dir.path()));
    ASSERT_TRUE(archive);
    {
        sqlite3xx::Database blocker(dir.file("archive.db"));
        blocker.Exec("BEGIN EXCLUSIVE");
        {
            auto out = NewStream(*archive);
            WriteClip(*out, kT0, 0, 30);
        }
        EXPECT_TRUE(kvtest::WaitUntil([&] { return archive->GetStatus().degraded; }));
        blocker.Exec("ROLLBACK");
    }
    EXPECT_TRUE(kvtest::WaitUntil([&] {
        auto rows = AllRows(*archive);
        return !archive->GetStatus().degraded && rows.size() == 1 && rows[0].frameCount == 31;
    }));
}

// Another connection holds the database while fragments commit: for a
// moment (a read of the same file, as the server's own start line makes,
// holds the writer back until it ends), which the journal is not told of;
// or for long, which it is, with what to do, and then that it works again.
// Either way every row lands.
TEST(AsyncSqliteArchive, GivenALockHeldBrieflyOrLong_ThenOnlyTheLongOneIsSaidAndEveryRowLands) {
    const struct Case {
        const char* what;
        std::chrono::milliseconds held;
        bool said;
    } cases[] = {{"a moment", std::chrono::milliseconds(400), false}, {"long", std::chrono::milliseconds(3500), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::TempDir dir;
        auto archive = Open(Settings(dir.path()));
        ASSERT_TRUE(archive);
        kvtest::LogCapture log({"archive"});
        {
            sqlite3xx::Database blocker(dir.file("archive.db"));
            blocker.Exec("BEGIN EXCLUSIVE");
            const auto locked = std::chrono::steady_clock::now();
            {
                auto out = NewStream(*archive);
                WriteClip(*out, kT0, 0, 30);
            }
            ASSERT_TRUE(kvtest::WaitUntil([&] { return archive->GetStatus().degraded; }));
            std::this_thread::sleep_until(locked + c.held);  // how long the lock is held is the case
            blocker.Exec("ROLLBACK");
        }
        EXPECT_TRUE(kvtest::WaitUntil([&] {
            auto rows = AllRows(*archive);
            return !archive->GetStatus().degraded && rows.size() == 1 && rows[0].frameCount == 31;
        }));
        const auto said = log.Lines(orvlog::Error);
        if (!c.said) {
            EXPECT_EQ(0u, said.size()) << ::testing::PrintToString(log.Lines());
            EXPECT_FALSE(log.Contains("works again")) << ::testing::PrintToString(log.Lines());
            continue;
        }
        ASSERT_EQ(1u, said.size()) << ::testing::PrintToString(log.Lines());
        EXPECT_NE(std::string::npos, said[0].find("database is locked; another program holds the database: stop it"))
            << said[0];
        EXPECT_NE(std::string::npos, said[0].find(" in " + dir.path())) << said[0];
        EXPECT_TRUE(kvtest::WaitUntil([&] { return log.Contains("works again"); }))
            << ::testing::PrintToString(log.Lines());
    }
}

// A size clean-up that meets the archive's folder moved away: the folder is
// made again by the next record, so this is a warning, not an error for the
// journal.
TEST(AsyncSqliteArchive, GivenTheFolderMovedAway_WhenTheSizeCleanupRuns_ThenItWarnsThatTheFolderIsGone) {
    kvtest::TempDir dir;
    const std::string root = dir.file("arc");
    ASSERT_EQ(0, ::mkdir(root.c_str(), 0755));
    auto archive = Open(Settings(root));
    ASSERT_TRUE(archive);
    kvtest::LogCapture log({"archive"});
    ASSERT_EQ(0, ::rename(root.c_str(), dir.file("moved").c_str()));
    archive->ProcessCleanupSize(boost::shared_ptr<utils::mbus::Msg>());
    EXPECT_EQ(0u, log.Lines(orvlog::Severity(orvlog::Error | orvlog::Fatal)).size())
        << ::testing::PrintToString(log.Lines());
    EXPECT_TRUE(log.Contains("cannot read the free space of the disk of archive " + root +
                             ": the folder is gone (moved or removed)"))
        << ::testing::PrintToString(log.Lines());
}

TEST(AsyncSqliteArchive, GivenFilesOfTheNextIdOnDisk_WhenAFragmentBegins_ThenTheIdIsSkippedAndTheFilesKept) {
    kvtest::TempDir dir;
    auto archive = Open(Settings(dir.path()));
    ASSERT_TRUE(archive);
    const long long next = archive->GetDataQueue()->nextId;
    ::mkdir(archive->GetFileManager()->GetFileDir(next).c_str(), 0770);
    const std::string planted = archive->GetFileManager()->GetFilePath(next, local_arc::FragmentFileNameBuilder);
    kvtest::WriteFile(planted, "someone else's recording");
    {
        auto out = NewStream(*archive);
        WriteClip(*out, kT0, 0, 30);
    }
    ASSERT_TRUE(kvtest::WaitUntil([&] { return AllRows(*archive).size() == 1; }));
    EXPECT_EQ(AllRows(*archive)[0].id, next + 1);
    EXPECT_EQ(kvtest::ReadFile(planted), "someone else's recording");
}

TEST(AsyncSqliteArchive, GivenSearches_WhenRefusedCancelledOrOrphaned_ThenTheStopCodeSaysSo) {
    kvtest::TempDir dir;
    auto archive = Open(Settings(dir.path()));
    ASSERT_TRUE(archive);
    {
        auto out = NewStream(*archive);
        WriteClip(*out, kT0, 0, 30);
    }
    ASSERT_TRUE(kvtest::WaitUntil([&] { return AllRows(*archive).size() == 1; }));
    auto reader = archive->GetReader();

    auto days = boost::make_shared<Finder>();
    reader->FindRecordsDays(kStream, 0, kT0, kT0 + 1000, 7, days, 0);
    EXPECT_EQ(days->Wait(), 0);
    EXPECT_EQ(days->records.size(), 1u);

    auto byTime = boost::make_shared<Finder>();
    reader->FindRecordsByTime(kStream, 0, kT0 + 500, -1, 0, byTime, 0);
    EXPECT_EQ(byTime->Wait(), 0);
    EXPECT_EQ(byTime->records.size(), 1u);

    auto refusing = boost::make_shared<Finder>();
    refusing->accept = false;
    reader->FindRecordsByTime(kStream, 0, kT0, kT0 + 1000, 0, refusing, 0);
    EXPECT_EQ(refusing->Wait(), 14);

    auto cancelled = boost::make_shared<Finder>();
    auto task = reader->FindRecordsByTime(kStream, 0, kT0, kT0 + 1000, 0, cancelled, 0);
    task->Cancel();
    task->Stop();
    EXPECT_TRUE(cancelled->code == 1 || cancelled->code == 0);  // the query may finish before the cancel
    EXPECT_TRUE(cancelled->code == 0 || cancelled->results == 0);

    // Searches that reported hold the archive no more: dropping it closes it
    // here, and frees the folder, rather than later on a search thread.
    boost::weak_ptr<async_sqlite::AsyncSqliteRecStore> gone = archive;
    archive.reset();
    ASSERT_TRUE(gone.expired());
    auto orphan = boost::make_shared<Finder>();
    reader->FindRecordsByTime(kStream, 0, kT0, kT0 + 1000, 0, orphan, 0);
    EXPECT_EQ(orphan->Wait(), 14);
    auto again = Open(Settings(dir.path()));
    ASSERT_TRUE(again);
    Player player;
    EXPECT_EQ(PlayFrom(*again, kStream, kT0, &player), video_arch2::kEndOfStream);
}

TEST(AsyncSqliteArchive, GivenOtherFrameKindsAndEndMarkers_WhenWritten_ThenOnlyMediaIsStored) {
    kvtest::TempDir dir;
    auto archive = Open(Settings(dir.path()));
    ASSERT_TRUE(archive);
    auto out = NewStream(*archive);
    const unsigned char bytes[3] = {1, 2, 3};
    for (int id : {2, -1})
        EXPECT_EQ(out->Write(video_arch2::ArchiveFrame(bytes, 3, static_cast<video_arch2::ArchiveFrameId>(id), kT0, true)), 0);
    EXPECT_EQ(out->Write(video_arch2::ArchiveFrame(bytes, 3, video_arch2::kVideoFrameId, kT0, false)), 0);
    EXPECT_FALSE(utils::Remove(dir.file("0/1")));  // nothing was written yet
    EXPECT_EQ(out->SetFragmentEnd(0), 0);
    EXPECT_EQ(out->SetFragmentEnd(4294967295u), 0);  // clears it again
    WriteClip(*out, kT0, 0, 10);
    out.reset();
    ASSERT_TRUE(kvtest::WaitUntil([&] { return AllRows(*archive).size() == 1; }));
    EXPECT_EQ(AllRows(*archive)[0].streamId, kStream);
    EXPECT_EQ(AllRows(*archive)[0].frameCount, 11);
}

// A folder moved away while recording: its own cause, made again by the next
// write, and "works again" only once a frame is written into it.
TEST(AsyncSqliteArchive, GivenTheFolderMovedAway_WhenRecording_ThenTheCauseNamesItAndTheFolderIsMadeAgain) {
    kvtest::TempDir dir;
    const std::string root = dir.file("arc");
    std::filesystem::create_directory(root);
    auto archive = Open(Settings(root, 1));
    ASSERT_TRUE(archive);
    auto out = NewStream(*archive);
    const unsigned char bytes[16] = {0, 0, 0, 1, 0x65, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    auto write = [&](int i) {
        return out->Write(video_arch2::ArchiveFrame(bytes, sizeof bytes, video_arch2::kVideoFrameId, kT0 + 40 * i,
                                                    i % 10 == 0)) == 0;
    };
    int i = 0;
    for (; i < 31; ++i) ASSERT_TRUE(write(i)) << i;
    EXPECT_EQ("", archive->WriteFault());
    // The first fragment, closed by the key frame 30, and the second have
    // their rows in the database that moves: no row is pending to fail and
    // make the folder again before a frame finds it gone.
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] { return !AllRows(*archive).empty() && archive->GetDatabaseManager()->GetLastRowId() == 2; }));
    ASSERT_EQ(0, ::rename(root.c_str(), dir.file("moved").c_str()));
    EXPECT_NE(std::string::npos, archive->WriteFault().find("the archive folder " + root + " is gone"))
        << archive->WriteFault();

    kvtest::LogCapture log({"archive"});
    // The open fragment goes on in the moved folder until the next begins.
    // The first write to find the folder gone makes it again: the frame that
    // begins the next fragment, or, when the database's own write of the
    // closing fragment's row comes first, that one, and then no frame fails.
    for (; i < 200 && write(i); ++i) {
    }
    EXPECT_TRUE(log.Contains("was gone (moved or removed): made again")) << ::testing::PrintToString(log.Lines());
    EXPECT_TRUE(std::filesystem::is_directory(root));
    if (i == 200) {
        EXPECT_TRUE(kvtest::WaitUntil([&] { return archive->WriteFault().empty(); })) << archive->WriteFault();
        return;
    }
    EXPECT_NE(std::string::npos, archive->WriteFault().find("was gone (moved or removed)")) << archive->WriteFault();
    // The pictures up to the next key frame are left out: nothing is written,
    // and nothing is said to work again.
    for (++i; i % 10 != 0; ++i) EXPECT_TRUE(write(i)) << i;
    EXPECT_FALSE(log.Contains("works again")) << ::testing::PrintToString(log.Lines());
    EXPECT_FALSE(archive->WriteFault().empty());
    // The key frame begins a fragment in the folder made again.
    EXPECT_TRUE(write(i));
    EXPECT_TRUE(log.Contains("writing works again after 1 failed frames")) << ::testing::PrintToString(log.Lines());
    // The frames' cause is over.
    EXPECT_EQ(std::string::npos, archive->WriteFault().find("folder")) << archive->WriteFault();

    // The database is opened again in the folder made again, with its tables:
    // the rows written from then on are there, the status is whole once they
    // are, and the moved folder keeps the rows of before.
    const int64_t again = kT0 + 40 * i;
    for (int n = 0; n < 15; ++n) ASSERT_TRUE(write(++i)) << i;
    out.reset();
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        const auto rows = AllRows(*archive);
        return !rows.empty() && rows.back().beginTime == again && archive->WriteFault().empty();
    })) << archive->WriteFault() << ::testing::PrintToString(log.Lines());
    EXPECT_TRUE(log.Contains("was moved, removed or replaced: opened again at its path"))
        << ::testing::PrintToString(log.Lines());
    EXPECT_TRUE(log.Contains("works again")) << ::testing::PrintToString(log.Lines());
    for (const auto& row : AllRows(*archive)) EXPECT_GE(row.beginTime, again) << row.id;
    local_arc::DatabaseManager moved(dir.file("moved/archive.db"));
    std::vector<local_arc::DatabaseManager::Record> before;
    moved.SelectAllRecords(&before);
    ASSERT_FALSE(before.empty());
    for (const auto& row : before) EXPECT_LT(row.beginTime, again) << row.id;
    // The lock follows the folder: held in the one made again, let go in the moved one.
    EXPECT_FALSE(LockIsFree(root + "/archive.lock"));
    EXPECT_TRUE(LockIsFree(dir.file("moved/archive.lock")));
    EXPECT_TRUE(log.Contains("is taken in the folder made again")) << ::testing::PrintToString(log.Lines());
    // Found again by a search of the archive opened anew.
    archive.reset();
    auto reopened = Open(Settings(root, 1));
    ASSERT_TRUE(reopened);
    const auto rows = AllRows(*reopened);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(again, rows.back().beginTime);
}

// archive.db removed while recording: the database made anew takes in the
// closed fragments of the folder (listed, counted, removable as before);
// the fragment open then gets its row from its commit; the lock stays.
TEST(AsyncSqliteArchive, GivenTheDatabaseRemoved_WhenRecording_ThenTheFragmentsInTheFolderAreTakenInAndCounted) {
    kvtest::TempDir dir;
    auto archive = Open(Settings(dir.path(), 1));
    ASSERT_TRUE(archive);
    auto out = NewStream(*archive);
    // Fragments of 1 s (a key frame each second, 1 s the longest): six closed, one open.
    WriteClip(*out, kT0, 0, 160);
    ASSERT_TRUE(kvtest::WaitUntil([&] { return AllRows(*archive).size() == 6; }));
    const auto before = AllRows(*archive);
    const int64_t beforeBytes = archive->GetTotalSize();
    // Heard from before the removal: a row of the open fragment may meet the
    // removed file, and the archive mend it, before the next picture is
    // written.
    kvtest::LogCapture log({"archive"});
    ASSERT_EQ(0, ::unlink(dir.file("archive.db").c_str()));

    WriteClip(*out, kT0, 160, 260);
    out.reset();
    const int64_t last = kT0 + 40 * 259;
    // The mend says what it took in once its rows are written: when the
    // queue came to the removal late, they include the last fragment's.
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        const auto rows = AllRows(*archive);
        return !rows.empty() && rows.back().endTime == last && archive->WriteFault().empty() &&
               log.Contains("archive.db made anew takes in the ");
    })) << ::testing::PrintToString(log.Lines());
    // At least those closed before the removal; those closed since are
    // taken in too when their rows were still queued.
    EXPECT_EQ(1u, log.Count("archive.db made anew takes in the ")) << ::testing::PrintToString(log.Lines());
    EXPECT_TRUE(log.Contains(" closed fragments found in " + dir.path())) << ::testing::PrintToString(log.Lines());
    // Mended by the archive itself ("attempt to write a readonly database"
    // of the removed file included): no error for the journal.
    EXPECT_EQ(0u, log.Lines(orvlog::Severity(orvlog::Error | orvlog::Fatal)).size())
        << ::testing::PrintToString(log.Lines(orvlog::Error));
    EXPECT_FALSE(log.Contains("readonly database")) << ::testing::PrintToString(log.Lines());
    const auto rows = AllRows(*archive);
    ASSERT_GT(rows.size(), before.size() + 2);
    for (size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(before[i].id, rows[i].id);
        EXPECT_EQ(before[i].beginTime, rows[i].beginTime);
        EXPECT_EQ(before[i].endTime, rows[i].endTime);
        EXPECT_EQ(before[i].frameCount, rows[i].frameCount);
        EXPECT_EQ(before[i].fragmentSize, rows[i].fragmentSize);
        EXPECT_EQ(before[i].isNewFragment, rows[i].isNewFragment);
    }
    // The fragment open at the removal is there, and the record is whole again.
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i - 1].id + 1, rows[i].id);
    // What the archive counts is what its folder holds.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return archive->GetTotalSize() == FragmentBytesOnDisk(dir.path()); }))
        << archive->GetTotalSize() << " counted, " << FragmentBytesOnDisk(dir.path()) << " on disk, "
        << beforeBytes << " before";
    auto records = FindRecords(*archive, kStream, kT0, kT0 + 3600000);
    ASSERT_EQ(rows.size(), records.size());
    EXPECT_EQ(kT0, records.front()->beginTime);
    EXPECT_EQ(last, records.back()->endTime);
    EXPECT_FALSE(LockIsFree(dir.file("archive.lock")));
}

// The database removed, or the folder moved away, just before the archive
// closes: the rows still queued reach a database at its path, mended
// without an error for the journal (the folder is made again first when the
// rows come before any picture that would make it).
TEST(AsyncSqliteArchive, GivenTheDatabaseGoneJustBeforeTheArchiveCloses_WhenClosed_ThenEveryFragmentHasItsRowThere) {
    struct Case {
        const char* what;
        bool moveFolder;
        size_t framesAfter;
    };
    for (const Case& c : {Case{"database removed", false, 100}, Case{"folder moved away", true, 100},
                          Case{"folder moved away, nothing written since", true, 0}}) {
        SCOPED_TRACE(c.what);
        kvtest::TempDir dir;
        const std::string root = dir.file("arc");
        auto archive = OpenInNewFolder(root);
        ASSERT_TRUE(archive);
        auto out = NewStream(*archive);
        auto second = NewStream(*archive, kStream + 1);
        WriteClip(*second, kT0, 0, 60);
        WriteClip(*out, kT0, 0, 160);
        ASSERT_TRUE(kvtest::WaitUntil([&] { return AllRows(*archive).size() == 8; }));
        kvtest::LogCapture log({"archive"});
        if (c.moveFolder)
            ASSERT_EQ(0, ::rename(root.c_str(), dir.file("moved").c_str()));
        else
            ASSERT_EQ(0, ::unlink((root + "/archive.db").c_str()));
        // The next fragments begin in the folder (made again: the frames up
        // to its first key frame fail), and the archive closes before the
        // queue meets the database gone.
        for (size_t i = 160; i < 160 + c.framesAfter; ++i) WriteClipFrame(*out, kT0, i);
        out.reset();
        second.reset();
        archive.reset();
        EXPECT_EQ(0u, log.Lines(orvlog::Severity(orvlog::Error | orvlog::Fatal)).size())
            << ::testing::PrintToString(log.Lines());
        EXPECT_FALSE(log.Contains("readonly database")) << ::testing::PrintToString(log.Lines());
        EXPECT_EQ(FragmentBytesOnDisk(root), RowBytes(root));
    }
}

// A row task that a lock kept failing is still retrying when its database
// goes (the file removed, or the folder moved away) and the archive closes:
// the failure that the archive mends (the database opened again at its path)
// does not give the task up, which lands in the database mended with no
// error for the journal (the database removed: every fragment of the
// folder has its row there). A lock that lasts through the close gives the
// task up with a line that names the archive, the fragment and the mend,
// and the next opening gives the fragment its row from its files.
TEST(AsyncSqliteArchive, GivenARowRetriedWhenItsDatabaseGoesAndTheArchiveCloses_ThenItLandsInTheOneMendedOrItsLineSaysWhy) {
    enum Fault { kRemoved, kMoved, kStillLocked };
    struct Case {
        const char* what;
        Fault fault;
    };
    for (const Case& c : {Case{"database removed", kRemoved}, Case{"folder moved away", kMoved},
                          Case{"still locked", kStillLocked}}) {
        SCOPED_TRACE(c.what);
        kvtest::TempDir dir;
        const std::string root = dir.file("arc");
        auto archive = OpenInNewFolder(root);
        ASSERT_TRUE(archive);
        auto out = NewStream(*archive);
        WriteClip(*out, kT0, 0, 60);
        ASSERT_TRUE(kvtest::WaitUntil([&] {
            const auto rows = AllRows(*archive);
            return rows.size() == 2 && rows[0].endTime != 0;
        })) << AllRows(*archive).size() << " rows";
        auto log = std::make_unique<kvtest::LogCapture>(std::vector<std::string>{"archive"});
        auto blocker = std::make_unique<sqlite3xx::Database>(root + "/archive.db");
        blocker->Exec("BEGIN EXCLUSIVE");
        // A fragment closes: its rows wait for the lock. After the fourth
        // failure the task waits 800 ms for its fifth attempt, which the
        // close below wakes.
        WriteClip(*out, kT0, 60, 110);
        ASSERT_TRUE(kvtest::WaitUntil([&] { return log->Contains("failed again (attempt 4)"); }))
            << ::testing::PrintToString(log->Lines());
        if (c.fault != kStillLocked) {
            log.reset();
            log = std::make_unique<kvtest::LogCapture>(std::vector<std::string>{"archive"});
            blocker.reset();
            if (c.fault == kMoved)
                ASSERT_EQ(0, ::rename(root.c_str(), dir.file("moved").c_str()));
            else
                ASSERT_EQ(0, ::unlink((root + "/archive.db").c_str()));
        }
        out.reset();
        archive.reset();
        if (c.fault != kStillLocked) {
            EXPECT_EQ(0u, log->Lines(orvlog::Severity(orvlog::Error | orvlog::Fatal)).size())
                << ::testing::PrintToString(log->Lines());
            EXPECT_TRUE(log->Contains("opened again at its path")) << ::testing::PrintToString(log->Lines());
            // (The fragments moved away keep their rows in the moved folder.)
            if (c.fault == kRemoved) {
                EXPECT_EQ(FragmentBytesOnDisk(root), RowBytes(root));
            }
            continue;
        }
        size_t givenUp = 0;
        for (const std::string& line : log->Lines(orvlog::Error)) {
            if (line.find("given up") == std::string::npos) continue;
            ++givenUp;
            EXPECT_NE(std::string::npos, line.find("row task of fragment ")) << line;
            EXPECT_NE(std::string::npos, line.find(" in " + root + " ")) << line;
            EXPECT_NE(std::string::npos, line.find("database is locked; another program holds the database: stop it"))
                << line;
        }
        EXPECT_GT(givenUp, 0u) << ::testing::PrintToString(log->Lines());
        blocker.reset();
        log.reset();
        // Opened again: every fragment has its row, closed, and they add up to the files.
        auto reopened = Open(Settings(root, 1));
        ASSERT_TRUE(reopened);
        EXPECT_TRUE(kvtest::WaitUntil([&] {
            int64_t rowBytes = 0;
            for (const auto& r : AllRows(*reopened)) {
                if (r.endTime == 0) return false;
                rowBytes += r.fragmentSize;
            }
            return rowBytes == FragmentBytesOnDisk(root);
        })) << AllRows(*reopened).size() << " rows, " << FragmentBytesOnDisk(root) << " bytes on disk";
    }
}
