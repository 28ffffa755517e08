// Numbering shared by the whole system: video and audio codec types, colour
// spaces and audio sample formats. Plain constants, safe from any thread.
#pragma once

#include <cstdint>

namespace Codecs {
namespace Video {

enum Type : int32_t {
    XVIDE = 0,
    XVIDF = 1,
    THR = 2,
    FLV = 3,
    MPEG4 = 4,
    H263 = 5,
    JPEG = 6,
    MJPEG = 7,
    H264 = 8,
    H265 = 9,
    RAW = 32000,
    NONE = -1,
};

// Name as printed in log lines and stream information ("h264"); "unknown"
// for any value outside the table.
const char* ToString(int type);

}  // namespace Video

namespace Audio {

enum Type : int32_t {
    AMRNB = 0,
    AMRWB = 1,
    AAC = 3,
    MP3 = 4,
    G726_16 = 5,
    G726_24 = 6,
    G726_32 = 7,
    G726_40 = 8,
    OPUS = 20,
    PCMU = 100,
    PCMA = 101,
    PCMU16LE = 102,
    PCMS16LE = 103,
    ADPCM_IMA_WAV = 104,
    PCM16 = 500,
    PCMS16BE = 501,
    RAW = 32000,
    NONE = -1,
};

const char* ToString(int type);

}  // namespace Audio
}  // namespace Codecs

// Colour spaces: one bit each, so a set of them is a mask; 0 is unknown.
enum : uint32_t {
    CSP_YV12 = 1,   // planar 4:2:0: Y, V, U
    CSP_I420 = 2,   // planar 4:2:0: Y, U, V
    CSP_YUY2 = 4,   // packed 4:2:2: Y0 U Y1 V
    CSP_BGR24 = 8,
    CSP_RGB24 = 16,
    CSP_BGRA = 32,
    CSP_NV12 = 64,  // Y, then interleaved U/V, 4:2:0
    CSP_HW_VAAPI = 128,  // hardware surfaces: bookkeeping of the core only
    CSP_HW_QSV = 256,
};

// Audio sample formats: 1 shifted left by FFmpeg's sample-format number.
enum : uint32_t {
    SAMPLE_FMT_U8 = 1,
    SAMPLE_FMT_S16 = 2,
    SAMPLE_FMT_S32 = 4,
    SAMPLE_FMT_FLT = 8,
    SAMPLE_FMT_DBL = 16,
    SAMPLE_FMT_U8P = 32,
    SAMPLE_FMT_S16P = 64,
    SAMPLE_FMT_S32P = 128,
    SAMPLE_FMT_FLTP = 256,
    SAMPLE_FMT_DBLP = 512,
};
