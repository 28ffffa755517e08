#include "WsDraft76.h"

#include <openssl/rand.h>

#include <random>

#include "utils/base64.h"
#include "utils/http_request.h"
#include "utils/md5.h"

namespace ws76 {

namespace {

uint32_t RandomNumber(uint32_t below) {
    uint32_t r = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&r), sizeof(r)) != 1) {
        static thread_local std::mt19937 gen{std::random_device{}()};
        r = gen();
    }
    return below ? r % below : r;
}

}  // namespace

Key MakeKey() {
    Key k;
    const uint32_t spaces = 1 + RandomNumber(12);
    const uint32_t maxNumber = 4294967295u / spaces;
    k.number = RandomNumber(maxNumber + 1);
    std::string text = std::to_string(uint64_t(k.number) * spaces);
    // Up to 12 characters from 0x21-0x2F and 0x3A-0x7E at random places.
    static const char kNoise[] = "!\"#$%&'()*+,-./:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
    const uint32_t noise = 1 + RandomNumber(12);
    for (uint32_t i = 0; i < noise; ++i)
        text.insert(text.begin() + RandomNumber(static_cast<uint32_t>(text.size()) + 1), kNoise[RandomNumber(sizeof(kNoise) - 1)]);
    // Spaces never first or last.
    for (uint32_t i = 0; i < spaces; ++i)
        text.insert(text.begin() + 1 + RandomNumber(static_cast<uint32_t>(text.size()) - 1), ' ');
    k.text = text;
    return k;
}

std::string MakeKey3() {
    std::string k(8, '\0');
    for (char& c : k) c = static_cast<char>(RandomNumber(256));
    return k;
}

bool KeyNumber(const std::string& key, uint32_t* number) {
    uint64_t digits = 0;
    uint32_t spaces = 0;
    for (char c : key) {
        if (c >= '0' && c <= '9') {
            digits = digits * 10 + static_cast<uint64_t>(c - '0');
            if (digits > 0xFFFFFFFFull * 12) return false;
        } else if (c == ' ') {
            ++spaces;
        }
    }
    if (spaces == 0 || digits % spaces != 0 || digits / spaces > 0xFFFFFFFFull) return false;
    *number = static_cast<uint32_t>(digits / spaces);
    return true;
}

std::string Answer(uint32_t number1, uint32_t number2, const std::string& key3) {
    unsigned char challenge[16];
    for (int i = 0; i < 4; ++i) {
        challenge[i] = static_cast<unsigned char>(number1 >> (24 - 8 * i));
        challenge[4 + i] = static_cast<unsigned char>(number2 >> (24 - 8 * i));
    }
    for (int i = 0; i < 8; ++i) challenge[8 + i] = static_cast<unsigned char>(i < int(key3.size()) ? key3[i] : 0);
    md5_state_t st;
    md5_init(&st);
    md5_append(&st, challenge, 16);
    unsigned char digest[16];
    md5_finish(&st, digest);
    return std::string(reinterpret_cast<char*>(digest), 16);
}

bool ReplyStatus(const char* head, uint32_t length, std::string* status) {
    utils::HttpResponse reply;
    if (!reply.Parse(head, head + length)) return false;
    *status = reply.StatusCode();
    return true;
}

FrameCheck CheckFrame(const unsigned char* buffer, uint32_t received, uint32_t searchFrom, uint32_t* frameEnd) {
    if (received == 0) return kFrameIncomplete;
    // Only text frames (0x00 ... 0xFF) are spoken here; a length-prefixed
    // frame (0x80 and up, the closing 0xFF 0x00 among them) ends the link.
    if (buffer[0] != 0x00) return kFrameRefused;
    for (uint32_t i = searchFrom < 1 ? 1 : searchFrom; i < received; ++i) {
        if (buffer[i] == 0xFF) {
            *frameEnd = i + 1;
            return kFrameText;
        }
    }
    return kFrameIncomplete;
}

std::string FrameText(const unsigned char* frame, uint32_t frameEnd) {
    if (frameEnd < 2) return std::string();
    const std::string code(reinterpret_cast<const char*>(frame + 1), frameEnd - 2);
    std::string text;
    if (code.empty() || !utils::Base64Decode(code, &text)) return std::string();
    return text;
}

}  // namespace ws76
