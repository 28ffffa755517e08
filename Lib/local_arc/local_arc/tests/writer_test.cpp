#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <algorithm>
#include <climits>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <json/reader.h>
#include <mutex>

#include <kvtest/kvtest.h>
#include <utils/file.h>

#include "local_arc/output_video_stream.h"
#include "small_disk.h"

using local_arc::DatabaseManager;
typedef DatabaseManager::Record Record;

namespace {

const int64_t T = 1000000000000LL;

// A writer over a temporary root whose database tasks are only collected.
struct WriterFixture {
    kvtest::TempDir dir;
    boost::shared_ptr<local_arc::FileManager> fm;
    boost::shared_ptr<local_arc::QueueThreadData> queue{new local_arc::QueueThreadData};
    std::mutex m;
    std::vector<local_arc::DatabaseTask> tasks;

    explicit WriterFixture(const std::string& root = std::string())
        : fm(new local_arc::FileManager(root.empty() ? dir.path() : root)) {
        queue->nextId = 1;
        queue->queue.reset(new utils::AsyncQueue<local_arc::DatabaseTask>(
            [this](const local_arc::DatabaseTask& t) {
                std::lock_guard<std::mutex> l(m);
                tasks.push_back(t);
            },
            50));
    }
    // The queue's thread ends before the tasks it fills go.
    ~WriterFixture() { queue->queue->StopAndWait(); }
    std::unique_ptr<local_arc::OutputVideoStream> Writer(int32_t maxDurationMs = 300000, int32_t perRecord = 0,
                                                         int64_t maxSizeBytes = 0) {
        return std::unique_ptr<local_arc::OutputVideoStream>(new local_arc::OutputVideoStream(
            7, 0, 1, maxDurationMs, maxSizeBytes, perRecord, fm, queue,
            local_arc::OutputVideoStream::CommitCallback()));
    }
    std::vector<local_arc::DatabaseTask> Drain() {
        queue->queue->StopAndWait();
        return tasks;
    }
    std::vector<Record> Commits() {
        std::vector<Record> rows;
        for (const auto& t : Drain())
            if (t.first == Record::Commit) rows.push_back(t.second);
        return rows;
    }
    std::string File(long long id, const local_arc::FileNameBuilder& b) { return kvtest::ReadFile(fm->GetFilePath(id, b)); }
};

void Write(local_arc::OutputVideoStream& w, int64_t time, bool key, int32_t type = 0, int32_t size = 10,
           int64_t maxStepMs = 0) {
    std::vector<unsigned char> bytes(static_cast<size_t>(size), 0xAB);
    local_arc::DataFrameStream s{bytes.data(), size, type};
    local_arc::DataFrame f{&s, 1, key, time, type};
    f.maxStepMs = maxStepMs;
    w.WriteFrame(f, nullptr);
}

}  // namespace

TEST(FragmentWriter, GivenFramesWithTimeJumps_WhenWritten_ThenOnlyJumpsAboveThreeSecondsStartNewRecords) {
    WriterFixture fx;
    {
        auto w = fx.Writer();
        Write(*w, T - 40, false);  // before the first key frame: dropped
        Write(*w, T, true);
        Write(*w, T + 1000, false);
        Write(*w, T + 4001, true);  // 3001 ms: a new record
        Write(*w, T + 7001, true);  // exactly 3000 ms: same fragment
        Write(*w, T + 7001 + 60000, false, 1);  // sound never begins a record
    }
    const auto tasks = fx.Drain();
    ASSERT_EQ(tasks.size(), 4u);
    EXPECT_EQ(tasks[0].first, Record::Begin);
    EXPECT_TRUE(tasks[0].second.isNewFragment);
    EXPECT_EQ(tasks[0].second.beginTime, T);
    EXPECT_EQ(tasks[1].first, Record::Commit);
    EXPECT_EQ(tasks[1].second.endTime, T + 1000);
    EXPECT_EQ(tasks[2].first, Record::Begin);
    EXPECT_TRUE(tasks[2].second.isNewFragment);
    EXPECT_EQ(tasks[3].second.endTime, T + 7001);
    EXPECT_EQ(tasks[3].second.frameCount, 4);  // two video frames, the audio frame, the meta info
}

