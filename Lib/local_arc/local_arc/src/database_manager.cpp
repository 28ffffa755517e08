#include "local_arc/database_manager.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <set>
#include <chrono>
#include <sstream>
#include <thread>

#include <boost/format.hpp>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sqlite3xx/sqlite3xx.h>
#include <utils/mutex.h>
#include <utils/time.h>
#include <video_archive/logging.h>

#include "local_arc/operation_profiler.h"

namespace local_arc {
namespace {

const char* const kArchiveTable = "archive";
const char* const kVersionTable = "version";
const int kLatestVersion = 4;
const long long kMaxBeginTime = 66698640000000LL;

const char* const DATABASE_ARC_SCHEME =
    "id INTEGER PRIMARY KEY AUTOINCREMENT, streamType INTEGER, streamId INTEGER, beginTime INTEGER, endTime "
    "INTEGER, newFragment INTEGER, fragmentSize INTEGER, frameCount INTEGER, frameWidth INTEGER, frameHeight "
    "INTEGER, codecType INTEGER, audioCodecType INTEGER, audioSampleRate INTEGER, audioChannels INTEGER, quality "
    "INTEGER, streamCount INTEGER";
const char* const DATABASE_CREATE_EXPR = "CREATE TABLE IF NOT EXISTS %1% (%2%)";
const char* const DATABASE_VERSION_SELECT_EXPR = "SELECT * FROM %1%";
const char* const DATABASE_VERSION_DELETE_EXPR = "DELETE FROM %1%";
const char* const DATABASE_VERSION_INSERT_EXPR = "INSERT INTO %1% (version) VALUES (?)";
const char* const DATABASE_ARC_CREATE_INDEXES_EXPR =
    "CREATE INDEX IF NOT EXISTS time_index ON %1% (streamId, beginTime ASC, endTime DESC);";
const char* const DATABASE_ARC_SELECT_MAX_ID = "SELECT MAX(id) FROM %1%;";
const char* const DATABASE_ARC_INSERT_EXPR =
    "INSERT INTO %1% (id, streamType, streamId, beginTime, endTime, newFragment, frameWidth, frameHeight, "
    "codecType, audioCodecType, audioSampleRate, audioChannels, quality, streamCount) VALUES (?, ?, ?, ?, ?, ?, "
    "?, ?, ?, ?, ?, ?, ?, ?)";
const char* const DATABASE_ARC_UPDATE_EXPR1 =
    "UPDATE %1% SET endTime = %2%, fragmentSize = %3%, frameCount = %4%, streamId = %5% WHERE id = %6%";
const char* const DATABASE_ARC_UPDATE_EXPR2 = "UPDATE %1% SET streamId = -1 WHERE id = %2%";
const char* const DATABASE_ARC_UPDATE_EXPR3 = "UPDATE %1% SET beginTime = %2%, endTime = %3% WHERE id = %4%";
const char* const DATABASE_ARC_UPDATE_VERSION_4 = "UPDATE %1% SET quality = %2%, streamCount = %3%";
const char* const DATABASE_ARC_SELECT_EXPR1 =
    "SELECT * FROM %1% WHERE endTime >= %2% AND beginTime <= %3% AND endTime <> 0 ORDER BY id";
const char* const DATABASE_ARC_SELECT_EXPR2 =
    "SELECT * FROM %1% WHERE endTime >= %2% AND beginTime <= %3% AND endTime <> 0 AND streamId = %4% AND ( "
    "streamCount = 1 OR ( streamCount > 1 AND quality = %5% ) ) ORDER BY id";
const char* const DATABASE_ARC_SELECT_TIME =
    "SELECT * FROM %1% WHERE ( beginTime < coalesce( ( SELECT beginTime FROM archive WHERE newFragment = 1 AND "
    "beginTime > %2% + 2000 AND streamId = %3% ORDER BY id LIMIT 1 ), 2 << 60 ) AND endTime >= %2% AND streamId = "
    "%3% ) OR ( beginTime < coalesce( ( SELECT beginTime FROM archive WHERE newFragment = 1 AND beginTime > %2% + "
    "2000 AND streamId = %3% AND streamCount > 1 AND quality > 0 ORDER BY id LIMIT 1 ), 2 << 60 ) + 1 AND "
    "beginTime < %2% + 15000 AND endTime >= %2% AND streamId = %3% AND streamCount > 1 AND quality > 0 ) ORDER BY "
    "id;";
const char* const DATABASE_ARC_SELECT_ID =
    "SELECT * FROM %1% WHERE streamId = %3% AND id BETWEEN %2% AND ( SELECT id as i FROM archive WHERE id >= %2% "
    "AND streamId = %3% AND ( streamCount = 1 OR ( streamCount > 1 AND quality = %4% ) ) AND coalesce( (SELECT "
    "newFragment FROM archive WHERE id > i AND streamId = %3% LIMIT 1), 1) == 1 LIMIT 1);";
const char* const DATABASE_ARC_SELECT_EXPR5 =
    "SELECT * FROM %1% WHERE id >= %2% AND id <= %3% AND endTime <> 0 AND streamId = %4% AND ( streamCount = 1 "
    "OR ( streamCount > 1 AND quality = %5% ) ) ORDER BY id";
const char* const DATABASE_ARC_SELECT_EXPR4 = "SELECT * FROM %1% WHERE endTime <> 0 ORDER BY id LIMIT %2%";
const char* const DATABASE_ARC_SELECT_EXPR7 =
    "SELECT * FROM %1% WHERE endTime <= %2% AND endTime <> 0 ORDER BY id LIMIT %3%";
const char* const DATABASE_ARC_SELECT_EXPR3 = "SELECT * FROM %1% WHERE endTime = 0 OR streamId = -1 ORDER BY id";
const char* const DATABASE_ARC_SELECT_EXPR6 = "SELECT * FROM %1% ORDER BY id";
const char* const DATABASE_ARC_SELECT_NEWEST =
    "SELECT * FROM %1% WHERE (  endTime >= ( SELECT max(endTime) FROM %1% ) - %2% ) ORDER BY id";
const char* const DATABASE_ARC_SELECT_EXPR8 =
    "SELECT min(id), streamId, min(beginTime) FROM %1% WHERE streamId IN ( %2% ) AND streamCount > 1 AND quality "
    "= 0 GROUP BY streamid ORDER BY streamId, beginTime";
const char* const DATABASE_ARC_DELETE_EXPR1 =
    "DELETE FROM %1% WHERE endTime >= %2% AND beginTime <= %3% AND endTime <> 0";
const char* const DATABASE_ARC_DELETE_EXPR2 = "DELETE FROM %1% WHERE endTime = 0";
const char* const DATABASE_ARC_DELETE_EXPR3 = "DELETE FROM %1% WHERE id = %2%";
const char* const DATABASE_ARC_CALC_TOTAL_SIZE_EXPR = "SELECT SUM(fragmentSize) FROM %1% ORDER BY id";
const char* const DATABASE_ARC_ADD_COLUMN_EXPR = "ALTER TABLE %1% ADD %2% %3%";
const char* const DATABASE_ARC_SIMPLE_STATISTIC_EXPR =
    "SELECT MIN(beginTime), MAX(endTime), SUM( ABS(endTime - beginTime) ), SUM(fragmentSize)FROM %1% WHERE "
    "endTime > 0 AND endTime >= %2% AND beginTime <= %3% AND streamId = %4% AND ( streamCount = 1 OR ( "
    "streamCount > 1 AND quality = %5%) )";
const char* const DATABASE_ARC_SIMPLE_STATISTIC_ALL_EXPR =
    "SELECT MIN(beginTime), MAX(endTime), SUM( ABS(endTime - beginTime) ), SUM(fragmentSize)FROM %1% WHERE "
    "endTime > 0 AND endTime >= %2% AND beginTime <= %3%";
const char* const kSelectById = "SELECT * FROM %1% WHERE id = %2%";
const char* const kSizeBeforeTime = "SELECT SUM(fragmentSize) FROM %1% WHERE endTime <= %2% AND endTime <> 0";
const char* const kNewestEndTime = "SELECT MAX(endTime) FROM %1%";

bool IsValid(const DatabaseManager::Record& r) {
    return r.beginTime > 0 && r.frameCount > 0 && r.beginTime <= kMaxBeginTime && r.endTime >= r.beginTime &&
           r.fragmentSize > 0;
}

void LogInvalid(const DatabaseManager::Record& r) {
    ORV_LOG_WARNING(RecStore) << "skip invalid record: "
                              << "id=" << r.id << ", streamId=" << r.streamId << ", streamType=" << r.streamType
                              << ", beginTime=" << r.beginTime << ", endTime=" << r.endTime
                              << ", isNewFragment=" << (r.isNewFragment ? 1 : 0) << ", fragmentSize=" << r.fragmentSize
                              << ", frameCount=" << r.frameCount << ", frameWidth=" << r.frameWidth
                              << ", frameHeight=" << r.frameHeight << ", codecType=" << r.codecType
                              << ", audioSampleRate=" << r.audioSampleRate << ", audioChannels=" << r.audioChannels
                              << ", quality=" << r.quality << ", streamCount=" << r.streamCount;
}

// The failed commit's own code and reason with what was lost: a caller tells a
// full disk, which it can make room on, from a lock.
[[noreturn]] void ThrowCommitFailure(const sqlite3xx::DatabaseTransaction& tr, const std::string& what) {
    const sqlite3xx::Error& failure = tr.GetFailure();
    throw sqlite3xx::Error(failure.GetExtErrorCode(), what + ": " + failure.what());
}

bool IsLessRecordByQuality(const DatabaseManager::Record& a, const DatabaseManager::Record& b) {
    if (a.streamCount != b.streamCount) return a.streamCount < b.streamCount;
    if (a.quality != b.quality) return a.quality < b.quality;
    return a.beginTime < b.beginTime;
}

}  // namespace

class DatabaseManager::Impl {
public:
    explicit Impl(const std::string& path) : path(path), db(Open(path, &device, &inode)) {}

