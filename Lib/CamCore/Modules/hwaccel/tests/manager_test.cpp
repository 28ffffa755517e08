#include <gtest/gtest.h>

#include "hwaccel/manager.h"

using namespace cc_hwaccel;

namespace {

Request Auto() {
    return Request{true, 0, utils::StreamId()};
}
Request Assigned(int stream, uint32_t extra = 0) {
    return Request{true, kHwModeStreamAssigned | extra, utils::StreamId(stream)};
}

struct ManagerTest : ::testing::Test {
    Manager m;
    void SetUp() override { m.SetCodecHwAccelMap({{8, {"qsv", "vaapi"}}}); }
};

}  // namespace

TEST_F(ManagerTest, GivenLimitOfThree_WhenFourDecodersAsk_ThenFourthGetsSoftwareUntilOneIsDropped) {
    m.SetCapabilities({{8, {{"vaapi", 3}}}});
    std::vector<UnitPtr> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(m.GetDec(8, Auto()));
        ASSERT_TRUE(held.back());
        EXPECT_EQ("vaapi", held.back()->name);
        EXPECT_TRUE(held.back()->token);
    }
    EXPECT_FALSE(m.GetDec(8, Auto()));
    EXPECT_FALSE(m.GetDec(9, Auto()));
    held.pop_back();
    EXPECT_TRUE(m.GetDec(8, Auto()));
}

TEST_F(ManagerTest, GivenTwoPools_WhenAutomaticRequests_ThenNamesInAscendingOrderThenNothing) {
    m.SetCapabilities({{8, {{"vaapi", 1}, {"qsv", 1}, {"", 4}, {"x", 0}}}});
    UnitPtr a = m.GetDec(8, Auto());
    UnitPtr b = m.GetDec(8, Auto());
    ASSERT_TRUE(a && b);
    EXPECT_EQ("qsv", a->name);
    EXPECT_EQ("vaapi", b->name);
    EXPECT_FALSE(m.GetDec(8, Auto()));
}

TEST_F(ManagerTest, GivenAssignedStream_WhenPoolIsEmpty_ThenItIsForcedAndCountedBelowZero) {
    m.SetCapabilities({{8, {{"vaapi", 1}}}});
    ASSERT_TRUE(m.AddDec(utils::StreamId(7), "vaapi"));
    UnitPtr autoUnit = m.GetDec(8, Auto());
    ASSERT_TRUE(autoUnit);
    UnitPtr forced = m.GetDec(8, Assigned(7));
    ASSERT_TRUE(forced);
    EXPECT_EQ("vaapi", forced->name);
    EXPECT_EQ(-1, m.AvailableForTests(8, "vaapi"));
    autoUnit.reset();
    EXPECT_FALSE(m.GetDec(8, Auto()));
    forced.reset();
    EXPECT_TRUE(m.GetDec(8, Auto()));
    // Without the mode bit the assignment is ignored.
    m.SetCapabilities({});
    EXPECT_FALSE(m.GetDec(8, Request{true, 0, utils::StreamId(7)}));
}

TEST_F(ManagerTest, GivenAssignments_WhenNameInvalidOrUncounted_ThenNullOrUnitWithoutToken) {
    m.SetCapabilities({{8, {{"vaapi", 2}}}});
    EXPECT_FALSE(m.AddDec(utils::StreamId(1), ""));
    ASSERT_TRUE(m.AddDec(utils::StreamId(1), "cuda"));
    ASSERT_TRUE(m.AddEnc(utils::StreamId(1), "cuda"));
    EXPECT_FALSE(m.AddEnc(utils::StreamId(1), ""));
    // Invalid assigned name: null, and no automatic choice instead.
    EXPECT_FALSE(m.GetDec(8, Assigned(1)));
    EXPECT_FALSE(m.GetEnc(8, 64, Assigned(1, kHwModeAutoCountedEnc)));
    EXPECT_EQ(2, m.AvailableForTests(8, "vaapi"));

    // Valid name without a limit entry: a unit without token.
    ASSERT_TRUE(m.AddDec(utils::StreamId(2), "qsv"));
    ASSERT_TRUE(m.AddEnc(utils::StreamId(2), "qsv"));
    UnitPtr dec = m.GetDec(8, Assigned(2));
    UnitPtr enc = m.GetEnc(8, 1, Assigned(2));
    ASSERT_TRUE(dec && enc);
    EXPECT_EQ("qsv", dec->name);
    EXPECT_FALSE(dec->token);
    EXPECT_FALSE(enc->token);
}

TEST_F(ManagerTest, GivenEncoderRequests_WhenNoAssignment_ThenSurfaceColourSpaceOrCountedModeDecides) {
    m.SetCapabilities({{8, {{"vaapi", 1}}}});
    EXPECT_FALSE(m.GetEnc(8, 64, Auto()));
    EXPECT_FALSE(m.GetEnc(8, 256, Auto()));  // no qsv pool
    UnitPtr surface = m.GetEnc(8, 128, Auto());
    ASSERT_TRUE(surface);
    EXPECT_EQ("vaapi", surface->name);
    EXPECT_FALSE(surface->token);
    EXPECT_EQ(1, m.AvailableForTests(8, "vaapi"));

    UnitPtr counted = m.GetEnc(8, 8, Request{true, kHwModeAutoCountedEnc, utils::StreamId()});
    ASSERT_TRUE(counted);
    EXPECT_TRUE(counted->token);
    EXPECT_FALSE(m.GetDec(8, Auto()));  // the encoder took the decoders' channel
}

TEST_F(ManagerTest, GivenTokensOut_WhenCapabilitiesSetAgain_ThenNewPoolsStartFullAndOldTokensAreHarmless) {
    m.SetCapabilities({{8, {{"vaapi", 1}}}});
    UnitPtr old = m.GetDec(8, Auto());
    ASSERT_TRUE(old);
    m.SetCapabilities({{8, {{"vaapi", 1}}}});
    UnitPtr fresh = m.GetDec(8, Auto());
    ASSERT_TRUE(fresh);
    old.reset();
    EXPECT_EQ(0, m.AvailableForTests(8, "vaapi"));
    m.SetCapabilities({});
    EXPECT_FALSE(m.GetDec(8, Auto()));
}
