#include "utils/media_circular_buffer.h"

#include <boost/make_shared.hpp>
#include <boost/smart_ptr/make_shared_array.hpp>

#include <algorithm>
#include <cstring>
#include <new>
#include <ostream>
#include <vector>

#include "ulog.h"
#include "utils/time.h"

namespace utils {

std::ostream& operator<<(std::ostream& os, const BufferFrameTime& t) { return os << t.value; }
std::ostream& operator<<(std::ostream& os, const BufferOffsetMs& t) { return os << t.value; }
std::ostream& operator<<(std::ostream& os, const BufferFrameTimeOrEarlier& t) { return os << t.value; }

namespace detail {

// Recycles the blocks of the pins handed out as shared pointers, so that a
// reader that pins a frame per step allocates nothing once warmed up.
class McbBlockPool {
public:
    McbBlockPool() : blockSize_(0), head_(nullptr) {}
    ~McbBlockPool() {
        while (head_) {
            FreeBlock* next = head_->next;
            ::operator delete(head_);
            head_ = next;
        }
    }
    McbBlockPool(const McbBlockPool&) = delete;
    McbBlockPool& operator=(const McbBlockPool&) = delete;

    void* Allocate(std::size_t bytes) {
        LockGuard<Mutex> g(mutex_);
        if (blockSize_ == 0) blockSize_ = std::max(bytes, sizeof(FreeBlock));
        if (bytes > blockSize_) return ::operator new(bytes);
        if (!head_) {
            // Blocks come in batches, so a few more readers pinning at once
            // later on do not allocate.
            for (int i = 0; i < kBatch; ++i) {
                FreeBlock* b = static_cast<FreeBlock*>(::operator new(blockSize_));
                b->next = head_;
                head_ = b;
            }
        }
        FreeBlock* b = head_;
        head_ = b->next;
        return b;
    }

    void Deallocate(void* p, std::size_t bytes) {
        {
            LockGuard<Mutex> g(mutex_);
            if (bytes <= blockSize_) {
                FreeBlock* b = static_cast<FreeBlock*>(p);
                b->next = head_;
                head_ = b;
                return;
            }
        }
        ::operator delete(p);
    }

private:
    struct FreeBlock {
        FreeBlock* next;
    };
    static const int kBatch = 8;
    Mutex mutex_;
    std::size_t blockSize_;
    FreeBlock* head_;
};

template <typename T>
struct McbPoolAllocator {
    typedef T value_type;

    explicit McbPoolAllocator(const boost::shared_ptr<McbBlockPool>& p) : pool(p) {}
    template <typename U>
    McbPoolAllocator(const McbPoolAllocator<U>& other) : pool(other.pool) {}

