// The record cache engine against a device played in the test: which windows
// it asks for, how answers merge, and how failures, playback and stops end
// an update.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include <edge_archive/record_cacher.h>
#include <kvtest/kvtest.h>
#include <utils/time.h>
#include <video_archive/base_async_task.h>

namespace {

using video_arch2::utility::CacherSettings;
using video_arch2::utility::PackedRecord;
using video_arch2::utility::RecordCacher;
using Records = RecordCacher::Records;

struct TableChannel : RecordCacher::ChannelId {
    void Lock() override { ++locks; }
    void Unlock() override {}
    Records& GetRecords() override { return records; }
    Records records;
    int locks = 0;
};

// A device holding `held` for one channel; answers follow `script` (then Ok).
class TableCacher : public RecordCacher {
public:
    explicit TableCacher(int channelCount = 1) : chans(channelCount) {
        for (auto& c : chans) channels.push_back(&c);
    }

    Result RequestRecords(ChannelId&, int64_t from, int64_t to, Cursor& cursor) override {
        requests.push_back({from, to});
        Result r = Ok;
        if (!script.empty()) {
            r = script.front();
            script.pop_front();
        }
        if (r != Ok) return r;
        for (const PackedRecord& rec : held) {
            if (!feedAll && (rec.End() <= from || rec.begin > to)) continue;
            if (cursor.Mode() == First) {
                cursor.NoteOldest(rec.begin);
                break;
            }
            if (const auto d = cursor.AddRecord(rec)) dropped.push_back(d->second);
        }
        return Ok;
    }
    void ClearRecords(ChannelId& ch, const std::string& reason) override {
        cleared.push_back(reason);
        ch.GetRecords().clear();
    }
    void TraceUpdate(ChannelId&, const UpdateInfo& info) override { traces.push_back(info.ToString()); }
    const CacherSettings* GetCacherSettings() const override { return &settings; }

    TableChannel& Ch(size_t i = 0) { return chans[i]; }

    std::vector<TableChannel> chans;
    CacherSettings settings;
    std::vector<PackedRecord> held;
    bool feedAll = false;  // answer every record held, whatever the window
    std::deque<Result> script;
    std::vector<std::pair<int64_t, int64_t>> requests;
    std::vector<int> dropped;
    std::vector<std::string> cleared;
    std::vector<std::string> traces;
};

bool SameRecords(const Records& a, const std::vector<PackedRecord>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].begin != b[i].begin || a[i].duration != b[i].duration) return false;
    return true;
}

TEST(RecordCacherTest, PrintsRecordsAsUtcRanges) {
    EXPECT_EQ("(1970-01-01T00:01:40Z, 1970-01-01T00:02:30Z)", (PackedRecord{100, 50}.ToString()));
}

