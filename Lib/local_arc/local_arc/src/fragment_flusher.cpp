#include "local_arc/fragment_flusher.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <video_archive/logging.h>

#include "local_arc/file_manager.h"

namespace local_arc {

FragmentFlusher::FragmentFlusher(long long periodMs) : periodMs_(periodMs) {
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
}

uint64_t FragmentFlusher::Add(const Fragment& fragment) {
    std::lock_guard<std::mutex> l(lock_);
    const uint64_t handle = next_++;
    fragments_[handle].files = fragment;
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
    std::vector<std::pair<uint64_t, Entry>> open;
    {
        std::lock_guard<std::mutex> l(lock_);
        open.assign(fragments_.begin(), fragments_.end());
    }
    // Every file's writeback starts first, together: the syncs that follow
    // then mostly find their pages on the disk already and share the
    // journal's commits, instead of each waiting for its own writes in turn.
    for (const auto& f : open)
        for (const auto* file : {&f.second.files.data, &f.second.files.index})
            if (*file && (*file)->IsOpen()) ::sync_file_range((*file)->Descriptor(), 0, 0, SYNC_FILE_RANGE_WRITE);
    bool ok = true;
    std::vector<uint64_t> rowsSynced;
    for (const auto& f : open) {
        const Fragment& fr = f.second.files;
        bool synced = (!fr.data || fr.data->DataSync()) && (!fr.index || fr.index->DataSync());
        if (synced && !f.second.rowSynced) {
            synced = (!fr.openRow || fr.openRow->DataSync()) &&
                     (fr.folder.empty() || FileManager::SyncDirectory(fr.folder));
            if (synced) rowsSynced.push_back(f.first);
        }
        if (!synced) {
            ok = false;
            ORV_LOG_ERROR(archive) << "<local_arc> FragmentFlusher: an open fragment could not be flushed: "
                                   << std::strerror(errno);
        }
    }
    if (!ok) dirty_.store(true, std::memory_order_relaxed);  // the next pass tries again
    std::lock_guard<std::mutex> l(lock_);
    for (uint64_t h : rowsSynced) {
        auto it = fragments_.find(h);
        if (it != fragments_.end()) it->second.rowSynced = true;
    }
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
