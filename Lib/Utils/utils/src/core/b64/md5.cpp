#include "utils/md5.h"

#include <cstdint>
#include <cstring>

namespace md5_detail {

inline md5_word_t Rotl(md5_word_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline md5_word_t LoadLe32(const md5_byte_t* p) {
    return md5_word_t(p[0]) | (md5_word_t(p[1]) << 8) | (md5_word_t(p[2]) << 16) |
           (md5_word_t(p[3]) << 24);
}

inline void StoreLe32(md5_byte_t* p, md5_word_t v) {
    p[0] = static_cast<md5_byte_t>(v);
    p[1] = static_cast<md5_byte_t>(v >> 8);
    p[2] = static_cast<md5_byte_t>(v >> 16);
    p[3] = static_cast<md5_byte_t>(v >> 24);
}

const md5_byte_t kPadding[64] = {0x80};

#define MD5_STEP_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_STEP_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_STEP_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_STEP_I(x, y, z) ((y) ^ ((x) | ~(z)))
#define MD5_STEP(f, a, b, c, d, xk, t, s) \
    (a) += f((b), (c), (d)) + (xk) + (t);  \
    (a) = Rotl((a), (s)) + (b)

void md5_process(md5_state_t* state, const md5_byte_t* data) {
    alignas(4) md5_byte_t aligned[64];
    if (reinterpret_cast<uintptr_t>(data) & 3) {
        std::memcpy(aligned, data, 64);
        data = aligned;
    }
    md5_word_t X[16];
    for (int i = 0; i < 16; ++i) X[i] = LoadLe32(data + 4 * i);

    md5_word_t a = state->abcd[0], b = state->abcd[1], c = state->abcd[2], d = state->abcd[3];

    MD5_STEP(MD5_STEP_F, a, b, c, d, X[0], 0xd76aa478, 7);
    MD5_STEP(MD5_STEP_F, d, a, b, c, X[1], 0xe8c7b756, 12);
    MD5_STEP(MD5_STEP_F, c, d, a, b, X[2], 0x242070db, 17);
    MD5_STEP(MD5_STEP_F, b, c, d, a, X[3], 0xc1bdceee, 22);
    MD5_STEP(MD5_STEP_F, a, b, c, d, X[4], 0xf57c0faf, 7);
    MD5_STEP(MD5_STEP_F, d, a, b, c, X[5], 0x4787c62a, 12);
    MD5_STEP(MD5_STEP_F, c, d, a, b, X[6], 0xa8304613, 17);
    MD5_STEP(MD5_STEP_F, b, c, d, a, X[7], 0xfd469501, 22);
    MD5_STEP(MD5_STEP_F, a, b, c, d, X[8], 0x698098d8, 7);
    MD5_STEP(MD5_STEP_F, d, a, b, c, X[9], 0x8b44f7af, 12);
    MD5_STEP(MD5_STEP_F, c, d, a, b, X[10], 0xffff5bb1, 17);
    MD5_STEP(MD5_STEP_F, b, c, d, a, X[11], 0x895cd7be, 22);
    MD5_STEP(MD5_STEP_F, a, b, c, d, X[12], 0x6b901122, 7);
    MD5_STEP(MD5_STEP_F, d, a, b, c, X[13], 0xfd987193, 12);
    MD5_STEP(MD5_STEP_F, c, d, a, b, X[14], 0xa679438e, 17);
    MD5_STEP(MD5_STEP_F, b, c, d, a, X[15], 0x49b40821, 22);

    MD5_STEP(MD5_STEP_G, a, b, c, d, X[1], 0xf61e2562, 5);
    MD5_STEP(MD5_STEP_G, d, a, b, c, X[6], 0xc040b340, 9);
    MD5_STEP(MD5_STEP_G, c, d, a, b, X[11], 0x265e5a51, 14);
    MD5_STEP(MD5_STEP_G, b, c, d, a, X[0], 0xe9b6c7aa, 20);
    MD5_STEP(MD5_STEP_G, a, b, c, d, X[5], 0xd62f105d, 5);
    MD5_STEP(MD5_STEP_G, d, a, b, c, X[10], 0x02441453, 9);
    MD5_STEP(MD5_STEP_G, c, d, a, b, X[15], 0xd8a1e681, 14);
    MD5_STEP(MD5_STEP_G, b, c, d, a, X[4], 0xe7d3fbc8, 20);
    MD5_STEP(MD5_STEP_G, a, b, c, d, X[9], 0x21e1cde6, 5);
    MD5_STEP(MD5_STEP_G, d, a, b, c, X[14], 0xc33707d6, 9);
    MD5_STEP(MD5_STEP_G, c, d, a, b, X[3], 0xf4d50d87, 14);
    MD5_STEP(MD5_STEP_G, b, c, d, a, X[8], 0x455a14ed, 20);
    MD5_STEP(MD5_STEP_G, a, b, c, d, X[13], 0xa9e3e905, 5);
    MD5_STEP(MD5_STEP_G, d, a, b, c, X[2], 0xfcefa3f8, 9);
    MD5_STEP(MD5_STEP_G, c, d, a, b, X[7], 0x676f02d9, 14);
    MD5_STEP(MD5_STEP_G, b, c, d, a, X[12], 0x8d2a4c8a, 20);

    MD5_STEP(MD5_STEP_H, a, b, c, d, X[5], 0xfffa3942, 4);
    MD5_STEP(MD5_STEP_H, d, a, b, c, X[8], 0x8771f681, 11);
    MD5_STEP(MD5_STEP_H, c, d, a, b, X[11], 0x6d9d6122, 16);
    MD5_STEP(MD5_STEP_H, b, c, d, a, X[14], 0xfde5380c, 23);
    MD5_STEP(MD5_STEP_H, a, b, c, d, X[1], 0xa4beea44, 4);
    MD5_STEP(MD5_STEP_H, d, a, b, c, X[4], 0x4bdecfa9, 11);
    MD5_STEP(MD5_STEP_H, c, d, a, b, X[7], 0xf6bb4b60, 16);
    MD5_STEP(MD5_STEP_H, b, c, d, a, X[10], 0xbebfbc70, 23);
    MD5_STEP(MD5_STEP_H, a, b, c, d, X[13], 0x289b7ec6, 4);
    MD5_STEP(MD5_STEP_H, d, a, b, c, X[0], 0xeaa127fa, 11);
    MD5_STEP(MD5_STEP_H, c, d, a, b, X[3], 0xd4ef3085, 16);
    MD5_STEP(MD5_STEP_H, b, c, d, a, X[6], 0x04881d05, 23);
    MD5_STEP(MD5_STEP_H, a, b, c, d, X[9], 0xd9d4d039, 4);
    MD5_STEP(MD5_STEP_H, d, a, b, c, X[12], 0xe6db99e5, 11);
    MD5_STEP(MD5_STEP_H, c, d, a, b, X[15], 0x1fa27cf8, 16);
    MD5_STEP(MD5_STEP_H, b, c, d, a, X[2], 0xc4ac5665, 23);

    MD5_STEP(MD5_STEP_I, a, b, c, d, X[0], 0xf4292244, 6);
    MD5_STEP(MD5_STEP_I, d, a, b, c, X[7], 0x432aff97, 10);
    MD5_STEP(MD5_STEP_I, c, d, a, b, X[14], 0xab9423a7, 15);
    MD5_STEP(MD5_STEP_I, b, c, d, a, X[5], 0xfc93a039, 21);
    MD5_STEP(MD5_STEP_I, a, b, c, d, X[12], 0x655b59c3, 6);
    MD5_STEP(MD5_STEP_I, d, a, b, c, X[3], 0x8f0ccc92, 10);
    MD5_STEP(MD5_STEP_I, c, d, a, b, X[10], 0xffeff47d, 15);
    MD5_STEP(MD5_STEP_I, b, c, d, a, X[1], 0x85845dd1, 21);
    MD5_STEP(MD5_STEP_I, a, b, c, d, X[8], 0x6fa87e4f, 6);
    MD5_STEP(MD5_STEP_I, d, a, b, c, X[15], 0xfe2ce6e0, 10);
    MD5_STEP(MD5_STEP_I, c, d, a, b, X[6], 0xa3014314, 15);
    MD5_STEP(MD5_STEP_I, b, c, d, a, X[13], 0x4e0811a1, 21);
    MD5_STEP(MD5_STEP_I, a, b, c, d, X[4], 0xf7537e82, 6);
    MD5_STEP(MD5_STEP_I, d, a, b, c, X[11], 0xbd3af235, 10);
    MD5_STEP(MD5_STEP_I, c, d, a, b, X[2], 0x2ad7d2bb, 15);
    MD5_STEP(MD5_STEP_I, b, c, d, a, X[9], 0xeb86d391, 21);

    state->abcd[0] += a;
    state->abcd[1] += b;
    state->abcd[2] += c;
    state->abcd[3] += d;
}

#undef MD5_STEP
#undef MD5_STEP_F
#undef MD5_STEP_G
#undef MD5_STEP_H
#undef MD5_STEP_I

}  // namespace md5_detail

extern "C" {

void md5_init(md5_state_t* state) {
    state->count[0] = state->count[1] = 0;
    state->abcd[0] = 0x67452301;
    state->abcd[1] = 0xefcdab89;
    state->abcd[2] = 0x98badcfe;
    state->abcd[3] = 0x10325476;
}

void md5_append(md5_state_t* state, const md5_byte_t* data, int nbytes) {
    if (nbytes <= 0) return;
    const md5_byte_t* p = data;
    size_t left = static_cast<size_t>(nbytes);
    const size_t offset = (state->count[0] >> 3) & 63;
    const md5_word_t nbits = static_cast<md5_word_t>(nbytes) << 3;

    state->count[1] += static_cast<md5_word_t>(nbytes) >> 29;
    state->count[0] += nbits;
    if (state->count[0] < nbits) state->count[1]++;

    if (offset) {
        const size_t copy = offset + left > 64 ? 64 - offset : left;
        std::memcpy(state->buf + offset, p, copy);
        if (offset + copy < 64) return;
        p += copy;
        left -= copy;
        md5_detail::md5_process(state, state->buf);
    }
    for (; left >= 64; p += 64, left -= 64) md5_detail::md5_process(state, p);
    if (left) std::memcpy(state->buf, p, left);
}

void md5_finish(md5_state_t* state, md5_byte_t digest[16]) {
    md5_byte_t length[8];
    md5_detail::StoreLe32(length, state->count[0]);
    md5_detail::StoreLe32(length + 4, state->count[1]);
    // Pad to 56 bytes mod 64, then the bit count.
    md5_append(state, md5_detail::kPadding, static_cast<int>(((55 - (state->count[0] >> 3)) & 63) + 1));
    md5_append(state, length, 8);
    for (int i = 0; i < 4; ++i) md5_detail::StoreLe32(digest + 4 * i, state->abcd[i]);
}

}  // extern "C"
