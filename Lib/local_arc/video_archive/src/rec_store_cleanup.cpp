#include "video_archive/rec_store_cleanup.h"

#include <cassert>
#include <exception>

#include <boost/make_shared.hpp>
#include <local_arc/async_sqlite.h>
#include <local_arc/file_manager.h>
#include <utils/time.h>

#include "video_archive/logging.h"

namespace {

typedef local_arc::DatabaseManager::Record Record;
const unsigned kBatch = 100;

class RowCleaner : public async_sqlite::AsyncSqliteRecStoreCleaner {
public:
    using AsyncSqliteRecStoreCleaner::AsyncSqliteRecStoreCleaner;
    void Run(int64_t) override {}
};

// Every step of an action: an error is logged with what failed and ends the action.
template <class F>
auto Logged(const char* what, F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const std::exception& e) {
        ORV_LOG_ERROR(RecStore) << "Video archive cleanup error: " << what << ": " << e.what();
        throw;
    }
}

}  // namespace

RecStoreCleanupActionBase::RecStoreCleanupActionBase(const boost::shared_ptr<local_arc::FileManager>& fileManager,
                                                     const boost::shared_ptr<local_arc::DatabaseManager>& databaseManager,
                                                     RecStoreCallback* callback)
    : fileManager_(fileManager), databaseManager_(databaseManager), callback_(callback),
      rows_(boost::make_shared<RowCleaner>(fileManager, databaseManager, callback)) {}

RecStoreCleanupActionBase::Records RecStoreCleanupActionBase::FilterSubstreamRecords(const Records& rows,
                                                                                     Records* unmatched) {
    Records scratch;
    return rows_->FilterSubstreamRecords(rows, unmatched ? unmatched : &scratch);
}

RecStoreCleanupActionBase::Records RecStoreCleanupActionBase::CheckDanglingRecords(const Records& unmatched) {
    return rows_->GetOutdatedDanglingRecords(unmatched);
}

void RecStoreCleanupActionBase::CleanupRecords(const Records& rows) { rows_->CleanupRecords(rows); }

RecStoreSizeBasedCleanupAction::RecStoreSizeBasedCleanupAction(
    const boost::shared_ptr<local_arc::FileManager>& fileManager,
    const boost::shared_ptr<local_arc::DatabaseManager>& databaseManager, RecStoreCallback* callback, int64_t bytes)
    : RecStoreCleanupActionBase(fileManager, databaseManager, callback), bytes_(bytes) {}

size_t RecStoreSizeBasedCleanupAction::FindtLastRecordInDeletionSet(Records* rows, int64_t toCleanup,
                                                                   int64_t* counted) {
    assert(rows);
    int64_t sum = 0;
    size_t n = 0;
    if (toCleanup > 0)
        while (n < rows->size() && sum < toCleanup) sum += (*rows)[n++].fragmentSize;
    // One more row joins uncounted: the set always ends past the amount.
    if (n < rows->size()) ++n;
    if (counted) *counted = sum;
    return n;
}

RecStoreSizeBasedCleanupAction::StepResult RecStoreSizeBasedCleanupAction::CleanupOperationStep(int64_t toCleanup) {
    StepResult result;
    Records batch;
    Logged("select", [&] { databaseManager_->SelectFirstOfRecords(kBatch, &batch); });
    Records unmatched;
    Records candidates = FilterSubstreamRecords(batch, &unmatched);
    const size_t end = FindtLastRecordInDeletionSet(&candidates, toCleanup, &result.bytes);
    candidates.resize(end);
    Logged("delete", [&] { CleanupRecords(candidates); });
    result.records = static_cast<int64_t>(candidates.size());
    if (batch.size() == kBatch && !unmatched.empty() && candidates.size() < 50) {
        const Records dangling = Logged("dangling", [&] { return CheckDanglingRecords(unmatched); });
        Logged("delete dangling", [&] { CleanupRecords(dangling); });
        result.dangling = static_cast<int64_t>(dangling.size());
    }
    return result;
}

