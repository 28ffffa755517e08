#include "utils/file_ops.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace utils {
namespace file_ops_detail {

// Files this layer creates may hold logs or secrets: no access for others.
constexpr mode_t kCreateMode = 0640;
constexpr mode_t kDirectoryMode = 0770;

std::string OpenErrorMessage(int err, const std::string& path) {
    std::string message = StrError(err) + ": " + path;
    errno = err;  // the base class records errno when it is made
    return message;
}

bool RemoveByStatus(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) return ::rmdir(path.c_str()) == 0;
    if (S_ISREG(st.st_mode)) return ::unlink(path.c_str()) == 0;
    return false;
}

// Removes name under dirFd without following symbolic links: a link is
// unlinked, a directory is emptied through descriptors opened with
// O_NOFOLLOW, so a link swapped in meanwhile cannot lead out of the tree.
bool RemoveTreeAt(int dirFd, const char* name) {
    struct stat st;
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return false;
        return ::unlinkat(dirFd, name, 0) == 0;
    }
    if (::unlinkat(dirFd, name, AT_REMOVEDIR) == 0) return true;
    const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    }
    for (const auto& n : names) RemoveTreeAt(::dirfd(dir), n.c_str());
    ::closedir(dir);
    return ::unlinkat(dirFd, name, AT_REMOVEDIR) == 0;
}

template <class Container>
bool ReadWholeFile(const std::string& path, Container* data, const file_ops::FileTracer* tracer) {
    file_ops::File file(tracer);
    if (!file.Open(path, file_ops::File::kRead | file_ops::File::kWholeFile)) return false;
    const int64_t size = file.Seek(0, file_ops::File::kEnd);
    if (size < 0 || size >= 2147483648LL) {
        if (tracer) tracer->SizeRejected(path, size);
        return false;
    }
    if (file.Seek(0, file_ops::File::kBegin) < 0) return false;
    data->resize(static_cast<size_t>(size));
    if (size == 0) return true;
    const int n = file.ReadAll(&(*data)[0], static_cast<int>(size));
    if (n < 0) {
        if (tracer) tracer->ReadFailed(path);
        data->clear();
        return false;
    }
    data->resize(static_cast<size_t>(n));
    return true;
}

}  // namespace file_ops_detail

OpenFileError::OpenFileError(int savedErrno, const std::string& path)
    : Error(file_ops_detail::OpenErrorMessage(savedErrno, path)), openErrno_(savedErrno) {}

OpenFileError::~OpenFileError() = default;

struct DirReader::Private {
    DIR* dir = nullptr;
    bool endReached = false;
    bool anyRead = false;
    Entry current;

    int NextSearch() {
        if (endReached) return kNoEntries;
        if (dirent* e = ::readdir(dir)) {
            current.name = e->d_name;
            anyRead = true;
            return kEntry;
        }
        endReached = true;
        ::closedir(dir);
        dir = nullptr;
        return anyRead ? kEnd : kNoEntries;
    }
};

DirReader::DirReader(const std::string& path) : d_(new Private) {
    d_->dir = ::opendir(path.c_str());
    if (!d_->dir) d_->endReached = true;
}

DirReader::~DirReader() {
    if (d_->dir) ::closedir(d_->dir);
    delete d_;
}

int DirReader::Next() {
    assert(d_);
    return d_->NextSearch();
}

const DirReader::Entry& DirReader::GetEntry() const {
    assert(d_);
    return d_->current;
}

bool Remove(const std::string& path) { return file_ops_detail::RemoveByStatus(path); }

bool RemoveAll(const std::string& path) {
    std::string target = path;
    // A trailing "/" would make the calls below resolve a link to a directory.
    RemoveTrailingSeparators(&target);
    if (target.empty()) {
        if (path.empty()) {
            errno = ENOENT;
            return false;
        }
        target = "/";
    }
    return file_ops_detail::RemoveTreeAt(AT_FDCWD, target.c_str());
}

bool GetDirectoryContents(const std::string& path, std::vector<std::string>* contents) {
    assert(contents && "contents");
    contents->clear();
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return false;
    bool anyRead = false;
    for (;;) {
        errno = 0;
        dirent* e = ::readdir(dir);
        if (!e) break;
        anyRead = true;
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) contents->emplace_back(e->d_name);
    }
    const int err = errno;
    ::closedir(dir);
    errno = err;
    return anyRead && err == 0;
}

bool MakeDirectory(const std::string& path) { return ::mkdir(path.c_str(), file_ops_detail::kDirectoryMode) == 0; }

