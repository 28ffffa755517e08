// One PTZ command, as the cloud viewers, the HTTP route and the facade give
// it to a camera's PTZ command thread. Copied by value into queues.
#pragma once

#include <cstdint>

#include "utils/entity_id.h"

// Move codes: 0 left, 1 right, 2 up, 3 down, 4 home; any other value (-1 by
// convention) moves nothing, so the command can still zoom.
struct REQUEST_PTZ_CONTROL {
    utils::StreamId stream;
    int32_t move = -1;
    int32_t zoom = 0;  // a step: negative zooms out, 0 nothing, positive in
};
