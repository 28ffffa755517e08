#include "utils/json_persistent_storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "utils/logging.h"
#include "utils/mutex.h"

#define JPS_COMPONENT "utils::json_persistent_storage"

namespace utils {

struct JsonPersistentStorage::Private {
    ThreadMutex mutex;
    Json::Value root;
    std::string path;
    std::string tmpSuffix;
};

namespace {

// Used when no suffix is set: writing the file in place could leave it cut
// short by a crash or a full disk.
const char kJpsDefaultTmpSuffix[] = ".tmp";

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

// Writes every byte and flushes it to the disk; the error text on failure.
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
    return true;
}

bool JsonPersistentStorage::Lock::Sync() {
    Private& d = *storage_->d_;
    if (d.path.empty()) return true;
    const std::string tmp = d.path + (d.tmpSuffix.empty() ? kJpsDefaultTmpSuffix : d.tmpSuffix);
    Json::StyledWriter writer;
    const std::string text = writer.write(d.root);
    std::string error;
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
    return true;
}

}  // namespace utils
