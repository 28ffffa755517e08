// The block analyser's thresholds and layers, the exclusion-zone masks and
// the motion store, on hand-made masks and pictures.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <cc_streams/media_stream.h>
#include <utils/time.h>

#include "detectors/motion_analizer.h"
#include "detectors/motion_zones.h"

namespace {

cc_sw_eventsrc::SourceSettings Level(unsigned level) {
    cc_sw_eventsrc::SourceSettings s;
    s.level = level;
    return s;
}

}  // namespace

TEST(MotionAnalizer, GivenEachLevel_ThenTheThresholdsAreTheTableOnes) {
    struct Row {
        unsigned level, detect, blocks, layers;
    } rows[] = {{0, 64, 1, 4}, {25, 105, 2, 10}, {50, 147, 3, 16}, {75, 189, 4, 22}, {100, 231, 5, 28}};
    CMotionDetectorAnalizer a;
    for (const Row& r : rows) {
        ASSERT_TRUE(a.Create(utils::StreamId(1), 720, 576, Level(r.level)));
        EXPECT_EQ(45u, a.gridWidth);
        EXPECT_EQ(36u, a.gridHeight);
        EXPECT_EQ(r.detect, a.detectLevel) << r.level;
        EXPECT_EQ(r.blocks, a.blockCount) << r.level;
        EXPECT_EQ(r.layers, a.layerLevelCount) << r.level;
    }
}

TEST(MotionAnalizer, GivenMasks_ThenBlocksMoveFromTheDetectLevelAndOnlyWithEnoughOfThem) {
    CMotionDetectorAnalizer a;
    // 360 wide: 22 columns, mask columns 352..359 belong to no block.
    ASSERT_TRUE(a.Create(utils::StreamId(1), 360, 32, Level(0)));
    std::vector<uint8_t> mask(360 * 32, 0), luma(360 * 32, 100);
    for (int y = 0; y < 32; ++y)
        for (int x = 352; x < 360; ++x) mask[y * 360 + x] = 1;
    a.Analize(mask.data(), luma.data());
    EXPECT_EQ(0, a.motionDetected);
    // 64 changed pixels in block (0, 1): moves at level 0 (one block is enough).
    for (int i = 0; i < 64; ++i) mask[(16 + i / 16) * 360 + i % 16] = 1;
    a.Analize(mask.data(), luma.data());
    EXPECT_EQ(1, a.motionDetected);
    EXPECT_EQ(1u, a.movingCount);
    EXPECT_EQ(1, a.movingBlocks[22]);
    // 63 are not enough.
    mask[16 * 360] = 0;
    a.Analize(mask.data(), luma.data());
    EXPECT_EQ(0, a.motionDetected);
    // At level 100 one moving block is below the block count of 1.
    ASSERT_TRUE(a.Create(utils::StreamId(1), 8, 8, Level(100)));
    EXPECT_EQ(0u, a.blockTotal);
    EXPECT_EQ(1u, a.blockCount);
    std::vector<uint8_t> tiny(64, 1);
    a.Analize(tiny.data(), tiny.data());
    EXPECT_EQ(0, a.motionDetected);
}

TEST(MotionAnalizer, GivenAChangeThatStays_ThenItMovesForFiveSecondsAfterItWasStoredAndThenIsBackground) {
    int64_t now = 1000000;
    CMotionDetectorAnalizer a;
    a.SetClock([&] { return now; });
    ASSERT_TRUE(a.Create(utils::StreamId(1), 720, 576, Level(0)));
    std::vector<uint8_t> mask(720 * 576, 0), luma(720 * 576, 50);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            mask[y * 720 + x] = 1;
            luma[y * 720 + x] = 200;
        }
    struct Step {
        int64_t after;
        int motion;
    } steps[] = {{0, 1}, {4999, 1}, {1, 0}, {1000, 0}};
    for (const Step& s : steps) {
        now += s.after;
        a.Analize(mask.data(), luma.data());
        EXPECT_EQ(s.motion, a.motionDetected) << "at +" << now - 1000000;
    }
    EXPECT_EQ(2, a.layers3[0].hits);
    // Another look of the block moves again.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) luma[y * 720 + x] = 120;
    a.Analize(mask.data(), luma.data());
    EXPECT_EQ(1, a.motionDetected);
    EXPECT_TRUE(a.layers2[0].active);
}

