// The table of NAL units a picture read from RTP carries: the FLV tags made
// from it are those a search for start codes makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <flv/flvstream.h>
#include <flv/unit_table.h>
#include <flv_test_util.h>

#include "rtp_video.h"

namespace rtspfeed {
namespace {

using flvtest::Bytes;

// The RTP payloads a camera would send for one access unit: small units
// aggregated (STAP-A, AP), large ones fragmented (FU-A, FU) every 97 bytes
// and right after each 00 00 of an emulation prevention (00 00 03), so that
// a fragment ends with the two zeros of what looks like a start code.
std::vector<Bytes> Packetize(VideoCodec codec, const std::vector<Bytes>& units) {
    const bool h264 = codec == VideoCodec::kH264;
    const size_t head = h264 ? 1 : 2;
    std::vector<Bytes> out;
    Bytes aggregate;
    auto flush = [&] {
        if (!aggregate.empty()) out.push_back(aggregate);
        aggregate.clear();
    };
    for (const Bytes& u : units) {
        if (u.size() < 64) {
            if (aggregate.empty()) {
                if (h264) aggregate = {uint8_t((u[0] & 0x60) | 24)};
                else aggregate = {uint8_t(48 << 1), u[1]};
            }
            aggregate.push_back(uint8_t(u.size() >> 8));
            aggregate.push_back(uint8_t(u.size()));
            aggregate.insert(aggregate.end(), u.begin(), u.end());
            continue;
        }
        flush();
        if (u.size() < 200) {
            out.push_back(u);
            continue;
        }
        const int type = h264 ? u[0] & 0x1f : (u[0] >> 1) & 0x3f;
        std::vector<size_t> cuts;
        for (size_t i = head; i + 2 < u.size(); ++i)
            if (u[i] == 0 && u[i + 1] == 0 && u[i + 2] == 3) cuts.push_back(i + 2);
        for (size_t i = head + 97; i < u.size(); i += 97) cuts.push_back(i);
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        cuts.push_back(u.size());
        size_t from = head;
        for (size_t cut : cuts) {
            if (cut <= from) continue;
            Bytes p;
            if (h264) p = {uint8_t((u[0] & 0xe0) | 28)};
            else p = {uint8_t((u[0] & 0x81) | (49 << 1)), u[1]};
            p.push_back(uint8_t((from == head ? 0x80 : 0) | (cut == u.size() ? 0x40 : 0) | type));
            p.insert(p.end(), u.begin() + long(from), u.begin() + long(cut));
            out.push_back(p);
            from = cut;
        }
    }
    flush();
    return out;
}

// WalkPayload's output as the picture reader writes it, its units noted.
struct TableOut {
    Bytes bytes;
    UnitPlaces places;
    void Start(const uint8_t* header, size_t n) {
        static const uint8_t kStartCode[4] = {0, 0, 0, 1};
        places.Start(bytes.size());
        bytes.insert(bytes.end(), kStartCode, kStartCode + 4);
        Add(header, n);
    }
    void Add(const uint8_t* p, size_t n) {
        places.Look(p, n);
        bytes.insert(bytes.end(), p, p + n);
    }
};

TableOut Reassemble(VideoCodec codec, const std::vector<Bytes>& payloads) {
    TableOut out;
    bool fragment = false;
    UnitFacts facts;
    for (const Bytes& p : payloads) WalkPayload(codec, p.data(), p.size(), &fragment, &facts, out);
    EXPECT_FALSE(fragment);
    EXPECT_FALSE(facts.damaged);
    return out;
}

// The tags of one frame (the plain call: the frame's bytes copied in).
Bytes Tags(FLVStreamWriter& w, const Bytes& frame, bool key, uint64_t pts, const annexb::Unit* units = nullptr,
           uint32_t count = 0) {
    Bytes buf(frame.size() * 2 + 65536);
    VideoFrame f{key ? 1 : 2, frame.data(), int32_t(frame.size()), pts};
    f.units = units;
    f.unitCount = count;
    buf.resize(size_t(std::max(0, w.putFrame(f, buf.data(), int(buf.size())))));
    return buf;
}

bool IsSet(VideoCodec codec, const Bytes& u) {
    const int t = codec == VideoCodec::kH264 ? u[0] & 0x1f : (u[0] >> 1) & 0x3f;
    return codec == VideoCodec::kH264 ? t == 7 || t == 8 : t >= 32 && t <= 34;
}

TEST(UnitTableTest, GivenEncodedPicturesReadFromRtp_ThenTheirCarriedUnitsMakeTheTagsASearchMakes) {
    struct Case {
        const char* name;
        VideoCodec codec;
        std::vector<std::string> args;
        // Key frames come without their parameter sets, which the reader
        // puts before them from the SDP.
        bool setsFromSdp;
    };
    const std::vector<std::string> source = {"-f", "lavfi", "-i", "testsrc2=size=320x192:rate=10", "-frames:v", "8"};
    auto with = [&](std::vector<std::string> tail) {
        std::vector<std::string> a = source;
        a.insert(a.end(), tail.begin(), tail.end());
        return a;
    };
    const std::vector<std::string> h264 = with(
        {"-c:v", "libx264", "-g", "4", "-x264-params", "slices=3:bframes=0", "-bsf:v", "h264_mp4toannexb", "-f", "h264"});
    const Case cases[] = {
        {"H.264: SPS, PPS, SEI before the IDR, three slices", VideoCodec::kH264, h264, false},
        {"H.264: the key frames' parameter sets from the SDP", VideoCodec::kH264, h264, true},
        {"H.265: VPS, SPS, PPS before each IRAP, two slices", VideoCodec::kH265,
         with({"-c:v", "libx265", "-x265-params", "keyint=4:bframes=0:slices=2:repeat-headers=1:log-level=error", "-f",
               "hevc"}),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = flvtest::Make(std::string("unit_table_") + (c.codec == VideoCodec::kH264 ? "h264" : "h265") + ".raw", c.args);
        const std::vector<flvtest::Packet> pictures = flvtest::Demux(file);
        ASSERT_GE(pictures.size(), 8u);
        const ::VideoCodec flv = c.codec == VideoCodec::kH264 ? VideoCodecH264 : VideoCodecH265;
        // Carried units; the same bytes searched; the file's own access
        // unit searched (three-byte start codes between its units); and
        // carried units with one boundary moved, on the first picture.
        FLVStreamWriter carried(flv, AudioCodecAAC, 8000, ""), searched(flv, AudioCodecAAC, 8000, ""),
            file_(flv, AudioCodecAAC, 8000, ""), wrong(flv, AudioCodecAAC, 8000, "");
        Bytes sdpSets;
        std::vector<annexb::Unit> setUnits;
        size_t tagged = 0;
        for (size_t i = 0; i < pictures.size(); ++i) {
            SCOPED_TRACE("picture " + std::to_string(i));
            const flvtest::Packet& pic = pictures[i];
            std::vector<Bytes> units = flvtest::SplitAnnexB(pic.data);
            size_t lead = 0;
            if (c.setsFromSdp && pic.key) {
                std::vector<Bytes> sets;
                for (const Bytes& u : units)
                    if (IsSet(c.codec, u)) sets.push_back(u);
                units.erase(std::remove_if(units.begin(), units.end(), [&](const Bytes& u) { return IsSet(c.codec, u); }),
                            units.end());
                if (sdpSets.empty()) {
                    sdpSets = flvtest::JoinAnnexB(sets);
                    ASSERT_TRUE(SetUnits(sdpSets, &setUnits));
                    ASSERT_EQ(setUnits.size(), 2u);
                }
                lead = sdpSets.size();
            }
            TableOut out = Reassemble(c.codec, Packetize(c.codec, units));
            ASSERT_EQ(out.bytes, flvtest::JoinAnnexB(units));
            ASSERT_TRUE(out.places.Plain());
            std::vector<annexb::Unit> table;
            out.places.Table(out.bytes.size(), lead ? setUnits : std::vector<annexb::Unit>(), lead, &table);
            // The picture in its block, the table after it.
            Bytes block(lead);
            if (lead) std::memcpy(block.data(), sdpSets.data(), lead);
            block.insert(block.end(), out.bytes.begin(), out.bytes.end());
            const size_t size = block.size();
            block.resize(size + annexb::UnitTableBytes(table.size()));
            ASSERT_TRUE(annexb::WriteUnitTable(block.data(), size, block.data() + block.size(), table.data(), table.size()));
            uint32_t count = 0;
            const annexb::Unit* found = annexb::FindUnitTable(block.data(), size, block.data() + block.size(), &count);
            ASSERT_NE(found, nullptr);
            ASSERT_EQ(count, units.size() + (lead ? 2 : 0));
            const Bytes frame(block.begin(), block.begin() + long(size));

            const uint64_t pts = 1000 + 100 * i;
            const Bytes tags = Tags(carried, frame, pic.key, pts, found, count);
            EXPECT_EQ(tags, Tags(searched, frame, pic.key, pts));
            EXPECT_EQ(tags, Tags(file_, pic.data, pic.key, pts));
            tagged += tags.empty() ? 0 : 1;
            std::vector<annexb::Unit> moved(found, found + count);
            if (i == 0) {
                ASSERT_GE(moved.size(), 2u);
                moved[0].size -= 1;
                moved[1].at -= 1;
                moved[1].size += 1;
            }
            const Bytes off = Tags(wrong, frame, pic.key, pts, moved.data(), uint32_t(moved.size()));
            if (i == 0) {
                EXPECT_NE(off, tags);
            }
        }
        EXPECT_EQ(tagged, pictures.size());
    }
}

TEST(UnitTableTest, GivenAUnitHoldingAStartCode_ThenThePictureHasNoTable) {
    struct Case {
        const char* name;
        std::vector<Bytes> payloads;
        bool plain;
    };
    const Case cases[] = {
        {"emulation prevention, a fragment ending in its zeros",
         {{0x7c, 0x85, 0x88, 0x00, 0x00}, {0x7c, 0x05, 0x03, 0x01, 0x00, 0x00}, {0x7c, 0x45, 0x00, 0x03, 0x02}},
         true},
        {"a unit ending in zeros, then another",
         {{0x18, 0x00, 0x04, 0x06, 0x05, 0x00, 0x00, 0x00, 0x02, 0x41, 0x9a}, {0x41, 0x9b, 0x00}},
         true},
        {"00 00 01 within one packet", {{0x65, 0x88, 0x00, 0x00, 0x01, 0xff}}, false},
        {"00 00 | 01 across fragments", {{0x7c, 0x85, 0x88, 0x00, 0x00}, {0x7c, 0x45, 0x01, 0xff}}, false},
        {"00 | 00 01 across fragments", {{0x7c, 0x85, 0x88, 0x00}, {0x7c, 0x05, 0x00}, {0x7c, 0x45, 0x01}}, false},
    };
    // Parameter sets before the picture, as the SDP's are put.
    const Bytes sets = flvtest::JoinAnnexB({{0x67, 0x42, 0x00, 0x1e}, {0x68, 0xce, 0x38, 0x80}});
    std::vector<annexb::Unit> setUnits;
    ASSERT_TRUE(SetUnits(sets, &setUnits));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TableOut out = Reassemble(VideoCodec::kH264, c.payloads);
        EXPECT_EQ(out.places.Plain(), c.plain);
        if (!c.plain) continue;
        // The tags of its table are those of a search.
        std::vector<annexb::Unit> table;
        out.places.Table(out.bytes.size(), setUnits, sets.size(), &table);
        Bytes frame = sets;
        frame.insert(frame.end(), out.bytes.begin(), out.bytes.end());
        FLVStreamWriter carried(VideoCodecH264, AudioCodecAAC, 8000, ""), searched(VideoCodecH264, AudioCodecAAC, 8000, "");
        const Bytes tags = Tags(carried, frame, true, 1000, table.data(), uint32_t(table.size()));
        EXPECT_FALSE(tags.empty());
        EXPECT_EQ(tags, Tags(searched, frame, true, 1000));
    }
    std::vector<annexb::Unit> units;
    EXPECT_TRUE(SetUnits({0, 0, 0, 1, 0x67, 0x42, 0x00, 0x00, 0, 0, 0, 1, 0x68, 0xce}, &units));
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].at, 4u);
    EXPECT_EQ(units[0].size, 4u);
    EXPECT_EQ(units[1].at, 12u);
    EXPECT_FALSE(SetUnits({0, 0, 0, 1, 0x67, 0x00, 0x00, 0x01, 0x42}, &units));
    EXPECT_FALSE(SetUnits({0, 0, 1, 0x67, 0x42}, &units));
}

