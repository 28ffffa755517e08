#include "report.h"

#include <orvlog/file.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace orvlog {
namespace log_utils {

namespace {

int FileOpenFlags(unsigned flags) {
    int result = O_CLOEXEC;
    if ((flags & File::kRead) && (flags & File::kWrite))
        result |= O_RDWR;
    else if (flags & File::kWrite)
        result |= O_WRONLY;
    else
        result |= O_RDONLY;
    if (flags & File::kCreate) result |= O_CREAT;
    if (flags & File::kAppend) result |= O_APPEND;
    if (flags & File::kTruncate) result |= O_TRUNC;
    return result;
}

bool FileRemoveByKind(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) return ::rmdir(path.c_str()) == 0;
    if (S_ISREG(st.st_mode)) return std::remove(path.c_str()) == 0;
    return false;
}

template <class Container>
bool FileReadWhole(const std::string& path, Container* data) {
    File file;
    if (!file.Open(path, File::kRead | File::kBinary)) return false;
    const long long size = file.Seek(0, File::kEnd);
    if (size < 0 || size >= 2147483648LL) return false;
    if (file.Seek(0, File::kBegin) < 0) return false;
    Container buffer(static_cast<size_t>(size));
    if (size == 0) {
        data->swap(buffer);
        return true;
    }
    const int n = file.ReadAll(&buffer[0], static_cast<int>(size));
    if (n < 0) return false;
    buffer.resize(static_cast<size_t>(n));
    data->swap(buffer);
    return true;
}

}  // namespace

OpenFileError::OpenFileError(int openErrno, const std::string& path)
    : utils::Error(internal::ErrnoText(openErrno) + ": " + path), openErrno_(openErrno) {}

OpenFileError::~OpenFileError() {}

File::File() : fd_(-1) {}

File::File(const std::string& path, unsigned flags) : fd_(-1) {
    if (!Open(path, flags)) throw OpenFileError(errno, path);
}

File::~File() { Close(); }

bool File::Open(const std::string& path, unsigned flags) {
    Close();
    fd_ = ::open(path.c_str(), FileOpenFlags(flags), 0664);
    return fd_ >= 0;
}

void File::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

int File::Read(void* data, int size) {
    assert(data && size >= 0 && "data && dataSize >= 0");
    return static_cast<int>(::read(fd_, data, static_cast<size_t>(size)));
}

int File::ReadAll(void* data, int size) {
    assert(data && size >= 0 && "data && dataSize >= 0");
    char* p = static_cast<char*>(data);
    int done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd_, p + done, static_cast<size_t>(size - done));
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<int>(n);
    }
    return done;
}

int File::Write(const void* data, int size) {
    assert(data && size >= 0 && "data && dataSize >= 0");
    return static_cast<int>(::write(fd_, data, static_cast<size_t>(size)));
}

int File::Write(const std::string& data) { return Write(data.data(), static_cast<int>(data.size())); }

int File::WriteAll(const void* data, int size) {
    assert(data && size >= 0 && "data && dataSize >= 0");
    const char* p = static_cast<const char*>(data);
    int done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd_, p + done, static_cast<size_t>(size - done));
        if (n < 0) return static_cast<int>(n);
        if (n == 0) break;
        done += static_cast<int>(n);
    }
    return done;
}

int File::WriteAll(const std::string& data) { return WriteAll(data.data(), static_cast<int>(data.size())); }

long long File::Seek(long long offset, SeekOrigin origin) {
    int whence;
    switch (origin) {
        case kCurrent: whence = SEEK_CUR; break;
        case kBegin: whence = SEEK_SET; break;
        case kEnd: whence = SEEK_END; break;
        default: assert(!"unknown origin"); return -1;
    }
    return static_cast<long long>(::lseek(fd_, static_cast<off_t>(offset), whence));
}

long long File::Tell() { return static_cast<long long>(::lseek(fd_, 0, SEEK_CUR)); }

bool File::Clear() {
    int r;
    do r = ::ftruncate(fd_, 0);
    while (r != 0 && errno == EINTR);
    return r == 0;
}

bool File::Sync() { return ::fsync(fd_) == 0; }

bool File::Lock(bool exclusive, bool nonBlocking) {
    const int op = (exclusive ? LOCK_EX : LOCK_SH) | (nonBlocking ? LOCK_NB : 0);
    int r;
    do r = ::flock(fd_, op);
    while (r != 0 && errno == EINTR);
    return r == 0;
}

bool File::Unlock() {
    int r;
    do r = ::flock(fd_, LOCK_UN);
    while (r != 0 && errno == EINTR);
    return r == 0;
}

bool IsPathSeparator(char c) { return c == '/'; }

char GetPathSeparator() { return '/'; }

