// H.264 (RFC 6184) and H.265 (RFC 7798) pictures out of their RTP packets,
// as Annex B access units written straight into the block that keeps them.
//
// An access unit is the run of a stream's packets with one RTP time; it ends
// with the packet whose marker bit is set, or before the next packet with
// another time (a camera that never sets the marker). Its payloads come as
// single NAL units, aggregation packets (STAP-A, AP) or fragments (FU-A, FU):
// each NAL unit is written once, after a four-byte start code, with the
// header a fragment's first part carries. A fragment without its first part
// (lost on the way) is passed over until the next unit begins, and the unit
// says it is damaged; a fragmented unit that another unit begins before its
// last fragment came says its end was lost. H.265 units of a layer above
// the base are left out (a decoder of the base layer passes them over), and
// a header with temporal id 0, which no stream may carry, damages the unit.
// Interleaved and decoding-order modes are not handled (those streams stay
// on the demuxer), nor are their packet types, which damage the unit too.
// Packet types the RFCs leave undefined are passed over.
//
// The same walk over a unit's packets writes it as they come, or measures
// what it would write (MeasureOut).
//
// Threading: none; plain functions and one session's state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <flv/unit_table.h>

namespace rtspfeed {

enum class VideoCodec { kH264, kH265 };

// An RTP packet's fields this side needs; false for one that cannot be RTP
// (version, lengths).
struct RtpHeader {
    uint16_t seq = 0;
    uint32_t time = 0;
    uint32_t ssrc = 0;
    bool marker = false;
    uint8_t type = 0;
    const uint8_t* payload = nullptr;
    size_t size = 0;
};

inline bool ParseRtp(const uint8_t* p, size_t n, RtpHeader* h) {
    if (n < 12 || (p[0] >> 6) != 2) return false;
    size_t head = 12 + 4 * size_t(p[0] & 0x0f);
    if ((p[0] & 0x10) != 0) {  // a header extension
        if (n < head + 4) return false;
        head += 4 + 4 * ((size_t(p[head + 2]) << 8) | p[head + 3]);
    }
    size_t pad = 0;
    if ((p[0] & 0x20) != 0) pad = p[n - 1];
    if (n < head + pad) return false;
    h->marker = (p[1] & 0x80) != 0;
    h->type = p[1] & 0x7f;
    h->seq = uint16_t(p[2] << 8 | p[3]);
    h->time = uint32_t(p[4]) << 24 | uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | p[7];
    h->ssrc = uint32_t(p[8]) << 24 | uint32_t(p[9]) << 16 | uint32_t(p[10]) << 8 | p[11];
    h->payload = p + head;
    h->size = n - head - pad;
    return true;
}

// What an access unit's NAL units say, gathered as they are written.
struct UnitFacts {
    bool key = false;        // an IDR (H.264) or IRAP (H.265) picture, or an H.264 recovery point
    bool hasSps = false;     // it carries a sequence parameter set
    bool hasSets = false;    // it carries a parameter set (VPS, SPS, PPS)
    bool sliced = false;     // its first slice came
    bool reference = true;   // the first slice is one others may refer to
    bool damaged = false;    // a payload that could not be read, or a fragment without its start
    bool startLost = false;  // a fragment without its start
    // A fragmented unit that another unit cut before its last fragment came.
    bool endLost = false;
    // An H.265 NAL unit (or payload) header with temporal id 0, which no
    // stream may carry.
    bool badHeader = false;
    // Its first NAL unit is one an access unit may begin with (a delimiter,
    // a parameter set, an SEI, or its picture's first slice); known once
    // `begun`.
    bool begun = false;
    bool beginsAccessUnit = false;
    // H.265 NAL units of a layer above the base, left out.
    unsigned otherLayer = 0;
    // H.265 NAL units in an H.264 stream (H265InH264), left out; skipping:
    // the fragments of one are being passed over.
    unsigned foreign = 0;
    bool skipping = false;

