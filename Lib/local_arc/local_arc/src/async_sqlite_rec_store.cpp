#include "local_arc/async_sqlite.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

#include <boost/bind/bind.hpp>
#include <boost/format.hpp>
#include <sqlite3xx/sqlite3xx.h>
#include <utils/file.h>
#include <utils/log_limit.h>
#include <utils/system.h>
#include <utils/time.h>
#include <video_archive/logging.h>

#include "async_sqlite_io.h"

namespace async_sqlite {
namespace {

const char* const kBusName = "async_sqlite_archive";
const char* const kBackupCtx = "AsyncSqliteCtx.Backup";
const char* const kCleanupCtx = "AsyncSqliteCtx.Cleanup";
const char* const kBackupMsg = "archive.backup";
const char* const kPeriodicMsg = "archive.periodic.cleanup";
const char* const kSizeMsg = "archive.cleanup.size";
const char* const kTimeMsg = "archive.cleanup.time";
const int64_t kMiB = 1048576;
const int kMaxPlays = 64;
// A wall clock that moved this much more or less than the time elapsed since
// the last time clean-up, or records that end this far after it, are taken
// for a clock set wrong: ageing by it could remove a whole archive at once.
const int64_t kClockStepMs = 600000;

int64_t ElapsedSinceBootMs() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

#define AS_LOG(severity, op) \
    ORV_LOG(archive, ::orvlog::severity) << ::orvlog::PartAndOperation(::orvlog::severity, "async_sqlite", op)

// Old records go once the free space falls below the floor and an eighth of
// it, so that a cleanup that can free something runs before frames are
// refused (under half the floor), not only at a commit or a refusal.
int64_t CleanupMark(int64_t floor) { return floor + floor / 8; }

}  // namespace

std::string GetPathToArchive(const RecStoreSettings& settings) {
    const std::string& text = settings.pathToDb.empty() ? settings.pathToArchive : settings.pathToDb;
    const size_t scheme = text.find(":///");
    if (scheme == std::string::npos) return text;
    size_t pos = scheme + 1;
    while (pos < text.size() && text[pos] == '/') ++pos;
    if (pos == text.size()) return std::string();
    return text.substr(pos - 1);
}

int64_t RecordedBytes(const std::string& folder) {
    try {
        sqlite3xx::Database db(folder + "/archive.db", sqlite3xx::Database::ReadOnly{1000});
        sqlite3xx::Statement sum("SELECT COALESCE(SUM(fragmentSize), 0) FROM archive", &db);
        long long bytes = 0;
        if (sum.Step()) sum.Column(0, &bytes);
        return bytes;
    } catch (const std::exception&) {
        return 0;
    }
}

AsyncSqliteRecStore::AsyncSqliteRecStore(const RecStoreSettings& settings)
    : bus_(new utils::mbus::MsgBus(kBusName)), caps_(MakeCaps()), settings_(settings),
      rowRetry_(GetPathToArchive(settings)), wallClock_([] { return utils::GetLocalTimeInMs(); }),
      elapsedClock_(ElapsedSinceBootMs) {
    // A step of the clock is measured from the archive's opening until its
    // first time clean-up.
    lastPassWall_ = wallClock_();
    lastPassElapsed_ = elapsedClock_();
    root_ = local_arc::CanonicalArchiveRoot(GetPathToArchive(settings_));
    folderLock_.reset(new local_arc::ArchiveFolderLock(root_));
    databaseManager_.reset(new local_arc::DatabaseManager((boost::format("%1%/archive.db") % root_).str()));
    totalSize_ = databaseManager_->CalcTotalArchiveSize();
    fileManager_.reset(new local_arc::FileManager(root_));
    dataQueue_.reset(new local_arc::QueueThreadData);
    flusher_.reset(new local_arc::FragmentFlusher());
    sizeCleaner_.reset(new AsyncSqliteRecStoreSizeBasedCleaner(this));
    if (settings_.timeLimitHours > 0) timeCleaner_.reset(new AsyncSqliteRecStoreTimeBasedCleaner(this));
    dataQueue_->nextId = databaseManager_->GetLastRowId() + 1;
    dataQueue_->queue.reset(new utils::AsyncQueue<local_arc::DatabaseTask>(
        utils::AsyncQueue<local_arc::DatabaseTask>::Batches(),
        boost::bind(&AsyncSqliteRecStore::OnProcessTasks, this, boost::placeholders::_1), 50));
    bus_->CreateContext(kBackupCtx, boost::optional<unsigned long>(200), utils::mbus::GroupParams::kRefuse);
    bus_->CreateContext(kCleanupCtx, utils::mbus::GroupParams::kUnlimited, utils::mbus::GroupParams::kRefuse);
    using boost::placeholders::_1;
    std::vector<utils::mbus::SbsParams> params = {
        utils::mbus::SbsParams(kBackupMsg, kBackupCtx, boost::bind(&AsyncSqliteRecStore::ProcessBackup, this, _1), 0),
        utils::mbus::SbsParams(kPeriodicMsg, kCleanupCtx, boost::bind(&AsyncSqliteRecStore::PeriodicCleanup, this, _1),
                               0),
        utils::mbus::SbsParams(kSizeMsg, kCleanupCtx, boost::bind(&AsyncSqliteRecStore::ProcessCleanupSize, this, _1),
                               0),
        utils::mbus::SbsParams(kTimeMsg, kCleanupCtx, boost::bind(&AsyncSqliteRecStore::ProcessCleanupTime, this, _1),
                               0)};
    bus_->Subscribe(params, &subscriptions_, true);
}

AsyncSqliteRecStore::~AsyncSqliteRecStore() {
    rowRetry_.Stop();
    // No handler may start or still run once the members go.
    for (std::vector<utils::mbus::SbsId>::reverse_iterator it = subscriptions_.rbegin(); it != subscriptions_.rend();
         ++it)
        bus_->Unsubscribe(*it);
    subscriptions_.clear();
    bus_->Stop();
    sizeCleaner_.reset();
    timeCleaner_.reset();
    writer_.reset();
    reader_.reset();
    // The commits of fragments closed so far wait for the flusher's pass;
    // then every row task queued reaches the database before it closes;
    // output streams that outlive the archive see their tasks refused.
    flusher_->Flush();
    if (dataQueue_->queue) dataQueue_->queue->StopAndWait();
}

boost::shared_ptr<AsyncSqliteRecStore> AsyncSqliteRecStore::Create(const RecStoreSettings& settings) {
    try {
        boost::shared_ptr<AsyncSqliteRecStore> archive(new AsyncSqliteRecStore(settings));
        archive->SetSelfWeakPtr(archive);
        archive->Open();
        archive->StartPeriodicProcesses();
        if (settings.sizeLimit > 0) {
            // Only closed fragments can be freed: while the fragments being
            // written alone hold more than the limit, the folder holds them.
            std::ostringstream open;
            open << settings.maxFragmentDuration << " s";
            if (settings.maxFragmentSize > 0) open << " or " << settings.maxFragmentSize << " MiB";
            AS_LOG(Info, "Create") << "size limit " << settings.sizeLimit
                                   << " MiB counts closed fragments and fragments being written; "
                                   << "it may be passed by at most one fragment (" << open.str()
                                   << ") per recording stream (archive " << archive->root_ << ")";
        }
        return archive;
    } catch (const std::exception& e) {
        // An archive that cannot be opened is tried again and again until its
        // folder is mended: its reason once a minute.
        static utils::LogLimits failures;
        const std::string where = GetPathToArchive(settings);
        uint64_t held = 0;
        // A warning: the archive manager's error line says it with the
        // archive's name and what mends it.
        if (failures.Allow(where + "\n" + e.what(), &held))
            AS_LOG(Warning, "Create") << "create error: " << e.what() << " (archive " << where << ")"
                                      << utils::LogRepeats(held);
        return boost::shared_ptr<AsyncSqliteRecStore>();
    }
}

void AsyncSqliteRecStore::Open() {
    ConvertArchiveToLatestVersion(databaseManager_, fileManager_);
    // A lost or emptied database while recordings are on disk: index them again.
    if (databaseManager_->GetLastRowId() == 0 && local_arc::HasFragmentFolders(root_)) {
        AS_LOG(Warning, "Create") << "the database of " << root_ << " is empty while fragments exist: rebuilding it";
        const unsigned count = local_arc::RebuildRecords(fileManager_, databaseManager_);
        AS_LOG(Info, "Create") << count << " fragments recovered";
    }
    // Repair needs room to write; free the oldest records first when the disk
    // is full, but never more than half of them: a disk filled by others
    // would otherwise take the whole archive before anything records.
    const int64_t free = fileManager_->GetArchiveDiskAvailableSpace();
    // The floor is judged once, against the room the disk has for the archive
    // as it opens: a floor the disk can hold stays as set.
    const int64_t disk = fileManager_->GetArchiveDiskTotalSpace();
    const int64_t room = free < 0 ? 0 : free + databaseManager_->CalcTotalArchiveSize();
    bool scaled = false;
    const int64_t floor = FreeSpaceFloorBytes(settings_.criticalAvailDiskSpace, disk, room, &scaled);
    floor_ = floor;
    if (scaled)
        AS_LOG(Warning, "Create") << "criticalAvailDiskSpace " << settings_.criticalAvailDiskSpace
                                  << " MiB is more than the disk of archive " << root_ << " can hold (" << disk / kMiB
                                  << " MiB, " << room / kMiB << " MiB of it free or the archive's records): it keeps "
                                  << floor / kMiB << " MiB free instead";
    if (free >= 0 && free < floor) {
        const int64_t want = floor + floor / 4 - free, most = RecountTotalSize() / 2;
        AS_LOG(Warning, "Create") << "disk of archive " << root_ << " is almost full (available " << free
                                  << " bytes, " << floor << " kept free): freeing " << std::min(want, most)
                                  << " bytes of old records" << (want > most ? ", the newer half stays" : "");
        PerformCleanupImpl(sizeCleaner_, std::min(want, most));
    }
    try {
        if (!settings_.skipProcessingIncompleteFragments)
            local_arc::ProcessIncompleteFragments(fileManager_, databaseManager_, [this](const Record& row) {
                if (!dataQueue_->Add(Record::Commit, row))
                    AS_LOG(Error, "Create") << "the row of fragment " << row.id << " cannot be queued";
            });
        const long long lastRow = databaseManager_->GetLastRowId();
        const long long onDisk = local_arc::RecoverFragmentsWithoutRows(fileManager_, databaseManager_, lastRow);
        dataQueue_->nextId = std::max(databaseManager_->GetLastRowId(), onDisk) + 1;
        AS_LOG(Debug, "Create") << "begin check consistency with timeshift = " << settings_.timeshift;
        local_arc::CheckFragmentsConsistency(settings_.timeshift, fileManager_, databaseManager_);
    } catch (const std::exception& e) {
        // What could not be repaired stays for the next start; recording goes on.
        AS_LOG(Error, "Create") << "failed to fix broken fragments: " << e.what();
    }
    {
        utils::LockGuard<utils::ThreadMutex> g(sizeMutex_);
        totalSize_ = databaseManager_->CalcTotalArchiveSize();
    }
}

void AsyncSqliteRecStore::SetSelfWeakPtr(const boost::weak_ptr<AsyncSqliteRecStore>& self) {
    assert(self.lock().get() == this);
    selfWeakPtr_ = self;
}

void AsyncSqliteRecStore::StartPeriodicProcesses() {
    if (!settings_.pathToDbBackup.empty()) bus_->Post(kBackupMsg, utils::mbus::MsgParams());
    // The free-space floor always applies, so the cleanup chain always runs.
    bus_->Post(kPeriodicMsg, utils::mbus::MsgParams());
}

video_arch2::ArchiveCaps AsyncSqliteRecStore::MakeCaps() {
    video_arch2::ArchiveCaps caps;
    caps.writable = true;
    caps.keyFrameSeek = true;
    caps.internalSpeedPlay = false;
    caps.smoothSpeedPlay = 4u;
    for (uint32_t s = 1; s < 66; s *= 2) caps.speeds.insert(s);
    return caps;
}

boost::shared_ptr<video_arch2::AbstractRecStoreReader> AsyncSqliteRecStore::GetReader() {
    utils::LockGuard<utils::ThreadMutex> g(readerWriterMutex_);
    if (!reader_) reader_ = MakeReader(selfWeakPtr_);
    return reader_;
}

boost::shared_ptr<video_arch2::AbstractRecStoreWriter> AsyncSqliteRecStore::GetWriter() {
    utils::LockGuard<utils::ThreadMutex> g(readerWriterMutex_);
    if (!writer_) writer_ = MakeWriter(selfWeakPtr_);
    return writer_;
}

void AsyncSqliteRecStore::GetCaps(video_arch2::ArchiveCaps* caps) {
    if (caps) *caps = caps_;
}

int64_t AsyncSqliteRecStore::GetTotalSize() const {
    utils::LockGuard<utils::ThreadMutex> g(sizeMutex_);
    return totalSize_;
}

ArchiveStatus AsyncSqliteRecStore::GetStatus() const {
    ArchiveStatus status;
    status.degraded = rowRetry_.Degraded();
    status.diskFull = diskFull_;
    utils::LockGuard<utils::ThreadMutex> g(statusMutex_);
    status.writeError = writeError_;
    utils::LockGuard<utils::ThreadMutex> t(timePassMutex_);
    status.timeCleanupHeld = timeCleanupHeld_;
    return status;
}

int64_t AsyncSqliteRecStore::FreeSpaceFloor() const {
    const int64_t floor = floor_.load();
    if (floor >= 0) return floor;
    return FreeSpaceFloorBytes(settings_.criticalAvailDiskSpace, fileManager_->GetArchiveDiskTotalSpace());
}

std::string AsyncSqliteRecStore::WriteFault() const {
    std::error_code ec;
    if (!std::filesystem::exists(root_, ec) && !ec)
        return "the archive folder " + root_ + " is gone (moved or removed); it is made again at the next write";
    {
        utils::LockGuard<utils::ThreadMutex> g(statusMutex_);
        if (!writeError_.empty()) return writeError_;
    }
    if (rowRetry_.Degraded()) return "the database " + root_ + "/archive.db cannot be written; its rows are retried";
    return std::string();
}

bool AsyncSqliteRecStore::MendFolder() {
    std::error_code ec;
    if (std::filesystem::exists(root_, ec) || ec) return false;
    std::filesystem::create_directories(root_, ec);
    if (ec) {
        AS_LOG(Error, "MendFolder") << "the archive folder " << root_
                                    << " is gone (moved or removed) and cannot be made again: " << ec.message()
                                    << "; put it back, or make it for the server (mkdir -p '" << root_ << "' && chown "
                                    << utils::UserName(::geteuid()) << ":" << utils::GroupName(::getegid()) << " '"
                                    << root_ << "')";
    } else {
        foldersMade_.fetch_add(1);
        // Mended here: a warning, not an error for the journal.
        AS_LOG(Warning, "MendFolder") << "the archive folder " << root_
                                      << " was gone (moved or removed): made again, recording goes on in it";
        FollowFolderLock();
    }
    return true;
}

void AsyncSqliteRecStore::FollowFolderLock() {
    utils::LockGuard<utils::ThreadMutex> g(folderLockMutex_);
    if (folderLock_ && folderLock_->HeldAt(root_)) return;
    try {
        std::unique_ptr<local_arc::ArchiveFolderLock> lock(new local_arc::ArchiveFolderLock(root_));
        // The old lock goes with the folder it was taken in.
        folderLock_.swap(lock);
        AS_LOG(Info, "FollowFolderLock") << "the lock of archive " << root_
                                         << " is taken in the folder made again; the one held before is let go";
    } catch (const std::exception& e) {
        uint64_t held = 0;
        if (reopenLog_.Allow(std::string("lock\n") + e.what(), &held))
            AS_LOG(Error, "FollowFolderLock") << "the archive folder " << root_
                                              << " was made again but its lock cannot be taken: " << e.what()
                                              << utils::LogRepeats(held);
    }
}

bool AsyncSqliteRecStore::MendDatabase() {
    const std::string path = databaseManager_->GetPathToDb();
    // A database moved away with its folder is opened again in the folder
    // made again: a row may meet the move before any picture does.
    MendFolder();
    try {
        if (!databaseManager_->ReopenIfReplaced()) return false;
    } catch (const std::exception& e) {
        uint64_t held = 0;
        if (reopenLog_.Allow(e.what(), &held))
            AS_LOG(Error, "MendDatabase") << "the database " << path
                                          << " is no longer the file open and cannot be opened again: " << e.what()
                                          << utils::LogRepeats(held);
        return false;
    }
    // Mended here: a warning, not an error for the journal.
    AS_LOG(Warning, "MendDatabase") << "the database " << path
                                    << " was moved, removed or replaced: opened again at its path, the rows held are "
                                       "written into it";
    FollowFolderLock();
    // The new file knows none of the fragments already in the folder (all of
    // them when only the database went): they get their rows again, so that
    // they are listed, counted against the limits and removed in turn. A
    // clean-up running meanwhile would remove files the walk reads.
    cleanupLock_.Lock();
    try {
        const local_arc::TakenIn taken = local_arc::TakeInClosedFragments(fileManager_, databaseManager_);
        takenIn_ = taken.ids;
        if (taken.fragments > 0)
            AS_LOG(Info, "MendDatabase") << "the database " << path << " made anew takes in the " << taken.fragments
                                         << " closed fragments found in " << root_ << " (" << taken.bytes
                                         << " bytes, " << taken.beginTime << " - " << taken.endTime << " ms)";
        else
            AS_LOG(Info, "MendDatabase") << "the database " << path << " made anew finds no closed fragment in "
                                         << root_ << " to take in";
    } catch (const std::exception& e) {
        AS_LOG(Error, "MendDatabase") << "the database " << path
                                      << " made anew could not take in the fragments of " << root_
                                      << ", they are listed again at the next start: " << e.what();
    }
    RecountTotalSize();
    cleanupLock_.Unlock();
    // The limits are checked against what the folder holds now.
    sizePassFutile_ = false;
    floorPassFutile_ = false;
    bus_->Post(kSizeMsg, utils::mbus::MsgParams());
    return true;
}

bool AsyncSqliteRecStore::ApplyTask(const local_arc::DatabaseTask& task) {
    // A fragment taken in from the folder may still have its own tasks
    // queued: its row is there already, and counted.
    const bool taken = takenIn_.count(task.second.id) > 0;
    if (task.first == Record::Begin && taken) return false;
    if (task.first != Record::Commit) return databaseManager_->Apply(task.first, task.second);
    if (databaseManager_->CommitRecord(task.second)) return !taken;
    // Begun in a database replaced since: the commit brings its row whole,
    // when the fragment is in this folder (one still written in a folder
    // moved away is not).
    if (!fileManager_->IsExists(task.second.id, local_arc::FragmentFileNameBuilder)) return false;
    databaseManager_->BeginRecord(task.second);
    return databaseManager_->CommitRecord(task.second);
}

namespace {

// What mends a write that failed with err, for the lines that say it.
std::string WriteMend(int err) {
    switch (err) {
    case ENOSPC:
    case EDQUOT: return "free space on that disk, or lower the archive's criticalAvailDiskSpace";
    case EROFS: return "remount its disk read-write";
    case EACCES:
    case EPERM: return "let the server's user write in the archive folder (its owner and mode)";
    case EIO: return "check the disk (the kernel's log, dmesg, names its errors)";
    default: return std::string();
    }
}

}  // namespace

std::string AsyncSqliteRecStore::ReportWriteResult(bool ok, const std::string& error, int err) {
    if (ok) {
        const uint64_t made = foldersMade_.load(std::memory_order_relaxed);
        if (madeAtLastGoodWrite_.load(std::memory_order_relaxed) != made)
            madeAtLastGoodWrite_.store(made, std::memory_order_relaxed);
        if (!writeFailed_.load(std::memory_order_acquire)) return std::string();
        utils::LockGuard<utils::ThreadMutex> g(statusMutex_);
        writeError_.clear();
        writeFailed_ = false;
        return std::string();
    }
    // Gone now, or made again since the last write that worked (by the
    // database's own write, between this one's failure and here).
    const bool gone = MendFolder() || foldersMade_.load() != madeAtLastGoodWrite_.load();
    const std::string mend = WriteMend(err);
    const std::string cause = (gone ? "the archive folder " + root_ + " was gone (moved or removed): " + error : error) +
                              (mend.empty() ? std::string() : "; " + mend);
    {
        utils::LockGuard<utils::ThreadMutex> g(statusMutex_);
        writeError_ = cause;
        writeFailed_ = true;
    }
    if (err == ENOSPC || err == EDQUOT) {
        diskFull_ = true;
        if (!cleanupRequested_.exchange(true)) bus_->Post(kSizeMsg, utils::mbus::MsgParams());
    }
    return cause;
}

void AsyncSqliteRecStore::AddOpenSize(int64_t delta) {
    const int64_t open = openSize_ += delta;
    if (delta <= 0 || settings_.sizeLimit <= 0 || sizePassFutile_) return;
    const int64_t closed = GetTotalSize();
    // Nothing committed is left to free: the next commit checks again.
    if (closed <= 0 || closed + open < settings_.sizeLimit * kMiB) return;
    if (!cleanupRequested_.exchange(true)) bus_->Post(kSizeMsg, utils::mbus::MsgParams());
}

bool AsyncSqliteRecStore::HasRoomToWrite(std::string* why) {
    const long long now = utils::GetMonotonicTimeInMs();
    if (now - freeCheckedMs_.load() >= 10) {
        freeCheckedMs_ = now;
        const int64_t free = fileManager_->GetArchiveDiskAvailableSpace();
        const int64_t floor = FreeSpaceFloor();
        lastFree_ = free;
        hasRoom_ = free < 0 || free >= floor / 2;
        if (free >= 0 && free < CleanupMark(floor) && !floorPassFutile_ && !cleanupRequested_.exchange(true))
            bus_->Post(kSizeMsg, utils::mbus::MsgParams());
    }
    const bool room = hasRoom_;
    if (!room && why)
        *why = "the disk of archive " + root_ + " has " + std::to_string(lastFree_.load()) +
               " bytes free, under half of the " + std::to_string(FreeSpaceFloor()) + " it keeps free";
    return room;
}

bool AsyncSqliteRecStore::TryAcquirePlaySlot() {
    if (++playsRunning_ > kMaxPlays) {
        --playsRunning_;
        return false;
    }
    return true;
}

void AsyncSqliteRecStore::ReleasePlaySlot() { --playsRunning_; }

void AsyncSqliteRecStore::OnProcessTask(const local_arc::DatabaseTask& task) {
    // A commit holds the cleanup lock shared, by trying only, from its row to
    // its count: a cleanup that counts the archive again from the database
    // then finds each row either written and counted, or not written yet.
    const bool commit = task.first == Record::Commit;
    struct SharedHold {
        utils::SharedMutexRS* lock;
        ~SharedHold() {
            if (lock) lock->UnlockShared();
        }
    } hold{commit && cleanupLock_.TryLockShared() ? &cleanupLock_ : nullptr};
    const bool applied = rowRetry_.Attempt(
        task.second.id, [&] { return ApplyTask(task); },
        [&] {
            // A cleanup may be what makes room for the row: never keep it
            // waiting (and a database made anew takes the lock itself).
            if (hold.lock) {
                hold.lock->UnlockShared();
                hold.lock = nullptr;
            }
            return MendDatabase();
        });
    if (!applied) return;
    if (commit) OnCommitRecord(task.second, hold.lock != nullptr);
}

void AsyncSqliteRecStore::OnProcessTasks(const std::vector<local_arc::DatabaseTask>& tasks) {
    bool commits = false;
    for (const local_arc::DatabaseTask& task : tasks) commits = commits || task.first == Record::Commit;
    if (tasks.size() > 1) {
        // The cleanup lock as OnProcessTask holds it, over the whole batch.
        bool held = commits && cleanupLock_.TryLockShared();
        bool applied = false;
        std::vector<bool> done(tasks.size(), false);
        try {
            databaseManager_->RunInTransaction([&] {
                for (size_t i = 0; i < tasks.size(); ++i) done[i] = ApplyTask(tasks[i]);
            });
            applied = true;
        } catch (const std::exception& e) {
            // A database removed or replaced under the batch is mended before
            // the tasks run again, and says so itself: the batch's own error
            // (a removed file is "readonly") is no news then.
            const std::string why = e.what();
            if (held) {
                cleanupLock_.UnlockShared();
                held = false;
            }
            if (!MendDatabase())
                AS_LOG(Warning, "OnProcessTasks") << "a batch of " << tasks.size()
                                                  << " row tasks failed, they run one by one: " << why;
        }
        if (applied) {
            for (size_t i = 0; i < tasks.size(); ++i)
                if (tasks[i].first == Record::Commit && done[i]) OnCommitRecord(tasks[i].second, held);
        }
        if (held) cleanupLock_.UnlockShared();
        if (applied) return;
    }
    // Nothing of a failed batch reached the database: its transaction rolled back.
    for (const local_arc::DatabaseTask& task : tasks) {
        try {
            OnProcessTask(task);
        } catch (const std::exception& e) {
            AS_LOG(Error, "OnProcessTasks") << "row task of fragment " << task.second.id << " in " << root_
                                            << " failed: " << e.what();
        }
    }
}

void AsyncSqliteRecStore::OnCommitRecord(const Record& record, bool counted) {
    if (!counted) {
        // A cleanup was running: it may have counted the archive before this
        // row was written, and it frees only what it was asked at its start.
        // The archive is counted again and checked once it is done, rather
        // than staying over its limit until the next commit.
        recountNeeded_ = true;
        sizePassFutile_ = false;
        floorPassFutile_ = false;
        bus_->Post(kSizeMsg, utils::mbus::MsgParams());
        return;
    }
    {
        utils::LockGuard<utils::ThreadMutex> g(sizeMutex_);
        totalSize_ += record.fragmentSize;
        AS_LOG(Debug, "OnCommitRecord") << "OnCommitRecord, total archive size = " << totalSize_;
    }
    sizePassFutile_ = false;
    floorPassFutile_ = false;
    bus_->Post(kSizeMsg, utils::mbus::MsgParams());
}

utils::mbus::HandlerResult AsyncSqliteRecStore::ProcessBackup(const boost::shared_ptr<utils::mbus::Msg>&) {
    const std::string path = settings_.pathToDbBackup + "/backup.db";
    const std::string tmp = path + ".tmp";
    try {
        AS_LOG(Debug, "ProcessBackup") << "Perform db beckup, path = " << path;
        utils::Remove(tmp);
        databaseManager_->BackupDb(tmp);
        {
            utils::File file(tmp, utils::file_ops::File::kRead | utils::file_ops::File::kWrite);
            if (!file.Sync()) throw std::runtime_error("failed to flush " + tmp);
        }
        if (utils::RenameFile(tmp, path)) {
            local_arc::FileManager::SyncDirectory(settings_.pathToDbBackup);
            if (settings_.archiveCallback) settings_.archiveCallback->OnArchiveBackup(utils::GetLocalTimeInMs());
        }
    } catch (const std::exception& e) {
        AS_LOG(Error, "ProcessBackup") << "backup error: " << e.what();
    }
    bus_->Post(kBackupMsg, utils::mbus::MsgParams().SetDelay(3600000));
    return utils::mbus::kKeepSubscription;
}

utils::mbus::HandlerResult AsyncSqliteRecStore::PeriodicCleanup(const boost::shared_ptr<utils::mbus::Msg>&) {
    fileManager_->RetryRemovals();
    bus_->Post(kSizeMsg, utils::mbus::MsgParams());
    bus_->Post(kTimeMsg, utils::mbus::MsgParams());
    bus_->Post(kPeriodicMsg, utils::mbus::MsgParams().SetDelay(60000));
    return utils::mbus::kKeepSubscription;
}

bool AsyncSqliteRecStore::WaitForCleanupPasses(int64_t timeoutMs) {
    struct Reached {
        std::mutex m;
        std::condition_variable changed;
        bool done = false;
    };
    const auto reached = std::make_shared<Reached>();
    // A message of its own, behind the passes already asked for in the context.
    static std::atomic<uint64_t> next{0};
    const std::string type = "archive.cleanup.reached." + std::to_string(++next);
    utils::mbus::SbsId id = bus_->Subscribe(
        utils::mbus::SbsParams(type, kCleanupCtx,
                               [reached](const boost::shared_ptr<utils::mbus::Msg>&) {
                                   {
                                       std::lock_guard<std::mutex> l(reached->m);
                                       reached->done = true;
                                   }
                                   reached->changed.notify_all();
                                   return utils::mbus::kKeepSubscription;
                               },
                               0),
        true);
    bool ok = id.IsValid() && static_cast<bool>(bus_->Post(type, utils::mbus::MsgParams()));
    if (ok) {
        std::unique_lock<std::mutex> l(reached->m);
        ok = reached->changed.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return reached->done; });
    }
    if (id.IsValid()) bus_->Unsubscribe(id);
    return ok;
}

