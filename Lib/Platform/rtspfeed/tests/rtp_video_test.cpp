// Pictures out of their RTP packets: what each packet type writes, what a
// unit says of itself, and the RTP header and clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtp_video.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An access unit's packets walked as the session walks them: measured first,
// then written into a block of exactly that size.
struct Walked {
    std::string annexB;
    rtspfeed::UnitFacts facts;
    size_t measured = 0;
};

Walked Walk(rtspfeed::VideoCodec codec, const std::vector<Bytes>& payloads) {
    Walked w;
    rtspfeed::MeasureOut measure;
    rtspfeed::UnitFacts measuredFacts;
    bool fragment = false;
    for (const Bytes& p : payloads) rtspfeed::WalkPayload(codec, p.data(), p.size(), &fragment, &measuredFacts, measure);
    w.measured = measure.size;
    std::vector<uint8_t> block(measure.size + 1, 0xee);  // one byte more: nothing is written past the size
    rtspfeed::WriteOut out{block.data()};
    fragment = false;
    for (const Bytes& p : payloads) rtspfeed::WalkPayload(codec, p.data(), p.size(), &fragment, &w.facts, out);
    EXPECT_EQ(size_t(out.at - block.data()), measure.size);
    EXPECT_EQ(0xee, block.back());
    w.annexB.assign(block.begin(), block.end() - 1);
    EXPECT_EQ(measuredFacts.key, w.facts.key);
    EXPECT_EQ(measuredFacts.damaged, w.facts.damaged);
    return w;
}

std::string Unit(const Bytes& nal) { return std::string("\0\0\0\1", 4) + std::string(nal.begin(), nal.end()); }

}  // namespace

