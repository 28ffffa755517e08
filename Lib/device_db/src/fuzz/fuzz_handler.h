// A handler that touches every byte it is given (so the sanitizer sees a
// read past a frame) and keeps nothing.
#pragma once

#include <device_db/media.h>

namespace fuzz {

class TouchingHandler : public device_db::media::Handler {
public:
    void SetStreamParams(const device_db::media::StreamParams&) override {}
    void WriteMedia(const device_db::media::Packet& p) override {
        for (uint64_t i = 0; i < p.size; ++i) sum += p.data[i];
    }
    void NotifyError(const device_db::media::SourceError&) override {}
    unsigned sum = 0;
};

// The input's first byte chooses the piece size of the feed.
template <class Feed>
void FeedInPieces(const uint8_t* data, size_t size, Feed feed) {
    if (size == 0) return;
    const size_t step = 1 + data[0] % 64;
    ++data;
    --size;
    for (size_t at = 0; at < size; at += step) feed(data + at, std::min(step, size - at));
}

}  // namespace fuzz
