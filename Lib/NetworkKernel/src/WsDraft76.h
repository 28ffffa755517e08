// The draft-76 WebSocket pieces that need no connection: handshake keys and
// their answer, the reply check and the frame search (internal; the fuzz
// targets drive them directly).
#pragma once

#include <cstdint>
#include <string>

namespace ws76 {

// One Sec-WebSocket-Key value and the number it stands for: digits, at least
// one space and other characters mixed in, the digits a multiple of the
// spaces. Fresh on every call.
struct Key {
    std::string text;
    uint32_t number = 0;  // digits / spaces
};
Key MakeKey();
// The 8 key bytes sent after the request head.
std::string MakeKey3();
// The number a key stands for; false when it has no space or its digits are
// not a multiple of the spaces.
bool KeyNumber(const std::string& key, uint32_t* number);
// MD5 of number1 (32-bit big-endian), number2, key3: the 16-byte answer.
std::string Answer(uint32_t number1, uint32_t number2, const std::string& key3);

// The status code of a reply head; false when the head does not parse.
bool ReplyStatus(const char* head, uint32_t length, std::string* status);

enum FrameCheck {
    kFrameIncomplete,  // no 0xFF yet
    kFrameText,        // 0x00 ... 0xFF: *frameEnd is the position after the 0xFF
    kFrameRefused,     // not a text frame (a closing frame included)
};
// Looks at the bytes [0, received) of the unit, searching only from
// searchFrom on for the end.
FrameCheck CheckFrame(const unsigned char* buffer, uint32_t received, uint32_t searchFrom, uint32_t* frameEnd);
// The text carried by a complete text frame (Base64 decoded; empty when it
// does not decode).
std::string FrameText(const unsigned char* frame, uint32_t frameEnd);

}  // namespace ws76
