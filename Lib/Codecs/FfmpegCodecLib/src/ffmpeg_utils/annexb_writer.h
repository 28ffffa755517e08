// H.264 and HEVC samples of a container (NAL units with length prefixes, the
// parameter sets in the stream's avcC or hvcC record) written out as Annex B
// (a four-byte start code before each unit), once, into a block the caller
// gives: the sample is measured first, so that the block has its exact size.
// The record's parameter sets go before the first IDR (IRAP) unit of a
// sample that carries no sequence parameter set of its own, as FFmpeg's
// mp4toannexb filters put them.
//
// Threading: none; the demuxer's thread owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace codec_utils {

class AnnexBWriter {
public:
    // False (nothing to rewrite) unless extra is an avcC (hevc false) or
    // hvcC record: a stream that is Annex B already, or of another codec.
    bool Setup(bool hevc, const uint8_t* extra, size_t size) {
        hevc_ = hevc;
        sets_.clear();
        if (!extra || size < 7 || extra[0] != 1) return false;
        size_t at;
        if (!hevc) {
            lengthSize_ = size_t(extra[4] & 3) + 1;
            at = 5;
            for (int list = 0; list < 2; ++list) {
                if (at >= size) return false;
                const int count = list == 0 ? (extra[at] & 0x1f) : extra[at];
                ++at;
                for (int i = 0; i < count; ++i)
                    if (!AddSet(extra, size, &at)) return false;
            }
        } else {
            if (size < 23) return false;
            lengthSize_ = size_t(extra[21] & 3) + 1;
            const int arrays = extra[22];
            at = 23;
            for (int a = 0; a < arrays; ++a) {
                if (at + 3 > size) return false;
                const int count = extra[at + 1] << 8 | extra[at + 2];
                at += 3;
                for (int i = 0; i < count; ++i)
                    if (!AddSet(extra, size, &at)) return false;
            }
        }
        return lengthSize_ != 3;  // a three-byte prefix cannot be: the record is damaged
    }

    // The bytes sample p (n bytes) takes as Annex B; false when its lengths
    // do not add up (the sample is damaged).
    bool Measure(const uint8_t* p, size_t n, size_t* size) const {
        size_t out = 0;
        bool sets = false;
        const bool ok = Walk(p, n, &sets, [&](const uint8_t*, size_t len, bool before) {
            out += (before ? sets_.size() : 0) + 4 + len;
        });
        *size = out;
        return ok;
    }

    // Writes sample p as Annex B at out, which has room for what Measure said.
    void Write(const uint8_t* p, size_t n, uint8_t* out) const {
        bool sets = false;
        Walk(p, n, &sets, [&](const uint8_t* unit, size_t len, bool before) {
            if (before) {
                std::memcpy(out, sets_.data(), sets_.size());
                out += sets_.size();
            }
            static const uint8_t kStartCode[4] = {0, 0, 0, 1};
            std::memcpy(out, kStartCode, 4);
            std::memcpy(out + 4, unit, len);
            out += 4 + len;
        });
    }

private:
    bool AddSet(const uint8_t* extra, size_t size, size_t* at) {
        if (*at + 2 > size) return false;
        const size_t len = size_t(extra[*at]) << 8 | extra[*at + 1];
        *at += 2;
        if (len == 0 || *at + len > size) return false;
        static const uint8_t kStartCode[4] = {0, 0, 0, 1};
        sets_.insert(sets_.end(), kStartCode, kStartCode + 4);
        sets_.insert(sets_.end(), extra + *at, extra + *at + len);
        *at += len;
        return true;
    }

    // f(unit, size, setsBefore) for each unit; the record's sets go before
    // the first IDR or IRAP unit of a sample without a sequence parameter set.
    template <class F>
    bool Walk(const uint8_t* p, size_t n, bool* placed, F f) const {
        bool hasSps = false;
        for (size_t at = 0; at + lengthSize_ <= n;) {
            size_t len = 0;
            for (size_t i = 0; i < lengthSize_; ++i) len = len << 8 | p[at + i];
            if (len > n - at - lengthSize_) return false;
            const uint8_t* unit = p + at + lengthSize_;
            at += lengthSize_ + len;
            if (len == 0) continue;
            const int type = hevc_ ? (unit[0] >> 1) & 0x3f : unit[0] & 0x1f;
            hasSps = hasSps || type == (hevc_ ? 33 : 7);
            const bool key = hevc_ ? (type >= 16 && type <= 23) : type == 5;
            const bool before = key && !hasSps && !*placed && !sets_.empty();
            if (before) *placed = true;
            f(unit, len, before);
        }
        return true;
    }

    bool hevc_ = false;
    size_t lengthSize_ = 4;
    std::vector<uint8_t> sets_;  // the record's parameter sets, as Annex B
};

}  // namespace codec_utils
