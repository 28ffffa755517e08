// Files, directories and "/"-separated paths, without any logging: the logging
// library writes its own files with these. utils/file.h adds the utility
// library's traced File, ReadFile and WriteFile on top of the same code.
// No internal locking: a File or DirReader belongs to one thread at a time; the
// free functions share no state. Failures are reported by the result (false,
// -1, empty) with errno left as the failing system call set it; only File's
// opening constructor throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "utils/error.h"

namespace utils {

// Thrown by File's opening constructor: "<system error text>: <path>".
class OpenFileError : public Error {
public:
    OpenFileError(int savedErrno, const std::string& path);
    ~OpenFileError() override;
    // errno of the failed open.
    int OpenErrno() const noexcept { return openErrno_; }

private:
    int openErrno_;
};

struct Status {
    enum Type : int32_t { kOther = 0, kRegular = 1, kDirectory = 2 };
    Type type;
    int64_t size;
    int64_t ctime;  // seconds since the epoch
    int64_t atime;
    int64_t mtime;
};

// Forward-only directory listing ("." and ".." included).
class DirReader {
public:
    struct Entry {
        std::string name;
    };
    enum { kEntry = 0, kNoEntries = 1, kEnd = 2 };

    // A directory that cannot be opened shows as kNoEntries on the first Next.
    explicit DirReader(const std::string& path);
    ~DirReader();
    DirReader(const DirReader&) = delete;
    DirReader& operator=(const DirReader&) = delete;

    // kEntry with a new current entry; kEnd once at the end of a directory that
    // had entries; kNoEntries afterwards (and for an unreadable directory).
    int Next();
    const Entry& GetEntry() const;

    struct Private;

private:
    Private* d_;
};

// One regular file or one empty directory.
bool Remove(const std::string& path);
// A file, a symbolic link or a whole directory tree. Links are removed, never
// followed, so nothing outside the tree is touched.
bool RemoveAll(const std::string& path);
// Entry names without "." and "..", unsorted.
bool GetDirectoryContents(const std::string& path, std::vector<std::string>* contents);
// One directory (0770 before the process mask); the parent must exist.
bool MakeDirectory(const std::string& path);
bool RenameFile(const std::string& oldPath, const std::string& newPath);
// Follows symbolic links.
bool GetStatus(const std::string& path, Status* status);

void RemoveTrailingSeparators(std::string* path);
std::string Basename(const std::string& path);
std::string JoinPath(const std::string& first, const std::string& second);
// Position of the extension's dot, or npos (hidden files have none).
size_t GetExtension(const std::string& path);
// Position where the file name begins, or npos for "" and paths ending in "/".
size_t GetFilename(const std::string& path);
// Keeps the newest maxCount regular files of the directory (by modification
// time), removing the older ones; subdirectories are never touched.
void RotateFilesByLastModifTime(const std::string& dirPath, size_t maxCount);
std::string NormalizePathSeparators(const std::string& path);
// Always empty on this platform.
std::optional<std::pair<uint32_t, uint32_t>> GetDevNumbers(const std::string& path);

namespace file_ops {

// Hears what a File and the whole-file reads do, for a caller that logs it
// (utils::File). Called on the thread using the file; must not throw.
class FileTracer {
public:
    virtual void Opened(const std::string& path, int fd) const = 0;
    virtual void OpenFailed(const std::string& path, int err) const = 0;
    virtual void Closing(int fd) const = 0;
    // ReadFile found a size it cannot read whole (negative, or 2 GiB or more).
    virtual void SizeRejected(const std::string& path, int64_t size) const = 0;
    virtual void ReadFailed(const std::string& path) const = 0;

protected:
    // Not deleted through this interface; trivial, so a static tracer is never
    // torn down under a File that still runs while the process exits.
    ~FileTracer() = default;
};

// One POSIX descriptor, close-on-exec; files it creates give others no access
// (0640 before the process mask), as they may hold logs or secrets.
class File {
public:
    // Open mode bits.
    enum : unsigned {
        kCreate = 1,     // create when missing (no access for others)
        kRead = 2,
        kWrite = 4,      // with kRead: read and write; neither: read only
        kAppend = 8,
        kTruncate = 16,
        kWholeFile = 32,  // no effect; set by ReadFile and WriteFile
        kExclusive = 64,  // with kCreate: fail (EEXIST) when the file exists
        kNoFollow = 128   // fail (ELOOP) when the last part is a symbolic link
    };
    enum SeekOrigin { kCurrent = 0, kBegin = 1, kEnd = 2 };

    // The tracer, when given, outlives the File.
    explicit File(const FileTracer* tracer = nullptr);
    // Throws OpenFileError when the open fails.
    File(const std::string& path, unsigned mode, const FileTracer* tracer = nullptr);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Closes an open descriptor first.
    bool Open(const std::string& path, unsigned mode);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // -1 when closed.
    int Descriptor() const { return fd_; }

    // One read: bytes read, 0 at end of file, -1 on error.
    int Read(void* data, int dataSize);
    // Until dataSize bytes or end of file; -1 on the first error.
    int ReadAll(void* data, int dataSize);
    int Write(const void* data, int dataSize);
    int Write(const std::string& data);
    // Until everything is written or a write returns 0; -1 on the first error.
    int WriteAll(const void* data, int dataSize);
    int WriteAll(const std::string& data);

    // New position from the beginning, or -1.
    int64_t Seek(int64_t offset, SeekOrigin origin);
    int64_t Tell();
    // Truncates to length 0; the position stays.
    bool Clear();
    bool Sync();
    // Data only (fdatasync): enough for a file whose size change is synced too.
    bool DataSync();
    // Cuts or extends the file to length bytes; the position stays.
    bool Truncate(int64_t length);
    // Whole-file advisory lock between processes (flock).
    bool Lock(bool exclusive, bool nonBlocking);
    bool Unlock();

private:
    int fd_;
    const FileTracer* tracer_;
};

// Whole file into the container; false for a missing file, a read error or a
// file of 2 GiB or more (the container is then untouched or emptied).
bool ReadFile(const std::string& path, std::vector<unsigned char>* data, const FileTracer* tracer = nullptr);
bool ReadFile(const std::string& path, std::vector<char>* data, const FileTracer* tracer = nullptr);
bool ReadFile(const std::string& path, std::string* data, const FileTracer* tracer = nullptr);
// Replaces the file's content in place (created without access for others).
bool WriteFile(const std::string& path, const std::string& data, const FileTracer* tracer = nullptr);
// Replaces the file as a whole: the data goes to tmpPath (path + ".tmp" when
// empty), created with mode 0600, is flushed to the disk and renamed over
// path, and the folder is flushed. On failure the old file is untouched, the
// temporary one removed, and *error (when given) says what failed.
bool WriteFileDurably(const std::string& path, const std::string& data, const std::string& tmpPath = std::string(),
                      std::string* error = nullptr);

}  // namespace file_ops
}  // namespace utils
