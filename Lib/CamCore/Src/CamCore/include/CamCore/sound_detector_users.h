// What recording needs of the sound detection: start and stop it on a
// stream, counting users, so that the event recording mode and other users
// may share one detector. The detection module implements it; a build
// without one hands recording an implementation that does nothing.
// Implementations may be called from any thread.
#pragma once

#include <utils/entity_id.h>

class SoundDetectorUsers {
public:
    virtual ~SoundDetectorUsers() = default;
    // Starts sound detection on the stream (one more user).
    virtual bool StartSoundDetector(const utils::StreamId& stream) = 0;
    // Releases one user; detection stops when none is left.
    virtual void StopSoundDetector(const utils::StreamId& stream) = 0;
};