// A camera of a picture every few seconds: its record goes on across steps
// of up to what its writer says (the camera's online window); a longer step,
// or one back by more than 3 s, begins a new record.
TEST(FragmentWriter, GivenPicturesSecondsApart_ThenTheRecordGoesOnWithinTheStepTheWriterSaysAndNotBeyond) {
    const struct {
        const char* what;
        int64_t step;
        int64_t maxStepMs;
        int records;
    } cases[] = {
        {"4 s apart, no step said", 4000, 0, 5},
        {"4 s apart, 12 s said", 4000, 12000, 1},
        {"10 s apart, 30 s said", 10000, 30000, 1},
        {"a minute apart, 180 s said", 60000, 180000, 1},
        {"31 s apart, 30 s said", 31000, 30000, 5},
        {"4 s back, 30 s said", -4000, 30000, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriterFixture fx;
        {
            auto w = fx.Writer();
            for (int k = 0; k < 5; ++k) Write(*w, T + k * c.step, true, 0, 10, c.maxStepMs);
        }
        int records = 0;
        for (const auto& t : fx.Drain()) records += t.first == Record::Begin && t.second.isNewFragment;
        EXPECT_EQ(c.records, records);
    }
}

// A fragment is cut only before a key frame, at the last one from which the
// camera's key interval would take it past the longest: a camera that keeps
// its interval never passes it; one whose interval grows passes it by at
// most the growth, and one whose interval is longer than the longest by
// the rest of that interval.
TEST(FragmentWriter, GivenKeyIntervals_WhenTheDurationRolls_ThenFragmentsLastNoLongerThanTheKeyFramesAllow) {
    const int64_t kMax = 10000;
    const struct {
        const char* what;
        std::vector<int64_t> keys;  // key frame times from T; pictures every 40 ms between, up to the last key
        int64_t longest;            // of the fragments' end minus begin
        int64_t shortest;           // of all but the last
    } cases[] = {
        {"every 2 s", {0, 2000, 4000, 6000, 8000, 10000, 12000, 14000, 16000, 18000, 20000, 22000}, 9960, 9960},
        {"every 3 s", {0, 3000, 6000, 9000, 12000, 15000, 18000, 21000, 24000}, 8960, 8960},
        {"every picture a key", {}, 10000, 10000},
        {"2 s, then one of 4 s", {0, 2000, 4000, 6000, 8000, 12000, 14000}, 11960, 11960},
        {"every 15 s", {0, 15000, 30000, 45000}, 14960, 14960},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriterFixture fx;
        {
            auto w = fx.Writer(static_cast<int32_t>(kMax));
            if (c.keys.empty()) {
                for (int64_t t = 0; t <= 30000; t += 40) Write(*w, T + t, true);
            } else {
                for (int64_t t = 0; t <= c.keys.back(); t += 40)
                    Write(*w, T + t, std::find(c.keys.begin(), c.keys.end(), t) != c.keys.end());
            }
        }
        const auto commits = fx.Commits();
        ASSERT_GE(commits.size(), 2u);
        int64_t longest = 0, shortest = INT64_MAX;
        for (size_t i = 0; i < commits.size(); ++i) {
            const int64_t length = commits[i].endTime - commits[i].beginTime;
            longest = std::max(longest, length);
            if (i + 1 < commits.size()) shortest = std::min(shortest, length);
            if (i > 0) {
                EXPECT_FALSE(commits[i].isNewFragment) << "fragment " << i << " begins a record";
            }
        }
        EXPECT_EQ(c.longest, longest);
        EXPECT_EQ(c.shortest, shortest);
    }
}

// A camera whose key frames are all dropped sends sound alone: the fragment
// its pictures stopped in ends at its longest, and no sound goes on into it.
TEST(FragmentWriter, GivenPicturesThatStopWhileSoundGoesOn_ThenTheFragmentEndsAtItsLongest) {
    WriterFixture fx;
    auto w = fx.Writer(10000);
    int32_t written = 0;
    // Pictures every 40 ms for 3 s (a key every 2 s), sound every 64 ms, in time order.
    for (int64_t t = 0; t <= 10000; t += 8) {
        if (t < 3000 && t % 40 == 0) {
            Write(*w, T + t, t % 2000 == 0);
            ++written;
        }
        if (t % 64 == 0) {
            Write(*w, T + t, false, 1);
            ++written;
        }
    }
    EXPECT_EQ(T + 10000, w->OpenFragmentEndsBy());  // sound up to the longest stays in
    Write(*w, T + 10048, false, 1);
    EXPECT_EQ(-1, w->OpenFragmentEndsBy());
    EXPECT_EQ(0, w->OpenFragmentBytes());
    for (int64_t t = 10112; t <= 30000; t += 64) Write(*w, T + t, false, 1);
    EXPECT_EQ(-1, w->OpenFragmentEndsBy());
    w.reset();
    const auto commits = fx.Commits();
    ASSERT_EQ(1u, commits.size());
    EXPECT_EQ(T + 2960, commits[0].endTime);
    EXPECT_EQ(written + 1, commits[0].frameCount);  // and the meta info
}

TEST(FragmentWriter, GivenOneKeyFrame_WhenCommitted_ThenFilesHoldTheFrameAndTheMetaInfo) {
    WriterFixture fx;
    auto w = fx.Writer();
    Write(*w, T, true, 0, 10);
    const std::string open = fx.File(1, local_arc::CurrentFragmentFileNameBuilder);
    ASSERT_EQ(open.size(), 88u);
    Record fromOpen;
    local_arc::DeserializeOpenFragmentRow(reinterpret_cast<const unsigned char*>(open.data()), &fromOpen);
    EXPECT_EQ(fromOpen.id, 1);
    EXPECT_EQ(fromOpen.beginTime, T);
    EXPECT_EQ(fromOpen.endTime, 0);
    EXPECT_EQ(fromOpen.frameCount, 0);
    EXPECT_EQ(fromOpen.streamType, 2);
    w.reset();

    EXPECT_FALSE(fx.fm->IsExists(1, local_arc::CurrentFragmentFileNameBuilder));
    const std::string index = fx.File(1, local_arc::FragmentIndexFileNameBuilder);
    const std::string data = fx.File(1, local_arc::FragmentFileNameBuilder);
    ASSERT_EQ(index.size(), 48u);
    const auto* entries = reinterpret_cast<const local_arc::VideoFragmentIndexItem*>(index.data());
    EXPECT_EQ(entries[0].offset, 0u);
    EXPECT_EQ(entries[0].size, 18);
    EXPECT_EQ(entries[0].isKey, 1u);
    EXPECT_EQ(entries[1].offset, 18u);
    EXPECT_EQ(entries[1].isKey, 0u);
    EXPECT_EQ(entries[1].timestamp, T);
    EXPECT_EQ(static_cast<int64_t>(data.size()), entries[1].offset + entries[1].size);

    const std::string text = data.substr(26);
    EXPECT_EQ(text.front(), '{');
    EXPECT_EQ(text.back(), '\n');
    EXPECT_LT(text.find("\"frame\""), text.find("\"id\""));
    EXPECT_LT(text.find("\"is_new\""), text.find("\"stream\""));
    EXPECT_LT(text.find("\"stream\""), text.find("\"time\""));
    Json::Value doc;
    ASSERT_TRUE(Json::Reader().parse(text, doc));
    EXPECT_EQ(doc["frame"]["count"].asInt(), 2);
    EXPECT_EQ(doc["time"]["begin"].asUInt64(), static_cast<uint64_t>(T));

    const auto commits = fx.Commits();
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0].frameCount, 2);
    EXPECT_EQ(commits[0].fragmentSize, static_cast<int64_t>(data.size() + index.size()));
}

