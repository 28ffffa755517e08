// Annex-B buffers of any bytes through the HEVC picture-size reader.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "flv/hevc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<unsigned char> copy(data, data + size);  // exact bounds for the sanitizer
    unsigned w = 0, h = 0;
    if (hevc::GetPictureSizeFromBitstream(copy.data(), unsigned(copy.size()), w, h) &&
        (w == 0 || h == 0 || w > 16888 || h > 16888))
        __builtin_trap();
    return 0;
}
