#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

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
    ASSERT_TRUE(disk.mounted()) << "mounting a tmpfs: " << disk.why();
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

// The disk fills in the middle of one batch of frames: the frame cut short
// fails and the disk is said full, those before it are written, and none
// after it goes on in that fragment (each waits for a key frame, or fails
// too); once there is room, recording goes on.
TEST(ArchiveFullDisk, GivenADiskThatFillsInTheMiddleOfABatch_ThenTheFailedFrameIsReportedAndNoneAfterItGoesOn) {
    kvtest::TempDir dir;
    SmallDisk disk(dir.file("disk"), "8m");
    ASSERT_TRUE(disk.mounted()) << "mounting a tmpfs: " << disk.why();
    const std::string root = dir.file("disk");
    // Pictures of 100 KiB, a key frame every fifth; the disk keeps 1 MiB
    // free and refuses writes under half of it.
    const std::string bytes(100 * 1024, 'p');
    const auto frameOf = [&](int64_t i) {
        return video_arch2::ArchiveFrame(reinterpret_cast<const unsigned char*>(bytes.data()),
                                         static_cast<uint32_t>(bytes.size()), video_arch2::kVideoFrameId,
                                         kT0 + 40 * i, i % 5 == 0);
    };
    auto archive = async_sqlite::AsyncSqliteRecStore::Create(Settings(root, 300));
    ASSERT_TRUE(archive);
    auto out = archive->GetWriter()->CreateFragment(kStream, 0, video_arch2::CodecInfo(320, 240, 25, 1, -1, 0, 0, 1));
    const int64_t before = 3, batch = 16;
    for (int64_t i = 0; i < before; ++i) ASSERT_EQ(out->Write(frameOf(i)), 0);
    // Room for half the batch above what the archive keeps free.
    const std::string filler = root + "/filler";
    {
        struct statvfs st {};
        ASSERT_EQ(0, ::statvfs(root.c_str(), &st));
        const int fd = ::open(filler.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        const off_t free = static_cast<off_t>(st.f_bavail * st.f_frsize);
        const off_t leave = 512 * 1024 + batch / 2 * static_cast<off_t>(bytes.size());
        ASSERT_GT(free, leave);
        EXPECT_EQ(0, ::posix_fallocate(fd, 0, free - leave));
        ::close(fd);
    }
    std::vector<video_arch2::ArchiveFrame> frames;
    for (int64_t i = before; i < before + batch; ++i) frames.push_back(frameOf(i));
    std::vector<video_arch2::Error> results(frames.size());
    std::unique_ptr<bool[]> skipped(new bool[frames.size()]);
    out->WriteBatch(frames.data(), frames.size(), results.data(), skipped.get());
    size_t failedAt = 0;
    while (failedAt < frames.size() && results[failedAt] == 0 && !skipped[failedAt]) ++failedAt;
    ASSERT_GT(failedAt, 0u);
    ASSERT_LT(failedAt, frames.size());
    EXPECT_NE(results[failedAt], 0);
    // What the record keeps is exactly what was said written.
    EXPECT_EQ(before + static_cast<int64_t>(failedAt), out->KeptVideoFrames());
    for (size_t i = failedAt + 1; i < frames.size(); ++i)
        EXPECT_TRUE(results[i] != 0 || skipped[i]) << "frame " << i << " of the batch went on after the lost one";
    EXPECT_FALSE(archive->GetStatus().writeError.empty());
    ASSERT_TRUE(utils::Remove(filler));
    int64_t i = before + batch;
    EXPECT_TRUE(kvtest::WaitUntil([&] { return out->Write(frameOf(i++)) == 0 && archive->GetStatus().writeError.empty(); }));
}