TEST(FragmentWriter, GivenThreeFragmentsPerRecord_WhenDurationRolls_ThenEveryThirdStartsARecord) {
    WriterFixture fx;
    {
        auto w = fx.Writer(1000, 3);
        for (int i = 0; i < 7; ++i) Write(*w, T + 1040 * i, true);
    }
    std::vector<bool> isNew;
    for (const auto& t : fx.Drain())
        if (t.first == Record::Begin) isNew.push_back(t.second.isNewFragment);
    EXPECT_EQ(isNew, std::vector<bool>({true, false, false, true, false, false, true}));
}

TEST(FragmentWriter, GivenDeferredEndMarkers_WhenTheWriterEnds_ThenRowsAreCutOrMarkedAsTheMarkerSays) {
    struct Case {
        const char* name;
        bool setWhileIdle;
        int64_t lastFrameOffset;  // time of the last frame after the marker, from the marker's start
        int32_t expectStreamId;
        int32_t expectFrameCount;
        bool expectDeleted;
    };
    const std::vector<Case> cases = {
        {"cut to the frames before the marker", false, 4000, 7, 10, false},
        {"marker reached: uncut", false, 5000, 7, 16, true},
        {"set while idle, never reached: marked for removal", true, 4000, -1, 6, false},
    };
    for (const Case& c : cases) {
        WriterFixture fx;
        {
            auto w = fx.Writer();
            if (c.setWhileIdle) w->SetDeferredEndFragmentMarker(5000);
            Write(*w, T, true);
            int64_t start = T;
            if (!c.setWhileIdle) {
                for (int i = 1; i < 10; ++i) Write(*w, T + 40 * i, false);
                w->SetDeferredEndFragmentMarker(5000);
                start = T + 360;
            }
            // One frame a second: no time jump rolls the fragment.
            for (int64_t t = 1000; t <= c.lastFrameOffset; t += 1000) Write(*w, start + t, false);
            EXPECT_EQ(w->WasDeferredEndFragmentMarkerDeleted(), c.expectDeleted) << c.name;
        }
        const auto commits = fx.Commits();
        ASSERT_EQ(commits.size(), 1u) << c.name;
        EXPECT_EQ(commits[0].streamId, c.expectStreamId) << c.name;
        EXPECT_EQ(commits[0].frameCount, c.expectFrameCount) << c.name;
    }
}

