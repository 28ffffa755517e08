#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include <kvtest/kvtest.h>

#include "video_archive/async_queue.h"
#include "video_archive/base_async_task.h"
#include "video_archive/rec_store.h"
#include "video_archive/video_arch2.h"

namespace {

RecStoreSettings MakeSettings() {
    return RecStoreSettings("/a", "/b", "/c", 1, 2, 3, 4, 5, 6, 7, 8, true, 9, 10, nullptr);
}

void AppendRecord(std::vector<unsigned char>* block, uint32_t type, const std::string& payload, int32_t length) {
    for (int i = 0; i < 4; ++i) block->push_back(static_cast<unsigned char>(type >> (8 * i)));
    for (int i = 0; i < 4; ++i) block->push_back(static_cast<unsigned char>(static_cast<uint32_t>(length) >> (8 * i)));
    block->insert(block->end(), payload.begin(), payload.end());
}

// The packet records are packed to 4 bytes, so their pointer and 64-bit
// members can sit off their natural alignment; gtest's macros bind references,
// so such members go through a copy first.
template <typename T>
T Loaded(T value) {
    return value;
}

struct Slots {
    DataFramePacket p[3];
    Slots() {
        std::memset(p, 0, sizeof(p));
        for (int i = 0; i < 3; ++i) p[i].type = i;
    }
};

MultistreamDataFramePacket Frame(std::vector<unsigned char>& block) {
    MultistreamDataFramePacket in;
    in.buffer = block.data();
    in.capacity = static_cast<int32_t>(block.size());
    in.size = static_cast<int32_t>(block.size());
    in.time = 1234;
    in.key = 1;
    return in;
}

}  // namespace

TEST(KindRegistry, GivenKindNames_WhenLookedUp_ThenOnlyExactKindsHaveCreatorsAndAliasesShareThem) {
    using video_arch2::details::FindRecStoreCreator;
    EXPECT_NE(FindRecStoreCreator("async-sqlite"), nullptr);
    EXPECT_EQ(FindRecStoreCreator("lapi"), FindRecStoreCreator("uniview"));
    EXPECT_EQ(FindRecStoreCreator("kdsp"), FindRecStoreCreator("kdsp-local"));
    EXPECT_NE(FindRecStoreCreator("kdsp"), nullptr);
    for (const char* unknown : {"Async-sqlite", "ASYNC-SQLITE", "", "sqlite", "async-sqlite "}) {
        int err = 0;
        EXPECT_FALSE(video_arch2::CreateRecStoreInstance(unknown, MakeSettings(), &err)) << unknown;
        EXPECT_EQ(err, 13) << unknown;
    }
}

TEST(KindRegistry, GivenAnyFactoryName_WhenQueried_ThenTheOnlyFactoryIsUsed) {
    EXPECT_EQ(RecStoreAvailableSize(), 1);
    // A database folder that does not exist: the legacy archive fails with its own code, never -4.
    kvtest::TempDir dir;
    RecStoreSettings settings = MakeSettings();
    settings.pathToArchive = dir.file("a");
    settings.pathToDb = dir.file("missing/db");
    for (const char* name : {"sqlite", "", "anything"}) {
        boost::shared_ptr<RecStore> out;
        EXPECT_EQ(QueryRecStoreCreateInstance(name, settings, out), -1) << name;
        EXPECT_FALSE(out);
    }
    boost::shared_ptr<RecStore> out;
    EXPECT_EQ(DefaultRecStoreCreateInstance(settings, out), -1);
}