TEST(UnitTableTest, GivenATableThatDoesNotFitTheFrame_ThenNoneIsFound) {
    // Two units after four-byte start codes.
    const Bytes frame = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x65, 0x88, 0x84};
    const std::vector<annexb::Unit> good = {{4, 2}, {10, 3}};
    struct Case {
        const char* name;
        Bytes frame;
        std::vector<annexb::Unit> units;
        size_t size;   // the frame's size the table is looked up with
        size_t room;   // bytes of the memory after the frame
        bool found;
    };
    const Bytes three = {0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x65, 0x88, 0x84};
    const Case cases[] = {
        {"the table of the frame", frame, good, frame.size(), 64, true},
        {"no room for the whole table", frame, good, frame.size(), 16, false},
        {"another frame's size (a table left over)", frame, good, frame.size() - 1, 64, false},
        {"a boundary off by one", frame, {{4, 1}, {10, 3}}, frame.size(), 64, false},
        {"a unit that holds a start code (a table left over from a frame with fewer units)",
         {0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x65, 0x88, 0x84}, {{4, 8}}, 12, 64, false},
        {"short of the frame's end", frame, {{4, 2}, {10, 2}}, frame.size(), 64, false},
        {"a three-byte start code", three, {{3, 2}, {9, 3}}, three.size(), 64, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes memory(c.frame);
        memory.resize(memory.size() + 64);
        // Written as the reader writes it, after the whole frame.
        ASSERT_TRUE(annexb::WriteUnitTable(memory.data(), c.frame.size(), memory.data() + memory.size(), c.units.data(),
                                           c.units.size()));
        uint32_t count = 0;
        const annexb::Unit* found =
            annexb::FindUnitTable(memory.data(), c.size, memory.data() + c.frame.size() + c.room, &count);
        EXPECT_EQ(found != nullptr, c.found);
        if (found) {
            EXPECT_EQ(count, c.units.size());
        }
    }
    Bytes small(frame.size() + 8);
    EXPECT_FALSE(annexb::WriteUnitTable(small.data(), frame.size(), small.data() + small.size(), good.data(), good.size()));

    // A frame of the same size and start codes that has no table of its own
    // (a unit of it holds 00 00 01), in memory that still holds the last
    // one's: the old table is not taken, since a search would find more
    // units; the head it writes hides the old table too, and the reader
    // looks at nothing past what it says the frame keeps (the pool gives
    // the rest to the next picture).
    Bytes reused(frame);
    reused.resize(reused.size() + 64);
    ASSERT_TRUE(annexb::WriteUnitTable(reused.data(), frame.size(), reused.data() + reused.size(), good.data(), good.size()));
    uint32_t count = 0;
    ASSERT_TRUE(annexb::FindUnitTable(reused.data(), frame.size(), reused.data() + reused.size(), &count));
    reused[10] = reused[11] = 0;
    reused[12] = 1;
    EXPECT_FALSE(annexb::FindUnitTable(reused.data(), frame.size(), reused.data() + reused.size(), &count));
    const uint8_t* keeps = annexb::WriteNoUnitTable(reused.data(), frame.size(), reused.data() + reused.size());
    EXPECT_FALSE(annexb::FindUnitTable(reused.data(), frame.size(), reused.data() + reused.size(), &count));
    EXPECT_GT(keeps, reused.data() + frame.size());
    EXPECT_LE(keeps, reused.data() + frame.size() + annexb::UnitTableBytes(0));
    // No room for the head: the frame keeps only its bytes and the reader
    // reads nothing past them.
    Bytes tight(frame.size() + 4);
    EXPECT_EQ(annexb::WriteNoUnitTable(tight.data(), frame.size(), tight.data() + tight.size()), tight.data() + frame.size());
    EXPECT_FALSE(annexb::FindUnitTable(tight.data(), frame.size(), tight.data() + tight.size(), &count));
}

}  // namespace
}  // namespace rtspfeed
