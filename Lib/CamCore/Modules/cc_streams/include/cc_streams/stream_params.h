// Stream parameter records exchanged between sources, codecs and streams.
// Plain values; no locking.
#pragma once

#include <cstdint>
#include <vector>

namespace cc_stream {

struct VideoParams {
    VideoParams() = default;
    VideoParams(int32_t c, int32_t w, int32_t h) : codec(c), width(w), height(h) {}
    virtual ~VideoParams() = default;
    int32_t codec = -1;
    int32_t width = 0;
    int32_t height = 0;
};

struct VideoRawParams {
    virtual ~VideoRawParams() = default;
    int32_t codec = 32000;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t csp = 0;
};

struct AudioParams {
    AudioParams() = default;
    AudioParams(int32_t c, uint32_t rate, uint32_t ch, uint32_t fmt)
        : codec(c), sampleRate(rate), channels(ch), sampleFormat(fmt) {}
    virtual ~AudioParams() = default;
    int32_t codec = -1;
    uint32_t sampleRate = 0;
    uint32_t channels = 0;
    uint32_t sampleFormat = 0;
};

struct AudioParamsExt : AudioParams {
    std::vector<uint8_t> config;
};

}  // namespace cc_stream

// Stream quality code.
enum StreamQuality : int32_t {
    STREAM_QUALITY_HIGH = 1,
    STREAM_QUALITY_MEDIUM = 2,
    STREAM_QUALITY_LOW = 4,
};
