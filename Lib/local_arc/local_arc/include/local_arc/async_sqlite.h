// The "async-sqlite" archive kind: a folder of fragment files indexed by
// "archive.db", with one database task thread, its own message bus for
// cleanup and backup, one reader (searches, playbacks) and one writer (output
// streams).
//
// Threads: Create runs the upgrade and the repairs on the caller's thread;
// row tasks run on the queue thread; backup and cleanup run on the two
// contexts of the archive's bus; searches run on a small shared pool and each
// playback on a thread of its own. Readers, writers and tasks hold the
// archive weakly and lock it for one operation at a time; the owner drops its
// output streams before the archive (a stream that outlives it only sees its
// tasks refused). One process opens an archive folder at a time (a lock file
// in the root refuses the second opener).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <utils/condition_variable.h>
#include <utils/log_limit.h>
#include <utils/mbus/msgbus.h>
#include <utils/mutex.h>
#include <video_archive/base_async_task.h>
#include <video_archive/rec_store.h>
#include <video_archive/video_arch2.h>

#include "local_arc/database_manager.h"
#include "local_arc/file_manager.h"
#include "local_arc/output_video_stream.h"
#include "local_arc/recovery.h"
#include "local_arc/row_retry.h"

namespace local_arc {
class VideoFragmentReader;
}

namespace async_sqlite {

typedef local_arc::DatabaseManager::Record Record;

void ConvertArchiveToLatestVersion(const boost::shared_ptr<local_arc::DatabaseManager>& databaseManager,
                                   const boost::shared_ptr<local_arc::FileManager>& fileManager);
// The version-2 fix of the frame index headers of the given rows: the begin
// time at offset 56 goes to offsets 8 and 32 and to the row. Rows without an
// index file or with a shorter one are left alone.
void ConvertFragmentIndexHeaders(const std::vector<Record>& rows,
                                 const boost::shared_ptr<local_arc::DatabaseManager>& databaseManager,
                                 const boost::shared_ptr<local_arc::FileManager>& fileManager);
void ConvertArchiveToVersion1(const boost::shared_ptr<local_arc::DatabaseManager>&,
                              const boost::shared_ptr<local_arc::FileManager>&);
void ConvertArchiveToVersion2(const boost::shared_ptr<local_arc::DatabaseManager>&,
                              const boost::shared_ptr<local_arc::FileManager>&);
void ConvertArchiveToVersion3(const boost::shared_ptr<local_arc::DatabaseManager>&,
                              const boost::shared_ptr<local_arc::FileManager>&);
void ConvertArchiveToVersion4(const boost::shared_ptr<local_arc::DatabaseManager>&,
                              const boost::shared_ptr<local_arc::FileManager>&);

boost::shared_ptr<video_arch2::ArchiveRecordInfo> CreateArchiveRecordInfo(const Record& record);
void SetupArchiveRecordInfo(const Record& record, video_arch2::ArchiveRecordInfo* info);
void BuildArchiveRecordInfoList(const std::vector<Record>& records,
                                std::vector<boost::shared_ptr<video_arch2::ArchiveRecordInfo> >* out);

// The archive root from a path or an "async-sqlite:///..." URL.
std::string GetPathToArchive(const RecStoreSettings& settings);
// The bytes of the records the index in folder ("archive.db") counts, read
// without opening the archive (0 without one, or when it cannot be read).
int64_t RecordedBytes(const std::string& folder);

// What an administrator sees of an archive's health.
struct ArchiveStatus {
    bool degraded = false;  // row tasks are failing and being retried
    bool diskFull = false;  // free space below the floor, or a write found the disk full
    std::string writeError;  // the last write error, empty once writes succeed again
    std::string timeCleanupHeld;  // why time retention waits (a clock step), empty while it runs
};

class AsyncSqliteRecStore;

class AsyncSqliteRecStoreCleaner {
public:
    explicit AsyncSqliteRecStoreCleaner(const AsyncSqliteRecStore* archive);
    AsyncSqliteRecStoreCleaner(const boost::shared_ptr<local_arc::FileManager>& fileManager,
                               const boost::shared_ptr<local_arc::DatabaseManager>& databaseManager,
                               RecStoreCallback* callback);
    virtual ~AsyncSqliteRecStoreCleaner() {}
    virtual void Run(int64_t threshold) = 0;

