#include "local_arc/row_retry.h"

#include <algorithm>

#include <sqlite3.h>
#include <sqlite3xx/sqlite3xx.h>
#include <utils/time.h>
#include <video_archive/logging.h>

namespace local_arc {

namespace {
const long long kFirstPauseMs = 100;
const long long kLongestPauseMs = 5000;
const long long kLogPeriodMs = 60000;
// A lock another connection holds for a moment (a read of the same database,
// the server's own among them, holds the writer back until it ends) is said
// only once it has lasted this long.
const long long kLockSaidAfterMs = 2000;
}  // namespace

bool IsTransientDbError(const sqlite3xx::Error& e) {
    switch (e.GetErrorCode() & 0xff) {
    case 5:   // busy
    case 6:   // locked
    case 7:   // out of memory
    case 8:   // read only
    case 10:  // I/O error
    case 13:  // full
    case 14:  // cannot open
    case 15:  // lock protocol
        return true;
    default:
        return false;
    }
}

namespace {

// What mends a database error that lasts, for its line.
const char* DbMend(const sqlite3xx::Error& e) {
    if (e.GetExtErrorCode() == SQLITE_READONLY_DBMOVED)
        return "check that the archive folder and its archive.db are there, where the server looks for them";
    switch (e.GetErrorCode() & 0xff) {
    case 5:
    case 6: return "another program holds the database: stop it";
    case 8: return "let the server write the database (its disk read-write, the file the server's user's)";
    case 10: return "check the disk (the kernel's log, dmesg, names its errors)";
    case 13: return "free space on that disk";
    case 14: return "check that the archive folder is there and the server's user may write in it";
    default: return "";
    }
}

}  // namespace

RowRetry::RowRetry(const std::string& what) : what_(what) {}

bool RowRetry::Attempt(long long rowId, const std::function<bool()>& apply, const std::function<bool()>& onFailure) {
    long long pauseMs = kFirstPauseMs;
    bool errorSaid = false;
    bool mendedLast = false;
    long long firstFailureMs = -1;
    for (int attempt = 1;; ++attempt) {
        try {
            const bool applied = apply();
            if (degraded_.exchange(false) && said_.exchange(false))
                ORV_LOG_INFO(archive) << "the database of " << what_ << " works again";
            return applied;
        } catch (const sqlite3xx::Error& e) {
            if (!IsTransientDbError(e)) throw;
            degraded_ = true;
            // A database file removed or moved under the open connection:
            // onFailure has opened it again at its path, and this failure was
            // the old file's. The next try writes there at once, even as the
            // archive closes; nothing to act on, unless it lasts (a failure
            // mended again at once waits and gives up as any).
            const bool mended = onFailure && onFailure();
            const bool retryNow = mended && !mendedLast;
            mendedLast = mended;
            const long long now = utils::GetMonotonicTimeInMs();
            if (firstFailureMs < 0) firstFailureMs = now;
            const int code = e.GetErrorCode() & 0xff;
            const bool briefLock = (code == 5 || code == 6) && now - firstFailureMs < kLockSaidAfterMs;
            if (retryNow) {
                ORV_LOG(archive, ::orvlog::Debug) << "<row_retry> row task of fragment " << rowId << " in " << what_
                                                  << " (attempt " << attempt << "): the database file was moved, "
                                                     "removed or replaced; retried in the one opened again at its path";
                continue;
            }
            if (!briefLock && (!errorSaid || now - lastLogMs_ >= kLogPeriodMs)) {
                said_ = true;
                lastLogMs_ = now;
                ORV_LOG(archive, !errorSaid ? ::orvlog::Error : ::orvlog::Warning)
                    << "row task of fragment " << rowId << " in " << what_ << " failed (attempt "
                    << attempt << "), retrying: " << e.what() << (*DbMend(e) ? "; " : "") << DbMend(e);
                errorSaid = true;
            } else {
                ORV_LOG(archive, ::orvlog::Debug) << "<row_retry> row task of fragment " << rowId << " in " << what_
                                                  << " failed again (attempt " << attempt << "): " << e.what();
            }
            utils::UniqueLock<utils::Mutex> lock(mutex_);
            if (stopping_ && attempt >= 3) {
                ORV_LOG(archive, ::orvlog::Error)
                    << "row task of fragment " << rowId << " in " << what_ << " given up as the archive closes, after "
                    << attempt << " attempts: " << e.what() << (*DbMend(e) ? "; " : "") << DbMend(e)
                    << "; the fragment is recovered from its files at the next start";
                return false;
            }
            cond_.WaitFor(lock, static_cast<int>(pauseMs));
            pauseMs = std::min(pauseMs * 2, kLongestPauseMs);
        }
    }
}

void RowRetry::Stop() {
    utils::UniqueLock<utils::Mutex> lock(mutex_);
    stopping_ = true;
    cond_.NotifyAll();
}

}  // namespace local_arc
