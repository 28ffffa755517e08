// A cancellable client over the fuzzer's bytes, handing them out in pieces
// whose sizes come from the input too.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "utils/cancellable_client.h"

class FuzzClient : public utils::AbstractCancellableClient {
public:
    FuzzClient(const uint8_t* data, size_t size) : bytes_(reinterpret_cast<const char*>(data), size) {
        piece_ = size ? 1 + data[0] % 61 : 1;
    }
    Error_t Connect(const std::string&, const std::string&, int) override { return ErrNone; }
    Error_t Sleep(int) override { return ErrNone; }
    Error_t Close() override { return ErrNone; }
    void Reset() override {}
    Error_t Cancel() override { return ErrNone; }
    Error_t Recv(void* buffer, size_t size, size_t* received, int) override {
        *received = std::min({size, piece_, bytes_.size() - pos_});
        if (*received == 0) return ErrEndOfStream;
        std::memcpy(buffer, bytes_.data() + pos_, *received);
        pos_ += *received;
        return ErrNone;
    }
    Error_t Send(const void*, size_t size, size_t* sent, int) override {
        *sent = size;
        return ErrNone;
    }

private:
    std::string bytes_;
    size_t piece_;
    size_t pos_ = 0;
};
