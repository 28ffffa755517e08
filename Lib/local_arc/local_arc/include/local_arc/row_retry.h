// Row tasks that the database refuses for a while (busy, locked, a full disk,
// an I/O error) are tried again rather than lost: both archive kinds write
// their rows on one queue thread through this.
//
// Attempt runs on the queue thread only; Stop may be called from any thread
// and wakes a waiting Attempt. After Stop, a task that keeps failing gives up
// after its third attempt, so that the archive can close (recovery finishes
// what its row did not record at the next start); a failure that the
// archive mended (its database opened again at its path) never gives it up:
// the task is tried in what was mended first.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include <utils/condition_variable.h>
#include <utils/mutex.h>

namespace sqlite3xx {
class Error;
}

namespace local_arc {

// Whether a failed statement may succeed later without anything changing in the archive.
bool IsTransientDbError(const sqlite3xx::Error& e);

class RowRetry {
public:
    // what names the archive in log lines.
    explicit RowRetry(const std::string& what);

    // Runs apply until it returns or throws anything but a transient database
    // error; waits 100 ms before the second attempt, twice as long before each
    // next one, at most 5 s. A failure is said once (then once a minute), a
    // lock another connection holds only once it has lasted 2 s. onFailure runs after each transient failure,
    // before the wait, and returns whether it mended the cause: the next
    // attempt then runs at once (once in a row: a cause mended again at once
    // waits as any). Returns what apply returned, or false for a task given
    // up after Stop, with an error line that names its cause and mend.
    bool Attempt(long long rowId, const std::function<bool()>& apply, const std::function<bool()>& onFailure = {});
    void Stop();
    // true from a transient failure until the next success.
    bool Degraded() const { return degraded_; }

private:
    std::string what_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> degraded_{false};
    std::atomic<bool> said_{false};  // a failure was logged since the last success
    utils::Mutex mutex_;
    utils::ConditionVariable cond_;
    long long lastLogMs_ = 0;
};

}  // namespace local_arc