void RecStoreSizeBasedCleanupAction::operator()() {
    ORV_LOG_DEBUG(RecStore) << "Video archive cleanup begin!";
    StepResult total;
    int64_t remaining = bytes_;
    while (remaining >= 1) {
        ORV_LOG_DEBUG(RecStore) << "Video archive cleanup: toCleanup = " << remaining;
        const StepResult step = CleanupOperationStep(remaining);
        if (step.bytes <= 0) {
            ORV_LOG_WARNING(RecStore) << "Video archive cleanup: nothing was deleted";
            return;
        }
        total.records += step.records;
        total.dangling += step.dangling;
        total.bytes += step.bytes;
        remaining -= step.bytes;
    }
    ORV_LOG_DEBUG(RecStore) << "Video archive cleanup finished: total cleaned up size = " << total.bytes
                            << "; total records deleted = " << total.records
                            << "; dangling records deleted = " << total.dangling << "!";
}

RecStoreTimeBasedCleanupAction::RecStoreTimeBasedCleanupAction(
    const boost::shared_ptr<local_arc::FileManager>& fileManager,
    const boost::shared_ptr<local_arc::DatabaseManager>& databaseManager, RecStoreCallback* callback,
    int64_t boundary)
    : RecStoreCleanupActionBase(fileManager, databaseManager, callback), boundary_(boundary) {}

void RecStoreTimeBasedCleanupAction::operator()() {
    for (;;) {
        ORV_LOG_DEBUG(RecStore) << "Video archive cleanup: cleanup records before " << boundary_;
        Records batch;
        Logged("select", [&] { databaseManager_->SelectFirstOfRecordsBeforeTime(kBatch, boundary_, &batch); });
        Records unmatched;
        Records toDelete = FilterSubstreamRecords(batch, &unmatched);
        if (batch.size() == kBatch && !unmatched.empty() && toDelete.size() <= 50) {
            const Records dangling = Logged("dangling", [&] { return CheckDanglingRecords(unmatched); });
            toDelete.insert(toDelete.end(), dangling.begin(), dangling.end());
        }
        Logged("delete", [&] { CleanupRecords(toDelete); });
        // A full batch that frees nothing would come back unchanged: stop there.
        if (batch.size() < kBatch || toDelete.empty()) break;
    }
}

RecStoreCleanupMonitor::RecStoreCleanupMonitor(const boost::shared_ptr<local_arc::FileManager>& fileManager,
                                               const boost::shared_ptr<local_arc::DatabaseManager>& databaseManager,
                                               int64_t sizeLimit, int64_t sizeToCleanup, int64_t timeLimit,
                                               RecStoreCallback* callback)
    : fileManager_(fileManager), databaseManager_(databaseManager), sizeLimit_(sizeLimit),
      sizeToCleanup_(sizeToCleanup), timeLimit_(timeLimit), currentSize_(databaseManager->CalcTotalArchiveSize()),
      callback_(callback) {}

RecStoreCleanupMonitor::~RecStoreCleanupMonitor() {
    try {
        WaitForTask();
    } catch (...) {
        std::terminate();
    }
}

void RecStoreCleanupMonitor::WaitForTask() {
    if (task_) task_->Wait();
}

void RecStoreCleanupMonitor::JoinFinishedTask() {
    if (task_ && task_->IsReady()) {
        task_->Wait();
        task_.reset();
    }
}

void RecStoreCleanupMonitor::UpdateTotalSizeAndCleanupIfNeeded(int64_t addedBytes) {
    if (sizeLimit_ < 1) return;
    if (TaskRunning()) return;
    if (task_) {
        currentSize_ = databaseManager_->CalcTotalArchiveSize();
        JoinFinishedTask();
    } else {
        currentSize_ += addedBytes;
    }
    if (currentSize_ < sizeLimit_) return;
    ORV_LOG_DEBUG(RecStore) << "Perform cleanup action: currentSize = " << currentSize_;
    PerformCleanupAction();
}

void RecStoreCleanupMonitor::PerformCleanupAction() {
    if (sizeToCleanup_ < 1) return;
    if (task_) {
        task_->Wait();
        task_.reset();
    }
    task_ = utils::InvokeAsyncTask(
        RecStoreSizeBasedCleanupAction(fileManager_, databaseManager_, callback_, sizeToCleanup_));
}

void RecStoreCleanupMonitor::CheckTimeLimitAndCleanupIfNeeded(int64_t timeShift) {
    if (timeLimit_ < 1 || TaskRunning()) return;
    const int64_t boundary = utils::GetLocalTimeInMs() + timeShift - timeLimit_;
    JoinFinishedTask();
    task_ = utils::InvokeAsyncTask(RecStoreTimeBasedCleanupAction(fileManager_, databaseManager_, callback_, boundary));
}

void RecStoreCleanupMonitor::ForceCleanup() {
    if (!TaskRunning()) PerformCleanupAction();
}
