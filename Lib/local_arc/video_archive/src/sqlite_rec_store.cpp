#include "video_archive/sqlite_rec_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>

#include <boost/bind/bind.hpp>
#include <local_arc/file_manager.h>
#include <local_arc/recovery.h>
#include <utils/file.h>
#include <utils/time.h>

#include "sqlite_rec_store_log.h"
#include "video_archive/convert_archive.h"
#include "video_archive/logging.h"

namespace {

const int64_t kMiB = 1048576;
const int64_t kMaxTime = 66698640000000LL;
const uint32_t kMaxPacketSize = 6220801;
const char* const DATABASE_NAME = "archive.db";

// Flushes a finished file so that the rename that publishes it cannot leave an empty file after a power cut.
bool SyncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : path.substr(0, slash));
}

}  // namespace

namespace Sqlite {

int32_t RecStoreCreateInstance(const RecStoreSettings& settings, boost::shared_ptr<RecStore>& out) {
    ORV_LOG_DEBUG(RecStore) << "Video archive create instance: "
                            << " pathToArchive = " << settings.pathToArchive
                            << " sizeLimit = " << settings.sizeLimit << " sizeToCleanup = " << settings.sizeToCleanup
                            << " maxEventLogSize = " << settings.maxEventLogSize;
    bool checking = false;
    try {
        boost::shared_ptr<local_arc::FileManager> fileManager(new local_arc::FileManager(settings.pathToArchive));
        std::string pathToDb;
        if (const char* env = std::getenv("KORAVEL_ARCHIVE_DB_PATH")) {
            pathToDb = env;
        } else {
            pathToDb = (settings.pathToDb.empty() ? settings.pathToArchive : settings.pathToDb) + "/" + DATABASE_NAME;
        }
        ORV_LOG_INFO(RecStore) << "Open archive database: `" << pathToDb << "'";
        boost::shared_ptr<local_arc::DatabaseManager> databaseManager(new local_arc::DatabaseManager(pathToDb));
        ConvertArchiveToLatestVersion(databaseManager, fileManager);
        if (!settings.skipProcessingIncompleteFragments) {
            ORV_LOG_DEBUG(RecStore) << "Starting processing incomplete records";
            local_arc::ProcessIncompleteFragments(fileManager, databaseManager);
            ORV_LOG_DEBUG(RecStore) << "Finished processing incomplete records";
        } else {
            ORV_LOG_DEBUG(RecStore) << "Processing incomplete records is disabled";
        }
        ORV_LOG_DEBUG(RecStore) << "Starting fixing broken records";
        checking = true;
        local_arc::CheckFragmentsConsistency(settings.timeshift, fileManager, databaseManager);
        checking = false;
        ORV_LOG_DEBUG(RecStore) << "Finished fixing broken records";

        RecStoreSettings copy = settings;
        if (copy.sizeLimit < 1) {
            if (copy.criticalAvailDiskSpace >= 0 && copy.sizeToCleanup > 0) {
                ORV_LOG_WARNING(RecStore) << "Incorrect option sizeLimit = " << copy.sizeLimit
                                          << "; SizeLimit set to 0";
                copy.sizeLimit = 0;
            } else {
                ORV_LOG_WARNING(RecStore) << "Unable to create sqlite archive: crititcalAvailableDiskSpace = "
                                          << copy.criticalAvailDiskSpace
                                          << "; sizeToCleanUp = " << copy.sizeToCleanup;
                return -3;
            }
        }
        boost::shared_ptr<SqliteRecStore> archive(new SqliteRecStore(fileManager, databaseManager, copy));
        if (!archive->InitializeEventLog(copy.pathToArchive, copy.maxEventLogSize))
            ORV_LOG_WARNING(RecStore) << "Failed to initialize event log!";
        out = archive;
        return 0;
    } catch (const std::exception& e) {
        if (checking) {
            ORV_LOG_DEBUG(RecStore) << "Failed to fix broken fragments";
            ORV_LOG_ERROR(RecStore) << "Video archive create instance: " << e.what()
                                    << " (archive " << settings.pathToArchive << ")";
        } else {
            ORV_LOG_ERROR(RecStore) << "Video archive create instance: " << e.what()
                                    << " (archive " << settings.pathToArchive << ")";
        }
        return -1;
    }
}

}  // namespace Sqlite