// A marker that arrives after frames past the time it stands for cuts them
// back out: the record ends at the last frame at or before that time.
TEST(FragmentWriter, GivenAMarkerForAnEarlierTime_WhenTheWriterEnds_ThenTheRecordEndsAtTheLastFrameUpToIt) {
    struct Case {
        const char* name;
        bool audio;        // an audio frame 20 ms after each video frame
        int64_t cutAt;     // from the first frame
        int32_t expectStreamId;
        int32_t expectFrameCount;
        int64_t expectEnd;  // from the first frame
    };
    const std::vector<Case> cases = {
        {"on a frame", false, 40 * 14, 7, 15, 40 * 14},
        {"between frames", false, 40 * 14 + 20, 7, 15, 40 * 14},
        {"after the last frame: nothing cut", false, 5000, 7, 20, 40 * 19},
        {"on the first frame: no duration left, marked for removal", false, 0, -1, 1, 0},
        {"before the fragment: marked for removal", false, -100, -1, 21, 40 * 19},
        {"with audio, between a video and its audio", true, 40 * 14 + 10, 7, 29, 40 * 14},
        {"with audio, after an audio frame", true, 40 * 14 + 30, 7, 30, 40 * 14},
    };
    for (const Case& c : cases) {
        WriterFixture fx;
        {
            auto w = fx.Writer();
            for (int i = 0; i < 20; ++i) {
                Write(*w, T + 40 * i, i == 0);
                if (c.audio) Write(*w, T + 40 * i + 20, false, 1);
            }
            w->SetDeferredEndFragmentMarkerAt(5000, T + c.cutAt);
        }
        const auto commits = fx.Commits();
        ASSERT_EQ(commits.size(), 1u) << c.name;
        EXPECT_EQ(commits[0].streamId, c.expectStreamId) << c.name;
        if (c.expectStreamId < 0) continue;
        EXPECT_EQ(commits[0].frameCount, c.expectFrameCount) << c.name;
        EXPECT_EQ(commits[0].endTime, T + c.expectEnd) << c.name;
    }
}

// A record whose video ends on its first picture (a recording stopped as its
// first frame came) plays nothing and would be listed with no duration: it
// leaves the index like a fragment a marker ended before its first frame.
// A picture that a roll continues in the same record is kept.
TEST(FragmentWriter, GivenARecordThatEndsOnItsFirstPicture_WhenCommitted_ThenItIsMarkedForRemoval) {
    struct Frame {
        int64_t offset;  // from T
        bool key;
        int32_t type;
    };
    struct Case {
        const char* name;
        int64_t maxSizeBytes;
        std::vector<Frame> frames;
        std::vector<int32_t> expectStreamIds;  // of the commits, in order
    };
    const std::vector<Case> cases = {
        {"one picture", 0, {{0, true, 0}}, {-1}},
        {"one picture and its sound", 0, {{0, true, 0}, {20, false, 1}}, {-1}},
        {"two pictures", 0, {{0, true, 0}, {40, false, 0}}, {7}},
        {"one picture, then a time jump", 0, {{0, true, 0}, {5000, true, 0}, {5040, false, 0}}, {-1, 7}},
        {"one picture that a size roll continues", 40, {{0, true, 0}, {40, true, 0}, {80, false, 0}}, {7, 7}},
    };
    for (const Case& c : cases) {
        WriterFixture fx;
        {
            auto w = fx.Writer(300000, 0, c.maxSizeBytes);
            for (const Frame& f : c.frames) Write(*w, T + f.offset, f.key, f.type);
        }
        std::vector<int32_t> ids;
        for (const Record& r : fx.Commits()) ids.push_back(r.streamId);
        EXPECT_EQ(ids, c.expectStreamIds) << c.name;
    }
}

// The video frames the committed rows keep, read back from their files:
// the pictures among the first frameCount index entries of each row that is
// not marked for removal.
int64_t PicturesInRows(WriterFixture& fx, const std::vector<Record>& rows) {
    int64_t pictures = 0;
    for (const Record& r : rows) {
        if (r.streamId == -1) continue;
        const std::string index = fx.File(r.id, local_arc::FragmentIndexFileNameBuilder);
        const std::string data = fx.File(r.id, local_arc::FragmentFileNameBuilder);
        const auto* entries = reinterpret_cast<const local_arc::VideoFragmentIndexItem*>(index.data());
        for (int32_t i = 0; i < r.frameCount && size_t(i + 1) * 24 <= index.size(); ++i) {
            int32_t type = -1;
            std::memcpy(&type, data.data() + entries[i].offset, 4);
            pictures += type == 0;
        }
    }
    return pictures;
}

