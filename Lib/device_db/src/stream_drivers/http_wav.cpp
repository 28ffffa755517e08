#include "device_db/http_wav.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "utils/time.h"

namespace http_wav {

namespace {

uint32_t ReadLe32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Offset of the chunk named id, from offset 12 on: -1 when the bytes cannot
// be a WAVE header, 0 when the chunk is not within them (yet).
int64_t FindChunk(const unsigned char* data, uint64_t size, const char* id) {
    uint64_t pos = 12;
    while (std::memcmp(data + pos, id, 4) != 0) {
        const int32_t chunk = static_cast<int32_t>(ReadLe32(data + pos + 4));
        if (chunk < 0) return -1;
        pos += uint64_t(chunk) + 8;
        // The peer's chunk size: compared as remaining >= needed, in 64 bits.
        if (pos > size || size - pos < 8) return 0;
    }
    return static_cast<int64_t>(pos);
}

constexpr unsigned long kWavHeaderCapacity = 512 * 1024;

class WavStreamDemuxer : public http_base::AbstractMediaStreamDemuxer {
public:
    WavStreamDemuxer() { SetMaxHeaderSize(kWavHeaderCapacity); }

protected:
    bool ProcessHeader(const unsigned char* data, unsigned long size, unsigned long* headerSize,
                       unsigned long* dataSize) override {
        *dataSize = 0;
        if (headerExpected_) {
            const int length = ParseWavHeader(data, size, &header_);
            if (length == 0) return false;
            if (length < 0) throw std::runtime_error("failed to parse WAV header");
            if (!ValidateWavHeader(header_)) throw std::runtime_error("WAV header validation failed");
            if (header_.bitsPerSample != 16)
                throw std::runtime_error("unsupported sample format: " + std::to_string(header_.bitsPerSample) +
                                         " bps");
            if (!announced_) {
                audioParams = cc_stream::AudioParams(500, uint32_t(header_.sampleRate), uint32_t(header_.channels), 2);
                announced_ = true;
                announcedHeader_ = header_;
            } else if (header_.sampleRate != announcedHeader_.sampleRate ||
                       header_.channels != announcedHeader_.channels) {
                // The handler was told one format; samples of another would play as noise.
                throw std::runtime_error("WAV format changed: " + std::to_string(header_.sampleRate) + " Hz, " +
                                         std::to_string(header_.channels) + " channels instead of " +
                                         std::to_string(announcedHeader_.sampleRate) + " Hz, " +
                                         std::to_string(announcedHeader_.channels) + " channels");
            }
            headerExpected_ = false;
            *headerSize = static_cast<unsigned long>(length);
            return true;
        }
        const unsigned long align = static_cast<unsigned long>(header_.blockAlign);
        if (size < align) return false;
        const unsigned long length = size - size % align;
        if (!WriteAudioFrame(data, length, utils::GetLocalTimeInMs()))
            throw std::runtime_error("Failed to write audio data!");
        *headerSize = length;
        return true;
    }

    void ProcessData(const unsigned char*, unsigned long) override {}

    void OnReinitialize() override {
        headerExpected_ = true;
        // A new Start announces the format again (the base sets audioState 1).
        if (audioState == 1) announced_ = false;
    }

private:
    bool headerExpected_ = true;
    bool announced_ = false;
    WavHeader header_{};
    WavHeader announcedHeader_{};
};

}  // namespace

int ParseWavHeader(const void* data, unsigned long size, WavHeader* header) {
    const unsigned char* d = static_cast<const unsigned char*>(data);
    if (size < 12) return 0;
    if (std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WAVE", 4) != 0) return -1;
    if (size < 20) return 0;
    const int64_t dataChunk = FindChunk(d, size, "data");
    if (dataChunk <= 0) return static_cast<int>(dataChunk);
    const int64_t fmt = FindChunk(d, size, "fmt ");
    if (fmt <= 0) return static_cast<int>(fmt);
    if (size - uint64_t(fmt) < 24 || ReadLe32(d + fmt + 4) < 16) return -1;
    std::memcpy(header, d + fmt + 8, sizeof(WavHeader));
    const int64_t length = dataChunk + 8;
    return length > 0x7FFFFFFF ? -1 : static_cast<int>(length);
}

bool ValidateWavHeader(const WavHeader& h) {
    const int bits = static_cast<int16_t>(h.bitsPerSample);
    return h.audioFormat == 1 && h.channels > 0 && h.sampleRate > 0 && bits >= 8 &&
           h.blockAlign == (bits / 8) * h.channels;
}

boost::shared_ptr<http_base::AbstractMediaStreamDemuxer> CreateaWavStreamDemuxer() {
    return boost::shared_ptr<http_base::AbstractMediaStreamDemuxer>(new WavStreamDemuxer);
}

}  // namespace http_wav
