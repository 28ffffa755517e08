#include "utils/frame_block.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>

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

}  // namespace

// Gives a block back to its pool when the last holder lets it go; the pool
// lives as long as a block of it is out.
struct FrameBlockPool::Return {
    boost::shared_ptr<FrameBlockPool> pool;
    std::size_t capacity;
    void operator()(unsigned char* block) const { pool->Give(block, capacity); }
};

boost::shared_ptr<FrameBlockPool> FrameBlockPool::Create(std::size_t keptBlocks, std::size_t keptBytes) {
    return boost::shared_ptr<FrameBlockPool>(new FrameBlockPool(keptBlocks, keptBytes));
}

FrameBlockPool::FrameBlockPool(std::size_t keptBlocks, std::size_t keptBytes)
    : keptBlocks_(keptBlocks), keptBudget_(keptBytes) {
    kept_.reserve(keptBlocks);
}

FrameBlockPool::~FrameBlockPool() {
    for (const Kept& k : kept_) Free(k.block, k.capacity);
    Release(keptBytes_);
}

boost::shared_ptr<unsigned char[]> FrameBlockPool::Take(std::size_t bytes, std::size_t* capacity) {
    // What a new block would take: a kept one serves when it is no more than
    // twice that, the smallest that does.
    const std::size_t need = BlockSize(bytes);
    void* block = nullptr;
    std::size_t size = need;
    {
        LockGuard<Mutex> g(mutex_);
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
    if (!block) block = Allocate(bytes, need);
    if (!block) return boost::shared_ptr<unsigned char[]>();
    if (capacity) *capacity = size;
    try {
        return boost::shared_ptr<unsigned char[]>(static_cast<unsigned char*>(block),
                                                  Return{shared_from_this(), size});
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

void FrameBlockPool::Give(void* block, std::size_t capacity) {
    LockGuard<Mutex> g(mutex_);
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
