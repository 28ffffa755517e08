// One complete response of a request: the reassembled payload bytes and the
// msgpack object parsed from them, both owned by the response's zone.
// Move-only; not synchronised (one owner at a time).
#pragma once

#include <cstdint>

#include <msgpack.hpp>

#include "kdsp/types.h"

namespace kdsp {

class Response {
public:
    Response() = default;
    // Takes h's zone.
    Response(msgpack::object_handle& h, const unsigned char* data, unsigned long size, unsigned int flags)
        : data_(data), size_(size), flags_(flags), handle_(h.get(), std::move(h.zone())) {}
    Response(Response&& o) noexcept { *this = std::move(o); }
    Response& operator=(Response&& o) noexcept {
        if (this != &o) {
            data_ = o.data_;
            size_ = o.size_;
            flags_ = o.flags_;
            handle_ = std::move(o.handle_);
            o.data_ = nullptr;
            o.size_ = 0;
            o.flags_ = 0;
            o.handle_ = msgpack::object_handle();
        }
        return *this;
    }
    Response(const Response&) = delete;
    Response& operator=(const Response&) = delete;

    // Refers into the zone: valid while the response lives.
    msgpack::object AsObject() const { return handle_.get(); }
    const unsigned char* GetData() const { return data_; }
    uint64_t GetSize() const { return size_; }
    uint32_t GetFlags() const { return flags_; }
    bool IsLast() const { return (flags_ & kFlagLast) != 0; }
    bool IsEmpty() const { return !handle_.zone(); }
    msgpack::object_handle& GetHandle() { return handle_; }

private:
    const unsigned char* data_ = nullptr;
    uint64_t size_ = 0;
    uint32_t flags_ = 0;
    msgpack::object_handle handle_;
};

}  // namespace kdsp