// One row per behaviour of UpdateLatest: the device's holdings and answers,
// the cached state, and what must come of it.
TEST(RecordCacherTest, UpdateLatestCaseTable) {
    const int64_t now = 10000000;
    struct Case {
        const char* name;
        int channels;
        int64_t now;
        std::vector<RecordCacher::Result> script;
        boost::optional<int64_t> oldest;         // known oldest time of channel 0
        std::vector<PackedRecord> cached;        // channel 0 before
        std::vector<PackedRecord> held;          // what the device holds
        RecordCacher::Result result;
        size_t requests;                         // requests sent (npos: not checked)
        std::vector<PackedRecord> after;         // channel 0 after
        size_t cleared;
    };
    const size_t any = size_t(-1);
    const std::vector<Case> cases = {
        {"no channels", 0, now, {}, boost::none, {}, {}, RecordCacher::Failed, 0, {}, 0},
        {"time past 2106", 1, 4294967296LL, {}, boost::none, {}, {}, RecordCacher::Failed, 0, {}, 0},
        {"busy ends at once", 1, now, {RecordCacher::Busy}, boost::none, {}, {{now - 100, 50}},
         RecordCacher::Busy, 1, {}, 0},
        {"stopped ends at once", 1, now, {RecordCacher::Ok, RecordCacher::Stopped}, boost::none, {},
         {{uint32_t(now - 100), 50}}, RecordCacher::Stopped, 2, {}, 0},
        {"a failing device gets the attempt limit plus one latest requests", 1, now,
         std::vector<RecordCacher::Result>(10, RecordCacher::Failed), int64_t(0), {}, {}, RecordCacher::Failed, 4, {},
         0},
        {"a failing probe gets its own limit", 1, now, std::vector<RecordCacher::Result>(20, RecordCacher::Failed),
         boost::none, {}, {}, RecordCacher::Failed, 11, {}, 0},
        {"probe then fetch", 1, now, {}, boost::none, {},
         {{uint32_t(now - 3000), 100}, {uint32_t(now - 1000), 200}}, RecordCacher::Ok, any,
         {{uint32_t(now - 3000), 100}, {uint32_t(now - 1000), 200}}, 0},
        {"the tail is re-fetched and replaced", 1, now, {}, int64_t(0),
         {{uint32_t(now - 5000), 100}, {uint32_t(now - 500), 100}},
         {{uint32_t(now - 5000), 100}, {uint32_t(now - 500), 300}}, RecordCacher::Ok, 1,
         {{uint32_t(now - 5000), 100}, {uint32_t(now - 500), 300}}, 0},
        {"a device that lost its tail drops the cache", 1, now, {}, int64_t(0),
         {{uint32_t(now - 9000), 100}, {uint32_t(now - 500), 100}}, {{uint32_t(now - 9000), 100}},
         RecordCacher::Ok, 1, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TableCacher cacher(c.channels);
        cacher.script.assign(c.script.begin(), c.script.end());
        cacher.held = c.held;
        if (c.channels) {
            cacher.Ch().oldestTime = c.oldest;
            cacher.Ch().records.assign(c.cached.begin(), c.cached.end());
        }
        EXPECT_EQ(c.result, cacher.UpdateLatest(c.now));
        if (c.requests != any) {
            EXPECT_EQ(c.requests, cacher.requests.size());
        }
        if (c.channels) {
            EXPECT_TRUE(SameRecords(cacher.Ch().records, c.after));
        }
        EXPECT_EQ(c.cleared, cacher.cleared.size());
    }
}

TEST(RecordCacherTest, LongLatestWindowIsSplitOnlyBeyondStepPlusSlack) {
    for (int64_t extra : {0, 1}) {
        SCOPED_TRACE(extra);
        TableCacher cacher;
        cacher.settings.latestInitialSpan = cacher.settings.latestStep + cacher.settings.stepSlack + extra;
        cacher.Ch().oldestTime = 0;
        const int64_t now = 100000000;
        EXPECT_EQ(RecordCacher::Ok, cacher.UpdateLatest(now));
        const int64_t from = now - cacher.settings.latestInitialSpan;
        ASSERT_EQ(size_t(extra ? 2 : 1), cacher.requests.size());
        EXPECT_EQ(from - 1, cacher.requests[0].first);
        EXPECT_EQ(extra ? from + cacher.settings.latestStep : now, cacher.requests[0].second);
    }
}

TEST(RecordCacherTest, LatestWindowStartsAtTheCutRecordAndKeepsWhatEndsBefore) {
    TableCacher cacher;
    cacher.Ch().oldestTime = 0;
    cacher.Ch().records = {{500, 500}, {1400, 600}};
    cacher.settings.latestOverlap = 500;  // from = min(now - 500, 2000 - 500) = 1500
    cacher.held = {{500, 500}, {1400, 700}};
    EXPECT_EQ(RecordCacher::Ok, cacher.UpdateLatest(3000));
    ASSERT_FALSE(cacher.requests.empty());
    EXPECT_EQ(1400, cacher.requests[0].first);  // earlier of 1499 and the cut record's begin
    EXPECT_TRUE(SameRecords(cacher.Ch().records, {{500, 500}, {1400, 700}}));
}

TEST(RecordCacherTest, CursorDropsRecordsInsideTheSeedAndReplacesItWithALongerOneOfTheSameBegin) {
    TableCacher cacher;
    cacher.feedAll = true;
    cacher.Ch().oldestTime = 0;
    cacher.Ch().records = {{500, 100}, {1000, 100}};
    cacher.settings.latestOverlap = 50;  // the cut is the second record; the seed is (501, 600)
    cacher.held = {{501, 99}, {501, 150}, {1000, 100}};  // equal to the seed, longer than it, new
    EXPECT_EQ(RecordCacher::Ok, cacher.UpdateLatest(1300));
    EXPECT_EQ((std::vector<int>{0, 1}), cacher.dropped);
    EXPECT_TRUE(SameRecords(cacher.Ch().records, {{500, 100}, {501, 150}, {1000, 100}}));
}

TEST(RecordCacherTest, OldestUpdateStepsBackAndDropsAnAnswerOverlappingTheFirstKeptRecord) {
    TableCacher cacher;
    cacher.settings.oldestStep = 1000;
    cacher.settings.oldestOverlap = 100;
    cacher.settings.stepSlack = 10;
    cacher.Ch().oldestTime = 4000;
    cacher.Ch().records = {{5000, 100}, {5150, 100}};
    cacher.held = {{4500, 100}, {5000, 100}, {5100, 200}};  // the last one runs into (5150, 5250)
    EXPECT_EQ(RecordCacher::Ok, cacher.UpdateOldest(7000));
    EXPECT_TRUE(SameRecords(cacher.Ch().records, {{4500, 100}, {5000, 100}, {5150, 100}}));
    ASSERT_EQ(2u, cacher.requests.size());
    EXPECT_EQ(4100, cacher.requests[0].first);
    EXPECT_EQ(3100, cacher.requests[1].first);
}

TEST(RecordCacherTest, SearchFindsTheRecordToPlayAndTheOverlappingRange) {
    const Records recs = {{100, 50}, {200, 50}, {300, 50}};
    auto s = RecordCacher::Search(recs, 120, -1, nullptr);
    EXPECT_EQ(100u, s.first->begin);
    EXPECT_EQ(s.first, s.second);
    s = RecordCacher::Search(recs, 160, -1, nullptr);  // in a gap: the next record
    EXPECT_EQ(200u, s.first->begin);
    s = RecordCacher::Search(recs, 120, 260, nullptr);
    EXPECT_EQ(2, s.second - s.first);
    s = RecordCacher::Search(recs, -1, 260, nullptr);
    EXPECT_EQ(recs.end(), s.first);

    video_arch2::details::TaskState late(utils::GetMonotonicTimeInMs() - 1);
    s = RecordCacher::Search(recs, 120, 260, &late);
    EXPECT_EQ(recs.end(), s.first);
    EXPECT_EQ(2, late.state.load());
}

void WriteBytes(const std::string& path, const std::string& bytes) { kvtest::WriteFile(path, bytes); }
bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

TEST(RecordCacherTest, CacheFilesAreReadWholeAndSortedAndReplacedAtomically) {
    kvtest::TempDir dir;
    const std::string path = dir.file("1-records-v2");
    Records out = {{7, 7}};
    WriteBytes(path, std::string(12, '\0'));
    EXPECT_FALSE(RecordCacher::ReadRecordsFromFile(path, &out));
    EXPECT_EQ(1u, out.size());  // untouched
    WriteBytes(path, std::string("\x10\0\0\0\x05\0\0\0", 8));
    EXPECT_TRUE(RecordCacher::ReadRecordsFromFile(path, &out));
    EXPECT_TRUE(SameRecords(out, {{16, 5}}));
    // Out of order: a damaged file is not used.
    WriteBytes(path, std::string("\x20\0\0\0\x05\0\0\0\x10\0\0\0\x05\0\0\0", 16));
    EXPECT_FALSE(RecordCacher::ReadRecordsFromFile(path, &out));
    // A link is not followed.
    const std::string link = dir.file("link-records-v2");
    ASSERT_EQ(0, ::symlink(path.c_str(), link.c_str()));
    EXPECT_FALSE(RecordCacher::ReadRecordsFromFile(link, &out));

    Records many;
    for (uint32_t i = 0; i < 600; ++i) many.push_back({i * 10, 5});
    ASSERT_TRUE(RecordCacher::WriteRecordsToFile(path, many, 500));
    Records back;
    ASSERT_TRUE(RecordCacher::ReadRecordsFromFile(path, &back));
    EXPECT_EQ(600u, back.size());
    EXPECT_FALSE(Exists(path + ".tmp"));
    many.resize(499);
    EXPECT_FALSE(RecordCacher::WriteRecordsToFile(path, many, 500));
    EXPECT_FALSE(Exists(path));
}

}  // namespace