    // The database at path with its tables, and the identity of its file.
    static std::shared_ptr<sqlite3xx::Database> Open(const std::string& path, dev_t* device, ino_t* inode) {
        std::shared_ptr<sqlite3xx::Database> db = std::make_shared<sqlite3xx::Database>(path);
        db->Exec((boost::format(DATABASE_CREATE_EXPR) % kArchiveTable % DATABASE_ARC_SCHEME).str());
        db->Exec((boost::format(DATABASE_CREATE_EXPR) % kVersionTable % "version INTEGER").str());
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) throw sqlite3xx::Error("stat " + path + ": " + std::strerror(errno));
        *device = st.st_dev;
        *inode = st.st_ino;
        return db;
    }

    void SelectRecordsImpl(const std::string& sql, std::vector<Record>* out, bool skipValidation) {
        assert(out);
        sqlite3xx::Statement st(sql, db.get());
        out->clear();
        while (st.Step()) {
            Record r;
            ReadRow(st, &r);
            if (!skipValidation && !IsValid(r)) {
                LogInvalid(r);
                continue;
            }
            out->push_back(r);
        }
    }

    static void ReadRow(const sqlite3xx::Statement& st, Record* r) {
        long long v = 0;
        int i = 0;
        st.Column(0, &v);
        r->id = v;
        st.Column(1, &r->streamType);
        st.Column(2, &r->streamId);
        st.Column(3, &v);
        r->beginTime = v;
        st.Column(4, &v);
        r->endTime = v;
        st.Column(5, &i);
        r->isNewFragment = i != 0;
        st.Column(6, &v);
        r->fragmentSize = v;
        int32_t* fields[] = {&r->frameCount,     &r->frameWidth,      &r->frameHeight,
                             &r->codecType,      &r->audioCodecType,  &r->audioSampleRate,
                             &r->audioChannels,  &r->quality,         &r->streamCount};
        // Columns an older format lacks, or that its rows never filled, keep the row's defaults.
        sqlite3_stmt* native = st.GetNativeHandle();
        const int columns = sqlite3_column_count(native);
        for (int c = 0; c < 9; ++c)
            if (7 + c < columns && sqlite3_column_type(native, 7 + c) != SQLITE_NULL) st.Column(7 + c, fields[c]);
    }

