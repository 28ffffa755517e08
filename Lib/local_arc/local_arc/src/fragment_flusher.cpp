#include "local_arc/fragment_flusher.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <video_archive/logging.h>

#include "local_arc/file_manager.h"

namespace local_arc {

FragmentFlusher::FragmentFlusher(const std::string& root, long long periodMs) : periodMs_(periodMs) {
    rootFd_ = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd_ < 0)
        ORV_LOG_WARNING(archive) << "<local_arc> FragmentFlusher: cannot open " << root << " (" << std::strerror(errno)
                                 << "): open fragments are flushed file by file";
    thread_ = std::thread([this] { Run(); });
}

FragmentFlusher::~FragmentFlusher() {
    {
        std::lock_guard<std::mutex> l(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    Flush();
    if (rootFd_ >= 0) ::close(rootFd_);
}

uint64_t FragmentFlusher::Add(const Fragment& fragment) {
    std::lock_guard<std::mutex> l(lock_);
    const uint64_t handle = next_++;
    fragments_[handle] = fragment;
    dirty_.store(true, std::memory_order_relaxed);
    return handle;
}

void FragmentFlusher::Remove(uint64_t handle) {
    std::lock_guard<std::mutex> l(lock_);
    fragments_.erase(handle);
}

size_t FragmentFlusher::OpenCount() {
    std::lock_guard<std::mutex> l(lock_);
    return fragments_.size();
}

bool FragmentFlusher::Flush() {
    std::lock_guard<std::mutex> pass(passLock_);
    if (!dirty_.exchange(false)) return true;
    if (rootFd_ >= 0 && ::syncfs(rootFd_) == 0) return true;
    const int syncfsError = rootFd_ >= 0 ? errno : 0;
    std::vector<std::pair<uint64_t, Fragment>> open;
    {
        std::lock_guard<std::mutex> l(lock_);
        open.assign(fragments_.begin(), fragments_.end());
    }
    bool ok = true;
    for (const auto& f : open) {
        const Fragment& fr = f.second;
        if ((fr.data && !fr.data->DataSync()) || (fr.index && !fr.index->DataSync()) ||
            (fr.openRow && !fr.openRow->DataSync()) || (!fr.folder.empty() && !FileManager::SyncDirectory(fr.folder))) {
            ok = false;
            ORV_LOG_ERROR(archive) << "<local_arc> FragmentFlusher: an open fragment could not be flushed: "
                                   << std::strerror(errno);
        }
    }
    if (syncfsError != 0)
        ORV_LOG_DEBUG(archive) << "<local_arc> FragmentFlusher: syncfs failed (" << std::strerror(syncfsError)
                               << "), " << open.size() << " open fragments flushed file by file";
    return ok;
}

void FragmentFlusher::Run() {
    std::unique_lock<std::mutex> l(lock_);
    while (!stop_) {
        wake_.wait_for(l, std::chrono::milliseconds(periodMs_), [this] { return stop_; });
        if (stop_) break;
        l.unlock();
        Flush();
        l.lock();
    }
}

}  // namespace local_arc
