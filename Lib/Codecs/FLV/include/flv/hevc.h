// A small H.265 bitstream reader (ITU-T H.265 syntax): the
// HEVCDecoderConfigurationRecord of ISO/IEC 14496-15 built from a stream's
// VPS, SPS and PPS, and the picture size of an Annex-B access unit.
//
// Every function works only on its arguments; any number of threads may use
// them at once, each on its own record. Reads never pass the end of a unit:
// missing bits read as 0, so a truncated unit can still give a record.
#pragma once

#include <cstdint>
#include <vector>

namespace hevc {

struct HEVCDecoderConfigurationRecord {
    uint8_t configurationVersion;
    uint8_t general_profile_space;
    uint8_t general_tier_flag;
    uint8_t general_profile_idc;
    uint32_t general_profile_compatibility_flags;
    uint64_t general_constraint_indicator_flags;  // 48 bits used
    uint8_t general_level_idc;
    uint16_t min_spatial_segmentation_idc;  // 4097 until a value is seen
    uint8_t parallelismType;
    uint8_t chromaFormat;
    uint8_t bitDepthLumaMinus8;
    uint8_t bitDepthChromaMinus8;
    uint16_t avgFrameRate;
    uint8_t constantFrameRate;
    uint8_t numTemporalLayers;
    uint8_t temporalIdNested;
    uint8_t lengthSizeMinusOne;

    HEVCDecoderConfigurationRecord();

    // Adds one parameter set (a NAL unit without start code, from its
    // two-byte header on). False for an empty unit, a type other than VPS,
    // SPS or PPS, and an SPS with impossible reference picture sets.
    bool Parse(const unsigned char* nal, unsigned size);

    // Readies the record for writing; returns min_spatial_segmentation_idc
    // as it was before.
    uint16_t PrepareForRecording();

    // Bytes of the serialised record with one VPS, SPS and PPS.
    static unsigned SerialisedSize(unsigned vpsSize, unsigned spsSize, unsigned ppsSize) {
        return 38 + vpsSize + spsSize + ppsSize;
    }
    // Writes the record (after PrepareForRecording) with three arrays of one
    // unit each; returns the bytes written, or 0 when room is too small or a
    // unit is longer than 65535 bytes.
    unsigned Write(unsigned char* out, unsigned room, const unsigned char* vps, unsigned vpsSize,
                   const unsigned char* sps, unsigned spsSize, const unsigned char* pps,
                   unsigned ppsSize) const;
};

// Copies the two header bytes, then the rest without emulation-prevention
// bytes (a 0x03 after two 0x00); the last two bytes are always copied.
// False for a null or empty input.
bool ExtractNalUnitRbsp(const unsigned char* nal, unsigned size, std::vector<unsigned char>& out);

// True with *length 4 or 3 when the buffer begins with a start code.
bool HaveStartcode(const unsigned char* p, unsigned size, unsigned char* length);

// Moves past a leading start code when at least 4 bytes remain; returns the
// size left.
unsigned SkipStartcode(const unsigned char** p, unsigned* size);

// The cropped luma picture size from the first SPS of an Annex-B buffer.
// False (width and height untouched) without an SPS, or when the SPS gives
// an impossible size (crop window at or above the coded size, a dimension
// above the largest a decoder accepts).
bool GetPictureSizeFromBitstream(const unsigned char* data, unsigned size, unsigned& width, unsigned& height);

}  // namespace hevc
