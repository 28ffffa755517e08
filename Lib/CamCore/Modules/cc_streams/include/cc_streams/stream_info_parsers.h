// Format facts read out of one compressed frame: the picture size of a video
// frame by codec id, and the MPEG audio frame header of an MP3 packet. No
// state between calls; any thread may use its own parser.
#pragma once

#include <cstdint>
#include <string>

#include <flv/stream_parse_info.h>
#include <utils/log_limit.h>

namespace cc_stream {

class ParseVideoStreamInfo {
public:
    ParseVideoStreamInfo() = default;
    virtual ~ParseVideoStreamInfo() = default;
    // True when info.width and info.height were set.
    bool Parse(int codec, const unsigned char* data, unsigned size);

    STREAM_PARSE_INFO info{};
    // The stream the frames come from, named in the failure line, and the
    // limit its failure lines share (a stream between key frames fails on
    // every frame); either may stay empty.
    std::string source;
    utils::LogLimit* failures = nullptr;
    // A frame that must carry the picture size (a key frame of a stream
    // whose parameters give none): its failure is a warning. Other frames
    // fail on every normal start, before the first key frame, and say so at
    // debug level.
    bool keyFrame = true;
};

struct ParseAudioStreamInfo {
    uint32_t version = 0;
    uint32_t layer = 0;
    uint32_t channels = 0;
    uint32_t bitrate = 0;
    uint32_t sample_rate = 0;
    uint32_t samples_per_frame = 0;
    uint32_t frame_length = 0;
    // Only codec 4 (MP3) is parsed.
    bool Parse(int codec, const unsigned char* data, unsigned size);
};

}  // namespace cc_stream
