// The logging library's own file layer (it never logs through itself).
// No internal locking: a File belongs to one thread at a time.
#pragma once

#include <utils/error.h>

#include <string>
#include <vector>

namespace orvlog {
namespace log_utils {

// The failed open of File's opening constructor: "<strerror>: <path>".
class OpenFileError : public utils::Error {
public:
    OpenFileError(int openErrno, const std::string& path);
    ~OpenFileError() override;
    int OpenErrno() const { return openErrno_; }

private:
    int openErrno_;
};

// One POSIX descriptor, opened close-on-exec with mode 0664.
class File {
public:
    // Open flags; kCreate | kWrite | kAppend (45) and kCreate | kWrite | kTruncate (53)
    // are what the appenders use.
    enum OpenFlags : unsigned {
        kCreate = 1,
        kRead = 2,
        kWrite = 4,
        kAppend = 8,
        kTruncate = 16,
        kBinary = 32,  // accepted, no effect
    };
    enum SeekOrigin { kCurrent = 0, kBegin = 1, kEnd = 2 };

    File();
    // Throws OpenFileError when the open fails.
    File(const std::string& path, unsigned flags);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Closes a previous descriptor first; errno is left as open set it.
    bool Open(const std::string& path, unsigned flags);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }

    int Read(void* data, int size);
    int ReadAll(void* data, int size);
    int Write(const void* data, int size);
    int Write(const std::string& data);
    // Writes until all is written, a write returns 0, or a write fails:
    // the bytes written, or the failing write's negative result.
    int WriteAll(const void* data, int size);
    int WriteAll(const std::string& data);
    long long Seek(long long offset, SeekOrigin origin);
    long long Tell();
    bool Clear();
    bool Sync();
    bool Lock(bool exclusive, bool nonBlocking);
    bool Unlock();

private:
    int fd_;
};

struct Status {
    enum Kind { kOther = 0, kRegular = 1, kDirectory = 2 };
    Kind kind;
    long long size;
    long long changeTime;
    long long accessTime;
    long long modifyTime;
};

bool IsPathSeparator(char c);
char GetPathSeparator();
std::string::size_type GetFilename(const std::string& path);
bool GetDiskSpaceInfo(const std::string& path, long long* total, long long* available, long long* free);
std::string GetCurrentDir();
bool SetCurrentDir(const std::string& path);
// Every name readdir returns ("." and ".." too); true when any was listed.
bool GetDirectoryContents(const std::string& dir, std::vector<std::string>* contents);
bool ReadFile(const std::string& path, std::vector<unsigned char>* data);
bool ReadFile(const std::string& path, std::string* data);
// Creates or truncates, then one write call: a short write fails.
bool WriteFile(const std::string& path, const std::string& data);
bool Remove(const std::string& path);
bool RemoveAll(const std::string& path);
bool MakeDirectory(const std::string& path);
bool RenameFile(const std::string& from, const std::string& to);
bool GetStatus(const std::string& path, Status* status);
void RemoveTrailingSeparators(std::string* path);
std::string Basename(const std::string& path);
std::string JoinPath(const std::string& first, const std::string& second);
std::string::size_type GetExtension(const std::string& path);
// Removes the oldest regular files of dir until at most maxCount are left.
void RotateFilesByLastModifTime(const std::string& dir, unsigned maxCount);

}  // namespace log_utils
}  // namespace orvlog
