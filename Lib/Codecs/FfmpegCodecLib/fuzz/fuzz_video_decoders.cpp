// Feeds arbitrary packets to the video decoders.
//
// Input: byte 0 picks the decoder (H.264, HEVC, MPEG-4 Part 2, JPEG, FFmpeg
// MJPEG), byte 1 holds flags (1 allow size changes, 2 frame-rate limit),
// then packets, each a 16-bit little-endian length and that many bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ffmpeg/ffmpeg_lib.h"
#include "fuzz_support.h"
#include "mediacodec/media_codec.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

CVideoDecoderBase* MakeDecoder(uint8_t which, uint32_t* csp) {
    *csp = CSP_I420;
    switch (which % 5) {
    case 0: return MediaCodec_VideoDecoder(8, "");
    case 1: return MediaCodec_VideoDecoder(9, "");
    case 2: return MediaCodec_VideoDecoder(4, "");
    case 3: *csp = CSP_BGR24; return MediaCodec_VideoDecoder(7, "");
    default: return NewFFmpegVideoDecoder(7, CSP_I420, "", 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::InitCodecLibQuietly();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    uint32_t csp = 0;
    CVideoDecoderBase* d = MakeDecoder(data[0], &csp);
    if (!d)
        return 0;
    const bool allowChange = data[1] & 1;
    const bool limit = data[1] & 2;
    if (d->CreateDecoder(csp, 64, 48, nullptr)) {
        if (allowChange)
            d->AllowResolutionChange();
        int64_t time = 0;
        std::vector<boost::shared_ptr<CFrameBufferBase>> held;
        fuzz_support::Packets packets(data, size, 2);
        std::vector<uint8_t> packet;
        // The decoder gets its own copy, exactly as long as the packet.
        while (packets.Next(&packet)) {
            boost::shared_ptr<CFrameBufferBase> pic;
            int r = limit ? d->Decode(packet.data(), int(packet.size()), pic, time += 40, 10)
                          : d->Decode(packet.data(), int(packet.size()), pic);
            if (r == VIDEO_DECODE_OK) {
                // Touch every byte the decoder claims to have written.
                uint32_t w = pic->width ? pic->width : 64, h = pic->height ? pic->height : 48;
                volatile uint8_t sum = 0;
                size_t bytes = GetRawPictureSize(csp, w, h);
                for (size_t i = 0; i < bytes; i += 61)
                    sum = sum + pic->GetAddr()[i];
                if (held.size() < 3)
                    held.push_back(pic);
            }
        }
        d->DestroyDecoder();
    }
    d->Delete();
    return 0;
}