bool RenameFile(const std::string& oldPath, const std::string& newPath) {
    return ::rename(oldPath.c_str(), newPath.c_str()) == 0;
}

bool GetStatus(const std::string& path, Status* status) {
    assert(status && "status");
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    status->type = S_ISREG(st.st_mode) ? Status::kRegular : S_ISDIR(st.st_mode) ? Status::kDirectory : Status::kOther;
    status->size = static_cast<int64_t>(st.st_size);
    status->ctime = static_cast<int64_t>(st.st_ctim.tv_sec);
    status->atime = static_cast<int64_t>(st.st_atim.tv_sec);
    status->mtime = static_cast<int64_t>(st.st_mtim.tv_sec);
    return true;
}

void RemoveTrailingSeparators(std::string* path) {
    while (!path->empty() && path->back() == '/') path->pop_back();
}

std::string Basename(const std::string& path) {
    std::string s = path;
    RemoveTrailingSeparators(&s);
    if (s.empty()) return path.empty() ? std::string() : std::string("/");
    const size_t slash = s.rfind('/');
    return slash == std::string::npos ? s : s.substr(slash + 1);
}

std::string JoinPath(const std::string& first, const std::string& second) {
    if (first.empty()) return second;
    if (second.empty()) return first;
    const bool firstSlash = first.back() == '/';
    const bool secondSlash = second.front() == '/';
    if (firstSlash && secondSlash) {
        std::string a = first;
        RemoveTrailingSeparators(&a);
        return a + second;
    }
    if (!firstSlash && !secondSlash) return first + "/" + second;
    return first + second;
}

size_t GetExtension(const std::string& path) {
    if (path.empty() || path.back() == '/') return std::string::npos;
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= nameStart) return std::string::npos;
    return dot;
}

