// The MJPEG demuxer over any body in pieces of any size: errors are
// exceptions, never a read outside the bytes or a spin.
#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include <device_db/mjpeg.h>

#include "fuzz_handler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::TouchingHandler handler;
    mjpeg::MediaStreamDemuxer demuxer(4096);
    demuxer.SetHandler(&handler);
    demuxer.videoState = 1;
    demuxer.Reinitialize();
    try {
        fuzz::FeedInPieces(data, size, [&](const uint8_t* p, size_t n) { demuxer.WriteData(p, n); });
    } catch (const std::runtime_error&) {
    }
    return 0;
}
