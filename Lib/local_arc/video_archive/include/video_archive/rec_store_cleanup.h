// Cleanup of the legacy archive: actions that delete the oldest fragments
// (by bytes to free or by an age boundary) and the monitor that starts them.
//
// An action runs on a task thread of its own and shares the file and database
// managers, which guard themselves. The monitor has no lock: its calls must
// not overlap (the archive makes them under its own lock); at most one action
// runs at a time, and the destructor waits for it.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <utils/async_task.h>

#include "video_archive/rec_store.h"

#include <local_arc/database_manager.h>

namespace local_arc {
class FileManager;
}  // namespace local_arc

namespace async_sqlite {
class AsyncSqliteRecStoreCleaner;
}


class RecStoreCleanupActionBase {
public:

    RecStoreCleanupActionBase(const boost::shared_ptr<local_arc::FileManager>& fileManager,
                              const boost::shared_ptr<local_arc::DatabaseManager>& databaseManager,
                              RecStoreCallback* callback);

    typedef std::vector<local_arc::DatabaseManager::Record> Records;
    // Rows to delete; unmatched gets the substream rows whose stream had no main row in rows.
    Records FilterSubstreamRecords(const Records& rows, Records* unmatched);
    // The unmatched rows that no main row of their stream covers any more.
    Records CheckDanglingRecords(const Records& unmatched);
    // Marks, removes the files and rows, removes emptied folders, notifies.
    void CleanupRecords(const Records& rows);

protected:
    boost::shared_ptr<local_arc::FileManager> fileManager_;
    boost::shared_ptr<local_arc::DatabaseManager> databaseManager_;
    RecStoreCallback* callback_;
    // The row selection and removal shared with the storage engine's cleaners.
    boost::shared_ptr<async_sqlite::AsyncSqliteRecStoreCleaner> rows_;
};

class RecStoreSizeBasedCleanupAction : public RecStoreCleanupActionBase {
public:
    struct StepResult {
        int64_t records = 0;
        int64_t dangling = 0;
        int64_t bytes = 0;
    };

    RecStoreSizeBasedCleanupAction(const boost::shared_ptr<local_arc::FileManager>& fileManager,
                                   const boost::shared_ptr<local_arc::DatabaseManager>& databaseManager,
                                   RecStoreCallback* callback, int64_t bytes);
    void operator()();
    StepResult CleanupOperationStep(int64_t toCleanup);
    // How many leading rows form the deletion set, and the bytes counted.
    size_t FindtLastRecordInDeletionSet(Records* rows, int64_t toCleanup, int64_t* counted);

private:
    int64_t bytes_;
};

class RecStoreTimeBasedCleanupAction : public RecStoreCleanupActionBase {
public:
    RecStoreTimeBasedCleanupAction(const boost::shared_ptr<local_arc::FileManager>& fileManager,
                                   const boost::shared_ptr<local_arc::DatabaseManager>& databaseManager,
                                   RecStoreCallback* callback, int64_t boundary);
    void operator()();

private:
    int64_t boundary_;
};

class RecStoreCleanupMonitor {
public:
    RecStoreCleanupMonitor(const boost::shared_ptr<local_arc::FileManager>& fileManager,
                           const boost::shared_ptr<local_arc::DatabaseManager>& databaseManager, int64_t sizeLimit,
                           int64_t sizeToCleanup, int64_t timeLimit, RecStoreCallback* callback);
    ~RecStoreCleanupMonitor();
    RecStoreCleanupMonitor(const RecStoreCleanupMonitor&) = delete;
    RecStoreCleanupMonitor& operator=(const RecStoreCleanupMonitor&) = delete;

    void UpdateTotalSizeAndCleanupIfNeeded(int64_t addedBytes);
    void PerformCleanupAction();
    void CheckTimeLimitAndCleanupIfNeeded(int64_t timeShift);
    void ForceCleanup();

    int64_t GetCurrentSize() const { return currentSize_; }
    // Waits for a running action (tests and shutdown).
    void WaitForTask();

private:
    bool TaskRunning() const { return task_ && !task_->IsReady(); }
    void JoinFinishedTask();

    boost::shared_ptr<local_arc::FileManager> fileManager_;
    boost::shared_ptr<local_arc::DatabaseManager> databaseManager_;
    int64_t sizeLimit_;
    int64_t sizeToCleanup_;
    int64_t timeLimit_;
    int64_t currentSize_;
    boost::shared_ptr<utils::AsyncTaskResult> task_;
    RecStoreCallback* callback_;
};
