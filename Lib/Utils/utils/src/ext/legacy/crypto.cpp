#include "utils/legacy/crypto.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace {

inline uint32_t Md5Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

const uint32_t kMd5K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
const int kMd5R[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5, 9,  14, 20, 5, 9,
                       14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                       4, 11, 16, 23, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

void Md5Block(CMd5Hash::MD5_CTX* ctx, const unsigned char* p) {
    uint32_t w[16];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(p[i * 4]) | (uint32_t(p[i * 4 + 1]) << 8) | (uint32_t(p[i * 4 + 2]) << 16) |
               (uint32_t(p[i * 4 + 3]) << 24);
    CMd5Hash::TransformMD5(ctx->state, w);
}

const uint32_t kRc6P32 = 0xB7E15163u;
const uint32_t kRc6Q32 = 0x9E3779B9u;
const int kRc6Rounds = 16;

inline uint32_t Rc6Load(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void Rc6Store(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

}  // namespace

CMd5Hash::CMd5Hash() { std::memset(hash_, 0, sizeof(hash_)); }

void CMd5Hash::MD5Init(MD5_CTX* ctx) {
    ctx->count[0] = ctx->count[1] = 0;
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
}

void CMd5Hash::TransformMD5(uint32_t state[4], const uint32_t x[16]) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) { f = (b & c) | (~b & d); g = i; }
        else if (i < 32) { f = (d & b) | (~d & c); g = (5 * i + 1) % 16; }
        else if (i < 48) { f = b ^ c ^ d; g = (3 * i + 5) % 16; }
        else { f = c ^ (b | ~d); g = (7 * i) % 16; }
        uint32_t tmp = d;
        d = c;
        c = b;
        b = b + Md5Rotl(a + f + kMd5K[i] + x[g], kMd5R[i]);
        a = tmp;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void CMd5Hash::MD5Update(MD5_CTX* ctx, const unsigned char* data, uint32_t length) {
    uint32_t index = (ctx->count[0] >> 3) & 0x3F;
    uint32_t bits = length << 3;
    if ((ctx->count[0] += bits) < bits) ctx->count[1]++;
    ctx->count[1] += length >> 29;
    uint32_t part = 64 - index;
    uint32_t i = 0;
    if (length >= part) {
        std::memcpy(&ctx->buffer[index], data, part);
        Md5Block(ctx, ctx->buffer);
        for (i = part; i + 63 < length; i += 64) Md5Block(ctx, data + i);
        index = 0;
    }
    std::memcpy(&ctx->buffer[index], data + i, length - i);
}

void CMd5Hash::MD5Final(MD5_CTX* ctx) {
    unsigned char bits[8];
    Rc6Store(bits, ctx->count[0]);
    Rc6Store(bits + 4, ctx->count[1]);
    uint32_t index = (ctx->count[0] >> 3) & 0x3f;
    uint32_t padLen = index < 56 ? 56 - index : 120 - index;
    static const unsigned char padding[64] = {0x80};
    MD5Update(ctx, padding, padLen);
    MD5Update(ctx, bits, 8);
    for (int i = 0; i < 4; ++i) Rc6Store(ctx->digest + i * 4, ctx->state[i]);
}

const char* CMd5Hash::GenerateHash(const char* text) {
    MD5_CTX ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, reinterpret_cast<const unsigned char*>(text), static_cast<uint32_t>(std::strlen(text)));
    MD5Final(&ctx);
    for (int i = 0; i < 16; ++i) std::snprintf(hash_ + i * 2, 3, "%02x", ctx.digest[i]);
    hash_[32] = 0;
    return hash_;
}

void CRC6EncDec::Init(uint32_t k) {
    S_[0] = kRc6P32;
    for (int i = 1; i < 36; ++i) S_[i] = S_[i - 1] + kRc6Q32;
    uint32_t L = (k << 24) | (k >> 24) | ((k >> 8) & 0x10u) | ((k << 8) & 0x100u);
    uint32_t A = 0, B = 0;
    int i = 0;
    for (int s = 0; s < 3 * 36; ++s) {
        A = S_[i] = LeftRotate(S_[i] + A + B, 3);
        B = L = LeftRotate(L + A + B, A + B);
        i = (i + 1) % 36;
    }
}

bool CRC6EncDec::Enc(unsigned char* buffer, uint32_t length, uint32_t size, uint32_t* processed) const {
    uint32_t raised = (length + 15u) & ~15u;
    if (processed) *processed = raised;
    if (size < raised) return false;
    for (uint32_t off = 0; off < raised; off += 16) {
        unsigned char* p = buffer + off;
        uint32_t A = Rc6Load(p), B = Rc6Load(p + 4), C = Rc6Load(p + 8), D = Rc6Load(p + 12);
        C -= S_[2 * kRc6Rounds + 3];
        A -= S_[2 * kRc6Rounds + 2];
        for (int i = kRc6Rounds; i >= 1; --i) {
            uint32_t t = A;
            A = D;
            D = C;
            C = B;
            B = t;
            uint32_t u = LeftRotate(D * (2 * D + 1), 5);
            t = LeftRotate(B * (2 * B + 1), 5);
            C = RightRotate(C - S_[2 * i + 1], t) ^ u;
            A = RightRotate(A - S_[2 * i], u) ^ t;
        }
        D -= S_[1];
        B -= S_[0];
        Rc6Store(p, A);
        Rc6Store(p + 4, B);
        Rc6Store(p + 8, C);
        Rc6Store(p + 12, D);
    }
    return true;
}

bool CRC6EncDec::Dec(unsigned char* buffer, uint32_t length, uint32_t size, uint32_t* processed) const {
    uint32_t raised = (length + 15u) & ~15u;
    if (processed) *processed = raised;
    if (size < raised) return false;
    for (uint32_t off = 0; off < raised; off += 16) {
        unsigned char* p = buffer + off;
        uint32_t A = Rc6Load(p), B = Rc6Load(p + 4), C = Rc6Load(p + 8), D = Rc6Load(p + 12);
        B += S_[0];
        D += S_[1];
        for (int i = 1; i <= kRc6Rounds; ++i) {
            uint32_t t = LeftRotate(B * (2 * B + 1), 5);
            uint32_t u = LeftRotate(D * (2 * D + 1), 5);
            A = LeftRotate(A ^ t, u) + S_[2 * i];
            C = LeftRotate(C ^ u, t) + S_[2 * i + 1];
            uint32_t tmp = A;
            A = B;
            B = C;
            C = D;
            D = tmp;
        }
        A += S_[2 * kRc6Rounds + 2];
        C += S_[2 * kRc6Rounds + 3];
        Rc6Store(p, A);
        Rc6Store(p + 4, B);
        Rc6Store(p + 8, C);
        Rc6Store(p + 12, D);
    }
    return true;
}

void* SharedLibrary::loadLibrary(const char* path) { return dlopen(path, RTLD_LAZY); }

void* SharedLibrary::findSymbol(void* handle, const char* name) { return handle ? dlsym(handle, name) : nullptr; }

bool SharedLibrary::unloadLibrary(void* handle) { return handle && dlclose(handle) == 0; }

void SharedLibrary::lastError(uint32_t* code, const char** message) {
    if (code) *code = 0;
    const char* err = dlerror();
    if (message) *message = err;
}
