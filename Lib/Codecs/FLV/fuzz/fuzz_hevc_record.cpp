// Parameter sets of any bytes into one record (byte 0 splits the input into
// up to three units), then the record serialised into exactly its room.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "flv/hevc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    size_t cut1 = 1 + (size - 1) * (data[0] & 0x0F) / 16, cut2 = cut1 + (size - cut1) * (data[0] >> 4) / 16;
    const uint8_t* units[3] = {data + 1, data + cut1, data + cut2};
    unsigned sizes[3] = {unsigned(cut1 - 1), unsigned(cut2 - cut1), unsigned(size - cut2)};
    hevc::HEVCDecoderConfigurationRecord rec;
    for (int i = 0; i < 3; ++i)
        rec.Parse(units[i], sizes[i]);
    rec.PrepareForRecording();
    unsigned total = hevc::HEVCDecoderConfigurationRecord::SerialisedSize(sizes[0], sizes[1], sizes[2]);
    std::vector<unsigned char> out(total);
    if (rec.Write(out.data(), total, units[0], sizes[0], units[1], sizes[1], units[2], sizes[2]) != total)
        __builtin_trap();
    return 0;
}
