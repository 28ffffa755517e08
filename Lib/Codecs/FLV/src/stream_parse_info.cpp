// Picture-size parsers of JPEG, H.264 and MPEG-4 Part 2 frames.
#include "flv/stream_parse_info.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "picture_limits.h"

// ---------------------------------------------------------------- CBitstream

void CBitstream::init(const uint8_t* buffer, uint32_t bitLength) {
    data_ = buffer;
    bitPos_ = 0;
    bitsLeft_ = buffer ? bitLength : 0;
}

uint32_t CBitstream::GetBits(uint32_t numBits) {
    if (numBits > 32 || numBits > bitsLeft_)
        throw BitstreamErr_t(1);
    uint32_t v = 0;
    for (uint32_t i = 0; i < numBits; ++i, ++bitPos_)
        v = (v << 1) | ((data_[bitPos_ >> 3] >> (7 - (bitPos_ & 7))) & 1);
    bitsLeft_ -= numBits;
    return v;
}

void CBitstream::SkipBits(uint32_t numBits) {
    if (numBits > bitsLeft_)
        throw BitstreamErr_t(1);
    bitPos_ += numBits;
    bitsLeft_ -= numBits;
}

// --------------------------------------------------------------------- H.264

bool h264_is_start_code(const uint8_t* p) {
    return p[0] == 0 && p[1] == 0 && (p[2] == 1 || (p[2] == 0 && p[3] == 1));
}

uint32_t h264_find_next_start_code(const uint8_t* p, uint32_t len) {
    uint32_t offset = 0;
    if (len >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1)
        offset = 3;
    else if (len >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1)
        offset = 4;
    for (; offset + 3 <= len; ++offset) {
        if (p[offset] == 0 && p[offset + 1] == 0) {
            if (p[offset + 2] == 1)
                return offset;
            if (offset + 4 <= len && p[offset + 2] == 0 && p[offset + 3] == 1)
                return offset;
        }
    }
    return 0;
}

uint8_t h264_nal_unit_type(const uint8_t* p) { return p[p[2] == 1 ? 3 : 4] & 0x1F; }

uint32_t h264_ue(CBitstream* bs) {
    uint32_t zeros = 0;
    while (bs->GetBits(1) == 0)
        if (++zeros > 31)
            throw BitstreamErr_t(2);
    if (zeros == 0)
        return 0;
    return uint32_t((uint64_t(1) << zeros) - 1 + bs->GetBits(zeros));
}

int32_t h264_se(CBitstream* bs) {
    int64_t k = h264_ue(bs);
    return int32_t((k & 1) ? (k + 1) / 2 : -(k / 2));
}

namespace {

bool HighProfileFields(uint8_t profile) {
    // 144 is the retired High 4:4:4; the rest are every profile whose SPS
    // carries chroma format and bit depths in the current edition.
    switch (profile) {
        case 100: case 110: case 122: case 144: case 244: case 44: case 83: case 86:
        case 118: case 128: case 138: case 139: case 134: case 135:
            return true;
        default:
            return false;
    }
}

void SkipScalingList(CBitstream* bs, int size) {
    int last = 8, next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0)
            next = int(((int64_t(last) + h264_se(bs)) % 256 + 256) % 256);
        last = next == 0 ? last : next;
    }
}

