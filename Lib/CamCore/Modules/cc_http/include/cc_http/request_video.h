// The video request record of the cloud data-connection protocol (56 bytes,
// little-endian, packed). The HTTP media handlers fill one from their query
// arguments. Packed for the wire layout, yet every field sits at its natural
// offset, so the record as a whole is 8-byte aligned: a member of it can be
// bound to a reference (logging, std::max) wherever the record is embedded.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct alignas(8) REQUEST_VIDEO_EX {
    std::int32_t stream = -1;        // camera stream id
    std::int32_t videoCodec = -1;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t fps = 0;
    std::uint16_t gop = 0;
    std::uint16_t videoBitrate = 0;  // kbit/s
    std::uint16_t reserved18 = 0;
    std::int32_t audioCodec = -1;
    std::uint16_t audioBitrate = 0;  // bit/s
    std::uint16_t reserved26 = 0;
    std::uint32_t audioSampleRate = 0;
    std::uint32_t csp = 0;           // colour space of a converted output
    std::uint16_t transcodeMode = 0;
    std::uint16_t reserved38 = 0;
    std::int64_t frameTime = 0;
    std::uint16_t quality = 1;       // 1 high, 2 medium, 3 low
    std::uint8_t zoomX = 0;          // percent
    std::uint8_t zoomY = 0;
    std::uint8_t zoomSize = 100;     // width of the zoom window, percent
    std::uint8_t reserved53[3] = {0, 0, 0};
};
#pragma pack(pop)

static_assert(sizeof(REQUEST_VIDEO_EX) == 56, "REQUEST_VIDEO_EX is a 56-byte wire record");
static_assert(alignof(REQUEST_VIDEO_EX) == 8, "REQUEST_VIDEO_EX members are naturally aligned");