    // Marks, removes files and rows, removes emptied folders, notifies the owner.
    void CleanupRecords(const std::vector<Record>& records);
    std::vector<Record> FilterSubstreamRecords(const std::vector<Record>& batch, std::vector<Record>* leftovers);
    std::vector<Record> GetOutdatedDanglingRecords(const std::vector<Record>& records);

protected:
    boost::shared_ptr<local_arc::DatabaseManager> databaseManager_;
    boost::shared_ptr<local_arc::FileManager> fileManager_;
    RecStoreCallback* callback_;
};

class AsyncSqliteRecStoreTimeBasedCleaner : public AsyncSqliteRecStoreCleaner {
public:
    using AsyncSqliteRecStoreCleaner::AsyncSqliteRecStoreCleaner;
    // Removes fragments that ended at or before threshold (ms since the epoch).
    void Run(int64_t threshold) override;
};

class AsyncSqliteRecStoreSizeBasedCleaner : public AsyncSqliteRecStoreCleaner {
public:
    struct Result {
        uint64_t recordsDeleted = 0;
        uint64_t danglingRecordsDeleted = 0;
        int64_t sizeFreed = 0;
    };
    using AsyncSqliteRecStoreCleaner::AsyncSqliteRecStoreCleaner;
    // Removes the oldest fragments until threshold bytes are counted.
    void Run(int64_t threshold) override;
    Result CleanupRecords(int64_t bytes);
    using AsyncSqliteRecStoreCleaner::CleanupRecords;
};

class AsyncSqliteRecStore : public video_arch2::AbstractRecStore {
public:
    // Opens, upgrades, repairs and starts an archive; empty on failure (logged).
    static boost::shared_ptr<AsyncSqliteRecStore> Create(const RecStoreSettings& settings);

    explicit AsyncSqliteRecStore(const RecStoreSettings& settings);
    ~AsyncSqliteRecStore() override;

    void SetSelfWeakPtr(const boost::weak_ptr<AsyncSqliteRecStore>& self);
    void StartPeriodicProcesses();
    static video_arch2::ArchiveCaps MakeCaps();

    boost::shared_ptr<video_arch2::AbstractRecStoreReader> GetReader() override;
    boost::shared_ptr<video_arch2::AbstractRecStoreWriter> GetWriter() override;
    void GetCaps(video_arch2::ArchiveCaps* caps) override;

    boost::shared_ptr<local_arc::DatabaseManager> GetDatabaseManager() const { return databaseManager_; }
    boost::shared_ptr<local_arc::FileManager> GetFileManager() const { return fileManager_; }
    boost::shared_ptr<local_arc::QueueThreadData> GetDataQueue() const { return dataQueue_; }
    boost::shared_ptr<local_arc::FragmentFlusher> GetFlusher() const { return flusher_; }
    const RecStoreSettings& GetSettings() const { return settings_; }
    // Bytes of committed fragments.
    int64_t GetTotalSize() const;
    // Bytes of the fragments being written, as their output streams report them.
    int64_t GetOpenSize() const { return openSize_.load(); }
    // An output stream's open fragment grew or closed by delta bytes; a total
    // (committed and open) that reaches the size limit asks for a cleanup at once.
    void AddOpenSize(int64_t delta);
    ArchiveStatus GetStatus() const;
    // The archive folder gone first (it is made again by the next write),
    // then the last frame's write error, then the database's.
    std::string WriteFault() const override;
    // A folder that went away while recording (moved or removed) is made
    // again, said once each time; true when it was gone. Any thread.
    bool MendFolder();

    void OnProcessTask(const local_arc::DatabaseTask& task);
    // The queue's handler: the row tasks queued since its last call, applied
    // in one transaction (one sync of the database for all of them); when
    // that fails, one at a time through OnProcessTask, each with its retries.
    void OnProcessTasks(const std::vector<local_arc::DatabaseTask>& tasks);
    // counted: the commit held the cleanup lock shared since before its row
    // was written; otherwise the archive is counted again at the next check.
    void OnCommitRecord(const Record& record, bool counted);
    utils::mbus::HandlerResult ProcessBackup(const boost::shared_ptr<utils::mbus::Msg>& msg);
    utils::mbus::HandlerResult PeriodicCleanup(const boost::shared_ptr<utils::mbus::Msg>& msg);
    utils::mbus::HandlerResult ProcessCleanupSize(const boost::shared_ptr<utils::mbus::Msg>& msg);
    // Waits at most timeoutMs until the clean-up passes asked for before the
    // call have run (they run one at a time on the archive's clean-up
    // context); false when the time ran out. A caller that runs a pass itself
    // then runs it alone.
    bool WaitForCleanupPasses(int64_t timeoutMs);
    utils::mbus::HandlerResult ProcessCleanupTime(const boost::shared_ptr<utils::mbus::Msg>& msg);
    void PerformCleanupImpl(const boost::shared_ptr<AsyncSqliteRecStoreCleaner>& cleaner, int64_t threshold);
    // The time clean-up's clocks: the wall clock (ms since the epoch) and the
    // time elapsed since boot, suspend included (ms), read from now on as the
    // last run's. Tests step the first.
    void SetCleanupClocks(std::function<int64_t()> wall, std::function<int64_t()> elapsed);

