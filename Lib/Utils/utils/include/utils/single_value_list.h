// A container of at most one element, for queues where only the latest value
// matters: a put replaces the held element. Not thread-safe by itself; the
// queue in front of it guards it.
#pragma once

#include <cassert>
#include <cstddef>
#include <optional>
#include <utility>

namespace utils {

template <class T>
class single_value_list {
public:
    using value_type = T;
    using size_type = std::size_t;
    using reference = T&;
    using const_reference = const T&;

    bool empty() const { return !value_.has_value(); }
    size_type size() const { return value_.has_value() ? 1 : 0; }

    template <class U>
    void push_back(U&& v) { value_ = std::forward<U>(v); }
    template <class U>
    void push_front(U&& v) { value_ = std::forward<U>(v); }
    void pop_back() { value_.reset(); }
    void pop_front() { value_.reset(); }
    void clear() { value_.reset(); }

    T& back() {
        assert(!empty());
        return *value_;
    }
    const T& back() const {
        assert(!empty());
        return *value_;
    }
    T& front() { return back(); }
    const T& front() const { return back(); }

private:
    std::optional<T> value_;
};

}  // namespace utils
