// The free space an archive keeps on its disk: a floor that fits the disk,
// old records removed before frames are refused, and records kept at start.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <kvtest/kvtest.h>

#include "archive_util.h"
#include "small_disk.h"

using namespace archive_test;

namespace {

const int64_t kFloorMiB = 1048576;
const int64_t kFloorT0 = 1700000000000LL;
const int kFloorStream = 1 << 16;

RecStoreSettings FloorSettings(const std::string& root, int floorMiB, int fragmentMiB) {
    RecStoreSettings s = Settings(root, 300);  // fragments end at their size
    s.criticalAvailDiskSpace = floorMiB;
    s.maxFragmentSize = fragmentMiB;
    return s;
}

// A camera of 20 KB pictures, a key frame every tenth, 40 ms apart in its
// clock, written at `pace` (a disk fills in seconds); the frames refused.
int RecordFrames(video_arch2::AbstractRecStore& archive, int64_t from, int64_t count, std::chrono::microseconds pace) {
    auto out = archive.GetWriter()->CreateFragment(kFloorStream, 0, video_arch2::CodecInfo(320, 240, 25, 1, -1, 0, 0, 1));
    if (!out) return -1;
    const std::string picture(20000, 'p');
    const auto start = std::chrono::steady_clock::now();
    int refused = 0;
    for (int64_t i = from; i < from + count; ++i) {
        std::this_thread::sleep_until(start + (i - from) * pace);
        if (out->Write(video_arch2::ArchiveFrame(reinterpret_cast<const unsigned char*>(picture.data()),
                                                 static_cast<uint32_t>(picture.size()), video_arch2::kVideoFrameId,
                                                 kFloorT0 + 40 * i, i % 10 == 0)) != 0)
            ++refused;
    }
    return refused;
}

// Another program's file that leaves `leave` bytes of the disk free.
bool FillDiskLeaving(const std::string& disk, int64_t leave) {
    struct statvfs st {};
    if (::statvfs(disk.c_str(), &st) != 0) return false;
    const int64_t free = static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
    const int fd = ::open((disk + "/filler").c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd < 0) return false;
    const bool ok = free > leave && ::posix_fallocate(fd, 0, free - leave) == 0;
    ::close(fd);
    return ok;
}

size_t Rows(async_sqlite::AsyncSqliteRecStore& archive) {
    std::vector<local_arc::DatabaseManager::Record> rows;
    archive.GetDatabaseManager()->SelectAllRecords(&rows);
    return rows.size();
}

}  // namespace

TEST(ArchiveDiskFloor, GivenASettingAndADisk_ThenOnlyAFloorTheDiskCannotHoldIsScaled) {
    const int64_t kGiB = 1024 * kFloorMiB;
    const struct {
        int64_t configuredMiB, diskBytes, roomBytes, floor;
        bool scaled;
    } cases[] = {
        {256, 4096 * kFloorMiB, 0, 256 * kFloorMiB, false},        // fits
        {30 * 1024, 100 * kGiB, 60 * kGiB, 30 * kGiB, false},      // a third of a shared disk, held as set
        {64, 64 * kFloorMiB, 0, 64 * kFloorMiB, false},            // the whole disk, its room unknown
        {256, 64 * kFloorMiB, 0, 3 * kFloorMiB, true},             // more than the disk: a twentieth of it
        {30 * 1024, 100 * kGiB, 20 * kGiB, 256 * kFloorMiB, true}, // more than free and records together
        {256, 8 * kFloorMiB, 0, 1 * kFloorMiB, true},              // at least 1 MiB
        {0, 8 * kFloorMiB, 0, 0, false},
        {-1, 100000 * kFloorMiB, 0, 256 * kFloorMiB, false},  // none set: a twentieth, at most 256 MiB
        {-1, 200 * kFloorMiB, 0, 10 * kFloorMiB, false},
        {256, 0, 0, 256 * kFloorMiB, false},                  // the disk's size unknown
        {-1, 0, 0, 256 * kFloorMiB, false},
    };
    for (const auto& c : cases) {
        bool scaled = !c.scaled;
        EXPECT_EQ(c.floor, FreeSpaceFloorBytes(c.configuredMiB, c.diskBytes, c.roomBytes, &scaled))
            << c.configuredMiB << " MiB on " << c.diskBytes << ", room " << c.roomBytes;
        EXPECT_EQ(c.scaled, scaled) << c.configuredMiB << " MiB on " << c.diskBytes << ", room " << c.roomBytes;
    }
}

