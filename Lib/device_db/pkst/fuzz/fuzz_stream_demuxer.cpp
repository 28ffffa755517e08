// The stream message demuxer through a subclass whose headers are a decimal
// length and ':' (a body follows) or ';' (none), fed in pieces whose sizes
// come from the input.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <string>

#include "utils/stream_message_demuxer.h"

namespace {

class LengthDemuxer : public utils::AbstractStreamMessageDemuxer {
public:
    LengthDemuxer() : AbstractStreamMessageDemuxer(8, 64) {}
    size_t bodies = 0;

protected:
    bool ProcessHeader(const unsigned char* data, unsigned long size, unsigned long* headerSize,
                       unsigned long* dataSize) override {
        unsigned long n = 0;
        for (unsigned long i = 0; i < size; ++i) {
            if (data[i] == ':' || data[i] == ';') {
                *headerSize = i + 1;
                *dataSize = data[i] == ':' ? n : 0;
                return true;
            }
            if (data[i] < '0' || data[i] > '9') {
                *headerSize = i + 1;  // skip a stray byte
                *dataSize = 0;
                return true;
            }
            n = n * 10 + (data[i] - '0');
        }
        return false;
    }
    void ProcessData(const unsigned char*, unsigned long size) override {
        if (size == 0 || size > 64) __builtin_trap();
        ++bodies;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t piece = 1 + data[0] % 17;
    LengthDemuxer d;
    for (size_t pos = 1; pos < size; pos += piece) {
        try {
            d.WriteData(data + pos, std::min(piece, size - pos));
        } catch (const utils::OverflowError&) {
            d.Reset();
        }
    }
    return 0;
}
