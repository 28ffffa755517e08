// A credit counter for flow control: payload bytes one side may still send.
// An invalid window limits nothing. A value type; not synchronised.
#pragma once

#include <cstdint>

#include <boost/optional.hpp>

namespace kdsp {

class Window {
public:
    Window() = default;
    explicit Window(uint64_t n) : max_(n), cur_(n) {}

    // A failed change switches the window off (invalid) and returns false.
    bool Incr(uint64_t n) {
        if (!cur_) return false;
        if (*cur_ + n < *cur_ || *cur_ + n > max_) {
            cur_ = boost::none;
            return false;
        }
        *cur_ += n;
        return true;
    }
    bool Decr(uint64_t n) {
        if (!cur_) return false;
        if (*cur_ < n) {
            cur_ = boost::none;
            return false;
        }
        *cur_ -= n;
        return true;
    }
    uint64_t Get() const { return cur_ ? *cur_ : 0; }
    uint64_t Max() const { return max_; }
    bool IsValid() const { return static_cast<bool>(cur_); }
    bool IsEmpty() const { return cur_ && *cur_ == 0; }

private:
    uint64_t max_ = 0;
    boost::optional<uint64_t> cur_;
};

}  // namespace kdsp