// What one pass frees at the least: the setting, within a twentieth of the
// disk.
TEST(ArchiveDiskFloor, GivenACleanupSetting_ThenAPassFreesAtMostATwentiethOfTheDisk) {
    const int64_t kGiB = 1024 * kFloorMiB;
    const struct {
        int64_t settingMiB, diskBytes, step;
    } cases[] = {
        {1024, 2048 * kGiB, 1024 * kFloorMiB},    // a large disk: as set
        {1024, 256 * kFloorMiB, 12 * kFloorMiB},  // the desktop's 1 GiB on a small disk
        {1024, 8 * kFloorMiB, 1 * kFloorMiB},     // at least 1 MiB
        {1024, 0, 1024 * kFloorMiB},              // the disk's size unknown
        {0, 256 * kFloorMiB, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.step, CleanupStepBytes(c.settingMiB, c.diskBytes)) << c.settingMiB << " MiB on " << c.diskBytes;
}

// The desktop program's defaults (a floor of 256 MiB, 1 GiB a pass) on a
// disk smaller than both: each pass frees what the floor needs, and the
// records keep most of the disk rather than going all at once.
TEST(ArchiveDiskFloor, GivenTheDesktopDefaultsOnASmallDisk_WhenRecordingFillsIt_ThenMostOfItsRoomStaysInRecords) {
    kvtest::TempDir dir;
    SmallDisk disk(dir.file("disk"), "32m");
    ASSERT_TRUE(disk.mounted()) << "mounting a tmpfs: " << disk.why();
    RecStoreSettings s = FloorSettings(dir.file("disk"), 256, 1);
    s.sizeToCleanup = 1024;
    auto archive = async_sqlite::AsyncSqliteRecStore::Create(s);
    ASSERT_TRUE(archive);
    const int64_t room = archive->GetFileManager()->GetArchiveDiskTotalSpace() - archive->FreeSpaceFloor();
    ASSERT_GT(room, 24 * kFloorMiB);
    // Three disks' worth at 10 MB/s, checked after each tenth of it once the
    // disk is full.
    const int64_t chunk = 500;  // 10 MB
    int64_t least = -1;
    for (int64_t i = 0; i < 10; ++i) {
        RecordFrames(*archive, i * chunk, chunk, std::chrono::microseconds(2000));
        ASSERT_TRUE(archive->WaitForCleanupPasses(30000));
        if (i < 4) continue;
        const int64_t kept = archive->GetTotalSize();
        least = least < 0 ? kept : std::min(least, kept);
    }
    EXPECT_GE(least, room * 3 / 4) << "the fewest bytes of records after a pass, of " << room;
}

// A disk smaller than the floor the settings ask for (256 MiB by default):
// the archive records, and opened again it keeps what it holds and records
// on, rather than removing every record and then refusing every frame.
TEST(ArchiveDiskFloor, GivenADiskSmallerThanTheFloor_WhenTheArchiveOpensAgain_ThenItKeepsItsRecordsAndRecordsOn) {
    kvtest::TempDir dir;
    SmallDisk disk(dir.file("disk"), "16m");
    ASSERT_TRUE(disk.mounted()) << "mounting a tmpfs: " << disk.why();
    const std::string root = dir.file("disk");
    size_t rows = 0;
    {
        auto archive = async_sqlite::AsyncSqliteRecStore::Create(FloorSettings(root, 256, 1));
        ASSERT_TRUE(archive);
        EXPECT_EQ(0, RecordFrames(*archive, 0, 400, std::chrono::microseconds(0)));  // 8 MB
        archive->GetFlusher()->Flush();
    }
    {
        auto archive = async_sqlite::AsyncSqliteRecStore::Create(FloorSettings(root, 256, 1));
        ASSERT_TRUE(archive);
        rows = Rows(*archive);
        EXPECT_GE(rows, 7u);
        EXPECT_EQ(0, RecordFrames(*archive, 400, 100, std::chrono::microseconds(0)));
    }
    auto archive = async_sqlite::AsyncSqliteRecStore::Create(FloorSettings(root, 256, 1));
    ASSERT_TRUE(archive);
    EXPECT_GT(Rows(*archive), rows);
}

// Fragments larger than half the floor fill a disk: old records go as the
// free space nears the floor, not only at a commit, so no frame is refused
// while there are old records to remove (at a commit alone, each fragment
// took the disk under half the floor before it closed).
TEST(ArchiveDiskFloor, GivenAFillingDisk_WhenFragmentsAreLargerThanHalfTheFloor_ThenNoFrameIsRefused) {
    kvtest::TempDir dir;
    SmallDisk disk(dir.file("disk"), "24m");
    ASSERT_TRUE(disk.mounted()) << "mounting a tmpfs: " << disk.why();
    auto archive = async_sqlite::AsyncSqliteRecStore::Create(FloorSettings(dir.file("disk"), 4, 6));
    ASSERT_TRUE(archive);
    // Two disks' worth at 5 MB/s.
    EXPECT_EQ(0, RecordFrames(*archive, 0, 2400, std::chrono::microseconds(4000)));
    std::vector<local_arc::DatabaseManager::Record> rows;
    archive->GetDatabaseManager()->SelectAllRecords(&rows);
    ASSERT_FALSE(rows.empty());
    EXPECT_GT(rows.front().beginTime, kFloorT0) << "the oldest records were not removed";
}

// Another program's files fill the disk under the floor: the archive frees
// its oldest records when that gives frames room again, and keeps them when
// all it holds would not leave half the floor free (removing them would lose
// them and still leave every frame refused).
TEST(ArchiveDiskFloor, GivenADiskOtherFilesFill_ThenRecordsGoOnlyWhenTheyGiveFramesRoomAgain) {
    const struct {
        const char* name;
        int64_t pictures;  // 20 KB each, all committed before the disk fills
        bool oldestGo;
    } cases[] = {
        {"2 MB of records, 1 MiB free, a floor of 8 MiB", 100, false},
        {"14 MB of records, 1 MiB free, a floor of 8 MiB", 700, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::TempDir dir;
        SmallDisk disk(dir.file("disk"), "24m");
        ASSERT_TRUE(disk.mounted()) << "mounting a tmpfs: " << disk.why();
        auto archive = async_sqlite::AsyncSqliteRecStore::Create(FloorSettings(dir.file("disk"), 8, 1));
        ASSERT_TRUE(archive);
        ASSERT_EQ(0, RecordFrames(*archive, 0, c.pictures, std::chrono::microseconds(0)));
        // Every picture in a committed row, and no row left open.
        ASSERT_TRUE(kvtest::WaitUntil([&] {
            std::vector<local_arc::DatabaseManager::Record> open;
            archive->GetDatabaseManager()->SelectIncompleteRecords(&open);
            return open.empty() && archive->GetTotalSize() >= c.pictures * 20000;
        }));
        const size_t rows = Rows(*archive);
        ASSERT_GE(rows, 2u);
        // The passes the commits asked for are over: none runs while the
        // disk fills (it would see it half full) or beside the one below.
        ASSERT_TRUE(archive->WaitForCleanupPasses(30000));
        ASSERT_TRUE(FillDiskLeaving(dir.file("disk"), kFloorMiB));
        archive->ProcessCleanupSize(nullptr);
        std::vector<local_arc::DatabaseManager::Record> left;
        archive->GetDatabaseManager()->SelectAllRecords(&left);
        if (c.oldestGo) {
            ASSERT_FALSE(left.empty());
            EXPECT_GT(left.front().beginTime, kFloorT0) << "the oldest records were not removed";
            EXPECT_GE(archive->GetFileManager()->GetArchiveDiskAvailableSpace(), archive->FreeSpaceFloor());
        } else {
            EXPECT_EQ(rows, left.size());
            ASSERT_FALSE(left.empty());
            EXPECT_EQ(kFloorT0, left.front().beginTime);
        }
    }
}