std::string::size_type GetFilename(const std::string& path) {
    if (path.empty() || path.back() == '/') return std::string::npos;
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

bool GetDiskSpaceInfo(const std::string& path, long long* total, long long* available, long long* free) {
    struct statvfs st;
    if (::statvfs(path.c_str(), &st) != 0) return false;
    const long long fragment = static_cast<long long>(st.f_frsize);
    if (total) *total = fragment * static_cast<long long>(st.f_blocks);
    if (available) *available = fragment * static_cast<long long>(st.f_bavail);
    if (free) *free = fragment * static_cast<long long>(st.f_bfree);
    return true;
}

std::string GetCurrentDir() {
    char buf[1024];
    if (!::getcwd(buf, sizeof(buf))) return std::string();
    return buf;
}

bool SetCurrentDir(const std::string& path) { return ::chdir(path.c_str()) == 0; }

bool GetDirectoryContents(const std::string& dir, std::vector<std::string>* contents) {
    assert(contents && "contents");
    contents->clear();
    DIR* d = ::opendir(dir.c_str());
    if (!d) return false;
    while (const dirent* entry = ::readdir(d)) contents->push_back(entry->d_name);
    ::closedir(d);
    return !contents->empty();
}

bool ReadFile(const std::string& path, std::vector<unsigned char>* data) { return FileReadWhole(path, data); }

bool ReadFile(const std::string& path, std::string* data) {
    std::vector<unsigned char> bytes;
    if (!FileReadWhole(path, &bytes)) return false;
    data->assign(bytes.begin(), bytes.end());
    return true;
}

bool WriteFile(const std::string& path, const std::string& data) {
    if (data.size() > 2147483647u) return false;
    File file;
    if (!file.Open(path, File::kCreate | File::kWrite | File::kTruncate | File::kBinary)) return false;
    if (data.empty()) return true;
    return file.Write(data) == static_cast<int>(data.size());
}

bool Remove(const std::string& path) { return FileRemoveByKind(path); }

bool RemoveAll(const std::string& path) {
    if (FileRemoveByKind(path)) return true;
    std::vector<std::string> contents;
    if (!GetDirectoryContents(path, &contents)) return false;
    for (const std::string& name : contents) {
        if (name == "." || name == "..") continue;
        RemoveAll(path + "/" + name);
    }
    return FileRemoveByKind(path);
}

bool MakeDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0770) == 0; }

bool RenameFile(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

bool GetStatus(const std::string& path, Status* status) {
    assert(status && "status");
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    status->kind = S_ISREG(st.st_mode) ? Status::kRegular : S_ISDIR(st.st_mode) ? Status::kDirectory : Status::kOther;
    status->size = static_cast<long long>(st.st_size);
    status->changeTime = static_cast<long long>(st.st_ctim.tv_sec);
    status->accessTime = static_cast<long long>(st.st_atim.tv_sec);
    status->modifyTime = static_cast<long long>(st.st_mtim.tv_sec);
    return true;
}

void RemoveTrailingSeparators(std::string* path) {
    while (!path->empty() && path->back() == '/') path->pop_back();
}

std::string Basename(const std::string& path) {
    std::string copy = path;
    RemoveTrailingSeparators(&copy);
    if (copy.empty()) return path.empty() ? std::string() : std::string("/");
    const std::string::size_type slash = copy.rfind('/');
    return slash == std::string::npos ? copy : copy.substr(slash + 1);
}

std::string JoinPath(const std::string& first, const std::string& second) {
    if (first.empty()) return second;
    if (second.empty()) return first;
    const bool firstSlash = first.back() == '/';
    const bool secondSlash = second.front() == '/';
    if (firstSlash && secondSlash) {
        std::string head = first;
        RemoveTrailingSeparators(&head);
        return head + second;
    }
    if (!firstSlash && !secondSlash) return first + "/" + second;
    return first + second;
}

std::string::size_type GetExtension(const std::string& path) {
    if (path.empty() || path.back() == '/') return std::string::npos;
    const std::string::size_type slash = path.rfind('/');
    const std::string::size_type nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string::size_type dot = path.rfind('.');
    if (dot == std::string::npos || dot <= nameStart) return std::string::npos;
    return dot;
}

void RotateFilesByLastModifTime(const std::string& dir, unsigned maxCount) {
    std::vector<std::string> contents;
    if (!GetDirectoryContents(dir, &contents)) return;
    std::vector<std::pair<long long, std::string>> files;
    for (const std::string& name : contents) {
        const std::string path = dir + "/" + name;
        Status status;
        if (GetStatus(path, &status) && status.kind == Status::kRegular) files.emplace_back(status.modifyTime, path);
    }
    if (files.size() <= maxCount) return;
    std::stable_sort(files.begin(), files.end(),
                     [](const std::pair<long long, std::string>& a, const std::pair<long long, std::string>& b) {
                         return a.first < b.first;
                     });
    const size_t excess = files.size() - maxCount;
    for (size_t i = 0; i < excess; ++i) FileRemoveByKind(files[i].second);
}

}  // namespace log_utils
}  // namespace orvlog
