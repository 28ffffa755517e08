#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "utils/b64/b64.h"
#include "utils/md5.h"

namespace {

std::string Encode2(const std::string& in, unsigned flags, int lineLen, int* rc = nullptr) {
    const size_t need = b64_encode2(in.data(), in.size(), nullptr, 0, flags, lineLen, nullptr);
    std::string out(need, '?');
    const size_t n = b64_encode2(in.data(), in.size(), &out[0], out.size(), flags, lineLen, rc);
    EXPECT_EQ(need, n);
    return out;
}

std::string Decode2(const std::string& in, unsigned flags, int* rc, const char** bad) {
    std::string out(b64_decode(in.data(), in.size(), nullptr, 0), '\0');
    const size_t n = b64_decode2(in.data(), in.size(), &out[0], out.size(), flags, bad, rc);
    out.resize(n);
    return out;
}

std::string Md5Hex(const std::string& data) {
    md5_state_t st;
    md5_init(&st);
    md5_append(&st, reinterpret_cast<const md5_byte_t*>(data.data()), static_cast<int>(data.size()));
    md5_byte_t d[16];
    md5_finish(&st, d);
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
    return hex;
}

// Six bits at a time, the plainest form of the encoding, with CR LF after
// every lineLen characters but the last.
std::string ReferenceBase64(const std::string& in, size_t lineLen = 0) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t bit = 0; bit < in.size() * 8; bit += 6) {
        unsigned v = 0;
        for (size_t b = bit; b < bit + 6; ++b) {
            const unsigned byte = b / 8 < in.size() ? static_cast<unsigned char>(in[b / 8]) : 0u;
            v = v << 1 | ((byte >> (7 - b % 8)) & 1u);
        }
        text += kAlphabet[v];
    }
    while (text.size() % 4) text += '=';
    if (!lineLen) return text;
    std::string lines;
    for (size_t i = 0; i < text.size(); i += lineLen) lines += (i ? "\r\n" : "") + text.substr(i, lineLen);
    return lines;
}

std::string RandomBytes(size_t n, std::mt19937* rng) {
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>((*rng)());
    return s;
}

}  // namespace

// Every form the processor runs against the reference: each length up to 100
// (every tail length at every vector step), long inputs, random bytes and
// every byte value. The input and output are heap blocks of exactly their
// size, so a read or write past either shows under the address sanitizer;
// the byte behind the text is checked as well.
TEST(B64Primitives, EveryEncoderFormMatchesTheReference) {
    std::mt19937 rng(59);
    std::vector<std::string> inputs;
    for (size_t n = 0; n <= 100; ++n) inputs.push_back(RandomBytes(n, &rng));
    for (size_t n : {1023u, 4096u, 98301u, 98302u, 98303u, 1u << 20}) inputs.push_back(RandomBytes(n, &rng));
    std::string all;
    for (int round = 0; round < 3; ++round)
        for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
    inputs.push_back(all);
    ASSERT_TRUE(b64_encoder_available(B64_ENCODER_SCALAR));
    EXPECT_FALSE(b64_encoder_available(99));
    for (int form : {B64_ENCODER_SCALAR, B64_ENCODER_SSSE3, B64_ENCODER_AVX2}) {
        if (!b64_encoder_available(form)) {
            std::printf("Base64 encoder form %d: not run by this processor\n", form);
            continue;
        }
        for (const std::string& in : inputs) {
            const std::string expected = ReferenceBase64(in);
            std::vector<unsigned char> src(in.begin(), in.end());
            std::vector<char> dest(expected.size() + 1, '#');
            ASSERT_EQ(expected.size(), b64_encode_with(form, src.data(), src.size(), dest.data(), expected.size()));
            EXPECT_EQ(expected, std::string(dest.data(), expected.size())) << "form " << form << ", size " << in.size();
            EXPECT_EQ('#', dest.back()) << "form " << form << ", size " << in.size();
        }
    }
    EXPECT_EQ(0u, b64_encode_with(99, "abc", 3, nullptr, 0));
}

