// SMT cameras: H.264 video, G.711 µ-law audio and motion notifications as
// frames with a 20-byte vendor header ("3297", header length 20, frame type,
// time, payload length) in the body of an HTTP GET. The driver builds the
// camera's stream URLs from the configured host; it is smt::Protocol
// (stream_drivers.h).
#pragma once

#include <cstdint>

#include "device_db/http_base.h"

namespace smt {

constexpr unsigned long kFrameHeaderSize = 20;
constexpr unsigned long kVideoPayloadCapacity = 1048576;
constexpr unsigned long kAudioPayloadCapacity = 1024;

// Frame types 1 (key) and 2 are video, 5 audio, 6 motion; others are
// skipped. A header without "3297" and length 20 ends the attempt with
// "Failed to parse SMT frame header"; a payload above the capacity with the
// splitter's overflow error.
class MediaStreamDemuxer : public http_base::AbstractMediaStreamDemuxer {
public:
    explicit MediaStreamDemuxer(unsigned long maxPayload);
    // The time of the last header read: S × 1000 + milliseconds.
    int64_t FrameTimeMs() const;

protected:
    bool ProcessHeader(const unsigned char* data, unsigned long size, unsigned long* headerSize,
                       unsigned long* dataSize) override;
    void ProcessData(const unsigned char* data, unsigned long size) override;
    void OnReinitialize() override {}

private:
    unsigned char header_[kFrameHeaderSize] = {};
};

}  // namespace smt
