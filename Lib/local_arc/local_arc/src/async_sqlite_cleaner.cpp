#include <map>
#include <set>

#include <sqlite3.h>
#include <sqlite3xx/sqlite3xx.h>
#include <utils/file.h>
#include <utils/log_limit.h>
#include <utils/time.h>
#include <video_archive/logging.h>

#include "local_arc/async_sqlite.h"

namespace async_sqlite {
namespace {

#define CL_LOG(severity) ORV_LOG(archive, ::orvlog::severity) << "<async_sqlite_cleaner> Run: "

const unsigned kBatch = 100;

// A clean-up that fails (an archive folder unwritable for a while) fails at
// every pass: a line a minute for each cause, with the count held back.
utils::LogLimits& CleanupLogs() {
    static utils::LogLimits* logs = new utils::LogLimits;  // outlives the archives of static lifetime
    return *logs;
}

void LogCleanupError(const std::exception& e) {
    uint64_t held = 0;
    if (CleanupLogs().Allow(e.what(), &held)) CL_LOG(Error) << "cleanup error: " << e.what() << utils::LogRepeats(held);
}

}  // namespace

AsyncSqliteRecStoreCleaner::AsyncSqliteRecStoreCleaner(const AsyncSqliteRecStore* archive)
    : databaseManager_(archive->GetDatabaseManager()), fileManager_(archive->GetFileManager()),
      callback_(archive->GetSettings().archiveCallback) {}

AsyncSqliteRecStoreCleaner::AsyncSqliteRecStoreCleaner(const boost::shared_ptr<local_arc::FileManager>& fileManager,
                                                       const boost::shared_ptr<local_arc::DatabaseManager>& databaseManager,
                                                       RecStoreCallback* callback)
    : databaseManager_(databaseManager), fileManager_(fileManager), callback_(callback) {}

void AsyncSqliteRecStoreCleaner::CleanupRecords(const std::vector<Record>& records) {
    // Marked first: a crash in between leaves rows the start-up repair finishes removing.
    for (size_t freed = 0; !records.empty();) {
        try {
            databaseManager_->MarkRecordsToDelete(records);
            break;
        } catch (const sqlite3xx::Error& e) {
            if (e.GetErrorCode() != SQLITE_FULL || freed == records.size()) throw;
            // The database cannot grow, or write its journal, on a full disk
            // (SQLite then rolls the marks back, at a statement or at the
            // commit): the frames of the batch's oldest fragments make the
            // room for them, one at a time, as recorders may take some of it.
            CL_LOG(Warning) << "the disk is full (" << e.what() << "), freeing fragment " << records[freed].id
                            << " first";
            fileManager_->RemoveFile(records[freed].id, local_arc::FragmentFileNameBuilder);
            ++freed;
        }
    }
    std::set<std::string> folders;
    for (const Record& row : records) {
        folders.insert(fileManager_->GetFileDir(row.id));
        fileManager_->RemoveFile(row.id, local_arc::FragmentFileNameBuilder);
        fileManager_->RemoveFile(row.id, local_arc::FragmentIndexFileNameBuilder);
        fileManager_->RemoveFile(row.id, local_arc::FragmentDataFileNameBuilder);
        fileManager_->RemoveFile(row.id, local_arc::CurrentFragmentFileNameBuilder);
        databaseManager_->DeleteRecord(row);
    }
    for (const std::string& folder : folders) utils::Remove(folder);
    if (callback_) callback_->OnArchiveCleanup(utils::GetLocalTimeInMs());
}

std::vector<Record> AsyncSqliteRecStoreCleaner::FilterSubstreamRecords(const std::vector<Record>& batch,
                                                                       std::vector<Record>* leftovers) {
    leftovers->clear();
    std::vector<Record> result;
    std::vector<Record> aside;
    std::map<int32_t, int64_t> maxEnd;
    for (const Record& row : batch) {
        if (row.streamCount == 1) {
            result.push_back(row);
        } else if (row.quality == 0) {
            result.push_back(row);
            int64_t& end = maxEnd[row.streamId];
            end = std::max(end, row.endTime);
        } else {
            aside.push_back(row);
        }
    }
    for (const Record& row : aside) {
        std::map<int32_t, int64_t>::const_iterator it = maxEnd.find(row.streamId);
        if (it == maxEnd.end()) leftovers->push_back(row);
        else if (row.endTime < it->second) result.push_back(row);
    }
    return result;
}

std::vector<Record> AsyncSqliteRecStoreCleaner::GetOutdatedDanglingRecords(const std::vector<Record>& records) {
    std::vector<Record> earliest;
    databaseManager_->SelectEarliestMainRecords(records, &earliest);
    std::map<int32_t, int64_t> begin;
    for (const Record& r : earliest) begin[r.streamId] = r.beginTime;
    std::vector<Record> result;
    for (const Record& row : records) {
        std::map<int32_t, int64_t>::const_iterator it = begin.find(row.streamId);
        if (it == begin.end() || row.endTime < it->second) result.push_back(row);
    }
    return result;
}

void AsyncSqliteRecStoreTimeBasedCleaner::Run(int64_t threshold) {
    try {
        for (;;) {
            std::vector<Record> batch;
            databaseManager_->SelectFirstOfRecordsBeforeTime(kBatch, threshold, &batch);
            std::vector<Record> leftovers;
            std::vector<Record> toDelete = FilterSubstreamRecords(batch, &leftovers);
            if (batch.size() == kBatch && !leftovers.empty() && toDelete.size() <= 50) {
                const std::vector<Record> dangling = GetOutdatedDanglingRecords(leftovers);
                toDelete.insert(toDelete.end(), dangling.begin(), dangling.end());
            }
            CleanupRecords(toDelete);
            // A full batch that frees nothing would be selected again unchanged.
            if (batch.size() < kBatch || toDelete.empty()) break;
        }
    } catch (const std::exception& e) {
        LogCleanupError(e);
    }
}

AsyncSqliteRecStoreSizeBasedCleaner::Result AsyncSqliteRecStoreSizeBasedCleaner::CleanupRecords(int64_t bytes) {
    std::vector<Record> batch;
    databaseManager_->SelectFirstOfRecords(kBatch, &batch);
    Result result;
    size_t counted = 0;
    while (counted < batch.size() && result.sizeFreed < bytes) result.sizeFreed += batch[counted++].fragmentSize;
    const size_t chosen = counted < batch.size() ? counted + 1 : batch.size();
    std::vector<Record> rows(batch.begin(), batch.begin() + chosen);
    AsyncSqliteRecStoreCleaner::CleanupRecords(rows);
    result.recordsDeleted = rows.size();
    return result;
}

void AsyncSqliteRecStoreSizeBasedCleaner::Run(int64_t bytes) {
    Result total;
    try {
        if (bytes >= 1) {
            while (bytes > 0) {
                const Result r = CleanupRecords(bytes);
                if (r.sizeFreed <= 0) {
                    CL_LOG(Warning) << "nothing was deleted";
                    break;
                }
                total.recordsDeleted += r.recordsDeleted;
                total.danglingRecordsDeleted += r.danglingRecordsDeleted;
                total.sizeFreed += r.sizeFreed;
                bytes -= r.sizeFreed;
            }
        }
    } catch (const std::exception& e) {
        LogCleanupError(e);
        return;
    }
    CL_LOG(Debug) << "total cleaned up size = " << total.sizeFreed
                  << "; total records deleted = " << total.recordsDeleted
                  << "; dangling records deleted = " << total.danglingRecordsDeleted;
}

}  // namespace async_sqlite
