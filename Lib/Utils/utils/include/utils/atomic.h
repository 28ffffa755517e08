// A 32-bit integer read and written atomically: the start, cancel and ready
// flags that threads share (non-zero means set).
#pragma once

#include <atomic>
#include <cstdint>

namespace utils {

using AtomicInt = std::atomic<int32_t>;

}  // namespace utils
