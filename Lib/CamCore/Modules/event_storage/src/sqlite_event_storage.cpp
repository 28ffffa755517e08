#include "event_storage/sqlite_event_storage.h"

#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>

#include <boost/bind/bind.hpp>
#include <json/reader.h>
#include <json/writer.h>
#include <sqlite3.h>

#include <cc_jsoncmd/CcMessages.h>
#include <cc_jsoncmd/json_cmd.h>
#include <utils/async_task.h>
#include <utils/file.h>
#include <utils/file_ops.h>
#include <utils/json_text.h>
#include <utils/mbus/msg.h>
#include <utils/mbus/params.h>
#include <utils/time.h>

#define SQL_LOG(sev) ORV_LOG(ccdll_eventstorage_sqlite, ::orvlog::sev)

namespace cc_event_storage {

namespace {

const char* const kEventsTable = "events";
const char* const kFilesTable = "files";
const unsigned kMaxCleanupPeriodMs = 3600000;

// BEGIN IMMEDIATE in two attempts 500 ms apart; COMMIT and ROLLBACK in three.
class RaiiTransaction {
public:
    explicit RaiiTransaction(sqlite3xx::Database* db) : tx_(db, 2, 500) {
        for (int attempt = 0;; ++attempt) {
            try {
                tx_.Begin(sqlite3xx::DatabaseTransaction::kImmediate);
                return;
            } catch (const std::exception& e) {
                SQL_LOG(Warning) << "<sqlite> begin transaction attempt (" << attempt << ") failed :" << e.what();
                if (attempt >= 1) throw sqlite3xx::Error("begin transaction failed");
            }
            utils::Sleep(500);
        }
    }
    bool Commit() { return tx_.Commit(); }

private:
    sqlite3xx::DatabaseTransaction tx_;
};

template <class T>
bool ParseStrictDecimal(const std::string& s, T* out) {
    if (s.empty()) return false;
    size_t i = 0;
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        i = 1;
    }
    if (i == s.size()) return false;
    // Accumulated towards the sign, so the type's minimum reads too.
    T v = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c < '0' || c > '9') return false;
        const T d = static_cast<T>(c - '0');
        if (negative) {
            if (v < (std::numeric_limits<T>::min() + d) / 10) return false;
            v = static_cast<T>(v * 10 - d);
        } else {
            if (v > (std::numeric_limits<T>::max() - d) / 10) return false;
            v = static_cast<T>(v * 10 + d);
        }
    }
    *out = v;
    return true;
}

// One reader per thread: making one costs more than reading a small row.
// A text the reader refuses (nested too deeply, for one) reads as null.
Json::Value ParseJsonText(const char* text, size_t size) {
    static thread_local std::unique_ptr<Json::CharReader> reader = [] {
        Json::CharReaderBuilder builder;
        builder["collectComments"] = false;
        return std::unique_ptr<Json::CharReader>(builder.newCharReader());
    }();
    Json::Value v;
    try {
        if (!reader->parse(text, text + size, &v, nullptr)) return Json::Value();
    } catch (const std::exception&) {
        return Json::Value();
    }
    return v;
}

// Binds a text that stays in place until the statement is stepped.
void BindText(sqlite3_stmt* stmt, int index, const char* text, size_t size) {
    if (sqlite3_bind_text64(stmt, index, text ? text : "", size, SQLITE_STATIC, SQLITE_UTF8) != SQLITE_OK)
        throw sqlite3xx::Error(stmt);
}

// The generation as a text that lasts as long as the process, for positions
// to hold as a static string: copying a position then copies no text. One
// text per generation the process opens, never freed (not even at exit, when
// a position may still be read). Null for a text with a NUL in it, which a
// static string cannot hold.
const char* LastingGeneration(const std::string& generation) {
    if (generation.find('\0') != std::string::npos) return nullptr;
    static std::mutex* const mutex = new std::mutex;
    static std::set<std::string>* const texts = new std::set<std::string>;
    std::lock_guard<std::mutex> lock(*mutex);
    return texts->insert(generation).first->c_str();
}

std::string Column(sqlite3xx::Statement& stmt, int index) {
    std::string s;
    stmt.Column(index, &s);
    return s;
}

