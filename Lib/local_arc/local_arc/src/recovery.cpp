#include "local_arc/recovery.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utils/string_utils.h>
#include <video_archive/logging.h>

#include <sqlite3xx/sqlite3xx.h>

#include "local_arc/output_video_stream.h"
#include "local_arc/row_retry.h"
#include "local_arc/video_fragment_reader.h"

namespace local_arc {
namespace {

typedef DatabaseManager::Record Record;
using utils::file_ops::File;

const unsigned kReadWrite = 38;
const unsigned kReadOnly = 34;
const char* const kQuarantine = "quarantine";

class CannotRestoreFragment : public std::runtime_error {
public:
    CannotRestoreFragment() : std::runtime_error("") {}
};

void LogFragment(bool error, const char* name, const char* word, long long id) {
    if (error)
        ORV_LOG_ERROR(archive) << "<local_arc> " << name << ": " << word << "record_id=" << id;
    else
        ORV_LOG_DEBUG(archive) << "<local_arc> " << name << ": " << word << "record_id=" << id;
}

// A whole name of an optional sign and decimal digits that fits 64 bits.
bool IsNumber(const std::string& text, long long* value) {
    size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    if (i == text.size()) return false;
    for (size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9') return false;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE) return false;
    *value = v;
    return true;
}

// A fragment file's id, and the builder of its name; false for a name that
// is no fragment's file.
bool ParseFragmentName(const std::string& name, long long* id, FileNameBuilder* builder) {
    for (const FileNameBuilder& b :
         {FileNameBuilder(FragmentIndexFileNameBuilder), FileNameBuilder(FragmentDataFileNameBuilder),
          FileNameBuilder(CurrentFragmentFileNameBuilder), FileNameBuilder(FragmentFileNameBuilder)}) {
        const std::string suffix = b(0).substr(1);
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            IsNumber(name.substr(0, name.size() - suffix.size()), id) && b(*id) == name) {
            *builder = b;
            return true;
        }
    }
    return false;
}

bool IsDirectory(const std::string& path) {
    utils::Status status;
    return utils::GetStatus(path, &status) && status.type == utils::Status::kDirectory;
}

// Whole index entries that lie inside a data file of dataSize bytes, from the start.
size_t CountGoodEntries(const std::vector<VideoFragmentIndexItem>& entries, int64_t dataSize) {
    size_t good = 0;
    for (const VideoFragmentIndexItem& e : entries) {
        if (e.size < 0 || static_cast<int64_t>(e.offset) < 0 ||
            static_cast<int64_t>(e.offset) + e.size > dataSize)
            break;
        ++good;
    }
    return good;
}

std::vector<VideoFragmentIndexItem> ReadEntries(utils::File& file, int64_t maxEntries) {
    const int64_t size = file.Seek(0, File::kEnd);
    if (size < 0 || file.Seek(0, File::kBegin) != 0) throw std::runtime_error("read index: " + std::string(std::strerror(errno)));
    int64_t count = size / 24;
    if (maxEntries >= 0 && count > maxEntries) count = maxEntries;
    if (count * 24 > INT_MAX) count = INT_MAX / 24;
    std::vector<VideoFragmentIndexItem> entries(static_cast<size_t>(count));
    const int got = count ? file.ReadAll(entries.data(), static_cast<int>(count * 24)) : 0;
    if (got < 0) throw std::runtime_error("read index: " + std::string(std::strerror(errno)));
    entries.resize(static_cast<size_t>(got / 24));
    return entries;
}

// Appends the description of the fragment `r` (its frames' row) after its
// data's `dataEnd` bytes and as the index's entry after its `indexEnd`
// bytes, and counts it in r's frames; false with errno, and both files as
// they were, when it cannot be written.
bool AppendMetaInfo(utils::File& data, utils::File& index, int64_t dataEnd, int64_t indexEnd, Record* r) {
    Record described = *r;
    described.frameCount += 1;
    const std::string text = MetaInfoText(BuildMetaInfo(described, nullptr));
    const int64_t written = data.Seek(dataEnd, File::kBegin) == dataEnd
                                ? WriteFrameDataStream(data, 2, reinterpret_cast<const unsigned char*>(text.data()),
                                                       static_cast<int32_t>(text.size()))
                                : -1;
    VideoFragmentIndexItem meta;
    meta.offset = static_cast<uint64_t>(dataEnd);
    meta.timestamp = r->endTime;
    meta.isKey = 0;
    meta.size = static_cast<int32_t>(written);
    if (written < 0 || index.Seek(indexEnd, File::kBegin) != indexEnd ||
        index.Write(&meta, sizeof(meta)) != static_cast<int>(sizeof(meta))) {
        const int err = errno;
        index.Truncate(indexEnd);
        data.Truncate(dataEnd);
        errno = err;
        return false;
    }
    *r = described;
    return true;
}

void RemoveFragmentFiles(const FileManager& fm, long long id) {
    fm.RemoveFile(id, FragmentFileNameBuilder);
    fm.RemoveFile(id, FragmentIndexFileNameBuilder);
    fm.RemoveFile(id, FragmentDataFileNameBuilder);
    fm.RemoveFile(id, CurrentFragmentFileNameBuilder);
}

// Moves what cannot be read out of the archive's way, keeping it for a person to look at.
void Quarantine(const FileManager& fm, long long id, const std::string& why) {
    const std::string dir = fm.GetPathToArc() + "/" + kQuarantine;
    utils::MakeDirectory(dir);
    for (const FileNameBuilder& b : {FileNameBuilder(FragmentFileNameBuilder), FileNameBuilder(FragmentIndexFileNameBuilder),
                                     FileNameBuilder(FragmentDataFileNameBuilder),
                                     FileNameBuilder(CurrentFragmentFileNameBuilder)}) {
        if (fm.IsExists(id, b)) utils::RenameFile(fm.GetFilePath(id, b), dir + "/" + b(id));
    }
    FileManager::SyncDirectory(dir);
    ORV_LOG_WARNING(archive) << "<local_arc> RecoveryArchiveDb: fragment " << id << " moved to " << dir << ": "
                             << why;
}

// Gives one fragment found on disk its row; true when it got a committed row.
bool RecoverFragment(const boost::shared_ptr<FileManager>& fm, const boost::shared_ptr<DatabaseManager>& dbm,
                     long long id) {
    Record row;
    bool hasRow = false;
    // Files created and never written (a crash right after the fragment
    // began) hold nothing: they are removed, not kept.
    utils::Status data, index;
    const bool hasData = utils::GetStatus(fm->GetFilePath(id, FragmentFileNameBuilder), &data);
    const bool hasIndex = utils::GetStatus(fm->GetFilePath(id, FragmentIndexFileNameBuilder), &index);
    if ((!hasData || data.size == 0) && (!hasIndex || index.size == 0)) {
        ORV_LOG_DEBUG(archive) << "<local_arc> RecoveryArchiveDb: remove empty fragment files, id = " << id;
        RemoveFragmentFiles(*fm, id);
        return false;
    }
    try {
        VideoFragmentReader reader(fm, id);
        reader.GetVideoFragmentInfo(&row);
        hasRow = true;
    } catch (const ReadVideoFragmentError& e) {
        // An empty index is a fragment opened and never written: the repair below removes it.
        if (!fm->IsExists(id, CurrentFragmentFileNameBuilder)) {
            Quarantine(*fm, id, e.what());
            return false;
        }
        row.id = -1;
    } catch (const utils::OpenFileError& e) {
        Quarantine(*fm, id, e.what());
        return false;
    }
    if (hasRow && row.id >= 0) {
        if (row.id != id) {
            Quarantine(*fm, id, "its meta info names fragment " + std::to_string(row.id));
            return false;
        }
        dbm->BeginRecord(row);
        dbm->CommitRecord(row);
        return true;
    }
    // Never committed: the open-fragment row says what it is.
    try {
        boost::shared_ptr<utils::File> open = fm->OpenFile(kReadOnly, id, CurrentFragmentFileNameBuilder);
        unsigned char bytes[kOpenFragmentRowSize];
        if (open->ReadAll(bytes, kOpenFragmentRowSize) != static_cast<int>(kOpenFragmentRowSize))
            throw std::runtime_error("broken record");
        DeserializeOpenFragmentRow(bytes, &row);
        if (row.id != id) throw std::runtime_error("broken record");
    } catch (const std::exception& e) {
        ORV_LOG_ERROR(archive) << "<local_arc> RecoveryArchiveDb: Failed to read record, id = " << id;
        Quarantine(*fm, id, e.what());
        return false;
    }
    dbm->BeginRecord(row);
    return ProcessIncompleteFragment(fm, dbm, row);
}

}  // namespace

void ProcessIncompleteFragments(boost::shared_ptr<FileManager> fileManager,
                                boost::shared_ptr<DatabaseManager> databaseManager, const CommitLater& commitLater) {
    assert(fileManager && "fm");
    assert(databaseManager && "dbm");
    std::vector<Record> rows;
    databaseManager->SelectIncompleteRecords(&rows);
    for (const Record& row : rows) {
        // Open rows are what a crash left behind (or fragments marked for
        // removal): the start after it says what became of each.
        Record done;
        const bool recovered = ProcessIncompleteFragment(fileManager, databaseManager, row, &done, commitLater);
        if (row.streamId == -1) continue;
        if (recovered)
            ORV_LOG_INFO(archive) << "<local_arc> ProcessIncompleteFragments: interrupted fragment record_id="
                                  << row.id << " of stream " << row.streamId << " recovered (" << done.beginTime
                                  << " - " << done.endTime << " ms, " << done.frameCount << " frames)";
        else
            ORV_LOG_WARNING(archive) << "<local_arc> ProcessIncompleteFragments: interrupted fragment record_id="
                                     << row.id << " of stream " << row.streamId << " could not be recovered";
    }
}

bool ProcessIncompleteFragment(boost::shared_ptr<FileManager> fm, boost::shared_ptr<DatabaseManager> dbm,
                               const Record& record, Record* committed, const CommitLater& commitLater) {
    assert(fm && "fm");
    assert(dbm && "dbm");
    const char* const name = "ProcessIncompleteFragment";
    bool proven = false;
    try {
        if (record.streamId == -1) throw CannotRestoreFragment();
        boost::shared_ptr<utils::File> index = fm->OpenFile(kReadWrite, record.id, FragmentIndexFileNameBuilder);
        boost::shared_ptr<utils::File> data = fm->OpenFile(kReadWrite, record.id, FragmentFileNameBuilder);
        const int64_t dataSize = data->Seek(0, File::kEnd);
        if (dataSize < 0) throw std::runtime_error("size of the data file: " + std::string(std::strerror(errno)));

        const std::vector<VideoFragmentIndexItem> entries = ReadEntries(*index, -1);
        const size_t good = CountGoodEntries(entries, dataSize);
        if (good == 0) throw CannotRestoreFragment();
        Record r = record;
        r.frameCount = 0;
        int64_t dataEnd = 0;
        for (size_t i = 0; i < good; ++i) {
            r.frameCount += 1;
            r.endTime = entries[i].timestamp;
            dataEnd = std::max<int64_t>(dataEnd, static_cast<int64_t>(entries[i].offset) + entries[i].size);
        }
        // What lies past the last whole frame is a frame the crash cut, which
        // no entry reaches: it goes, so the row counts every byte the fragment keeps.
        const int64_t cut = static_cast<int64_t>(good) * 24;
        if ((dataSize > dataEnd && !data->Truncate(dataEnd)) || !index->Truncate(cut))
            throw std::runtime_error("cut the fragment to its whole frames: " + std::string(std::strerror(errno)));
        int64_t kept = dataEnd;
        if (!AppendMetaInfo(*data, *index, dataEnd, cut, &r)) {
            // A full disk takes no description: the frames are kept and
            // listed without it, as their row says them.
            ORV_LOG_WARNING(archive) << "<local_arc> " << name << ": record_id=" << record.id
                                     << " closed without its description: " << std::strerror(errno);
        } else {
            kept = data->Seek(0, File::kEnd);
        }
        if (!data->DataSync() || !index->DataSync())
            throw std::runtime_error("flush the repaired fragment: " + std::string(std::strerror(errno)));
        // Counted as the writer counts it: data, index and the set-up blob.
        utils::Status blob;
        r.fragmentSize = kept + static_cast<int64_t>(r.frameCount) * 24;
        if (utils::GetStatus(fm->GetFilePath(record.id, FragmentDataFileNameBuilder), &blob))
            r.fragmentSize += blob.size;
        try {
            dbm->CommitRecord(r);
        } catch (const sqlite3xx::Error& e) {
            if (!commitLater || !IsTransientDbError(e)) throw;
            ORV_LOG_WARNING(archive) << "<local_arc> " << name << ": record_id=" << record.id
                                     << " is closed on disk, its row goes in once the database takes it: " << e.what();
            commitLater(r);
        }
        if (committed) *committed = r;
        fm->RemoveFile(record.id, CurrentFragmentFileNameBuilder);
        LogFragment(false, name, "good ", record.id);
        return true;
    } catch (const CannotRestoreFragment&) {
        proven = true;
    } catch (const utils::OpenFileError& e) {
        proven = e.OpenErrno() == ENOENT;
        if (!proven)
            ORV_LOG_ERROR(archive) << "<local_arc> " << name << ": record_id=" << record.id
                                   << " left for the next start: " << e.what();
    } catch (const std::exception& e) {
        ORV_LOG_ERROR(archive) << "<local_arc> " << name << ": record_id=" << record.id
                               << " left for the next start: " << e.what();
    }
    if (!proven) return false;
    LogFragment(false, name, "remove broken ", record.id);
    RemoveFragmentFiles(*fm, record.id);
    dbm->DeleteRecord(record);
    return false;
}

void CheckFragmentsConsistency(unsigned spanMs, boost::shared_ptr<FileManager> fm,
                               boost::shared_ptr<DatabaseManager> dbm) {
    assert(fm && "fm");
    assert(dbm && "dbm");
    const char* const name = "ProcessFragmentConsistency";
    std::vector<Record> rows;
    dbm->SelectNewestRecords(spanMs, &rows);
    for (std::vector<Record>::const_reverse_iterator row = rows.rbegin(); row != rows.rend(); ++row) {
        // An open row (its commit still queued after a repair) counts no
        // entries yet: the repair has seen to its files.
        if (row->endTime == 0) continue;
        std::vector<VideoFragmentIndexItem> entries;
        try {
            boost::shared_ptr<utils::File> index = fm->OpenFile(kReadOnly, row->id, FragmentIndexFileNameBuilder);
            entries = ReadEntries(*index, row->frameCount);
        } catch (const utils::OpenFileError&) {
            LogFragment(true, name, "failed to open file with ", row->id);
            continue;
        } catch (const std::exception& e) {
            // A read error proves nothing about the fragment: it stays for the next start.
            ORV_LOG_ERROR(archive) << "<local_arc> " << name << ": record_id=" << row->id << ": " << e.what();
            continue;
        }
        if (entries.empty()) {
            LogFragment(false, name, "remove broken ", row->id);
            RemoveFragmentFiles(*fm, row->id);
            dbm->DeleteRecord(*row);
            continue;
        }
        int64_t dataSize = 0;
        try {
            boost::shared_ptr<utils::File> data = fm->OpenFile(kReadOnly, row->id, FragmentFileNameBuilder);
            dataSize = data->Seek(0, File::kEnd);
        } catch (const utils::OpenFileError&) {
            LogFragment(true, name, "failed to open file with ", row->id);
            continue;
        }
        size_t kept = entries.size();
        while (kept > 0) {
            const VideoFragmentIndexItem& e = entries[kept - 1];
            if (e.size >= 0 && static_cast<int64_t>(e.offset) >= 0 &&
                static_cast<int64_t>(e.offset) + e.size <= dataSize)
                break;
            --kept;
        }
        if (kept == 0) kept = entries.size();
        if (static_cast<int64_t>(kept) == row->frameCount) {
            LogFragment(false, name, "good ", row->id);
            continue;
        }
        LogFragment(false, name, "cut broken ", row->id);
        Record cut = *row;
        cut.frameCount = static_cast<int32_t>(kept);
        cut.endTime = entries[kept - 1].timestamp;
        cut.fragmentSize = 0;
        for (size_t i = 0; i < kept; ++i) cut.fragmentSize += entries[i].size + 24;
        dbm->CommitRecord(cut);
    }
}

void CheckFragmentsMetaInfo(boost::shared_ptr<FileManager> fm, boost::shared_ptr<DatabaseManager> dbm) {
    assert(fm && "fm");
    assert(dbm && "dbm");
    const char* const name = "CheckFragmentsMetaInfo";
    std::vector<Record> batch;
    dbm->SelectFirstOfRecords(1, &batch);
    while (!batch.empty()) {
        for (Record row : batch) {
            ORV_LOG_TRACE(archive) << "<local_arc> " << name << ": record_id=" << row.id;
            try {
                {
                    VideoFragmentReader reader(fm, row);
                    std::string text;
                    if (reader.GetMetaInfo(text)) continue;
                }
                boost::shared_ptr<utils::File> index = fm->OpenFile(kReadWrite, row.id, FragmentIndexFileNameBuilder);
                boost::shared_ptr<utils::File> data = fm->OpenFile(kReadWrite, row.id, FragmentFileNameBuilder);
                const int64_t cut = static_cast<int64_t>(row.frameCount) * 24;
                const int64_t p = data->Seek(0, File::kEnd);
                if (p < 0 || !index->Truncate(cut) || !AppendMetaInfo(*data, *index, p, cut, &row))
                    throw OutputVideoStreamError("write the description", errno);
                row.fragmentSize += data->Seek(0, File::kEnd) - p + 24;
                dbm->CommitRecord(row);
            } catch (const std::exception& e) {
                ORV_LOG_ERROR(archive) << "<local_arc> " << name << ": record_id=" << row.id
                                       << ", error: " << e.what();
            }
        }
        const long long e = batch.back().endTime;
        dbm->SelectRecords(e + 1, e + 86400001, &batch);
    }
}

bool HasFragmentFolders(const std::string& root) {
    std::vector<std::string> names;
    if (!utils::GetDirectoryContents(root, &names)) return false;
    for (const std::string& n : names) {
        long long v = 0;
        if (IsNumber(n, &v) && IsDirectory(root + "/" + n)) return true;
    }
    return false;
}

unsigned RebuildRecords(const boost::shared_ptr<FileManager>& fm, const boost::shared_ptr<DatabaseManager>& dbm) {
    const std::string& root = fm->GetPathToArc();
    unsigned count = 0;
    std::vector<std::string> dirs;
    utils::GetDirectoryContents(root, &dirs);
    for (const std::string& dir : dirs) {
        const std::string path = utils::JoinPath(root, dir);
        if (!IsDirectory(path) || dir == kQuarantine) continue;
        ORV_LOG_DEBUG(archive) << "<local_arc> RecoveryArchiveDb: Process directory: " << path;
        std::vector<std::string> names;
        if (!utils::GetDirectoryContents(path, &names)) continue;
        for (const std::string& name : names) {
            long long id = 0;
            if (!IsNumber(name, &id)) continue;
            ORV_LOG_DEBUG(archive) << "<local_arc> RecoveryArchiveDb: Process fragment file: "
                                   << utils::JoinPath(path, name);
            try {
                if (RecoverFragment(fm, dbm, id)) ++count;
            } catch (const std::exception& e) {
                ORV_LOG_ERROR(archive) << "<local_arc> RecoveryArchiveDb: " << e.what() << ", id = " << id;
            } catch (...) {
                ORV_LOG_ERROR(archive) << "<local_arc> RecoveryArchiveDb: Unknown error, id = " << id;
            }
        }
    }
    return count;
}

long long RecoverFragmentsWithoutRows(const boost::shared_ptr<FileManager>& fm,
                                      const boost::shared_ptr<DatabaseManager>& dbm, long long fromId) {
    const std::string& root = fm->GetPathToArc();
    // Row tasks of two writers may reach the database out of id order, so the folder before counts too.
    const long long firstFolder = fromId / 1000 - 1;
    long long maxId = 0;
    std::vector<std::string> dirs;
    utils::GetDirectoryContents(root, &dirs);
    for (const std::string& dir : dirs) {
        long long folder = 0;
        if (!IsNumber(dir, &folder) || folder < firstFolder) continue;
        const std::string path = utils::JoinPath(root, dir);
        std::vector<std::string> names;
        if (!IsDirectory(path) || !utils::GetDirectoryContents(path, &names)) continue;
        for (const std::string& name : names) {
            long long id = 0;
            FileNameBuilder builder;
            if (!ParseFragmentName(name, &id, &builder)) continue;
            if (id > maxId) maxId = id;
            const std::string file = utils::JoinPath(path, name);
            Record row;
            const bool hasRow = dbm->SelectRecordById(id, &row);
            if (name == FragmentFileNameBuilder(id)) {
                if (hasRow) continue;
                ORV_LOG_WARNING(archive) << "<local_arc> RecoverFragmentsWithoutRows: fragment " << id
                                         << " has no row, recovering it";
                try {
                    RecoverFragment(fm, dbm, id);
                } catch (const std::exception& e) {
                    ORV_LOG_ERROR(archive) << "<local_arc> RecoverFragmentsWithoutRows: " << e.what() << ", id = " << id;
                }
                continue;
            }
            // The open-fragment file of a closed row: its removal after the
            // commit was refused (the folder unwritable then, or a kill).
            const bool stale = hasRow && name == CurrentFragmentFileNameBuilder(id) && row.endTime != 0 &&
                               row.streamId != -1;
            // Without a row or a data file nothing of it can be read.
            const bool orphan = !hasRow && !fm->IsExists(id, FragmentFileNameBuilder);
            if (!stale && !orphan) continue;
            ORV_LOG_WARNING(archive) << "<local_arc> RecoverFragmentsWithoutRows: " << file << " belongs to "
                                     << (stale ? "a closed record" : "no record and no data") << ", removing it";
            fm->RemoveFile(id, builder);
        }
    }
    return maxId;
}

TakenIn TakeInClosedFragments(const boost::shared_ptr<FileManager>& fm,
                              const boost::shared_ptr<DatabaseManager>& dbm) {
    TakenIn taken;
    std::vector<std::string> dirs;
    utils::GetDirectoryContents(fm->GetPathToArc(), &dirs);
    for (const std::string& dir : dirs) {
        long long folder = 0;
        const std::string path = utils::JoinPath(fm->GetPathToArc(), dir);
        std::vector<std::string> names;
        if (!IsNumber(dir, &folder) || !IsDirectory(path) || !utils::GetDirectoryContents(path, &names)) continue;
        // The files are read first, then one transaction per folder: the
        // database is held only for the rows.
        std::vector<Record> rows;
        for (const std::string& name : names) {
            long long id = 0;
            if (!IsNumber(name, &id) || fm->IsExists(id, CurrentFragmentFileNameBuilder) ||
                dbm->SelectRecordById(id, nullptr))
                continue;
            Record row;
            try {
                VideoFragmentReader reader(fm, id);
                reader.GetVideoFragmentInfo(&row);
            } catch (const std::exception&) {
                continue;  // being made, or broken: the next start sees to it
            }
            if (row.id != id) continue;
            // Counted as the writer counts it: data, index and the set-up blob.
            utils::Status blob;
            if (utils::GetStatus(fm->GetFilePath(id, FragmentDataFileNameBuilder), &blob))
                row.fragmentSize += blob.size;
            rows.push_back(row);
        }
        if (rows.empty()) continue;
        dbm->RunInTransaction([&] {
            for (const Record& row : rows) {
                dbm->BeginRecord(row);
                dbm->CommitRecord(row);
            }
        });
        for (const Record& row : rows) {
            ++taken.fragments;
            taken.ids.insert(row.id);
            taken.bytes += row.fragmentSize;
            if (taken.beginTime == 0 || row.beginTime < taken.beginTime) taken.beginTime = row.beginTime;
            taken.endTime = std::max(taken.endTime, row.endTime);
        }
    }
    return taken;
}

std::string CanonicalArchiveRoot(const std::string& root) {
    if (root.empty()) throw std::runtime_error("the archive path is empty");
    if (root[0] != '/') throw std::runtime_error("the archive path is not absolute: " + root);
    char resolved[PATH_MAX];
    if (!::realpath(root.c_str(), resolved) || !IsDirectory(resolved))
        throw std::runtime_error("the archive folder does not exist: " + root);
    return resolved;
}

ArchiveFolderLock::ArchiveFolderLock(const std::string& root) : fd_(-1) {
    const std::string path = root + "/archive.lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
    if (fd_ < 0) throw std::runtime_error("cannot open the archive lock " + path + ": " + std::strerror(errno));
    int rc;
    do rc = ::flock(fd_, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        ::close(fd_);
        fd_ = -1;
        throw std::runtime_error("the archive folder " + root + " is in use by another opener (" +
                                 std::strerror(err) + ")");
    }
}

bool ArchiveFolderLock::HeldAt(const std::string& root) const {
    struct stat held {}, there {};
    return fd_ >= 0 && ::fstat(fd_, &held) == 0 && ::stat((root + "/archive.lock").c_str(), &there) == 0 &&
           held.st_dev == there.st_dev && held.st_ino == there.st_ino;
}

ArchiveFolderLock::~ArchiveFolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

void RecoveryArchiveDb(const std::string& archivePath) {
    const std::string root = CanonicalArchiveRoot(archivePath);
    ArchiveFolderLock lock(root);
    const std::string d = utils::JoinPath(root, "archive.db");
    const std::string n = d + "~";
    utils::Remove(n);
    unsigned count = 0;
    {
        boost::shared_ptr<DatabaseManager> dbm(new DatabaseManager(n));
        boost::shared_ptr<FileManager> fm(new FileManager(root));
        count = RebuildRecords(fm, dbm);
    }
    ORV_LOG_INFO(archive) << "<local_arc> RecoveryArchiveDb: " << count << " fragments recovered";
    utils::Status status;
    if (utils::GetStatus(d, &status) && !utils::RenameFile(d, d + ".orig"))
        throw std::runtime_error("failed to rename " + d);
    if (!utils::RenameFile(n, d)) throw std::runtime_error("failed to rename " + n);
    FileManager::SyncDirectory(root);
}

}  // namespace local_arc
