// The size limit while several cameras record: closed fragments are freed,
// oldest first, as soon as commits or the fragments being written take the
// folder over the limit, so it holds the limit at every moment, give or take
// what the writers add while a cleanup runs. Commits that meet a running
// cleanup are counted and checked as soon as it ends, and a cleanup never
// takes what was recorded while it ran. Nothing being written or played is
// disturbed.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>

#include "archive_util.h"

using namespace archive_test;
typedef local_arc::DatabaseManager::Record Record;

namespace {

const int64_t kT0 = 1700000000000LL;
const int kWriters = 4;
const int kFrameBytes = 4000;
const int kKeyEvery = 10;  // 400 ms: one-second fragments roll at 1200 ms, 30 frames
// A stream record header and an index entry per frame, the meta info on top.
const int64_t kMaxFragmentBytes = 32 * (kFrameBytes + 8 + 24) + 2048;
const int64_t kLimit = 2 * 1048576LL;
// Per stream, what a settled folder may hold beyond what the archive counts:
// the open fragment's marker file and the frame that crossed the limit.
const int64_t kSlackPerStream = kFrameBytes + 512;

int StreamOf(int writer) { return (writer + 1) << 16; }

std::string Payload(int writer, int64_t frame) {
    std::string data(kFrameBytes, static_cast<char>(frame * 7 + writer));
    const std::string tag = std::to_string(writer) + ":" + std::to_string(frame);
    data.replace(0, tag.size(), tag);
    return data;
}

// Holds the cleanup that reports next until it is let go; the report comes
// while the cleanup still holds the archive's cleanup lock.
class CleanupGate : public RecStoreCallback {
public:
    void OnArchiveCleanup(int64_t) override {
        std::unique_lock<std::mutex> l(m_);
        if (!armed_) return;
        armed_ = false;
        entered_ = true;
        cv_.wait_for(l, std::chrono::seconds(60), [this] { return released_; });
    }
    void OnArchiveBackup(int64_t) override {}
    void Arm() {
        std::lock_guard<std::mutex> l(m_);
        armed_ = true;
    }
    bool Entered() {
        std::lock_guard<std::mutex> l(m_);
        return entered_;
    }
    void Release() {
        std::lock_guard<std::mutex> l(m_);
        armed_ = false;
        released_ = true;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool armed_ = false, entered_ = false, released_ = false;
};

// A viewer that stops on the first frame until it is let go.
class HeldPlayer : public Player {
public:
    bool OnFrame(const video_arch2::ArchiveFrame& f) override {
        {
            std::unique_lock<std::mutex> l(m_);
            entered_ = true;
            cv_.wait_for(l, std::chrono::seconds(60), [this] { return released_; });
        }
        return Player::OnFrame(f);
    }
    bool Entered() {
        std::lock_guard<std::mutex> l(m_);
        return entered_;
    }
    void Release() {
        std::lock_guard<std::mutex> l(m_);
        released_ = true;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool entered_ = false;
    bool released_ = false;
};

// The folder and the index at one moment: bytes per fragment id, on disk and in rows.
struct Snapshot {
    std::map<long long, int64_t> closedOnDisk, openOnDisk;
    std::map<long long, int64_t> committedRows;
    std::set<long long> openRows;
    int64_t closedBytes = 0, openBytes = 0;

    // Every closed fragment on disk is a row of exactly its size, every open one
    // a begun row, and nothing else is left.
    bool Consistent() const {
        std::set<long long> openIds;
        for (const auto& e : openOnDisk) openIds.insert(e.first);
        return closedOnDisk == committedRows && openIds == openRows;
    }
    std::string Describe() const {
        std::ostringstream out;
        out << "closed on disk " << closedOnDisk.size() << " (" << closedBytes << " bytes), committed rows "
            << committedRows.size() << ", open on disk " << openOnDisk.size() << " (" << openBytes
            << " bytes), open rows " << openRows.size();
        return out.str();
    }
};

// Cameras (four unless told) recording into one archive with a limit of 2 MiB, freed 1 MiB at a time.
struct Recording {
    explicit Recording(int32_t limitMiB = 2, int32_t cleanupMiB = 1, int streams = kWriters);
    int64_t Limit() const { return limit; }
    int64_t limit;
    kvtest::TempDir dir;
    CleanupGate gate;
    HeldPlayer viewer;
    boost::shared_ptr<async_sqlite::AsyncSqliteRecStore> archive;
    std::vector<boost::shared_ptr<video_arch2::AbstractOutputStream> > writers;
    int64_t frame = 0;

