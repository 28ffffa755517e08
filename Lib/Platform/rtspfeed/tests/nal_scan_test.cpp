// Key-frame checks of Annex B packets: a table of packets as cameras send
// them (and as they arrive broken), and random packets full of start codes
// against a plain walk over every unit.
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "nal_scan.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Every unit of the packet, each with its trailing zeros off; the answers a
// complete walk gives.
struct Walk {
    bool key = false;
    bool sps = false;
};
Walk PlainWalk(const Bytes& p, bool h265) {
    Walk w;
    const size_t n = p.size();
    auto next = [&](size_t from) {
        for (size_t k = from; k + 3 <= n; ++k)
            if (p[k] == 0 && p[k + 1] == 0 && p[k + 2] == 1) return k;
        return n;
    };
    for (size_t i = next(0); i < n;) {
        const size_t start = i + 3;
        size_t end = next(start);
        const size_t following = end;
        while (end > start && p[end - 1] == 0) --end;
        if (end > start) {
            const int t = h265 ? (p[start] >> 1) & 0x3f : p[start] & 0x1f;
            if (h265 ? t >= 16 && t <= 21 : t == 5) w.key = true;
            if (t == (h265 ? 33 : 7)) w.sps = true;
        }
        i = following;
    }
    return w;
}

TEST(NalScan, GivenPacketsOfEveryShape_WhenScanned_ThenKeyAndSpsAreFound) {
    struct Case {
        const char* what;
        bool h265;
        Bytes bytes;
        bool key;
        bool sps;
    };
    const std::vector<Case> cases = {
        {"empty", false, {}, false, false},
        {"IDR after a 4-byte start code", false, {0, 0, 0, 1, 0x65, 0x88, 0x84}, true, false},
        {"IDR after a 3-byte start code", false, {0, 0, 1, 0x65, 0x88}, true, false},
        {"SPS, PPS and IDR", false, {0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0xce, 0, 0, 1, 0x65, 0x88}, true, true},
        {"SPS and PPS alone", false, {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xce}, false, true},
        {"non-IDR slice", false, {0, 0, 0, 1, 0x41, 0x9a, 0x02, 0x01, 0x00}, false, false},
        {"a slice before an IDR", false, {0, 0, 1, 0x41, 0x9a, 0, 0, 1, 0x65, 0x88}, true, false},
        {"SEI, slice, then SPS", false, {0, 0, 1, 0x06, 0x05, 0, 0, 1, 0x41, 0x9a, 0, 0, 1, 0x67, 0x42}, false, true},
        {"start code cut at the end", false, {0, 0, 1, 0x41, 0x9a, 0, 0, 1}, false, false},
        {"start code cut before its 01", false, {0, 0, 1, 0x41, 0x9a, 0, 0}, false, false},
        {"start code first byte only", false, {0, 0, 1}, false, false},
        {"no start code", false, {0x65, 0x67, 0x01, 0x65, 0x00, 0x01, 0x67}, false, false},
        {"zero bytes between units", false, {0, 0, 1, 0, 0, 0, 0, 1, 0x65}, true, false},
        // Length-prefixed units are not Annex B: only a length that reads as
        // a start code counts.
        {"length-prefixed IDR", false, {0, 0, 0, 3, 0x65, 0x88, 0x84}, false, false},
        {"length-prefixed unit of 256 bytes", false, {0, 0, 1, 0, 0x67, 0x42}, false, false},
        {"H.265 VPS, SPS, PPS, IDR", true,
         {0, 0, 0, 1, 0x40, 1, 0, 0, 1, 0x42, 1, 0, 0, 1, 0x44, 1, 0, 0, 1, 0x26, 1}, true, true},
        {"H.265 CRA", true, {0, 0, 1, 0x2a, 1, 0xaf}, true, false},
        {"H.265 trailing picture", true, {0, 0, 1, 0x02, 1, 0xd0}, false, false},
        {"H.265 cut start code", true, {0, 0, 1, 0x02, 1, 0, 0, 1}, false, false},
    };
    for (const Case& c : cases) {
        bool sps = false;
        const bool key = c.h265 ? rtspfeed::IsH265Key(c.bytes.data(), c.bytes.size(), &sps)
                                : rtspfeed::IsH264Key(c.bytes.data(), c.bytes.size(), &sps);
        EXPECT_EQ(c.key, key) << c.what;
        EXPECT_EQ(c.sps, sps) << c.what;
    }
}

TEST(NalScan, GivenSpsKnownBefore_WhenScanned_ThenItStaysSet) {
    const Bytes slice = {0, 0, 1, 0x41, 0x9a};
    bool sps = true;
    EXPECT_FALSE(rtspfeed::IsH264Key(slice.data(), slice.size(), &sps));
    EXPECT_TRUE(sps);
}

// Packets of few byte values, so start codes, runs of zeros and units of
// every type come often and in every order, and end anywhere.
TEST(NalScan, GivenRandomPackets_WhenScanned_ThenTheAnswersAreThoseOfAWalkOverEveryUnit) {
    std::mt19937 random(20261229);
    const uint8_t values[] = {0, 0, 0, 1, 0x65, 0x67, 0x41, 0x06, 0x26, 0x42, 0x2a, 0x9a};
    std::uniform_int_distribution<size_t> length(0, 40), pick(0, sizeof(values) - 1);
    for (int round = 0; round < 20000; ++round) {
        Bytes p(length(random));
        for (uint8_t& b : p) b = values[pick(random)];
        for (bool h265 : {false, true}) {
            const Walk want = PlainWalk(p, h265);
            bool sps = false;
            const bool key = h265 ? rtspfeed::IsH265Key(p.data(), p.size(), &sps)
                                  : rtspfeed::IsH264Key(p.data(), p.size(), &sps);
            ASSERT_EQ(want.key, key) << "round " << round << (h265 ? " H.265" : " H.264");
            ASSERT_EQ(want.sps, sps) << "round " << round << (h265 ? " H.265" : " H.264");
        }
    }
}

}  // namespace

TEST(NalScan, GivenAFrameWithItsParameterSets_WhenTheSpsIsLookedFor_ThenItsBytesUpToTheNextStartCome) {
    const std::string frame = std::string("\0\0\0\1\x09\x10", 6) + std::string("\0\0\1\x67\x42\0\x1e", 7) +
                              std::string("\0\0\0\1\x68\xce", 6) + std::string("\0\0\1\x65\x88\0\0", 7);
    const auto* p = reinterpret_cast<const uint8_t*>(frame.data());
    auto type = [](int t) { return [t](uint8_t header) { return (header & 0x1f) == t; }; };
    const uint8_t* unit = nullptr;
    size_t size = 0;
    ASSERT_TRUE(rtspfeed::FindNal(p, frame.size(), type(7), &unit, &size));
    EXPECT_EQ(std::string("\x67\x42\0\x1e", 4), std::string(reinterpret_cast<const char*>(unit), size));
    ASSERT_TRUE(rtspfeed::FindNal(p, frame.size(), type(8), &unit, &size));
    EXPECT_EQ(std::string("\x68\xce", 2), std::string(reinterpret_cast<const char*>(unit), size));
    ASSERT_TRUE(rtspfeed::FindNal(p, frame.size(), type(5), &unit, &size));  // the last unit runs to the end
    EXPECT_EQ(std::string("\x65\x88\0\0", 4), std::string(reinterpret_cast<const char*>(unit), size));
    EXPECT_FALSE(rtspfeed::FindNal(p, frame.size(), type(6), &unit, &size));
}
