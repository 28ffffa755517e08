#include "sqlite3xx/sqlite3xx.h"

#include <sqlite3.h>

#include <cassert>
#include <chrono>
#include <cstring>
#include <thread>

#include "utils/logging.h"

namespace sqlite3xx {

namespace {

// wchar_t is 32-bit here; SQLite's 16-bit interface wants UTF-16 in native order.
std::u16string ToUtf16(const std::wstring& s) {
    std::u16string out;
    out.reserve(s.size());
    for (wchar_t wc : s) {
        char32_t c = static_cast<char32_t>(wc);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::wstring FromUtf16(const char16_t* s, std::size_t n) {
    std::wstring out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}

void Check(int rc, sqlite3_stmt* stmt) {
    if (rc != SQLITE_OK) throw Error(stmt);
}

// The statement `prepare` makes on the open database; throws with SQLite's
// reason when it fails or the text holds no statement.
template <class Prepare>
sqlite3_stmt* SqlPrepare(Database* db, Prepare prepare) {
    if (!db || !db->GetNativeHandle()) throw Error("Statement: no open database");
    sqlite3_stmt* stmt = nullptr;
    if (prepare(db->GetNativeHandle(), &stmt) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        throw Error(db->GetNativeHandle());
    }
    if (!stmt) throw Error("Statement: the text holds no statement");
    return stmt;
}

}  // namespace

Error::Error(const std::string& message) : code_(SQLITE_OK), extCode_(SQLITE_OK), message_(message) {}

Error::Error(sqlite3* db) : code_(SQLITE_OK), extCode_(SQLITE_OK) { Init(db); }

Error::Error(sqlite3_stmt* stmt) : code_(SQLITE_OK), extCode_(SQLITE_OK) {
    assert(stmt);
    Init(sqlite3_db_handle(stmt));
}

Error::Error(int code, const std::string& message) : code_(code & 0xFF), extCode_(code), message_(message) {}

Error::~Error() noexcept {}

void Error::Init(sqlite3* db) {
    assert(db);
    code_ = sqlite3_errcode(db);
    extCode_ = sqlite3_extended_errcode(db);
    message_ = sqlite3_errmsg(db);
}

Database::Database(const std::string& path) : db_(nullptr) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open(path.c_str(), &db);
    if (rc != SQLITE_OK) {
        if (!db) throw Error(std::string("sqlite3_open: ") + sqlite3_errstr(rc));
        Error e(db);
        sqlite3_close(db);
        throw e;
    }
    db_ = db;
}

Database::Database(const std::string& path, ReadOnly mode) : db_(nullptr) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK) {
        if (!db) throw Error(std::string("sqlite3_open_v2: ") + sqlite3_errstr(rc));
        Error e(db);
        sqlite3_close(db);
        throw e;
    }
    sqlite3_busy_timeout(db, mode.busyTimeoutMs);
    db_ = db;
}

Database::~Database() { Release(); }

int Database::Release() {
    if (!db_) return SQLITE_OK;
    for (const auto& kept : kept_) sqlite3_finalize(kept.second);
    kept_.clear();
    const int rc = sqlite3_close(db_);
    db_ = nullptr;
    return rc;
}

void Database::Exec(const std::string& sql) {
    if (!db_) throw Error("Database::Exec: the database is closed");
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) throw Error(db_);
}

void Database::ExecKept(const char* sql) {
    if (!db_) throw Error("Database::ExecKept: the database is closed");
    sqlite3_stmt* stmt = nullptr;
    for (const auto& kept : kept_)
        if (kept.first == sql) stmt = kept.second;
    if (!stmt) {
        if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt);
            throw Error(db_);
        }
        if (!stmt) throw Error("Database::ExecKept: the text holds no statement");
        kept_.emplace_back(sql, stmt);
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        const Error e(db_);
        sqlite3_reset(stmt);
        throw e;
    }
    sqlite3_reset(stmt);
}

