#include <gtest/gtest.h>

#include <kvtest/log_capture.h>

#include <mediacodec/media_codec.h>

#include "Benchmark/EncodeBenchmark.h"

TEST(EncodeBenchmark, GivenTimesAndColours_ThenFpsAndStepsAsDefined) {
    struct {
        int64_t ms;
        uint32_t fps;
    } times[] = {{1000, 30}, {2000, 15}, {1, 30000}, {0, 30000}, {-3, 30000}};
    for (auto t : times) EXPECT_EQ(t.fps, CVideoEncodeBenchmark::FpsOf(t.ms)) << t.ms;

    struct {
        int before, returned, after;
    } colours[] = {{64, 64, 68}, {248, 248, 252}, {251, 251, 255}, {252, 252, 0}, {255, 255, 0}};
    for (auto c : colours) {
        int v = c.before;
        EXPECT_EQ(c.returned, CVideoEncodeBenchmark::IncColor(v));
        EXPECT_EQ(c.after, v);
    }
}

TEST(EncodeBenchmark, GivenCodecs_WhenMeasured_ThenPixelRatesOrTheCreateError) {
    MediaCodec_Create(nullptr);
    CVideoEncodeBenchmark b;
    for (int codec : {8, 3}) {
        ASSERT_TRUE(b.RunBenchmark(codec, 640, 480)) << codec;
        EXPECT_GT(b.GetFps(), 0u);
        EXPECT_EQ(uint64_t(b.GetFps()) * 640 * 480, b.GetFpsPerPixel());
    }
    kvtest::LogCapture log({"ccdll"});
    EXPECT_FALSE(b.RunBenchmark(-1, 640, 480));
    EXPECT_EQ(0u, b.GetFpsPerPixel());
    EXPECT_TRUE(log.Has("CVideoEncodeBenchmark::RunBenchmark: video encoder create failed"));
}

TEST(BenchmarkManager, GivenKnownResults_WhenMeasuringOnItsOwnThread_ThenKnownUntilMeasuredThenReplaced) {
    MediaCodec_Create(nullptr);
    CBenchmarkManager m;
    m.SetKnownResults(5, 6);
    ASSERT_TRUE(m.RunBenchmarkAsync());
    const uint64_t seen = m.GetEncodeFpsPerPixelH264();
    EXPECT_TRUE(seen == 5 || seen % (640 * 480) == 0) << seen;
    m.WaitForBenchmark();
    EXPECT_FALSE(m.IsBenchmarkRunning());
    EXPECT_GT(m.GetEncodeFpsPerPixelH264(), 6u);
    EXPECT_EQ(0u, m.GetEncodeFpsPerPixelH264() % (640 * 480));
    EXPECT_GT(m.GetEncodeFpsPerPixelFLV(), 6u);
    EXPECT_EQ(0u, m.GetEncodeFpsPerPixelFLV() % (640 * 480));
}

TEST(BenchmarkManager, GivenAMeasurementRunning_WhenTheManagerGoes_ThenItStopsAndJoins) {
    MediaCodec_Create(nullptr);
    auto m = std::make_unique<CBenchmarkManager>();
    ASSERT_TRUE(m->RunBenchmarkAsync());
    m.reset();  // must neither hang nor crash
}