// What the writer says its records keep is what its commits keep, for every
// way a record ends, and says so before the end: frames a marker cuts count
// no more from when the marker is set, and again once it is cleared or
// expires. So does where it says its last record ends (LastKeptFrameTime):
// the end of the last row it commits and keeps.
TEST(FragmentWriter, GivenEveryWayARecordEnds_ThenTheKeptPicturesAreThoseItsRowsPlay) {
    using W = local_arc::OutputVideoStream;
    struct Case {
        const char* name;
        std::function<void(W&)> script;
        int64_t expectKept;
        int64_t expectEnd;  // -1: no record kept
    };
    // 20 pictures 40 ms apart, each followed by its sound 20 ms later.
    auto pictures = [](W& w, int64_t from, int count) {
        for (int i = 0; i < count; ++i) {
            Write(w, from + 40 * i, i == 0 && from == T);
            Write(w, from + 40 * i + 20, false, 1);
        }
    };
    const std::vector<Case> cases = {
        {"uncut", [&](W& w) { pictures(w, T, 20); }, 20, T + 760},
        {"cut by a marker for an earlier time",
         [&](W& w) {
             pictures(w, T, 20);
             w.SetDeferredEndFragmentMarkerAt(5000, T + 40 * 14 + 10);
             EXPECT_EQ(w.KeptVideoFrames(), 15);
             pictures(w, T + 800, 10);  // the tail up to the stop
         },
         15, T + 560},
        {"cut by a marker at the last frame",
         [&](W& w) {
             pictures(w, T, 20);
             w.SetDeferredEndFragmentMarker(5000);
             pictures(w, T + 800, 10);
         },
         20, T + 760},
        {"a marker cleared: the record goes on",
         [&](W& w) {
             pictures(w, T, 20);
             w.SetDeferredEndFragmentMarkerAt(5000, T + 400);
             pictures(w, T + 800, 10);
             EXPECT_EQ(w.KeptVideoFrames(), 11);
             w.SetDeferredEndFragmentMarker(-1);
         },
         30, T + 1160},
        {"a marker that expires: the record goes on",
         [&](W& w) {
             pictures(w, T, 20);
             w.SetDeferredEndFragmentMarker(1000);
             pictures(w, T + 800, 30);
         },
         50, T + 1960},
        {"a marker before the fragment: nothing kept",
         [&](W& w) {
             pictures(w, T, 20);
             w.SetDeferredEndFragmentMarkerAt(5000, T - 100);
         },
         0, -1},
        {"a record of one picture: nothing kept", [&](W& w) { Write(w, T, true); }, 0, -1},
        {"a time jump under a marker: the cut record and the next one",
         [&](W& w) {
             pictures(w, T, 20);
             w.SetDeferredEndFragmentMarkerAt(5000, T + 40 * 9);
             Write(w, T + 60000, true);
             pictures(w, T + 60040, 5);
         },
         10 + 6, T + 60200},
    };
    for (const Case& c : cases) {
        WriterFixture fx;
        auto w = fx.Writer();
        c.script(*w);
        EXPECT_EQ(w->KeptVideoFrames(), c.expectKept) << c.name;
        EXPECT_EQ(w->LastKeptFrameTime(), c.expectEnd) << c.name;
        w->FinishFragment();
        EXPECT_EQ(w->KeptVideoFrames(), c.expectKept) << c.name;
        EXPECT_EQ(w->LastKeptFrameTime(), c.expectEnd) << c.name;
        w.reset();
        const std::vector<Record> rows = fx.Commits();
        EXPECT_EQ(PicturesInRows(fx, rows), c.expectKept) << c.name;
        int64_t lastKeptEnd = -1;
        for (const Record& r : rows)
            if (r.streamId != -1) lastKeptEnd = r.endTime;
        EXPECT_EQ(lastKeptEnd, c.expectEnd) << c.name;
    }
}

TEST(FragmentWriter, GivenAFolderThatCannotBeCreated_WhenAFragmentBegins_ThenNoFileRemainsAndTheRowIsDeleted) {
    WriterFixture fx;
    kvtest::WriteFile(fx.dir.file("0"), "not a folder");
    auto w = fx.Writer();
    EXPECT_THROW(Write(*w, T, true), utils::OpenFileError);
    w.reset();
    const auto tasks = fx.Drain();
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0].first, Record::Begin);
    EXPECT_EQ(tasks[1].first, Record::Delete);
    EXPECT_EQ(tasks[1].second.id, tasks[0].second.id);
    EXPECT_EQ(kvtest::ReadFile(fx.dir.file("0")), "not a folder");
}

TEST(FragmentWriter, GivenDeferredEndTracker_WhenUpdated_ThenItExpiresAtItsDeadline) {
    local_arc::DeferredEndFragmenTracker marker;
    EXPECT_TRUE(marker.Update(5));  // inactive
    marker.Reset(0, 0, 0);          // pending with delay 0
    EXPECT_TRUE(marker.Update(-1));
    EXPECT_FALSE(marker.Update(100));
    EXPECT_EQ(marker.FrameCountInFragment(), -1);
    marker.Reset(50, 3, 1000);
    EXPECT_TRUE(marker.Update(1049));
    EXPECT_FALSE(marker.Update(1050));
}

