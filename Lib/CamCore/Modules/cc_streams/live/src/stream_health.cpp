#include "cc_streams/stream_health.h"

#include <algorithm>

namespace cc_stream {

int64_t OnlineWindowMs(int64_t intervalMs) {
    if (intervalMs <= 0) return kOnlineWindowMs;
    return std::max(kOnlineWindowMs, std::min(kLongestOnlineWindowMs, kOnlineIntervals * std::min(intervalMs, kLongestOnlineWindowMs)));
}

int64_t SilentMs(int64_t intervalMs) { return std::max(kSilentMs, OnlineWindowMs(intervalMs)); }
int64_t OnlineWindowMs(int64_t intervalMs, bool pictured) {
    return intervalMs <= 0 && pictured ? kLongestOnlineWindowMs : OnlineWindowMs(intervalMs);
}

StreamHealth JudgeHealth(const StreamObservation& seen) {
    StreamHealth h;
    const int64_t window = OnlineWindowMs(seen.intervalMs, seen.pictured);
    if (seen.turnedOff) {
        h.cause = "the camera is turned off";
        return h;
    }
    const bool fresh = seen.lastFrame != 0 && seen.now - seen.lastFrame <= window;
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
        h.cause = "no picture has arrived from the camera in the last " + std::to_string(window / 1000) + " s";
    return h;
}

}  // namespace cc_stream
