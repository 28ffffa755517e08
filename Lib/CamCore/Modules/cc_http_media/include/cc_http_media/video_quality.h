// What the transcoder is asked for when an HTTP client wants live or recorded
// video in a codec or quality the camera stream does not deliver: picture
// size, bitrate, frame rate and gop from two constant preset tables (4:3 and
// 16:9 sources), the default audio settings per codec, and the record of what
// a client requested. The tables are constants; every function may be called
// from any thread. Log lines go to "ccdll_httpbackend" at debug level.
#pragma once

#include <cstdint>
#include <vector>

#include <cc_streams/size.h>
#include <mediacodec/codec_types.h>

namespace cc_http_backend {

struct VideoQualitySettings {
    enum Type : int32_t { Low = 0, Medium = 1, High = 2 };

    uint32_t width;
    uint32_t height;
    uint32_t bitrate;  // kbit/s
    uint32_t fps;
    uint32_t gop;
};

// The table column of a quality type: 2 - type (0 high, 1 medium, 2 low).
int ToIdx(VideoQualitySettings::Type type);

// The 16:9 preset of row 3 in the type's column.
VideoQualitySettings quality(VideoQualitySettings::Type type);

// The preset for a source of this size and quality type when the client asks
// for requestedType; a request for the source's own type keeps its size.
void CalculateQuality(cc_stream::Size source, VideoQualitySettings::Type sourceType,
                      VideoQualitySettings::Type requestedType, VideoQualitySettings& result);

struct AudioSettings {
    uint32_t bitrate;     // bit/s
    uint32_t sampleRate;  // Hz
};

// The default bitrate and sample rate of an audio codec (0 and 0 for codecs
// without defaults).
const AudioSettings& audioSettings(Codecs::Audio::Type type);

// What a client asked for: quality and acceptable codecs, most wanted first.
struct ClientVideoRequestQualitySettings {
    VideoQualitySettings::Type quality = VideoQualitySettings::High;
    std::vector<int32_t> videoCodecs;
    std::vector<Codecs::Audio::Type> audioCodecs;

    void UseDefaultVideoCodecs();  // h264, then flv
    void UseDefaultAudioCodecs();  // mp3
    void DumpRequest() const;
};

}  // namespace cc_http_backend
