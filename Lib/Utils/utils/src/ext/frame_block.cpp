#include "utils/frame_block.h"

#include <algorithm>
#include <new>

namespace utils {

namespace {
const std::size_t kFrameGrain = 256;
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
    for (const Kept& k : kept_) ::operator delete(k.block);
}

boost::shared_ptr<unsigned char[]> FrameBlockPool::Take(std::size_t bytes, std::size_t* capacity) {
    // What a new block would take: a kept one serves when it is no more than
    // twice that.
    const std::size_t need = (std::max<std::size_t>(bytes, 1) + kFrameGrain - 1) / kFrameGrain * kFrameGrain;
    void* block = nullptr;
    std::size_t size = need;
    {
        LockGuard<Mutex> g(mutex_);
        for (std::size_t i = 0; i < kept_.size(); ++i) {
            if (kept_[i].capacity >= need && kept_[i].capacity / 2 <= need) {
                block = kept_[i].block;
                size = kept_[i].capacity;
                keptBytes_ -= size;
                kept_[i] = kept_.back();
                kept_.pop_back();
                break;
            }
        }
    }
    if (!block) block = ::operator new(need, std::nothrow);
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

void FrameBlockPool::Give(void* block, std::size_t capacity) {
    LockGuard<Mutex> g(mutex_);
    // Larger blocks kept before make room for this one: a stream's few key
    // frames would otherwise fill the pool for good, and its many smaller
    // frames find no room in it.
    while (!kept_.empty() && (kept_.size() >= keptBlocks_ || keptBytes_ + capacity > keptBudget_)) {
        std::size_t largest = 0;
        for (std::size_t i = 1; i < kept_.size(); ++i)
            if (kept_[i].capacity > kept_[largest].capacity) largest = i;
        if (kept_[largest].capacity <= capacity) break;
        ::operator delete(kept_[largest].block);
        keptBytes_ -= kept_[largest].capacity;
        kept_[largest] = kept_.back();
        kept_.pop_back();
    }
    if (kept_.size() < keptBlocks_ && keptBytes_ + capacity <= keptBudget_) {
        kept_.push_back(Kept{block, capacity});
        keptBytes_ += capacity;
        return;
    }
    ::operator delete(block);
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

}  // namespace utils
