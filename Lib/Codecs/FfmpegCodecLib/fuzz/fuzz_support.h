// What the fuzz targets share: the library set up quietly, and the packet
// framing of their input.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mediacodec/media_codec.h"

namespace fuzz_support {

inline void InitCodecLibQuietly() {
    MediaCodec_SetFfmpegLogLevel("quiet");
    MediaCodec_Create(nullptr);
}

// Packets from pos on, each a 16-bit little-endian length and that many
// bytes; the last one is cut to what is left. Each comes out as its own
// copy, exactly as long as the packet.
class Packets {
public:
    Packets(const uint8_t* data, size_t size, size_t pos) : data_(data), size_(size), pos_(pos) {}
    bool Next(std::vector<uint8_t>* packet) {
        if (pos_ + 2 > size_)
            return false;
        size_t len = data_[pos_] | (size_t(data_[pos_ + 1]) << 8);
        pos_ += 2;
        len = std::min(len, size_ - pos_);
        // A fresh allocation each time, so that a read past the end is caught.
        *packet = std::vector<uint8_t>(data_ + pos_, data_ + pos_ + len);
        pos_ += len;
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_;
};

}  // namespace fuzz_support