utils::mbus::HandlerResult AsyncSqliteRecStore::ProcessCleanupSize(const boost::shared_ptr<utils::mbus::Msg>&) {
    cleanupRequested_ = false;
    if (recountNeeded_.exchange(false)) {
        AS_LOG(Debug, "ProcessCleanupSize") << "fragments were committed during a cleanup: counting the archive again";
        cleanupLock_.Lock();
        RecountTotalSize();
        cleanupLock_.Unlock();
    }
    const int64_t free = fileManager_->GetArchiveDiskAvailableSpace();
    const int64_t floor = FreeSpaceFloor();
    // The fragments being written count against the limit; only committed ones can be freed.
    const int64_t closed = GetTotalSize();
    const int64_t total = closed + GetOpenSize();
    const int64_t limit = settings_.sizeLimit * kMiB;
    bool forced = false;
    // Records go for the floor only when removing the closed ones can give
    // frames room again (half the floor free): other programs' files that
    // take the disk further down than that (a disk they fill) would cost
    // those records and still leave every frame refused.
    bool reachable = false;
    uint64_t held = 0;
    if (free < 0) {
        const int cause = errno;
        // A folder moved or removed meanwhile is made again by the next
        // picture or row that meets it, which says so: nothing to act on yet.
        std::error_code ec;
        const bool gone = !std::filesystem::exists(root_, ec) && !ec;
        if (gone && cleanupLog_.Allow("gone", &held))
            AS_LOG(Warning, "ProcessCleanupSize")
                << "cannot read the free space of the disk of archive " << root_
                << ": the folder is gone (moved or removed); the next record makes it again" << utils::LogRepeats(held);
        else if (!gone && cleanupLog_.Allow("space", &held))
            AS_LOG(Error, "ProcessCleanupSize") << "cannot read the free space of the disk of archive " << root_
                                                << ": " << std::strerror(cause) << utils::LogRepeats(held);
    } else if (free < CleanupMark(floor)) {
        forced = true;
        reachable = free + closed >= floor / 2;
        diskFull_ = free < floor;
        // An error: it is why frames are refused, and only the administrator
        // can mend it.
        if (free < floor && !reachable && cleanupLog_.Allow("beyond", &held))
            AS_LOG(Error, "ProcessCleanupSize")
                << "disk of archive " << root_ << " is almost full (available " << free << " bytes, " << floor
                << " kept free) and its closed records (" << closed
                << " bytes) would not give frames room again: they stay, other files fill the disk; free the disk, "
                   "or lower the archive's criticalAvailDiskSpace"
                << utils::LogRepeats(held);
        else if (free < floor && reachable && cleanupLog_.Allow("full", &held))
            AS_LOG(Warning, "ProcessCleanupSize") << "disk of archive " << root_ << " is almost full (available "
                                                  << free << " bytes, " << floor
                                                  << " kept free): freeing old records" << utils::LogRepeats(held);
    } else {
        diskFull_ = false;
    }
    // Scaled to the disk: a pass on a disk smaller than the setting would
    // otherwise take every record each time.
    const int64_t step = CleanupStepBytes(settings_.sizeToCleanup, fileManager_->GetArchiveDiskTotalSpace());
    int64_t bytes = 0;
    std::string why;
    if (settings_.sizeLimit > 0 && total >= limit) {
        why = "the archive holds " + std::to_string(total) + " bytes, sizeLimit is " + std::to_string(limit);
        bytes = std::max(step, total - limit);
    } else if (!forced) {
        return utils::mbus::kKeepSubscription;
    }
    // A quarter of the floor above it, so that the next frames do not force the next pass at once.
    if (reachable) {
        if (!why.empty()) why += "; ";
        why += "the disk has " + std::to_string(free) + " bytes free, " + std::to_string(floor) + " are kept free";
        bytes = std::max({bytes, step, floor + floor / 4 - free});
    }
    // Never more than the archive held at this check: a disk filled by
    // others asks for more, and the pass would go on to remove the fragments
    // recorded while it runs.
    bytes = std::min(bytes, closed);
    // Nothing closed to free, or too little: the floor is checked again
    // after the next commit.
    if (forced) floorPassFutile_ = !reachable || bytes <= 0;
    if (bytes > 0) {
        cleanupLock_.Lock();
        PerformCleanupImpl(sizeCleaner_, bytes);
        cleanupLock_.Unlock();
        const int64_t removed = closed - GetTotalSize();
        if (removed > 0)
            AS_LOG(Info, "ProcessCleanupSize") << "clean-up of archive " << root_ << " removed " << removed
                                               << " bytes of its oldest records (" << bytes << " asked): " << why;
    }
    // Still over with what could be freed gone: writes stop asking until the next commit.
    sizePassFutile_ = settings_.sizeLimit > 0 && GetTotalSize() + GetOpenSize() >= limit;
    return utils::mbus::kKeepSubscription;
}