// With the archive's flusher, the open fragments of all writers are flushed
// together and leave it once their commit is queued.
TEST(FragmentWriter, GivenAFlusher_WhenFragmentsOpenAndCommit_ThenEachIsFlushedUntilItsCommit) {
    WriterFixture fx;
    auto flusher = boost::make_shared<local_arc::FragmentFlusher>(3600000);
    std::vector<std::unique_ptr<local_arc::OutputVideoStream>> writers;
    for (int i = 0; i < 3; ++i)
        writers.emplace_back(new local_arc::OutputVideoStream(7 + i, 0, 1, 300000, 0, 0, fx.fm, fx.queue,
                                                              local_arc::OutputVideoStream::CommitCallback(), flusher));
    for (auto& w : writers) Write(*w, T, true);
    EXPECT_EQ(flusher->OpenCount(), 3u);
    EXPECT_TRUE(flusher->Flush());
    for (auto& w : writers) Write(*w, T + 40, false);
    EXPECT_TRUE(flusher->Flush());
    // A commit waits for a pass (which it starts at once): the row follows
    // its files on disk.
    writers[0]->FinishFragment();
    EXPECT_TRUE(flusher->Flush());
    EXPECT_EQ(flusher->OpenCount(), 2u);
    writers.clear();
    EXPECT_TRUE(flusher->Flush());
    EXPECT_EQ(flusher->OpenCount(), 0u);
    for (long long id = 1; id <= 3; ++id)
        EXPECT_FALSE(fx.fm->IsExists(id, local_arc::CurrentFragmentFileNameBuilder));
    const std::vector<Record> commits = fx.Commits();
    ASSERT_EQ(commits.size(), 3u);
    for (const Record& r : commits) EXPECT_EQ(r.frameCount, 3);  // two frames and the meta info
}

// A disk full to its last page: a frame fails, and so does the meta info
// that would close its fragment. Once the disk has room again, the pictures
// after the lost one are left out up to the next key frame, which begins a
// fragment of its own, rather than going on in the old one past the gap.
TEST(FragmentWriter, GivenAFullDisk_WhenAFrameAndTheCloseAfterItFail_ThenNoFrameGoesOnInThatFragment) {
    kvtest::TempDir outer;
    archive_test::SmallDisk disk(outer.file("disk"), "4m");
    ASSERT_TRUE(disk.mounted()) << "mounting a tmpfs: " << disk.why();
    WriterFixture fx(outer.file("disk"));
    auto w = fx.Writer();
    // 8 KiB a frame with its header: the data file ends on a page, so the
    // meta info needs a page of its own.
    const int32_t size = 8192 - 8;
    Write(*w, T, true, 0, size);
    Write(*w, T + 40, false, 0, size);
    ASSERT_TRUE(disk.FillLeaving(0));
    const std::string filler = outer.file("disk") + "/filler";
    EXPECT_THROW(Write(*w, T + 80, false, 0, size), local_arc::OutputVideoStreamError);
    EXPECT_THROW(w->FinishFragment(), local_arc::OutputVideoStreamError);
    ASSERT_EQ(0, ::unlink(filler.c_str()));
    Write(*w, T + 120, false, 0, size);
    EXPECT_EQ(1u, w->SkippedVideoFrames());
    Write(*w, T + 160, true, 0, size);
    Write(*w, T + 200, false, 0, size);
    w.reset();
    const std::vector<Record> rows = fx.Commits();
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ(T + 40, rows[0].endTime);
    EXPECT_EQ(3, rows[0].frameCount);  // two pictures and the meta info
    EXPECT_EQ(T + 160, rows[1].beginTime);
    EXPECT_EQ(T + 200, rows[1].endTime);
}

namespace {

// A camera's frames: a key frame every 10 pictures 40 ms apart, two sound
// frames after each picture, a picture shown out of order (a composition
// stream of its own) every third, and a time jump that leaves non-key
// pictures out up to the next key frame.
struct TestFrame {
    std::vector<unsigned char> bytes;
    unsigned char composition[4];
    local_arc::DataFrameStream streams[2];
    local_arc::DataFrame frame;
};

std::vector<std::unique_ptr<TestFrame>> CameraFrames() {
    std::vector<std::unique_ptr<TestFrame>> frames;
    int64_t t = T;
    for (int i = 0; i < 90; ++i) {
        if (i == 47) t += 5000;
        for (int type : {0, 1, 1}) {
            std::unique_ptr<TestFrame> f(new TestFrame);
            const bool key = type == 0 && i % 10 == 0;
            f->bytes.assign(static_cast<size_t>(type == 0 ? 300 + 37 * (i % 7) : 50), static_cast<unsigned char>(i));
            f->streams[0] = local_arc::DataFrameStream{f->bytes.data(), static_cast<int32_t>(f->bytes.size()), type};
            const bool composed = type == 0 && i % 3 == 1;
            if (composed) {
                local_arc::PutLe<int32_t>(f->composition, 80);
                f->streams[1] = local_arc::DataFrameStream{f->composition, 4, local_arc::kCompositionStreamType};
            }
            f->frame = local_arc::DataFrame{f->streams, composed ? 2 : 1, key, type == 0 ? t : t + 10, type};
            frames.push_back(std::move(f));
        }
        t += 40;
    }
    return frames;
}

// Every file under a root, by its path below it, with its bytes.
std::map<std::string, std::string> FilesUnder(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files[std::filesystem::relative(e.path(), root).string()] = kvtest::ReadFile(e.path().string());
    return files;
}

}  // namespace

