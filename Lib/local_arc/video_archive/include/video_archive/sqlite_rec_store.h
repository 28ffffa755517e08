// The legacy archive behind the function-style RecStore interface: fragment
// files and "archive.db" through the storage engine's file layer, database
// manager, writers and readers, with a database write queue, a disk-space
// watch, an hourly database backup and a motion event log.
//
// Threads: write calls (BeginFragment, PushFrame, EndFragment,
// SetDeferredEndFragmentMarker), SetTimeShift and the disk-space job hold the
// recursive archive lock; searches, statistics and the motion log take no
// archive lock (the database manager and the event log guard themselves).
// The backup and disk-space jobs run on timer threads of their own, row
// changes on the queue thread, cleanup actions on task threads. Destruction
// must not overlap any other call; when it returns, no thread of the archive
// runs and every row change of a finished fragment is in the database.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <local_arc/database_manager.h>
#include <local_arc/output_video_stream.h>
#include <local_arc/row_retry.h>
#include <utils/async_task.h>
#include <utils/binary_log.h>
#include <utils/mutex.h>

#include "video_archive/rec_store.h"
#include "video_archive/rec_store_cleanup.h"

namespace local_arc {
class FileManager;
}

class VideoFragmentListImpl;

class SqliteRecStore : public RecStore {
public:
    SqliteRecStore(const boost::shared_ptr<local_arc::FileManager>& fileManager,
                   const boost::shared_ptr<local_arc::DatabaseManager>& databaseManager,
                   const RecStoreSettings& settings);
    ~SqliteRecStore() override;
    SqliteRecStore(const SqliteRecStore&) = delete;
    SqliteRecStore& operator=(const SqliteRecStore&) = delete;

    bool IsWritable() override { return true; }
    int32_t BeginFragment(int32_t srcId, int32_t quality, int streamCount, const VideoFragmentSettings* settings,
                          const void* data, int dataSize) override;
    int32_t BeginFragment(int32_t srcId, int32_t quality, int streamCount,
                          const VideoFragmentSettings* settings) override;
    int32_t EndFragment(int32_t srcId, int32_t quality) override;
    int32_t PushFrame(int32_t srcId, int32_t quality, const DataFramePacket* packets, int count) override;
    int32_t SetDeferredEndFragmentMarker(int32_t srcId, int32_t quality, int timeMs) override;
    int32_t Search(int32_t srcId, int32_t quality, int64_t begin, int64_t end, unsigned flags,
                   VideoFragmentList** out) override;
    int32_t SearchById(int32_t srcId, int32_t quality, int64_t beginId, int64_t endId, unsigned flags,
                       VideoFragmentList** out) override;
    int32_t SearchByTime(int32_t srcId, int32_t quality, int64_t time, unsigned flags,
                         VideoFragmentList** out) override;
    int32_t SearchBySingleId(int32_t srcId, int32_t quality, int64_t id, unsigned flags,
                             VideoFragmentList** out) override;
    int32_t CalculateStatistic(int32_t srcId, int32_t quality, int64_t begin, int64_t end,
                               RecStoreStreamStatistic* out) override;
    int32_t WriteMotionDetectionInfo(int32_t srcId, int32_t quality, int64_t begin, int64_t length, int width,
                                     int height, const unsigned char* matrix) override;
    bool IsEventLogInitialized() override { return eventLog_.IsOpen(); }
    int32_t SearchMotionDetectionInfo(int32_t srcId, int32_t quality, int64_t begin, int64_t end, int x1, int y1,
                                      int x2, int y2, int minLevel, unsigned flags, VideoFragmentList** out) override;
    void SetTimeShift(int64_t shift) override;

    bool InitializeEventLog(const std::string& path, int maxSizeMb);
    bool PerformPeriodicCleanup();
    bool PerformPeriodicBackup();
    void PerformWriteToDb(const local_arc::DatabaseTask& task);
    void OnCommitFragment(const local_arc::DatabaseManager::Record& record);

    RecStoreCleanupMonitor& GetCleanupMonitor() { return *cleanupMonitor_; }
    int64_t NextFragmentId() const { return queueData_->nextId; }

private:
    typedef local_arc::DatabaseManager::Record Record;

    boost::shared_ptr<local_arc::OutputVideoStream> GetStreamById(int32_t srcId, int32_t quality);
    VideoFragmentListImpl* SearchImpl(int32_t srcId, int32_t quality, int64_t begin, int64_t end, unsigned flags);
    VideoFragmentListImpl* BuildFragmentList(const std::vector<Record>& rows, bool onePerRow);

    utils::ThreadMutex lock_;
    std::vector<boost::shared_ptr<local_arc::OutputVideoStream> > streams_;
    boost::shared_ptr<local_arc::FileManager> fileManager_;
    boost::shared_ptr<local_arc::DatabaseManager> databaseManager_;
    boost::shared_ptr<RecStoreCleanupMonitor> cleanupMonitor_;
    boost::shared_ptr<utils::AsyncTimerCtl> cleanupTimer_;
    boost::shared_ptr<utils::AsyncTimerCtl> backupTimer_;
    int32_t maxFragmentDuration_;
    int32_t maxFragmentSize_;
    int32_t maxFragmentFileCount_;
    int64_t criticalAvailDiskSpace_;
    int32_t availDiskSpaceMonitorPeriod_;
    int64_t timeShift_ = 0;
    utils::BinaryLog eventLog_;
    std::string pathToDbBackup_;
    RecStoreCallback* callback_;
    boost::shared_ptr<local_arc::QueueThreadData> queueData_;
    local_arc::RowRetry rowRetry_;
};
