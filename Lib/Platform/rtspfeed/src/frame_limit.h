// The largest video frame a live session takes. It starts at the size its
// owner asked for and, when the owner gave a cap above that, grows with what
// the camera sends, up to the cap: a frame larger than the size is taken
// (its bytes are whole in memory once its size is known, so nothing is
// held for it beforehand) and the size grows past it. Frames above the cap
// are dropped.
//
// Threading: none; the session's reader thread owns it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace rtspfeed {

class FrameLimit {
public:
    FrameLimit(uint32_t size, uint32_t cap) : size_(size), cap_(std::max(size, cap)) {}

    uint32_t Size() const { return size_; }
    uint32_t Cap() const { return cap_; }
    bool Takes(size_t bytes) const { return bytes <= size_; }

    // A frame of `bytes`, more than Size: true when the size grew to take
    // it. A key frame of a camera varies from one to the next: the size
    // grows to half as much again as the frame, or to twice what it was,
    // whichever is more, so that it grows a few times at most.
    bool Grow(size_t bytes) {
        if (bytes <= size_ || bytes > cap_) return false;
        const uint64_t wanted = std::max<uint64_t>(uint64_t(bytes) + bytes / 2, 2 * uint64_t(size_));
        size_ = uint32_t(std::min<uint64_t>(wanted, cap_));
        return true;
    }

private:
    uint32_t size_;
    const uint32_t cap_;
};

}  // namespace rtspfeed
