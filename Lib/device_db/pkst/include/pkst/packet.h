// The pkst packet format: every packet is a 16-byte header {u16 type id,
// u16 flags, u32 payload size, u64 time stamp}, little-endian and without
// gaps, followed by exactly payloadSize payload bytes. A stream (or a dump
// file) is a plain sequence of packets; a multicast datagram holds one.
//
// The free functions keep no state and may run on any thread; a PkstPacket is
// used by one thread at a time. Log lines go to the "utils" logger as
// "<PKST> ...".
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace utils {
namespace pkst {

enum PacketType : uint16_t {
    kStreamDescription = 1,  // JSON payload (StreamDesc)
    kVideoFrame = 2,         // flags: kKeyFrame
    kAudioFrame = 3,
    kEvent = 4,          // JSON payload {"type": "motion" | "sound" | "alarm"}
    kPluginRequest = 5,  // JSON payload; in dump files an empty frame time marker
    kPluginReply = 6,    // flags: PluginFlags
};

enum : uint16_t { kKeyFrame = 1 };

enum PluginFlags : uint16_t { kPluginSuccess = 0, kPluginFailure = 1 };

enum EventType : int { kEventNone = 0, kEventMotion = 1, kEventSound = 2, kEventAlarm = 3 };

constexpr size_t kHeaderSize = 16;

struct Header {
    uint16_t typeId = 0;
    uint16_t flags = 0;
    uint32_t payloadSize = 0;
    uint64_t timestamp = 0;
};

void PackHeader(const Header& header, char (&out)[kHeaderSize]);
void UnpackHeader(const char (&in)[kHeaderSize], Header* header);

// Owns its payload; the header's payloadSize always equals the payload's
// length (a broken invariant is a programming error and aborts).
class PkstPacket {
public:
    PkstPacket() = default;
    // A payload of payloadSize zero bytes.
    PkstPacket(uint16_t typeId, uint16_t flags, uint32_t payloadSize, uint64_t timestamp);
    explicit PkstPacket(const Header& header);
    // A copy of size bytes (none for null data or size 0). Throws
    // std::length_error for a size that a header cannot hold.
    PkstPacket(uint16_t typeId, const void* data, uint64_t size, uint16_t flags, uint64_t timestamp);

    uint16_t GetTypeId() const { return mHeader.typeId; }
    void SetTypeId(uint16_t typeId) { mHeader.typeId = typeId; }
    uint16_t GetFlags() const { return mHeader.flags; }
    void SetFlags(uint16_t flags) { mHeader.flags = flags; }
    void AddFlags(uint16_t flags) { mHeader.flags |= flags; }
    uint64_t GetTimestamp() const { return mHeader.timestamp; }
    void SetTimestamp(uint64_t timestamp) { mHeader.timestamp = timestamp; }

    uint32_t GetPayloadSize() const;
    // Resizes the payload; added bytes are zero.
    void SetPayloadSize(uint32_t size);
    const Header& GetHeader() const;
    // Copies all four fields and resizes the payload to the new size.
    void SetHeader(const Header& header);
    const std::string& GetPayload() const;
    // Null for an empty payload.
    char* GetMutablePayloadData();
    // A copy of the bytes; null data or size 0 leave the packet unchanged.
    // Throws std::length_error for a size that a header cannot hold.
    void SetPayload(const void* data, uint64_t size);
    // Exchanges the payload with the caller's string (no copy).
    void SwapPayload(std::string& payload);
    void Reset();
    void Swap(PkstPacket& other);

private:
    void Check() const;

    std::string mPayload;
    Header mHeader;
};

void swap(PkstPacket& a, PkstPacket& b);

// Validates the header at the start of a memory block and returns the start
// of its payload (block + 16), or null: a block shorter than a header, a type
// id outside 1..6 or a payload longer than what is left. Bytes after the
// payload are ignored.
const char* ParseHeaderExtractPayload(const char* src, uint64_t length, Header* header);
char* ParseHeaderExtractPayload(char* src, uint64_t length, Header* header);
bool ParseFullPacket(const char* src, uint64_t length, PkstPacket* packet);
// Every packet of a block that holds whole packets one after the other (a
// dump file); false when bytes are left over that make no packet.
bool ParsePackets(const std::string& block, std::vector<PkstPacket>* packets);

// Builders. Time stamps are stored as given.
PkstPacket MakeVideoPacket(const void* data, uint64_t size, bool key, int64_t timestamp);
Header MakeVideoHeader(uint64_t size, bool key, int64_t timestamp);
PkstPacket MakeAudioPacket(const void* data, uint64_t size, int64_t timestamp);
Header MakeAudioHeader(uint64_t size, int64_t timestamp);
// Throws std::runtime_error for a kind other than motion, sound or alarm.
PkstPacket MakeEventPacket(EventType type, int64_t timestamp);
PkstPacket MakePluginRequestPacket(const std::string& text, int64_t timestamp);
PkstPacket MakePluginReplyPacket(PluginFlags flags, const std::string& text, int64_t timestamp);

struct StreamDesc {
    std::string videoCodec;  // empty: no video described
    std::string audioCodec;
    std::string sampleFormat;
    int32_t channels = 0;  // 0: unknown
    int32_t sampleRate = 0;
    std::set<std::string> eventTypes;
};

PkstPacket MakeStreamDescriptionPacket(const StreamDesc& desc, int64_t timestamp);
PkstPacket MakeStreamDescriptionPacket(const std::string& text, int64_t timestamp);

// {"video": {"codec"}, "audio": {"codec", "sample_format", "channels",
// "sample_rate"}, "events": {"types": [...]}}; each member only when it has
// something to say (audio needs a codec, channels and a rate). The compact
// form is one line with sorted keys and a line feed.
std::string SerializeStreamDescription(const StreamDesc& desc, bool compact);
// Accepts any JSON object: absent or mistyped parts become empty or 0.
// False (desc untouched) for null desc, bad JSON or a non-object root.
bool GetStreamDescription(const std::string& text, StreamDesc* desc);
// False without a log for a packet that is not a stream description.
bool GetStreamDescription(const PkstPacket& packet, StreamDesc* desc);

// kEventNone for anything but an object whose "type" is "motion", "sound"
// or "alarm" (exact case).
EventType GetEventType(const std::string& text);
EventType GetEventType(const PkstPacket& packet);

}  // namespace pkst
}  // namespace utils
