#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "kvtest/kvtest.h"
#include "kvtest/log_capture.h"
#include "kvtest/small_disk.h"
#include "sqlite3xx/sqlite3xx.h"

namespace {

using sqlite3xx::Backup;
using sqlite3xx::Database;
using sqlite3xx::DatabaseTransaction;
using sqlite3xx::Error;
using sqlite3xx::Statement;

int CountRows(Database& db, const std::string& table) {
    Statement st("SELECT COUNT(*) FROM " + table, &db);
    EXPECT_TRUE(st.Step());
    int n = -1;
    st.Column(0, &n);
    return n;
}

int ErrorCodeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.GetErrorCode();
    }
    return SQLITE_OK;
}

// The sqlite3 command-line shell on a database, fed through a pipe, so the
// test decides when it takes and gives up its locks.
class SqliteShell {
public:
    explicit SqliteShell(const std::string& dbPath) {
        const std::string exe = kvtest::FindProgram("sqlite3");
        if (exe.empty()) throw std::runtime_error("sqlite3 shell not installed");
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[0], 0);
            close(fds[0]);
            close(fds[1]);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execl(exe.c_str(), "sqlite3", dbPath.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[0]);
        in_ = fds[1];
    }
    ~SqliteShell() {
        if (in_ >= 0) close(in_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    void Send(const std::string& text) {
        ASSERT_EQ(write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    int Quit() {
        close(in_);
        in_ = -1;
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    int pid_ = -1;
    int in_ = -1;
};

class Sqlite3xxTest : public ::testing::Test {
protected:
    kvtest::TempDir dir;
    std::string path = dir.file("test.db");
};

TEST_F(Sqlite3xxTest, GivenEveryValueType_WhenBoundAndReadBack_ThenValuesAreExact) {
    Database db(path);
    db.Exec("CREATE TABLE t(i INTEGER, d REAL, l INTEGER, s TEXT, w TEXT, b BLOB, n);");
    Statement ins("INSERT INTO t VALUES(?,?,?,?,?,?,?)", &db);
    const std::string withZero("ab\0cd", 5);
    const std::wstring wide = L"Gr\u00fc\u00dfe \U0001F600";
    const std::vector<unsigned char> blob = {0, 1, 2, 3, 4, 5, 6, 7};
    ins.Bind(1, 42);
    ins.Bind(2, 2.5);
    ins.Bind(3, 1LL << 40);
    ins.Bind(4, withZero);
    ins.Bind(5, wide);
    ins.Bind(6, blob);
    ins.Bind(7);
    EXPECT_FALSE(ins.Step());
    EXPECT_EQ(db.GetLastInsertRowId(), 1);

    Statement sel("SELECT i, d, l, s, w, b, n, length(CAST(s AS BLOB)) FROM t", &db);
    ASSERT_TRUE(sel.Step());
    int i = 0;
    double d = 0;
    long long l = 0;
    std::string s;
    std::wstring w;
    std::vector<unsigned char> b;
    std::string n = "x";
    int sLen = 0;
    sel.Column(0, &i);
    sel.Column(1, &d);
    sel.Column(2, &l);
    sel.Column(3, &s);
    sel.Column(4, &w);
    sel.Column(5, &b);
    sel.Column(6, &n);
    sel.Column(7, &sLen);
    EXPECT_EQ(i, 42);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(l, 1LL << 40);
    EXPECT_EQ(s, withZero);  // the zero byte and what follows it are kept
    EXPECT_EQ(sLen, 5);
    EXPECT_EQ(w, wide);
    EXPECT_EQ(b, blob);
    EXPECT_EQ(n, "");

    unsigned char small[4] = {};
    int size = 0;
    sel.Column(5, small, sizeof(small), &size);
    EXPECT_EQ(size, 8);
    EXPECT_EQ(std::memcmp(small, blob.data(), 4), 0);
    EXPECT_FALSE(sel.Step());

    sel.Reset();
    EXPECT_TRUE(sel.Step());
    ins.ClearBindings();
    ins.Reset();
    EXPECT_FALSE(ins.Step());  // all NULL now
    EXPECT_EQ(CountRows(db, "t"), 2);

    Statement wideSel(std::wstring(L"SELECT w FROM t WHERE w = ?"), &db);
    wideSel.Bind(1, wide);
    ASSERT_TRUE(wideSel.Step());
    std::wstring back;
    wideSel.Column(0, &back);
    EXPECT_EQ(back, wide);
}

TEST_F(Sqlite3xxTest, GivenBadInput_WhenOpeningOrPreparing_ThenErrorCarriesCodeAndMessage) {
    try {
        Database db(dir.file("missing/dir/x.db"));
        FAIL() << "opened a path in a missing directory";
    } catch (const Error& e) {
        EXPECT_EQ(e.GetErrorCode(), SQLITE_CANTOPEN);
    }
    Database db(path);
    try {
        Statement st("SELEC nonsense", &db);
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.GetErrorCode(), SQLITE_ERROR);
        EXPECT_NE(std::string(e.what()).find("syntax error"), std::string::npos) << e.what();
    }
    EXPECT_EQ(ErrorCodeOf([&] { db.Exec("INSERT INTO nowhere VALUES(1)"); }), SQLITE_ERROR);
    Error plain("just a message");
    EXPECT_STREQ(plain.what(), "just a message");
    EXPECT_EQ(db.Release(), SQLITE_OK);
    EXPECT_EQ(db.Release(), SQLITE_OK);
}

TEST_F(Sqlite3xxTest, GivenReadOnlyOpen_WhenMissingWrittenOrLocked_ThenNothingChangesAndTheWaitIsBounded) {
    EXPECT_EQ(ErrorCodeOf([&] { Database db(dir.file("absent.db"), Database::ReadOnly{10}); }), SQLITE_CANTOPEN);
    EXPECT_NE(::access(dir.file("absent.db").c_str(), F_OK), 0) << "a read-only open creates no file";
    {
        Database rw(path);
        rw.Exec("CREATE TABLE t(v); INSERT INTO t VALUES(1)");
    }
    Database ro(path, Database::ReadOnly{100});
    EXPECT_EQ(ErrorCodeOf([&] { ro.Exec("INSERT INTO t VALUES(2)"); }), SQLITE_READONLY);
    Database writer(path);
    writer.Exec("BEGIN EXCLUSIVE");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ErrorCodeOf([&] { Statement st("SELECT v FROM t", &ro); st.Step(); }), SQLITE_BUSY);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(90)) << "the busy time-out is waited out";
    EXPECT_LT(waited, std::chrono::seconds(5));
    writer.Exec("ROLLBACK");
    Statement st("SELECT v FROM t", &ro);
    ASSERT_TRUE(st.Step());
}

TEST_F(Sqlite3xxTest, GivenCorruptOrTruncatedFile_WhenQueried_ThenClearErrorNoCrash) {
    {
        Database db(path);
        db.Exec("CREATE TABLE t(x TEXT); WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM c WHERE n<2000)"
                " INSERT INTO t SELECT printf('%0500d', n) FROM c;");
    }
    const std::string good = kvtest::ReadFile(path);
    ASSERT_GT(good.size(), 100000u);

    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"garbage", std::string(8192, 'x')},
        {"truncated", good.substr(0, good.size() / 3)},
        {"header only", good.substr(0, 100)},
    };
    for (const Case& c : cases) {
        const std::string p = dir.file(std::string(c.name) + ".db");
        kvtest::WriteFile(p, c.content);
        Database db(p);
        const int code = ErrorCodeOf([&] {
            Statement st("SELECT COUNT(*), SUM(length(x)) FROM t", &db);
            while (st.Step()) {
            }
        });
        EXPECT_TRUE(code == SQLITE_NOTADB || code == SQLITE_CORRUPT || code == SQLITE_ERROR) << c.name << " " << code;
    }
}