utils::mbus::HandlerResult AsyncSqliteRecStore::ProcessCleanupTime(const boost::shared_ptr<utils::mbus::Msg>&) {
    if (!timeCleaner_) return utils::mbus::kKeepSubscription;
    AS_LOG(Debug, "ProcessCleanupTime") << "perform time cleanup";
    try {
        // Age is measured against the newest recording too, so that a clock
        // stepped forward does not make the whole archive look old at once.
        // With no record closed yet there is nothing to free, and the clock
        // alone is no measure: a fragment that closes while this pass runs
        // would be aged by it unchecked.
        const int64_t newest = databaseManager_->GetNewestEndTime();
        if (newest <= 0) return utils::mbus::kKeepSubscription;
        int64_t now = 0;
        std::string held;
        bool changed = false;
        {
            utils::LockGuard<utils::ThreadMutex> g(timePassMutex_);
            now = wallClock_();
            const int64_t elapsed = elapsedClock_();
            // Only what a clock step explains holds the pass; many old
            // records are what a lowered limit or a restored backup leaves.
            if (newest > now + kClockStepMs) {
                held = "records end up to " + std::to_string((newest - now) / 1000) +
                       " s after the server's clock; it runs again once the clock passes them";
            } else {
                const int64_t step = (now - lastPassWall_) - (elapsed - lastPassElapsed_);
                if (std::llabs(step) > kClockStepMs)
                    held = "the server's clock stepped by " + std::string(step > 0 ? "+" : "") +
                           std::to_string(step / 1000) +
                           " s since the last time clean-up; it runs again once the clock steps back, or from "
                           "the next start of the server, which takes the clock as it is";
            }
            if (held.empty()) {
                lastPassWall_ = now;
                lastPassElapsed_ = elapsed;
            }
            changed = held != timeCleanupHeld_;
            timeCleanupHeld_ = held;
        }
        if (changed && settings_.archiveCallback) settings_.archiveCallback->OnTimeCleanupHeld(settings_.archiveId, held);
        if (!held.empty()) {
            uint64_t repeats = 0;
            if (cleanupLog_.Allow("clock", &repeats))
                AS_LOG(Warning, "ProcessCleanupTime")
                    << "time clean-up of archive " << root_ << " (timeLimitHours " << settings_.timeLimitHours
                    << ") waits, is the clock right? " << held << utils::LogRepeats(repeats);
            return utils::mbus::kKeepSubscription;
        }
        if (changed)
            AS_LOG(Info, "ProcessCleanupTime") << "time clean-up of archive " << root_ << " runs again";
        const int64_t reference = std::min<int64_t>(now, newest);
        const int64_t threshold = reference - static_cast<int64_t>(settings_.timeLimitHours) * 3600000;
        cleanupLock_.Lock();
        PerformCleanupImpl(timeCleaner_, threshold);
        cleanupLock_.Unlock();
    } catch (const std::exception& e) {
        AS_LOG(Error, "ProcessCleanupTime") << "cleanup error: " << e.what();
    }
    return utils::mbus::kKeepSubscription;
}

