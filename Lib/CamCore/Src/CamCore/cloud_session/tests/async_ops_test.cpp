// The connection's worker and its asynchronous archive queries: the reply
// each query makes of what the reader found, and how the worker hands its
// queries, cancelled, to the finalizer when the connection closes.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>
#include <fake_archive.h>
#include <kvtest/kvtest.h>

#include "cloud_session/archive_async_ops.h"

namespace {

using archive_test::FakeArchive;

std::string Hex(const CProxyDataPacket& p) {
    static const char* digits = "0123456789abcdef";
    std::string h;
    for (uint32_t i = 0; i < p.m_dwDataLen; ++i) {
        h += digits[p.Data()[i] >> 4];
        h += digits[p.Data()[i] & 15];
    }
    return h;
}

template <class T>
std::string Le(T v) {
    CProxyDataPacket p;
    p.Create(8, 16, 1);
    p.m_dwDataLen = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
        const uint8_t b = uint8_t(uint64_t(v) >> (8 * i));
        p.Append(&b, 1);
    }
    return Hex(p);
}

ArchiveRecordInfoList Records(const FakeArchive& a) { return a.records; }

class ArchiveQueries : public ::testing::Test {
protected:
    void SetUp() override {
        processor.reset(new CCamCoreProcessor(env));
        worker.Start(processor.get());
        archive = boost::make_shared<FakeArchive>();
        reply.Create(8, 16384, 1);
    }
    void TearDown() override { worker.Stop(); }

    cloud_session::SessionEnv env;
    std::unique_ptr<CCamCoreProcessor> processor;
    CProcessorThread worker;
    boost::shared_ptr<FakeArchive> archive;
    CProxyDataPacket reply;
};

TEST_F(ArchiveQueries, RepliesCarryTheArchiveTimesAndDescribeRecordsWithoutVideoAsTheFlagsSay) {
    const video_arch2::CodecInfo none(0, 0, 0, -1, 3, 8000, 1, 1);
    archive->Add(1000, 2000, none);
    struct Case {
        uint32_t flags;
        int32_t codec;
        uint16_t width, height;
    } cases[] = {{0, 8, 640, 480}, {1, -1, 0, 0}};
    for (const Case& c : cases) {
        auto op = ArchiveBrowseRecordsAsyncOp::Create(&worker, 7, 0, archive, 0, 5000, c.flags, 1000);
        ASSERT_TRUE(op->ProcessResult(video_arch2::Error(), Records(*archive), &reply));
        EXPECT_EQ(31u, reply.Command());
        EXPECT_EQ(Le<uint32_t>(1) + Le<int64_t>(1000) + Le<int64_t>(2000) + Le<int32_t>(c.codec) +
                      Le<uint16_t>(512) + Le<uint16_t>(20) + Le<uint16_t>(c.width) + Le<uint16_t>(c.height) +
                      Le<int64_t>(0) + Le<int64_t>(0) + Le<int64_t>(1000) + Le<int64_t>(2000) + Le<uint32_t>(1),
                  Hex(reply))
            << "flags " << c.flags;
        EXPECT_EQ(c.flags, archive->lastOption);
        op->Stop();
    }
    // The record information keeps the record's own description.
    auto info = ArchiveQueryRecordInfoAsyncOp::Create(&worker, 7, 0, archive, 1500, 1, 5000);
    EXPECT_EQ(-1, archive->lastEnd);
    ASSERT_TRUE(info->ProcessResult(video_arch2::Error(), Records(*archive), &reply));
    EXPECT_EQ(37u, reply.Command());
    EXPECT_EQ(Le<uint32_t>(1) + Le<uint16_t>(0) + Le<uint16_t>(0) + Le<int64_t>(1000) + Le<int64_t>(2000) +
                  Le<int64_t>(0) + Le<int32_t>(-1) + Le<int32_t>(3) + Le<uint32_t>(8000) + Le<uint32_t>(1),
              Hex(reply));
    info->Stop();
}