TEST_F(Sqlite3xxTest, GivenPageLimit_WhenDiskFills_ThenFullErrorAndCommittedDataKept) {
    Database db(path);
    db.Exec("CREATE TABLE t(x BLOB); INSERT INTO t VALUES(zeroblob(100));");
    db.Exec("PRAGMA max_page_count = 8;");
    {
        DatabaseTransaction tr(&db, 0, 0);
        tr.Begin(DatabaseTransaction::kImmediate);
        Statement ins("INSERT INTO t VALUES(?)", &db);
        const std::vector<unsigned char> big(64 * 1024, 7);
        ins.Bind(1, big);
        EXPECT_EQ(ErrorCodeOf([&] { ins.Step(); }), SQLITE_FULL);
    }
    EXPECT_EQ(CountRows(db, "t"), 1);
}

// A transaction that fits in the page cache meets the full disk only at its
// COMMIT, when the file must grow, and SQLite rolls it back itself: the
// commit gives up at once (a retry found "no transaction is active" and hid
// the cause), with the disk's code and reason, and the same statements go
// through in a new transaction once there is room.
TEST_F(Sqlite3xxTest, GivenAFullDisk_WhenTheCommitMustGrowTheFile_ThenItGivesUpAtOnceWithTheDisksReason) {
    kvtest::SmallDisk disk(dir.file("disk"), "1m");
    ASSERT_TRUE(disk.mounted()) << "mounting a tmpfs: " << disk.why();
    Database db(dir.file("disk/full.db"));
    db.Exec("CREATE TABLE t(x BLOB); INSERT INTO t VALUES(zeroblob(100));");
    // Room for the journal of the two pages the insert changes, not for the
    // 64 pages it adds.
    ASSERT_TRUE(disk.FillLeaving(32 * 1024));
    const auto insert = [&] {
        Statement ins("INSERT INTO t VALUES(?)", &db);
        ins.Bind(1, std::vector<unsigned char>(256 * 1024, 7));
        ins.Step();
    };
    kvtest::LogCapture log({"utils"});
    {
        DatabaseTransaction tr(&db, 2, 20000);  // a retry would wait 20 s
        tr.Begin(DatabaseTransaction::kImmediate);
        ASSERT_EQ(ErrorCodeOf(insert), SQLITE_OK) << "the insert itself met the full disk";
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(tr.Commit());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(tr.GetFailure().GetErrorCode(), SQLITE_FULL) << tr.GetFailure().what();
        EXPECT_STREQ(tr.GetFailure().what(), "database or disk is full");
        EXPECT_NE(sqlite3_get_autocommit(db.GetNativeHandle()), 0);
    }
    const std::vector<std::string> errors = log.Lines(orvlog::Error);
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
    EXPECT_NE(errors[0].find("COMMIT failed after 1 attempt: database or disk is full; the transaction is no longer "
                             "open"),
              std::string::npos)
        << errors[0];
    EXPECT_EQ(CountRows(db, "t"), 1);

    ASSERT_EQ(::unlink(dir.file("disk/filler").c_str()), 0);
    DatabaseTransaction tr(&db, 2, 10);
    tr.Begin(DatabaseTransaction::kImmediate);
    insert();
    EXPECT_TRUE(tr.Commit());
    EXPECT_EQ(tr.GetFailure().GetErrorCode(), SQLITE_OK);
    EXPECT_EQ(CountRows(db, "t"), 2);
}