SqliteRecStore::SqliteRecStore(const boost::shared_ptr<local_arc::FileManager>& fileManager,
                               const boost::shared_ptr<local_arc::DatabaseManager>& databaseManager,
                               const RecStoreSettings& settings)
    : fileManager_(fileManager), databaseManager_(databaseManager), maxFragmentDuration_(settings.maxFragmentDuration),
      maxFragmentSize_(settings.maxFragmentSize), maxFragmentFileCount_(settings.maxFragmentFileCount),
      criticalAvailDiskSpace_(static_cast<int64_t>(settings.criticalAvailDiskSpace) * kMiB),
      availDiskSpaceMonitorPeriod_(settings.availDiskSpaceMonitorPeriod), pathToDbBackup_(settings.pathToDbBackup),
      callback_(settings.archiveCallback), queueData_(new local_arc::QueueThreadData),
      rowRetry_(settings.pathToArchive) {
    const int64_t sizeToCleanup = static_cast<int64_t>(settings.sizeToCleanup) * kMiB;
    cleanupMonitor_.reset(new RecStoreCleanupMonitor(fileManager_, databaseManager_,
                                                     static_cast<int64_t>(settings.sizeLimit) * kMiB, sizeToCleanup,
                                                     static_cast<int64_t>(settings.timeLimitHours) * 3600000,
                                                     callback_));
    if (sizeToCleanup > 0 && criticalAvailDiskSpace_ >= 0 && availDiskSpaceMonitorPeriod_ > 0) {
        ORV_LOG_INFO(RecStore) << "Initialize disk space monitor: criticalAvailDiskSpace = " << criticalAvailDiskSpace_
                               << ", monitorPeriod = " << availDiskSpaceMonitorPeriod_
                               << ", sizeToCleanup = " << sizeToCleanup;
        cleanupTimer_ = utils::StartAsyncTimer(0, static_cast<unsigned>(availDiskSpaceMonitorPeriod_) * 1000,
                                               [this](unsigned*) { return PerformPeriodicCleanup(); });
    }
    if (!pathToDbBackup_.empty())
        backupTimer_ = utils::StartAsyncTimer(0, 3600000, [this](unsigned*) { return PerformPeriodicBackup(); });
    queueData_->nextId = databaseManager_->GetLastRowId() + 1;
    ORV_LOG_DEBUG(RecStore) << "Last selected id = " << queueData_->nextId;
    queueData_->queue.reset(new utils::AsyncQueue<local_arc::DatabaseTask>(
        boost::bind(&SqliteRecStore::PerformWriteToDb, this, boost::placeholders::_1), 50));
}

SqliteRecStore::~SqliteRecStore() {
    // No periodic job may run on members that are going away.
    if (backupTimer_) backupTimer_->Stop();
    if (cleanupTimer_) cleanupTimer_->Stop();
    // Writers first: their final commits must reach the queue while it still takes them.
    {
        utils::LockGuard<utils::ThreadMutex> g(lock_);
        streams_.clear();
    }
    rowRetry_.Stop();
    if (queueData_->queue) queueData_->queue->StopAndWait();
    cleanupMonitor_.reset();
    backupTimer_.reset();
    cleanupTimer_.reset();
}

bool SqliteRecStore::PerformPeriodicCleanup() {
    utils::LockGuard<utils::ThreadMutex> g(lock_);
    try {
        const long long available = fileManager_->GetArchiveDiskAvailableSpace();
        if (available < 0) {
            ORV_LOG_WARNING(RecStore) << "Failed to get available disk space!";
        } else if (available < criticalAvailDiskSpace_) {
            ORV_LOG_WARNING(RecStore) << "Disk is almost full (available " << available
                                      << " bytes): perform forced cleanup!";
            cleanupMonitor_->ForceCleanup();
            return true;
        }
        cleanupMonitor_->CheckTimeLimitAndCleanupIfNeeded(timeShift_);
    } catch (const std::exception& e) {
        // A timer callback must not throw; the next period tries again.
        ORV_LOG_ERROR(RecStore) << "Periodic cleanup error: " << e.what();
    }
    return true;
}

