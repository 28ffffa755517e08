#include "velmora/process_setup.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <kvtest/kvtest.h>
#include <malloc.h>

#include "utils/system.h"

namespace {

// Threads that are alive at once, so that each has a malloc arena of its
// own: each fills blocks of 4 KiB (120 KiB by default, below glibc's own
// trim threshold and its mmap threshold), frees them oldest first, so that
// the last one brings them all to its heap's top in one free, and ends.
void RunThreadsThatLeaveFreeTops(int threads, int blocksEach = 30) {
    std::mutex lock;
    std::condition_variable changed;
    int ready = 0;
    std::vector<std::thread> all;
    for (int i = 0; i < threads; ++i) {
        all.emplace_back([&] {
            std::vector<void*> blocks(blocksEach);
            for (void*& b : blocks) {
                b = std::malloc(4096);
                std::memset(b, 1, 4096);
            }
            {
                std::unique_lock<std::mutex> l(lock);
                ++ready;
                changed.notify_all();
                changed.wait(l, [&] { return ready == threads; });
            }
            for (void* b : blocks) std::free(b);
        });
    }
    for (std::thread& t : all) t.join();
}

}  // namespace

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// (A sanitizer's allocator keeps freed blocks its own way.)
TEST(ProcessSetup, TrimmedThreadHeapTopsGoBackWhenTheThreadsEnd) {
    velmora::TuneMemoryAllocator();
    constexpr int kThreads = 32;
    const long before = kvtest::StatusKb("VmRSS");
    RunThreadsThatLeaveFreeTops(kThreads);
    // What the periodic release does is not enough: it leaves the tops of
    // the threads' heaps as they are.
    utils::ReleaseFreeMemory();
    const long left = kvtest::StatusKb("VmRSS");
    ASSERT_GT(left - before, kThreads * 64) << "the threads' heaps kept no free tops";
    velmora::TrimThreadHeapTops();
    // The threads take the same heaps again.
    RunThreadsThatLeaveFreeTops(kThreads);
    const long trimmed = kvtest::StatusKb("VmRSS");
    // glibc's own values again, for the tests after this one.
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    mallopt(M_TOP_PAD, 128 * 1024);
    EXPECT_LT(trimmed, left - kThreads * 64) << before << " KiB before the threads, " << left << " KiB after them";
}

TEST(ProcessSetup, EndedThreadsHeapTopsBelowTheThresholdGoBackAfterAStop) {
    velmora::TuneMemoryAllocator();
    velmora::TrimThreadHeapTops();
    constexpr int kThreads = 32;
    const long before = kvtest::RollupKb("Anonymous");
    // 48 KiB at each top: below the threshold, so kept.
    RunThreadsThatLeaveFreeTops(kThreads, 12);
    utils::ReleaseFreeMemory();
    const long left = kvtest::RollupKb("Anonymous");
    ASSERT_GT(left - before, kThreads * 32) << "the threads' heaps kept no free tops";
    velmora::GiveBackEndedThreadsHeapTops();
    const long given = kvtest::RollupKb("Anonymous");
    // The threads of the next start take the same heaps.
    RunThreadsThatLeaveFreeTops(kThreads, 12);
    velmora::GiveBackEndedThreadsHeapTops();
    const long again = kvtest::RollupKb("Anonymous");
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    mallopt(M_TOP_PAD, 128 * 1024);
    EXPECT_LT(given, left - kThreads * 32) << before << " KiB before the threads, " << left << " KiB after them";
    EXPECT_LT(again, left - kThreads * 32) << "after the next threads";
}
#endif