    long long ScalarInt64(const std::string& sql) {
        sqlite3xx::Statement st(sql, db.get());
        long long v = 0;
        if (st.Step()) st.Column(0, &v);
        return v;
    }

    long long ScalarDoubleTruncated(const std::string& sql) {
        sqlite3xx::Statement st(sql, db.get());
        double v = 0;
        if (st.Step()) st.Column(0, &v);
        return static_cast<long long>(v);
    }

    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    // Shared with a backup running, which keeps a connection replaced meanwhile.
    std::shared_ptr<sqlite3xx::Database> db;
    utils::ThreadMutex mutex;
};

namespace {

typedef utils::LockGuard<utils::ThreadMutex> Guard;

std::string Fmt(const char* tpl) { return (boost::format(tpl) % kArchiveTable).str(); }

}  // namespace

DatabaseManager::DatabaseManager(const std::string& pathToDb) : impl_(new Impl(pathToDb)) {
    if (GetVersion() == 0) UpdateVersion(kLatestVersion);
    CreateIndexes();
}

bool DatabaseManager::ReopenIfReplaced() {
    Guard g(impl_->mutex);
    struct stat st {};
    if (::stat(impl_->path.c_str(), &st) == 0) {
        if (st.st_dev == impl_->device && st.st_ino == impl_->inode) return false;
    } else if (errno != ENOENT && errno != ENOTDIR) {
        return false;  // cannot tell: the open file stays
    }
    dev_t device = 0;
    ino_t inode = 0;
    // The new connection first: one that cannot open leaves the old in place.
    std::shared_ptr<sqlite3xx::Database> db = Impl::Open(impl_->path, &device, &inode);
    impl_->db = db;
    impl_->device = device;
    impl_->inode = inode;
    if (GetVersion() == 0) UpdateVersion(kLatestVersion);
    CreateIndexes();
    return true;
}

