// MD5 and Base64 throughput of the utility library against OpenSSL on the same
// buffers in the same run. Prints MB/s of both and the ratio ours / OpenSSL.
#include <openssl/evp.h>

#include <algorithm>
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

// One timed round: runs fn until at least 100 ms passed; MB/s.
double Round(const std::function<void()>& fn, size_t bytesPerCall) {
    using Clock = std::chrono::steady_clock;
    size_t calls = 0;
    const auto start = Clock::now();
    auto now = start;
    do {
        fn();
        ++calls;
        now = Clock::now();
    } while (now - start < std::chrono::milliseconds(100));
    const double secs = std::chrono::duration<double>(now - start).count();
    return static_cast<double>(calls * bytesPerCall) / secs / 1e6;
}

// Best of interleaved rounds of both sides, so load from other processes
// hits both alike.
std::pair<double, double> Compare(const std::function<void()>& ours, const std::function<void()>& peer,
                                  size_t bytesPerCall) {
    double bestOurs = 0, bestPeer = 0;
    for (int round = 0; round < 9; ++round) {
        bestOurs = std::max(bestOurs, Round(ours, bytesPerCall));
        bestPeer = std::max(bestPeer, Round(peer, bytesPerCall));
    }
    return {bestOurs, bestPeer};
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
        unsigned char ours[16], peer[16];
        unsigned int len = 0;
        auto r = Compare(
            [&] {
                utils::Md5Hash(data.data(), static_cast<int>(size), ours);
                g_sink = ours[0];
            },
            [&] {
                EVP_Digest(data.data(), size, peer, &len, EVP_md5(), nullptr);
                g_sink = peer[0];
            },
            size);
        if (std::memcmp(ours, peer, 16) != 0) {
            std::printf("MD5 digests differ at size %zu\n", size);
            ++failures;
        }
        Report("md5", size, r.first, r.second);

        // Base64 encoding
        std::vector<char> enc(b64_encode(data.data(), size, nullptr, 0) + 1);
        std::vector<unsigned char> peerEnc(enc.size() + 1);
        auto encodeOurs = [&] {
            b64_encode(data.data(), size, enc.data(), enc.size());
            g_sink = static_cast<unsigned char>(enc[0]);
        };
        auto encodePeer = [&] {
            EVP_EncodeBlock(peerEnc.data(), data.data(), static_cast<int>(size));
            g_sink = peerEnc[0];
        };
        r = Compare(encodeOurs, encodePeer, size);
        const size_t encLen = b64_encode(data.data(), size, enc.data(), enc.size());
        if (std::memcmp(enc.data(), peerEnc.data(), encLen) != 0) {
            std::printf("Base64 texts differ at size %zu\n", size);
            ++failures;
        }
        Report("base64 encode", size, r.first, r.second);

        // Base64 decoding (strict, as utils::Base64Decode decodes)
        std::vector<unsigned char> dec(b64_decode(enc.data(), encLen, nullptr, 0));
        std::vector<unsigned char> peerDec(dec.size() + 3);
        r = Compare(
            [&] {
                b64_decode2(enc.data(), encLen, dec.data(), dec.size(), B64_STRICT_ALPHABET | B64_STRICT_BLANKS,
                            nullptr, nullptr);
                g_sink = dec[0];
            },
            [&] {
                EVP_DecodeBlock(peerDec.data(), reinterpret_cast<const unsigned char*>(enc.data()),
                                static_cast<int>(encLen));
                g_sink = peerDec[0];
            },
            encLen);
        Report("base64 decode", size, r.first, r.second);

        // The string-level call, allocation included.
        std::string text;
        r = Compare(
            [&] {
                utils::Base64Encode(data.data(), size, &text);
                g_sink = static_cast<unsigned char>(text[0]);
            },
            encodePeer, size);
        Report("Base64Encode (string)", size, r.first, r.second);
    }
    return failures ? 1 : 0;
}
