// FLV stream writer (FLV version 1 with AMF0 script data).
//
// Turns encoded frames into FLV tags written straight into a caller buffer:
// H.264/H.265 frames go from Annex-B to length-prefixed NAL units, their
// parameter sets go out as a decoder configuration record (again whenever
// they change; the H.264 SPS is rewritten to declare no frame reordering),
// AAC gets its sequence header, and timestamps start at zero and stay in
// order. Every call writes only whole tags and returns the bytes written;
// 0 means the frame was dropped (incomplete parameter sets, out of order),
// or the call did not fit into the room it was given, in which case nothing
// of it counts and the writer is as before the call.
//
// One writer belongs to one FLV body and is used by one thread at a time;
// writers share nothing. Log lines go to the "mediacodec_flv" logger.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "flv/unit_table.h"

// FLV CodecID values.
enum VideoCodec : int32_t {
    VideoCodecH263 = 2,
    VideoCodecH264 = 7,
    VideoCodecMPEG4 = 9,
    VideoCodecH265 = 12,
};

// FLV SoundFormat values.
enum AudioCodec : int32_t {
    AudioCodecMP3 = 2,
    AudioCodecG711A = 7,
    AudioCodecG711U = 8,
    AudioCodecAMRNB = 9,
    AudioCodecAAC = 10,
    AudioCodecAMRWB = 15,
};

struct VideoFrame {
    int32_t type;  // 1 key frame, any other value inter frame
    const void* data;
    int32_t size;
    uint64_t pts;  // milliseconds: the decoding time, the tag's time
    // The presentation time less pts, in ms: the composition time of an
    // H.264/H.265 tag (signed 24 bits, clamped), not 0 for B-frames.
    int32_t composition = 0;
    // H.264/H.265: the frame's NAL units when whoever wrote it knows them
    // (as a search for start codes would find them); null: it is searched.
    const annexb::Unit* units = nullptr;
    uint32_t unitCount = 0;
};

struct AudioFrame {
    const void* data;
    int32_t size;
    uint64_t pts;  // milliseconds
    int32_t type;  // AAC packet type: 1 raw frame, 0 sequence header
};

struct Metadata {
    uint64_t time = 0;  // tag time in ms; the low 31 bits are written
    std::map<std::string, double> values;
};

namespace Internal {
class FLVStreamPrivate;
}

class FLVStreamWriter {
public:
    FLVStreamWriter(VideoCodec videoCodec, AudioCodec audioCodec, int sampleRate, const std::string& name);
    ~FLVStreamWriter();
    FLVStreamWriter(const FLVStreamWriter&) = delete;
    FLVStreamWriter& operator=(const FLVStreamWriter&) = delete;

    // The channel count of the AAC sequence header the writer builds when
    // the stream carries neither its own configuration nor ADTS headers
    // (1 by default).
    void setAudioChannels(int channels);

    // The 13-byte file header; returns 13 (0 when room is below 13).
    int open(bool hasVideo, bool hasAudio, void* buf, int room);
    int putMetadata(const Metadata& metadata, void* buf, int room);
    // The metadata tag with one more entry, "mdata", holding the motion text.
    int putMotionData(const Metadata& metadata, void* buf, int room, const std::string& motion);
    int putFrame(const VideoFrame& frame, void* buf, int room);
    int putFrame(const AudioFrame& frame, void* buf, int room);
    // Bytes of the caller's frame that belong in the output without being
    // copied into it: they come before the byte `at` of buf.
    struct Slice {
        uint32_t at;
        const uint8_t* data;
        uint32_t size;
    };
    // putFrame that leaves the frame's NAL units of kMinSlice bytes or more
    // (its payload, for a codec without units) where they are: each one is
    // appended to *slices instead, so that buf holds only the tags' headers,
    // the units' lengths and the small units, and the caller sends the tags
    // from both. The return counts buf's bytes alone. Out of room, it
    // returns 0 with *outOfRoom set and logs nothing (the caller may try
    // again with more); *slices is then as before the call.
    int putFrame(const VideoFrame& frame, void* buf, int room, std::vector<Slice>* slices, bool* outOfRoom);
    static constexpr uint32_t kMinSlice = 256;
    // Video frames refused so far because their time went back more than
    // the writer moves one (a picture the stream lost).
    uint64_t videoFramesRefused() const;
    // Video frames refused so far because one tag cannot carry them (a tag's
    // body holds at most 16 MiB less a byte; an H.264/H.265 frame's
    // length-prefixed units at most kMaxVideoPayload bytes).
    uint64_t videoFramesTooLarge() const;
    static constexpr uint32_t kMaxVideoPayload = 0xFFFFFF - 5;
    void setDebugMode(bool debug);
    // Forgets the parameter sets (the next record is built from new ones).
    void close();

private:
    std::unique_ptr<Internal::FLVStreamPrivate> d_;
};