int ReadSeqInfo(CBitstream* bs, h264_decode_t* dec) {
    dec->profile = uint8_t(bs->GetBits(8));
    bs->SkipBits(8);  // constraint flags and reserved bits
    dec->level = uint8_t(bs->GetBits(8));
    h264_ue(bs);  // seq_parameter_set_id
    dec->chroma_format_idc = 1;
    bool separatePlanes = false;
    if (HighProfileFields(dec->profile)) {
        dec->chroma_format_idc = h264_ue(bs);
        if (dec->chroma_format_idc == 3) {
            dec->residual_colour_transform_flag = uint8_t(bs->GetBits(1));
            separatePlanes = dec->residual_colour_transform_flag;
        }
        dec->bit_depth_luma_minus8 = h264_ue(bs);
        dec->bit_depth_chroma_minus8 = h264_ue(bs);
        bs->SkipBits(1);  // qpprime_y_zero_transform_bypass_flag
        if (bs->GetBits(1)) {
            int lists = dec->chroma_format_idc == 3 ? 12 : 8;
            for (int i = 0; i < lists; ++i)
                if (bs->GetBits(1))
                    SkipScalingList(bs, i < 6 ? 16 : 64);
        }
    }
    dec->log2_max_frame_num_minus4 = h264_ue(bs);
    dec->pic_order_cnt_type = h264_ue(bs);
    if (dec->pic_order_cnt_type == 0) {
        dec->log2_max_pic_order_cnt_lsb_minus4 = h264_ue(bs);
    } else if (dec->pic_order_cnt_type == 1) {
        dec->delta_pic_order_always_zero_flag = uint8_t(bs->GetBits(1));
        dec->offset_for_non_ref_pic = h264_se(bs);
        dec->offset_for_top_to_bottom_field = h264_se(bs);
        dec->pic_order_cnt_cycle_length = h264_ue(bs);
        for (uint32_t i = 0; i < dec->pic_order_cnt_cycle_length; ++i)
            dec->offset_for_ref_frame[std::min<uint32_t>(i, 255)] = h264_se(bs);
    }
    h264_ue(bs);      // num_ref_frames
    bs->SkipBits(1);  // gaps_in_frame_num_value_allowed_flag
    uint64_t widthMbs = uint64_t(h264_ue(bs)) + 1;
    uint64_t heightUnits = uint64_t(h264_ue(bs)) + 1;
    dec->frame_mbs_only_flag = uint8_t(bs->GetBits(1));
    if (!dec->frame_mbs_only_flag)
        bs->SkipBits(1);  // mb_adaptive_frame_field_flag
    bs->SkipBits(1);      // direct_8x8_inference_flag
    uint64_t width = widthMbs * 16;
    uint64_t height = heightUnits * 16 * (2 - dec->frame_mbs_only_flag);
    if (bs->GetBits(1)) {
        uint64_t left = h264_ue(bs), right = h264_ue(bs), top = h264_ue(bs), bottom = h264_ue(bs);
        // Crop units of H.264 Table 6-1 and 7.4.2.1.1: chroma subsampling,
        // doubled vertically for field coding.
        uint32_t chroma = separatePlanes ? 0 : dec->chroma_format_idc;
        uint64_t unitX = (chroma == 1 || chroma == 2) ? 2 : 1;
        uint64_t unitY = (chroma == 1 ? 2 : 1) * (2 - dec->frame_mbs_only_flag);
        if ((left + right) * unitX >= width || (top + bottom) * unitY >= height)
            return -1;
        width -= (left + right) * unitX;
        height -= (top + bottom) * unitY;
    }
    if (!flv_detail::PlausiblePictureSize(width, height))
        return -1;
    dec->pic_width = uint32_t(width);
    dec->pic_height = uint32_t(height);
    if (bs->GetBits(1) && bs->GetBits(1)) {  // vui_parameters_present, aspect_ratio_info_present
        if (bs->GetBits(8) == 255) {
            dec->sar_width = bs->GetBits(16);
            dec->sar_height = bs->GetBits(16);
        }
    }
    return 0;
}

}  // namespace

int h264_read_seq_info(const uint8_t* nal, uint32_t size, h264_decode_t* dec) {
    if (!nal || !dec || size < 4)
        return -1;
    uint32_t header = nal[2] == 1 ? 4 : 5;
    if (size <= header)
        return -1;
    uint32_t n = std::min<uint32_t>(size - header, 2048);
    uint8_t rbsp[2048];
    uint32_t out = 0, zeros = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t b = nal[header + i];
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        rbsp[out++] = b;
        zeros = b == 0 ? zeros + 1 : 0;
    }
    std::memset(dec, 0, sizeof(*dec));
    try {
        CBitstream bs(rbsp, out * 8);
        return ReadSeqInfo(&bs, dec);
    } catch (BitstreamErr_t) {
        return -1;
    }
}

namespace {

// Walks the NAL units of one buffer; each unit includes its start code.
class CH264Parser {
public:
    CH264Parser(const uint8_t* data, int size) : data_(data), size_(size) {}
    virtual ~CH264Parser() = default;

