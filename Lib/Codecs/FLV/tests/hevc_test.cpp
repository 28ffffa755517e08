// The HEVC decoder configuration record against the one ffmpeg stores in an
// MP4, and the record's rules on hand-made parameter sets.
#include <gtest/gtest.h>

#include "flv/hevc.h"
#include "flv_test_util.h"

extern "C" {
#include <libavformat/avformat.h>
}

using flvtest::Bytes;

namespace {

Bytes Extradata(const std::string& path) {
    AVFormatContext* ctx = nullptr;
    Bytes out;
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return out;
    }
    avformat_find_stream_info(ctx, nullptr);
    AVCodecParameters* par = ctx->streams[0]->codecpar;
    out.assign(par->extradata, par->extradata + par->extradata_size);
    avformat_close_input(&ctx);
    return out;
}

// The parameter sets of an hvcC, by NAL unit type.
std::map<int, Bytes> HvccUnits(const Bytes& hvcc) {
    std::map<int, Bytes> units;
    size_t pos = 23;
    for (int a = 0; a < hvcc[22]; ++a) {
        int type = hvcc[pos] & 0x3F;
        int count = hvcc[pos + 1] << 8 | hvcc[pos + 2];
        pos += 3;
        for (int i = 0; i < count; ++i) {
            size_t len = size_t(hvcc[pos]) << 8 | hvcc[pos + 1];
            units[type].assign(hvcc.begin() + long(pos + 2), hvcc.begin() + long(pos + 2 + len));
            pos += 2 + len;
        }
    }
    return units;
}

// Writes syntax elements most significant bit first.
class Bits {
public:
    Bits& u(int n, uint64_t v) {
        for (int i = n - 1; i >= 0; --i)
            bits_.push_back((v >> i) & 1);
        return *this;
    }
    Bits& ue(uint32_t v) {
        uint64_t code = uint64_t(v) + 1;
        int len = 0;
        while (code >> (len + 1))
            ++len;
        return u(len, 0).u(len + 1, code);
    }
    Bytes bytes() const {
        Bytes out((bits_.size() + 8) / 8, 0);
        for (size_t i = 0; i < bits_.size(); ++i)
            out[i / 8] |= uint8_t(bits_[i] << (7 - i % 8));
        out[bits_.size() / 8] |= uint8_t(1 << (7 - bits_.size() % 8));  // stop bit
        return out;
    }

private:
    std::vector<int> bits_;
};

Bits& Ptl(Bits& b, int tier, int profile, int level) {
    return b.u(2, 0).u(1, tier).u(5, profile).u(32, 0x60000000).u(48, 0x900000000000ull).u(8, uint64_t(level));
}

Bytes Vps(int tier, int level) {
    Bits b;
    b.u(16, 0x4001).u(12, 0xC00).u(3, 0).u(17, 0x1FFFF);
    return Ptl(b, tier, 1, level).bytes();
}

Bytes Sps(int tier, int level, uint32_t refSets) {
    Bits b;
    b.u(16, 0x4201).u(4, 0).u(3, 0).u(1, 1);
    Ptl(b, tier, 1, level);
    b.ue(0).ue(1).ue(64).ue(64).u(1, 0).ue(0).ue(0).ue(4).u(1, 1).ue(1).ue(0).ue(0);
    b.ue(0).ue(2).ue(0).ue(3).ue(0).ue(0);  // block and transform sizes
    b.u(1, 0).u(2, 0).u(1, 0);              // scaling, amp, sao, pcm
    b.ue(refSets);
    for (uint32_t i = 0; i < std::min(refSets, 64u); ++i) {
        if (i)
            b.u(1, 0);
        b.ue(1).ue(0).ue(0).u(1, 1);
    }
    b.u(1, 0).u(2, 0).u(1, 0);  // long-term, mvp, smoothing, vui
    return b.bytes();
}

Bytes Pps(int tiles, int wavefront) {
    Bits b;
    b.u(16, 0x4401).ue(0).ue(0).u(7, 0).ue(0).ue(0).ue(0).u(2, 0).u(1, 0).ue(0).ue(0).u(4, 0);
    b.u(1, uint64_t(tiles)).u(1, uint64_t(wavefront));
    return b.bytes();
}

}  // namespace

TEST(Hevc, GivenAnFfmpegMadeMp4_WhenTheRecordIsBuiltFromItsSets_ThenItMatchesTheStoredHvcc) {
    for (const char* params : {"log-level=none", "log-level=none:wpp=0", "log-level=none:wpp=0:max-tu-size=16"}) {
        SCOPED_TRACE(params);
        std::string name = std::string("hvcc_") + std::to_string(std::hash<std::string>()(params)) + ".mp4";
        std::string path = flvtest::Make(name, {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25", "-frames:v", "2",
                                                "-c:v", "libx265", "-x265-params", params});
        Bytes stored = Extradata(path);
        ASSERT_GT(stored.size(), 23u);
        auto units = HvccUnits(stored);
        ASSERT_EQ(units.count(32) + units.count(33) + units.count(34), 3u);

        hevc::HEVCDecoderConfigurationRecord rec;
        for (int t : {32, 33, 34})
            ASSERT_TRUE(rec.Parse(units[t].data(), unsigned(units[t].size())));
        rec.PrepareForRecording();
        Bytes ours(hevc::HEVCDecoderConfigurationRecord::SerialisedSize(
            unsigned(units[32].size()), unsigned(units[33].size()), unsigned(units[34].size())));
        ASSERT_EQ(rec.Write(ours.data(), unsigned(ours.size()), units[32].data(), unsigned(units[32].size()),
                            units[33].data(), unsigned(units[33].size()), units[34].data(), unsigned(units[34].size())),
                  ours.size());
        EXPECT_EQ(Bytes(ours.begin(), ours.begin() + 22), Bytes(stored.begin(), stored.begin() + 22));
        EXPECT_EQ(HvccUnits(ours), (std::map<int, Bytes>{{32, units[32]}, {33, units[33]}, {34, units[34]}}));
        EXPECT_EQ(rec.Write(ours.data(), unsigned(ours.size() - 1), units[32].data(), unsigned(units[32].size()),
                            units[33].data(), unsigned(units[33].size()), units[34].data(), unsigned(units[34].size())),
                  0u);
    }
}

