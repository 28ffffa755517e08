#include "utils/b64/b64.h"

#include <cassert>
#include <cstdint>
#include <initializer_list>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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

// Each form encodes n bytes, a multiple of three, into n / 3 * 4 characters.
using WholeGroupsEncoder = void (*)(const unsigned char* src, size_t n, char* out);

void EncodeWholeScalar(const unsigned char* src, size_t n, char* out) {
    for (const unsigned char* const end = src + n; src != end; src += 3, out += 4) B64EncodeGroup(src, out);
}

#if defined(__x86_64__) || defined(__i386__)
#define B64_HAVE_X86_FORMS 1

// Twelve bytes (of the sixteen in the register) to sixteen characters. Each
// 32-bit lane gets the bytes b, a, c, b of its group so that the four sextets
// sit at known places of its two 16-bit halves; two multiplications move them
// to the low six bits of the four bytes. The sextets then become characters
// by adding an offset per range (A-Z, a-z, 0-9, '+', '/'), the range found by
// a saturating subtraction and one comparison.
__attribute__((target("ssse3"))) inline __m128i EncodeLane(__m128i in) {
    in = _mm_shuffle_epi8(in, _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
    const __m128i high = _mm_mulhi_epu16(_mm_and_si128(in, _mm_set1_epi32(0x0fc0fc00)), _mm_set1_epi32(0x04000040));
    const __m128i low = _mm_mullo_epi16(_mm_and_si128(in, _mm_set1_epi32(0x003f03f0)), _mm_set1_epi32(0x01000010));
    const __m128i sextets = _mm_or_si128(high, low);
    __m128i range = _mm_subs_epu8(sextets, _mm_set1_epi8(51));
    range = _mm_or_si128(range, _mm_and_si128(_mm_cmpgt_epi8(_mm_set1_epi8(26), sextets), _mm_set1_epi8(13)));
    const __m128i offsets = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                          '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    return _mm_add_epi8(_mm_shuffle_epi8(offsets, range), sextets);
}

__attribute__((target("avx2"))) inline __m256i EncodeLanes(__m256i in) {
    const __m256i order = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                           1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    in = _mm256_shuffle_epi8(in, order);
    const __m256i high =
        _mm256_mulhi_epu16(_mm256_and_si256(in, _mm256_set1_epi32(0x0fc0fc00)), _mm256_set1_epi32(0x04000040));
    const __m256i low =
        _mm256_mullo_epi16(_mm256_and_si256(in, _mm256_set1_epi32(0x003f03f0)), _mm256_set1_epi32(0x01000010));
    const __m256i sextets = _mm256_or_si256(high, low);
    __m256i range = _mm256_subs_epu8(sextets, _mm256_set1_epi8(51));
    range = _mm256_or_si256(range,
                            _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(26), sextets), _mm256_set1_epi8(13)));
    const __m256i offsets = _mm256_setr_epi8(
        'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
        '+' - 62, '/' - 63, 'A', 0, 0,  //
        'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
        '+' - 62, '/' - 63, 'A', 0, 0);
    return _mm256_add_epi8(_mm256_shuffle_epi8(offsets, range), sextets);
}

// A register load reads sixteen bytes for the twelve it uses, so the vector
// loops stop while sixteen remain readable; the last groups go one by one.
__attribute__((target("ssse3"))) void EncodeWholeSsse3(const unsigned char* src, size_t n, char* out) {
    const unsigned char* const end = src + n;
    for (; end - src >= 16; src += 12, out += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         EncodeLane(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src))));
    EncodeWholeScalar(src, static_cast<size_t>(end - src), out);
}

__attribute__((target("avx2"))) void EncodeWholeAvx2(const unsigned char* src, size_t n, char* out) {
    const unsigned char* const end = src + n;
    for (; end - src >= 28; src += 24, out += 32) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 12));
        const __m256i in = _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), EncodeLanes(in));
    }
    EncodeWholeSsse3(src, static_cast<size_t>(end - src), out);
}
#endif

WholeGroupsEncoder EncoderOf(int form) {
#if defined(B64_HAVE_X86_FORMS)
    // Cheap once done; needed when called before the run time's own start-up.
    __builtin_cpu_init();
#endif
    switch (form) {
        case B64_ENCODER_SCALAR: return EncodeWholeScalar;
#if defined(B64_HAVE_X86_FORMS)
        case B64_ENCODER_SSSE3: return __builtin_cpu_supports("ssse3") ? EncodeWholeSsse3 : nullptr;
        case B64_ENCODER_AVX2: return __builtin_cpu_supports("avx2") ? EncodeWholeAvx2 : nullptr;
#endif
        default: return nullptr;
    }
}

// The fastest form the processor runs, chosen once.
WholeGroupsEncoder BestEncoder() {
    static const WholeGroupsEncoder best = [] {
        for (int form : {B64_ENCODER_AVX2, B64_ENCODER_SSSE3})
            if (WholeGroupsEncoder e = EncoderOf(form)) return e;
        return EncodeWholeScalar;
    }();
    return best;
}

size_t b64_encode_(WholeGroupsEncoder encode, const unsigned char* src, size_t srcSize, char* dest,
                   size_t destLen, size_t lineLen, int* rc) {
    const size_t total = EncodedLength(srcSize, lineLen);
    *rc = B64_RC_OK;
    if (!dest) return total;
    if (destLen < total) {
        *rc = B64_RC_INSUFFICIENT_BUFFER;
        return 0;
    }
    const unsigned char* p = src;
    const size_t rest = srcSize % 3;
    size_t whole = srcSize - rest;
    char* out = dest;
    if (lineLen == 0) {
        encode(p, whole, out);
        p += whole;
        out += whole / 3 * 4;
    } else {
        // Line lengths are whole groups.
        const size_t lineBytes = lineLen / 4 * 3;
        while (whole) {
            const size_t n = whole < lineBytes ? whole : lineBytes;
            encode(p, n, out);
            p += n;
            out += n / 3 * 4;
            whole -= n;
            // A break only between lines, never after the last character.
            if (n == lineBytes && (whole || rest)) {
                out[0] = '\r';
                out[1] = '\n';
                out += 2;
            }
        }
    }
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
    return b64_detail::b64_encode_(b64_detail::BestEncoder(), static_cast<const unsigned char*>(src), srcSize,
                                   dest, destLen, 0, &rc);
}

int b64_encoder_available(int form) { return b64_detail::EncoderOf(form) != nullptr; }

size_t b64_encode_with(int form, const void* src, size_t srcSize, char* dest, size_t destLen) {
    const b64_detail::WholeGroupsEncoder encode = b64_detail::EncoderOf(form);
    if (!encode) return 0;
    int rc;
    return b64_detail::b64_encode_(encode, static_cast<const unsigned char*>(src), srcSize, dest, destLen, 0, &rc);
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
    return b64_detail::b64_encode_(b64_detail::BestEncoder(), static_cast<const unsigned char*>(src), srcSize,
                                   dest, destLen, len, rc);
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
