// MD5 and Base64 throughput of the utility library against OpenSSL on the same
// buffers in the same run. Prints MB/s of both and the ratio ours / OpenSSL.
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "utils/b64/b64.h"
#include "utils/base64.h"

namespace {

volatile unsigned char g_sink;

// Best of several timed rounds, each running fn until at least minTime passed.
double MegabytesPerSecond(const std::function<void()>& fn, size_t bytesPerCall) {
    using Clock = std::chrono::steady_clock;
    double best = 0;
    for (int round = 0; round < 5; ++round) {
        size_t calls = 0;
        const auto start = Clock::now();
        auto now = start;
        do {
            fn();
            ++calls;
            now = Clock::now();
        } while (now - start < std::chrono::milliseconds(200));
        const double secs = std::chrono::duration<double>(now - start).count();
        const double mbps = static_cast<double>(calls * bytesPerCall) / secs / 1e6;
        if (mbps > best) best = mbps;
    }
    return best;
}

int failures = 0;

void Report(const char* what, size_t size, double ours, double peer) {
    const double ratio = ours / peer;
    std::printf("%-22s %8zu B  ours %9.1f MB/s  openssl %9.1f MB/s  ratio %.2f%s\n", what, size, ours, peer,
                ratio, ratio >= 0.7 ? "" : "  (below 0.7)");
}

}  // namespace

int main() {
    std::mt19937 rng(42);
    for (size_t size : {size_t(64), size_t(4096), size_t(1) << 20}) {
        std::vector<unsigned char> data(size);
        for (auto& b : data) b = static_cast<unsigned char>(rng());

        // MD5
        unsigned char digest[16];
        const double oursMd5 = MegabytesPerSecond(
            [&] {
                utils::Md5Hash(data.data(), static_cast<int>(size), digest);
                g_sink = digest[0];
            },
            size);
        unsigned int len = 0;
        const double peerMd5 = MegabytesPerSecond(
            [&] {
                EVP_Digest(data.data(), size, digest, &len, EVP_md5(), nullptr);
                g_sink = digest[0];
            },
            size);
        unsigned char check[16];
        utils::Md5Hash(data.data(), static_cast<int>(size), check);
        if (std::memcmp(check, digest, 16) != 0) {
            std::printf("MD5 digests differ at size %zu\n", size);
            ++failures;
        }
        Report("md5", size, oursMd5, peerMd5);

        // Base64 encoding
        std::vector<char> enc(b64_encode(data.data(), size, nullptr, 0) + 1);
        std::vector<unsigned char> peerEnc(enc.size() + 1);
        const double oursEnc = MegabytesPerSecond(
            [&] {
                b64_encode(data.data(), size, enc.data(), enc.size());
                g_sink = static_cast<unsigned char>(enc[0]);
            },
            size);
        const double peerEncMb = MegabytesPerSecond(
            [&] {
                EVP_EncodeBlock(peerEnc.data(), data.data(), static_cast<int>(size));
                g_sink = peerEnc[0];
            },
            size);
        const size_t encLen = b64_encode(data.data(), size, enc.data(), enc.size());
        if (std::memcmp(enc.data(), peerEnc.data(), encLen) != 0) {
            std::printf("Base64 texts differ at size %zu\n", size);
            ++failures;
        }
        Report("base64 encode", size, oursEnc, peerEncMb);

        // Base64 decoding (strict, as utils::Base64Decode decodes)
        std::vector<unsigned char> dec(b64_decode(enc.data(), encLen, nullptr, 0));
        std::vector<unsigned char> peerDec(dec.size() + 3);
        const double oursDec = MegabytesPerSecond(
            [&] {
                b64_decode2(enc.data(), encLen, dec.data(), dec.size(), B64_STRICT_ALPHABET | B64_STRICT_BLANKS,
                            nullptr, nullptr);
                g_sink = dec[0];
            },
            encLen);
        const double peerDecMb = MegabytesPerSecond(
            [&] {
                EVP_DecodeBlock(peerDec.data(), reinterpret_cast<const unsigned char*>(enc.data()),
                                static_cast<int>(encLen));
                g_sink = peerDec[0];
            },
            encLen);
        Report("base64 decode", size, oursDec, peerDecMb);

        // The string-level call, allocation included.
        std::string text;
        const double oursStr = MegabytesPerSecond(
            [&] {
                utils::Base64Encode(data.data(), size, &text);
                g_sink = static_cast<unsigned char>(text[0]);
            },
            size);
        Report("Base64Encode (string)", size, oursStr, peerEncMb);
    }
    return failures ? 1 : 0;
}
