// The memory allocator tuned for a process that runs the server core: its
// hundreds of threads (a few per camera and viewer) and the large picture
// and frame blocks they pass around. Call once, first thing in main; a
// setting given in the environment (MALLOC_ARENA_MAX,
// MALLOC_MMAP_THRESHOLD_ or the glibc tunables) still rules.
#pragma once

namespace velmora {

void TuneMemoryAllocator();

}  // namespace velmora
