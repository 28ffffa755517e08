// The one thread on which every network source's reopen timers run, and the
// cap on the sessions being opened at once.
//
// A source whose camera cannot be reached holds no thread of its own while
// it waits: its next try is an entry here. A try that opens a session takes
// one of the open slots first (a try whose time has come while every slot is
// taken waits its turn, in order) and gives it back once the session has
// delivered its first frame or ended, so 10,000 cameras behind a dead
// address never have more than kOpenSlots session threads between them.
//
// Threading: Schedule, TryTakeSlot, ReleaseSlot and Cancel may be called
// from any thread. Tasks run one at a time on the scheduler's thread, with
// no lock of the scheduler held. Cancel from another thread than the
// scheduler's returns once the task is neither queued nor running; from a
// task itself it only drops the entry. A task must not block for long: it
// holds up every other source's try.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace device_db {
namespace media {

class ReopenScheduler {
public:
    using Id = uint64_t;
    using Task = std::function<void()>;
    static const int kOpenSlots = 64;

    // The process's scheduler (its thread starts with the first entry).
    static ReopenScheduler& Shared();

    explicit ReopenScheduler(int openSlots = kOpenSlots);
    ~ReopenScheduler();
    ReopenScheduler(const ReopenScheduler&) = delete;
    ReopenScheduler& operator=(const ReopenScheduler&) = delete;

    // Runs task on the scheduler's thread after delayMs; with needsSlot, only
    // once an open slot is free, which the task then holds (and gives back
    // with ReleaseSlot). Never 0.
    Id Schedule(int64_t delayMs, bool needsSlot, Task task);
    // Drops the entry; see the threading note for a task that runs.
    void Cancel(Id id);
    // An open slot for an open made on the caller's thread; false when none
    // is free (or sources wait for one already).
    bool TryTakeSlot();
    void ReleaseSlot();

    int SlotsInUse() const;
    size_t Pending() const;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

}  // namespace media
}  // namespace device_db