    // Free space below which the oldest records are freed (bytes), when
    // freeing the closed ones can give frames room again (half of it free).
    int64_t FreeSpaceFloor() const;
    // Output streams report each write here; a full disk asks for a cleanup at
    // once. Returns the cause as the archive keeps it (a folder that was gone
    // says so before the error).
    std::string ReportWriteResult(bool ok, const std::string& error, int err);
    // false while free space is below half the floor: frames are refused so
    // that the database keeps room to record what the cleanup frees; *why
    // (when given) then gets the reason. Free space below the floor and an
    // eighth asks for a cleanup at once.
    bool HasRoomToWrite(std::string* why = nullptr);
    // Playbacks running at once are capped per archive.
    bool TryAcquirePlaySlot();
    void ReleasePlaySlot();
    std::atomic<int>& SearchesRunning() { return searchesRunning_; }

private:
    void Open();
    // After a row failed: a database whose file is no longer at its path (its
    // folder moved away, the file removed or replaced) is opened there again,
    // its folder made again first when it is gone,
    // so that the rows retried land in the archive the server records into.
    // The fragments already in the folder get their rows in the new file.
    // True when it was opened again. Queue thread only.
    bool MendDatabase();
    // A row task applied; false when it changed nothing. A commit whose row
    // the database lacks (begun in a file replaced since) inserts it whole.
    bool ApplyTask(const local_arc::DatabaseTask& task);
    // The folder's lock taken again when the folder was made anew (moved
    // away and made again); the old one is released. Any thread.
    void FollowFolderLock();

    // The total from the database, with the cleanup lock held exclusively (or
    // before anything records); returns it.
    int64_t RecountTotalSize();

    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    boost::weak_ptr<AsyncSqliteRecStore> selfWeakPtr_;
    utils::ThreadMutex readerWriterMutex_;
    video_arch2::ArchiveCaps caps_;
    RecStoreSettings settings_;
    std::string root_;
    utils::ThreadMutex folderLockMutex_;
    std::unique_ptr<local_arc::ArchiveFolderLock> folderLock_;
    utils::SharedMutexRS cleanupLock_;
    mutable utils::ThreadMutex sizeMutex_;
    boost::shared_ptr<local_arc::DatabaseManager> databaseManager_;
    int64_t totalSize_ = 0;
    boost::shared_ptr<local_arc::FileManager> fileManager_;
    boost::shared_ptr<local_arc::QueueThreadData> dataQueue_;
    boost::shared_ptr<local_arc::FragmentFlusher> flusher_;
    boost::shared_ptr<video_arch2::AbstractRecStoreReader> reader_;
    boost::shared_ptr<video_arch2::AbstractRecStoreWriter> writer_;
    boost::shared_ptr<AsyncSqliteRecStoreTimeBasedCleaner> timeCleaner_;
    boost::shared_ptr<AsyncSqliteRecStoreSizeBasedCleaner> sizeCleaner_;
    std::vector<utils::mbus::SbsId> subscriptions_;
    std::set<long long> takenIn_;  // fragments the last database made anew took in (queue thread)

    local_arc::RowRetry rowRetry_;
    std::atomic<bool> diskFull_{false};
    std::atomic<bool> cleanupRequested_{false};
    std::atomic<bool> recountNeeded_{false};  // a commit met a running cleanup
    std::atomic<int64_t> openSize_{0};
    std::atomic<bool> sizePassFutile_{false};  // the last size pass could not get under the limit
    mutable utils::ThreadMutex statusMutex_;
    std::string writeError_;
    std::atomic<uint64_t> foldersMade_{0};          // times MendFolder made the root again
    std::atomic<uint64_t> madeAtLastGoodWrite_{0};  // foldersMade_ at the last frame written
    std::atomic<bool> writeFailed_{false};  // writeError_ is not empty: writes take no lock while it is
    std::atomic<int> playsRunning_{0};
    std::atomic<long long> freeCheckedMs_{-1000000};
    std::atomic<bool> hasRoom_{true};
    std::atomic<int64_t> lastFree_{-1};
    std::atomic<bool> floorPassFutile_{false};
    std::atomic<int64_t> floor_{-1};  // bytes, judged once the archive opened; -1 before  // the last pass below the floor found nothing closed to free
    utils::LogLimits cleanupLog_;
    utils::LogLimits reopenLog_;
    std::atomic<int> searchesRunning_{0};
    // The time clean-up's clocks and what they read at its last run (or at the
    // opening), so that a step of the wall clock since then holds it (guarded
    // by timePassMutex_).
    mutable utils::ThreadMutex timePassMutex_;
    std::function<int64_t()> wallClock_;
    std::function<int64_t()> elapsedClock_;
    int64_t lastPassWall_ = -1;
    int64_t lastPassElapsed_ = -1;
    std::string timeCleanupHeld_;
};

boost::shared_ptr<video_arch2::AbstractRecStore> CreateRecStore(const RecStoreSettings& settings, int* err);

}  // namespace async_sqlite