TEST_F(Sqlite3xxTest, GivenTransactionTypes_WhenBegun_ThenLocksMatchAndCommitPersists) {
    Database db(path);
    db.Exec("CREATE TABLE t(x INTEGER);");
    Database other(path);
    struct Case {
        int type;
        bool blocksWriter;
    };
    const Case cases[] = {{0, false}, {DatabaseTransaction::kDeferred, false},
                          {DatabaseTransaction::kImmediate, true}, {DatabaseTransaction::kExclusive, true}};
    for (const Case& c : cases) {
        DatabaseTransaction tr(&db, 0, 0);
        tr.Begin(c.type);
        EXPECT_EQ(sqlite3_get_autocommit(db.GetNativeHandle()), 0);
        const int code = ErrorCodeOf([&] { other.Exec("BEGIN IMMEDIATE; ROLLBACK;"); });
        EXPECT_EQ(code, c.blocksWriter ? SQLITE_BUSY : SQLITE_OK) << c.type;
        db.Exec("INSERT INTO t VALUES(1)");
        EXPECT_TRUE(tr.Commit());
    }
    EXPECT_EQ(CountRows(other, "t"), 4);

    {
        DatabaseTransaction tr(&db, 0, 0);
        tr.Begin(DatabaseTransaction::kDeferred);
        db.Exec("INSERT INTO t VALUES(2)");
    }  // not committed: rolled back
    EXPECT_EQ(CountRows(db, "t"), 4);
    EXPECT_NE(sqlite3_get_autocommit(db.GetNativeHandle()), 0);
}