bool SqliteRecStore::PerformPeriodicBackup() {
    const std::string tmp = pathToDbBackup_ + "/backup.db.tmp";
    const std::string final = pathToDbBackup_ + "/backup.db";
    try {
        databaseManager_->BackupDb(tmp);
    } catch (const std::exception& e) {
        ORV_LOG_ERROR(RecStore) << "Failed to create backup: " << e.what();
        return true;
    }
    if (!SyncFile(tmp) || !utils::RenameFile(tmp, final)) {
        ORV_LOG_ERROR(RecStore) << "Failed to move backup!";
        return true;
    }
    local_arc::FileManager::SyncDirectory(FolderOf(final));
    if (callback_) callback_->OnArchiveBackup(utils::GetLocalTimeInMs());
    return true;
}

void SqliteRecStore::PerformWriteToDb(const local_arc::DatabaseTask& task) {
    // A row refused for a while (a full disk) waits for the cleanup to make room instead of being lost.
    rowRetry_.Attempt(task.second.id, [&] { return databaseManager_->Apply(task.first, task.second); });
}

void SqliteRecStore::OnCommitFragment(const Record& record) {
    cleanupMonitor_->UpdateTotalSizeAndCleanupIfNeeded(record.fragmentSize);
}

void SqliteRecStore::SetTimeShift(int64_t shift) {
    utils::LockGuard<utils::ThreadMutex> g(lock_);
    timeShift_ = shift;
}

boost::shared_ptr<local_arc::OutputVideoStream> SqliteRecStore::GetStreamById(int32_t srcId, int32_t quality) {
    for (const auto& s : streams_)
        if (s->GetStreamId() == srcId && s->GetStreamQuality() == quality) return s;
    return boost::shared_ptr<local_arc::OutputVideoStream>();
}

int32_t SqliteRecStore::BeginFragment(int32_t srcId, int32_t quality, int streamCount,
                                      const VideoFragmentSettings* vfs, const void* data, int dataSize) {
    if (!vfs) {
        ORV_LOG_TRACE(RecStore) << "Assertion failed: " << "vfs";
        return -1;
    }
    ORV_LOG_DEBUG(RecStore) << "Begin fragment: srcId = " << Hex(srcId) << ", width = " << vfs->frameWidth
                            << ", height = " << vfs->frameHeight << ", videoCodecType = " << vfs->videoCodecType
                            << ", audioCodecType = " << vfs->audioCodecType
                            << ", audioSampleRate = " << vfs->audioSampleRate
                            << ", audioChannels = " << vfs->audioChannels << ", data = " << data
                            << ", dataSize = " << dataSize;
    try {
        utils::LockGuard<utils::ThreadMutex> g(lock_);
        boost::shared_ptr<local_arc::OutputVideoStream> stream = GetStreamById(srcId, quality);
        if (!stream) {
            stream.reset(new local_arc::OutputVideoStream(
                srcId, quality, streamCount, maxFragmentDuration_ * 1000,
                static_cast<int64_t>(maxFragmentSize_) * kMiB, maxFragmentFileCount_, fileManager_, queueData_,
                boost::bind(&SqliteRecStore::OnCommitFragment, this, boost::placeholders::_1)));
            streams_.push_back(stream);
        }
        if (stream->IsInitiated())
            ORV_LOG_WARNING(RecStore) << "Fragment was already initiated :srcId = " << Hex(srcId);
        local_arc::VideoFragmentSettings s;
        s.width = vfs->frameWidth;
        s.height = vfs->frameHeight;
        s.videoCodecType = vfs->videoCodecType;
        s.audioCodecType = vfs->audioCodecType;
        s.audioSampleRate = vfs->audioSampleRate;
        s.audioChannels = vfs->audioChannels;
        s.quality = quality;
        stream->InitiateFragment(s, data, dataSize);
        return 0;
    } catch (const std::exception& e) {
        ORV_LOG_ERROR(RecStore) << "Begin fragment error: " << e.what() << " srcId = " << Hex(srcId);
        return -1;
    }
}

int32_t SqliteRecStore::BeginFragment(int32_t srcId, int32_t quality, int streamCount,
                                      const VideoFragmentSettings* settings) {
    return BeginFragment(srcId, quality, streamCount, settings, nullptr, 0);
}