void AsyncSqliteRecStore::SetCleanupClocks(std::function<int64_t()> wall, std::function<int64_t()> elapsed) {
    utils::LockGuard<utils::ThreadMutex> g(timePassMutex_);
    wallClock_ = std::move(wall);
    elapsedClock_ = std::move(elapsed);
    lastPassWall_ = wallClock_();
    lastPassElapsed_ = elapsedClock_();
}

void AsyncSqliteRecStore::PerformCleanupImpl(const boost::shared_ptr<AsyncSqliteRecStoreCleaner>& cleaner,
                                             int64_t threshold) {
    AS_LOG(Debug, "PerformCleanupImpl") << "Size before cleanup, size = " << GetTotalSize();
    cleaner->Run(threshold);
    const int64_t total = RecountTotalSize();
    AS_LOG(Debug, "PerformCleanupImpl") << "Size after cleanup, size = " << total;
}

int64_t AsyncSqliteRecStore::RecountTotalSize() {
    utils::LockGuard<utils::ThreadMutex> g(sizeMutex_);
    try {
        totalSize_ = databaseManager_->CalcTotalArchiveSize();
    } catch (const std::exception& e) {
        AS_LOG(Error, "RecountTotalSize") << "failed to read the archive size: " << e.what();
    }
    return totalSize_;
}

boost::shared_ptr<video_arch2::AbstractRecStore> CreateRecStore(const RecStoreSettings& settings, int* err) {
    if (err) *err = 0;
    boost::shared_ptr<AsyncSqliteRecStore> archive = AsyncSqliteRecStore::Create(settings);
    if (!archive && err) *err = video_arch2::kFailed;
    return archive;
}

}  // namespace async_sqlite
