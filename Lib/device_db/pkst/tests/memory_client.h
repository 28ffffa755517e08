// A cancellable client over bytes in memory, for the codec's tests and fuzz
// targets: reads come from `in` in pieces of at most `chunk` bytes; writes go
// to `out`, up to sendLimit bytes in all. largestAhead is the most by which a read
// asked for more than the bytes already taken.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "utils/cancellable_client.h"

class MemoryClient : public utils::AbstractCancellableClient {
public:
    explicit MemoryClient(std::string in = {}, size_t chunk = 7) : in_(std::move(in)), chunk_(chunk) {}
    Error_t Connect(const std::string&, const std::string&, int) override { return ErrNone; }
    Error_t Sleep(int) override { return ErrNone; }
    Error_t Close() override { return ErrNone; }
    void Reset() override {}
    Error_t Cancel() override { return ErrNone; }
    Error_t Recv(void* buffer, size_t size, size_t* received, int) override {
        largestAhead = std::max(largestAhead, size > pos_ ? size - pos_ : 0);
        *received = std::min({size, chunk_, in_.size() - pos_});
        if (*received == 0) return ErrEndOfStream;
        std::memcpy(buffer, in_.data() + pos_, *received);
        pos_ += *received;
        return ErrNone;
    }
    Error_t Send(const void* buffer, size_t size, size_t* sent, int) override {
        if (out.size() + size > sendLimit) size = sendLimit - out.size();
        out.append(static_cast<const char*>(buffer), size);
        *sent = size;
        return size ? ErrNone : ErrFailed;
    }
    size_t Left() const { return in_.size() - pos_; }
    std::string out;
    size_t sendLimit = SIZE_MAX;
    size_t largestAhead = 0;

private:
    std::string in_;
    size_t chunk_;
    size_t pos_ = 0;
};