    // A NAL unit begins: its first `size` bytes (its header and what follows
    // of it in this packet).
    void Nal(VideoCodec codec, const uint8_t* nal, size_t size) {
        if (size == 0) return;
        if (!begun) {
            begun = true;
            beginsAccessUnit = BeginsAccessUnit(codec, nal, size);
        }
        if (codec == VideoCodec::kH264) {
            const int t = nal[0] & 0x1f;
            if (t >= 1 && t <= 5 && !sliced) {
                sliced = true;
                reference = (nal[0] & 0x60) != 0;
            }
            if (t == 5) key = true;
            else if (t == 7) hasSps = hasSets = true;
            else if (t == 8) hasSets = true;
            else if (t == 6 && FirstSeiIsRecoveryPoint(nal + 1, size - 1)) key = true;
            return;
        }
        const int t = (nal[0] >> 1) & 0x3f;
        if (t < 32 && !sliced) {
            sliced = true;
            reference = t >= 16 || t % 2 == 1;
        }
        if (t >= 16 && t <= 21) key = true;
        else if (t == 33) hasSps = hasSets = true;
        else if (t == 32 || t == 34) hasSets = true;
    }

    // Whether a NAL unit (its first n bytes) may be the first of an access
    // unit (H.264 7.4.1.2.3, H.265 7.4.2.4.4): a slice only when it is its
    // picture's first (first_mb_in_slice 0, first_slice_segment_in_pic_flag).
    static bool BeginsAccessUnit(VideoCodec codec, const uint8_t* p, size_t n) {
        if (codec == VideoCodec::kH264) {
            const int t = p[0] & 0x1f;
            if (t == 1 || t == 5) return n >= 2 && (p[1] & 0x80) != 0;
            return t == 6 || t == 7 || t == 8 || t == 9 || (t >= 13 && t <= 18);
        }
        const int t = (p[0] >> 1) & 0x3f;
        if (t < 32) return n >= 3 && (p[2] & 0x80) != 0;
        return (t >= 32 && t <= 35) || t == 39 || (t >= 41 && t <= 44) || (t >= 48 && t <= 55);
    }

private:
    // A recovery point (SEI payload type 6) starts a picture a decoder can
    // begin at, as the demuxer's parser counts it.
    static bool FirstSeiIsRecoveryPoint(const uint8_t* p, size_t n) {
        unsigned type = 0;
        size_t i = 0;
        while (i < n && p[i] == 0xff) type += 255, ++i;
        return i < n && type + p[i] == 6;
    }
};

// Whether the unit whose header begins at p (n bytes of it) of an H.264
// stream is an H.265 unit (a camera that sends the other codec than it
// describes): its two bytes read as an H.265 header (layer 0, a temporal id)
// and its first byte as no H.264 unit a camera sends (no data partitions or
// extension and reserved types, and no reference bits on a unit that may
// not carry them). Kept, they make access units a decoder finds no picture in.
inline bool H265InH264(const uint8_t* p, size_t n) {
    if (n < 2 || (p[0] & 0x80) != 0 || p[1] == 0 || p[1] > 7) return false;
    const int t = p[0] & 0x1f;
    if (t == 0 || (t >= 2 && t <= 4) || (t >= 13 && t <= 23)) return true;
    return (p[0] & 0x60) != 0 && (t == 6 || (t >= 9 && t <= 12));
}

// Walks one packet's payload as a part of an access unit, calling
// out.Start(header, headerSize) for each NAL unit that begins (its start
// code comes before the header) and out.Add(bytes, size) for the bytes that
// follow; *fragment says whether a fragmented unit is open across packets.
// facts learns the units as they begin.
template <class Out>
void WalkPayload(VideoCodec codec, const uint8_t* p, size_t n, bool* fragment, UnitFacts* facts, Out& out) {
    if (n == 0) return;
    const bool h264 = codec == VideoCodec::kH264;
    const size_t head = h264 ? 1 : 2;
    if (n < head) {
        facts->damaged = true;
        return;
    }
    const int type = h264 ? (p[0] & 0x1f) : ((p[0] >> 1) & 0x3f);
    const bool single = h264 ? (type >= 1 && type <= 23) : type <= 47;
    const bool aggregate = h264 ? type == 24 : type == 48;
    const bool fragmented = h264 ? type == 28 : type == 49;
    // A unit left out of the picture: an H.265 one in an H.264 stream, or
    // (H.265) one of a layer above the base; one whose header says temporal
    // id 0 damages the picture.
    const auto leftOut = [&](const uint8_t* unit, size_t size) {
        if (h264) {
            if (!H265InH264(unit, size)) return false;
            ++facts->foreign;
            return true;
        }
        if ((unit[1] & 0x07) == 0) facts->badHeader = facts->damaged = true;
        if ((unit[0] & 0x01) == 0 && (unit[1] & 0xf8) == 0) return false;
        ++facts->otherLayer;
        return true;
    };
    // A fragmented unit still open is cut by any other unit.
    const auto cutOpen = [&] {
        if (*fragment) facts->endLost = true;
        *fragment = false;
    };
    if (h264 && leftOut(p, n)) {
        cutOpen();
        facts->skipping = false;
        return;
    }
    // Undefined (H.264 0, 30, 31; H.265 51 and up): nothing of the picture.
    if (h264 ? type == 0 || type >= 30 : type > 50) return;
    if (!fragmented) {
        cutOpen();
        facts->skipping = false;
    }
    if (single) {
        if (!h264 && leftOut(p, n)) return;
        facts->Nal(codec, p, n);
        out.Start(p, n);
        return;
    }
    if (aggregate) {
        // The payload header's temporal id is the lowest of its units'.
        if (!h264 && (p[1] & 0x07) == 0) facts->badHeader = facts->damaged = true;
        for (size_t at = head; at + 2 <= n;) {
            const size_t size = size_t(p[at]) << 8 | p[at + 1];
            at += 2;
            if (size < head || size > n - at) {
                facts->damaged = true;
                return;
            }
            if (!leftOut(p + at, size)) {
                facts->Nal(codec, p + at, size);
                out.Start(p + at, size);
            }
            at += size;
        }
        return;
    }
    if (!fragmented || n < head + 1) {
        facts->damaged = true;
        return;
    }
    const uint8_t fu = p[head];
    const bool first = (fu & 0x80) != 0, last = (fu & 0x40) != 0;
    const uint8_t* body = p + head + 1;
    const size_t size = n - head - 1;
    if (!h264 && (p[1] & 0x07) == 0) facts->badHeader = facts->damaged = true;
    if (first) {
        cutOpen();
        // The unit's header, and the first byte of its body (what its
        // slice header begins with).
        uint8_t header[3];
        if (h264) {
            header[0] = uint8_t((p[0] & 0xe0) | (fu & 0x1f));
            header[1] = size ? body[0] : 0;
        } else {
            header[0] = uint8_t((p[0] & 0x81) | ((fu & 0x3f) << 1));
            header[1] = p[1];
            header[2] = size ? body[0] : 0;
        }
        facts->skipping = false;
        if (leftOut(header, h264 ? (size ? 2 : 1) : 2)) {
            facts->skipping = !last;
            return;
        }
        facts->Nal(codec, header, head + (size ? 1 : 0));
        out.Start(header, head);
        out.Add(body, size);
        *fragment = !last;
        return;
    }
    if (facts->skipping) {
        facts->skipping = !last;
        return;
    }
    if (!*fragment) {
        facts->damaged = facts->startLost = true;  // its start was lost: nothing to add it to
        return;
    }
    out.Add(body, size);
    if (last) *fragment = false;
}

// Counts what WalkPayload would write.
struct MeasureOut {
    size_t size = 0;
    void Start(const uint8_t*, size_t n) { size += 4 + n; }
    void Add(const uint8_t*, size_t n) { size += n; }
};

// Writes what WalkPayload hands out at `at`, which has room for it.
struct WriteOut {
    uint8_t* at;
    void Start(const uint8_t* header, size_t n) {
        static const uint8_t kStartCode[4] = {0, 0, 0, 1};
        std::memcpy(at, kStartCode, 4);
        std::memcpy(at + 4, header, n);
        at += 4 + n;
    }
    void Add(const uint8_t* bytes, size_t n) {
        std::memcpy(at, bytes, n);
        at += n;
    }
};

// Where an access unit's NAL units lie as WalkPayload's output writes them
// (a four-byte start code before each), for the table of its units that
// goes with the picture (flv/unit_table.h). The output tells each unit's
// start (with the bytes written before its start code) and hands every byte
// of the unit to Look as it writes it. A unit that holds 00 00 01 (a camera
// that left out emulation prevention) cannot go on as Annex B, since a
// search for start codes would cut it there: StartCodeWithin says so.
class UnitPlaces {
public:
    void Clear() {
        starts_.clear();
        plain_ = true;
        startCode_ = false;
        zeros_ = 0;
    }
    bool Plain() const { return plain_; }
    bool StartCodeWithin() const { return startCode_; }
    size_t Count() const { return starts_.size(); }
    void Start(size_t written) {
        if (!plain_) return;
        if (written + 4 > UINT32_MAX) plain_ = false;
        else starts_.push_back(uint32_t(written + 4));
        zeros_ = 0;
    }
    void Look(const uint8_t* p, size_t n) {
        if (!plain_ || n == 0) return;
        for (const uint8_t* q = p; (q = static_cast<const uint8_t*>(std::memchr(q, 1, size_t(p + n - q)))); ++q) {
            const size_t k = size_t(q - p);
            if (k >= 2 ? q[-1] == 0 && q[-2] == 0 : k == 1 ? q[-1] == 0 && zeros_ >= 1 : zeros_ >= 2) {
                plain_ = false;
                startCode_ = true;
                return;
            }
        }
        if (n >= 2) zeros_ = p[n - 1] != 0 ? 0 : p[n - 2] != 0 ? 1 : 2;
        else zeros_ = p[0] != 0 ? 0 : (zeros_ < 2 ? zeros_ + 1 : 2);
    }
    // The units of the picture of `size` bytes the output wrote, after
    // `lead` (the units of `leadBytes` bytes put before them), into *out.
    void Table(size_t size, const std::vector<annexb::Unit>& lead, size_t leadBytes,
               std::vector<annexb::Unit>* out) const {
        *out = lead;
        for (size_t i = 0; i < starts_.size(); ++i) {
            const size_t end = i + 1 < starts_.size() ? starts_[i + 1] - 4 : size;
            out->push_back(annexb::Unit{uint32_t(leadBytes + starts_[i]), uint32_t(end - starts_[i])});
        }
    }

private:
    std::vector<uint32_t> starts_;  // each unit's first byte, from the picture's first
    bool plain_ = true;
    bool startCode_ = false;
    unsigned zeros_ = 0;  // the zero bytes (up to two) the open unit ends with
};

// The units of Annex B parameter sets, each after a four-byte start code up
// to the next one (as the SDP's are put together): false when a search for
// start codes would find others.
inline bool SetUnits(const std::vector<uint8_t>& b, std::vector<annexb::Unit>* units) {
    static const uint8_t kStartCode[4] = {0, 0, 0, 1};
    const auto code = [&b](size_t at) { return at + 4 <= b.size() && std::memcmp(&b[at], kStartCode, 4) == 0; };
    units->clear();
    if (b.empty() || b.size() > UINT32_MAX) return false;
    for (size_t at = 0; at < b.size();) {
        if (!code(at)) return false;
        size_t end = at + 4;
        while (end < b.size() && !code(end)) ++end;
        if (end == at + 4) return false;
        for (size_t i = at + 4; i + 2 < end; ++i)
            if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) return false;
        units->push_back(annexb::Unit{uint32_t(at + 4), uint32_t(end - at - 4)});
        at = end;
    }
    return true;
}

// RTP times of one stream, unwrapped: the first packet's is 0, and the
// stream runs on across the 32-bit wrap (a time at most half the range
// behind the last one goes back).
class RtpClock {
public:
    int64_t Unwrap(uint32_t time) {
        if (!started_) {
            started_ = true;
            last_ = time;
            return unwrapped_ = 0;
        }
        unwrapped_ += int32_t(time - last_);
        last_ = time;
        return unwrapped_;
    }

private:
    bool started_ = false;
    uint32_t last_ = 0;
    int64_t unwrapped_ = 0;
};

}  // namespace rtspfeed
