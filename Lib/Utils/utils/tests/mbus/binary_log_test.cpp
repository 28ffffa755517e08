// The binary message log: appending, rotation, time-range search and the
// repair of a torn tail.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvtest/kvtest.h"
#include "utils/binary_log.h"

namespace {

struct BinLogSeen {
    int64_t time;
    int32_t type;
    int32_t source;
    int32_t extra;
    std::string payload;
};

// Reads every payload; answers ProcessMessage with `decide` for the message
// whose time is `special`.
class BinLogCollector : public utils::AbstractBinaryLogSearchCallback {
public:
    int32_t ProcessMessage(utils::BinaryLogMessage* msg) override {
        if (msg->time == special) {
            skipped.push_back(msg->time);
            return decide;
        }
        buffer.resize(static_cast<size_t>(msg->size) + 1);
        msg->data = buffer.data();
        return kContinue;
    }
    int32_t ProcessMessageData(utils::BinaryLogMessage* msg) override {
        seen.push_back({msg->time, msg->type, msg->source, msg->extra,
                        std::string(reinterpret_cast<char*>(msg->data), static_cast<size_t>(msg->size))});
        return kContinue;
    }

    int64_t special = -1;
    int32_t decide = kContinue;
    std::vector<unsigned char> buffer;
    std::vector<BinLogSeen> seen;
    std::vector<int64_t> skipped;
};

class BinaryLogTest : public ::testing::Test {
protected:
    utils::BinaryLog::Settings Settings(int64_t maxSize = -1) {
        utils::BinaryLog::Settings s;
        s.dataFilename = dir.file("log.dat");
        s.indexFilename = dir.file("log.idx");
        s.rotatedDataFilename = dir.file("log.dat.1");
        s.rotatedIndexFilename = dir.file("log.idx.1");
        s.maxSize = maxSize;
        return s;
    }
    bool Write(utils::BinaryLog& log, int64_t time, const std::string& payload, int32_t source = 7) {
        utils::BinaryLogMessage m;
        m.time = time;
        m.type = 1;
        m.source = source;
        m.extra = static_cast<int32_t>(time * 10);
        m.data = reinterpret_cast<unsigned char*>(const_cast<char*>(payload.data()));
        m.size = static_cast<int32_t>(payload.size());
        return log.Write(m);
    }
    std::vector<BinLogSeen> All(utils::BinaryLog& log) {
        BinLogCollector c;
        EXPECT_TRUE(log.Search(INT64_MIN, INT64_MAX, &c));
        return c.seen;
    }
    long long Size(const std::string& name) {
        struct stat st;
        return ::stat(dir.file(name).c_str(), &st) == 0 ? st.st_size : -1;
    }
    void Truncate(const std::string& name, long long size) {
        const std::string truncate = kvtest::FindProgram("truncate");
        ASSERT_FALSE(truncate.empty()) << "the truncate command is needed";
        ASSERT_EQ(0, kvtest::Run({truncate, "-s", std::to_string(size), dir.file(name)}));
    }

    kvtest::TempDir dir;
};

}  // namespace

TEST_F(BinaryLogTest, GivenNewLog_WhenWriting_ThenIndexGrows32BytesPerMessageAndSearchReturnsThem) {
    utils::BinaryLog log;
    EXPECT_FALSE(log.IsOpen());
    ASSERT_TRUE(log.Open(Settings()));
    ASSERT_TRUE(Write(log, 100, "first"));
    EXPECT_EQ(32, Size("log.idx"));
    ASSERT_TRUE(Write(log, 200, ""));
    ASSERT_TRUE(Write(log, 300, "third"));
    EXPECT_EQ(96, Size("log.idx"));
    EXPECT_EQ(10, Size("log.dat"));

    const std::vector<BinLogSeen> all = All(log);
    ASSERT_EQ(3u, all.size());
    EXPECT_EQ("first", all[0].payload);
    EXPECT_EQ(7, all[0].source);
    EXPECT_EQ(1000, all[0].extra);
    EXPECT_EQ("", all[1].payload);
    EXPECT_EQ("third", all[2].payload);

    BinLogCollector range;
    EXPECT_TRUE(log.Search(150, 300, &range));
    ASSERT_EQ(2u, range.seen.size());
    EXPECT_EQ(200, range.seen[0].time);

    BinLogCollector reversed;
    EXPECT_TRUE(log.Search(300, 100, &reversed));
    EXPECT_TRUE(reversed.seen.empty());

    // Reopened, the log goes on after what it holds.
    ASSERT_TRUE(log.Open(Settings()));
    ASSERT_TRUE(Write(log, 400, "fourth"));
    ASSERT_EQ(4u, All(log).size());
    EXPECT_EQ("fourth", All(log)[3].payload);
}

TEST_F(BinaryLogTest, GivenSizeLimit_WhenWritingPastHalf_ThenItRotatesAndSearchReadsRotatedFirst) {
    utils::BinaryLog log;
    ASSERT_TRUE(log.Open(Settings(1000)));
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(Write(log, i, std::string(40, static_cast<char>('a' + i))));
    // 6 x 72 = 432 fit under 500; the seventh rotated.
    EXPECT_EQ(6 * 32, Size("log.idx.1"));
    EXPECT_EQ(4 * 32, Size("log.idx"));
    const std::vector<BinLogSeen> all = All(log);
    ASSERT_EQ(10u, all.size());
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(i, all[i].time);
        EXPECT_EQ(std::string(40, static_cast<char>('a' + i)), all[i].payload);
    }
}