    T* allocate(std::size_t n) { return static_cast<T*>(pool->Allocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) { pool->Deallocate(p, n * sizeof(T)); }

    template <typename U>
    bool operator==(const McbPoolAllocator<U>& o) const { return pool == o.pool; }
    template <typename U>
    bool operator!=(const McbPoolAllocator<U>& o) const { return pool != o.pool; }

    boost::shared_ptr<McbBlockPool> pool;
};

}  // namespace detail

namespace {

const std::size_t kMcbInitialIndexCapacity = 300;

std::uint64_t McbMaxBytes(std::uint64_t hard) { return hard <= 1024 ? 1024 : hard; }

// What the rings of the process have grown beyond their byte limits, and the
// bound on it: cameras with large key frames each grow by up to twice their
// frame cap, and a site of them must not take the machine's memory.
std::atomic<std::uint64_t> g_mcbGrown{0};
std::atomic<std::uint64_t> g_mcbGrowthBudget{512ull * 1024 * 1024};
std::atomic<std::uint64_t> g_mcbGrowthRefusals{0};

// Takes bytes of the process-wide growth when at least least of them are
// left: as many as asked, or what is left. 0 when refused.
std::uint64_t McbReserveGrowth(std::uint64_t least, std::uint64_t wanted) {
    std::uint64_t grown = g_mcbGrown.load(std::memory_order_relaxed);
    for (;;) {
        const std::uint64_t budget = g_mcbGrowthBudget.load(std::memory_order_relaxed);
        const std::uint64_t left = grown < budget ? budget - grown : 0;
        if (left < least) return 0;
        const std::uint64_t take = std::min(wanted, left);
        if (g_mcbGrown.compare_exchange_weak(grown, grown + take, std::memory_order_relaxed)) return take;
    }
}

void McbReleaseGrowth(std::uint64_t bytes) {
    if (bytes) g_mcbGrown.fetch_sub(bytes, std::memory_order_relaxed);
}

bool McbPowerOfTen(std::uint64_t n) {
    while (n >= 10 && n % 10 == 0) n /= 10;
    return n == 1;
}

// Two frames at the cap and the frames between them: a key frame a reader
// still reads, the next one, and the first budget for the rest.
std::uint64_t McbCeiling(const MediaCircularBuffer::Limits& limits) {
    const std::uint64_t hard = McbMaxBytes(limits.hard);
    return limits.frameCap ? hard + 2 * limits.frameCap : hard;
}

}  // namespace

MediaCircularBuffer::MediaCircularBuffer(const Limits& limits)
    : timeLimitMs_(static_cast<std::uint32_t>(limits.soft * 1000u)),
      maxBytes_(McbMaxBytes(limits.hard)),
      baseBytes_(McbMaxBytes(limits.hard)),
      frameCap_(std::max(McbMaxBytes(limits.hard), limits.frameCap)),
      ceiling_(McbCeiling(limits)),
      bytes_(0),
      index_(kMcbInitialIndexCapacity),
      base_(0),
      videoWritten_(0),
      end_(0),
      pool_(boost::make_shared<detail::McbBlockPool>()),
      frames_(FrameBlockPool::Create()) {}

MediaCircularBuffer::~MediaCircularBuffer() { McbReleaseGrowth(maxBytes_.load(std::memory_order_relaxed) - baseBytes_); }

std::uint64_t MediaCircularBuffer::GrownBytes() { return g_mcbGrown.load(std::memory_order_relaxed); }
std::uint64_t MediaCircularBuffer::GrowthBudget() { return g_mcbGrowthBudget.load(std::memory_order_relaxed); }
void MediaCircularBuffer::SetGrowthBudget(std::uint64_t bytes) {
    g_mcbGrowthBudget.store(bytes, std::memory_order_relaxed);
}
std::uint64_t MediaCircularBuffer::GrowthRefusals() { return g_mcbGrowthRefusals.load(std::memory_order_relaxed); }

boost::shared_ptr<MediaCircularBuffer> MediaCircularBuffer::Create(const Limits& limits) {
    boost::shared_ptr<MediaCircularBuffer> ring(new MediaCircularBuffer(limits));
    ring->self_ = ring;
    return ring;
}

bool MediaCircularBuffer::WriteVideoFrame(const void* data, std::uint64_t size, std::int64_t frameTime, bool key,
                                          std::int64_t writeTime, std::int32_t composition, const FrameBlock& block) {
    return WriteFrameImpl(MetaData::kVideo, data, size, frameTime, key, writeTime, composition, block);
}

bool MediaCircularBuffer::WriteAudioFrame(const void* data, std::uint64_t size, std::int64_t frameTime,
                                          std::int64_t writeTime) {
    return WriteFrameImpl(MetaData::kAudio, data, size, frameTime, false, writeTime, 0, FrameBlock());
}

void MediaCircularBuffer::UpdateTimeLimit(unsigned seconds) {
    LockGuard<ThreadMutex> g(writeMutex_);
    timeLimitMs_ = static_cast<std::uint32_t>(seconds * 1000u);
}

unsigned MediaCircularBuffer::GetTimeLimit() const {
    LockGuard<ThreadMutex> g(writeMutex_);
    return timeLimitMs_ / 1000;
}

bool MediaCircularBuffer::WriteFrameImpl(MetaData::Type type, const void* data, std::uint64_t size,
                                         std::int64_t frameTime, bool key, std::int64_t writeTime,
                                         std::int32_t composition, const FrameBlock& given) {
    LockGuard<ThreadMutex> w(writeMutex_);
    if (writeTime == 0) writeTime = GetMonotonicTimeInMs();
    // A frame larger than the cap can never fit; it is refused before it
    // makes room, so it evicts nothing.
    if (size > frameCap_) return false;

    // A frame written into a block of its own is kept as it is; any other
    // gets its one copy, made before any lock a reader takes. The limit
    // counts what the block holds, which may be more than the frame.
    FrameBlock block = given;
    std::size_t held = 0;
    if (!block) {
        boost::shared_ptr<unsigned char[]> copy = frames_->Take(static_cast<std::size_t>(size), &held);
        if (!copy) return false;
        if (size) std::memcpy(copy.get(), data, static_cast<std::size_t>(size));
        data = copy.get();
        block = std::move(copy);
    } else {
        held = FrameBlockPool::Capacity(block);
    }
    held = std::max<std::uint64_t>(held, size);

    {
        LockGuard<Mutex> g(indexMutex_);
        if (!index_.empty() && writeTime - index_.front().packet.writeTime > static_cast<std::int64_t>(timeLimitMs_))
            FreeByTimeUnsafe(writeTime - static_cast<std::int64_t>(timeLimitMs_));
        ResizeForUnsafe(held);
        // Room by size: the oldest frames go, pinned or not.
        const std::uint64_t limit = maxBytes_.load(std::memory_order_relaxed);
        std::size_t count = 0;
        std::uint64_t left = bytes_;
        while (count < index_.size() && left + held > limit) left -= index_[count++].held;
        PopUnsafe(count);
        if (index_.full()) index_.set_capacity(index_.capacity() * 2);
        Entry e;
        e.packet = PacketData(static_cast<const unsigned char*>(data), type, size, frameTime, key, writeTime);
        e.packet.composition = composition;
        e.bytes = block;
        e.held = held;
        e.video = videoWritten_;
        index_.push_back(e);
        bytes_ += held;
        if (type == MetaData::kVideo && key) {
            hasKey_ = true;
            groupStart_ = base_ + index_.size() - 1;
            groupBytes_ = held;
        } else if (hasKey_) {
            groupBytes_ += held;
        }
        end_.store(base_ + index_.size(), std::memory_order_release);
    }
    if (type == MetaData::kVideo) ++videoWritten_;
    // Dropped blocks that no pin holds are freed here, outside the index lock.
    dropped_.clear();
    return true;
}

void MediaCircularBuffer::FreeByTimeUnsafe(std::int64_t threshold) {
    Index::iterator e = std::upper_bound(index_.begin(), index_.end(), threshold,
                                         [](std::int64_t t, const Entry& p) { return t < p.packet.writeTime; });
    const std::size_t expired = static_cast<std::size_t>(e - index_.begin());
    if (expired == 0) return;
    // Keep the newest expired key frame, so a video ring starts at a key
    // frame; without one keep the newest expired frame.
    std::size_t count = expired - 1;
    for (std::size_t i = expired; i-- > 0;) {
        const PacketData& p = index_[i].packet;
        if (p.type == MetaData::kVideo && p.key) {
            count = i;
            break;
        }
    }
    PopUnsafe(count);
}

// The frames from the newest video key frame on are those a reader that
// follows the stream (a record, a live view) has still to take; at a key
// frame, the group before it too. A frame that needs their room makes the
// limit grow to what they need and no further: room above that holds
// older frames that no reader is owed (grown by half at least, a camera
// with 12 MB key frames kept two or three of them, 30 MB, where the groups
// owed average 16 MB). Once every frame that needed more than the base
// has left, the limit comes back to the base: a camera's burst of large key
// frames does not keep its room for good, and while they go on it stays.
void MediaCircularBuffer::ResizeForUnsafe(std::uint64_t held) {
    const std::uint64_t limit = maxBytes_.load(std::memory_order_relaxed);
    const std::uint64_t need = hasKey_ ? groupBytes_ + held : 0;
    const std::uint64_t next = base_ + index_.size();
    if (need > baseBytes_) grownUntil_ = next;
    if (bytes_ + held > limit && limit < ceiling_ && need > limit) {
        const std::uint64_t wanted = std::min(ceiling_, need);
        const std::uint64_t least = std::min(ceiling_, need) - limit;
        const std::uint64_t take = McbReserveGrowth(least, wanted - limit);
        if (take) {
            maxBytes_.store(limit + take, std::memory_order_relaxed);
            return;
        }
        g_mcbGrowthRefusals.fetch_add(1, std::memory_order_relaxed);
        if (McbPowerOfTen(++refusals_))
            ULOG(Warning, "MediaCircularBuffer::Write")
                << "the stream buffer cannot grow by " << least << " bytes for its newest frames: the "
                << GrowthBudget() << " bytes all stream buffers may grow together are taken; its oldest frames "
                << "make room instead (" << refusals_ << " refusals)";
        return;
    }
    if (limit > baseBytes_ && base_ > grownUntil_) SetLimitUnsafe(baseBytes_);
}

void MediaCircularBuffer::SetLimitUnsafe(std::uint64_t limit) {
    const std::uint64_t was = maxBytes_.load(std::memory_order_relaxed);
    if (limit >= was) return;
    std::size_t count = 0;
    std::uint64_t left = bytes_;
    while (count < index_.size() && left > limit) left -= index_[count++].held;
    PopUnsafe(count);
    maxBytes_.store(limit, std::memory_order_relaxed);
    McbReleaseGrowth(was - limit);
}

void MediaCircularBuffer::PopUnsafe(std::size_t count) {
    count = std::min(count, index_.size());
    for (std::size_t i = 0; i < count; ++i) {
        bytes_ -= index_[i].held;
        dropped_.push_back(index_[i].bytes);
    }
    // The newest group lost its key frame: nothing after it can be read from
    // the start of a group until the next key frame.
    if (hasKey_ && groupStart_ < base_ + count) {
        hasKey_ = false;
        groupBytes_ = 0;
    }
    index_.erase_begin(count);
    base_ += count;
}

MediaCircularBuffer::Reader MediaCircularBuffer::MakeReader(std::size_t i) {
    Reader r;
    r.valid_ = true;
    r.position_ = base_ + i;
    r.video_ = index_[i].video;
    r.meta_ = index_[i].packet;
    r.ring_ = self_;
    return r;
}

MediaCircularBuffer::Reader MediaCircularBuffer::GetReaderByFrameTime(const BufferFrameTime& t, const Filter& filter) {
    LockGuard<Mutex> g(indexMutex_);
    Index::iterator it = std::lower_bound(index_.begin(), index_.end(), t.value,
                                          [](const Entry& p, std::int64_t v) { return p.packet.frameTime < v; });
    for (; it != index_.end(); ++it) {
        if (filter(it->packet)) return MakeReader(static_cast<std::size_t>(it - index_.begin()));
    }
    return Reader();
}

bool MediaCircularBuffer::FindByFilterBidirect(std::size_t split, const Filter& filter, std::size_t* found) const {
    for (std::size_t i = split; i-- > 0;) {
        if (filter(index_[i].packet)) {
            *found = i;
            return true;
        }
    }
    for (std::size_t i = split; i < index_.size(); ++i) {
        if (filter(index_[i].packet)) {
            *found = i;
            return true;
        }
    }
    return false;
}

MediaCircularBuffer::Reader MediaCircularBuffer::GetReaderByRelativeTime(const BufferOffsetMs& offset,
                                                                         const Filter& filter) {
    LockGuard<Mutex> g(indexMutex_);
    if (index_.empty()) return Reader();
    const std::int64_t target = index_.back().packet.writeTime - static_cast<std::int64_t>(offset.value);
    Index::iterator split = std::upper_bound(index_.begin(), index_.end(), target,
                                             [](std::int64_t t, const Entry& p) { return t < p.packet.writeTime; });
    std::size_t found = 0;
    if (!FindByFilterBidirect(static_cast<std::size_t>(split - index_.begin()), filter, &found)) return Reader();
    return MakeReader(found);
}

MediaCircularBuffer::Reader MediaCircularBuffer::GetReaderByFrameTimeOrEarlier(const BufferFrameTimeOrEarlier& t,
                                                                               const Filter& filter) {
    LockGuard<Mutex> g(indexMutex_);
    // Frame times need not rise with the ring's order (a source's clock may
    // step back): every frame is looked at, newest first.
    for (std::size_t i = index_.size(); i-- > 0;)
        if (index_[i].packet.frameTime <= t.value && filter(index_[i].packet)) return MakeReader(i);
    for (std::size_t i = 0; i < index_.size(); ++i)
        if (filter(index_[i].packet)) return MakeReader(i);
    return Reader();
}

MediaCircularBuffer::NextResult MediaCircularBuffer::ReaderNext(Reader* reader, const Filter* filter) {
    // Nothing written after the reader's frame: no frame, and not lost either
    // (frames leave the ring from the oldest end only).
    if (reader->position_ + 1 >= end_.load(std::memory_order_acquire)) return NoFrame;
    LockGuard<Mutex> g(indexMutex_);
    const std::uint64_t n = reader->position_ + 1;
    if (n < base_) {
        reader->valid_ = false;
        return Lost;
    }
    for (std::uint64_t i = n - base_; i < index_.size(); ++i) {
        const PacketData& p = index_[static_cast<std::size_t>(i)].packet;
        if (!filter || (*filter)(p)) {
            reader->position_ = base_ + i;
            reader->video_ = index_[static_cast<std::size_t>(i)].video;
            reader->meta_ = p;
            return Ready;
        }
    }
    return NoFrame;
}

MediaCircularBuffer::NextResult MediaCircularBuffer::Reader::Next() {
    if (!valid_) return Lost;
    boost::shared_ptr<MediaCircularBuffer> ring = ring_.lock();
    if (!ring) {
        valid_ = false;
        return Lost;
    }
    return ring->ReaderNext(this, nullptr);
}

MediaCircularBuffer::NextResult MediaCircularBuffer::Reader::Next(const Filter& filter) {
    if (!valid_) return Lost;
    boost::shared_ptr<MediaCircularBuffer> ring = ring_.lock();
    if (!ring) {
        valid_ = false;
        return Lost;
    }
    return ring->ReaderNext(this, &filter);
}

boost::shared_ptr<MediaCircularBuffer::LockedReader> MediaCircularBuffer::Reader::Lock() const {
    if (!valid_) return boost::shared_ptr<LockedReader>();
    boost::shared_ptr<MediaCircularBuffer> ring = ring_.lock();
    if (!ring) return boost::shared_ptr<LockedReader>();
    return ring->ReaderLock(*this);
}

boost::shared_ptr<MediaCircularBuffer::LockedReader> MediaCircularBuffer::ReaderLock(const Reader& reader) {
    boost::shared_ptr<const unsigned char[]> bytes;
    PacketData packet;
    {
        LockGuard<Mutex> g(indexMutex_);
        if (reader.position_ < base_ || reader.position_ - base_ >= index_.size())
            return boost::shared_ptr<LockedReader>();
        const Entry& e = index_[static_cast<std::size_t>(reader.position_ - base_)];
        packet = e.packet;
        bytes = e.bytes;
    }
    return boost::allocate_shared<LockedReader>(detail::McbPoolAllocator<LockedReader>(pool_), LockedReader::Key(),
                                                reader.position_, packet, bytes);
}

void MediaCircularBuffer::Clear() {
    LockGuard<ThreadMutex> w(writeMutex_);
    {
        LockGuard<Mutex> g(indexMutex_);
        PopUnsafe(index_.size());
        SetLimitUnsafe(baseBytes_);
    }
    dropped_.clear();
}

std::size_t MediaCircularBuffer::GetFrameCount() const {
    LockGuard<Mutex> g(indexMutex_);
    return index_.size();
}

std::uint64_t MediaCircularBuffer::GetBytes() const {
    LockGuard<Mutex> g(indexMutex_);
    return bytes_;
}

std::uint64_t MediaCircularBuffer::GetBytesCapacity() const { return maxBytes_.load(std::memory_order_relaxed); }

std::uint64_t MediaCircularBuffer::GetBasePosition() const {
    LockGuard<Mutex> g(indexMutex_);
    return base_;
}

}  // namespace utils
