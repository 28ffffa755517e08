#include "utils/frame_block.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace utils {

namespace {

const std::size_t kFrameGrain = 256;

std::atomic<std::size_t> sharedKept{0};
std::atomic<std::size_t> sharedBudget{256u << 20};

// Takes bytes from the budget all pools share; false when they do not fit.
bool Reserve(std::size_t bytes) {
    std::size_t now = sharedKept.load(std::memory_order_relaxed);
    do {
        if (now + bytes > sharedBudget.load(std::memory_order_relaxed)) return false;
    } while (!sharedKept.compare_exchange_weak(now, now + bytes, std::memory_order_relaxed));
    return true;
}

void Release(std::size_t bytes) { sharedKept.fetch_sub(bytes, std::memory_order_relaxed); }

// Blocks of a huge page or more (a 4K or 8K camera's key frames) are
// mappings of their own on huge-page bounds, which the kernel may back with
// huge pages: a 12 MB key frame written into fresh 4 KiB pages took some
// three thousand page faults, a fifth of the cost of copying it in. Only
// the whole huge pages within the bytes asked for are advised: the rest of
// the frame, and the room past it, stay in 4 KiB pages (a huge page a frame
// ends in held up to 2 MiB more than the frame, twice for each camera).
const std::size_t kHugePage = std::size_t(2) << 20;

bool Huge(std::size_t capacity) { return capacity >= kHugePage; }

void* Allocate(std::size_t bytes, std::size_t capacity) {
    if (!Huge(capacity)) return ::operator new(capacity, std::nothrow);
    // Over-mapped by a huge page, then cut to the bound on either side.
    const std::size_t span = capacity + kHugePage;
    void* got = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (got == MAP_FAILED) return nullptr;
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(got);
    const std::uintptr_t aligned = (begin + kHugePage - 1) & ~(std::uintptr_t(kHugePage) - 1);
    if (aligned > begin) ::munmap(got, aligned - begin);
    const std::uintptr_t end = aligned + capacity;
    if (begin + span > end) ::munmap(reinterpret_cast<void*>(end), begin + span - end);
    // Only advice: without huge pages the block is ordinary memory.
    const std::size_t advised = bytes / kHugePage * kHugePage;
    if (advised) ::madvise(reinterpret_cast<void*>(aligned), advised, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void Free(void* block, std::size_t capacity) {
    if (Huge(capacity))
        ::munmap(block, capacity);
    else
        ::operator delete(block);
}

// A block's size for a frame of `bytes`: a multiple of 256 bytes, and above
// 1 KiB a multiple of a quarter of the largest power of two below it (at
// most a quarter more than the frame). Frames of one stream then come back
// in a few sizes that serve each other: sized to the 256 bytes, a block
// given back a second after it was taken (a ring's frames go back once
// they have aged out) was a few bytes short of most frames then taken, and
// every other one came from the heap.
std::size_t BlockSize(std::size_t bytes) {
    std::size_t step = kFrameGrain;
    for (std::size_t top = std::max<std::size_t>(bytes, 1) - 1; (step << 3) <= top;) step <<= 1;
    // From a huge page on, whole huge pages.
    if (bytes > kHugePage) step = std::max(step, kHugePage);
    return (std::max<std::size_t>(bytes, 1) + step - 1) / step * step;
}

// The chunks of an in-order pool, the largest block carved from them, and
// the steps in which a chunk's pages are made resident ahead of the
// carving: one system call instead of a page fault for each 4 KiB, and at
// most a step resident beyond what has been carved.
const std::size_t kChunk = std::size_t(512) << 10;
const std::size_t kLargestCarved = kChunk / 4;
const std::size_t kResidentStep = std::size_t(64) << 10;
const std::size_t kCarveGrain = 64;

// The takes after which a key frame's block no key frame used is let go:
// some 20 s of a 25 fps camera's pictures.
const std::size_t kKeyBlockTakes = 512;

std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

}  // namespace

struct FrameBlockPool::Chunk {
    unsigned char* base = nullptr;
    std::size_t top = 0;       // carved up to here
    std::size_t resident = 0;  // made resident up to here
    std::size_t live = 0;      // blocks not let go yet
};

// Gives a block back to its pool when the last holder lets it go; the pool
// lives as long as a block of it is out.
struct FrameBlockPool::Return {
    boost::shared_ptr<FrameBlockPool> pool;
    std::size_t capacity;
    Chunk* chunk;  // the chunk it was carved from, or null
    void operator()(unsigned char* block) const {
        if (chunk)
            pool->GiveCarved(chunk);
        else
            pool->Give(block, capacity);
    }
};

boost::shared_ptr<FrameBlockPool> FrameBlockPool::Create(std::size_t keptBlocks, std::size_t keptBytes) {
    return boost::shared_ptr<FrameBlockPool>(new FrameBlockPool(keptBlocks, keptBytes, false));
}

boost::shared_ptr<FrameBlockPool> FrameBlockPool::CreateInOrder() {
    return boost::shared_ptr<FrameBlockPool>(new FrameBlockPool(128, 2 * 1024 * 1024, true));
}

FrameBlockPool::FrameBlockPool(std::size_t keptBlocks, std::size_t keptBytes, bool inOrder)
    : keptBlocks_(keptBlocks), keptBudget_(keptBytes), inOrder_(inOrder) {
    kept_.reserve(keptBlocks);
}

FrameBlockPool::~FrameBlockPool() {
    for (const Kept& k : kept_) Free(k.block, k.capacity);
    Release(keptBytes_);
    LetKeyBlockGoUnsafe();
    // Every block holds the pool: what is left are the empty chunks.
    for (Chunk* c : {current_, spare_}) {
        if (!c) continue;
        ::munmap(c->base, kChunk);
        delete c;
    }
}

unsigned char* FrameBlockPool::Carve(std::size_t capacity, Chunk** chunk) {
    Chunk* fresh = nullptr;
    unsigned char* block = nullptr;
    std::size_t from = 0, to = 0;
    {
        LockGuard<Mutex> g(mutex_);
        if (!current_ || current_->top + capacity > kChunk) {
            if (spare_) {
                fresh = spare_;
                spare_ = nullptr;
            } else {
                void* got = ::mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                if (got == MAP_FAILED) return nullptr;
                fresh = new (std::nothrow) Chunk;
                if (!fresh) {
                    ::munmap(got, kChunk);
                    return nullptr;
                }
                fresh->base = static_cast<unsigned char*>(got);
            }
            fresh->top = 0;
            // The chunk left behind goes once its last block does; one
            // empty already is kept as the next.
            Chunk* old = current_;
            current_ = fresh;
            if (old && old->live == 0) {
                if (!spare_) {
                    spare_ = old;
                    old = nullptr;
                }
            } else {
                old = nullptr;
            }
            fresh = old;  // to unmap, outside the lock
        }
        AgeKeyBlockUnsafe();
        Chunk* c = current_;
        block = c->base + c->top;
        c->top += capacity;
        ++c->live;
        *chunk = c;
        if (c->top > c->resident) {
            from = c->resident;
            to = std::min(kChunk, RoundUp(c->top, kResidentStep));
            c->resident = to;
        }
    }
    if (fresh) {
        ::munmap(fresh->base, kChunk);
        delete fresh;
    }
    // Only a saving: where the kernel does not make them resident, the
    // pages fault in as they are written.
    if (to > from) ::madvise((*chunk)->base + from, to - from, MADV_POPULATE_WRITE);
    return block;
}

void FrameBlockPool::GiveCarved(Chunk* chunk) {
    Chunk* gone = nullptr;
    {
        LockGuard<Mutex> g(mutex_);
        if (--chunk->live > 0) return;
        if (chunk == current_) {
            chunk->top = 0;
            return;
        }
        if (!spare_)
            spare_ = chunk;
        else
            gone = chunk;
    }
    if (gone) {
        ::munmap(gone->base, kChunk);
        delete gone;
    }
}

void FrameBlockPool::Fit(const boost::shared_ptr<unsigned char[]>& block, std::size_t used) {
    const Return* r = boost::get_deleter<Return>(block);
    if (!r || !r->chunk || used > r->capacity) return;
    LockGuard<Mutex> g(mutex_);
    Chunk* c = r->chunk;
    const std::size_t at = static_cast<std::size_t>(block.get() - c->base);
    if (c == current_ && at + r->capacity == c->top) c->top = at + RoundUp(used, kCarveGrain);
}

boost::shared_ptr<unsigned char[]> FrameBlockPool::Take(std::size_t bytes, std::size_t* capacity) {
    // What a new block would take: a kept one serves when it is no more than
    // twice that, the smallest that does.
    const std::size_t need = BlockSize(bytes);
    void* block = nullptr;
    std::size_t size = need;
    Chunk* chunk = nullptr;
    if (inOrder_ && need <= kLargestCarved) block = Carve(need, &chunk);
    if (!block) {
        LockGuard<Mutex> g(mutex_);
        if (keyBlock_.block && keyBlock_.capacity >= need && keyBlock_.capacity / 2 <= need) {
            block = keyBlock_.block;
            size = keyBlock_.capacity;
            Release(size);
            keyBlock_ = Kept{nullptr, 0};
        } else {
            AgeKeyBlockUnsafe();
            std::size_t best = kept_.size();
            for (std::size_t i = 0; i < kept_.size(); ++i)
                if (kept_[i].capacity >= need && kept_[i].capacity / 2 <= need &&
                    (best == kept_.size() || kept_[i].capacity < kept_[best].capacity))
                    best = i;
            if (best < kept_.size()) {
                block = kept_[best].block;
                size = kept_[best].capacity;
                keptBytes_ -= size;
                Release(size);
                kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(best));
            }
            LetIdleGoUnsafe();
        }
    }
    if (!block) block = Allocate(bytes, need);
    if (!block) return boost::shared_ptr<unsigned char[]>();
    if (capacity) *capacity = size;
    try {
        return boost::shared_ptr<unsigned char[]>(static_cast<unsigned char*>(block),
                                                  Return{shared_from_this(), size, chunk});
    } catch (const std::bad_alloc&) {
        // The deleter has given the block back already.
        return boost::shared_ptr<unsigned char[]>();
    }
}

// The fewest blocks kept over a whole round of takes were needed by none of
// them: as many of the oldest go back to the heap. A ring lets a group go at
// once and the frames after take it back one by one, so the pool runs low
// before each group comes back; a group longer than the last (a key frame
// late, a clip or a camera that changes its group's length) left its
// surplus kept for good.
void FrameBlockPool::LetIdleGoUnsafe() {
    lowest_ = std::min(lowest_, kept_.size());
    if (++takes_ < std::max<std::size_t>(keptBlocks_, 1)) return;
    for (std::size_t i = 0; i < lowest_; ++i) {
        Free(kept_[i].block, kept_[i].capacity);
        keptBytes_ -= kept_[i].capacity;
        Release(kept_[i].capacity);
    }
    kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(lowest_));
    takes_ = 0;
    lowest_ = kept_.size();
}

