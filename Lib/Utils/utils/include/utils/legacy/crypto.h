// The older MD5 hash text and RC6 block cipher classes. No shared state;
// one object per thread.
#pragma once

#include <cstdint>

class CMd5Hash {
public:
    struct MD5_CTX {
        uint32_t count[2];  // bit count, low word first
        uint32_t state[4];
        unsigned char buffer[64];
        unsigned char digest[16];
    };

    CMd5Hash();
    // 32 lower-case hexadecimal digits of the MD5 of text (up to its zero byte).
    const char* GenerateHash(const char* text);
    const char* GetHash() const { return hash_; }

    static void MD5Init(MD5_CTX* ctx);
    static void MD5Update(MD5_CTX* ctx, const unsigned char* data, uint32_t length);
    static void MD5Final(MD5_CTX* ctx);
    static void TransformMD5(uint32_t state[4], const uint32_t block[16]);

private:
    char hash_[33];
};

// RC6-32/16/4 with the key made from one 32-bit number. Enc applies the RC6
// decryption transform and Dec the encryption one (the data format of the
// peers that read it); Dec(Enc(x)) == x.
class CRC6EncDec {
public:
    void Init(uint32_t key);
    void KeyGen(uint32_t key) { Init(key); }
    // Length rounded up to 16 into *processed; false when size is smaller.
    bool Enc(unsigned char* buffer, uint32_t length, uint32_t size, uint32_t* processed) const;
    bool Dec(unsigned char* buffer, uint32_t length, uint32_t size, uint32_t* processed) const;
    static uint32_t LeftRotate(uint32_t v, uint32_t n) { n &= 31; return n ? (v << n) | (v >> (32 - n)) : v; }
    static uint32_t RightRotate(uint32_t v, uint32_t n) { n &= 31; return n ? (v >> n) | (v << (32 - n)) : v; }
    static uint32_t OffsetAmount(uint32_t v) { return v & 31; }

private:
    uint32_t S_[36] = {};
};

// Thin wrapper of the dynamic loader; no state.
class SharedLibrary {
public:
    static void* loadLibrary(const char* path);
    static void* findSymbol(void* handle, const char* name);
    static bool unloadLibrary(void* handle);
    // Code 0 and the loader's last error text (null when none); reading clears it.
    static void lastError(uint32_t* code, const char** message);
};