DatabaseManager::~DatabaseManager() {}

std::string DatabaseManager::GetPathToDb() const { return impl_->path; }

int DatabaseManager::GetVersion() {
    Guard g(impl_->mutex);
    sqlite3xx::Statement st((boost::format(DATABASE_VERSION_SELECT_EXPR) % kVersionTable).str(), impl_->db.get());
    int v = 0;
    if (st.Step()) st.Column(0, &v);
    return v;
}

void DatabaseManager::UpdateVersion(int version) {
    Guard g(impl_->mutex);
    impl_->db->Exec((boost::format(DATABASE_VERSION_DELETE_EXPR) % kVersionTable).str());
    sqlite3xx::Statement st((boost::format(DATABASE_VERSION_INSERT_EXPR) % kVersionTable).str(), impl_->db.get());
    st.Bind(1, version);
    st.Step();
}

void DatabaseManager::CreateIndexes() {
    Guard g(impl_->mutex);
    impl_->db->Exec(Fmt(DATABASE_ARC_CREATE_INDEXES_EXPR));
}

void DatabaseManager::AddColumn(const std::string& name, const std::string& type) {
    Guard g(impl_->mutex);
    impl_->db->Exec((boost::format(DATABASE_ARC_ADD_COLUMN_EXPR) % kArchiveTable % name % type).str());
}

void DatabaseManager::UpdateAllRecordQualitiesAndStreamCount(int quality, int streamCount) {
    Guard g(impl_->mutex);
    impl_->db->Exec((boost::format(DATABASE_ARC_UPDATE_VERSION_4) % kArchiveTable % quality % streamCount).str());
}

void DatabaseManager::RunInTransaction(const std::function<void()>& fn) {
    Guard g(impl_->mutex);
    sqlite3xx::DatabaseTransaction tr(impl_->db.get(), 2, 1000);
    tr.Begin(0);
    fn();
    if (!tr.Commit()) ThrowCommitFailure(tr, "failed to commit a transaction of " + impl_->path);
}

