#include <gtest/gtest.h>
#include <kvtest/kvtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <random>
#include <set>
#include <thread>

#include <utils/file.h>

#include "../tests/archive_util.h"
#include "../tests/h264_clip.h"
#include "local_arc/video_fragment_reader.h"

using namespace archive_test;
typedef local_arc::DatabaseManager::Record Record;

namespace {

const int64_t kT0 = 1700000000000LL;
const int64_t kRunSpan = 600000;
const int kStreams[2] = {1 << 16, 2 << 16};

int64_t ReadProgress(const std::string& path) {
    const std::string bytes = kvtest::ReadFile(path);
    int64_t n = 0;
    if (bytes.size() >= sizeof(n)) std::memcpy(&n, bytes.data(), sizeof(n));
    return n;
}

// Video frames of a stream in [begin, end), by time, read straight from the fragments.
std::map<int64_t, std::string> StoredFrames(async_sqlite::AsyncSqliteRecStore& archive, int stream, int64_t begin,
                                            int64_t end) {
    std::vector<Record> rows;
    archive.GetDatabaseManager()->SelectRecords(begin, end, stream, 0, &rows);
    std::map<int64_t, std::string> frames;
    for (const Record& row : rows) {
        local_arc::VideoFragmentReader reader(archive.GetFileManager(), row);
        std::vector<unsigned char> buffer;
        local_arc::VideoFragmentIndexItem item;
        while (reader.GetCurrentIndex(&item)) {
            buffer.resize(static_cast<size_t>(item.size));
            local_arc::DataFrameStream s{buffer.data(), item.size, 0};
            local_arc::DataFrame frame{&s, 1, false, 0, 0};
            reader.ReadNextFrame(&frame);
            uint32_t type = 0;
            std::memcpy(&type, buffer.data(), 4);
            if (type == 0) frames[frame.timestamp] = std::string(buffer.begin() + 8, buffer.end());
        }
    }
    return frames;
}

// Every file belongs to a row, every row's files hold what it promises, nothing is quarantined.
void CheckFilesAndRows(async_sqlite::AsyncSqliteRecStore& archive) {
    auto db = archive.GetDatabaseManager();
    auto fm = archive.GetFileManager();
    std::vector<Record> incomplete;
    db->SelectIncompleteRecords(&incomplete);
    EXPECT_TRUE(incomplete.empty());
    std::vector<Record> rows;
    db->SelectAllRecords(&rows);
    for (const Record& row : rows) {
        utils::Status data, index;
        ASSERT_TRUE(utils::GetStatus(fm->GetFilePath(row.id, local_arc::FragmentFileNameBuilder), &data)) << row.id;
        ASSERT_TRUE(utils::GetStatus(fm->GetFilePath(row.id, local_arc::FragmentIndexFileNameBuilder), &index))
            << row.id;
        EXPECT_GE(index.size, 24LL * row.frameCount) << row.id;
    }
    std::vector<std::string> dirs;
    utils::GetDirectoryContents(fm->GetPathToArc(), &dirs);
    for (const std::string& d : dirs) {
        EXPECT_NE(d, "quarantine");
        std::vector<std::string> names;
        if (!utils::GetDirectoryContents(fm->GetPathToArc() + "/" + d, &names)) continue;
        for (const std::string& n : names) {
            if (n.find_first_not_of("0123456789") != std::string::npos) continue;
            EXPECT_TRUE(db->SelectRecordById(std::stoll(n), nullptr)) << "file without a row: " << d << "/" << n;
        }
    }
}

void CheckRun(async_sqlite::AsyncSqliteRecStore& archive, int64_t base, int64_t written) {
    const H264Clip& clip = H264Clip::Get();
    for (int stream : kStreams) {
        const std::map<int64_t, std::string> frames = StoredFrames(archive, stream, base, base + kRunSpan - 1);
        for (int64_t i = 0; i < written; ++i) {
            auto it = frames.find(base + 40 * i);
            ASSERT_TRUE(it != frames.end()) << "stream " << stream << " lost frame " << i << " of " << written;
            ASSERT_EQ(it->second, clip.frames[i % clip.frames.size()]) << "frame " << i;
        }
    }
}

}  // namespace

TEST(ArchiveCrash, GivenAWriterKilledAtRandomMoments_WhenReopenedEachTime_ThenNothingWrittenIsLost) {
    const H264Clip& clip = H264Clip::Get();
    kvtest::TempDir dir;
    std::string joined;
    for (const std::string& f : clip.frames) joined += f;
    kvtest::WriteFile(dir.file("clip.h264"), joined);
    const std::string root = dir.file("archive");
    ASSERT_EQ(::mkdir(root.c_str(), 0770), 0);

    const unsigned seed = 20261216;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> framesBeforeKill(0, 120);
    std::uniform_int_distribution<int> jitterUs(0, 3000);
    std::vector<int64_t> written;
    // Bounded by count and by time: a slow machine or a sanitizer build does
    // fewer kills instead of outrunning the test time limit, but never too few.
    const int kRuns = 100, kMinRuns = 20;
    const auto budget = std::chrono::seconds(40);
    const auto started = std::chrono::steady_clock::now();
    for (int run = 0; run < kRuns; ++run) {
        if (run >= kMinRuns && std::chrono::steady_clock::now() - started > budget) break;
        SCOPED_TRACE("seed " + std::to_string(seed) + ", run " + std::to_string(run));
        const int64_t base = kT0 + run * kRunSpan;
        const std::string progress = dir.file("progress");
        utils::Remove(progress);
        {
            kvtest::Process writer({KV_CRASH_WRITER, root, dir.file("clip.h264"), progress, std::to_string(base)},
                                   dir.file("writer.log"));
            const int target = framesBeforeKill(random);
            ASSERT_TRUE(kvtest::WaitUntil([&] { return ReadProgress(progress) >= target || !writer.Running(); },
                                          std::chrono::seconds(20), std::chrono::milliseconds(1)));
            ASSERT_TRUE(writer.Running()) << kvtest::ReadFile(dir.file("writer.log"));
            std::this_thread::sleep_for(std::chrono::microseconds(jitterUs(random)));  // a random kill point
            writer.Stop(SIGKILL);
        }
        written.push_back(ReadProgress(progress));
        auto archive = async_sqlite::AsyncSqliteRecStore::Create(Settings(root));
        ASSERT_TRUE(archive);
        CheckRun(*archive, base, written.back());
        CheckFilesAndRows(*archive);
        if (HasFatalFailure()) return;
    }
    auto archive = async_sqlite::AsyncSqliteRecStore::Create(Settings(root));
    ASSERT_TRUE(archive);
    for (size_t run = 0; run < written.size(); ++run) CheckRun(*archive, kT0 + run * kRunSpan, written[run]);
}