    bool Parse(STREAM_PARSE_INFO* info) {
        if (!data_ || size_ <= 0)
            return false;
        const uint8_t* nal;
        uint32_t len;
        while (LoadNal(&nal, &len)) {
            if (h264_nal_unit_type(nal) != 7)
                continue;
            h264_decode_t dec;
            if (h264_read_seq_info(nal, len, &dec) != 0) {
                std::fprintf(stderr, "Could not decode Sequence header\n");
                return false;
            }
            info->width = dec.pic_width;
            info->height = dec.pic_height;
            return true;
        }
        return false;
    }

private:
    bool StartCodeAt(uint32_t p) const {
        const uint8_t* d = data_ + p;
        if (d[0] != 0 || d[1] != 0)
            return false;
        return d[2] == 1 || (p + 4 <= uint32_t(size_) && d[2] == 0 && d[3] == 1);
    }

    bool LoadNal(const uint8_t** nal, uint32_t* len) {
        if (!started_) {
            started_ = true;
            while (pos_ + 4 <= uint32_t(size_) && !h264_is_start_code(data_ + pos_))
                ++pos_;
        }
        uint32_t left = uint32_t(size_) - pos_;
        if (pos_ >= uint32_t(size_) || left < 5 || !h264_is_start_code(data_ + pos_))
            return false;
        uint32_t end = pos_ + 4;
        while (end + 3 <= uint32_t(size_) && !StartCodeAt(end))
            ++end;
        uint32_t unit = end + 3 <= uint32_t(size_) ? end - pos_ : left;
        *nal = data_ + pos_;
        *len = unit;
        pos_ += unit;
        return true;
    }

    const uint8_t* data_;
    int size_;
    bool started_ = false;
    uint32_t pos_ = 0;
};

}  // namespace

bool ParseH264Frame(const unsigned char* data, unsigned size, STREAM_PARSE_INFO* info) {
    if (!data || size == 0 || !info || size > 0x7FFFFFFFu)
        return false;
    CH264Parser parser(data, int(size));
    return parser.Parse(info);
}

// ------------------------------------------------------------ MPEG-4 Part 2

bool MP4AV_Mpeg4ParseVosh(const uint8_t* vosh, uint32_t size, uint8_t* profileLevel) {
    if (!vosh || size < 5)
        return false;
    if (profileLevel)
        *profileLevel = vosh[4];
    return true;
}

bool MP4AV_Mpeg4ParseVol(const uint8_t* vol, uint32_t size, uint8_t* timeBits, uint16_t* timeTicks,
                         uint16_t* frameDuration, uint16_t* frameWidth, uint16_t* frameHeight) {
    if (!vol || size > 0x1FFFFFFFu)
        return false;
    try {
        CBitstream bs(vol, size * 8);
        bs.SkipBits(32);  // start code
        bs.SkipBits(1);   // random_accessible_vol
        bs.SkipBits(8);   // video_object_type_indication
        uint32_t verid = 1;
        if (bs.GetBits(1)) {  // is_object_layer_identifier
            verid = bs.GetBits(4);
            bs.SkipBits(3);
        }
        if (bs.GetBits(4) == 15)  // aspect_ratio_info: extended PAR
            bs.SkipBits(16);
        if (bs.GetBits(1)) {  // vol_control_parameters
            bs.SkipBits(3);
            if (bs.GetBits(1))
                bs.SkipBits(79);
        }
        uint32_t shape = bs.GetBits(2);
        if (shape == 3 && verid != 1)
            bs.SkipBits(4);
        bs.SkipBits(1);
        uint16_t ticks = uint16_t(bs.GetBits(16));
        bs.SkipBits(1);
        uint8_t bits = 1;
        while (bits < 16 && (1u << bits) <= ticks)
            ++bits;
        uint16_t duration = 0;
        if (bs.GetBits(1))
            duration = uint16_t(bs.GetBits(bits));
        uint16_t width = 0, height = 0;
        if (shape == 0) {
            bs.SkipBits(1);
            width = uint16_t(bs.GetBits(13));
            bs.SkipBits(1);
            height = uint16_t(bs.GetBits(13));
        }
        if (timeBits)
            *timeBits = bits;
        if (timeTicks)
            *timeTicks = ticks;
        if (frameDuration)
            *frameDuration = duration;
        if (frameWidth)
            *frameWidth = width;
        if (frameHeight)
            *frameHeight = height;
        return true;
    } catch (BitstreamErr_t) {
        return false;
    }
}

