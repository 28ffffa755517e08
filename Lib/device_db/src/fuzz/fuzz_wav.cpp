// ParseWavHeader over any bytes, and the WAV demuxer over any body in pieces.
#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include <device_db/http_wav.h>

#include "fuzz_handler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    http_wav::WavHeader header;
    const int length = http_wav::ParseWavHeader(data, size, &header);
    if (length > 0 && size_t(length) > size) __builtin_trap();
    fuzz::TouchingHandler handler;
    auto demuxer = http_wav::CreateaWavStreamDemuxer();
    demuxer->SetHandler(&handler);
    demuxer->audioState = 1;
    demuxer->Reinitialize();
    try {
        fuzz::FeedInPieces(data, size, [&](const uint8_t* p, size_t n) { demuxer->WriteData(p, n); });
    } catch (const std::runtime_error&) {
    }
    return 0;
}
