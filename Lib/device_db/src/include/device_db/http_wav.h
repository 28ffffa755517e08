// WAV audio over HTTP: a camera's microphone served as an endless WAV file
// (a RIFF WAVE header, then 16-bit PCM samples). The MJPEG driver uses this
// demuxer for a stream's separate audio URL; it has no scheme of its own.
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "device_db/http_base.h"

namespace http_wav {

// The first 16 bytes of the "fmt " chunk's body, in file order.
#pragma pack(push, 1)
struct WavHeader {
    uint16_t audioFormat;  // 1 = PCM
    int16_t channels;
    int32_t sampleRate;
    uint32_t byteRate;
    int16_t blockAlign;  // bytes per sample frame
    uint16_t bitsPerSample;
};
#pragma pack(pop)

// The length of the WAV header (where the samples begin) with *header
// filled; 0 while the bytes do not hold a complete header yet; -1 when they
// cannot be a WAVE header.
int ParseWavHeader(const void* data, unsigned long size, WavHeader* header);
// PCM, channels and rate above 0, at least 8 bits, and a block alignment of
// bits / 8 × channels.
bool ValidateWavHeader(const WavHeader& header);

// Every header of every response is validated; the first one after Start
// announces 16-bit PCM at its rate and channel count, and a later one (after
// a reconnection) must announce the same format. Errors end the attempt:
// "failed to parse WAV header", "WAV header validation failed",
// "unsupported sample format: <bits> bps", "WAV format changed: ...".
boost::shared_ptr<http_base::AbstractMediaStreamDemuxer> CreateaWavStreamDemuxer();

}  // namespace http_wav
