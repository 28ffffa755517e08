#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "utils/binary_circular_buffer.h"
#include "utils/codec/mp3.h"
#include "utils/day_interval.h"

namespace {

using utils::BinaryCircularBuffer;

std::string Block(char c, std::size_t n) { return std::string(n, c); }

const unsigned char* PushOk(BinaryCircularBuffer& b, const std::string& s) {
    std::pair<bool, const unsigned char*> r = b.Push(s.data(), s.size());
    EXPECT_TRUE(r.first) << s;
    return r.second;
}

TEST(BinaryCircularBufferTest, GivenCapacities_WhenConstructed_ThenRoundedToEight) {
    BinaryCircularBuffer a(20, 100);
    EXPECT_EQ(a.MaxCapacity(), 24u);
    EXPECT_EQ(a.Capacity(), 24u);
    BinaryCircularBuffer b(1024, 102);
    EXPECT_EQ(b.MaxCapacity(), 1024u);
    EXPECT_EQ(b.Capacity(), 104u);
    BinaryCircularBuffer zero(64, 0);
    EXPECT_FALSE(zero.Push("x", 1).first);
    zero.Resize(16);
    EXPECT_TRUE(zero.Push("x", 1).first);
}

TEST(BinaryCircularBufferTest, GivenFreeSpaceOnlyAtStart_WhenPushing_ThenBlockWrapsWhole) {
    BinaryCircularBuffer b(16, 16);
    const unsigned char* first = PushOk(b, Block('a', 6));
    const unsigned char* second = PushOk(b, Block('b', 6));
    EXPECT_EQ(first, b.BeginIterator());
    EXPECT_EQ(second, first + 6);
    b.Pop(6);
    const unsigned char* third = PushOk(b, Block('c', 6));
    EXPECT_EQ(third, b.BeginIterator());  // 4 bytes left at the end are not used
    EXPECT_EQ(b.Size(), 12u);
    EXPECT_FALSE(b.Push("x", 1).first);    // write meets read: no room
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(second), 6), Block('b', 6));

    // Pop across the wrap mark continues at the start.
    b.Pop(6);
    EXPECT_EQ(b.Size(), 6u);
    const unsigned char* fourth = PushOk(b, Block('d', 10));
    EXPECT_EQ(fourth, third + 6);
    b.Pop(16);
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(b.Size(), 0u);
    EXPECT_EQ(PushOk(b, Block('e', 16)), b.BeginIterator());  // positions went back to the start
    EXPECT_FALSE(b.Push("x", 1).first);                       // full
}

TEST(BinaryCircularBufferTest, GivenWrappedRing_WhenResized_ThenBytesAreContiguousInAgeOrder) {
    BinaryCircularBuffer b(64, 16);
    PushOk(b, Block('a', 6));
    PushOk(b, Block('b', 6));
    b.Pop(6);
    PushOk(b, Block('c', 6));
    b.Resize(40);
    EXPECT_EQ(b.Capacity(), 40u);
    EXPECT_EQ(b.Size(), 12u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.BeginIterator()), 12), Block('b', 6) + Block('c', 6));
    EXPECT_EQ(PushOk(b, Block('d', 8)), b.BeginIterator() + 12);
    b.Resize(1000);
    EXPECT_EQ(b.Capacity(), 64u);
    b.ShrinkAndClear();
    EXPECT_EQ(b.Capacity(), 16u);
    EXPECT_TRUE(b.Empty());
}

TEST(Mp3HeaderTest, GivenHeaders_WhenParsed_ThenFieldsMatchTheStandardTables) {
    struct Case {
        unsigned char h[4];
        bool ok;
        int version, layer, channels, bps, rate, spf, bytes;
    };
    const Case cases[] = {
        {{0xFF, 0xFB, 0x90, 0x64}, true, 1, 3, 2, 128000, 44100, 1152, 417},
        {{0xFF, 0xFB, 0x92, 0x64}, true, 1, 3, 2, 128000, 44100, 1152, 418},
        {{0xFF, 0xF3, 0x90, 0xC0}, true, 2, 3, 1, 80000, 22050, 576, 261},
        {{0xFF, 0xFD, 0x94, 0x00}, true, 1, 2, 2, 160000, 48000, 1152, 480},
        {{0xFF, 0xFF, 0x90, 0x00}, true, 1, 1, 2, 288000, 44100, 384, 312},
        {{0xFF, 0xE3, 0x90, 0x00}, true, 2, 3, 2, 80000, 11025, 576, 522},
        {{0xFF, 0xFA, 0x0C, 0x00}, true, 1, 3, 2, 0, 0, 1152, 0},
        {{0xFF, 0xE0, 0x90, 0x00}, false, 0, 0, 0, 0, 0, 0, 0},
        {{0xFF, 0xEA, 0x90, 0x00}, false, 0, 0, 0, 0, 0, 0, 0},
        {{0xFE, 0xFB, 0x90, 0x64}, false, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        utils::codec::mp3::Info info = {-1, -1, -1, -1, -1, -1, -1};
        ASSERT_EQ(utils::codec::mp3::ParseHeader(c.h, 4, info), c.ok) << int(c.h[1]);
        if (!c.ok) {
            EXPECT_EQ(info.versionId, -1);
            continue;
        }
        EXPECT_EQ(info.versionId, c.version);
        EXPECT_EQ(info.layerNo, c.layer);
        EXPECT_EQ(info.channelCount, c.channels);
        EXPECT_EQ(info.bitsPerSecond, c.bps);
        EXPECT_EQ(info.samplesPerSecond, c.rate);
        EXPECT_EQ(info.samplesPerFrame, c.spf);
        EXPECT_EQ(info.frameBytes, c.bytes) << int(c.h[1]) << " " << int(c.h[2]);
    }
    utils::codec::mp3::Info info;
    const unsigned char three[3] = {0xFF, 0xFB, 0x90};
    EXPECT_FALSE(utils::codec::mp3::ParseHeader(three, 3, info));
}

TEST(DayIntervalTest, GivenOverlappingSpans_WhenInserted_ThenSetRefusesThemAndRangesFindOverlaps) {
    utils::DisjointIntervalDateSet set;
    EXPECT_TRUE(set.insert(utils::DayInterval(1, 0, 3600)).second);
    EXPECT_FALSE(set.insert(utils::DayInterval(1, 1800, 7200)).second);
    EXPECT_TRUE(set.insert(utils::DayInterval(1, 3600, 7200)).second);
    EXPECT_TRUE(utils::DayInterval(1, 0, 3600) < utils::DayInterval(1, 3600, 7200));

    utils::DisjointIntervalDateSet s2;
    s2.insert(utils::DayInterval(2, 0, 3600, 1));
    s2.insert(utils::DayInterval(2, 7200, 10800, 2));
    s2.insert(utils::DayInterval(3, 0, 100, 3));
    auto r = s2.GetRange(2, 3000, 7300);
    ASSERT_EQ(std::distance(r.first, r.second), 2);
    EXPECT_EQ(r.first->tag, 1);
    r = s2.GetRange(2, 3600, 7200);
    EXPECT_EQ(r.first, r.second);
    r = s2.GetRange(3, 50, 60);
    ASSERT_EQ(std::distance(r.first, r.second), 1);
    EXPECT_EQ(r.first->tag, 3);
}

}  // namespace
