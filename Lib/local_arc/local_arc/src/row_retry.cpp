#include "local_arc/row_retry.h"

#include <algorithm>

#include <sqlite3xx/sqlite3xx.h>
#include <utils/time.h>
#include <video_archive/logging.h>

namespace local_arc {

namespace {
const long long kFirstPauseMs = 100;
const long long kLongestPauseMs = 5000;
const long long kLogPeriodMs = 60000;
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

RowRetry::RowRetry(const std::string& what) : what_(what) {}

bool RowRetry::Attempt(long long rowId, const std::function<bool()>& apply, const std::function<void()>& onFailure) {
    long long pauseMs = kFirstPauseMs;
    for (int attempt = 1;; ++attempt) {
        try {
            const bool applied = apply();
            if (degraded_.exchange(false))
                ORV_LOG_INFO(archive) << "<row_retry> the database of " << what_ << " works again";
            return applied;
        } catch (const sqlite3xx::Error& e) {
            if (!IsTransientDbError(e)) throw;
            degraded_ = true;
            if (onFailure) onFailure();
            const long long now = utils::GetMonotonicTimeInMs();
            // The first failure is the error; the tries after it only say
            // that it lasts.
            if (attempt == 1 || now - lastLogMs_ >= kLogPeriodMs) {
                lastLogMs_ = now;
                ORV_LOG(archive, attempt == 1 ? ::orvlog::Error : ::orvlog::Warning)
                    << "<row_retry> row task of fragment " << rowId << " in " << what_ << " failed (attempt "
                    << attempt << "), retrying: " << e.what();
            }
            utils::UniqueLock<utils::Mutex> lock(mutex_);
            if (stopping_ && attempt >= 3) throw;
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