TEST(FrameSplitter, GivenVideoAndAudioRecords_WhenSplit_ThenSlotsPointAtPayloads) {
    std::vector<unsigned char> block;
    AppendRecord(&block, 0, "vvvvv", 5);
    AppendRecord(&block, 1, "aaa", 3);
    Slots s;
    MultistreamDataFramePacket in = Frame(block);
    ASSERT_EQ(RecStoreParseMultistreamDataFramePacket(in, s.p, 3), 0);
    EXPECT_EQ(Loaded(s.p[0].data), block.data() + 8);
    EXPECT_EQ(s.p[0].size, 5);
    EXPECT_EQ(Loaded(s.p[1].data), block.data() + 21);
    EXPECT_EQ(s.p[1].size, 3);
    EXPECT_EQ(Loaded(s.p[2].data), nullptr);
    EXPECT_EQ(s.p[2].size, 0);
    for (const DataFramePacket& p : s.p) {
        EXPECT_EQ(Loaded(p.time), 1234);
        EXPECT_EQ(p.key, 1);
    }
}

TEST(FrameSplitter, GivenMalformedOrOddBlocks_WhenSplit_ThenResultFollowsTheTable) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, int32_t> > records;  // type, claimed length (payload is 2 bytes)
        size_t trailing;
        int expected;
    };
    const std::vector<Case> cases = {
        {"last record claims one byte more", {{0, 2}, {1, 3}}, 0, -1},
        {"negative length", {{0, -1}}, 0, -1},
        {"trailing bytes shorter than a header", {{0, 2}}, 5, -1},
        {"unknown type is skipped", {{7, 2}, {1, 2}}, 0, 0},
        {"second record of a type wins", {{0, 2}, {0, 2}}, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> block;
        for (const auto& r : c.records) AppendRecord(&block, r.first, "xy", r.second);
        block.insert(block.end(), c.trailing, 0);
        Slots s;
        EXPECT_EQ(RecStoreParseMultistreamDataFramePacket(Frame(block), s.p, 3), c.expected) << c.name;
        if (c.expected == 0 && c.records.front().first == 0) {
            EXPECT_EQ(Loaded(s.p[0].data), block.data() + 18) << c.name;
        }
    }

    std::vector<unsigned char> empty(1);
    MultistreamDataFramePacket in = Frame(empty);
    in.size = 0;
    Slots s;
    EXPECT_EQ(RecStoreParseMultistreamDataFramePacket(in, s.p, 3), 0);

    Slots untouched;
    untouched.p[0].size = 77;
    EXPECT_EQ(RecStoreParseMultistreamDataFramePacket(in, untouched.p, 0), -1);
    EXPECT_EQ(untouched.p[0].size, 77);
}

TEST(ValueTypes, GivenValues_WhenAsked_ThenRulesHold) {
    EXPECT_FALSE(video_arch2::CodecInfo(0, 480, 25, 8, -1, 0, 0, 1).IsVideoValid());
    EXPECT_TRUE(video_arch2::CodecInfo(640, 480, 25, 8, -1, 0, 0, 1).IsVideoValid());
    EXPECT_FALSE(video_arch2::CodecInfo(640, 480, 25, 8, -1, 8000, 1, 1).IsAudioValid());
    EXPECT_TRUE(video_arch2::CodecInfo(0, 0, 0, -1, 3, 8000, 1, 1).IsAudioValid());
    EXPECT_TRUE(video_arch2::Error(14, "x") == 14);
    EXPECT_TRUE(video_arch2::Error(14, "y") != 13);
    video_arch2::ArchiveCaps caps;
    EXPECT_FALSE(caps.writable || caps.keyFrameSeek || caps.internalSpeedPlay);
    EXPECT_FALSE(caps.smoothSpeedPlay);
    EXPECT_TRUE(caps.speeds.empty());
    // 4-byte packing: a 64-bit field after a 32-bit one is not padded.
    EXPECT_EQ(offsetof(DataFramePacket, time), sizeof(void*) + 8);
    EXPECT_EQ(offsetof(MultistreamDataFramePacket, time), sizeof(void*) + 4);
}

