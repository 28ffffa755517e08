#include "cc_streams/stream_health.h"

namespace cc_stream {

StreamHealth JudgeHealth(const StreamObservation& seen) {
    StreamHealth h;
    if (seen.turnedOff) {
        h.cause = "the camera is turned off";
        return h;
    }
    const bool fresh = seen.lastFrame != 0 && seen.now - seen.lastFrame <= kOnlineWindowMs;
    if ((fresh && seen.connected) || seen.forcedAsActive) {
        h.online = true;
        h.status = seen.fault.empty() ? "online" : "faulty";
        h.cause = seen.fault;
        return h;
    }
    // The source's own words come first: they say what mends it.
    if (!seen.lastFailure.empty())
        h.cause = seen.lastFailure;
    else if (!seen.fault.empty())
        h.cause = seen.fault;
    // Before its first frame and any failure it is being connected: no cause yet.
    else if (fresh)
        h.cause = "the camera's stream stopped";
    else if (seen.lastFrame != 0)
        h.cause = "no picture has arrived from the camera in the last " + std::to_string(kOnlineWindowMs / 1000) + " s";
    return h;
}

}  // namespace cc_stream
