// The memory allocator tuned for a process that runs the server core: its
// hundreds of threads (a few per camera and viewer) and the large picture
// and frame blocks they pass around. Call once, first thing in main; a
// setting given in the environment (MALLOC_ARENA_MAX,
// MALLOC_MMAP_THRESHOLD_ or the glibc tunables) still rules.
#pragma once

#include <boost/shared_ptr.hpp>

namespace utils {
class AsyncTimerCtl;
}

namespace velmora {

void TuneMemoryAllocator();
// The heaps' free pages go back to the system every 30 s for as long as the
// returned timer lives, so that the resident size follows the memory in use
// (utils::StartFreeMemoryRelease). Call once the signal mask is set.
boost::shared_ptr<utils::AsyncTimerCtl> StartFreeMemoryRelease();

}  // namespace velmora
