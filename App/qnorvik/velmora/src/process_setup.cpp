#include "velmora/process_setup.h"

#include <dirent.h>
#include <malloc.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "utils/async_task.h"
#include "utils/system.h"

namespace velmora {

namespace {

// A value the environment gives glibc's allocator, by its variable or its
// tunable: that one rules over what the program would set.
bool Tuned(const char* variable, const char* tunable) {
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    return std::getenv(variable) || (tunables && std::strstr(tunables, tunable));
}

// The top of a heap is trimmed down to this once that much lies free there.
constexpr int kTopTrimThreshold = 64 * 1024;

// The malloc arenas made so far, the main one among them, as malloc_info
// lists them.
int Arenas() {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (!out) return 0;
    malloc_info(0, out);
    std::fclose(out);
    int arenas = 0;
    for (const char* at = text; at && (at = std::strstr(at, "<heap nr=")) != nullptr; ++at) ++arenas;
    std::free(text);
    return arenas;
}

// The threads of this process.
int Threads() {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return 0;
    int threads = 0;
    while (const dirent* e = readdir(tasks))
        if (e->d_name[0] != '.') ++threads;
    closedir(tasks);
    return threads;
}

}  // namespace

void TuneMemoryAllocator() {
    // A malloc arena for each thread. With a few arenas shared by the
    // hundreds of threads of a server with many cameras, every allocation
    // that misses a thread's small cache waits for one of a few locks: at 64
    // cameras and 640 viewers, the HTTP I/O thread, which writes to every
    // viewer, waited there about 1,400 times a second and fell behind. The
    // arenas hold the smaller blocks (the large ones are mostly mappings of
    // their own, below), and with an arena each the RSS of a long run stays
    // flat. MALLOC_ARENA_MAX or the glibc tunable in the environment still
    // rules.
    if (!Tuned("MALLOC_ARENA_MAX", "glibc.malloc.arena_max")) mallopt(M_ARENA_MAX, 4096);
    // glibc raises its mmap threshold to the size of each large block freed
    // (up to 32 MiB), so the pictures, frame pools and encoders of many
    // cameras came to live inside the heaps, which are freed into but seldom
    // shrink: with 64 cameras half the RSS was free heap, and RSS stepped up
    // now and then while the memory in use stayed flat. A fixed threshold
    // keeps blocks of 256 KiB and more in mappings of their own, given back
    // when freed. MALLOC_MMAP_THRESHOLD_ or the glibc tunable in the
    // environment still rules.
    if (!Tuned("MALLOC_MMAP_THRESHOLD_", "glibc.malloc.mmap_threshold")) mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}

void TrimThreadHeapTops() {
    // Trimmed once 64 KiB lie free at a heap's top, down to the page, with no
    // pad kept above what a heap grows by. MALLOC_TRIM_THRESHOLD_,
    // MALLOC_TOP_PAD_ or their glibc tunables in the environment still rule.
    if (!Tuned("MALLOC_TRIM_THRESHOLD_", "glibc.malloc.trim_threshold")) mallopt(M_TRIM_THRESHOLD, kTopTrimThreshold);
    if (!Tuned("MALLOC_TOP_PAD_", "glibc.malloc.top_pad")) mallopt(M_TOP_PAD, 0);
}

void GiveBackEndedThreadsHeapTops() {
    if (Tuned("MALLOC_TRIM_THRESHOLD_", "glibc.malloc.trim_threshold") || Tuned("MALLOC_TOP_PAD_", "glibc.malloc.top_pad"))
        return;
    // glibc trims a heap's top only when a block of 64 KiB or more is freed
    // in its arena, and the arena of an ended thread waits for the next
    // thread: below the threshold, each keeps its top. A thread new to the
    // allocator takes an arena no thread holds, so as many threads at once
    // as there are such arenas (at most: every other thread may hold one)
    // take one each and free a large block there, with nothing kept at the
    // top. The arena goes back when its thread ends.
    const int unheld = Arenas() - Threads();
    if (unheld <= 0) return;
    mallopt(M_TRIM_THRESHOLD, 0);
    std::mutex lock;
    std::condition_variable changed;
    int trimmed = 0;
    int started = -1;  // known once every thread is made
    std::vector<std::thread> threads;
    threads.reserve(unheld);
    for (int i = 0; i < unheld; ++i) {
        try {
            threads.emplace_back([&] {
                // Below the mmap threshold, so that it comes from the arena;
                // through a volatile, so that the compiler keeps the pair.
                void* volatile block = std::malloc(kTopTrimThreshold);
                std::free(block);
                std::unique_lock<std::mutex> l(lock);
                ++trimmed;
                changed.notify_all();
                // Kept alive, and its arena with it, until every thread has
                // taken one.
                changed.wait(l, [&] { return trimmed == started; });
            });
        } catch (const std::system_error&) {
            break;  // no more threads now: the rest waits for the next stop
        }
    }
    {
        std::lock_guard<std::mutex> l(lock);
        started = int(threads.size());
    }
    changed.notify_all();
    for (std::thread& t : threads) t.join();
    mallopt(M_TRIM_THRESHOLD, kTopTrimThreshold);
    // And the free blocks inside the heaps, without waiting for the timer.
    utils::ReleaseFreeMemory();
}

boost::shared_ptr<utils::AsyncTimerCtl> StartFreeMemoryRelease() {
    // A pass over a few hundred arenas takes milliseconds; twice a minute
    // keeps what the busiest moments leave resident to half a minute.
    return utils::StartFreeMemoryRelease(30000);
}

}  // namespace velmora