size_t GetFilename(const std::string& path) {
    if (path.empty() || path.back() == '/') return std::string::npos;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

void RotateFilesByLastModifTime(const std::string& dirPath, size_t maxCount) {
    std::vector<std::string> names;
    if (!GetDirectoryContents(dirPath, &names)) return;
    std::vector<std::pair<int64_t, std::string>> files;
    for (const auto& name : names) {
        const std::string path = dirPath + "/" + name;
        Status st;
        if (GetStatus(path, &st) && st.type == Status::kRegular) files.emplace_back(st.mtime, path);
    }
    if (files.size() <= maxCount) return;
    std::stable_sort(files.begin(), files.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const size_t excess = files.size() - maxCount;
    for (size_t i = 0; i < excess; ++i) file_ops_detail::RemoveByStatus(files[i].second);
}

std::string NormalizePathSeparators(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out.push_back(c);
    }
    return out;
}

std::optional<std::pair<uint32_t, uint32_t>> GetDevNumbers(const std::string&) { return std::nullopt; }

namespace file_ops {

File::File(const FileTracer* tracer) : fd_(-1), tracer_(tracer) {}

File::File(const std::string& path, unsigned mode, const FileTracer* tracer) : fd_(-1), tracer_(tracer) {
    if (!Open(path, mode)) throw OpenFileError(errno, path);
}

File::~File() { Close(); }

bool File::Open(const std::string& path, unsigned mode) {
    if (fd_ >= 0) Close();
    int flags = O_CLOEXEC;
    if ((mode & kRead) && (mode & kWrite)) {
        flags |= O_RDWR;
    } else if (mode & kWrite) {
        flags |= O_WRONLY;
    } else {
        flags |= O_RDONLY;
    }
    if (mode & kCreate) flags |= O_CREAT;
    if (mode & kAppend) flags |= O_APPEND;
    if (mode & kTruncate) flags |= O_TRUNC;
    if ((mode & kExclusive) && (mode & kCreate)) flags |= O_EXCL;
    if (mode & kNoFollow) flags |= O_NOFOLLOW;
    fd_ = ::open(path.c_str(), flags, file_ops_detail::kCreateMode);
    if (tracer_) {
        const int err = errno;
        if (fd_ >= 0) {
            tracer_->Opened(path, fd_);
        } else {
            tracer_->OpenFailed(path, err);
        }
        errno = err;
    }
    return fd_ >= 0;
}

void File::Close() {
    if (fd_ < 0) return;
    if (tracer_) tracer_->Closing(fd_);
    ::close(fd_);
    fd_ = -1;
}

int File::Read(void* data, int dataSize) {
    assert(data && dataSize >= 0 && "data && dataSize >= 0");
    return static_cast<int>(::read(fd_, data, static_cast<size_t>(dataSize)));
}

int File::ReadAll(void* data, int dataSize) {
    assert(data && dataSize >= 0 && "data && dataSize >= 0");
    char* p = static_cast<char*>(data);
    int total = 0;
    while (total < dataSize) {
        const ssize_t n = ::read(fd_, p + total, static_cast<size_t>(dataSize - total));
        if (n < 0) return -1;
        if (n == 0) break;
        total += static_cast<int>(n);
    }
    return total;
}

int File::Write(const void* data, int dataSize) {
    assert(data && dataSize >= 0 && "data && dataSize >= 0");
    return static_cast<int>(::write(fd_, data, static_cast<size_t>(dataSize)));
}

int File::Write(const std::string& data) { return Write(data.data(), static_cast<int>(data.size())); }

int File::WriteAll(const void* data, int dataSize) {
    assert(data && dataSize >= 0 && "data && dataSize >= 0");
    const char* p = static_cast<const char*>(data);
    int total = 0;
    while (total < dataSize) {
        const ssize_t n = ::write(fd_, p + total, static_cast<size_t>(dataSize - total));
        if (n < 0) return -1;
        if (n == 0) break;
        total += static_cast<int>(n);
    }
    return total;
}

int File::WriteAll(const std::string& data) { return WriteAll(data.data(), static_cast<int>(data.size())); }

int64_t File::Seek(int64_t offset, SeekOrigin origin) {
    int whence;
    switch (origin) {
    case kCurrent: whence = SEEK_CUR; break;
    case kBegin: whence = SEEK_SET; break;
    case kEnd: whence = SEEK_END; break;
    default: assert(!"unknown origin"); return -1;
    }
    return static_cast<int64_t>(::lseek(fd_, static_cast<off_t>(offset), whence));
}

int64_t File::Tell() { return static_cast<int64_t>(::lseek(fd_, 0, SEEK_CUR)); }

bool File::Clear() {
    int rc;
    do rc = ::ftruncate(fd_, 0);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool File::Sync() { return ::fsync(fd_) == 0; }

bool File::DataSync() { return ::fdatasync(fd_) == 0; }

bool File::Truncate(int64_t length) {
    int rc;
    do rc = ::ftruncate(fd_, static_cast<off_t>(length));
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool File::Lock(bool exclusive, bool nonBlocking) {
    const int op = (exclusive ? LOCK_EX : LOCK_SH) | (nonBlocking ? LOCK_NB : 0);
    int rc;
    do rc = ::flock(fd_, op);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool File::Unlock() {
    int rc;
    do rc = ::flock(fd_, LOCK_UN);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
}

bool ReadFile(const std::string& path, std::vector<unsigned char>* data, const FileTracer* tracer) {
    return file_ops_detail::ReadWholeFile(path, data, tracer);
}

bool ReadFile(const std::string& path, std::vector<char>* data, const FileTracer* tracer) {
    return file_ops_detail::ReadWholeFile(path, data, tracer);
}

bool ReadFile(const std::string& path, std::string* data, const FileTracer* tracer) {
    return file_ops_detail::ReadWholeFile(path, data, tracer);
}

bool WriteFile(const std::string& path, const std::string& data, const FileTracer* tracer) {
    if (data.size() > 2147483647u) return false;
    File file(tracer);
    if (!file.Open(path, File::kCreate | File::kWrite | File::kTruncate | File::kWholeFile)) return false;
    return file.WriteAll(data) == static_cast<int>(data.size());
}

bool WriteFileDurably(const std::string& path, const std::string& data, const std::string& tmpPath,
                      std::string* error) {
    const std::string tmp = tmpPath.empty() || tmpPath == path ? path + ".tmp" : tmpPath;
    auto fail = [&](const std::string& what, int fd) {
        const int e = errno;
        if (fd >= 0) ::close(fd);
        ::unlink(tmp.c_str());
        if (error) *error = what + ": " + std::strerror(e);
        return false;
    };
    if (data.size() > 2147483647u) {
        errno = EFBIG;
        return fail("write " + tmp, -1);
    }
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        const int e = errno;
        if (error) *error = "open " + tmp + ": " + std::strerror(e);
        return false;
    }
    if (::fchmod(fd, 0600) != 0) return fail("chmod " + tmp, fd);
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("write " + tmp, fd);
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) return fail("fsync " + tmp, fd);
    if (::close(fd) != 0) return fail("close " + tmp, -1);
    if (::rename(tmp.c_str(), path.c_str()) != 0) return fail("rename " + tmp + " to " + path, -1);
    const std::string::size_type slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

}  // namespace file_ops
}  // namespace utils