TEST_F(ArchiveQueries, EmptyResultsAnswerOrCloseAsEachQuerySays) {
    auto records = ArchiveBrowseRecordsAsyncOp::Create(&worker, 7, 0, archive, 0, 5000, 0, 1000);
    auto days = ArchiveBrowseDaysAsyncOp::Create(&worker, 7, 0, archive, 0, 5000, 0, 1000);
    auto info = ArchiveQueryRecordInfoAsyncOp::Create(&worker, 7, 0, archive, 1500, 1, 5000);
    const video_arch2::Error failed(video_arch2::kFailed, "failed");
    ASSERT_TRUE(records->ProcessResult(video_arch2::Error(), {}, &reply));
    EXPECT_EQ(Le<uint32_t>(0) + Le<int64_t>(0) + Le<int64_t>(0) + Le<uint32_t>(0), Hex(reply));
    EXPECT_FALSE(records->ProcessResult(failed, {}, &reply));
    EXPECT_FALSE(days->ProcessResult(failed, {}, &reply));
    ASSERT_TRUE(info->ProcessResult(failed, {}, &reply));
    EXPECT_EQ(Le<uint32_t>(0), Hex(reply));
    for (auto* op : {static_cast<AbstractArchiveBrowseAsyncOp*>(records.get()),
                     static_cast<AbstractArchiveBrowseAsyncOp*>(days.get()),
                     static_cast<AbstractArchiveBrowseAsyncOp*>(info.get())})
        op->Stop();
}

TEST_F(ArchiveQueries, DaysCountFromTheOriginAndSkipRecordsOverTenDays) {
    const int64_t day = 86400000, midnight = 20000 * day;
    const video_arch2::CodecInfo h264(640, 480, 25, 8, -1, 0, 0, 1);
    archive->Add(midnight + 10 * 3600000, midnight + day + 2 * 3600000, h264);  // over midnight
    archive->Add(midnight + 3 * day, midnight + 14 * day, h264);                // eleven days
    auto op = ArchiveBrowseDaysAsyncOp::Create(&worker, 7, 0, archive, midnight, midnight + 30 * day, 0, 1000);
    ASSERT_TRUE(op->ProcessResult(video_arch2::Error(), Records(*archive), &reply));
    EXPECT_EQ(36u, reply.Command());
    EXPECT_EQ(Le<uint16_t>(2) + Le<int64_t>(midnight) + Le<uint16_t>(1) + Le<int64_t>(midnight + day) +
                  Le<uint16_t>(1),
              Hex(reply));
    op->Stop();
}

TEST_F(ArchiveQueries, AClosedConnectionHandsItsCancelledQueriesToTheFinalizerInOrder) {
    std::mutex m;
    std::vector<boost::shared_ptr<CamCore::AbstractAsyncTask>> handed;
    env.finalizeTasks = [&](const std::vector<boost::shared_ptr<CamCore::AbstractAsyncTask>>& tasks) {
        std::lock_guard<std::mutex> l(m);
        handed = tasks;
        for (const auto& t : tasks) t->Stop();
    };
    auto first = ArchiveBrowseRecordsAsyncOp::Create(&worker, 7, 0, archive, 0, 5000, 0, 1000);
    auto second = ArchiveBrowseDaysAsyncOp::Create(&worker, 7, 0, archive, 0, 5000, 0, 1000);
    worker.AddAsyncOp(first);
    worker.AddAsyncOp(second);
    ASSERT_EQ(2u, worker.AsyncOpCount());
    ASSERT_TRUE(worker.RequestProcessorClose());
    ASSERT_TRUE(kvtest::WaitUntil(
        [&] {
            std::lock_guard<std::mutex> l(m);
            return handed.size() == 2;
        },
        std::chrono::seconds(10)));
    EXPECT_EQ(first, handed[0]);
    EXPECT_EQ(second, handed[1]);
    EXPECT_FALSE(first->IsActive());
    EXPECT_FALSE(second->IsActive());
    EXPECT_EQ(0u, worker.AsyncOpCount());
    // A cancelled query keeps nothing the reader still reports.
    EXPECT_FALSE(first->OnResult(Records(*archive)));
    // The close ended the worker; the next event starts another.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return !worker.Running(); }, std::chrono::seconds(10)));
    std::atomic<bool> ran{false};
    ASSERT_TRUE(worker.Post([&] { ran = true; }));
    EXPECT_TRUE(kvtest::WaitUntil([&] { return ran.load(); }, std::chrono::seconds(10)));
    worker.Stop();
    EXPECT_FALSE(worker.Post([] {}));
}

}  // namespace
