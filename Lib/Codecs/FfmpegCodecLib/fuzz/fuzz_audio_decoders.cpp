// Feeds arbitrary packets to the audio decoders.
//
// Input: byte 0 picks the codec type, byte 1 holds the channel count (bits
// 0-1), a small output buffer (bit 2) and the sample-rate index (bits 4-7),
// byte 2 the length of the configuration bytes that follow, then packets,
// each a 16-bit little-endian length and that many bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "mediacodec/media_codec.h"

namespace {
const int kTypes[] = {0, 1, 3, 4, 5, 6, 7, 8, 100, 101, 102, 103, 104, 501};
const int kRates[] = {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 96000, 7350, 1, 0, 8000, 16000, 44100, 48000};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::InitCodecLibQuietly();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    CAudioDecoderBase* d = MediaCodec_AudioDecoder(kTypes[data[0] % 14]);
    if (!d)
        return 0;
    int channels = data[1] & 3;
    bool smallOut = data[1] & 4;
    int rate = kRates[data[1] >> 4];
    size_t pos = 3;
    size_t extraLen = std::min<size_t>(data[2], size - pos);
    std::vector<uint8_t> extra(data + pos, data + pos + extraLen);
    pos += extraLen;
    int format = 0;
    if (d->CreateDecoder(channels, rate, format, extra.empty() ? nullptr : extra.data(), uint32_t(extra.size()))) {
        std::vector<int16_t> out(d->GetMinOutBufLen() / 2);
        uint32_t capacity = smallOut ? 1000 : d->GetMinOutBufLen();
        fuzz_support::Packets packets(data, size, pos);
        std::vector<uint8_t> packet;
        while (packets.Next(&packet)) {
            uint32_t consumed = 0, produced = 0;
            if (d->Decode(packet.empty() ? nullptr : packet.data(), uint32_t(packet.size()), out.data(), capacity,
                          consumed, produced) == 0) {
                if (produced > capacity || consumed > packet.size())
                    __builtin_trap();
                volatile uint8_t sum = 0;
                const auto* bytes = reinterpret_cast<const uint8_t*>(out.data());
                for (uint32_t i = 0; i < produced; i += 37)
                    sum = sum + bytes[i];
            }
        }
        d->DestroyDecoder();
    }
    d->Delete();
    return 0;
}
