#include "utils/b64/b64.h"

#include <cassert>
#include <cstdint>

namespace b64_detail {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Reverse table classes beyond the 64 alphabet values.
enum : unsigned char { kPad = 64, kLineEnd = 65, kBlank = 66, kOther = 67 };

struct ReverseTable {
    unsigned char v[256];
    constexpr ReverseTable() : v() {
        for (int i = 0; i < 256; ++i) v[i] = kOther;
        for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
        v[static_cast<unsigned char>('=')] = kPad;
        v[static_cast<unsigned char>('\r')] = kLineEnd;
        v[static_cast<unsigned char>('\n')] = kLineEnd;
        v[0x08] = kBlank;
        v[0x09] = kBlank;
        v[0x0B] = kBlank;
        v[0x20] = kBlank;
    }
};
constexpr ReverseTable kReverse;

// Two output characters per 12 input bits, so the hot loop does two lookups per group.
struct PairTable {
    char v[4096][2];
    constexpr PairTable() : v() {
        for (int i = 0; i < 4096; ++i) {
            v[i][0] = kAlphabet[i >> 6];
            v[i][1] = kAlphabet[i & 63];
        }
    }
};
constexpr PairTable kPairs;

struct Message {
    int code;
    const char* text;
    size_t len;
};
const Message kMessages[] = {
    {B64_RC_OK, "Operation was successful", 24},
    {B64_RC_INSUFFICIENT_BUFFER, "The given translation buffer was not of sufficient size", 55},
    {B64_RC_TRUNCATED_INPUT, "The input did not represent a fully formed stream of octet couplings", 68},
    {B64_RC_DATA_ERROR, "Invalid data", 12},
};

size_t EncodedLength(size_t srcSize, size_t lineLen) {
    size_t total = 4 * ((srcSize + 2) / 3);
    if (lineLen > 0 && total > 0) total += 2 * ((total + lineLen - 1) / lineLen - 1);
    return total;
}

// Three whole bytes to four characters, two table look-ups.
inline void B64EncodeGroup(const unsigned char* p, char* out) {
    const uint32_t n = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    const char* a = kPairs.v[n >> 12];
    const char* b = kPairs.v[n & 0xFFF];
    out[0] = a[0];
    out[1] = a[1];
    out[2] = b[0];
    out[3] = b[1];
}

size_t b64_encode_(const unsigned char* src, size_t srcSize, char* dest, size_t destLen,
                   size_t lineLen, int* rc) {
    const size_t total = EncodedLength(srcSize, lineLen);
    *rc = B64_RC_OK;
    if (!dest) return total;
    if (destLen < total) {
        *rc = B64_RC_INSUFFICIENT_BUFFER;
        return 0;
    }
    const unsigned char* p = src;
    const unsigned char* const whole = src + (srcSize / 3) * 3;
    char* out = dest;
    if (lineLen == 0) {
        for (; p != whole; p += 3, out += 4) B64EncodeGroup(p, out);
    } else {
        size_t col = 0;
        for (; p != whole; p += 3, out += 4) {
            B64EncodeGroup(p, out);
            col += 4;
            // A break only between lines, never after the last character.
            if (col >= lineLen && (p + 3 != whole || srcSize % 3 != 0)) {
                out[4] = '\r';
                out[5] = '\n';
                out += 2;
                col = 0;
            }
        }
    }
    const size_t rest = srcSize % 3;
    if (rest != 0) {
        const uint32_t n = (uint32_t(p[0]) << 16) | (rest == 2 ? uint32_t(p[1]) << 8 : 0u);
        out[0] = kAlphabet[(n >> 18) & 63];
        out[1] = kAlphabet[(n >> 12) & 63];
        out[2] = rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        out[3] = '=';
        out += 4;
    }
    assert(static_cast<size_t>(out - dest) == total);
    return total;
}

size_t b64_decode_(const char* src, size_t srcLen, unsigned char* dest, size_t destSize,
                   unsigned flags, const char** badChar, int* rc) {
    const size_t maxSize = 3 * ((srcLen + 3) / 4);
    *badChar = nullptr;
    *rc = B64_RC_OK;
    if (!dest) return maxSize;
    if (destSize < maxSize) {
        *rc = B64_RC_INSUFFICIENT_BUFFER;
        return 0;
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(src);
    const unsigned char* const end = p + srcLen;
    unsigned char* out = dest;
    uint32_t bits = 0;
    int have = 0;     // significant characters of the current group
    int padding = 0;  // trailing "=" count of the current group
    while (p != end) {
        // Fast path: a whole group of alphabet characters at a group boundary.
        if (have == 0) {
            while (end - p >= 4) {
                const unsigned a = kReverse.v[p[0]], b = kReverse.v[p[1]];
                const unsigned c = kReverse.v[p[2]], d = kReverse.v[p[3]];
                if ((a | b | c | d) >= 64) break;
                const uint32_t n = (a << 18) | (b << 12) | (c << 6) | d;
                out[0] = static_cast<unsigned char>(n >> 16);
                out[1] = static_cast<unsigned char>(n >> 8);
                out[2] = static_cast<unsigned char>(n);
                out += 3;
                p += 4;
            }
            if (p == end) break;
        }
        const unsigned v = kReverse.v[*p];
        if (v < 64) {
            bits = (bits << 6) | v;
            padding = 0;
        } else if (v == kPad) {
            bits <<= 6;
            ++padding;
        } else {
            const bool fail = (v == kBlank && (flags & B64_STRICT_BLANKS)) ||
                              (v == kOther && (flags & B64_STRICT_ALPHABET));
            if (fail) {
                *badChar = reinterpret_cast<const char*>(p);
                *rc = B64_RC_DATA_ERROR;
                return 0;
            }
            ++p;
            continue;
        }
        ++p;
        if (++have < 4) continue;
        switch (padding) {
        case 0:
            out[0] = static_cast<unsigned char>(bits >> 16);
            out[1] = static_cast<unsigned char>(bits >> 8);
            out[2] = static_cast<unsigned char>(bits);
            out += 3;
            break;
        case 1:
            out[0] = static_cast<unsigned char>(bits >> 16);
            out[1] = static_cast<unsigned char>(bits >> 8);
            return static_cast<size_t>(out + 2 - dest);
        case 2:
            out[0] = static_cast<unsigned char>(bits >> 16);
            return static_cast<size_t>(out + 1 - dest);
        default:
            out[0] = static_cast<unsigned char>(bits >> 16);
            out[1] = static_cast<unsigned char>(bits >> 8);
            out[2] = static_cast<unsigned char>(bits);
            return static_cast<size_t>(out + 3 - dest);
        }
        bits = 0;
        have = 0;
        padding = 0;
    }
    // An incomplete last group is dropped.
    return static_cast<size_t>(out - dest);
}

}  // namespace b64_detail

extern "C" {

size_t b64_encode(const void* src, size_t srcSize, char* dest, size_t destLen) {
    int rc;
    return b64_detail::b64_encode_(static_cast<const unsigned char*>(src), srcSize, dest, destLen, 0,
                                   &rc);
}

size_t b64_encode2(const void* src, size_t srcSize, char* dest, size_t destLen, unsigned flags,
                   int lineLen, int* rc) {
    int localRc;
    if (!rc) rc = &localRc;
    size_t len = 0;
    switch (flags & 0x0F) {
    case B64_LINES_FROM_ARG:
        len = lineLen < 0 ? 64 : static_cast<size_t>(lineLen);
        len = (len + 3) / 4 * 4;  // breaks fall between groups only
        break;
    case B64_LINES_NONE: len = 0; break;
    case B64_LINES_64: len = 64; break;
    case B64_LINES_76: len = 76; break;
    default: assert(!"unknown line length flag"); break;
    }
    return b64_detail::b64_encode_(static_cast<const unsigned char*>(src), srcSize, dest, destLen,
                                   len, rc);
}

size_t b64_decode(const char* src, size_t srcLen, void* dest, size_t destSize) {
    const char* bad;
    int rc;
    return b64_detail::b64_decode_(src, srcLen, static_cast<unsigned char*>(dest), destSize, 0,
                                   &bad, &rc);
}

size_t b64_decode2(const char* src, size_t srcLen, void* dest, size_t destSize, unsigned flags,
                   const char** badChar, int* rc) {
    const char* localBad;
    int localRc;
    return b64_detail::b64_decode_(src, srcLen, static_cast<unsigned char*>(dest), destSize, flags,
                                   badChar ? badChar : &localBad, rc ? rc : &localRc);
}

const char* b64_getErrorString(int code) {
    for (const auto& m : b64_detail::kMessages)
        if (m.code == code) return m.text;
    return "";
}

size_t b64_getErrorStringLength(int code) {
    for (const auto& m : b64_detail::kMessages)
        if (m.code == code) return m.len;
    return 0;
}

}  // extern "C"
