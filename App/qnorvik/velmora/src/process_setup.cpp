#include "velmora/process_setup.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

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
    if (!Tuned("MALLOC_TRIM_THRESHOLD_", "glibc.malloc.trim_threshold")) mallopt(M_TRIM_THRESHOLD, 64 * 1024);
    if (!Tuned("MALLOC_TOP_PAD_", "glibc.malloc.top_pad")) mallopt(M_TOP_PAD, 0);
}

boost::shared_ptr<utils::AsyncTimerCtl> StartFreeMemoryRelease() {
    // A pass over a few hundred arenas takes milliseconds; twice a minute
    // keeps what the busiest moments leave resident to half a minute.
    return utils::StartFreeMemoryRelease(30000);
}

}  // namespace velmora
