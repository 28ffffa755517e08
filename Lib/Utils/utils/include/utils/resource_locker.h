// Admits at most a fixed number of holders at a time (for example playbacks
// against one recorder) and tells whether it has been free for a while.
// Every operation may be called from any thread.
#pragma once

namespace utils {

class ResourceLocker {
public:
    explicit ResourceLocker(unsigned char maxHolders);  // maxHolders > 0
    ~ResourceLocker();
    ResourceLocker(const ResourceLocker&) = delete;
    ResourceLocker& operator=(const ResourceLocker&) = delete;

    // Takes one hold, waiting at most ms milliseconds for room (0: one try).
    bool TryLock(unsigned ms);
    // Releases one hold; a release with no holder does nothing.
    void Unlock();
    // True when nobody holds it and the last release lies more than ms back
    // (a locker that was never released counts as free).
    bool IsUnlocked(long long ms) const;
    // Refuses every further TryLock and wakes the waiting ones (they fail).
    // Releasing stays possible; there is no way back.
    void Disable();

private:
    struct Private;
    Private* d_;
};

}  // namespace utils