long long DatabaseManager::GetLastRowId() {
    Guard g(impl_->mutex);
    return impl_->ScalarInt64(Fmt(DATABASE_ARC_SELECT_MAX_ID));
}

void DatabaseManager::BeginRecord(const Record& r) {
    utils::OperationProfiler p("sqlite", "BeginRecord", 100);
    Guard g(impl_->mutex);
    sqlite3xx::Statement st(Fmt(DATABASE_ARC_INSERT_EXPR), impl_->db.get());
    st.Bind(1, static_cast<long long>(r.id));
    st.Bind(2, r.streamType);
    st.Bind(3, r.streamId);
    st.Bind(4, static_cast<long long>(r.beginTime));
    st.Bind(5, static_cast<long long>(r.endTime));
    st.Bind(6, r.isNewFragment ? 1 : 0);
    st.Bind(7, r.frameWidth);
    st.Bind(8, r.frameHeight);
    st.Bind(9, r.codecType);
    st.Bind(10, r.audioCodecType);
    st.Bind(11, r.audioSampleRate);
    st.Bind(12, r.audioChannels);
    st.Bind(13, r.quality);
    st.Bind(14, r.streamCount);
    st.Step();
}

bool DatabaseManager::CommitRecord(const Record& r) {
    utils::OperationProfiler p("sqlite", "CommitRecord", 100);
    Guard g(impl_->mutex);
    impl_->db->Exec((boost::format(DATABASE_ARC_UPDATE_EXPR1) % kArchiveTable % r.endTime % r.fragmentSize %
                    r.frameCount % r.streamId % r.id)
                       .str());
    return sqlite3_changes(impl_->db->GetNativeHandle()) > 0;
}

void DatabaseManager::UpdateRecordTime(const Record& r) {
    Guard g(impl_->mutex);
    impl_->db->Exec(
        (boost::format(DATABASE_ARC_UPDATE_EXPR3) % kArchiveTable % r.beginTime % r.endTime % r.id).str());
}

void DatabaseManager::MarkRecordsToDelete(const std::vector<Record>& records) {
    utils::OperationProfiler p("sqlite", "MarkRecordsToDelete", 100);
    Guard g(impl_->mutex);
    sqlite3xx::DatabaseTransaction tr(impl_->db.get(), 2, 1000);
    tr.Begin(0);
    for (const Record& r : records)
        impl_->db->Exec((boost::format(DATABASE_ARC_UPDATE_EXPR2) % kArchiveTable % r.id).str());
    // The caller removes files next: marks that did not reach the database must stop it.
    if (!tr.Commit()) ThrowCommitFailure(tr, "failed to commit the removal marks in " + impl_->path);
}

void DatabaseManager::DeleteRecord(const Record& r) {
    Guard g(impl_->mutex);
    impl_->db->Exec((boost::format(DATABASE_ARC_DELETE_EXPR3) % kArchiveTable % r.id).str());
}

bool DatabaseManager::Apply(int type, const Record& record) {
    switch (type) {
    case Record::Begin:
        BeginRecord(record);
        return true;
    case Record::Commit:
        CommitRecord(record);
        return true;
    case Record::Delete:
        DeleteRecord(record);
        return true;
    default:
        return false;
    }
}

void DatabaseManager::DeleteRecords(const std::vector<Record>& records) {
    utils::OperationProfiler p("sqlite", "DeleteRecords", 100);
    Guard g(impl_->mutex);
    sqlite3xx::DatabaseTransaction tr(impl_->db.get(), 2, 1000);
    tr.Begin(0);
    for (const Record& r : records) DeleteRecord(r);
    if (!tr.Commit()) ThrowCommitFailure(tr, "failed to commit the removal in " + impl_->path);
}

void DatabaseManager::DeleteRecords(long long begin, long long end) {
    utils::OperationProfiler p("sqlite", "DeleteRecords", 100);
    Guard g(impl_->mutex);
    impl_->db->Exec((boost::format(DATABASE_ARC_DELETE_EXPR1) % kArchiveTable % begin % end).str());
}