// Frames written in batches of any size (across rolls, a time jump and the
// pictures it leaves out) leave the same files and rows as one by one.
TEST(FragmentWriter, GivenBatchesOfAnySize_ThenFilesAndRowsAreThoseOfFramesWrittenOneByOne) {
    const auto frames = CameraFrames();
    const auto run = [&](WriterFixture& fx, size_t batch) {
        auto w = fx.Writer(1500, 2);
        for (size_t i = 0; i < frames.size();) {
            if (batch > 0) w->BeginBatch();
            for (size_t n = 0; i < frames.size() && (batch == 0 || n < batch); ++i, ++n)
                w->WriteFrame(frames[i]->frame, nullptr);
            if (batch > 0) w->EndBatch();
        }
        const uint64_t skipped = w->SkippedVideoFrames();
        const int64_t kept = w->KeptVideoFrames();
        w.reset();
        return std::make_tuple(skipped, kept, fx.Commits());
    };
    WriterFixture alone;
    const auto expected = run(alone, 0);
    const auto files = FilesUnder(alone.dir.path());
    ASSERT_GT(std::get<0>(expected), 0u);
    ASSERT_GE(std::get<2>(expected).size(), 4u);
    for (size_t batch : {1, 2, 5, 64, 1000}) {
        SCOPED_TRACE("batches of " + std::to_string(batch));
        WriterFixture fx;
        const auto got = run(fx, batch);
        EXPECT_EQ(std::get<0>(expected), std::get<0>(got));
        EXPECT_EQ(std::get<1>(expected), std::get<1>(got));
        const auto& want = std::get<2>(expected);
        const auto& rows = std::get<2>(got);
        ASSERT_EQ(want.size(), rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(want[i].id, rows[i].id);
            EXPECT_EQ(want[i].beginTime, rows[i].beginTime);
            EXPECT_EQ(want[i].endTime, rows[i].endTime);
            EXPECT_EQ(want[i].frameCount, rows[i].frameCount);
            EXPECT_EQ(want[i].fragmentSize, rows[i].fragmentSize);
            EXPECT_EQ(want[i].isNewFragment, rows[i].isNewFragment);
        }
        EXPECT_TRUE(files == FilesUnder(fx.dir.path()));
    }
}

// Frames of many times the most one write puts into the file (a 4K or 8K
// camera's key frames, written in pieces), between small ones, one by one
// and in batches: each record in the file holds its header and its frame's
// own bytes, where the index says.
TEST(FragmentWriter, GivenFramesLargerThanOneWrite_ThenEachRecordHoldsItsHeaderAndItsBytes) {
    const int32_t sizes[] = {3000000, 300, 262144 - 8, 20, 700001, 262144, 1};
    std::vector<std::vector<unsigned char> > bytes;
    std::vector<local_arc::DataFrameStream> streams(sizeof(sizes) / sizeof(sizes[0]));
    std::vector<local_arc::DataFrame> frames;
    for (size_t i = 0; i < streams.size(); ++i) {
        bytes.emplace_back(static_cast<size_t>(sizes[i]));
        for (size_t b = 0; b < bytes[i].size(); ++b) bytes[i][b] = static_cast<unsigned char>(b * 7 + i * 31 + b / 4096);
        streams[i] = local_arc::DataFrameStream{bytes[i].data(), sizes[i], 0};
        frames.push_back(local_arc::DataFrame{&streams[i], 1, i % 4 == 0, T + 40 * static_cast<int64_t>(i), 0});
    }
    for (const size_t batch : {size_t(0), size_t(3), frames.size()}) {
        SCOPED_TRACE("batches of " + std::to_string(batch));
        WriterFixture fx;
        auto w = fx.Writer();
        for (size_t i = 0; i < frames.size();) {
            if (batch > 0) w->BeginBatch();
            for (size_t n = 0; i < frames.size() && (batch == 0 || n < batch); ++i, ++n)
                w->WriteFrame(frames[i], nullptr);
            if (batch > 0) w->EndBatch();
        }
        w.reset();
        const std::string index = fx.File(1, local_arc::FragmentIndexFileNameBuilder);
        const std::string data = fx.File(1, local_arc::FragmentFileNameBuilder);
        ASSERT_EQ((frames.size() + 1) * sizeof(local_arc::VideoFragmentIndexItem), index.size());
        const auto* entries = reinterpret_cast<const local_arc::VideoFragmentIndexItem*>(index.data());
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            ASSERT_EQ(sizes[i] + 8, entries[i].size);
            ASSERT_LE(entries[i].offset + static_cast<uint64_t>(entries[i].size), data.size());
            const unsigned char* record = reinterpret_cast<const unsigned char*>(data.data()) + entries[i].offset;
            EXPECT_EQ(0, local_arc::GetLe<int32_t>(record));
            EXPECT_EQ(sizes[i], local_arc::GetLe<int32_t>(record + 4));
            EXPECT_EQ(0, std::memcmp(bytes[i].data(), record + 8, bytes[i].size()));
        }
    }
}

