// MPEG audio (MPEG-1, 2, 2.5; Layers I-III) frame header parsing. Stateless.
#pragma once

#include <cstdint>

namespace utils {
namespace codec {
namespace mp3 {

struct Info {
    std::int32_t versionId;  // 1 MPEG-1, 2 MPEG-2 and MPEG-2.5
    std::int32_t layerNo;    // 1..3
    std::int32_t channelCount;
    std::int32_t bitsPerSecond;
    std::int32_t samplesPerSecond;
    std::int32_t samplesPerFrame;
    std::int32_t frameBytes;  // header included
};

// True when the bytes start with a usable frame header; info is written only then.
bool ParseHeader(const unsigned char* data, unsigned length, Info& info);

}  // namespace mp3
}  // namespace codec
}  // namespace utils
