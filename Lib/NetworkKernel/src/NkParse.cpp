#include "NetworkKernel/NkParse.h"

bool NkFindHeaderEnd(const unsigned char* buffer, uint32_t received, uint32_t lastPeek, uint32_t* headerLength) {
    if (received < 4) return false;
    const int64_t from64 = int64_t(received) - int64_t(lastPeek) - 3;
    const uint32_t from = from64 < 0 ? 0 : static_cast<uint32_t>(from64);
    for (uint32_t i = from; i + 4 <= received; ++i) {
        if (buffer[i] == 13 && buffer[i + 1] == 10 && buffer[i + 2] == 13 && buffer[i + 3] == 10) {
            *headerLength = i + 4;
            return true;
        }
    }
    return false;
}
