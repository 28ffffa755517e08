// The SMT frame demuxer over any stream in pieces, and the Microdigital
// part reader over any part.
#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include <device_db/microdigital.h>
#include <device_db/smt.h>

#include "fuzz_handler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::TouchingHandler handler;
    smt::MediaStreamDemuxer demuxer(smt::kAudioPayloadCapacity);
    demuxer.SetHandler(&handler);
    demuxer.videoState = 1;
    demuxer.audioState = 1;
    demuxer.Reinitialize();
    try {
        fuzz::FeedInPieces(data, size, [&](const uint8_t* p, size_t n) { demuxer.WriteData(p, n); });
    } catch (const std::runtime_error&) {
    }
    static device_db::media::SourceSettings settings = [] {
        device_db::media::SourceSettings s;
        s.url = "microdigital://127.0.0.1/?stream=1&di2md=1";
        return s;
    }();
    static microdigital::MediaSource source(settings);
    source.ProcessFrame(&handler, size ? data : nullptr, size);
    return 0;
}
