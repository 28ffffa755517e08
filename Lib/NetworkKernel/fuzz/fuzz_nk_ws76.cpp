// The draft-76 client's parsing of what a server sends: the end of the reply
// head searched peek by peek as the fuzzer cuts the bytes (it must agree with
// one search over all of them), the reply's status line, and the frames that
// follow, found peek by peek, checked and decoded.
#include <cstddef>
#include <cstdint>
#include <string>

#include "NetworkKernel/NkParse.h"
#include "WsDraft76.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const unsigned step = 1 + data[0] % 64;  // the size of every peek
    const unsigned char* bytes = data + 1;
    const uint32_t n = static_cast<uint32_t>(size - 1);

    uint32_t whole = 0;
    const bool found = NkFindHeaderEnd(bytes, n, n, &whole);
    uint32_t received = 0, headerLength = 0;
    bool foundPeekwise = false;
    while (received < n && !foundPeekwise) {
        const uint32_t peek = received + step > n ? n - received : step;
        received += peek;
        foundPeekwise = NkFindHeaderEnd(bytes, received, peek, &headerLength);
    }
    if (found != foundPeekwise || (found && whole != headerLength)) __builtin_trap();
    if (!found) return 0;
    std::string status;
    ws76::ReplyStatus(reinterpret_cast<const char*>(bytes), headerLength, &status);

    // Frames behind the head (and the 16-byte answer, when there is room).
    uint32_t at = headerLength + 16 <= n ? headerLength + 16 : headerLength;
    while (at < n) {
        const unsigned char* frame = bytes + at;
        const uint32_t left = n - at;
        uint32_t got = 0, end = 0;
        ws76::FrameCheck check = ws76::kFrameIncomplete;
        while (got < left && check == ws76::kFrameIncomplete) {
            const uint32_t peek = got + step > left ? left - got : step;
            got += peek;
            check = ws76::CheckFrame(frame, got, got - peek, &end);
        }
        if (check != ws76::kFrameText) break;
        if (end < 2 || end > left || frame[0] != 0x00 || frame[end - 1] != 0xFF) __builtin_trap();
        (void)ws76::FrameText(frame, end);
        at += end;
    }
    return 0;
}
