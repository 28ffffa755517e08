// Request arguments of the media routes that are not plain numbers.
#pragma once

#include <cstdint>

namespace cc_http_backend {

// An archive time argument in either unit: up to 1281100000000 it counts
// seconds and is multiplied by 1000, above that it is milliseconds already.
// Each handler says which values it applies the rule to.
int64_t ArchiveRequestTimeMs(int64_t value);

// The "speed" argument of archive playback: 1, 2, 4 ... 64 are kept, anything
// else plays at 1. Returns the speed code of the player (0 normal, 1 to 6 for
// 2 to 64).
int ArchiveSpeedCode(long long speed);

}  // namespace cc_http_backend
