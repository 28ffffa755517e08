#include "utils/json_persistent_storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <stdexcept>

#include "utils/logging.h"
#include "utils/md5.h"
#include "utils/mutex.h"
#include "utils/time.h"

#define JPS_COMPONENT "utils::json_persistent_storage"

namespace utils {

// What the file held when this storage last read or wrote it.
struct JpsFileSeen {
    bool known = false;
    std::size_t size = 0;
    std::string digest;
};

struct JsonPersistentStorage::Private {
    ThreadMutex mutex;
    Json::Value root;
    std::string path;
    std::string tmpSuffix;
    JpsFileSeen seen;
};

namespace {

// Used when no suffix is set: writing the file in place could leave it cut
// short by a crash or a full disk.
const char kJpsDefaultTmpSuffix[] = ".tmp";

JpsFileSeen JpsSeen(const std::string& text) {
    md5_state_t state;
    md5_init(&state);
    md5_append(&state, reinterpret_cast<const md5_byte_t*>(text.data()), static_cast<int>(text.size()));
    md5_byte_t digest[16];
    md5_finish(&state, digest);
    JpsFileSeen seen;
    seen.known = true;
    seen.size = text.size();
    seen.digest.assign(reinterpret_cast<const char*>(digest), sizeof(digest));
    return seen;
}

bool JpsReadAll(const std::string& path, std::string* out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string data;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof(buf));
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    out->swap(data);
    return true;
}

// Writes every byte to fd, flushes it to the disk and closes fd; the error
// text on failure.
bool JpsWriteAndClose(int fd, const std::string& text, std::string* error) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            *error = std::strerror(errno);
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        *error = std::strerror(errno);
        ::close(fd);
        return false;
    }
    if (::close(fd) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    return true;
}

bool JpsWriteDurably(const std::string& path, const std::string& text, std::string* error) {
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        *error = "document too large";
        return false;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    return JpsWriteAndClose(fd, text, error);
}

// A copy of text beside path (0600), named path + ".edited-" and the UTC
// time, with a count added when that name is taken; its name, or empty with
// the reason.
std::string JpsKeepEdited(const std::string& path, const std::string& text, std::string* error) {
    const std::string base = path + ".edited-" + TimeToStrUtc(std::time(nullptr), "%Y%m%dT%H%M%SZ");
    for (int n = 1; n < 100; ++n) {
        const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            *error = name + ": " + std::strerror(errno);
            return std::string();
        }
        if (!JpsWriteAndClose(fd, text, error)) {
            ::unlink(name.c_str());
            return std::string();
        }
        return name;
    }
    *error = "too many kept copies named " + base;
    return std::string();
}

void JpsSyncDirectory(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    if (::fsync(fd) != 0) {
        UTILS_LOG(Warning, JPS_COMPONENT) << "failed to flush directory: " << dir << ": " << std::strerror(errno);
    }
    ::close(fd);
}

}  // namespace

JsonPersistentStorage::JsonPersistentStorage() : d_(new Private) {}

JsonPersistentStorage::~JsonPersistentStorage() {}

JsonPersistentStorage::Lock::Lock(JsonPersistentStorage* storage) : storage_(storage) {
    if (!storage_) throw std::runtime_error("Failed to lock JsonPersistentStorage: storage pointer is NULL!");
    storage_->d_->mutex.Lock();
}

JsonPersistentStorage::Lock::~Lock() { storage_->d_->mutex.Unlock(); }

Json::Value& JsonPersistentStorage::Lock::GetRoot() { return storage_->d_->root; }

const Json::Value& JsonPersistentStorage::Lock::GetRoot() const { return storage_->d_->root; }

void JsonPersistentStorage::Lock::SetPathToStorageFile(const std::string& path, const std::string& tmpSuffix) {
    storage_->d_->path = path;
    storage_->d_->tmpSuffix = tmpSuffix;
}

bool JsonPersistentStorage::Lock::Update() {
    Private& d = *storage_->d_;
    if (d.path.empty()) return true;
    std::string text;
    if (!JpsReadAll(d.path, &text)) {
        UTILS_LOG(Error, JPS_COMPONENT) << "failed to read file: " << d.path;
        return false;
    }
    // Parse aside: a malformed file must not replace the good document.
    Json::Value parsed;
    Json::Reader reader;
    if (!reader.parse(text, parsed, true)) {
        UTILS_LOG(Error, JPS_COMPONENT) << "failed to parse JSON file: " << d.path << ": "
                                   << reader.getFormattedErrorMessages();
        return false;
    }
    d.root.swap(parsed);
    d.seen = JpsSeen(text);
    return true;
}

bool JsonPersistentStorage::Lock::Sync() {
    Private& d = *storage_->d_;
    if (d.path.empty()) return true;
    const std::string tmp = d.path + (d.tmpSuffix.empty() ? kJpsDefaultTmpSuffix : d.tmpSuffix);
    std::string error;
    // A file that is not the one last read or written here was edited
    // meanwhile (by hand, say): that version is kept beside it first.
    std::string onDisk;
    if (JpsReadAll(d.path, &onDisk)) {
        const JpsFileSeen now = JpsSeen(onDisk);
        if (!d.seen.known || now.size != d.seen.size || now.digest != d.seen.digest) {
            const std::string kept = JpsKeepEdited(d.path, onDisk, &error);
            if (kept.empty()) {
                UTILS_LOG(Error, JPS_COMPONENT) << "the file " << d.path
                                                << " holds changes made since it was last read or written here, and "
                                                   "they cannot be kept aside: "
                                                << error << "; the file is left as it is";
                return false;
            }
            JpsSyncDirectory(kept);
            UTILS_LOG(Warning, JPS_COMPONENT) << "the file " << d.path
                                              << " holds changes made since it was last read or written here; they "
                                                 "are kept in "
                                              << kept;
        }
    } else if (errno != ENOENT) {
        UTILS_LOG(Error, JPS_COMPONENT) << "failed to read file: " << d.path << ": " << std::strerror(errno)
                                        << "; it is left as it is";
        return false;
    }
    Json::StyledWriter writer;
    const std::string text = writer.write(d.root);
    if (!JpsWriteDurably(tmp, text, &error)) {
        UTILS_LOG(Error, JPS_COMPONENT) << "failed to write file: " << tmp << ": " << error;
        ::unlink(tmp.c_str());
        return false;
    }
    if (::rename(tmp.c_str(), d.path.c_str()) != 0) {
        UTILS_LOG(Error, JPS_COMPONENT) << "failed to rename file: " << tmp << " to " << d.path << ": "
                                   << std::strerror(errno);
        return false;
    }
    JpsSyncDirectory(d.path);
    d.seen = JpsSeen(text);
    return true;
}

}  // namespace utils
