// The record index "archive.db" of one local archive: one row per fragment.
//
// Every operation but the constructor, the destructor and GetPathToDb runs
// under the manager's own recursive mutex, so the manager is shared freely by
// the database task thread, searches, playbacks, cleanup, backup and the
// start-up passes. SQLite failures are thrown as sqlite3xx::Error and never
// logged here; the caller decides.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace local_arc {

class DatabaseManager {
public:
    struct Record {
        enum Type : int32_t { Begin = 0, Commit = 1, Delete = 2 };

        int64_t id = 0;
        int32_t streamId = 0;    // -1: marked for removal
        int32_t streamType = 0;  // 1 legacy layout, 2 stream records
        int64_t beginTime = 0;   // ms
        int64_t endTime = 0;     // ms; 0 while open
        bool isNewFragment = false;
        int64_t fragmentSize = 0;  // data + index + fragment data bytes
        int32_t frameCount = 0;
        int32_t frameWidth = 0;
        int32_t frameHeight = 0;
        int32_t codecType = -1;
        int32_t audioCodecType = -1;
        int32_t audioSampleRate = 0;
        int32_t audioChannels = 0;
        int32_t quality = 0;
        int32_t streamCount = 1;
    };

    struct StreamStatistic {
        int64_t beginTime = 0;
        int64_t endTime = 0;
        int64_t duration = 0;
        int64_t size = 0;
    };

    // Opens or creates the database and its tables, stamps an unversioned
    // database 4 and creates the time index. Throws sqlite3xx::Error.
    explicit DatabaseManager(const std::string& pathToDb);
    ~DatabaseManager();
    DatabaseManager(const DatabaseManager&) = delete;
    DatabaseManager& operator=(const DatabaseManager&) = delete;

    std::string GetPathToDb() const;
    // When the file at the database's path is no longer the one open (its
    // folder moved away, the file removed or replaced), opens the path again,
    // made anew with its tables when missing; the rows of the old file stay
    // in it. Returns whether it did. Throws sqlite3xx::Error when the path
    // cannot be opened; the old connection then stays.
    bool ReopenIfReplaced();

    int GetVersion();
    void UpdateVersion(int version);
    void CreateIndexes();
    void AddColumn(const std::string& name, const std::string& type);
    void UpdateAllRecordQualitiesAndStreamCount(int quality, int streamCount);
    // Runs fn inside one transaction: committed when fn returns, rolled back
    // when it throws (the exception goes on).
    void RunInTransaction(const std::function<void()>& fn);

    long long GetLastRowId();
    void BeginRecord(const Record& record);
    // false when the database has no row of that id (nothing changed).
    bool CommitRecord(const Record& record);
    void UpdateRecordTime(const Record& record);
    void MarkRecordsToDelete(const std::vector<Record>& records);
    void DeleteRecord(const Record& record);
    // Applies one queued row change (begin, commit or delete); false for any other type.
    bool Apply(int type, const Record& record);
    void DeleteRecords(const std::vector<Record>& records);
    void DeleteRecords(long long begin, long long end);
    void DeleteIncompleteRecords();

    void SelectRecords(long long begin, long long end, std::vector<Record>* out);
    void SelectRecords(long long begin, long long end, int streamId, int quality, std::vector<Record>* out);
    void SelectRecordByTime(long long time, int streamId, int quality, std::vector<Record>* out);
    void SelectRecordIncludingId(long long id, int streamId, int quality, std::vector<Record>* out);
    void SelectRecordsById(long long fromId, long long toId, int streamId, int quality, std::vector<Record>* out);
    void SelectFirstOfRecords(unsigned count, std::vector<Record>* out);
    void SelectFirstOfRecordsBeforeTime(unsigned count, long long time, std::vector<Record>* out);
    void SelectIncompleteRecords(std::vector<Record>* out);
    void SelectAllRecords(std::vector<Record>* out);
    void SelectNewestRecords(unsigned spanMs, std::vector<Record>* out);
    void SelectEarliestMainRecords(const std::vector<Record>& records, std::vector<Record>* out);
    // The row of that id as stored (any state); false when there is none.
    bool SelectRecordById(long long id, Record* out);

    long long CalcTotalArchiveSize();
    // Sum of fragmentSize over committed rows ending at or before time.
    long long CalcSizeOfRecordsBeforeTime(long long time);
    // Largest endTime of the table, 0 when empty.
    long long GetNewestEndTime();
    void CalculateStatistic(int streamId, int quality, long long begin, long long end, StreamStatistic* out);
    // Online copy into the file at path, 50 pages per lock hold. A source that
    // stays busy is given up with an error after a few seconds.
    void BackupDb(const std::string& path);

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace local_arc