    ~Recording() {
        // An early failure must leave no archive thread waiting on the test.
        gate.Release();
        viewer.Release();
    }

    // One second of every camera; false when a frame was refused.
    bool WriteSecond() {
        for (int k = 0; k < 25; ++k, ++frame) {
            for (int w = 0; w < static_cast<int>(writers.size()); ++w) {
                const std::string data = Payload(w, frame);
                const video_arch2::Error e = writers[w]->Write(
                    video_arch2::ArchiveFrame(reinterpret_cast<const unsigned char*>(data.data()), kFrameBytes,
                                              video_arch2::kVideoFrameId, kT0 + 40 * frame, frame % kKeyEvery == 0));
                if (e != 0) {
                    ADD_FAILURE() << "writer " << w << " refused frame " << frame;
                    return false;
                }
            }
        }
        return true;
    }

    // Committed rows, oldest first.
    std::vector<Record> Rows() {
        std::vector<Record> rows;
        archive->GetDatabaseManager()->SelectFirstOfRecords(1 << 30, &rows);
        return rows;
    }
    std::set<long long> OpenRows() {
        std::vector<Record> rows;
        archive->GetDatabaseManager()->SelectIncompleteRecords(&rows);
        std::set<long long> ids;
        for (const Record& r : rows)
            if (r.endTime == 0) ids.insert(r.id);
        return ids;
    }

    // Rows, folder, rows again: a snapshot only when the index did not change meanwhile.
    bool Take(Snapshot* s) {
        namespace fs = std::filesystem;
        const std::vector<Record> before = Rows();
        const std::set<long long> openBefore = OpenRows();
        std::map<long long, int64_t> bytes;
        std::set<long long> open;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(dir.path(), ec), end; !ec && it != end; it.increment(ec)) {
            if (!it->is_regular_file(ec) || it->path().parent_path() == fs::path(dir.path())) continue;
            const std::string name = it->path().filename().string();
            if (!std::isdigit(static_cast<unsigned char>(name[0]))) continue;
            const long long id = std::stoll(name);
            bytes[id] += static_cast<int64_t>(it->file_size(ec));
            if (name.back() == '~') open.insert(id);
        }
        if (ec) return false;
        const std::vector<Record> after = Rows();
        *s = Snapshot();
        s->openRows = OpenRows();
        if (before.size() != after.size() || openBefore != s->openRows) return false;
        for (size_t i = 0; i < after.size(); ++i) {
            if (before[i].id != after[i].id) return false;
            s->committedRows[after[i].id] = after[i].fragmentSize;
        }
        for (const auto& e : bytes) {
            (open.count(e.first) ? s->openOnDisk : s->closedOnDisk).insert(e);
            (open.count(e.first) ? s->openBytes : s->closedBytes) += e.second;
        }
        return true;
    }