void DatabaseManager::DeleteIncompleteRecords() {
    Guard g(impl_->mutex);
    impl_->db->Exec(Fmt(DATABASE_ARC_DELETE_EXPR2));
}

void DatabaseManager::SelectRecords(long long begin, long long end, std::vector<Record>* out) {
    utils::OperationProfiler p("sqlite", "SelectRecords", 100);
    Guard g(impl_->mutex);
    impl_->SelectRecordsImpl((boost::format(DATABASE_ARC_SELECT_EXPR1) % kArchiveTable % begin % end).str(), out,
                             false);
}

void DatabaseManager::SelectRecords(long long begin, long long end, int streamId, int quality,
                                    std::vector<Record>* out) {
    utils::OperationProfiler p("sqlite", "SelectRecords", 100);
    Guard g(impl_->mutex);
    impl_->SelectRecordsImpl(
        (boost::format(DATABASE_ARC_SELECT_EXPR2) % kArchiveTable % begin % end % streamId % quality).str(), out,
        false);
}

void DatabaseManager::SelectRecordByTime(long long time, int streamId, int quality, std::vector<Record>* out) {
    utils::OperationProfiler p("sqlite", "SelectRecordByTime", 100);
    assert(out);
    std::vector<Record> candidates;
    {
        Guard g(impl_->mutex);
        impl_->SelectRecordsImpl((boost::format(DATABASE_ARC_SELECT_TIME) % kArchiveTable % time % streamId).str(),
                                 &candidates, false);
    }
    out->clear();
    // The rows of the asked quality, or of a recording of one quality only:
    // never another stream's.
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [quality](const Record& r) { return r.streamCount > 1 && r.quality != quality; }),
                     candidates.end());
    if (candidates.empty()) return;
    std::sort(candidates.begin(), candidates.end(), IsLessRecordByQuality);
    out->push_back(candidates.front());
}

void DatabaseManager::SelectRecordIncludingId(long long id, int streamId, int quality, std::vector<Record>* out) {
    Guard g(impl_->mutex);
    impl_->SelectRecordsImpl(
        (boost::format(DATABASE_ARC_SELECT_ID) % kArchiveTable % id % streamId % quality).str(), out, false);
}

void DatabaseManager::SelectRecordsById(long long fromId, long long toId, int streamId, int quality,
                                        std::vector<Record>* out) {
    Guard g(impl_->mutex);
    impl_->SelectRecordsImpl(
        (boost::format(DATABASE_ARC_SELECT_EXPR5) % kArchiveTable % fromId % toId % streamId % quality).str(), out,
        false);
}

void DatabaseManager::SelectFirstOfRecords(unsigned count, std::vector<Record>* out) {
    Guard g(impl_->mutex);
    impl_->SelectRecordsImpl((boost::format(DATABASE_ARC_SELECT_EXPR4) % kArchiveTable % count).str(), out, true);
}

void DatabaseManager::SelectFirstOfRecordsBeforeTime(unsigned count, long long time, std::vector<Record>* out) {
    Guard g(impl_->mutex);
    impl_->SelectRecordsImpl((boost::format(DATABASE_ARC_SELECT_EXPR7) % kArchiveTable % time % count).str(), out,
                             true);
}

void DatabaseManager::SelectIncompleteRecords(std::vector<Record>* out) {
    Guard g(impl_->mutex);
    impl_->SelectRecordsImpl(Fmt(DATABASE_ARC_SELECT_EXPR3), out, true);
}

void DatabaseManager::SelectAllRecords(std::vector<Record>* out) {
    Guard g(impl_->mutex);
    impl_->SelectRecordsImpl(Fmt(DATABASE_ARC_SELECT_EXPR6), out, false);
}

void DatabaseManager::SelectNewestRecords(unsigned spanMs, std::vector<Record>* out) {
    Guard g(impl_->mutex);
    impl_->SelectRecordsImpl((boost::format(DATABASE_ARC_SELECT_NEWEST) % kArchiveTable % spanMs).str(), out,
                             false);
}

