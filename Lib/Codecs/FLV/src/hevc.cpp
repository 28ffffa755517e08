// H.265 parameter-set reader: decoder configuration record and picture size.
#include "flv/hevc.h"

#include <algorithm>

#include "picture_limits.h"

namespace hevc {
namespace {

enum { kVps = 32, kSps = 33, kPps = 34 };

// Bit reader over an RBSP; it never passes the end.
class BitContext {
public:
    BitContext(const unsigned char* data, size_t bytes) : data_(data), bits_(bytes * 8) {}

    uint64_t Read(unsigned n) {
        if (n == 0 || n > 64 || bits_ - pos_ < n)
            return 0;
        uint64_t v = 0;
        for (unsigned i = 0; i < n; ++i, ++pos_)
            v = (v << 1) | ((data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1);
        return v;
    }
    void Skip(uint64_t n) { pos_ = n >= bits_ - pos_ ? bits_ : pos_ + size_t(n); }
    uint32_t ReadUe() {
        unsigned zeros = 0;
        while (pos_ < bits_ && Read(1) == 0)
            if (++zeros > 31)
                return 0;
        if (zeros == 0)
            return 0;
        if (bits_ - pos_ < zeros) {
            pos_ = bits_;
            return 0;
        }
        return uint32_t((uint64_t(1) << zeros) - 1 + Read(zeros));
    }
    int32_t ReadSe() {
        int64_t k = ReadUe();
        return int32_t((k & 1) ? (k + 1) / 2 : -(k / 2));
    }
    size_t Left() const { return bits_ - pos_; }

private:
    const unsigned char* data_;
    size_t bits_;
    size_t pos_ = 0;
};

unsigned NalUnitType(BitContext& bc) {
    bc.Skip(1);
    unsigned type = unsigned(bc.Read(6));
    bc.Skip(9);
    return type;
}

void ParsePtl(BitContext& bc, HEVCDecoderConfigurationRecord* rec, unsigned maxSubLayersMinus1) {
    uint8_t space = uint8_t(bc.Read(2));
    uint8_t tier = uint8_t(bc.Read(1));
    uint8_t profile = uint8_t(bc.Read(5));
    uint32_t compat = uint32_t(bc.Read(32));
    uint64_t constraints = bc.Read(48);
    uint8_t level = uint8_t(bc.Read(8));
    if (rec) {
        rec->general_profile_space = space;
        if (tier > rec->general_tier_flag)
            rec->general_level_idc = level;
        else
            rec->general_level_idc = std::max(rec->general_level_idc, level);
        rec->general_tier_flag = std::max(rec->general_tier_flag, tier);
        rec->general_profile_idc = std::max(rec->general_profile_idc, profile);
        rec->general_profile_compatibility_flags &= compat;
        rec->general_constraint_indicator_flags &= constraints;
    }
    bool profilePresent[8] = {}, levelPresent[8] = {};
    for (unsigned i = 0; i < maxSubLayersMinus1; ++i) {
        profilePresent[i] = bc.Read(1);
        levelPresent[i] = bc.Read(1);
    }
    if (maxSubLayersMinus1 > 0)
        for (unsigned i = maxSubLayersMinus1; i < 8; ++i)
            bc.Skip(2);
    for (unsigned i = 0; i < maxSubLayersMinus1; ++i) {
        if (profilePresent[i])
            bc.Skip(88);
        if (levelPresent[i])
            bc.Skip(8);
    }
}

void SkipScalingListData(BitContext& bc) {
    for (int sizeId = 0; sizeId < 4; ++sizeId)
        for (int matrixId = 0; matrixId < 6; matrixId += sizeId == 3 ? 3 : 1) {
            if (!bc.Read(1)) {
                bc.ReadUe();
            } else {
                int coefNum = std::min(64, 1 << (4 + (sizeId << 1)));
                if (sizeId > 1)
                    bc.ReadSe();
                for (int i = 0; i < coefNum; ++i)
                    bc.ReadSe();
            }
        }
}

// False when the sets cannot be right (counts larger than the bits left).
bool SkipShortTermRefPicSets(BitContext& bc, unsigned count) {
    std::vector<uint64_t> numDeltaPocs(count, 0);
    for (unsigned i = 0; i < count; ++i) {
        bool predicted = i != 0 && bc.Read(1);
        if (predicted) {
            bc.Skip(1);  // delta_rps_sign
            bc.ReadUe();  // abs_delta_rps_minus1
            uint64_t previous = numDeltaPocs[i - 1];
            if (previous + 1 > bc.Left())
                return false;
            uint64_t n = 0;
            for (uint64_t j = 0; j <= previous; ++j) {
                bool used = bc.Read(1);
                bool useDelta = used ? false : bc.Read(1);
                if (used || useDelta)
                    ++n;
            }
            numDeltaPocs[i] = n;
        } else {
            uint64_t negative = bc.ReadUe();
            uint64_t positive = bc.ReadUe();
            if ((negative + positive) * 2 > bc.Left())
                return false;
            for (uint64_t j = 0; j < negative + positive; ++j) {
                bc.ReadUe();
                bc.Skip(1);
            }
            numDeltaPocs[i] = negative + positive;
        }
    }
    return true;
}

void SkipSubLayerHrd(BitContext& bc, unsigned cpbCnt, bool subPic) {
    for (unsigned i = 0; i <= cpbCnt; ++i) {
        bc.ReadUe();
        bc.ReadUe();
        if (subPic) {
            bc.ReadUe();
            bc.ReadUe();
        }
        bc.Skip(1);
    }
}

// False when a cpb count is out of range (the rest of the VUI is not read).
bool SkipHrd(BitContext& bc, unsigned maxSubLayersMinus1) {
    bool nal = bc.Read(1);
    bool vcl = bc.Read(1);
    bool subPic = false;
    if (nal || vcl) {
        subPic = bc.Read(1);
        if (subPic)
            bc.Skip(19);
        bc.Skip(8);
        if (subPic)
            bc.Skip(4);
        bc.Skip(15);
    }
    for (unsigned i = 0; i <= maxSubLayersMinus1; ++i) {
        bool fixedGeneral = bc.Read(1);
        bool fixedWithinCvs = fixedGeneral ? true : bc.Read(1);
        bool lowDelay = false;
        if (fixedWithinCvs)
            bc.ReadUe();
        else
            lowDelay = bc.Read(1);
        unsigned cpbCnt = 0;
        if (!lowDelay) {
            cpbCnt = bc.ReadUe();
            if (cpbCnt > 31)
                return false;
        }
        if (nal)
            SkipSubLayerHrd(bc, cpbCnt, subPic);
        if (vcl)
            SkipSubLayerHrd(bc, cpbCnt, subPic);
    }
    return true;
}

void ParseVui(BitContext& bc, HEVCDecoderConfigurationRecord* rec, unsigned maxSubLayersMinus1) {
    if (bc.Read(1) && bc.Read(8) == 255)  // aspect ratio
        bc.Skip(32);
    if (bc.Read(1))  // overscan
        bc.Skip(1);
    if (bc.Read(1)) {  // video signal type
        bc.Skip(4);
        if (bc.Read(1))
            bc.Skip(24);
    }
    if (bc.Read(1)) {  // chroma location
        bc.ReadUe();
        bc.ReadUe();
    }
    bc.Skip(3);
    if (bc.Read(1))  // default display window
        for (int i = 0; i < 4; ++i)
            bc.ReadUe();
    if (bc.Read(1)) {  // timing
        bc.Skip(64);
        if (bc.Read(1))
            bc.ReadUe();
        if (bc.Read(1) && !SkipHrd(bc, maxSubLayersMinus1))
            return;
    }
    if (bc.Read(1)) {  // bitstream restriction
        bc.Skip(3);
        uint32_t idc = bc.ReadUe();
        rec->min_spatial_segmentation_idc =
            uint16_t(std::min<uint32_t>(rec->min_spatial_segmentation_idc, idc));
        for (int i = 0; i < 4; ++i)
            bc.ReadUe();
    }
}

bool ParseSps(BitContext& bc, HEVCDecoderConfigurationRecord* rec) {
    bc.Skip(4);
    unsigned maxSub = unsigned(bc.Read(3));
    rec->numTemporalLayers = uint8_t(std::max<unsigned>(rec->numTemporalLayers, maxSub + 1));
    rec->temporalIdNested = uint8_t(bc.Read(1));
    ParsePtl(bc, rec, maxSub);
    bc.ReadUe();
    uint32_t chroma = bc.ReadUe();
    rec->chromaFormat = uint8_t(chroma);
    if (chroma == 3)
        bc.Skip(1);
    bc.ReadUe();
    bc.ReadUe();
    if (bc.Read(1))
        for (int i = 0; i < 4; ++i)
            bc.ReadUe();
    rec->bitDepthLumaMinus8 = uint8_t(bc.ReadUe());
    rec->bitDepthChromaMinus8 = uint8_t(bc.ReadUe());
    uint32_t log2MaxPocLsbMinus4 = bc.ReadUe();
    bool orderingForAll = bc.Read(1);
    for (unsigned i = orderingForAll ? 0 : maxSub; i <= maxSub; ++i) {
        bc.ReadUe();
        bc.ReadUe();
        bc.ReadUe();
    }
    for (int i = 0; i < 6; ++i)
        bc.ReadUe();
    if (bc.Read(1) && bc.Read(1))
        SkipScalingListData(bc);
    bc.Skip(2);
    if (bc.Read(1)) {  // pcm
        bc.Skip(8);
        bc.ReadUe();
        bc.ReadUe();
        bc.Skip(1);
    }
    uint32_t sets = bc.ReadUe();
    if (sets > 64 || !SkipShortTermRefPicSets(bc, sets))
        return false;
    if (bc.Read(1)) {
        uint32_t n = bc.ReadUe();
        if (n <= 31) {
            unsigned bits = unsigned(std::min<uint64_t>(uint64_t(log2MaxPocLsbMinus4) + 4, 16));
            for (uint32_t i = 0; i < n; ++i)
                bc.Skip(bits + 1);
        }
    }
    bc.Skip(2);
    if (bc.Read(1))
        ParseVui(bc, rec, maxSub);
    return true;
}

void ParsePps(BitContext& bc, HEVCDecoderConfigurationRecord* rec) {
    bc.ReadUe();
    bc.ReadUe();
    bc.Skip(7);
    bc.ReadUe();
    bc.ReadUe();
    bc.ReadSe();
    bc.Skip(2);
    if (bc.Read(1))
        bc.ReadUe();
    bc.ReadSe();
    bc.ReadSe();
    bc.Skip(4);
    bool tiles = bc.Read(1);
    bool wavefront = bc.Read(1);
    if (tiles && wavefront)
        rec->parallelismType = 0;
    else if (wavefront)
        rec->parallelismType = 3;
    else if (tiles)
        rec->parallelismType = 2;
    else
        rec->parallelismType = 1;
}

// Length of the start code at p (3 or 4), or 0.
unsigned StartCodeAt(const unsigned char* p, size_t left) {
    if (left >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1)
        return 4;
    if (left >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1)
        return 3;
    return 0;
}

void Put(unsigned char*& out, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        *out++ = uint8_t(v >> (8 * i));
}

}  // namespace

HEVCDecoderConfigurationRecord::HEVCDecoderConfigurationRecord()
    : configurationVersion(1),
      general_profile_space(0),
      general_tier_flag(0),
      general_profile_idc(0),
      general_profile_compatibility_flags(0xFFFFFFFFu),
      general_constraint_indicator_flags(0xFFFFFFFFFFFFull),
      general_level_idc(0),
      min_spatial_segmentation_idc(4097),
      parallelismType(0),
      chromaFormat(0),
      bitDepthLumaMinus8(0),
      bitDepthChromaMinus8(0),
      avgFrameRate(0),
      constantFrameRate(0),
      numTemporalLayers(0),
      temporalIdNested(0),
      lengthSizeMinusOne(3) {}

bool HEVCDecoderConfigurationRecord::Parse(const unsigned char* nal, unsigned size) {
    std::vector<unsigned char> rbsp;
    if (!ExtractNalUnitRbsp(nal, size, rbsp))
        return false;
    BitContext bc(rbsp.data(), rbsp.size());
    switch (NalUnitType(bc)) {
        case kVps: {
            bc.Skip(12);
            unsigned maxSub = unsigned(bc.Read(3));
            numTemporalLayers = uint8_t(std::max<unsigned>(numTemporalLayers, maxSub + 1));
            bc.Skip(17);
            ParsePtl(bc, this, maxSub);
            return true;
        }
        case kSps:
            return ParseSps(bc, this);
        case kPps:
            ParsePps(bc, this);
            return true;
        default:
            return false;
    }
}

uint16_t HEVCDecoderConfigurationRecord::PrepareForRecording() {
    uint16_t before = min_spatial_segmentation_idc;
    configurationVersion = 1;
    if (min_spatial_segmentation_idc > 4096) {
        min_spatial_segmentation_idc = 0;
        parallelismType = 0;
    }
    if (min_spatial_segmentation_idc == 0)
        parallelismType = 0;
    avgFrameRate = 0;
    constantFrameRate = 0;
    return before;
}

unsigned HEVCDecoderConfigurationRecord::Write(unsigned char* out, unsigned room, const unsigned char* vps,
                                               unsigned vpsSize, const unsigned char* sps, unsigned spsSize,
                                               const unsigned char* pps, unsigned ppsSize) const {
    if (vpsSize > 0xFFFF || spsSize > 0xFFFF || ppsSize > 0xFFFF)
        return 0;
    unsigned total = SerialisedSize(vpsSize, spsSize, ppsSize);
    if (!out || room < total)
        return 0;
    unsigned char* p = out;
    Put(p, configurationVersion, 1);
    Put(p, unsigned(general_profile_space) << 6 | unsigned(general_tier_flag) << 5 | general_profile_idc, 1);
    Put(p, general_profile_compatibility_flags, 4);
    Put(p, general_constraint_indicator_flags, 6);
    Put(p, general_level_idc, 1);
    Put(p, 0xF000u | min_spatial_segmentation_idc, 2);
    Put(p, 0xFCu | parallelismType, 1);
    Put(p, 0xFCu | chromaFormat, 1);
    Put(p, 0xF8u | bitDepthLumaMinus8, 1);
    Put(p, 0xF8u | bitDepthChromaMinus8, 1);
    Put(p, avgFrameRate, 2);
    Put(p, unsigned(constantFrameRate) << 6 | unsigned(numTemporalLayers & 7) << 3 |
               unsigned(temporalIdNested & 1) << 2 | (lengthSizeMinusOne & 3), 1);
    Put(p, 3, 1);
    const unsigned char* units[3] = {vps, sps, pps};
    unsigned sizes[3] = {vpsSize, spsSize, ppsSize};
    for (int i = 0; i < 3; ++i) {
        Put(p, kVps + i, 1);
        Put(p, 1, 2);
        Put(p, sizes[i], 2);
        if (sizes[i])
            std::copy(units[i], units[i] + sizes[i], p);
        p += sizes[i];
    }
    return unsigned(p - out);
}

bool ExtractNalUnitRbsp(const unsigned char* nal, unsigned size, std::vector<unsigned char>& out) {
    if (!nal || size == 0)
        return false;
    out.resize(size);
    unsigned n = 0;
    unsigned head = std::min(size, 2u);
    for (; n < head; ++n)
        out[n] = nal[n];
    // A 00 00 03 cannot begin in the last two bytes, so those are always copied.
    for (unsigned i = head; i < size; ++i) {
        if (i + 2 < size && nal[i] == 0 && nal[i + 1] == 0 && nal[i + 2] == 3) {
            out[n++] = 0;
            out[n++] = 0;
            i += 2;
            continue;
        }
        out[n++] = nal[i];
    }
    out.resize(n);
    return true;
}

bool HaveStartcode(const unsigned char* p, unsigned size, unsigned char* length) {
    unsigned char n = 0;
    if (p) {
        if (size >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1)
            n = 4;
        else if (size >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1)
            n = 3;
    }
    if (length)
        *length = n;
    return n != 0;
}

unsigned SkipStartcode(const unsigned char** p, unsigned* size) {
    if (p && *p && size && *size >= 4) {
        unsigned char n = 0;
        if (HaveStartcode(*p, *size, &n)) {
            *p += n;
            *size -= n;
        }
    }
    return size ? *size : 0;
}

bool GetPictureSizeFromBitstream(const unsigned char* data, unsigned size, unsigned& width, unsigned& height) {
    if (!data || size == 0)
        return false;
    size_t pos = 0;
    std::vector<unsigned char> rbsp;
    while (pos < size) {
        pos += StartCodeAt(data + pos, size - pos);
        size_t end = pos;
        while (end < size && !StartCodeAt(data + end, size - end))
            ++end;
        if (!ExtractNalUnitRbsp(data + pos, unsigned(end - pos), rbsp))
            return false;
        pos = end;
        BitContext bc(rbsp.data(), rbsp.size());
        if (NalUnitType(bc) != kSps)
            continue;
        bc.Skip(4);
        unsigned maxSub = unsigned(bc.Read(3));
        bc.Skip(1);
        ParsePtl(bc, nullptr, maxSub);
        bc.ReadUe();
        uint32_t chroma = bc.ReadUe();
        bool separate = chroma == 3 && bc.Read(1);
        uint64_t w = bc.ReadUe();
        uint64_t h = bc.ReadUe();
        if (bc.Read(1)) {
            uint64_t left = bc.ReadUe(), right = bc.ReadUe(), top = bc.ReadUe(), bottom = bc.ReadUe();
            uint64_t subW = (chroma == 1 || chroma == 2) && !separate ? 2 : 1;
            uint64_t subH = chroma == 1 && !separate ? 2 : 1;
            uint64_t cropW = (left + right) * subW, cropH = (top + bottom) * subH;
            if (cropW >= w || cropH >= h)
                return false;
            w -= cropW;
            h -= cropH;
        }
        if (!flv_detail::PlausiblePictureSize(w, h))
            return false;
        width = unsigned(w);
        height = unsigned(h);
        return true;
    }
    return false;
}

}  // namespace hevc
