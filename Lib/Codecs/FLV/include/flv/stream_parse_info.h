// Picture size of a video frame, for the live streams that learn their
// resolution from their own frames: JPEG/MJPEG (ITU-T T.81 start of frame),
// H.264 (sequence parameter set, ITU-T H.264 7.3.2.1) and MPEG-4 Part 2
// (video object layer, ISO/IEC 14496-2 6.2.3). H.265 is
// hevc::GetPictureSizeFromBitstream (flv/hevc.h).
//
// Each call builds its own parser and keeps no global state, so any number
// of threads may parse at once. The functions never throw and never read
// outside [data, data + size); damaged input gives false.
#pragma once

#include <cstdint>

struct STREAM_PARSE_INFO {
    unsigned width;
    unsigned height;
    bool key;  // set by the JPEG (always) and MPEG-4 (I-VOP) parsers only
};

// H.264: the first SPS of the buffer. False without one, or when it does not
// decode ("Could not decode Sequence header" on standard error).
bool ParseH264Frame(const unsigned char* data, unsigned size, STREAM_PARSE_INFO* info);

// MPEG-4 Part 2: the video object layer (both 0 when none precedes the first
// VOP); true when a VOP is found, key = I-VOP.
bool ParseMPEG4Frame(const unsigned char* data, unsigned size, STREAM_PARSE_INFO* info);

// JPEG: the first start-of-frame segment; key is always set.
bool ParseJPEGFrame(const unsigned char* data, unsigned size, STREAM_PARSE_INFO* info);

// Bit reader, most significant bit first. Reading past the end of the range,
// or more than 32 bits at once, throws BitstreamErr_t.
typedef int BitstreamErr_t;

class CBitstream {
public:
    CBitstream() = default;
    CBitstream(const uint8_t* buffer, uint32_t bitLength) { init(buffer, bitLength); }
    void init(const uint8_t* buffer, uint32_t bitLength);
    uint32_t GetBits(uint32_t numBits);
    void SkipBits(uint32_t numBits);
    uint32_t bits_remain() const { return bitsLeft_; }

private:
    const uint8_t* data_ = nullptr;
    uint32_t bitPos_ = 0;
    uint32_t bitsLeft_ = 0;
};

// H.264 helpers.
struct h264_decode_t {
    uint8_t profile;
    uint8_t level;
    uint32_t chroma_format_idc;
    uint8_t residual_colour_transform_flag;
    uint32_t bit_depth_luma_minus8;
    uint32_t bit_depth_chroma_minus8;
    uint32_t log2_max_frame_num_minus4;
    uint32_t pic_order_cnt_type;
    uint32_t log2_max_pic_order_cnt_lsb_minus4;
    uint8_t delta_pic_order_always_zero_flag;
    int32_t offset_for_non_ref_pic;
    int32_t offset_for_top_to_bottom_field;
    uint32_t pic_order_cnt_cycle_length;
    int32_t offset_for_ref_frame[256];
    uint8_t frame_mbs_only_flag;
    uint32_t pic_width;
    uint32_t pic_height;
    uint32_t sar_width;
    uint32_t sar_height;
};

bool h264_is_start_code(const uint8_t* p);
// Offset of the next start code after the one (if any) at p; 0 when none.
uint32_t h264_find_next_start_code(const uint8_t* p, uint32_t len);
// Needs the start code and the header byte at p.
uint8_t h264_nal_unit_type(const uint8_t* p);
uint32_t h264_ue(CBitstream* bs);
int32_t h264_se(CBitstream* bs);
// 0 on success, -1 on failure; nal starts with the start code.
int h264_read_seq_info(const uint8_t* nal, uint32_t size, h264_decode_t* dec);

// MPEG-4 Part 2 helpers; each object starts with its 00 00 01 xx code.
bool MP4AV_Mpeg4ParseVosh(const uint8_t* vosh, uint32_t size, uint8_t* profileLevel);
bool MP4AV_Mpeg4ParseVol(const uint8_t* vol, uint32_t size, uint8_t* timeBits, uint16_t* timeTicks,
                         uint16_t* frameDuration, uint16_t* frameWidth, uint16_t* frameHeight);
// VOP coding type + 1 (1 I, 2 P, 3 B, 4 S); 0 when it cannot be read.
int MP4AV_Mpeg4GetVopType(const uint8_t* vop, uint32_t size);