long long Database::GetLastInsertRowId() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }

Statement::Statement(const std::string& sql, Database* db)
    : stmt_(SqlPrepare(db, [&sql](sqlite3* handle, sqlite3_stmt** stmt) {
          return sqlite3_prepare_v2(handle, sql.c_str(), -1, stmt, nullptr);
      })) {}

Statement::Statement(const std::wstring& sql, Database* db)
    : stmt_(SqlPrepare(db, [&sql](sqlite3* handle, sqlite3_stmt** stmt) {
          const std::u16string text = ToUtf16(sql);
          return sqlite3_prepare16_v2(handle, text.c_str(), -1, stmt, nullptr);
      })) {}

Statement::~Statement() { sqlite3_finalize(stmt_); }

bool Statement::Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw Error(stmt_);
}

void Statement::Reset() { Check(sqlite3_reset(stmt_), stmt_); }
void Statement::ClearBindings() { Check(sqlite3_clear_bindings(stmt_), stmt_); }

void Statement::Bind(int index, int value) { Check(sqlite3_bind_int(stmt_, index, value), stmt_); }
void Statement::Bind(int index, double value) { Check(sqlite3_bind_double(stmt_, index, value), stmt_); }
void Statement::Bind(int index, long long value) { Check(sqlite3_bind_int64(stmt_, index, value), stmt_); }

void Statement::Bind(int index, const std::string& value) {
    Check(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8), stmt_);
}

void Statement::Bind(int index, const std::wstring& value) {
    const std::u16string text = ToUtf16(value);
    Check(sqlite3_bind_text16(stmt_, index, text.data(), static_cast<int>(text.size() * sizeof(char16_t)),
                              SQLITE_TRANSIENT),
          stmt_);
}

void Statement::Bind(int index, const std::vector<unsigned char>& value) {
    Check(sqlite3_bind_blob64(stmt_, index, value.empty() ? "" : static_cast<const void*>(value.data()),
                              value.size(), SQLITE_TRANSIENT),
          stmt_);
}

void Statement::Bind(int index, const void* data, int size) {
    Check(sqlite3_bind_blob(stmt_, index, data, size, SQLITE_TRANSIENT), stmt_);
}

void Statement::Bind(int index) { Check(sqlite3_bind_null(stmt_, index), stmt_); }

void Statement::Column(int index, int* out) const {
    assert(out);
    *out = sqlite3_column_int(stmt_, index);
}

void Statement::Column(int index, double* out) const {
    assert(out);
    *out = sqlite3_column_double(stmt_, index);
}

void Statement::Column(int index, long long* out) const {
    assert(out);
    *out = sqlite3_column_int64(stmt_, index);
}

void Statement::Column(int index, std::string* out) const {
    assert(out);
    const unsigned char* text = sqlite3_column_text(stmt_, index);
    const int n = sqlite3_column_bytes(stmt_, index);
    if (text)
        out->assign(reinterpret_cast<const char*>(text), static_cast<std::size_t>(n));
    else
        out->clear();
}

void Statement::Column(int index, std::wstring* out) const {
    assert(out);
    const void* text = sqlite3_column_text16(stmt_, index);
    const int n = sqlite3_column_bytes16(stmt_, index);
    if (text)
        *out = FromUtf16(static_cast<const char16_t*>(text), static_cast<std::size_t>(n) / sizeof(char16_t));
    else
        out->clear();
}

void Statement::Column(int index, std::vector<unsigned char>* out) const {
    assert(out);
    const unsigned char* blob = static_cast<const unsigned char*>(sqlite3_column_blob(stmt_, index));
    const int n = sqlite3_column_bytes(stmt_, index);
    if (blob && n > 0)
        out->assign(blob, blob + n);
    else
        out->clear();
}

