// The bytes of an RTSP connection that carries RTP interleaved among its
// messages: '$', a channel byte, a 16-bit length, then the packet. One recv
// fills the buffer with whatever the socket holds; Next hands out every
// complete packet or message in it and keeps the partial tail, and Look
// reads ahead of it without taking anything.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace rtspfeed {

class InterleavedBuffer {
public:
    // Left uninitialised: only the pages the largest burst reaches are ever touched.
    explicit InterleavedBuffer(size_t capacity = 256 * 1024)
        : buf_(new uint8_t[capacity]), capacity_(capacity), first_(capacity) {}

    enum Kind { kNone, kPacket, kMessage, kBad };
    struct Item {
        Kind kind = kNone;
        int channel = -1;  // packets only
        const uint8_t* data = nullptr;
        size_t size = 0;
        // Handed out for the first time (not again after a Rewind).
        bool fresh = true;
    };

    // Where the next read writes and, in *room, how much fits; Filled says
    // how much it wrote. The held tail goes to the front first only when
    // that is cheap or the room behind it runs short, so that the bytes of a
    // picture waiting for its last packets are rarely moved. The room is
    // what is left after that move: it is 0 only when the held bytes fill
    // the whole buffer. Room grown for a large picture goes back once the
    // held bytes fit the first size again: a camera's key frames come a few
    // seconds apart, and the pages of a grown buffer, which the smaller
    // pictures between them walk through, would otherwise stay resident.
    uint8_t* Space(size_t* room) {
        if (capacity_ > first_ && end_ - begin_ <= first_ / 2) Resize(first_);
        if (begin_ == end_) {
            begin_ = end_ = seen_ = 0;
        } else if (begin_ > 0 && (end_ - begin_ <= kCheapMove || capacity_ - end_ < kLowRoom)) {
            std::memmove(buf_.get(), buf_.get() + begin_, end_ - begin_);
            end_ -= begin_;
            seen_ -= std::min(seen_, begin_);
            begin_ = 0;
        }
        *room = capacity_ - end_;
        return buf_.get() + end_;
    }
    void Filled(size_t n) { end_ += n; }
    size_t Held() const { return end_ - begin_; }
    size_t Capacity() const { return capacity_; }
    // The most it has held room for.
    size_t Peak() const { return peak_; }
    void Clear() { begin_ = end_ = seen_ = 0; }
    // Room for capacity bytes (never less than held): the held bytes move.
    void Grow(size_t capacity) {
        if (capacity > capacity_) Resize(capacity);
    }

    // The next complete item, kNone when more bytes are needed, kBad when a
    // message cannot be one (its head fills half the buffer without ending).
    // An item's bytes stay valid until the next call of Space or Grow.
    Item Next() {
        size_t next = begin_;
        Item it = At(&next);
        if (it.kind != kNone) {
            it.fresh = next > seen_;
            seen_ = std::max(seen_, next);
        }
        begin_ = next;
        return it;
    }
    // The items after those handed out, without taking them: *cursor starts
    // at Cursor() and moves past each one. kNone once the held bytes end.
    size_t Cursor() const { return begin_; }
    Item Look(size_t* cursor) const { return At(cursor); }
    // Hands the items from cursor on out again (cursor from Cursor()), or
    // from a packet handed out since the last Space.
    void Rewind(size_t cursor) { begin_ = cursor; }
    void Rewind(const Item& packet) { begin_ = size_t(packet.data - 4 - buf_.get()); }

private:
    // Moves the held bytes to the front of a buffer of capacity bytes.
    void Resize(size_t capacity) {
        std::unique_ptr<uint8_t[]> other(new uint8_t[capacity]);
        std::memcpy(other.get(), buf_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        seen_ -= std::min(seen_, begin_);
        begin_ = 0;
        buf_.swap(other);
        capacity_ = capacity;
        peak_ = std::max(peak_, capacity);
    }

    static constexpr size_t kCheapMove = 4096;
    static constexpr size_t kLowRoom = 65536;

    // The item at *at; *at moves past it (and past bytes that start neither
    // a packet nor a message, such as a stray line end), or to where a
    // partial item begins.
    Item At(size_t* at) const {
        Item it;
        size_t begin = *at;
        while (begin < end_ && buf_[begin] != '$' && !IsMessageStart(buf_[begin])) ++begin;
        *at = begin;
        const size_t held = end_ - begin;
        if (held == 0) return it;
        const uint8_t* p = buf_.get() + begin;
        if (p[0] == '$') {
            if (held < 4) return it;
            const size_t len = (size_t(p[2]) << 8) | p[3];
            if (held < 4 + len) return it;
            it.kind = kPacket;
            it.channel = p[1];
            it.data = p + 4;
            it.size = len;
            *at = begin + 4 + len;
            return it;
        }
        size_t head = 0;
        for (size_t i = 0; i + 1 < held; ++i) {
            if (p[i] != '\n') continue;
            if (p[i + 1] == '\n') { head = i + 2; break; }
            if (p[i + 1] == '\r' && i + 2 < held && p[i + 2] == '\n') { head = i + 3; break; }
        }
        if (head == 0) {
            if (held > capacity_ / 2) it.kind = kBad;
            return it;
        }
        const size_t body = ContentLength(p, head);
        if (body > capacity_ / 2) {
            it.kind = kBad;
            return it;
        }
        if (held < head + body) return it;
        it.kind = kMessage;
        it.data = p;
        it.size = head + body;
        *at = begin + head + body;
        return it;
    }

    // Replies begin "RTSP/", a server's own requests with a method in capitals.
    static bool IsMessageStart(uint8_t c) { return c >= 'A' && c <= 'Z'; }

    static size_t ContentLength(const uint8_t* p, size_t head) {
        static const char kName[] = "content-length:";
        const size_t n = sizeof(kName) - 1;
        for (size_t i = 0; i + n < head; ++i) {
            if (i > 0 && p[i - 1] != '\n') continue;
            size_t k = 0;
            while (k < n && (p[i + k] | 0x20) == uint8_t(kName[k] | 0x20)) ++k;
            if (k != n) continue;
            size_t j = i + n;
            while (j < head && (p[j] == ' ' || p[j] == '\t')) ++j;
            size_t v = 0;
            for (; j < head && p[j] >= '0' && p[j] <= '9' && v < (size_t(1) << 30); ++j) v = v * 10 + (p[j] - '0');
            return v;
        }
        return 0;
    }

    std::unique_ptr<uint8_t[]> buf_;
    size_t capacity_;
    const size_t first_;  // the size it was made with
    size_t peak_ = first_;
    size_t begin_ = 0, end_ = 0;
    size_t seen_ = 0;  // where the items handed out so far end
};

}  // namespace rtspfeed
