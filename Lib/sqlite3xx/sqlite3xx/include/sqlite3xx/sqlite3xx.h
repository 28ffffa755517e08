// A thin exception-based layer over the SQLite 3 C interface.
//
// No locks: a connection and its statements are used by one thread at a
// time. Statements and backups must be destroyed before their database.
// Connections have no busy timeout: a statement that meets another
// connection's lock throws Error (SQLITE_BUSY) at once; only a transaction's
// COMMIT and ROLLBACK are retried here.
#pragma once

#include <exception>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_backup;

namespace sqlite3xx {

class Error : public std::exception {
public:
    // Codes 0 (SQLITE_OK) when made from a message alone.
    explicit Error(const std::string& message);
    explicit Error(sqlite3* db);
    explicit Error(sqlite3_stmt* stmt);
    // A result code with its text, for failures the connection does not record.
    Error(int code, const std::string& message);
    ~Error() noexcept override;

    void Init(sqlite3* db);
    int GetErrorCode() const { return code_; }
    int GetExtErrorCode() const { return extCode_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    int code_;
    int extCode_;
    std::string message_;
};

class Database {
public:
    // Opens read-write, creating the file when missing.
    explicit Database(const std::string& path);
    // Opens an existing file read-only (never creating it), waiting up to
    // busyTimeoutMs for another connection's lock before a statement fails.
    struct ReadOnly {
        int busyTimeoutMs;
    };
    Database(const std::string& path, ReadOnly mode);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Closes now; returns SQLite's result. Never throws.
    int Release();
    // Runs every statement of the text, discarding rows.
    void Exec(const std::string& sql);
    // Runs the one statement of a text that lives as long as the program (a
    // literal), compiled the first time and kept until the connection
    // closes: for texts run again and again, such as a transaction's BEGIN
    // and COMMIT, which are then neither parsed nor compiled each time.
    void ExecKept(const char* sql);
    long long GetLastInsertRowId() const;
    sqlite3* GetNativeHandle() const { return db_; }

private:
    sqlite3* db_;
    std::vector<std::pair<const char*, sqlite3_stmt*>> kept_;
};

class Statement {
public:
    // Compiles the first statement of the text.
    Statement(const std::string& sql, Database* db);
    Statement(const std::wstring& sql, Database* db);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // True when a row is ready, false when done; anything else throws.
    bool Step();
    void Reset();
    void ClearBindings();

    // 1-based parameter index. Text binds with its full length, zero bytes included.
    void Bind(int index, int value);
    void Bind(int index, double value);
    void Bind(int index, long long value);
    void Bind(int index, const std::string& value);
    void Bind(int index, const std::wstring& value);
    void Bind(int index, const std::vector<unsigned char>& value);
    void Bind(int index, const void* data, int size);
    void Bind(int index);  // NULL

    // 0-based column index; destinations must not be null.
    void Column(int index, int* out) const;
    void Column(int index, double* out) const;
    void Column(int index, long long* out) const;
    void Column(int index, std::string* out) const;
    void Column(int index, std::wstring* out) const;
    void Column(int index, std::vector<unsigned char>* out) const;
    // size (when given) gets the column's length; at most capacity bytes are copied.
    void Column(int index, void* buffer, int capacity, int* size) const;

    sqlite3_stmt* GetNativeHandle() const { return stmt_; }

private:
    sqlite3_stmt* stmt_;
};

// Rolls back at destruction what it began and did not commit; a transaction
// whose Begin failed, or that never began, leaves the connection alone.
class DatabaseTransaction {
public:
    enum TransactionType { kDeferred = 1, kImmediate = 2, kExclusive = 3 };

    DatabaseTransaction(Database* db, int retries, unsigned retryDelayMs);
    ~DatabaseTransaction();
    DatabaseTransaction(const DatabaseTransaction&) = delete;
    DatabaseTransaction& operator=(const DatabaseTransaction&) = delete;

    void Begin(int type);
    // COMMIT, tried again while another connection holds the database. False
    // when every attempt failed (the destructor then rolls back), and at once
    // when SQLite has rolled the transaction back itself, as it does after a
    // full disk or an I/O error: its statements must then be run again in a
    // new transaction.
    bool Commit();
    // Why the last Commit failed: the first attempt's error, whose code tells
    // a full disk from a lock (code 0 when nothing failed).
    const Error& GetFailure() const { return failure_; }

private:
    bool PerformCommitRollbackOp(const char* sql);

    Database* db_;
    int retries_;
    unsigned retryDelayMs_;
    bool finished_;
    Error failure_;
};

// Online copy of a database. Errors are those of the destination connection.
class Backup {
public:
    Backup(Database& destination, const std::string& destinationName, Database& source,
           const std::string& sourceName);
    ~Backup();
    Backup(const Backup&) = delete;
    Backup& operator=(const Backup&) = delete;

    // True when finished; false when more remains or the source is busy or
    // locked (call again).
    bool Step(int pages);
    int GetRemaining() const;
    int GetPageCount() const;

private:
    sqlite3_backup* backup_;
    Database* destination_;
};

}  // namespace sqlite3xx