int32_t SqliteRecStore::PushFrame(int32_t srcId, int32_t quality, const DataFramePacket* packets, int count) {
    if (count < 1 || count > 8 || !packets) {
        ORV_LOG_ERROR(RecStore) << "Push frame error: incorrect number of frames: srcId = " << Hex(srcId)
                                << ", frameCount = " << count;
        return -1;
    }
    try {
        utils::LockGuard<utils::ThreadMutex> g(lock_);
        boost::shared_ptr<local_arc::OutputVideoStream> stream = GetStreamById(srcId, quality);
        if (!stream || !stream->IsInitiated()) {
            ORV_LOG_ERROR(RecStore) << "Push frame error: fragment was not initiated: srcId = " << Hex(srcId);
            return -1;
        }
        local_arc::DataFrameStream accepted[8];
        int n = 0;
        int first = -1;
        for (int i = 0; i < count; ++i) {
            const DataFramePacket& p = packets[i];
            const uint64_t t = static_cast<uint64_t>(p.time);
            bool refused = true;
            if (t > static_cast<uint64_t>(kMaxTime)) {
                UTILS_LOG_WARNING("local_arc") << "Suspicious video frame timestamp: timestamp=" << p.time;
            } else if (p.time != 0 && t + static_cast<uint64_t>(timeShift_) > static_cast<uint64_t>(kMaxTime)) {
                UTILS_LOG_WARNING("local_arc") << "Suspicious video frame timestamp (corrected): timestamp="
                                               << p.time << ", timestampShiftInMs=" << timeShift_;
            } else if (static_cast<uint32_t>(p.size) >= kMaxPacketSize || !p.data) {
                UTILS_LOG_WARNING("local_arc") << "Suspicious video frame size: frameSize="
                                               << static_cast<uint32_t>(p.size) / 1048576 << "M";
            } else {
                refused = false;
            }
            if (refused) {
                ORV_LOG_WARNING(RecStore) << "Frame validation failed: srcId=" << Hex(srcId) << ", streamIndex=" << i
                                          << ", timestamp=" << packets[0].time << ", frameSize=" << p.size
                                          << ", timestampShiftInMs=" << timeShift_;
                continue;
            }
            if (first < 0) first = i;
            accepted[n++] = local_arc::DataFrameStream{p.data, p.size, p.type};
        }
        if (n > 0) {
            // Time, key flag and type come from the first packet that is written, never from a refused one.
            const DataFramePacket& lead = packets[first];
            local_arc::DataFrame frame{accepted, n, lead.key != 0, lead.time + timeShift_, lead.type};
            stream->WriteFrame(frame, nullptr);
        }
        return 0;
    } catch (const std::exception& e) {
        ORV_LOG_ERROR(RecStore) << "Push frame error: " << e.what() << ": srcId = " << Hex(srcId)
                                << ", frameCount = " << count;
        return -1;
    }
}

int32_t SqliteRecStore::EndFragment(int32_t srcId, int32_t quality) {
    try {
        utils::LockGuard<utils::ThreadMutex> g(lock_);
        ORV_LOG_DEBUG(RecStore) << "End fragment: srcId = " << Hex(srcId);
        boost::shared_ptr<local_arc::OutputVideoStream> stream = GetStreamById(srcId, quality);
        if (!stream) {
            ORV_LOG_WARNING(RecStore) << "Fragment was not initiated: srcId = " << Hex(srcId);
            return 0;
        }
        stream->TerminateFragment();
        if (stream->WasDeferredEndFragmentMarkerDeleted())
            ORV_LOG_WARNING(RecStore) << "End fragment marker was deleted due to timeout: srcId = " << Hex(srcId);
        return 0;
    } catch (const std::exception& e) {
        ORV_LOG_ERROR(RecStore) << "End fragment error: " << e.what() << " srcId = " << Hex(srcId);
        return -1;
    }
}

int32_t SqliteRecStore::SetDeferredEndFragmentMarker(int32_t srcId, int32_t quality, int timeMs) {
    try {
        utils::LockGuard<utils::ThreadMutex> g(lock_);
        ORV_LOG_DEBUG(RecStore) << "SetDeferredEndFragmentMarker: srcId = " << Hex(srcId) << " time = " << timeMs;
        boost::shared_ptr<local_arc::OutputVideoStream> stream = GetStreamById(srcId, quality);
        if (!stream) {
            ORV_LOG_WARNING(RecStore) << "Fragment was not initiated: srcId = " << Hex(srcId);
            return 0;
        }
        stream->SetDeferredEndFragmentMarker(timeMs);
        return 0;
    } catch (const std::exception& e) {
        ORV_LOG_ERROR(RecStore) << "SetDeferredEndFragmentMarker error: " << e.what() << " srcId = " << Hex(srcId);
        return -1;
    }
}