// Kept statements run again and again, each run whole and leaving no lock
// behind; a text that does not compile is refused every time, and the
// connection still closes cleanly with its kept statements.
TEST_F(Sqlite3xxTest, GivenKeptStatements_WhenRunAgainAndFailing_ThenEachRunIsWholeAndTheDatabaseCloses) {
    Database db(path);
    db.Exec("CREATE TABLE t(x INTEGER);");
    Database other(path);
    static const char kInsert[] = "INSERT INTO t SELECT count(*) FROM t";
    for (int i = 0; i < 3; ++i) {
        db.ExecKept("BEGIN IMMEDIATE");
        db.ExecKept(kInsert);
        db.ExecKept("PRAGMA user_version");  // a statement with a row
        db.ExecKept("COMMIT");
        EXPECT_EQ(ErrorCodeOf([&] { other.Exec("BEGIN IMMEDIATE; ROLLBACK;"); }), SQLITE_OK) << i;
    }
    EXPECT_EQ(CountRows(other, "t"), 3);
    Statement sum("SELECT group_concat(x) FROM t", &other);
    ASSERT_TRUE(sum.Step());
    std::string values;
    sum.Column(0, &values);
    EXPECT_EQ(values, "0,1,2");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(ErrorCodeOf([&] { db.ExecKept("INSERT INTO missing VALUES(1)"); }), SQLITE_ERROR);
        EXPECT_EQ(ErrorCodeOf([&] { db.ExecKept("COMMIT"); }), SQLITE_ERROR);  // no transaction
    }
    EXPECT_EQ(db.Release(), SQLITE_OK);
    EXPECT_THROW(db.ExecKept("COMMIT"), Error);
}

TEST_F(Sqlite3xxTest, GivenOuterTransaction_WhenInnerBeginFailsOrNeverBegins_ThenOuterWorkIsNotRolledBack) {
    Database db(path);
    db.Exec("CREATE TABLE t(x INTEGER);");
    db.Exec("BEGIN; INSERT INTO t VALUES(1);");
    {
        DatabaseTransaction never(&db, 3, 0);
    }
    {
        DatabaseTransaction nested(&db, 3, 0);
        EXPECT_THROW(nested.Begin(DatabaseTransaction::kImmediate), Error);
        EXPECT_FALSE(nested.Commit());
    }
    EXPECT_EQ(sqlite3_get_autocommit(db.GetNativeHandle()), 0) << "the caller's transaction was ended";
    db.Exec("COMMIT;");
    EXPECT_EQ(CountRows(db, "t"), 1);
}

int CountBusy(void* counter, int) {
    ++*static_cast<std::atomic<int>*>(counter);
    return 0;  // give up at once, as a connection without a busy timeout does
}

