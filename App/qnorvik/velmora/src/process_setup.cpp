#include "velmora/process_setup.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include "utils/async_task.h"
#include "utils/system.h"

namespace velmora {

void TuneMemoryAllocator() {
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    const auto tuned = [tunables](const char* variable, const char* tunable) {
        return std::getenv(variable) || (tunables && std::strstr(tunables, tunable));
    };
    // A malloc arena for each thread. With a few arenas shared by the
    // hundreds of threads of a server with many cameras, every allocation
    // that misses a thread's small cache waits for one of a few locks: at 64
    // cameras and 640 viewers, the HTTP I/O thread, which writes to every
    // viewer, waited there about 1,400 times a second and fell behind. The
    // arenas hold the smaller blocks (the large ones are mostly mappings of
    // their own, below), and with an arena each the RSS of a long run stays
    // flat. MALLOC_ARENA_MAX or the glibc tunable in the environment still
    // rules.
    if (!tuned("MALLOC_ARENA_MAX", "glibc.malloc.arena_max")) mallopt(M_ARENA_MAX, 4096);
    // glibc raises its mmap threshold to the size of each large block freed
    // (up to 32 MiB), so the pictures, frame pools and encoders of many
    // cameras came to live inside the heaps, which are freed into but seldom
    // shrink: with 64 cameras half the RSS was free heap, and RSS stepped up
    // now and then while the memory in use stayed flat. A fixed threshold
    // keeps blocks of 256 KiB and more in mappings of their own, given back
    // when freed. MALLOC_MMAP_THRESHOLD_ or the glibc tunable in the
    // environment still rules.
    if (!tuned("MALLOC_MMAP_THRESHOLD_", "glibc.malloc.mmap_threshold")) mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}

boost::shared_ptr<utils::AsyncTimerCtl> StartFreeMemoryRelease() {
    // A pass over a few hundred arenas takes milliseconds; twice a minute
    // keeps what the busiest moments leave resident to half a minute.
    return utils::StartFreeMemoryRelease(30000);
}

}  // namespace velmora