void DatabaseManager::SelectEarliestMainRecords(const std::vector<Record>& records, std::vector<Record>* out) {
    assert(out);
    Guard g(impl_->mutex);
    std::set<int32_t> streams;
    for (const Record& r : records) streams.insert(r.streamId);
    std::ostringstream list;
    for (std::set<int32_t>::const_iterator it = streams.begin(); it != streams.end(); ++it)
        list << (it == streams.begin() ? "" : ", ") << *it;
    sqlite3xx::Statement st((boost::format(DATABASE_ARC_SELECT_EXPR8) % kArchiveTable % list.str()).str(),
                            impl_->db.get());
    out->clear();
    while (st.Step()) {
        Record r;
        long long v = 0;
        st.Column(0, &v);
        r.id = v;
        st.Column(1, &r.streamId);
        st.Column(2, &v);
        r.beginTime = v;
        out->push_back(r);
    }
}

bool DatabaseManager::SelectRecordById(long long id, Record* out) {
    std::vector<Record> rows;
    Guard g(impl_->mutex);
    impl_->SelectRecordsImpl((boost::format(kSelectById) % kArchiveTable % id).str(), &rows, true);
    if (rows.empty()) return false;
    if (out) *out = rows.front();
    return true;
}

long long DatabaseManager::CalcTotalArchiveSize() {
    Guard g(impl_->mutex);
    return impl_->ScalarDoubleTruncated(Fmt(DATABASE_ARC_CALC_TOTAL_SIZE_EXPR));
}

long long DatabaseManager::CalcSizeOfRecordsBeforeTime(long long time) {
    Guard g(impl_->mutex);
    return impl_->ScalarDoubleTruncated((boost::format(kSizeBeforeTime) % kArchiveTable % time).str());
}

long long DatabaseManager::GetNewestEndTime() {
    Guard g(impl_->mutex);
    return impl_->ScalarInt64(Fmt(kNewestEndTime));
}

void DatabaseManager::CalculateStatistic(int streamId, int quality, long long begin, long long end,
                                         StreamStatistic* out) {
    assert(out);
    if (begin < 0) begin = 0;
    if (end < 0) end = 9223372036854775807LL;
    Guard g(impl_->mutex);
    const std::string sql =
        streamId < 0
            ? (boost::format(DATABASE_ARC_SIMPLE_STATISTIC_ALL_EXPR) % kArchiveTable % begin % end).str()
            : (boost::format(DATABASE_ARC_SIMPLE_STATISTIC_EXPR) % kArchiveTable % begin % end % streamId % quality)
                  .str();
    sqlite3xx::Statement st(sql, impl_->db.get());
    *out = StreamStatistic();
    if (st.Step()) {
        long long v = 0;
        double d = 0;
        st.Column(0, &v);
        out->beginTime = v;
        st.Column(1, &v);
        out->endTime = v;
        st.Column(2, &d);
        out->duration = static_cast<long long>(d);
        st.Column(3, &d);
        out->size = static_cast<long long>(d);
    }
}

void DatabaseManager::BackupDb(const std::string& path) {
    sqlite3xx::Database destination(path);
    std::shared_ptr<sqlite3xx::Database> source;
    {
        Guard g(impl_->mutex);
        source = impl_->db;
    }
    sqlite3xx::Backup backup(destination, "main", *source, "main");
    int stalled = 0;
    int lastRemaining = -1;
    for (;;) {
        bool done;
        int remaining;
        {
            Guard g(impl_->mutex);
            done = backup.Step(50);
            remaining = backup.GetRemaining();
        }
        if (done) return;
        // A step that copied nothing met a busy source: pause, and give up after a while.
        if (remaining == lastRemaining) {
            if (++stalled > 300) throw sqlite3xx::Error("backup source stays busy: " + impl_->path);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else {
            stalled = 0;
        }
        lastRemaining = remaining;
    }
}

}  // namespace local_arc