TEST(RtpVideoTest, GivenEachPacketType_ThenItsUnitsAreWrittenOnceAfterAStartCode) {
    using rtspfeed::VideoCodec;
    const Bytes sps{0x67, 1, 2}, pps{0x68, 3}, idr{0x65, 9, 8, 7, 6, 5}, slice{0x41, 4, 4};
    const Bytes hevcIdr{0x26, 0x01, 5, 6, 7}, hevcSps{0x42, 0x01, 1}, hevcSlice{0x00, 0x01, 8};
    struct Case {
        const char* name;
        VideoCodec codec;
        std::vector<Bytes> payloads;
        std::string annexB;
        bool key, hasSps, reference, damaged;
        bool startLost = false;
    };
    const std::vector<Case> cases = {
        {"single units", VideoCodec::kH264, {sps, pps, idr}, Unit(sps) + Unit(pps) + Unit(idr), true, true, true,
         false},
        {"STAP-A", VideoCodec::kH264, {{24, 0, 3, 0x67, 1, 2, 0, 2, 0x68, 3}, idr},
         Unit(sps) + Unit(pps) + Unit(idr), true, true, true, false},
        // FU-A: the header is the indicator's NRI and F with the type of the fragment header.
        {"FU-A in three", VideoCodec::kH264, {{0x7c, 0x85, 9, 8}, {0x7c, 0x05, 7}, {0x7c, 0x45, 6, 5}},
         Unit(idr), true, false, true, false},
        {"FU-A whose start was lost", VideoCodec::kH264, {{0x7c, 0x05, 7}, {0x7c, 0x45, 6, 5}, slice}, Unit(slice),
         false, false, true, true, true},
        {"STAP-B, not of these modes", VideoCodec::kH264, {{25, 0, 0, 0, 3, 0x67, 1, 2}, slice}, Unit(slice), false,
         false, true, true},
        {"undefined packet types", VideoCodec::kH264, {{0x1e, 1, 2}, {0x00, 3}, slice}, Unit(slice), false, false,
         true, false},
        {"H.265 undefined packet type", VideoCodec::kH265, {{0x66, 0x01, 1}, hevcSlice}, Unit(hevcSlice), false,
         false, false, false},
        {"a slice none refers to", VideoCodec::kH264, {{0x01, 4, 4}}, Unit({0x01, 4, 4}), false, false, false,
         false},
        {"a recovery point", VideoCodec::kH264, {{0x06, 0x06, 1, 0x80}, slice}, Unit({0x06, 0x06, 1, 0x80}) + Unit(slice),
         true, false, true, false},
        {"STAP-A with a length past its end", VideoCodec::kH264, {{24, 0, 9, 0x67, 1}}, "", false, false, true, true},
        {"H.265 AP and FU", VideoCodec::kH265,
         {{0x60, 0x01, 0, 3, 0x42, 0x01, 1}, {0x62, 0x01, 0x93, 5, 6}, {0x62, 0x01, 0x53, 7}},
         Unit(hevcSps) + Unit(hevcIdr), true, true, true, false},
        {"H.265 slice", VideoCodec::kH265, {hevcSlice}, Unit(hevcSlice), false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Walked w = Walk(c.codec, c.payloads);
        EXPECT_EQ(c.annexB, w.annexB);
        EXPECT_EQ(c.annexB.size(), w.measured);
        EXPECT_EQ(c.key, w.facts.key);
        EXPECT_EQ(c.hasSps, w.facts.hasSps);
        EXPECT_EQ(c.reference, w.facts.reference);
        EXPECT_EQ(c.damaged, w.facts.damaged);
        EXPECT_EQ(c.startLost, w.facts.startLost);
    }
}

// A camera that describes H.264 and sends H.265 units among (or instead of)
// its own: as single units, in a STAP-A, or as H.265 fragments, they are
// left out and counted, and the H.264 units around them are kept whole,
// the commonest of them with two-byte headers that look like H.265's.
TEST(RtpVideoTest, GivenH265UnitsInAnH264Stream_ThenTheyAreLeftOutAndCounted) {
    using rtspfeed::VideoCodec;
    const Bytes sps{0x67, 0x42, 0, 0x1e}, pps{0x68, 0xce, 0x38}, idr{0x65, 0x88, 0x84}, slice{0x41, 0x9a, 2};
    const Bytes sei{0x06, 0x05, 1, 0x80}, timing{0x06, 0x01, 2, 0x80}, aud{0x09, 0x10}, filler{0x0c, 0x01, 0xff};
    const Bytes vps265{0x40, 0x01, 0x0c}, sps265{0x42, 0x01, 0x01}, pps265{0x44, 0x01, 0xc1},
        idr265{0x26, 0x01, 0xaf}, trail265{0x02, 0x01, 0xd0}, sei265{0x4e, 0x01, 0x05}, cra265{0x2a, 0x01, 0xaf},
        aud265{0x46, 0x01, 0x50};
    struct Case {
        const char* name;
        std::vector<Bytes> payloads;
        std::string annexB;
        unsigned foreign;
    };
    const std::vector<Case> cases = {
        {"H.264 units only", {aud, sps, pps, sei, timing, idr, filler}, Unit(aud) + Unit(sps) + Unit(pps) + Unit(sei) +
                                                                           Unit(timing) + Unit(idr) + Unit(filler),
         0},
        {"an H.265 key frame's units", {aud265, vps265, sps265, pps265, sei265, idr265}, "", 6},
        {"H.265 pictures", {trail265, cra265}, "", 2},
        {"H.265 units among H.264's", {sps, vps265, pps, idr265, idr}, Unit(sps) + Unit(pps) + Unit(idr), 2},
        {"in a STAP-A", {{24, 0, 3, 0x42, 0x01, 0x01, 0, 3, 0x68, 0xce, 0x38}, idr}, Unit(pps) + Unit(idr), 1},
        // An H.265 FU reads as one H.264 unit of its own in each packet.
        {"H.265 fragments", {{0x62, 0x01, 0x93, 5}, {0x62, 0x01, 0x53, 7}, slice}, Unit(slice), 2},
        // An H.264 fragment whose unit is one: its other fragments go with it.
        {"an H.264 FU-A of one", {{0x5c, 0x84, 0x01, 9}, {0x5c, 0x04, 8}, {0x5c, 0x44, 7}, slice}, Unit(slice), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Walked w = Walk(VideoCodec::kH264, c.payloads);
        EXPECT_EQ(c.annexB, w.annexB);
        EXPECT_EQ(c.foreign, w.facts.foreign);
        EXPECT_FALSE(w.facts.damaged);
    }
}

TEST(RtpVideoTest, GivenHeadersWithCsrcsAnExtensionAndPadding_ThenThePayloadIsWhatIsLeft) {
    // V=2, P, X, CC=1; marker, type 96; seq 0x1234; time; SSRC; a CSRC; a
    // one-word extension; payload "ab"; two bytes of padding.
    const Bytes p{0xb1, 0xe0, 0x12, 0x34, 0, 0, 0x01, 0x00, 0xca, 0xfe, 0xba, 0xbe, 1, 2, 3, 4,
                  0xbe, 0xde, 0, 1, 9, 9, 9, 9, 'a', 'b', 0, 2};
    rtspfeed::RtpHeader h;
    ASSERT_TRUE(rtspfeed::ParseRtp(p.data(), p.size(), &h));
    EXPECT_TRUE(h.marker);
    EXPECT_EQ(96, h.type);
    EXPECT_EQ(0x1234, h.seq);
    EXPECT_EQ(256u, h.time);
    EXPECT_EQ(0xcafebabeu, h.ssrc);
    EXPECT_EQ("ab", std::string(h.payload, h.payload + h.size));
    // Not RTP: version 1, or shorter than its header says.
    EXPECT_FALSE(rtspfeed::ParseRtp(Bytes{0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}.data(), 12, &h));
    EXPECT_FALSE(rtspfeed::ParseRtp(p.data(), 20, &h));
}

TEST(RtpVideoTest, GivenTimesAcrossTheWrap_ThenTheClockRunsOnAndGoesBackOnlyForTimesBehind) {
    rtspfeed::RtpClock clock;
    EXPECT_EQ(0, clock.Unwrap(0xfffff000u));
    EXPECT_EQ(0x2000, clock.Unwrap(0x00001000u));
    EXPECT_EQ(0x1000, clock.Unwrap(0x00000000u));
}
