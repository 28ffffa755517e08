// How much memory the test's own process holds, for tests of what a piece
// keeps while it runs and gives back when it ends.
#pragma once

namespace kvtest {

// What this process holds in kB: what is resident, or under a sanitizer the
// heap in use, since there the runtime's own bookkeeping (AddressSanitizer's
// quarantine of freed blocks, ThreadSanitizer's shadow of them and the
// histories of ended threads) grows resident memory with what is allocated
// and freed, not with what is held.
long HeldKb();

// The heap this process's allocations hold in kB, whatever the allocator
// keeps besides: for tests of what a piece leaves allocated, which resident
// memory, with the allocator's free pages in it, shows only roughly.
long HeapInUseKb();

// Whether another process's resident size (a server the test started, built
// as the test is) says what it holds: not under a sanitizer, whose allocator
// keeps what was freed resident a while (AddressSanitizer's quarantine;
// ThreadSanitizer's allocator, and the shadow of every address touched).
bool ResidentSizeTellsHoldings();

}  // namespace kvtest