void FrameBlockPool::AgeKeyBlockUnsafe() {
    if (keyBlock_.block && ++keyBlockAge_ > kKeyBlockTakes) LetKeyBlockGoUnsafe();
}

void FrameBlockPool::LetKeyBlockGoUnsafe() {
    if (!keyBlock_.block) return;
    Free(keyBlock_.block, keyBlock_.capacity);
    Release(keyBlock_.capacity);
    keyBlock_ = Kept{nullptr, 0};
}

void FrameBlockPool::Give(void* block, std::size_t capacity) {
    LockGuard<Mutex> g(mutex_);
    // An in-order pool's key frame of a huge page or more: its block serves
    // the camera's next key frame, in place of the last one kept.
    if (inOrder_ && Huge(capacity) && capacity > keptBudget_) {
        LetKeyBlockGoUnsafe();
        if (Reserve(capacity)) {
            keyBlock_ = Kept{block, capacity};
            keyBlockAge_ = 0;
            return;
        }
    }
    // The blocks kept longest make room for this one: what comes back now has
    // the sizes the stream's frames have now, while a stream's few key
    // frames, or the sizes of a while ago, would otherwise fill the pool for
    // good.
    // Past the budget all pools share, this pool's own oldest go too.
    if (capacity <= keptBudget_ && keptBlocks_ > 0) {
        std::size_t gone = 0;
        bool reserved = false;
        for (;;) {
            if (kept_.size() - gone < keptBlocks_ && keptBytes_ + capacity <= keptBudget_ &&
                (reserved = Reserve(capacity)))
                break;
            if (gone == kept_.size()) break;
            Free(kept_[gone].block, kept_[gone].capacity);
            keptBytes_ -= kept_[gone].capacity;
            Release(kept_[gone].capacity);
            ++gone;
        }
        kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(gone));
        if (reserved) {
            kept_.push_back(Kept{block, capacity});
            keptBytes_ += capacity;
            return;
        }
    }
    Free(block, capacity);
}

std::size_t FrameBlockPool::Capacity(const FrameBlock& block) {
    const Return* r = boost::get_deleter<Return>(block);
    return r ? r->capacity : 0;
}

std::size_t FrameBlockPool::KeptBlocks() const {
    LockGuard<Mutex> g(mutex_);
    return kept_.size();
}

std::size_t FrameBlockPool::KeptBytes() const {
    LockGuard<Mutex> g(mutex_);
    return keptBytes_;
}

std::size_t FrameBlockPool::SharedKeptBytes() { return sharedKept.load(std::memory_order_relaxed); }

std::size_t FrameBlockPool::SharedKeptBudget() { return sharedBudget.load(std::memory_order_relaxed); }

void FrameBlockPool::SetSharedKeptBudget(std::size_t bytes) { sharedBudget.store(bytes, std::memory_order_relaxed); }

}  // namespace utils