TEST(Hevc, GivenParameterSetsInTurn_ThenTheRecordCombinesThem) {
    hevc::HEVCDecoderConfigurationRecord rec;
    Bytes vps = Vps(0, 120), sps = Sps(1, 90, 1), pps = Pps(1, 0);
    ASSERT_TRUE(rec.Parse(vps.data(), unsigned(vps.size())));
    EXPECT_EQ(rec.general_level_idc, 120);
    ASSERT_TRUE(rec.Parse(sps.data(), unsigned(sps.size())));
    EXPECT_EQ(rec.general_tier_flag, 1);
    EXPECT_EQ(rec.general_level_idc, 90) << "a higher tier replaces the level";
    EXPECT_EQ(rec.chromaFormat, 1);
    EXPECT_EQ(rec.numTemporalLayers, 1);
    EXPECT_EQ(rec.temporalIdNested, 1);
    ASSERT_TRUE(rec.Parse(pps.data(), unsigned(pps.size())));
    EXPECT_EQ(rec.parallelismType, 2);
    EXPECT_EQ(rec.min_spatial_segmentation_idc, 4097);
    EXPECT_EQ(rec.PrepareForRecording(), 4097);
    EXPECT_EQ(rec.min_spatial_segmentation_idc, 0);
    EXPECT_EQ(rec.parallelismType, 0);

    Bytes both = Pps(1, 1), wavefront = Pps(0, 1), neither = Pps(0, 0);
    struct {
        const Bytes& pps;
        int type;
    } cases[] = {{both, 0}, {wavefront, 3}, {neither, 1}};
    for (auto& c : cases) {
        ASSERT_TRUE(rec.Parse(c.pps.data(), unsigned(c.pps.size())));
        EXPECT_EQ(rec.parallelismType, c.type);
    }
}

TEST(Hevc, GivenUnitsItCannotTake_ThenParseFails) {
    hevc::HEVCDecoderConfigurationRecord rec;
    Bytes sei = {0x4E, 0x01, 0x05, 0x01, 0x80};
    EXPECT_FALSE(rec.Parse(sei.data(), unsigned(sei.size())));
    EXPECT_FALSE(rec.Parse(nullptr, 0));
    Bytes ok = Sps(0, 90, 64), tooMany = Sps(0, 90, 65);
    EXPECT_TRUE(rec.Parse(ok.data(), unsigned(ok.size())));
    EXPECT_FALSE(rec.Parse(tooMany.data(), unsigned(tooMany.size())));
    // Explicit sets whose picture counts exceed the bits left.
    Bits b;
    b.u(16, 0x4201).u(8, 1);
    Ptl(b, 0, 1, 90);
    b.ue(0).ue(1).ue(64).ue(64).u(1, 0).ue(0).ue(0).ue(4).u(1, 1).ue(1).ue(0).ue(0);
    b.ue(0).ue(2).ue(0).ue(3).ue(0).ue(0).u(4, 0).ue(1).ue(100000).ue(100000);
    Bytes lying = b.bytes();
    EXPECT_FALSE(rec.Parse(lying.data(), unsigned(lying.size())));
}

TEST(Hevc, GivenEscapedBytesAndStartCodes_ThenHelpersHandleThem) {
    std::vector<unsigned char> out;
    const unsigned char in[] = {0x40, 0x01, 0x00, 0x00, 0x03, 0x01};
    ASSERT_TRUE(hevc::ExtractNalUnitRbsp(in, sizeof(in), out));
    EXPECT_EQ(out, (std::vector<unsigned char>{0x40, 0x01, 0x00, 0x00, 0x01}));
    EXPECT_FALSE(hevc::ExtractNalUnitRbsp(in, 0, out));

    unsigned char len = 9;
    const unsigned char four[] = {0, 0, 0, 1, 0x40}, three[] = {0, 0, 1, 0x40};
    EXPECT_TRUE(hevc::HaveStartcode(four, 5, &len));
    EXPECT_EQ(len, 4);
    EXPECT_TRUE(hevc::HaveStartcode(three, 4, &len));
    EXPECT_EQ(len, 3);
    EXPECT_FALSE(hevc::HaveStartcode(three, 2, &len));
    EXPECT_EQ(len, 0);
    const unsigned char* p = four;
    unsigned size = 5;
    EXPECT_EQ(hevc::SkipStartcode(&p, &size), 1u);
    EXPECT_EQ(*p, 0x40);
}