void Statement::Column(int index, void* buffer, int capacity, int* size) const {
    const void* blob = sqlite3_column_blob(stmt_, index);
    const int n = sqlite3_column_bytes(stmt_, index);
    if (size) *size = n;
    if (buffer && capacity > 0 && blob) {
        const int copy = capacity < n ? capacity : n;
        std::memcpy(buffer, blob, static_cast<std::size_t>(copy));
    }
}

DatabaseTransaction::DatabaseTransaction(Database* db, int retries, unsigned retryDelayMs)
    : db_(db), retries_(retries), retryDelayMs_(retryDelayMs), finished_(true), failure_(std::string()) {}

DatabaseTransaction::~DatabaseTransaction() {
    // Nothing to undo when SQLite has already ended the transaction itself.
    if (!finished_ && db_->GetNativeHandle() && !sqlite3_get_autocommit(db_->GetNativeHandle()))
        PerformCommitRollbackOp("ROLLBACK");
}

void DatabaseTransaction::Begin(int type) {
    const char* sql = "BEGIN";
    switch (type) {
        case kDeferred: sql = "BEGIN DEFERRED"; break;
        case kImmediate: sql = "BEGIN IMMEDIATE"; break;
        case kExclusive: sql = "BEGIN EXCLUSIVE"; break;
        default: break;
    }
    finished_ = true;
    db_->ExecKept(sql);
    finished_ = false;
}

bool DatabaseTransaction::Commit() {
    if (finished_) return false;
    if (!PerformCommitRollbackOp("COMMIT")) return false;
    finished_ = true;
    return true;
}

bool DatabaseTransaction::PerformCommitRollbackOp(const char* sql) {
    assert(sql);
    failure_ = Error(std::string());
    if (retries_ < 0) return false;
    std::string last;
    int attempts = 0;
    bool ended = false;
    while (attempts <= retries_) {
        try {
            db_->ExecKept(sql);
            return true;
        } catch (const Error& e) {
            if (attempts == 0) failure_ = e;
            last = e.what();
        }
        ++attempts;
        // SQLite rolls the whole transaction back after some failures (a full
        // disk, an I/O error): another COMMIT would only find none.
        sqlite3* handle = db_->GetNativeHandle();
        ended = !handle || sqlite3_get_autocommit(handle);
        if (ended || attempts > retries_) break;
        // Another connection still holds the database: try again after the pause.
        std::this_thread::sleep_for(std::chrono::milliseconds(retryDelayMs_));
    }
    std::string line = std::string(sql) + " failed after " + std::to_string(attempts) +
                       (attempts == 1 ? " attempt: " : " attempts: ") + failure_.what();
    if (last != failure_.what()) line += " (the last: " + last + ")";
    if (ended) line += "; the transaction is no longer open";
    UTILS_LOG_ERROR("sqlite3xx::DatabaseTransaction") << "PerformCommitRollbackOp(): " << line;
    return false;
}

Backup::Backup(Database& destination, const std::string& destinationName, Database& source,
               const std::string& sourceName)
    : backup_(nullptr), destination_(&destination) {
    backup_ = sqlite3_backup_init(destination.GetNativeHandle(), destinationName.c_str(), source.GetNativeHandle(),
                                  sourceName.c_str());
    if (!backup_) throw Error(destination.GetNativeHandle());
}

Backup::~Backup() {
    if (backup_) sqlite3_backup_finish(backup_);
}

bool Backup::Step(int pages) {
    const int rc = sqlite3_backup_step(backup_, pages);
    if (rc == SQLITE_DONE) return true;
    if (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) return false;
    // The destination connection does not always record a failed step.
    if ((sqlite3_extended_errcode(destination_->GetNativeHandle()) & 0xFF) == (rc & 0xFF))
        throw Error(destination_->GetNativeHandle());
    throw Error(rc, std::string("sqlite3_backup_step: ") + sqlite3_errstr(rc));
}

int Backup::GetRemaining() const { return sqlite3_backup_remaining(backup_); }
int Backup::GetPageCount() const { return sqlite3_backup_pagecount(backup_); }

}  // namespace sqlite3xx
