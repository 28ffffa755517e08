// Key-frame and parameter-set checks of one Annex B packet (H.264, H.265):
// plain functions over a byte range, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace rtspfeed {

// Calls f(header) with the first byte of each NAL unit of p, in order, until
// f returns false. A unit is what follows a 00 00 01 start code (a 4-byte
// code is the same with a leading zero); one that ends the range has no
// header and is skipped. Emulation prevention keeps 00 00 01 out of the
// units' bodies, so the search looks only for the 01 (a vectorised memchr)
// and checks the two zeros before it, instead of reading every byte three
// times.
template <class F>
void ForEachNalHeader(const uint8_t* p, size_t n, F f) {
    if (n < 4) return;
    const uint8_t* last = p + n - 1;  // a start code's 01 must come before it
    const uint8_t* at = p + 2;
    while (at < last) {
        at = static_cast<const uint8_t*>(std::memchr(at, 1, size_t(last - at)));
        if (!at) return;
        if (at[-1] == 0 && at[-2] == 0 && !f(at[1])) return;
        ++at;
    }
}

// The first NAL unit of p whose header f accepts: *unit its first byte (the
// header) and *size its bytes up to the next start code; false without one.
template <class F>
bool FindNal(const uint8_t* p, size_t n, F f, const uint8_t** unit, size_t* size) {
    const uint8_t* found = nullptr;
    if (n < 4) return false;
    const uint8_t* last = p + n - 1;
    for (const uint8_t* at = p + 2; at < last;) {
        at = static_cast<const uint8_t*>(std::memchr(at, 1, size_t(last - at)));
        if (!at) break;
        if (at[-1] == 0 && at[-2] == 0) {
            if (found) {
                const uint8_t* end = at - 2;
                if (end > found && end[-1] == 0) --end;  // a four-byte start code
                *unit = found;
                *size = size_t(end - found);
                return true;
            }
            if (f(at[1])) found = at + 1;
        }
        ++at;
    }
    if (!found) return false;
    *unit = found;
    *size = size_t(p + n - found);
    return true;
}

// True when p holds an IDR slice (type 5); *hasSps is set when it holds a
// sequence parameter set (type 7), and left as it was otherwise. *reference
// (when given) is set by the first slice: whether other pictures may refer
// to it (its nal_ref_idc is not 0). The scan ends once all are known.
inline bool IsH264Key(const uint8_t* p, size_t n, bool* hasSps, bool* reference = nullptr) {
    bool key = false, sliced = reference == nullptr;
    ForEachNalHeader(p, n, [&](uint8_t header) {
        const int t = header & 0x1f;
        if (t >= 1 && t <= 5 && !sliced) {
            sliced = true;
            *reference = (header & 0x60) != 0;
        }
        if (t == 5) key = true;
        else if (t == 7) *hasSps = true;
        return !(key && *hasSps && sliced);
    });
    return key;
}

// The same for H.265: an IRAP picture (types 16-21), a sequence parameter
// set (type 33); a picture of an even type below 16 is one no other refers to.
inline bool IsH265Key(const uint8_t* p, size_t n, bool* hasSps, bool* reference = nullptr) {
    bool key = false, sliced = reference == nullptr;
    ForEachNalHeader(p, n, [&](uint8_t header) {
        const int t = (header >> 1) & 0x3f;
        if (t < 32 && !sliced) {
            sliced = true;
            *reference = t >= 16 || t % 2 == 1;
        }
        if (t >= 16 && t <= 21) key = true;
        else if (t == 33) *hasSps = true;
        return !(key && *hasSps && sliced);
    });
    return key;
}

}  // namespace rtspfeed