long long ColumnInt(sqlite3xx::Statement& stmt, int index) {
    long long v = 0;
    stmt.Column(index, &v);
    return v;
}

}  // namespace

template <class T>
T Extract(const Json::Value& value) {
    if (value.isNull()) return 0;
    if (value.isString()) {
        T v = 0;
        if (!ParseStrictDecimal(value.asString(), &v)) throw std::runtime_error("convert json string to int failed");
        return v;
    }
    if (value.isIntegral() || value.isDouble()) {
        const bool fits = sizeof(T) <= sizeof(int) ? value.isInt() : value.isInt64();
        if (!fits) throw std::runtime_error("json number is not an integer in range");
        return sizeof(T) <= sizeof(int) ? static_cast<T>(value.asInt()) : static_cast<T>(value.asInt64());
    }
    throw std::runtime_error("convert json string to int failed");
}

template int Extract<int>(const Json::Value&);
template long long Extract<long long>(const Json::Value&);

EventSelect BuildEventSelect(const Json::Value& query, const std::string& generation) {
    if (!query.isNull() && !query.isObject()) throw std::runtime_error("the query is not a JSON object");
    EventSelect out;
    std::vector<std::string> conditions;
    if (query.isObject()) {
        const long long begin = Extract<long long>(query["begin"]);
        const long long end = Extract<long long>(query["end"]);
        const Json::Value& hintGen = query["seq_generation_hint"];
        if (!hintGen.isNull() && !hintGen.isString()) throw std::runtime_error("seq_generation_hint is not a string");
        const long long hintNum = Extract<long long>(query["seq_number_hint"]);
        const int limit = Extract<int>(query["limit"]);
        if (begin > 0) {
            conditions.push_back("time >= ?");
            out.params.push_back(begin);
        }
        if (end > 0) {
            conditions.push_back("time < ?");
            out.params.push_back(end);
        }
        if (!generation.empty() && hintGen.isString() && hintGen.asString() == generation) {
            conditions.push_back("id >= ?");
            out.params.push_back(hintNum);
        }
        out.sql = std::string("SELECT * FROM ") + kEventsTable;
        for (size_t i = 0; i < conditions.size(); ++i) out.sql += (i == 0 ? " WHERE " : " AND ") + conditions[i];
        out.sql += " ORDER BY id ASC";
        if (limit > 0) {
            out.sql += " LIMIT ?";
            out.params.push_back(limit);
        }
        return out;
    }
    out.sql = std::string("SELECT * FROM ") + kEventsTable + " ORDER BY id ASC";
    return out;
}

StoredEventData ParseStoredEventData(const std::string& text) { return ParseStoredEventData(text.data(), text.size()); }

StoredEventData ParseStoredEventData(const char* text, size_t size) {
    StoredEventData out;
    Json::Value v = ParseJsonText(text, size);
    if (v.isObject() && v.isMember("origType")) {
        const Json::Value& t = v["origType"];
        if (t.isString()) out.origType = t.asString();
    }
    if (!out.origType.empty()) {
        if (v.isObject()) out.payload.swap(v["data"]);
    } else {
        out.payload.swap(v);
    }
    return out;
}

// ---------------------------------------------------------------- opening

boost::shared_ptr<SqliteEventStorage> SqliteEventStorage::Create(const LocalEventsSettings& settings) {
    try {
        std::string path = settings.dbPath;
        if (path.empty()) {
            // Never SQLite's private temporary database: the events and the
            // generation must survive a restart.
            if (settings.workDirectory.empty()) throw std::runtime_error("no database path and no work directory");
            path = settings.workDirectory + "/" + kDefaultDbFile;
        }
        boost::shared_ptr<SqliteEventStorage> s(new SqliteEventStorage(path, settings));
        s->SetSelfWeakPtr(s);
        return s;
    } catch (const std::exception& e) {
        SQL_LOG(Error) << "create db instance failed: " << e.what();
    }
    return boost::shared_ptr<SqliteEventStorage>();
}

