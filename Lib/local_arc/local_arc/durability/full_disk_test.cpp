#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <utils/file.h>

#include "../tests/archive_util.h"
#include "../tests/h264_clip.h"
#include "../tests/small_disk.h"
#include "local_arc/video_fragment_reader.h"

using namespace archive_test;
typedef local_arc::DatabaseManager::Record Record;

namespace {

const int kStream = 1 << 16;
const int64_t kT0 = 1700000000000LL;

video_arch2::Error WriteFrame(video_arch2::AbstractOutputStream& out, int64_t i) {
    const H264Clip& clip = H264Clip::Get();
    const std::string& f = clip.frames[i % clip.frames.size()];
    return out.Write(video_arch2::ArchiveFrame(reinterpret_cast<const unsigned char*>(f.data()),
                                               static_cast<uint32_t>(f.size()), video_arch2::kVideoFrameId,
                                               kT0 + 40 * i, clip.keys[i % clip.frames.size()]));
}

}  // namespace

TEST(ArchiveFullDisk, GivenASmallDisk_WhenRecordingFillsIt_ThenOldFragmentsAreRecycledAndNothingIsCorrupted) {
    kvtest::TempDir dir;
    SmallDisk disk(dir.file("disk"), "2m");
    ASSERT_TRUE(disk.mounted()) << "mounting a tmpfs needs root";
    const std::string root = dir.file("disk");
    const H264Clip& clip = H264Clip::Get();
    int64_t i = 0;
    {
        auto archive = async_sqlite::AsyncSqliteRecStore::Create(Settings(root, 1));
        ASSERT_TRUE(archive);
        auto out = archive->GetWriter()->CreateFragment(kStream, 0, video_arch2::CodecInfo(320, 240, 25, 1, -1, 0, 0, 1));
        // About three times what the disk holds; the cleanup frees the oldest fragments as it goes.
        int failures = 0, lateFailures = 0;
        for (; i < 3000; ++i) {
            // A camera 40 times faster than real time: 1 MB/s into a 2 MB disk.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (WriteFrame(*out, i) == 0) continue;
            ++failures;
            if (i >= 2000) ++lateFailures;
        }
        std::printf("frames refused while the cleanup caught up: %d (%d of the last 1000)\n", failures, lateFailures);
        EXPECT_LT(lateFailures, 100) << "recording stopped although old fragments could be freed";

        // A disk filled by someone else: the status says so, and recording resumes once there is room.
        const std::string filler = root + "/filler";
        {
            utils::File f(filler, utils::file_ops::File::kCreate | utils::file_ops::File::kWrite);
            const std::string block(4096, 'f');
            while (f.Write(block) == static_cast<int>(block.size())) {
            }
        }
        bool failed = false;
        for (int k = 0; k < 200 && !failed; ++k, ++i) failed = WriteFrame(*out, i) != 0;
        ASSERT_TRUE(failed);
        EXPECT_TRUE(archive->GetStatus().diskFull);
        EXPECT_FALSE(archive->GetStatus().writeError.empty());
        // The cleanup frees old fragments and recording goes on, filler or
        // not; the status is clear once a frame is written again (the
        // pictures up to the next key frame are left out first).
        EXPECT_TRUE(kvtest::WaitUntil(
            [&] { return WriteFrame(*out, i++) == 0 && archive->GetStatus().writeError.empty(); }));
        ASSERT_TRUE(utils::Remove(filler));
        for (int k = 0; k < 100; ++k, ++i) EXPECT_EQ(WriteFrame(*out, i), 0);
        EXPECT_TRUE(kvtest::WaitUntil([&] { return WriteFrame(*out, i++) == 0 && !archive->GetStatus().diskFull; }));
    }

    // Reopened: every fragment left reads back exactly what was written.
    auto archive = async_sqlite::AsyncSqliteRecStore::Create(Settings(root, 1));
    ASSERT_TRUE(archive);
    std::vector<Record> rows;
    archive->GetDatabaseManager()->SelectAllRecords(&rows);
    ASSERT_FALSE(rows.empty());
    EXPECT_GT(rows.front().beginTime, kT0) << "the oldest fragments were not recycled";
    size_t frames = 0;
    for (const Record& row : rows) {
        local_arc::VideoFragmentReader reader(archive->GetFileManager(), row);
        local_arc::VideoFragmentIndexItem item;
        std::vector<unsigned char> buffer;
        while (reader.GetCurrentIndex(&item)) {
            buffer.resize(static_cast<size_t>(item.size));
            local_arc::DataFrameStream s{buffer.data(), item.size, 0};
            local_arc::DataFrame frame{&s, 1, false, 0, 0};
            reader.ReadNextFrame(&frame);
            if (buffer[0] != 0) continue;  // the meta-info record
            const int64_t n = (frame.timestamp - kT0) / 40;
            ASSERT_EQ(std::string(buffer.begin() + 8, buffer.end()), clip.frames[n % clip.frames.size()]) << n;
            ++frames;
        }
    }
    EXPECT_GT(frames, 50u);
}
