// State and tag writers behind FLVStreamWriter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "flv/flvstream.h"
#include "flv/h264_sps.h"

namespace Internal {

constexpr uint32_t kMaxParamSetSize = 800;

class FLVStreamPrivate {
public:
    FLVStreamPrivate(VideoCodec v, AudioCodec a, int rate);

    // Runs one public call on buf: returns the bytes written, or 0 (with the
    // writer's state rolled back) when the call ran out of room.
    template <class Fn>
    int Call(const char* op, void* buf, int room, Fn fn);
    // Where the frame's large units go instead of buf during a call (null:
    // copied), and whether the last call ran out of room.
    std::vector<FLVStreamWriter::Slice>* slices = nullptr;
    bool quietOverflow = false;

    void writeHeader(bool hasVideo, bool hasAudio);
    void writeMetadataFF(const Metadata& m, const std::string* motion);
    void writeVideoFF(const VideoFrame& f);
    void writeAudioFF(AudioFrame f);
    void close();

    bool debugMode = false;
    int channels = 1;

private:
    bool IsAvc() const { return videoCodec == VideoCodecH264 || videoCodec == VideoCodecH265; }
    int NalType(const uint8_t* nal) const;
    bool IsParamSet(int type) const;
    // 0 VPS, 1 SPS, 2 PPS
    int ParamKind(int type) const;

    template <class Visit>
    void WalkNals(const uint8_t* begin, const uint8_t* end, Visit visit) const;
    const uint8_t* findStartcode(const uint8_t* p, const uint8_t* end) const;

    // units_ of the frame: those it carries, or those a search finds.
    void findUnits(const VideoFrame& f);
    // Takes the parameter sets of units_ from `first` on: the index of the
    // unit after the last of them once all are known, or units_.size().
    size_t parseNonVcl(size_t first);
    void writeVideoUnits(const VideoFrame& f, size_t first);
    int writeVideoTagHeader(const VideoFrame& f, int packetType, uint32_t payloadSize, bool check);
    void checkH264orH265DecParamsIsChanged(const uint8_t* unit, uint32_t length, int type);
    uint32_t writeH264orH265Frame();
    void writeSequenceHeader(const VideoFrame& f);
    void writeH264SequenceHeader(const VideoFrame& f);
    void writeH265SequenceHeader(const VideoFrame& f);
    // reordered: the stream shows pictures out of decoding order (B-frames),
    // so its decoders must not be told that it never does.
    void upgradeSPS(bool reordered);
    void writeAACSequenceHeader(uint64_t pts, const uint8_t* adts);
    int aacSampleRateIndex() const;

    // The output cursor; a write that would pass the room marks overflow
    // and writes nothing.
    size_t Used() const { return size_t(pos - start); }
    bool Reserve(size_t n);
    void Put8(uint32_t v);
    void Put16(uint32_t v);
    void Put24(uint32_t v);
    void Put32(uint32_t v);
    void PutBytes(const void* p, size_t n);
    // PutBytes of the frame's own bytes: a slice of them when slices are
    // taken and the piece is large enough.
    void PutFrameBytes(const void* p, size_t n);
    // The bytes the output holds, slices with them.
    size_t Written() const { return Used() + sliced; }
    size_t sliced = 0;

    struct ParamSet {
        uint8_t data[kMaxParamSetSize];
        uint32_t size = 0;
    };
    struct LatestParamSet : ParamSet {
        bool changed = false;
    };
    // The NAL units of the frame writeVideoFF writes, found once for both
    // its tag's size and its payload.
    struct Unit {
        const uint8_t* data;
        uint32_t size;
    };
    std::vector<Unit> units_;

public:
    bool firstFrame = true;
    uint64_t ptsBase = 0;
    uint32_t lastVideoTs = 0;
    uint64_t refusedVideo = 0;  // video frames whose time went back too far
    uint64_t tooLargeVideo = 0;  // video frames larger than one tag carries
    uint32_t lastAudioTs = 0;

    uint8_t* start = nullptr;
    uint8_t* pos = nullptr;
    int32_t room = 0;
    bool overflow = false;
    bool recordInCall = false;

    VideoCodec videoCodec;
    AudioCodec audioCodec;
    uint32_t aacObjectType = 0;
    int32_t sampleRate;

    ParamSet sets[3];          // VPS, SPS, PPS of the next record
    LatestParamSet latest[3];  // last of each kind seen in the stream
    bool seqHeaderWritten = false;
    bool aacHeaderWritten = false;
    seq_parameter_set_rbsp_t parsedSps;
    uint32_t streamId = 0;
};

}  // namespace Internal
