// The DHAV parser fed the input in chunks whose sizes the input chooses;
// every item must lie inside the input or the parser's own buffer.
#include <cstddef>
#include <algorithm>
#include <cstdint>

#include "dahua_bridge/dhav_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int flags = data[0] & 2;
    const size_t step = 1 + data[1] * 17;
    data += 2;
    size -= 2;
    uint64_t sum = 0;
    dahua_sdk::DhavParser parser(
        [&](const binary_sdk::MediaData& item) {
            for (uint32_t i = 0; i < item.size; ++i) sum += item.data[i];  // ASan checks every byte
        },
        1700000000000LL, flags);
    for (size_t at = 0; at < size; at += step)
        parser.Parse(data + at, static_cast<unsigned>(std::min(step, size - at)));
    parser.ProcessStreamEnd();
    volatile uint64_t sink = sum;
    (void)sink;
    return 0;
}
