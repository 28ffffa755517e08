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

// For a process whose core stops and starts again while it runs on (the
// desktop program), after TuneMemoryAllocator. Each of the core's threads
// has a malloc arena of its own, and an arena keeps the free space at its
// top resident up to glibc's trim threshold and top pad (128 KiB each);
// malloc_trim gives that back only for the main arena. The threads of every
// start take the arenas of the last one and leave their tops fuller: with
// the 130 or so arenas of 16 cameras, the stopped program's RSS rose by 2-4
// MB with each of the first starts while the memory in use stayed flat.
// With the tops trimmed at 64 KiB and no pad kept, the rise was a third of
// that, and the CPU time of the running server did not change measurably.
void TrimThreadHeapTops();
// Once the core has stopped and its threads have ended, after
// TrimThreadHeapTops: gives back what the ended threads' heaps keep at their
// tops below its threshold. With the 130 or so arenas of 16 cameras that was
// up to 64 KiB each, 4-8 MB in all, which the next start's threads fill
// and leave again. Takes a few milliseconds (a short thread per such heap).
void GiveBackEndedThreadsHeapTops();

}  // namespace velmora