TEST_F(BinaryLogTest, GivenOversizedLogOnDisk_WhenOpenedWithALimit_ThenBothGenerationsAreDiscarded) {
    {
        utils::BinaryLog log;
        ASSERT_TRUE(log.Open(Settings()));
        for (int i = 0; i < 10; ++i) ASSERT_TRUE(Write(log, i, std::string(100, 'x')));
    }
    utils::BinaryLog log;
    ASSERT_TRUE(log.Open(Settings(1000)));
    EXPECT_TRUE(All(log).empty());
    EXPECT_EQ(0, Size("log.idx"));
}

TEST_F(BinaryLogTest, GivenTornDataWrite_WhenReopened_ThenTheLastRecordIsDroppedAndItsSlotReused) {
    {
        utils::BinaryLog log;
        ASSERT_TRUE(log.Open(Settings()));
        ASSERT_TRUE(Write(log, 1, "aaaa"));
        ASSERT_TRUE(Write(log, 2, "bbbb"));
        ASSERT_TRUE(Write(log, 3, "cccc"));
    }
    Truncate("log.dat", 10);  // the third payload is cut short
    utils::BinaryLog log;
    ASSERT_TRUE(log.Open(Settings()));
    std::vector<BinLogSeen> all = All(log);
    ASSERT_EQ(2u, all.size());
    EXPECT_EQ("bbbb", all[1].payload);
    ASSERT_TRUE(Write(log, 4, "dddd"));
    all = All(log);
    ASSERT_EQ(3u, all.size());
    EXPECT_EQ(4, all[2].time);
    EXPECT_EQ("dddd", all[2].payload);
}

TEST_F(BinaryLogTest, GivenPartialIndexRecord_WhenReopened_ThenAnInvalidRecordCoversItAndTheNextWriteTakesItsPlace) {
    {
        utils::BinaryLog log;
        ASSERT_TRUE(log.Open(Settings()));
        ASSERT_TRUE(Write(log, 1, "aaaa"));
        ASSERT_TRUE(Write(log, 2, "bbbb"));
    }
    Truncate("log.idx", 70);  // two records and 6 stray bytes
    utils::BinaryLog log;
    ASSERT_TRUE(log.Open(Settings()));
    EXPECT_EQ(96, Size("log.idx"));  // one invalid record written at byte 64
    EXPECT_EQ(2u, All(log).size());
    ASSERT_TRUE(Write(log, 3, "cccc"));
    const std::vector<BinLogSeen> all = All(log);
    ASSERT_EQ(3u, all.size());
    EXPECT_EQ("cccc", all[2].payload);
    EXPECT_EQ(96, Size("log.idx"));
}

TEST_F(BinaryLogTest, GivenCallbackAnswers_ThenSkipStopWithSuccessAndStopWithFailure) {
    utils::BinaryLog log;
    ASSERT_TRUE(log.Open(Settings()));
    for (int i = 1; i <= 4; ++i) ASSERT_TRUE(Write(log, i, "p" + std::to_string(i)));
    struct Case {
        int32_t decide;
        bool result;
        size_t read;
    } cases[] = {{1, true, 3}, {2, true, 1}, {3, false, 1}};
    for (const Case& c : cases) {
        BinLogCollector cb;
        cb.special = 2;
        cb.decide = c.decide;
        EXPECT_EQ(c.result, log.Search(0, 10, &cb)) << c.decide;
        EXPECT_EQ(c.read, cb.seen.size()) << c.decide;
    }
}

TEST_F(BinaryLogTest, GivenBadWrites_ThenTheyAreRefusedAndTheLogStaysConsistent) {
    utils::BinaryLog closed;
    EXPECT_FALSE(Write(closed, 1, "x"));
    BinLogCollector cb;
    EXPECT_FALSE(closed.Search(0, 1, &cb));

    utils::BinaryLog log;
    ASSERT_TRUE(log.Open(Settings()));
    ASSERT_TRUE(Write(log, 1, "aaaa"));
    utils::BinaryLogMessage negative;
    negative.time = 2;
    negative.data = reinterpret_cast<unsigned char*>(const_cast<char*>("zz"));
    negative.size = -3;
    EXPECT_FALSE(log.Write(negative));
    utils::BinaryLogMessage missing;
    missing.size = 5;
    EXPECT_FALSE(log.Write(missing));
    ASSERT_TRUE(Write(log, 3, "bbbb"));
    const std::vector<BinLogSeen> all = All(log);
    ASSERT_EQ(2u, all.size());
    EXPECT_EQ("aaaa", all[0].payload);
    EXPECT_EQ("bbbb", all[1].payload);

    utils::BinaryLog nowhere;
    utils::BinaryLog::Settings s = Settings();
    s.indexFilename = dir.file("missing-dir/log.idx");
    EXPECT_FALSE(nowhere.Open(s));
    EXPECT_FALSE(nowhere.IsOpen());
}

TEST_F(BinaryLogTest, GivenRotationThatCannotRenameTheData_ThenWritesFailAndTheMovedIndexIsKept) {
    utils::BinaryLog log;
    utils::BinaryLog::Settings broken = Settings(400);
    broken.rotatedDataFilename = dir.file("missing/log.dat.1");
    ASSERT_TRUE(log.Open(broken));
    int written = 0;
    while (Write(log, written, std::string(40, 'x'))) ++written;
    EXPECT_EQ(2, written);  // the third needs a rotation (3 x 72 > 200), whose data rename fails
    EXPECT_EQ(64, Size("log.idx.1"));
    EXPECT_FALSE(Write(log, 99, "y"));
    EXPECT_EQ(64, Size("log.idx.1"));  // a retried rotation would have removed it
    EXPECT_EQ(80, Size("log.dat"));
}
