// The SQLite event storage: one database file with the tables "events",
// "files" and "version". Each saved event gets its row id as sequence number
// and the database's generation UUID as sequence generation. A timer thread
// removes events and recorded files older than the time limit.
//
// Queries are JSON objects whose members are bound as parameters:
//   "begin", "end"       time >= begin, time < end (ms; when > 0)
//   "seq_generation_hint", "seq_number_hint"
//                        id >= hint, when the hint generation is this one's
//   "limit"              at most that many rows (when > 0)
// Numbers may be JSON integers or strings holding a decimal integer.
//
// Threading: one recursive lock serialises every use of the connection.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <sqlite3xx/sqlite3xx.h>

#include "event_storage/compact_json.h"
#include "event_storage/event_storage.h"

namespace utils {
class AsyncTimerCtl;
}

namespace cc_event_storage {

// A JSON number or a strict decimal string as T; absent or null gives 0.
// Throws std::runtime_error "convert json string to int failed" otherwise.
template <class T>
T Extract(const Json::Value& value);

// The select of a query: text with "?" placeholders and the values bound to
// them in order. Throws std::runtime_error for a query that is neither null
// nor an object, or a member that does not read as its integer.
struct EventSelect {
    std::string sql;
    std::vector<long long> params;
};
EventSelect BuildEventSelect(const Json::Value& query, const std::string& generation);

// What a stored "data" text reads back as.
struct StoredEventData {
    std::string origType;  // empty when the text has none
    Json::Value payload;   // null when there is none
};
StoredEventData ParseStoredEventData(const std::string& text);
StoredEventData ParseStoredEventData(const char* text, size_t size);

class SqliteEventStorage : public AbstractEventStorage {
public:
    static const int kLayoutVersion = 1;

    // Empty (after the error log) when the database cannot be opened.
    static boost::shared_ptr<SqliteEventStorage> Create(const LocalEventsSettings& settings);

    SqliteEventStorage(const std::string& path, const LocalEventsSettings& settings);
    ~SqliteEventStorage() override;

    bool Save(const boost::shared_ptr<utils::mbus::Msg>& msg, Json::Value* seq) override;
    bool Save(const std::vector<boost::shared_ptr<utils::mbus::Msg>>& msgs, std::vector<Json::Value>* seqs) override;
    bool Load(const Json::Value& query, std::vector<boost::shared_ptr<utils::mbus::Msg>>* out) override;
    std::unique_ptr<utils::File> CreateFileRecord(long long time, const std::string& path, unsigned mode) override;
    bool UpdateFileRecord(long long time, const std::string& path) override;
    StorageInfo GetStorageInfo() const override { return info_; }
    std::shared_ptr<Koravel::Plugin::AbstractPlugin> CreatePlugin() override;

    // Runs the select of the query and hands the prepared statement to the
    // extractor, all under the lock. False (after the error log) on failure.
    bool LoadExt(const Json::Value& query, const boost::function<void(sqlite3xx::Statement&)>& extractor);

    // One cleanup run (always true: the timer goes on).
    bool PerformCleanup();
    // The file part of a run; false after an error.
    bool PerformFilesCleanup(long long threshold);
    bool FileRecordExists(const std::string& path, long long* id);

    long long GetTimeLimit() const { return timeLimit_; }
    unsigned GetCleanupPeriod() const { return cleanupPeriod_; }
    bool IsCleanupEnabled() const { return static_cast<bool>(cleanupTimer_); }

    void SetSelfWeakPtr(const boost::weak_ptr<SqliteEventStorage>& self) { self_ = self; }
    const std::string& GetPath() const { return path_; }

private:
    void CreateTables();
    void ReadInfo();
    void WriteInfo(int32_t version);
    void StartCleanupThread(const LocalEventsSettings& settings);
    void DefaultDataExtractor(sqlite3xx::Statement& stmt, std::vector<boost::shared_ptr<utils::mbus::Msg>>* out);
    bool SaveBatch(const std::vector<boost::shared_ptr<utils::mbus::Msg>>& msgs, std::vector<Json::Value>* seqs);
    std::unique_ptr<utils::File> PerformInsertOrUpdateFileRecord(
        long long time, const std::string& path, unsigned mode,
        const boost::function<void(const std::string&, long long, sqlite3xx::Database*)>& operation);
    bool IsUnderWorkDirectory(const std::string& path) const;

    mutable utils::ThreadMutex lock_;
    StorageInfo info_;
    // info_.generation as a text that outlives the storage; null when it
    // cannot be one.
    const char* lastingGeneration_ = nullptr;
    std::string path_;
    std::string workDirectory_;
    sqlite3xx::Database db_;
    // The insert of Save, made at the first save and kept (it goes before db_).
    std::unique_ptr<sqlite3xx::Statement> insert_;
    // A text of texts_, or none (NULL).
    struct TextSpan {
        size_t begin = std::string::npos;
        size_t end = std::string::npos;
        bool IsNull() const { return begin == std::string::npos; }
    };
    // The columns of a row to insert.
    struct PendingRow {
        TextSpan type, subtype, data, chainId;
        long long camera = 0;
        long long time = 0;
        bool hasTime = false;
    };
    // Rows are made in runs of about this much text before they are inserted.
    static const size_t kBatchTextRun = 64 * 1024;
    // The run of rows being saved and their texts.
    std::string texts_;
    std::vector<PendingRow> rows_;
    std::vector<Json::Value*> numbers_;  // the numbers of the positions of a batch
    long long timeLimit_ = 0;
    unsigned cleanupPeriod_ = 0;
    boost::shared_ptr<utils::AsyncTimerCtl> cleanupTimer_;
    boost::weak_ptr<SqliteEventStorage> self_;
};

}  // namespace cc_event_storage
