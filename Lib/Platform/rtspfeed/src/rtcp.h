// Compound RTCP packets as RFC 3550 (6.1, A.2) has them: every packet of
// version 2 with a payload type of RTCP's range, its length within what is
// left, padding only on the last one and no more of it than it holds. A
// compound packet that fails any of that is not read at all: random bytes
// on an RTCP port or channel say nothing, least of all goodbye.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace rtspfeed {

// Why a picture is dropped that the camera's goodbye cut: its BYE came
// between the picture's packets.
constexpr char kCutByGoodbye[] = "the camera ended its stream (RTCP BYE) within it";

struct RtcpFacts {
    bool valid = false;
    // A BYE (6.6) naming `sender` among the sources that leave.
    bool goodbye = false;
    // A BYE naming only other sources, or none.
    bool otherGoodbye = false;
};

namespace rtcp {

constexpr uint8_t kSenderReport = 200;
constexpr uint8_t kGoodbye = 203;

inline uint32_t Be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The size of the packet at `at` in a compound of `size` bytes, 0 when it
// is not one.
inline size_t PacketSize(const uint8_t* data, size_t size, size_t at) {
    if (size - at < 4) return 0;
    const uint8_t* p = data + at;
    if ((p[0] >> 6) != 2 || p[1] < 192 || p[1] > 223) return 0;
    const size_t length = 4 * ((size_t(p[2]) << 8 | p[3]) + 1);
    if (length > size - at) return 0;
    if (p[0] & 0x20) {
        // Padding: on the last packet only, its count in its last byte.
        const uint8_t pad = p[length - 1];
        if (at + length != size || pad == 0 || pad > length - 4) return 0;
    }
    return length;
}

}  // namespace rtcp

// What the compound RTCP packet `data` says; `sender` is the SSRC of the
// camera's RTP on the channel it pairs with (known: an RTP packet came).
inline RtcpFacts ReadRtcp(const uint8_t* data, size_t size, bool known, uint32_t sender) {
    RtcpFacts facts;
    if (size == 0) return facts;
    for (size_t at = 0, length = 0; at < size; at += length) {
        length = rtcp::PacketSize(data, size, at);
        if (length == 0) return RtcpFacts();
        const uint8_t* p = data + at;
        if (p[1] != rtcp::kGoodbye) continue;
        const size_t count = p[0] & 0x1f;
        const size_t padding = (p[0] & 0x20) ? p[length - 1] : 0;
        const size_t body = length - padding;
        if (4 + 4 * count > body) return RtcpFacts();
        // The reason, when there is room for one: its length byte and text.
        if (body > 4 + 4 * count && 4 + 4 * count + 1 + p[4 + 4 * count] > body) return RtcpFacts();
        bool named = false;
        for (size_t i = 0; i < count; ++i) named = named || (known && rtcp::Be32(p + 4 + 4 * i) == sender);
        if (named) facts.goodbye = true;
        else facts.otherGoodbye = true;
    }
    facts.valid = true;
    return facts;
}

// A valid compound RTCP packet, in place, without its sender reports and
// without a BYE that names other sources than `sender`: the size left (0
// when nothing is). Given a sender report, the demuxer moves each stream's
// times onto the sender's wall clock, a once-only jump by as much as the
// sender's picture and sound started apart (tens of ms, more on a busy
// sender) that a viewer sees as a stutter; the frame times follow each
// stream's own clock against its arrival anyway. A BYE only ends the
// session when the camera's own source leaves. Receiver reports and SDES
// stay. Call it on packets ReadRtcp found valid.
inline size_t KeepForDemuxer(uint8_t* data, size_t size, bool known, uint32_t sender) {
    size_t kept = 0;
    for (size_t at = 0, length = 0; at < size; at += length) {
        length = rtcp::PacketSize(data, size, at);
        if (length == 0) return 0;
        const uint8_t* p = data + at;
        if (p[1] == rtcp::kSenderReport) continue;
        if (p[1] == rtcp::kGoodbye && !ReadRtcp(p, length, known, sender).goodbye) continue;
        std::memmove(data + kept, data + at, length);
        kept += length;
    }
    return kept;
}

// The demuxer passes over any packet shorter than an RTP header (12 bytes),
// a camera's BYE alone (8 bytes, one source) too: that BYE would not end
// the stream, and the demuxer's parser, which holds a picture until the
// next one begins, would never hand on the last whole one. Such a BYE gets
// an empty reason (RFC 3550 6.6: a zero length, padded to the word), which
// says the same in 12 bytes, when `capacity` has room. The size then.
inline size_t ReadableByDemuxer(uint8_t* data, size_t size, size_t capacity) {
    const size_t kLoneBye = 8, kWithReason = 12;
    if (size != kLoneBye || capacity < kWithReason || data[0] != 0x81 || data[1] != rtcp::kGoodbye ||
        data[2] != 0 || data[3] != 1)
        return size;
    data[3] = 2;
    std::memset(data + kLoneBye, 0, kWithReason - kLoneBye);
    return kWithReason;
}

}  // namespace rtspfeed