TEST(MotionZones, GivenRectanglesAndPolygons_ThenTheMaskExcludesThemAndBadZonesAreRefused) {
    CMotionZoneManager zones;
    const utils::StreamId s(7);
    MotionMaskPtr mask;
    zones.GetExcludeZones(s, 720, 576, mask);
    EXPECT_FALSE(mask);
    ASSERT_TRUE(zones.AddExcludeZoneRect(s, ZONE_POINT{10, 20}, ZONE_POINT{50, 60}));
    zones.GetExcludeZones(s, 720, 576, mask);
    ASSERT_TRUE(mask);
    ASSERT_EQ(720u * 576u, mask->size());
    auto at = [&](int x, int y) { return (*mask)[size_t(y) * 720 + x]; };
    EXPECT_EQ(0, at(72, 115));
    EXPECT_EQ(0, at(360, 345));
    EXPECT_EQ(255, at(71, 115));
    EXPECT_EQ(255, at(361, 345));
    EXPECT_EQ(255, at(72, 346));
    // The same size again is the cached mask; another size draws anew.
    MotionMaskPtr again;
    zones.GetExcludeZones(s, 720, 576, again);
    EXPECT_EQ(mask.get(), again.get());
    zones.GetExcludeZones(s, 352, 288, again);
    EXPECT_EQ(352u * 288u, again->size());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(zones.AddExcludeZoneRect(s, ZONE_POINT{nan, 0}, ZONE_POINT{10, 10}));
    EXPECT_FALSE(zones.AddExcludeZoneRect(s, ZONE_POINT{0, 0}, ZONE_POINT{inf, 10}));
    const ZONE_POINT two[] = {{0, 0}, {10, 10}};
    EXPECT_FALSE(zones.AddExcludeZonePoly(s, two, 2));
    // Huge values are clamped to the picture.
    ASSERT_TRUE(zones.AddExcludeZoneRect(s, ZONE_POINT{90, -1e30f}, ZONE_POINT{1e30f, 5}));
    const ZONE_POINT triangle[] = {{0, 90}, {10, 90}, {0, 100}};
    ASSERT_TRUE(zones.AddExcludeZonePoly(s, triangle, 3));
    zones.GetExcludeZones(s, 720, 576, mask);
    EXPECT_EQ(0, at(719, 0));
    EXPECT_EQ(0, at(2, 574));
    EXPECT_EQ(255, at(60, 530));
    EXPECT_EQ(3u, zones.GetExcludeZoneList(s)->zones.size());
    zones.DeleteZoneList(s);
    zones.GetExcludeZones(s, 720, 576, mask);
    EXPECT_FALSE(mask);
}

TEST(MotionStoreSums, GivenGrids_ThenTheLatestIsKeptAndSumsSaturateAndRestartOnASizeChange) {
    cc_stream::CMotionStore store;
    const uint8_t grid[] = {1, 0, 0, 1, 1, 0};
    store.SetMotionData(grid, 0, 5, 10);
    EXPECT_TRUE(store.lastMotion.empty());
    EXPECT_FALSE(store.CheckSumTimeLen(0));
    store.SetMotionData(nullptr, 0, 0, 10);
    EXPECT_EQ(1, store.width);
    EXPECT_EQ(std::vector<uint8_t>{1}, store.lastMotion);
    store.EnableSumMotionStoreSparsed(true);
    for (int i = 0; i < 300; ++i) store.SetMotionData(grid, 3, 2, 1000 + (i < 2 ? 0 : i));
    EXPECT_EQ(3, store.width);
    EXPECT_EQ(255, store.sumMotion[0]);
    EXPECT_EQ(0, store.sumMotion[1]);
    EXPECT_TRUE(store.IsMotionSumInProgress());
    EXPECT_EQ(12u, store.sparsedSum[1000].size());  // two grids of one frame time
    const long long started = store.sumStartLocalTime;
    EXPECT_GT(started, 0);
    store.SetMotionData(nullptr, 0, 0, 2000);
    EXPECT_EQ(std::vector<uint8_t>(6, 1), store.lastMotion);
    const uint8_t other[] = {1, 1};
    store.SetMotionData(other, 2, 1, 3000);
    EXPECT_EQ(2u, store.sumMotion.size());
    EXPECT_EQ(1u, store.sparsedSum.size());
    EXPECT_EQ(3000, store.sumStartFrameTime);
    store.lastLocalTime = utils::GetLocalTimeInMs() - 200;
    store.ResetLastMotion();
    EXPECT_FALSE(store.lastMotion.empty());
    store.lastLocalTime -= 50;
    store.ResetLastMotion();
    EXPECT_TRUE(store.lastMotion.empty());
    store.ResetSumMotion();
    EXPECT_FALSE(store.IsMotionSumInProgress());
    EXPECT_FALSE(store.CheckSumTimeLen(0));
}