SqliteEventStorage::SqliteEventStorage(const std::string& path, const LocalEventsSettings& settings)
    : path_(path), workDirectory_(settings.workDirectory), db_(path) {
    // A file that is not a database opens; the first statement finds out.
    CreateTables();
    ReadInfo();
    if (!info_.IsValid() || info_.version != kLayoutVersion) WriteInfo(kLayoutVersion);
    lastingGeneration_ = LastingGeneration(info_.generation);
    {
        utils::LockGuard<utils::ThreadMutex> lock(lock_);
        db_.Exec("CREATE INDEX IF NOT EXISTS events_index ON events (camera, type, subtype, time ASC);");
        db_.Exec("CREATE UNIQUE INDEX IF NOT EXISTS files_index ON files (time, path);");
    }
    StartCleanupThread(settings);
}

SqliteEventStorage::~SqliteEventStorage() {
    // The cleanup thread goes before the database closes.
    boost::shared_ptr<utils::AsyncTimerCtl> timer;
    timer.swap(cleanupTimer_);
    if (timer) timer->Stop();
}

void SqliteEventStorage::CreateTables() {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    db_.Exec(
        "CREATE TABLE IF NOT EXISTS events (id INTEGER PRIMARY KEY AUTOINCREMENT, type TEXT, subtype TEXT, "
        "camera INTEGER, time INTEGER, data TEXT, chain_id TEXT);");
    db_.Exec("CREATE TABLE IF NOT EXISTS files (id INTEGER PRIMARY KEY AUTOINCREMENT, time INTEGER, path TEXT UNIQUE);");
    db_.Exec("CREATE TABLE IF NOT EXISTS version (version INTEGER, generation TEXT);");
}

void SqliteEventStorage::ReadInfo() {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    sqlite3xx::Statement stmt("SELECT * FROM version", &db_);
    if (stmt.Step()) {
        int version = 0;
        std::string generation;
        stmt.Column(0, &version);
        stmt.Column(1, &generation);
        info_ = StorageInfo(version, generation);
    }
}

void SqliteEventStorage::WriteInfo(int32_t version) {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    StorageInfo next(version, info_.generation.empty() ? GenerateUuid() : info_.generation);
    RaiiTransaction tx(&db_);
    db_.Exec("DELETE FROM version;");
    sqlite3xx::Statement ins("INSERT INTO version (version, generation) VALUES (?, ?)", &db_);
    ins.Bind(1, static_cast<int>(next.version));
    ins.Bind(2, next.generation);
    ins.Step();
    if (!tx.Commit()) throw sqlite3xx::Error("commit of the storage info failed");
    info_ = next;
}

// ---------------------------------------------------------------- saving

bool SqliteEventStorage::Save(const boost::shared_ptr<utils::mbus::Msg>& msg, Json::Value* seq) {
    std::vector<boost::shared_ptr<utils::mbus::Msg>> batch(1, msg);
    if (!seq) return SaveBatch(batch, nullptr);
    std::vector<Json::Value> result;
    if (!SaveBatch(batch, &result) || result.size() != 1) return false;
    seq->swap(result[0]);
    return true;
}

bool SqliteEventStorage::Save(const std::vector<boost::shared_ptr<utils::mbus::Msg>>& msgs,
                              std::vector<Json::Value>* seqs) {
    return SaveBatch(msgs, seqs);
}