// The disk fills in the middle of a batch: the frames before the one cut
// short stay, that one fails and the writer stands where it stood before it,
// so the frames given again once there is room go on as if it had never
// come; the record holds what the same frames without it would leave.
TEST(FragmentWriter, GivenADiskThatFillsInTheMiddleOfABatch_ThenTheFramesBeforeStayAndTheWriterGoesOnWithoutTheFailedOne) {
    kvtest::TempDir outer;
    archive_test::SmallDisk disk(outer.file("disk"), "4m");
    ASSERT_TRUE(disk.mounted()) << "mounting a tmpfs: " << disk.why();
    const int32_t size = 8192 - 8;  // a frame and its header: two pages
    std::vector<unsigned char> bytes(static_cast<size_t>(size), 0x5A);
    std::vector<local_arc::DataFrameStream> streams(8);
    std::vector<local_arc::DataFrame> frames;
    for (int i = 0; i < 8; ++i) {
        bytes[static_cast<size_t>(i)] = static_cast<unsigned char>(i);  // each frame's own
        streams[i] = local_arc::DataFrameStream{bytes.data(), size, 0};
        frames.push_back(local_arc::DataFrame{&streams[i], 1, i == 0, T + 40 * i, 0});
    }
    const int failing = 5;

    WriterFixture fx(outer.file("disk"));
    auto w = fx.Writer();
    w->WriteFrame(frames[0], nullptr);
    w->WriteFrame(frames[1], nullptr);
    // Room for three frames and a page of the fourth.
    ASSERT_TRUE(disk.FillLeaving(7 * 4096));
    const std::string filler = outer.file("disk") + "/filler";
    w->BeginBatch();
    bool threw = false;
    try {
        for (int i = 2; i < 8; ++i) w->WriteFrame(frames[i], nullptr);
        w->EndBatch();
    } catch (const local_arc::OutputVideoStreamError& e) {
        threw = true;
        EXPECT_STREQ("write frame", e.what());
        EXPECT_EQ(ENOSPC, e.Errno());
    }
    ASSERT_TRUE(threw);
    ASSERT_EQ(static_cast<size_t>(failing - 2), w->BatchFramesDone());
    EXPECT_EQ(failing * 8192, static_cast<int>(fx.File(1, local_arc::FragmentFileNameBuilder).size()));
    EXPECT_EQ(failing * 24, static_cast<int>(fx.File(1, local_arc::FragmentIndexFileNameBuilder).size()));
    EXPECT_EQ(failing, w->KeptVideoFrames());
    ASSERT_EQ(0, ::unlink(filler.c_str()));
    w->BeginBatch();
    for (int i = failing + 1; i < 8; ++i) w->WriteFrame(frames[i], nullptr);
    w->EndBatch();
    w.reset();

    WriterFixture without;
    auto reference = without.Writer();
    for (int i = 0; i < 8; ++i)
        if (i != failing) reference->WriteFrame(frames[i], nullptr);
    reference.reset();
    const auto rows = fx.Commits();
    const auto want = without.Commits();
    ASSERT_EQ(1u, rows.size());
    ASSERT_EQ(1u, want.size());
    EXPECT_EQ(want[0].frameCount, rows[0].frameCount);
    EXPECT_EQ(want[0].endTime, rows[0].endTime);
    EXPECT_EQ(want[0].fragmentSize, rows[0].fragmentSize);
    for (const local_arc::FileNameBuilder& b :
         {local_arc::FileNameBuilder(local_arc::FragmentFileNameBuilder),
          local_arc::FileNameBuilder(local_arc::FragmentIndexFileNameBuilder)})
        EXPECT_TRUE(without.File(1, b) == fx.File(1, b));
}
