#include "cc_http_media/request_arguments.h"

#include <cstdint>

namespace cc_http_backend {

int64_t ArchiveRequestTimeMs(int64_t value) {
    if (value > 1281100000000LL)
        return value;
    if (value < INT64_MIN / 1000)
        return INT64_MIN;  // a nonsense time; it must not overflow
    return value * 1000;
}

int ArchiveSpeedCode(long long speed) {
    for (int code = 0; code <= 6; ++code)
        if (speed == (1LL << code))
            return code;
    return 0;
}

}  // namespace cc_http_backend