bool SqliteEventStorage::SaveBatch(const std::vector<boost::shared_ptr<utils::mbus::Msg>>& msgs,
                                   std::vector<Json::Value>* seqs) {
    // Positions go straight to the caller's vector; on failure it is cut
    // back, so that a failed batch reports none.
    const size_t seqsBefore = seqs ? seqs->size() : 0;
    if (seqs) seqs->reserve(seqsBefore + msgs.size());
    try {
        utils::LockGuard<utils::ThreadMutex> lock(lock_);
        RaiiTransaction tx(&db_);
        // One statement for every batch; every value is bound again per message.
        if (!insert_)
            insert_.reset(new sqlite3xx::Statement(
                "INSERT INTO events (type, subtype, camera, time, data, chain_id) VALUES (?, ?, ?, ?, ?, ?)", &db_));
        sqlite3xx::Statement& ins = *insert_;
        sqlite3_stmt* const st = ins.GetNativeHandle();
        // Whatever happens, the statement leaves the batch idle and bound to
        // nothing: the texts bound live only as long as the batch.
        struct Idle {
            sqlite3_stmt* st;
            ~Idle() {
                sqlite3_reset(st);
                sqlite3_clear_bindings(st);
            }
        } idle{st};
        // Each position is a copy of this one, its number set once the row
        // is in. The copies are made first, before SQLite's work: their
        // memory is then mostly what the caller's last positions gave back,
        // at hand, not memory SQLite has had the allocator tidy away.
        numbers_.clear();
        if (seqs) {
            Json::Value position(Json::objectValue);
            if (lastingGeneration_)
                position[Json::StaticString("seqGen")] = Json::StaticString(lastingGeneration_);
            else
                position[Json::StaticString("seqGen")] = info_.generation;
            position[Json::StaticString("seqNum")] = Json::Int64(0);
            // The number's place among the members, which go in the order
            // of their names: reached by stepping, not by a lookup per copy.
            int steps = 0;
            for (Json::Value::const_iterator it = position.begin(); it.name() != "seqNum"; ++it) ++steps;
            for (size_t i = 0; i < msgs.size(); ++i) {
                seqs->push_back(position);
                Json::Value::iterator it = seqs->back().begin();
                for (int k = 0; k < steps; ++k) ++it;
                numbers_.push_back(&*it);
            }
        }
        size_t inserted = 0;
        // A mutable message is read through a copy under its lock.
        Json::Value copy;
        // Copied for each row rather than made: making one looks up null six times.
        const cc_msg::CloudFmtMembers noMembers;
        const Json::Value* const null = &Json::Value::nullSingleton();
        for (size_t next = 0; next < msgs.size();) {
            // The columns of a run of rows first, their texts in one buffer,
            // then their inserts one after the other.
            texts_.clear();
            rows_.clear();
            {
                utils::JsonTextAppender text(&texts_);
                const auto put = [&text](const Json::Value& v, TextSpan* span) {
                    const char* b = "";
                    const char* e = b;
                    if (v.isString()) v.getString(&b, &e);
                    span->begin = text.Size();
                    text.Put(b, static_cast<size_t>(e - b));
                    span->end = text.Size();
                };
                for (; next < msgs.size() && text.Size() < kBatchTextRun; ++next) {
                    const boost::shared_ptr<utils::mbus::Msg>& msg = msgs[next];
                    if (!msg) throw std::runtime_error("null message");
                    const boost::string_view busType = msg->GetType();
                    const Json::Value* p = nullptr;
                    try {
                        p = &msg->GetJsonData();
                    } catch (const std::runtime_error&) {
                        copy = msg->GetJsonDataCopy();
                        p = &copy;
                    }
                    const Json::Value& payload = *p;
                    // {"origType": <bus type>, "data": <payload>}, written in
                    // the same pass that finds the members the columns take.
                    PendingRow row;
                    cc_msg::CloudFmtMembers members = noMembers;
                    const Json::Value* ts = null;
                    row.data.begin = text.Size();
                    text.Put("{\"origType\":");
                    text.String(busType.data(), busType.size());
                    text.Put(",\"data\":");
                    if (payload.isObject())
                        text.CompactObject(payload, [&members, &ts](const char* name, const char* nameEnd,
                                                                    const Json::Value& v) {
                            if (!members.Take(name, nameEnd, v) && nameEnd - name == 2 && name[0] == 't' &&
                                name[1] == 's')
                                ts = &v;
                        });
                    else
                        text.Compact(payload);
                    text.Put('}');
                    row.data.end = text.Size();
                    const auto streamId = [busType] {
                        return static_cast<long long>(cc_msg::GetStreamMeta(busType).id.AsInt());
                    };
                    if (members.IsCloudFmt()) {
                        // A type or subtype that is not a string is an empty text.
                        put(*members.type, &row.type);
                        put(*members.subtype, &row.subtype);
                        const Json::Value& camera = *members.camera;
                        const bool integer =
                            (camera.type() == Json::intValue || camera.type() == Json::uintValue) && camera.isInt64();
                        row.camera = integer ? static_cast<long long>(camera.asInt64()) : streamId();
                        if (members.chainId->isString()) put(*members.chainId, &row.chainId);
                    } else {
                        const std::string plainType = cc_msg::RemoveStreamMeta(busType);
                        row.type.begin = text.Size();
                        text.Put(plainType.data(), plainType.size());
                        row.type.end = text.Size();
                        row.camera = streamId();
                    }
                    row.hasTime = ts->isInt64();
                    if (row.hasTime) row.time = static_cast<long long>(ts->asInt64());
                    rows_.push_back(row);
                }
            }
            // The texts bound stay put until the step: SQLite need not copy them.
            const char* const texts = texts_.data();
            const auto bind = [&ins, st, texts](int index, const TextSpan& span) {
                if (span.IsNull())
                    ins.Bind(index);
                else
                    BindText(st, index, texts + span.begin, span.end - span.begin);
            };
            for (const PendingRow& row : rows_) {
                ins.Reset();
                bind(1, row.type);
                bind(2, row.subtype);
                ins.Bind(3, row.camera);
                if (row.hasTime)
                    ins.Bind(4, row.time);
                else
                    ins.Bind(4);
                bind(5, row.data);
                bind(6, row.chainId);
                ins.Step();
                if (seqs) {
                    const long long id = db_.GetLastInsertRowId();
                    if (id < 1) throw sqlite3xx::Error("invalid last id after event insert");
                    Json::Value number{Json::Int64(id)};
                    numbers_[inserted++]->swapPayload(number);
                }
            }
        }
        // A batch with a huge event leaves no huge buffer behind.
        if (texts_.capacity() > 16 * kBatchTextRun) std::string().swap(texts_);
        if (!tx.Commit()) throw sqlite3xx::Error("commit failed");
    } catch (const std::exception& e) {
        SQL_LOG(Error) << "<sqlite> Save events failed: " << path_ << ": " << e.what();
        if (seqs) seqs->resize(seqsBefore);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- loading

bool SqliteEventStorage::Load(const Json::Value& query, std::vector<boost::shared_ptr<utils::mbus::Msg>>* out) {
    if (!out) return false;
    return LoadExt(query, [this, out](sqlite3xx::Statement& stmt) { DefaultDataExtractor(stmt, out); });
}

bool SqliteEventStorage::LoadExt(const Json::Value& query,
                                 const boost::function<void(sqlite3xx::Statement&)>& extractor) {
    try {
        const EventSelect select = BuildEventSelect(query, info_.generation);
        utils::LockGuard<utils::ThreadMutex> lock(lock_);
        sqlite3xx::Statement stmt(select.sql, &db_);
        for (size_t i = 0; i < select.params.size(); ++i) stmt.Bind(static_cast<int>(i + 1), select.params[i]);
        extractor(stmt);
        return true;
    } catch (const std::exception& e) {
        SQL_LOG(Error) << "Load events failed: " << e.what();
    }
    return false;
}

void SqliteEventStorage::DefaultDataExtractor(sqlite3xx::Statement& stmt,
                                              std::vector<boost::shared_ptr<utils::mbus::Msg>>* out) {
    while (stmt.Step()) {
        const long long id = ColumnInt(stmt, 0);
        const StoredEventData data = ParseStoredEventData(Column(stmt, 5));
        std::string type;
        Json::Value payload;
        if (!data.origType.empty()) {
            type = data.origType;
            payload = data.payload.isObject() ? data.payload : Json::Value();
        } else {
            type = Column(stmt, 1);
            const std::string subtype = Column(stmt, 2);
            if (!subtype.empty()) type += "." + subtype;
            type = cc_msg::MakeTypeWithStreamLegacy(
                type, "", cc_msg::StreamMeta(utils::StreamId::FromInt(static_cast<int>(ColumnInt(stmt, 3))),
                                             boost::none, false));
            payload = data.payload;
        }
        if (payload.isObject()) {
            payload["seqNum"] = Json::Int64(id);
            payload["seqGen"] = info_.generation;
        }
        out->push_back(utils::mbus::MakeMsg(type, std::move(payload), utils::mbus::MsgParams()));
    }
}

// ---------------------------------------------------------------- cleanup

void SqliteEventStorage::StartCleanupThread(const LocalEventsSettings& settings) {
    const std::string text = settings.timeLimit.empty() ? std::string(kDefaultTimeLimit) : settings.timeLimit;
    bool error = true;
    timeLimit_ = utils::ParseTimePeriod(text, &error);
    if (error || timeLimit_ < 1) {
        SQL_LOG(Warning) << "Cleanup events disabled: " << "invalid or empty value for 'timeLimit': '"
                         << settings.timeLimit << "'";
        timeLimit_ = 0;
        return;
    }
    cleanupPeriod_ = static_cast<unsigned>(std::min<long long>(timeLimit_, kMaxCleanupPeriodMs));
    SQL_LOG(Info) << "Cleanup events thread enabled. 'timeLimit': " << timeLimit_ << " ms (" << text << "). "
                  << "Cleanup period: " << cleanupPeriod_ << " ms";
    cleanupTimer_ = utils::StartAsyncTimer(0, cleanupPeriod_, [this](unsigned*) { return PerformCleanup(); });
}

bool SqliteEventStorage::PerformCleanup() {
    const long long threshold = utils::GetLocalTimeInMs() - timeLimit_;
    if (!PerformFilesCleanup(threshold)) SQL_LOG(Warning) << "PerformCleanup: failed to cleanup files";
    for (int attempt = 0; attempt < 5; ++attempt) {
        try {
            utils::LockGuard<utils::ThreadMutex> lock(lock_);
            sqlite3xx::Statement del("DELETE FROM events WHERE time < ?", &db_);
            del.Bind(1, threshold);
            del.Step();
            return true;
        } catch (const std::exception& e) {
            SQL_LOG(Warning) << "Events cleanup attempt (" << attempt << ") failed: " << e.what();
        }
        if (attempt < 4) utils::Sleep(1000);
    }
    SQL_LOG(Error) << "Events cleanup failed";
    return true;
}

bool SqliteEventStorage::IsUnderWorkDirectory(const std::string& path) const {
    if (workDirectory_.empty()) return false;
    std::error_code ec;
    const std::filesystem::path root = std::filesystem::weakly_canonical(workDirectory_, ec);
    if (ec) return false;
    const std::filesystem::path file = std::filesystem::weakly_canonical(path, ec);
    if (ec) return false;
    const std::string r = root.string() + "/";
    const std::string f = file.string();
    return f.size() > r.size() && f.compare(0, r.size(), r) == 0;
}

bool SqliteEventStorage::PerformFilesCleanup(long long threshold) {
    try {
        utils::LockGuard<utils::ThreadMutex> lock(lock_);
        std::vector<long long> done;
        {
            sqlite3xx::Statement sel("SELECT id, time, path FROM files WHERE time < ?", &db_);
            sel.Bind(1, threshold);
            while (sel.Step()) {
                const long long id = ColumnInt(sel, 0);
                const long long time = ColumnInt(sel, 1);
                const std::string path = Column(sel, 2);
                utils::Status status;
                if (!utils::GetStatus(path, &status)) {
                    done.push_back(id);
                    continue;
                }
                if (!IsUnderWorkDirectory(path)) {
                    // Only the server's own files are ever removed; the record goes.
                    SQL_LOG(Warning) << "PerformFilesCleanup: file outside the work directory is kept, path: " << path;
                    done.push_back(id);
                    continue;
                }
                bool removed = false;
                for (int attempt = 0; attempt < 3 && !removed; ++attempt) {
                    if (attempt > 0) utils::Sleep(300);
                    removed = utils::Remove(path);
                }
                if (removed) {
                    done.push_back(id);
                } else {
                    utils::Sleep(300);
                    SQL_LOG(Warning) << "PerformFilesCleanup: Failed to remove file at ts: " << time << ", path: " << path;
                }
            }
        }
        if (!done.empty()) {
            std::string sql = std::string("DELETE FROM ") + kFilesTable + " WHERE id IN (";
            for (size_t i = 0; i < done.size(); ++i) sql += (i ? ", " : "") + std::to_string(done[i]);
            sql += ");";
            RaiiTransaction tx(&db_);
            db_.Exec(sql);
            if (!tx.Commit()) throw sqlite3xx::Error("commit failed");
        }
        return true;
    } catch (const std::exception& e) {
        SQL_LOG(Error) << "PerformFilesCleanup error: " << e.what();
    }
    return false;
}

// ---------------------------------------------------------------- file records

namespace {

void InsertFileRecordOperation(const std::string& path, long long time, sqlite3xx::Database* db) {
    sqlite3xx::Statement ins("INSERT INTO files (time, path) VALUES (?, ?)", db);
    ins.Bind(1, time);
    ins.Bind(2, path);
    ins.Step();
    if (db->GetLastInsertRowId() <= 0) throw sqlite3xx::Error("invalid last id after event insert");
}

void UpdateFileRecordOperation(long long id, const std::string&, long long time, sqlite3xx::Database* db) {
    sqlite3xx::Statement upd("UPDATE files SET time = ? WHERE id = ?", db);
    upd.Bind(1, time);
    upd.Bind(2, id);
    upd.Step();
}

}  // namespace

bool SqliteEventStorage::FileRecordExists(const std::string& path, long long* id) {
    utils::LockGuard<utils::ThreadMutex> lock(lock_);
    sqlite3xx::Statement sel("SELECT id FROM files WHERE path = ?", &db_);
    sel.Bind(1, path);
    if (!sel.Step()) return false;
    if (id) *id = ColumnInt(sel, 0);
    return true;
}

std::unique_ptr<utils::File> SqliteEventStorage::PerformInsertOrUpdateFileRecord(
    long long time, const std::string& path, unsigned mode,
    const boost::function<void(const std::string&, long long, sqlite3xx::Database*)>& operation) {
    try {
        utils::LockGuard<utils::ThreadMutex> lock(lock_);
        RaiiTransaction tx(&db_);
        operation(path, time, &db_);
        std::unique_ptr<utils::File> file(new utils::File(path, mode | utils::file_ops::File::kCreate |
                                                                    utils::file_ops::File::kWrite));
        if (!tx.Commit()) throw sqlite3xx::Error("commit failed");
        return file;
    } catch (const std::exception& e) {
        SQL_LOG(Error) << "CreateFileRecord error: " << e.what();
    }
    return nullptr;
}

std::unique_ptr<utils::File> SqliteEventStorage::CreateFileRecord(long long time, const std::string& path,
                                                                  unsigned mode) {
    utils::Status status;
    if (utils::GetStatus(path, &status))
        SQL_LOG(Debug) << "CreateFileRecord warning: trying to open an existing file, which will be deleted on rotation: "
                       << path;
    long long id = 0;
    if (FileRecordExists(path, &id))
        return PerformInsertOrUpdateFileRecord(time, path, mode, boost::bind(&UpdateFileRecordOperation, id,
                                                                             boost::placeholders::_1,
                                                                             boost::placeholders::_2,
                                                                             boost::placeholders::_3));
    return PerformInsertOrUpdateFileRecord(time, path, mode, &InsertFileRecordOperation);
}

bool SqliteEventStorage::UpdateFileRecord(long long time, const std::string& path) {
    try {
        long long id = 0;
        if (!FileRecordExists(path, &id)) {
            SQL_LOG(Error) << "UpdateFileRecord: unable to update record for file '" << path << "' as it does not exist";
            return false;
        }
        utils::Status status;
        if (!utils::GetStatus(path, &status))
            SQL_LOG(Debug) << "CreateFileRecord warning: trying to update existing record for non-existing file: "
                           << path;
        utils::LockGuard<utils::ThreadMutex> lock(lock_);
        RaiiTransaction tx(&db_);
        UpdateFileRecordOperation(id, path, time, &db_);
        if (!tx.Commit()) throw sqlite3xx::Error("commit failed");
        return true;
    } catch (const std::exception& e) {
        SQL_LOG(Error) << "UpdateFileRecord error: " << e.what();
    }
    return false;
}

}  // namespace cc_event_storage
