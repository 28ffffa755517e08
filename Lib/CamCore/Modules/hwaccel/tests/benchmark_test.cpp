#include <gtest/gtest.h>

#include <kvtest/kvtest.h>
#include <kvtest/log_capture.h>

#include <atomic>
#include <set>

#include <mediacodec/media_codec.h>

#include "hwaccel/benchmark.h"

using namespace cc_hwaccel;
using detail::TrialOutcome;

TEST(HwChannelSearch, GivenMachinesOfDifferentCapacity_WhenSearched_ThenTheTrialsAndResultFollowTheBisection) {
    struct Case {
        unsigned capacity;                 // counts up to this pass
        unsigned errorAt;                  // a trial of this count reports an error (0: none)
        std::vector<unsigned> trials;
        unsigned result;
    } cases[] = {
        {0, 0, {8, 4, 2, 1}, 0},
        {100, 0, {8, 16, 24, 32, 40, 48}, 48},
        {21, 0, {8, 16, 24, 20, 22, 21}, 21},
        {100, 16, {8, 16}, 8},
        {5, 0, {8, 4, 6, 5}, 5},
    };
    for (const Case& c : cases) {
        std::vector<unsigned> seen;
        unsigned r = detail::SearchMaxChannels([&](unsigned count) {
            seen.push_back(count);
            TrialOutcome o;
            o.errors = count == c.errorAt ? 1 : 0;
            o.wholeMaxMs = count <= c.capacity ? 900 : 1000;
            return o;
        });
        EXPECT_EQ(c.trials, seen) << "capacity " << c.capacity;
        EXPECT_EQ(c.result, r) << "capacity " << c.capacity;
    }
    EXPECT_EQ(0u, detail::SearchMaxChannels([](unsigned) {
                  TrialOutcome o;
                  o.cancelled = true;
                  return o;
              }));
}

TEST(HwBenchmark, GivenNoAccelerationOnThisMachine_WhenProbedAndMeasured_ThenNoneIsOfferedAndSaidOnce) {
    kvtest::LogCapture log;
    EXPECT_FALSE(HwAccelIsSupported(true));
    EXPECT_TRUE(log.Has("HwAccelIsSupported:HwAccelIsSupported:  no available hw accelerations"));

    CodecHwLimitMap out{{8, {{"vaapi", 2}}}};
    EXPECT_TRUE(HwAccelBenchmark(out, true));
    EXPECT_EQ((CodecHwLimitMap{{8, {{"vaapi", 2}}}}), out);  // untouched

    EXPECT_TRUE(AvailableVideoHwAccel().empty());
    EXPECT_TRUE(AvailableVideoHwAccel().empty());
    int said = 0;
    for (const std::string& l : log.Lines())
        said += l.find("no hardware acceleration device opens") != std::string::npos;
    EXPECT_EQ(1, said);

    auto async = BenchmarkAsyncResult::RunBenchmark(false);
    CodecHwLimitMap result{{8, {{"qsv", 1}}}};
    EXPECT_TRUE(async->Wait(&result));
    EXPECT_TRUE(result.empty());
    EXPECT_TRUE(async->IsReady());
}

TEST(HwBenchmarkAsync, GivenRuns_WhenWaitedCancelledOrDropped_ThenResultOnceAndCancellationReported) {
    auto ok = BenchmarkAsyncResult::RunWith([](CodecHwLimitMap& out, const utils::AtomicInt&) {
        out[8]["vaapi"] = 3;
        return true;
    });
    CodecHwLimitMap result;
    EXPECT_TRUE(ok->Wait(&result));
    EXPECT_EQ((CodecHwLimitMap{{8, {{"vaapi", 3}}}}), result);
    EXPECT_FALSE(ok->Wait(&result));

    auto discard = BenchmarkAsyncResult::RunWith([](CodecHwLimitMap&, const utils::AtomicInt&) { return true; });
    EXPECT_TRUE(discard->Wait(nullptr));

    auto failing = BenchmarkAsyncResult::RunWith([](CodecHwLimitMap&, const utils::AtomicInt&) -> bool {
        throw std::runtime_error("boom");
    });
    EXPECT_FALSE(failing->Wait(&result));
    EXPECT_TRUE(failing->IsReady());

    std::atomic<bool> started{false};
    auto cancellable = BenchmarkAsyncResult::RunWith([&](CodecHwLimitMap&, const utils::AtomicInt& cancel) {
        started = true;
        while (cancel.load() == 0) {
        }
        return false;
    });
    ASSERT_TRUE(kvtest::WaitUntil([&] { return started.load(); }));
    EXPECT_FALSE(cancellable->IsReady());
    cancellable->Cancel();
    EXPECT_FALSE(cancellable->Wait(&result));
    EXPECT_TRUE(cancellable->IsReady());

    std::atomic<bool> ended{false};
    {
        auto dropped = BenchmarkAsyncResult::RunWith([&](CodecHwLimitMap&, const utils::AtomicInt& cancel) {
            while (cancel.load() == 0) {
            }
            ended = true;
            return true;
        });
    }
    EXPECT_TRUE(ended.load());  // the destructor cancelled and joined
}

TEST(HwTranscoder, GivenGeneratedStream_WhenOneSoftwareChannelTranscodes_ThenEveryPacketPassesWithoutError) {
    MediaCodec_Create(nullptr);
    EncParams source{8, 320, 240, 25, 25, 200000, ""};
    utils::AtomicInt cancel{0};
    auto packets = detail::GeneratePackets(source, cancel);
    ASSERT_GE(packets->size(), 60u);
    EncParams enc{8, 160, 96, 25, 25, 128000, ""};
    detail::ChannelStats stats = detail::RunChannel(source, enc, packets);
    EXPECT_EQ(0, stats.errors);
    EXPECT_EQ(0, stats.exceptions);
    EXPECT_GE(stats.decoded, 60);
    EXPECT_EQ(stats.decoded, stats.encoded);

    // Two channels on their own threads, started together.
    kvtest::LogCapture log({"hwaccel"});
    TrialOutcome trial = detail::RunTrial(2, source, enc, packets, cancel);
    EXPECT_FALSE(trial.cancelled);
    EXPECT_EQ(0, trial.errors + trial.exceptions);
    EXPECT_GT(trial.wholeMaxMs, 0);
    EXPECT_TRUE(log.Contains("Tester:RunTest:  with 2 threads:\\nthe whole video (3 sec) transcode max time: "));
    utils::AtomicInt cancelled{1};
    EXPECT_TRUE(detail::RunTrial(1, source, enc, packets, cancelled).cancelled);

    // A decoder fed garbage counts errors and goes on.
    auto garbage = std::make_shared<std::vector<std::vector<uint8_t>>>(3, std::vector<uint8_t>(50, 0x5a));
    stats = detail::RunChannel(source, enc, garbage);
    EXPECT_EQ(0, stats.exceptions);
}
