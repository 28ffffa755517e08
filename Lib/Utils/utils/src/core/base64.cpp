#include "utils/base64.h"

#include <istream>
#include <vector>

#include "utils/b64/b64.h"
#include "utils/md5.h"

namespace utils {

bool Base64Encode(const void* data, size_t size, std::string* out) {
    if (!out) return false;
    if (size == 0) {
        out->clear();
        return true;
    }
    const size_t len = b64_encode(data, size, nullptr, 0);
    if (len == 0) return false;
    // Encoded straight into the output: the length came from the encoder
    // itself, so the second call cannot fail for want of room.
    out->resize(len);
    return b64_encode(data, size, &(*out)[0], out->size()) == len;
}

bool Base64Decode(const std::string& text, std::string* out) {
    if (!out) return false;
    if (text.empty()) {
        out->clear();
        return true;
    }
    const size_t maxLen = b64_decode(text.data(), text.size(), nullptr, 0);
    if (maxLen == 0) return false;
    std::string buf(maxLen, '\0');
    int rc = B64_RC_OK;
    const size_t n = b64_decode2(text.data(), text.size(), &buf[0], buf.size(),
                                 B64_STRICT_ALPHABET | B64_STRICT_BLANKS, nullptr, &rc);
    if (rc != B64_RC_OK) return false;
    buf.resize(n);
    out->swap(buf);
    return true;
}

void Md5Hash(const void* data, int size, unsigned char digest[16]) {
    md5_state_t st;
    md5_init(&st);
    md5_append(&st, static_cast<const md5_byte_t*>(data), size);
    md5_finish(&st, digest);
}

void Md5Hash(std::istream* is, unsigned char digest[16]) {
    md5_state_t st;
    md5_init(&st);
    char block[1024];
    while (is->good()) {
        is->read(block, sizeof(block));
        md5_append(&st, reinterpret_cast<const md5_byte_t*>(block), static_cast<int>(is->gcount()));
    }
    md5_finish(&st, digest);
}

std::string Md5Hash(const void* data, int size, bool hex) {
    unsigned char digest[16];
    Md5Hash(data, size, digest);
    if (hex) return Md5HashToString(digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof(digest));
}

std::string Md5Hash(const std::string& data, bool hex) {
    // Strings beyond 2 GiB are hashed in int-sized pieces.
    if (data.size() <= 0x7fffffffu) return Md5Hash(data.data(), static_cast<int>(data.size()), hex);
    md5_state_t st;
    md5_init(&st);
    const md5_byte_t* p = reinterpret_cast<const md5_byte_t*>(data.data());
    size_t left = data.size();
    while (left) {
        const int n = left > 0x40000000u ? 0x40000000 : static_cast<int>(left);
        md5_append(&st, p, n);
        p += n;
        left -= static_cast<size_t>(n);
    }
    unsigned char digest[16];
    md5_finish(&st, digest);
    if (hex) return Md5HashToString(digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof(digest));
}

std::string Md5Hash(std::istream* is) {
    unsigned char digest[16];
    Md5Hash(is, digest);
    return Md5HashToString(digest);
}

std::string Md5HashToString(const unsigned char digest[16]) {
    static const char kHex[] = "0123456789abcdef";
    std::string s(32, '0');
    for (int i = 0; i < 16; ++i) {
        s[2 * i] = kHex[digest[i] >> 4];
        s[2 * i + 1] = kHex[digest[i] & 15];
    }
    return s;
}

}  // namespace utils