TEST(B64Primitives, LineBreaksMatchTheReferenceAtEveryLength) {
    std::mt19937 rng(1001);
    for (size_t n = 0; n <= 200; ++n) {
        const std::string in = RandomBytes(n, &rng);
        EXPECT_EQ(ReferenceBase64(in, 64), Encode2(in, B64_LINES_64, 0)) << n;
        EXPECT_EQ(ReferenceBase64(in, 76), Encode2(in, B64_LINES_76, 0)) << n;
        EXPECT_EQ(ReferenceBase64(in, 8), Encode2(in, B64_LINES_FROM_ARG, 8)) << n;
        EXPECT_EQ(ReferenceBase64(in), Encode2(in, B64_LINES_NONE, 0)) << n;
    }
}

TEST(B64Primitives, Rfc4648VectorsEncodeAndDecode) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        std::string enc(b64_encode(c.first.data(), c.first.size(), nullptr, 0), '\0');
        EXPECT_EQ(enc.size(), b64_encode(c.first.data(), c.first.size(), &enc[0], enc.size()));
        EXPECT_EQ(c.second, enc);
        int rc = -1;
        EXPECT_EQ(c.first, Decode2(c.second, B64_STRICT_ALPHABET | B64_STRICT_BLANKS, &rc, nullptr));
        EXPECT_EQ(B64_RC_OK, rc);
    }
}