TEST_F(Sqlite3xxTest, GivenReaderHoldsSharedLock_WhenCommitRetriesRunOut_ThenFalseAndRolledBackAtDestruction) {
    Database db(path);
    db.Exec("CREATE TABLE t(x INTEGER); INSERT INTO t VALUES(1); INSERT INTO t VALUES(2);");
    std::atomic<int> busy(0);
    sqlite3_busy_handler(db.GetNativeHandle(), &CountBusy, &busy);
    Database reader(path);
    Statement sel("SELECT x FROM t", &reader);
    ASSERT_TRUE(sel.Step());  // holds a shared lock until reset
    {
        DatabaseTransaction tr(&db, 2, 10);
        tr.Begin(DatabaseTransaction::kDeferred);
        db.Exec("INSERT INTO t VALUES(3)");
        EXPECT_FALSE(tr.Commit());
        EXPECT_EQ(busy.load(), 3);  // retry count 2: three attempts
        EXPECT_EQ(tr.GetFailure().GetErrorCode(), SQLITE_BUSY);
        sel.Reset();
    }
    EXPECT_EQ(CountRows(db, "t"), 2);

    {
        DatabaseTransaction tr(&db, -1, 0);
        tr.Begin(0);
        EXPECT_FALSE(tr.Commit());  // a negative retry count executes nothing
        EXPECT_EQ(sqlite3_get_autocommit(db.GetNativeHandle()), 0);
        db.Exec("ROLLBACK");
    }

    // The lock goes away between attempts: a later attempt succeeds.
    busy = 0;
    ASSERT_TRUE(sel.Step());
    DatabaseTransaction tr(&db, 4000, 5);  // room for a slow release on a busy machine
    tr.Begin(DatabaseTransaction::kDeferred);
    db.Exec("INSERT INTO t VALUES(4)");
    std::thread release([&] {
        kvtest::WaitUntil([&] { return busy.load() >= 2; });
        sel.Reset();
    });
    EXPECT_TRUE(tr.Commit());
    release.join();
    EXPECT_GE(busy.load(), 2);
    EXPECT_EQ(CountRows(db, "t"), 3);
}

TEST_F(Sqlite3xxTest, GivenShellHoldsExclusiveLock_WhenWriting_ThenBusyAtOnceAndWorksAfterRelease) {
    {
        Database db(path);
        db.Exec("CREATE TABLE t(x INTEGER); INSERT INTO t VALUES(1);");
    }
    SqliteShell shell(path);
    // The shell waits out our polling reads below: without a time-out its
    // BEGIN fails whenever one of them holds a shared lock at that moment.
    shell.Send(".timeout 60000\nBEGIN EXCLUSIVE;\nINSERT INTO t VALUES(100);\n");
    Database db(path);
    // Wait until the shell has (or waits for) its lock: our reads then fail with BUSY.
    ASSERT_TRUE(kvtest::WaitUntil([&] { return ErrorCodeOf([&] { CountRows(db, "t"); }) == SQLITE_BUSY; }));
    try {
        Statement ins("INSERT INTO t VALUES(2)", &db);
        ins.Step();
        FAIL() << "write went through a held exclusive lock";
    } catch (const Error& e) {
        EXPECT_EQ(e.GetErrorCode(), SQLITE_BUSY);
        EXPECT_STREQ(e.what(), "database is locked");
    }
    shell.Send("COMMIT;\n");
    EXPECT_EQ(shell.Quit(), 0);
    Statement ins("INSERT INTO t VALUES(2)", &db);
    EXPECT_FALSE(ins.Step());
    EXPECT_EQ(CountRows(db, "t"), 3);
}

TEST_F(Sqlite3xxTest, GivenSourceDatabase_WhenBackedUp_ThenCopyIsCompleteEvenAfterBusySteps) {
    Database src(path);
    src.Exec("CREATE TABLE t(x TEXT); WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM c WHERE n<500)"
             " INSERT INTO t SELECT printf('%0200d', n) FROM c;");
    {
        Database dst(dir.file("whole.db"));
        Backup b(dst, "main", src, "main");
        EXPECT_TRUE(b.Step(-1));
        EXPECT_EQ(b.GetRemaining(), 0);
        EXPECT_GT(b.GetPageCount(), 10);
    }
    {
        Database check(dir.file("whole.db"));
        EXPECT_EQ(CountRows(check, "t"), 500);
    }

    Database dst(dir.file("steps.db"));
    Backup b(dst, "main", src, "main");
    EXPECT_FALSE(b.Step(1));
    EXPECT_GT(b.GetRemaining(), 0);
    {
        Database locker(path);
        locker.Exec("BEGIN EXCLUSIVE; INSERT INTO t VALUES('x');");
        EXPECT_FALSE(b.Step(1));  // busy source: not finished, no throw
        locker.Exec("ROLLBACK;");
    }
    bool done = false;
    for (int i = 0; i < 10000 && !done; ++i) done = b.Step(5);
    EXPECT_TRUE(done);
    EXPECT_EQ(CountRows(dst, "t"), 500);

    EXPECT_THROW(Backup(dst, "nosuchschema", src, "main"), Error);
}

}  // namespace
