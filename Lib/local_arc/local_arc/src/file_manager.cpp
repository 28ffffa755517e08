#include "local_arc/file_manager.h"

#include <cassert>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <utils/system.h>
#include <video_archive/logging.h>

namespace local_arc {

std::string FragmentFileNameBuilder(long long id) { return std::to_string(id); }
std::string FragmentIndexFileNameBuilder(long long id) { return std::to_string(id) + "_idx"; }
std::string FragmentDataFileNameBuilder(long long id) { return std::to_string(id) + "_fdata"; }
std::string CurrentFragmentFileNameBuilder(long long id) { return std::to_string(id) + "~"; }

FileManager::FileManager(const std::string& root) : root_(root) { utils::MakeDirectory(root_); }

std::string FileManager::GetFileDir(long long id) const { return root_ + "/" + std::to_string(id / 1000); }

std::string FileManager::GetFilePath(long long id, const FileNameBuilder& builder) const {
    return GetFilePath(GetFileDir(id), id, builder);
}

std::string FileManager::GetFilePath(const std::string& dir, long long id, const FileNameBuilder& builder) const {
    assert(!builder.empty());
    return dir + "/" + builder(id);
}

boost::shared_ptr<utils::File> FileManager::OpenFile(unsigned mode, long long id,
                                                     const FileNameBuilder& builder) const {
    const std::string dir = GetFileDir(id);
    const std::string path = GetFilePath(dir, id, builder);
    if (mode & utils::file_ops::File::kCreate) {
        // The folder is there for all but the first file of a thousand ids:
        // creating it only when the open says it is missing keeps the
        // writers of an archive from taking the root's lock for every file.
        try {
            return boost::shared_ptr<utils::File>(new utils::File(path, mode));
        } catch (const utils::OpenFileError& e) {
            if (e.OpenErrno() != ENOENT) throw;
        }
        if (utils::MakeDirectory(dir)) SyncDirectory(root_);
    }
    return boost::shared_ptr<utils::File>(new utils::File(path, mode));
}

bool FileManager::RemoveFile(long long id, const FileNameBuilder& builder) const {
    const std::string path = GetFilePath(id, builder);
    if (utils::Remove(path)) return true;
    const int err = errno;
    if (err == ENOENT) return false;
    const bool again = err == EACCES || err == EPERM || err == EROFS;
    ORV_LOG_ERROR(archive) << "<FileManager> RemoveFile: Failed to remove: " << path << ", err: " << std::strerror(err)
                           << (again ? " (removed once its folder is writable again)" : "");
    if (again) {
        std::lock_guard<std::mutex> l(refused_->lock);
        refused_->paths.insert(path);
    }
    return false;
}

size_t FileManager::RetryRemovals() const {
    std::set<std::string> paths;
    {
        std::lock_guard<std::mutex> l(refused_->lock);
        if (refused_->paths.empty()) return 0;
        paths.swap(refused_->paths);
    }
    std::set<std::string> still;
    for (const std::string& path : paths) {
        if (utils::Remove(path)) {
            ORV_LOG_INFO(archive) << "<FileManager> RetryRemovals: removed " << path << " once its folder let it";
        } else if (errno != ENOENT) {
            still.insert(path);
        }
    }
    std::lock_guard<std::mutex> l(refused_->lock);
    refused_->paths.insert(still.begin(), still.end());
    return refused_->paths.size();
}

bool FileManager::IsExists(long long id, const FileNameBuilder& builder) const {
    utils::Status status;
    return utils::GetStatus(GetFilePath(id, builder), &status) && status.type == utils::Status::kRegular;
}

long long FileManager::GetArchiveDiskAvailableSpace() const {
    int64_t available = 0;
    if (!utils::GetDiskSpaceInfo(root_, nullptr, &available, nullptr)) return -1;
    return available;
}

long long FileManager::GetArchiveDiskTotalSpace() const {
    int64_t total = 0;
    if (!utils::GetDiskSpaceInfo(root_, &total, nullptr, nullptr)) return -1;
    return total;
}

bool FileManager::SyncDirectory(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace local_arc
