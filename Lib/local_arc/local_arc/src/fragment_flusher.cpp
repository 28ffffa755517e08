#include "local_arc/fragment_flusher.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include <video_archive/logging.h>

#include "local_arc/file_manager.h"
#include "utils/thread_join.h"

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
    utils::JoinThread(thread_);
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

void FragmentFlusher::Close(uint64_t handle, const std::function<void()>& committed) {
    {
        std::lock_guard<std::mutex> l(lock_);
        auto it = fragments_.find(handle);
        if (it != fragments_.end()) {
            it->second.committed = committed;
            it->second.closeOrder = nextClose_++;
            closing_ = true;
            dirty_.store(true, std::memory_order_relaxed);
            wake_.notify_all();
            return;
        }
    }
    committed();  // not the flusher's: nothing to wait for
}

size_t FragmentFlusher::OpenCount() {
    std::lock_guard<std::mutex> l(lock_);
    return fragments_.size();
}

namespace {

// Threads of a pass: one for each 8 fragments, up to 8 (a disk merges the
// cache flushes of syncs that wait at the same time). Each sync waits a few
// times in the kernel whichever thread runs it, and each helper wakes and
// sleeps once more a pass: with a thread for every fragment, 8 cameras' syncs
// cost twice the wake-ups, for a pass a couple of milliseconds shorter.
// A pass with no fragment open (all removed before it, or committed by a
// failed one) runs on its own thread too.
size_t PassThreads(size_t fragments) { return std::max<size_t>(1, std::min<size_t>(8, (fragments + 7) / 8)); }

}  // namespace

bool FragmentFlusher::Flush() {
    std::lock_guard<std::mutex> pass(passLock_);
    std::vector<std::pair<uint64_t, Entry>> open;
    {
        std::lock_guard<std::mutex> l(lock_);
        const bool closing = closing_;
        closing_ = false;
        if (!dirty_.exchange(false) && !closing) return true;
        open.assign(fragments_.begin(), fragments_.end());
    }
    // Every file's writeback starts first, together: the syncs that follow
    // then mostly find their pages on the disk already and share the
    // journal's commits, instead of each waiting for its own writes in turn.
    for (const auto& f : open)
        for (const auto* file : {&f.second.files.data, &f.second.files.index})
            if (*file && (*file)->IsOpen()) ::sync_file_range((*file)->Descriptor(), 0, 0, SYNC_FILE_RANGE_WRITE);
    std::vector<char> synced(open.size(), 0), rowSynced(open.size(), 0);
    std::atomic<size_t> next{0};
    auto sync = [&] {
        for (size_t i; (i = next.fetch_add(1)) < open.size();) {
            const Entry& e = open[i].second;
            const Fragment& fr = e.files;
            bool ok = (!fr.data || fr.data->DataSync()) && (!fr.index || fr.index->DataSync());
            if (ok && !e.rowSynced) {
                ok = (!fr.openRow || fr.openRow->DataSync()) &&
                     (fr.folder.empty() || FileManager::SyncDirectory(fr.folder));
                rowSynced[i] = ok;
            }
            synced[i] = ok;
            if (ok) continue;
            const int err = errno;
            // A folder moved or removed under the archive is made again by
            // it, and the fragment's pictures are written on; other causes
            // are the disk's.
            ORV_LOG(archive, err == ENOENT ? ::orvlog::Warning : ::orvlog::Error)
                << "an open fragment in " << (fr.folder.empty() ? "?" : fr.folder)
                << " could not be flushed: " << std::strerror(err)
                << (err == ENOENT ? "; its folder is gone (moved or removed), the archive makes it again"
                                  : "; check the disk (the kernel's log, dmesg, names its errors)");
        }
    };
    try {
        crew_.RunTogether(PassThreads(open.size()) - 1, sync);
    } catch (const std::exception& e) {
        // What was not synced counts as failed: the next pass tries again.
        ORV_LOG_ERROR(archive) << "<local_arc> FragmentFlusher: a pass ended early: " << e.what();
    }
    bool ok = true;
    std::vector<std::pair<uint64_t, Entry>> commits;
    {
        std::lock_guard<std::mutex> l(lock_);
        for (size_t i = 0; i < open.size(); ++i) {
            ok = ok && synced[i];
            auto it = fragments_.find(open[i].first);
            if (it == fragments_.end()) continue;
            if (rowSynced[i]) it->second.rowSynced = true;
            // Only a fragment closed before this pass took its files is done;
            // it leaves once its commit ran (no other pass runs meanwhile).
            if (open[i].second.committed) commits.emplace_back(open[i].first, open[i].second);
        }
    }
    if (!ok) dirty_.store(true, std::memory_order_relaxed);  // the next pass tries again
    std::sort(commits.begin(), commits.end(),
              [](const std::pair<uint64_t, Entry>& a, const std::pair<uint64_t, Entry>& b) {
                  return a.second.closeOrder < b.second.closeOrder;
              });
    for (const auto& c : commits) {
        try {
            c.second.committed();
        } catch (const std::exception& e) {
            ORV_LOG_ERROR(archive) << "<local_arc> FragmentFlusher: a fragment's commit failed: " << e.what();
        }
    }
    if (!commits.empty()) {
        std::lock_guard<std::mutex> l(lock_);
        for (const auto& c : commits) fragments_.erase(c.first);
    }
    return ok;
}

void FragmentFlusher::Run() {
    std::unique_lock<std::mutex> l(lock_);
    while (!stop_) {
        wake_.wait_for(l, std::chrono::milliseconds(periodMs_), [this] { return stop_ || closing_; });
        if (stop_) break;
        l.unlock();
        Flush();
        l.lock();
    }
}

}  // namespace local_arc
