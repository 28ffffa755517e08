// Passes that bring an archive back to a consistent state after a crash, a
// power cut or a lost database. They change fragment files without any
// coordination with writers: they run before the archive is handed out, or in
// the recovery mode with no archive open.
//
// Only fragments proven broken (nothing playable, or marked for removal) are
// deleted; an I/O or database error leaves the fragment for the next start.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include <boost/shared_ptr.hpp>

#include "local_arc/database_manager.h"
#include "local_arc/file_manager.h"

namespace local_arc {

// The commit of a row finished on disk that the database could not take
// now (it is full): the archive's row tasks take it, tried until it goes in.
using CommitLater = std::function<void(const DatabaseManager::Record&)>;

// Finishes the fragments a crash left open; says at info level, fragment by
// fragment, what was recovered and what was not.
void ProcessIncompleteFragments(boost::shared_ptr<FileManager> fileManager,
                                boost::shared_ptr<DatabaseManager> databaseManager,
                                const CommitLater& commitLater = nullptr);
// true: finished and committed, or handed to commitLater (the row in
// *committed when given); false: removed (proven broken) or left for the
// next start (I/O or database error). A fragment whose files hold frames
// is closed with them, without its description when the disk is full.
bool ProcessIncompleteFragment(boost::shared_ptr<FileManager> fileManager,
                               boost::shared_ptr<DatabaseManager> databaseManager,
                               const DatabaseManager::Record& record, DatabaseManager::Record* committed = nullptr,
                               const CommitLater& commitLater = nullptr);
void CheckFragmentsConsistency(unsigned spanMs, boost::shared_ptr<FileManager> fileManager,
                               boost::shared_ptr<DatabaseManager> databaseManager);
void CheckFragmentsMetaInfo(boost::shared_ptr<FileManager> fileManager,
                            boost::shared_ptr<DatabaseManager> databaseManager);

// Rebuilds "archive.db" of the archive folder from its fragment files; the old
// database is kept as archive.db.orig. Refuses a folder another process has
// open. Throws std::runtime_error or sqlite3xx::Error.
void RecoveryArchiveDb(const std::string& archivePath);

// Adds a row for every fragment found in the folders (the rebuild's walk),
// into the given database. Fragments it cannot read go to the quarantine
// folder. Returns the number of fragments that got a committed row.
unsigned RebuildRecords(const boost::shared_ptr<FileManager>& fileManager,
                        const boost::shared_ptr<DatabaseManager>& databaseManager);
// Fragment files at or above the folder of fromId that have no row (their
// begin task never reached the database) get one. Returns the largest
// fragment id found on disk there, 0 when none.
long long RecoverFragmentsWithoutRows(const boost::shared_ptr<FileManager>& fileManager,
                                      const boost::shared_ptr<DatabaseManager>& databaseManager, long long fromId);
// What TakeInClosedFragments found.
struct TakenIn {
    unsigned fragments = 0;
    int64_t bytes = 0;
    int64_t beginTime = 0;  // ms, of the oldest fragment taken in; 0 when none
    int64_t endTime = 0;    // ms, of the newest
    std::set<long long> ids;
};
// Closed fragments in the root that have no row in the database (one made
// anew while the archive records) get their rows from their meta info.
// Fragments still open, being made or unreadable are left as they are: a
// writer may hold them, and their commit or the next start gives them their
// rows. Nothing is removed or moved, so writers may record meanwhile.
TakenIn TakeInClosedFragments(const boost::shared_ptr<FileManager>& fileManager,
                              const boost::shared_ptr<DatabaseManager>& databaseManager);
// True when the root holds folders named by numbers (fragment folders).
bool HasFragmentFolders(const std::string& root);

// An exclusive lock on "archive.lock" in an archive root, held while the
// object lives. Throws std::runtime_error when another opener holds it.
class ArchiveFolderLock {
public:
    explicit ArchiveFolderLock(const std::string& root);
    ~ArchiveFolderLock();
    // True while the file locked is the one at root's "archive.lock" (the
    // folder was not moved away or made anew since).
    bool HeldAt(const std::string& root) const;
    ArchiveFolderLock(const ArchiveFolderLock&) = delete;
    ArchiveFolderLock& operator=(const ArchiveFolderLock&) = delete;

private:
    int fd_;
};

// The canonical form of an archive root: absolute, existing folder. Throws
// std::runtime_error naming the path otherwise.
std::string CanonicalArchiveRoot(const std::string& root);

}  // namespace local_arc