TEST(B64Primitives, EncodeSizesAndLineBreaks) {
    EXPECT_EQ(8u, b64_encode("abcd", 4, nullptr, 0));
    char untouched[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(0u, b64_encode("", 0, untouched, sizeof(untouched)));
    EXPECT_EQ('x', untouched[0]);

    EXPECT_EQ("Zm9v\r\nYmFy", Encode2("foobar", B64_LINES_FROM_ARG, 4));
    // Flags 1 ignore the length argument; a negative length means 64.
    EXPECT_EQ("Zm9vYmFy", Encode2("foobar", B64_LINES_NONE, 4));
    const std::string b48(48, 'a'), b49(49, 'a');
    const std::string e48 = Encode2(b48, B64_LINES_FROM_ARG, -1);
    EXPECT_EQ(64u, e48.size());
    EXPECT_EQ(std::string::npos, e48.find('\r'));

    char dest[100];
    std::memset(dest, '#', sizeof(dest));
    EXPECT_EQ(64u, b64_encode2(b48.data(), b48.size(), dest, sizeof(dest), B64_LINES_64, 0, nullptr));
    EXPECT_EQ('#', dest[64]);  // no CR LF after the last line
    const std::string e49 = Encode2(b49, B64_LINES_64, 0);
    EXPECT_EQ(70u, e49.size());
    EXPECT_EQ("\r\n", e49.substr(64, 2));
    EXPECT_EQ(std::string::npos, e49.find('\r', 66));

    const std::string b100(100, 'z');
    const std::string e76 = Encode2(b100, B64_LINES_76, 0);
    EXPECT_EQ("\r\n", e76.substr(76, 2));

    // One byte short: nothing written, code 1.
    int rc = -1;
    char small[7];
    std::memset(small, '#', sizeof(small));
    EXPECT_EQ(0u, b64_encode2("abcd", 4, small, sizeof(small), B64_LINES_NONE, 0, &rc));
    EXPECT_EQ(B64_RC_INSUFFICIENT_BUFFER, rc);
    EXPECT_EQ('#', small[0]);
    EXPECT_EQ(0u, b64_encode("abcd", 4, small, sizeof(small)));
}

TEST(B64Primitives, DecodeSizesSkipsAndStrictFlags) {
    EXPECT_EQ(6u, b64_decode("Zm9vY", 5, nullptr, 0));
    EXPECT_EQ(3u, b64_decode("Zm", 2, nullptr, 0));
    char out[16];
    EXPECT_EQ(0u, b64_decode("Zm", 2, out, sizeof(out)));  // incomplete group dropped

    int rc = -1;
    const char* bad = reinterpret_cast<const char*>(1);
    const unsigned strict = B64_STRICT_ALPHABET | B64_STRICT_BLANKS;
    EXPECT_EQ("foobar", Decode2("Zm9v\r\nYmFy", strict, &rc, &bad));
    EXPECT_EQ(B64_RC_OK, rc);
    EXPECT_EQ(nullptr, bad);

    const std::string bang = "Zm9v!YmFy";
    EXPECT_EQ("foobar", Decode2(bang, 0, &rc, &bad));
    std::string buf(12, '\0');
    EXPECT_EQ(0u, b64_decode2(bang.data(), bang.size(), &buf[0], buf.size(), B64_STRICT_ALPHABET, &bad, &rc));
    EXPECT_EQ(B64_RC_DATA_ERROR, rc);
    EXPECT_EQ(bang.data() + 4, bad);
    EXPECT_EQ("foo", buf.substr(0, 3));  // what was decoded before stays

    const std::string spaced = "Zm9v YmFy";
    EXPECT_EQ("foobar", Decode2(spaced, B64_STRICT_ALPHABET, &rc, &bad));
    EXPECT_EQ(B64_RC_OK, rc);
    Decode2(spaced, B64_STRICT_BLANKS, &rc, &bad);
    EXPECT_EQ(B64_RC_DATA_ERROR, rc);
    EXPECT_EQ(spaced.data() + 4, bad);

    // Text after a padded group is not read.
    EXPECT_EQ("f", Decode2("Zg==Zm9v", 0, &rc, nullptr));
    EXPECT_EQ("f", Decode2("Zg==!!!!", strict, &rc, nullptr));

    std::string tooSmall(5, '\0');
    EXPECT_EQ(0u, b64_decode2("Zm9vYmFy", 8, &tooSmall[0], tooSmall.size(), 0, nullptr, &rc));
    EXPECT_EQ(B64_RC_INSUFFICIENT_BUFFER, rc);
}

TEST(B64Primitives, ErrorStrings) {
    EXPECT_STREQ("Operation was successful", b64_getErrorString(0));
    EXPECT_STREQ("The given translation buffer was not of sufficient size", b64_getErrorString(1));
    EXPECT_STREQ("Invalid data", b64_getErrorString(3));
    for (int code = 0; code <= 3; ++code)
        EXPECT_EQ(std::strlen(b64_getErrorString(code)), b64_getErrorStringLength(code));
    for (int code : {-1, 4, 7}) {
        EXPECT_STREQ("", b64_getErrorString(code));
        EXPECT_EQ(0u, b64_getErrorStringLength(code));
    }
}

TEST(Md5Primitives, Rfc1321Suite) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.second, Md5Hex(c.first)) << c.first;
}

TEST(Md5Primitives, PiecewiseAppendMatchesOneCall) {
    std::string msg(1000, '\0');
    for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<char>(i * 131 + 7);
    const std::string whole = Md5Hex(msg);
    for (int piece : {1, 63, 64, 65}) {
        md5_state_t st;
        md5_init(&st);
        // Misaligned start too: the data begins one byte into the buffer.
        std::vector<md5_byte_t> buf(1, 0);
        buf.insert(buf.end(), msg.begin(), msg.end());
        for (size_t off = 0; off < msg.size(); off += static_cast<size_t>(piece)) {
            const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(piece), msg.size() - off));
            md5_append(&st, buf.data() + 1 + off, n);
        }
        md5_append(&st, buf.data(), 0);
        md5_append(&st, buf.data(), -5);
        md5_byte_t d[16];
        md5_finish(&st, d);
        char hex[33];
        for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
        EXPECT_EQ(whole, std::string(hex)) << "piece " << piece;
    }
}
