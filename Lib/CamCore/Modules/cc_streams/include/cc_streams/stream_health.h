// A camera's health, judged in one place: the stream information, the
// channel list, the archive's status and the desktop's list all read it, so
// they agree on its state and on why. A pure function of what the camera's
// stream saw; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace cc_stream {

// Online while a frame reached the stream within its window (monotonic
// ms): kOnlineWindowMs, or kOnlineIntervals of the camera's own measured
// picture interval when that is longer (a time-lapse camera, one whose
// encoder lowers its rate in a still scene), at most kLongestOnlineWindowMs
// (3 minutes: a camera of one picture a minute stays online). Before an
// interval is measured, kOnlineWindowMs.
const int64_t kOnlineWindowMs = 3000;
const int64_t kOnlineIntervals = 3;
const int64_t kLongestOnlineWindowMs = 180000;
// The window of a camera whose picture interval measures intervalMs (0: not
// measured yet).
int64_t OnlineWindowMs(int64_t intervalMs);
// A stream with nothing for this long is silent: the stream watch restarts
// it, and a record closes its fragment. kSilentMs, or the online window when
// that is longer.
const int64_t kSilentMs = 22000;
int64_t SilentMs(int64_t intervalMs);
// The same for the camera's health, once `pictured` (a picture came): from
// its first picture to its second nothing says how long the next one takes,
// so the window is the longest, kLongestOnlineWindowMs, for as long as the
// stream stays connected. The camera's session watches it meanwhile: it
// ends when the camera has sent nothing and answered nothing for its
// time-out, and the stream is offline then.
int64_t OnlineWindowMs(int64_t intervalMs, bool pictured);

struct StreamHealth {
    bool online = false;
    // "online", "faulty" (frames arrive but none can be kept) or "offline".
    std::string status = "offline";
    // Why it is not online or faulty, in words an administrator can act on;
    // empty while all is well.
    std::string cause;
};

struct StreamObservation {
    int64_t now = 0;        // monotonic ms
    int64_t lastFrame = 0;  // when a frame last reached the stream; 0: none yet
    bool turnedOff = false;
    bool forcedAsActive = false;
    std::string fault;        // the stream's fault: frames arrive, none can be kept
    std::string lastFailure;  // the source's last failure since it was online
    bool connected = true;    // false once the source said its stream stopped
    int64_t intervalMs = 0;   // the camera's measured picture interval; 0: none yet
    bool pictured = false;    // a picture reached the stream (sound alone does not)
};

StreamHealth JudgeHealth(const StreamObservation& seen);

}  // namespace cc_stream
