// A picture size. Plain value.
#pragma once

#include <cstdint>

namespace cc_stream {

struct Size {
    uint32_t width = 0;
    uint32_t height = 0;
};

}  // namespace cc_stream
