// The archive's flusher: one pass a second puts every open fragment of the
// archive on disk together (data, index, and, once, the open-fragment row
// and its folder), instead of each writer syncing its own files on its own
// clock. A pass syncs the registered files each on its own (from a thread
// for each 8 fragments, up to 8 at once, so that the disk merges their cache
// flushes), so it waits only for the archive's own data, never for what
// other programs have written to the same file system. A fragment that closes
// is synced by a pass that starts at once, together with every other that
// closed meanwhile, and only then is its commit run (its row queued): the
// commits of many streams cost one pass, not two syncs each in turn.
//
// Any thread may Add, Remove, Close and Touch; passes run on the flusher's own
// thread, and a last one runs when the flusher is destroyed. The threads
// that help a pass are kept until the flusher is destroyed (PassCrew); a
// pass with fewer than two fragments open runs on its own thread. A pass under
// way holds the files it flushes: it may still flush those of a fragment
// removed meanwhile, never a closed descriptor.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <utils/file.h>

#include "local_arc/pass_crew.h"

namespace local_arc {

class FragmentFlusher {
public:
    struct Fragment {
        boost::shared_ptr<utils::File> data;
        boost::shared_ptr<utils::File> index;
        boost::shared_ptr<utils::File> openRow;
        std::string folder;
    };

    explicit FragmentFlusher(long long periodMs = 1000);
    ~FragmentFlusher();
    FragmentFlusher(const FragmentFlusher&) = delete;
    FragmentFlusher& operator=(const FragmentFlusher&) = delete;

    // A fragment just begun: its row and folder are flushed with the next pass.
    uint64_t Add(const Fragment& fragment);
    void Remove(uint64_t handle);
    // The fragment is complete: a pass starts now, flushes its files, and
    // then runs committed (on the pass's thread, in the order of the Close
    // calls) and lets the fragment go. committed runs after a failed flush
    // too, which the pass logs.
    void Close(uint64_t handle, const std::function<void()>& committed);
    // Something was written since the last pass.
    void Touch() { dirty_.store(true, std::memory_order_relaxed); }
    // A pass now, on the caller's thread; false when a flush failed.
    bool Flush();
    size_t OpenCount();
    // The threads kept to help passes.
    size_t HelperThreads() { return crew_.Helpers(); }

private:
    struct Entry {
        Fragment files;
        bool rowSynced = false;  // the row and the folder's names are on disk
        std::function<void()> committed;  // set by Close
        uint64_t closeOrder = 0;
    };
    void Run();

    const long long periodMs_;
    std::atomic<bool> dirty_{false};
    std::mutex passLock_;  // one pass at a time
    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool closing_ = false;  // a Close came since the last pass took its files
    uint64_t next_ = 1;
    uint64_t nextClose_ = 1;
    std::map<uint64_t, Entry> fragments_;
    std::thread thread_;
    PassCrew crew_;  // its helpers end after the destructor's last pass
};

}  // namespace local_arc
