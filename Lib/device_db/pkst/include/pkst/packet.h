// The pkst packet format: every packet is a 16-byte header {u16 type,
// u16 flags, u32 payload size, u64 time stamp}, little-endian and without
// gaps, followed by the payload. Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace utils {
namespace pkst {

enum PacketType : uint16_t {
    kStreamDescription = 1,  // JSON payload
    kVideoFrame = 2,         // flags: kKeyFrame
    kAudioFrame = 3,
    kEvent = 4,
    kPluginRequest = 5,
    kPluginReply = 6,
};

enum : uint16_t { kKeyFrame = 1 };

constexpr size_t kHeaderSize = 16;

struct Header {
    uint16_t type = 0;
    uint16_t flags = 0;
    uint32_t size = 0;  // payload bytes
    uint64_t timestamp = 0;
};

void PackHeader(const Header& header, char (&out)[kHeaderSize]);

struct StreamDesc {
    std::string videoCodec;
    std::string audioCodec;
    std::string sampleFormat;
    int32_t channels = 0;
    int32_t sampleRate = 0;
    std::set<std::string> eventTypes;
};

// {"video": {"codec"}, "audio": {"codec", "sample_format", "channels",
// "sample_rate"}, "events": {"types": [...]}}; each member only when it has
// something to say (audio needs a codec, channels and a rate).
std::string SerializeStreamDescription(const StreamDesc& desc, bool compact);

}  // namespace pkst
}  // namespace utils