    // Waits until every commit reached the index (the flusher queues them)
    // and, when asked, the cleanup brought the folder, open fragments
    // included, under the limit; then checks what is on top.
    ::testing::AssertionResult Settle(bool underLimit, Snapshot* snap) {
        const int64_t slack = kSlackPerStream * static_cast<int64_t>(writers.size());
        const bool done = kvtest::WaitUntil(
            [&] {
                // A closed fragment's commit waits for the flusher's pass.
                return archive->GetFlusher()->OpenCount() <= writers.size() && Take(snap) && snap->Consistent() &&
                       (!underLimit || snap->closedBytes + snap->openBytes <= limit + slack);
            },
            std::chrono::seconds(20));
        if (!done)
            return ::testing::AssertionFailure() << snap->Describe() << "; the archive counts "
                                                 << archive->GetTotalSize() << " closed and "
                                                 << archive->GetOpenSize() << " open bytes against " << limit;
        if (snap->openOnDisk.size() > writers.size())
            return ::testing::AssertionFailure() << "more than one open fragment per writer: " << snap->Describe();
        for (const auto& e : snap->openOnDisk)
            if (e.second > kMaxFragmentBytes)
                return ::testing::AssertionFailure() << "open fragment " << e.first << " holds " << e.second;
        return ::testing::AssertionSuccess();
    }
};

Recording::Recording(int32_t limitMiB, int32_t cleanupMiB, int streams) : limit(limitMiB * 1048576LL) {
    RecStoreSettings s = Settings(dir.path(), 1);
    s.sizeLimit = limitMiB;
    s.sizeToCleanup = cleanupMiB;
    s.archiveCallback = &gate;
    kvtest::LogCapture log({"archive"});
    archive = async_sqlite::AsyncSqliteRecStore::Create(s);
    // What an administrator reads when the folder holds more than the limit.
    EXPECT_TRUE(log.Contains("size limit " + std::to_string(limitMiB) +
                             " MiB counts closed fragments and fragments being written; it may be passed by at "
                             "most one fragment (1 s) per recording stream"));
    if (!archive) return;
    for (int w = 0; w < streams; ++w)
        writers.push_back(archive->GetWriter()->CreateFragment(
            StreamOf(w), 0, video_arch2::CodecInfo(320, 240, 25, 1, -1, 0, 0, 1)));
}

}  // namespace

TEST(ArchiveSizeLimit, GivenSeveralWritersAndASmallLimit_WhenRecordingGoesOn_ThenOnlyOneOpenFragmentPerStreamIsOnTop) {
    Recording rec;
    ASSERT_TRUE(rec.archive);
    ASSERT_EQ(rec.writers.size(), static_cast<size_t>(kWriters));
    // Forty seconds, eight times the limit; each second the cleanup gets the
    // time a real camera would leave it.
    boost::shared_ptr<video_arch2::AbstractPlayAsyncTask> play;
    Record played;
    long long lastId = 0;
    for (int second = 0; second < 40; ++second) {
        ASSERT_TRUE(rec.WriteSecond());
        Snapshot snap;
        ASSERT_TRUE(rec.Settle(true, &snap)) << "second " << second;
        // Once full, a cleanup frees what it is asked (1 MiB), give or take two fragments: no more.
        if (second >= 10) {
            EXPECT_GE(snap.closedBytes + snap.openBytes, kLimit - 1048576 - 2 * kMaxFragmentBytes)
                << "second " << second;
        }
        if (!snap.committedRows.empty()) lastId = snap.committedRows.rbegin()->first;

        if (second == 2) {
            // Someone watches the first recording of camera 0 and pauses on its first frame.
            for (const Record& r : rec.Rows())
                if (r.streamId == StreamOf(0)) {
                    played = r;
                    break;
                }
            ASSERT_EQ(played.beginTime, kT0);
            play = rec.archive->GetReader()->Play(StreamOf(0), 0, kT0, 1, &rec.viewer);
            ASSERT_TRUE(play);
            ASSERT_TRUE(kvtest::WaitUntil([&] { return rec.viewer.Entered(); }));
        }
    }
    EXPECT_GT(lastId, 100);

    // The oldest recordings were freed, the paused one with them, and the
    // newest of every camera are there.
    const std::vector<Record> rows = rec.Rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_GT(rows.front().id, played.id);
    EXPECT_FALSE(rec.archive->GetFileManager()->IsExists(played.id, local_arc::FragmentFileNameBuilder));
    std::set<int> streams;
    for (const Record& r : rows)
        if (r.endTime > kT0 + 40 * rec.frame - 3000) streams.insert(r.streamId);
    EXPECT_EQ(streams.size(), static_cast<size_t>(kWriters));

    // The viewer still gets every frame of what it was watching.
    rec.viewer.Release();
    EXPECT_EQ(rec.viewer.Wait(), video_arch2::kEndOfStream);
    play->Stop();
    ASSERT_EQ(rec.viewer.frames.size(), static_cast<size_t>(played.frameCount - 1));
    for (size_t i = 0; i < rec.viewer.frames.size(); ++i) {
        EXPECT_EQ(rec.viewer.frames[i].data, Payload(0, static_cast<int64_t>(i))) << i;
        EXPECT_EQ(rec.viewer.frames[i].time, kT0 + 40 * static_cast<int64_t>(i));
    }
}

TEST(ArchiveSizeLimit, GivenASlowCleanup_WhenMoreThanItFreesIsCommittedMeanwhile_ThenTheArchiveIsBackUnderItsLimitAtOnce) {
    Recording rec;
    ASSERT_TRUE(rec.archive);
    ASSERT_EQ(rec.writers.size(), static_cast<size_t>(kWriters));
    rec.gate.Arm();
    Snapshot snap;
    // Record until a cleanup starts; it stops after its first batch.
    for (int second = 0; !rec.gate.Entered(); ++second) {
        ASSERT_LT(second, 10) << "no cleanup started";
        ASSERT_TRUE(rec.WriteSecond());
        ASSERT_TRUE(rec.Settle(false, &snap));
        if (snap.closedBytes >= kLimit) {
            ASSERT_TRUE(kvtest::WaitUntil([&] { return rec.gate.Entered(); }));
        }
    }
    // Six more seconds, more than it frees, all committed while it runs.
    for (int second = 0; second < 6; ++second) ASSERT_TRUE(rec.WriteSecond());
    ASSERT_TRUE(rec.Settle(false, &snap));
    ASSERT_GE(snap.closedBytes, kLimit);
    rec.gate.Release();
    // No further commit comes: the archive must see on its own that it is still over.
    EXPECT_TRUE(rec.Settle(true, &snap));
    ASSERT_TRUE(rec.WriteSecond());
    EXPECT_TRUE(rec.Settle(true, &snap));
}

TEST(ArchiveSizeLimit, GivenACleanupAskedForMoreThanTheArchiveHolds_WhenFragmentsAreCommittedMeanwhile_ThenTheyAreKept) {
    // 64 MiB to free from an archive of 4 MiB: the pass takes what was there when it began.
    Recording rec(4, 64);
    ASSERT_TRUE(rec.archive);
    ASSERT_EQ(rec.writers.size(), static_cast<size_t>(kWriters));
    rec.gate.Arm();
    Snapshot snap;
    for (int second = 0; !rec.gate.Entered(); ++second) {
        ASSERT_LT(second, 20) << "no cleanup started";
        ASSERT_TRUE(rec.WriteSecond());
        ASSERT_TRUE(rec.Settle(false, &snap));
        if (snap.closedBytes >= 4 * 1048576) {
            ASSERT_TRUE(kvtest::WaitUntil([&] { return rec.gate.Entered(); }));
        }
    }
    // Two more seconds, well under the limit, committed while the pass runs.
    ASSERT_TRUE(rec.WriteSecond());
    ASSERT_TRUE(rec.WriteSecond());
    ASSERT_TRUE(rec.Settle(false, &snap));
    const std::map<long long, int64_t> recent = snap.committedRows;
    ASSERT_FALSE(recent.empty());
    rec.gate.Release();
    // The pass ends and the archive counts what is left.
    ASSERT_TRUE(kvtest::WaitUntil([&] {
        return rec.Take(&snap) && snap.Consistent() && rec.archive->GetTotalSize() == snap.closedBytes;
    }));
    EXPECT_EQ(snap.committedRows, recent);
}

TEST(ArchiveSizeLimit, GivenManyStreams_WhenSampledWhileRecording_ThenTheFolderNeverPassesTheLimitByMoreThanAFragmentEach) {
    // Sixteen cameras: their open fragments alone hold most of a 4 MiB limit.
    const int streams = 16;
    Recording rec(4, 1, streams);
    ASSERT_TRUE(rec.archive);
    ASSERT_EQ(rec.writers.size(), static_cast<size_t>(streams));
    std::atomic<bool> recording{true};
    std::atomic<int64_t> highest{0};
    std::thread sampler([&] {
        namespace fs = std::filesystem;
        while (recording) {
            int64_t bytes = 0;
            std::error_code ec;
            for (fs::recursive_directory_iterator it(rec.dir.path(), ec), end; !ec && it != end; it.increment(ec)) {
                const std::string name = it->path().filename().string();
                if (it->path().parent_path() == fs::path(rec.dir.path()) || !std::isdigit(static_cast<unsigned char>(name[0])))
                    continue;
                const uintmax_t size = fs::file_size(it->path(), ec);
                if (!ec) bytes += static_cast<int64_t>(size);
                ec.clear();
            }
            if (bytes > highest) highest = bytes;
        }
    });
    struct Join {
        std::atomic<bool>& flag;
        std::thread& t;
        ~Join() {
            flag = false;
            t.join();
        }
    } join{recording, sampler};
    for (int second = 0; second < 20; ++second) {
        ASSERT_TRUE(rec.WriteSecond());
        Snapshot snap;
        ASSERT_TRUE(rec.Settle(true, &snap)) << "second " << second;
    }
    recording = false;
    EXPECT_GT(rec.Rows().front().id, 1) << "nothing was freed";
    // Each second adds less than a fragment per stream to a folder settled under the limit.
    EXPECT_LE(highest.load(), rec.Limit() + streams * kMaxFragmentBytes);
}