TEST(SettingsMap, GivenSettings_WhenConvertedToMapAndBack_ThenMappedFieldsTravel) {
    RecStoreSettings from = MakeSettings();
    from.archiveId = utils::EntityId(5);
    from.cameras = {utils::StreamId(1 << 16), utils::StreamId((2 << 16) | 1)};
    RecStoreCallback* callback = reinterpret_cast<RecStoreCallback*>(0x1000);
    from.archiveCallback = callback;
    from.properties.SetValue("x", 1);

    utils::PropertyMap map;
    map.SetValue("sizeLimit", 99);
    map.SetValue("unrelated", std::string("keep"));
    ConvertRssToPropMap(from, &map);
    EXPECT_EQ(*map.GetValue<int32_t>("sizeLimit"), 1);
    EXPECT_EQ(*map.GetValue<std::string>("unrelated"), "keep");
    EXPECT_FALSE(map.HasValue("timeshift"));

    RecStoreSettings to("", "", "", 0, 0, 0, 300, 0, 0, 0, -1, false, 60, 300000, nullptr);
    ConvertPropMapToRss(map, &to);
    EXPECT_EQ(to.archiveId, utils::EntityId(5));
    EXPECT_EQ(to.pathToArchive, "/a");
    EXPECT_EQ(to.pathToDb, "/b");
    EXPECT_EQ(to.pathToDbBackup, "/c");
    EXPECT_EQ(std::vector<int>({to.sizeLimit, to.sizeToCleanup, to.timeLimitHours, to.maxFragmentDuration,
                                to.maxFragmentSize, to.maxFragmentFileCount, to.maxEventLogSize,
                                to.criticalAvailDiskSpace, to.availDiskSpaceMonitorPeriod}),
              std::vector<int>({1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_TRUE(to.skipProcessingIncompleteFragments);
    EXPECT_EQ(to.archiveCallback, callback);
    EXPECT_EQ(to.cameras, from.cameras);
    EXPECT_EQ(to.timeshift, 300000u);
    EXPECT_FALSE(to.properties.HasValue("x"));
}

TEST(SettingsMap, GivenWrongTypesOrMissingKeys_WhenRead_ThenFieldsStay) {
    RecStoreSettings to = MakeSettings();
    to.cameras = {utils::StreamId(7)};
    to.archiveCallback = reinterpret_cast<RecStoreCallback*>(0x1000);
    utils::PropertyMap map;
    map.SetValue("timeLimitHours", std::string("12"));
    map.SetValue("sizeLimit", static_cast<int64_t>(50));
    map.SetValue("archiveCallback", static_cast<RecStoreCallback*>(nullptr));
    ConvertPropMapToRss(map, &to);
    EXPECT_EQ(to.timeLimitHours, 3);
    EXPECT_EQ(to.sizeLimit, 1);
    EXPECT_EQ(to.cameras, std::vector<utils::StreamId>({utils::StreamId(7)}));
    EXPECT_EQ(to.archiveCallback, nullptr);
}

TEST(AsyncQueue, GivenValuesAndAFailingHandler_WhenStopped_ThenAllHandledInOrderAndLaterValuesRefused) {
    std::vector<int> seen;
    utils::AsyncQueue<int> queue(
        [&seen](const int& v) {
            seen.push_back(v);
            if (v == 2) throw std::runtime_error("boom");
        },
        4);
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(queue.AddValue(i));
    queue.StopAndWait();
    EXPECT_FALSE(queue.AddValue(100));
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
}

TEST(BaseAsyncTask, GivenAStartedTask_WhenStartedAgainOrStopped_ThenItThrowsAndStopWaits) {
    std::atomic<bool> finished(false);
    video_arch2::BaseAsyncTask task;
    boost::shared_ptr<video_arch2::details::TaskState> state = task.GetState();
    task.Start([state, &finished] {
        while (state->state.load() == video_arch2::details::TaskState::kRunning) std::this_thread::yield();
        finished = true;
    });
    EXPECT_THROW(task.Start([] {}), std::runtime_error);
    task.Stop();
    EXPECT_TRUE(finished.load());
}
