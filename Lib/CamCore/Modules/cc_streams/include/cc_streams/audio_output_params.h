// A requested audio output: codec, output format and bit rate. Plain value;
// only for code that also links the codec library (AUDIO_FORMAT is its type).
#pragma once

#include <cstdint>

#include <mediacodec/audio_codec.h>

namespace cc_stream {

struct AudioOutputEncodedParams {
    virtual ~AudioOutputEncodedParams() = default;
    int32_t codec = -1;
    AUDIO_FORMAT format{0, 0, 0};
    uint32_t bitRate = 0;  // bit/s
};

}  // namespace cc_stream
