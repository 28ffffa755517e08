// The alarm attach stream, cut into two feeds at a point the input chooses.
#include <cstddef>
#include <cstdint>

#include "dhsdk/dhsdk_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t cut = data[0] % size;
    unsigned items = 0;
    dhsdk::AttachReader reader([&](const dhsdk::AttachReader::Item& item) {
        if (item.index < 0 || item.index > dhsdk::AttachReader::kMaxIndex) __builtin_trap();
        items += dhsdk::AlarmCommandOfCode(item.code) != 0;
    });
    const char* text = reinterpret_cast<const char*>(data) + 1;
    reader.Feed(text, cut);
    reader.Feed(text + cut, size - 1 - cut);
    return 0;
}
