// The settings a media reader is started with: which stream to read, whether
// and how to transcode its video and audio, and which part of the picture to
// show. Plain values; no locking. Only for code that also links the codec
// library (the audio output names its format type).
#pragma once

#include <cstdint>

#include <boost/optional.hpp>

#include "cc_streams/audio_output_params.h"
#include "cc_streams/stream_key.h"
#include "cc_streams/stream_params.h"

namespace cc_stream {

struct VideoOutputEncodedParams : VideoParams {
    int32_t fps = 0;
    int32_t bitrate = 0;
    int32_t gop = 0;
};

struct VideoOutputConvertedParams : VideoOutputEncodedParams {
    uint32_t csp = 0;
};

// Edges in percent of the picture.
struct ZoomControl {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 100;
    int32_t bottom = 100;
};

struct ConverterInfo {
    StreamKey key;
    boost::optional<VideoOutputConvertedParams> video;
    boost::optional<AudioOutputEncodedParams> audio;
    ZoomControl zoom;
    // The consumer needs every picture of a transcoded stream (a recording):
    // its converter reads as a keeper of the pictures (VideoRawStream).
    bool keepEveryPicture = false;
};

}  // namespace cc_stream