int MP4AV_Mpeg4GetVopType(const uint8_t* vop, uint32_t size) {
    if (!vop || size <= 4)
        return 0;
    if (vop[0] == 0 && vop[1] == 0 && (vop[2] & 0xFC) == 0x80 && (vop[3] & 0x03) == 0x02)
        return ((vop[4] >> 1) & 1) == 0 ? 1 : 2;  // short header: bit 38
    return ((vop[4] >> 6) & 3) + 1;
}

namespace {

// Splits the data into start-code objects (00 00 01 xx and what follows).
class CMPEG4Parser {
public:
    CMPEG4Parser(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}
    virtual ~CMPEG4Parser() = default;

    bool Parse(STREAM_PARSE_INFO* info) {
        const uint32_t kLimit = 0x3FFFF;
        uint32_t kept = 0;
        bool any = false, haveVol = false, haveVop = false;
        uint16_t width = 0, height = 0;
        int vopType = 0;
        const uint8_t* obj;
        uint32_t len;
        while (LoadNextObject(&obj, &len)) {
            any = true;
            if (uint64_t(kept) + len > kLimit) {
                std::fprintf(stderr, "buffer overflow, invalid video stream?\n");
                return false;
            }
            uint8_t code = obj[3];
            if (code == 0xB0) {
                uint8_t profileLevel;
                MP4AV_Mpeg4ParseVosh(obj, len, &profileLevel);
            } else if (code == 0x20 && !haveVol) {
                uint16_t w = 0, h = 0;
                if (MP4AV_Mpeg4ParseVol(obj, len, nullptr, nullptr, nullptr, &w, &h)) {
                    haveVol = true;
                    width = w;
                    height = h;
                }
            } else if (code == 0xB6) {
                haveVop = true;
                vopType = MP4AV_Mpeg4GetVopType(obj, len);
                break;
            }
            if (code != 0xB2)
                kept += len;
        }
        if (!any) {
            info->width = info->height = 0;
            return false;
        }
        info->width = haveVol ? width : 0;
        info->height = haveVol ? height : 0;
        if (!haveVop)
            return false;
        info->key = vopType == 1;
        return true;
    }

private:
    static bool StartCodeAt(const uint8_t* p, uint32_t left) { return left >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 1; }

    bool LoadNextObject(const uint8_t** obj, uint32_t* len) {
        while (pos_ < size_ && !StartCodeAt(data_ + pos_, size_ - pos_))
            ++pos_;
        if (pos_ >= size_)
            return false;
        uint32_t end = pos_ + 4;
        while (end < size_ && !StartCodeAt(data_ + end, size_ - end))
            ++end;
        // a start code cut by the end of the data: its zero bytes stay here
        *obj = data_ + pos_;
        *len = end - pos_;
        pos_ = end;
        return true;
    }

    const uint8_t* data_;
    uint32_t size_;
    uint32_t pos_ = 0;
};

}  // namespace

bool ParseMPEG4Frame(const unsigned char* data, unsigned size, STREAM_PARSE_INFO* info) {
    if (!data || size == 0 || !info)
        return false;
    CMPEG4Parser parser(data, size);
    return parser.Parse(info);
}

// ---------------------------------------------------------------------- JPEG

bool ParseJPEGFrame(const unsigned char* data, unsigned size, STREAM_PARSE_INFO* info) {
    if (!data || !info || size < 6 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    size_t pos = 2;
    while (pos < size && size - pos >= 4 && data[pos] == 0xFF) {
        uint8_t marker = data[pos + 1];
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (size - pos < 9)
                return false;
            unsigned height = unsigned(data[pos + 5]) << 8 | data[pos + 6];
            unsigned width = unsigned(data[pos + 7]) << 8 | data[pos + 8];
            if (width == 0 || height == 0)
                return false;
            info->key = true;
            info->height = height;
            info->width = width;
            return true;
        }
        if (marker == 0xDA)
            return false;
        pos += 2 + (size_t(data[pos + 2]) << 8 | data[pos + 3]);
    }
    return false;
}
