// Payloads of the cloud session's binary protocol as hex text for
// cloud_viewer.py (--send CMD:HEX), and the little-endian reading of its
// replies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

template <class T>
void PutHex(std::string& hex, T v) {
    static const char* digits = "0123456789abcdef";
    for (size_t i = 0; i < sizeof(T); ++i) {
        const unsigned byte = unsigned(uint64_t(v) >> (8 * i)) & 0xFF;
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
}

// A live H.264 request at the camera's size and rate, from its newest key
// frame; transcode mode 1 (video made for the viewer) or 0 (as the camera's
// stream is).
inline std::string LiveRequest(int32_t camera, uint16_t transcodeMode = 1) {
    std::string h;
    PutHex(h, camera);
    PutHex(h, int32_t(8));
    for (uint16_t v : {0, 0, 0, 25, 1000}) PutHex(h, uint16_t(v));
    PutHex(h, int32_t(-1));
    PutHex(h, uint16_t(0));
    PutHex(h, int32_t(0));
    PutHex(h, uint32_t(0));
    PutHex(h, transcodeMode);
    PutHex(h, int64_t(-1));
    PutHex(h, uint16_t(1));
    PutHex(h, uint8_t(0));
    PutHex(h, uint8_t(0));
    PutHex(h, uint8_t(100));
    return h;
}

// cloud_viewer.py's arguments for a live view of camera (LiveRequest) that
// ends after frames pictures, their video written to out (unless empty).
// While a recording's converter is held up on a busy machine, the server
// encodes one picture a second for live viewers: the viewer waits as long as
// pictures keep coming, a second a picture beyond a minute for its start,
// and 20 s without one ends it.
inline std::vector<std::string> LiveViewArgs(int32_t camera, int frames, const std::string& out = std::string(),
                                             uint16_t transcodeMode = 1) {
    std::vector<std::string> args = {"--send", "1:" + LiveRequest(camera, transcodeMode), "--frames",
                                     std::to_string(frames), "--idle-ms", "20000", "--seconds",
                                     std::to_string(60 + frames)};
    if (!out.empty()) args.insert(args.end(), {"--out", out});
    return args;
}

// A play request: the record at startMs as recorded (H.264, no audio).
inline std::string PlayRequest(int32_t camera, int64_t startMs) {
    std::string h;
    PutHex(h, camera);
    PutHex(h, int64_t(0));
    PutHex(h, int64_t(0));
    PutHex(h, startMs);
    PutHex(h, uint16_t(0));
    PutHex(h, uint16_t(0));
    PutHex(h, int32_t(8));
    PutHex(h, uint32_t(0));
    PutHex(h, uint16_t(0));
    PutHex(h, int32_t(-1));
    PutHex(h, uint32_t(0));
    PutHex(h, uint32_t(0));
    for (uint16_t v : {0, 2, 0}) PutHex(h, v);
    PutHex(h, uint8_t(0));
    PutHex(h, uint8_t(0));
    PutHex(h, uint8_t(100));
    return h;
}

// A camera and a clock range in ms (record searches).
inline std::string Range(int32_t camera, int64_t begin, int64_t end) {
    std::string h;
    PutHex(h, camera);
    PutHex(h, begin);
    PutHex(h, end);
    return h;
}

// The bytes of text as hex.
inline std::string HexText(const std::string& text) {
    std::string h;
    for (unsigned char c : text) PutHex(h, uint8_t(c));
    return h;
}

// The u32 at byte offset at of a hex payload.
inline uint32_t HexU32(const std::string& hex, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v |= uint32_t(std::stoul(hex.substr((at + i) * 2, 2), nullptr, 16)) << (8 * i);
    return v;
}

// The i64 at byte offset at of a hex payload.
inline int64_t I64(const std::string& hex, size_t at) {
    uint64_t v = 0;
    for (size_t i = 0; i < 8; ++i) v |= uint64_t(std::stoul(hex.substr((at + i) * 2, 2), nullptr, 16)) << (8 * i);
    return int64_t(v);
}

// The text a hex payload holds, without its closing NUL (a JSON reply).
inline std::string TextOfHex(const std::string& hex) {
    std::string text;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) text += char(std::stoul(hex.substr(i, 2), nullptr, 16));
    if (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

}  // namespace e2e
