#include "utils/media_circular_buffer.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <ostream>

#include "utils/time.h"

namespace utils {

std::ostream& operator<<(std::ostream& os, const BufferFrameTime& t) { return os << t.value; }
std::ostream& operator<<(std::ostream& os, const BufferOffsetMs& t) { return os << t.value; }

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
const unsigned kMcbDefaultPinWaitMs = 200;
const std::size_t kMcbInitialPinCapacity = 64;

std::uint64_t McbMaxBytes(std::uint64_t hard) { return hard <= 1024 ? 1024 : hard; }

}  // namespace

MediaCircularBuffer::MediaCircularBuffer(const Limits& limits)
    : timeLimitMs_(static_cast<std::uint32_t>(limits.soft * 1000u)),
      pinWaitLimitMs_(kMcbDefaultPinWaitMs),
      bytes_(McbMaxBytes(limits.hard), limits.hard / 10),
      index_(kMcbInitialIndexCapacity),
      base_(0),
      pool_(boost::make_shared<detail::McbBlockPool>()) {
    pins_.reserve(kMcbInitialPinCapacity);
}

MediaCircularBuffer::~MediaCircularBuffer() {}

boost::shared_ptr<MediaCircularBuffer> MediaCircularBuffer::Create(const Limits& limits) {
    boost::shared_ptr<MediaCircularBuffer> ring(new MediaCircularBuffer(limits));
    ring->self_ = ring;
    return ring;
}

bool MediaCircularBuffer::WriteVideoFrame(const void* data, std::uint64_t size, std::int64_t frameTime, bool key,
                                          std::int64_t writeTime) {
    return WriteFrameImpl(MetaData::kVideo, data, size, frameTime, key, writeTime);
}

bool MediaCircularBuffer::WriteAudioFrame(const void* data, std::uint64_t size, std::int64_t frameTime,
                                          std::int64_t writeTime) {
    return WriteFrameImpl(MetaData::kAudio, data, size, frameTime, false, writeTime);
}

void MediaCircularBuffer::UpdateTimeLimit(unsigned seconds) {
    LockGuard<ThreadMutex> g(writeMutex_);
    timeLimitMs_ = static_cast<std::uint32_t>(seconds * 1000u);
}

unsigned MediaCircularBuffer::GetTimeLimit() const {
    LockGuard<ThreadMutex> g(writeMutex_);
    return timeLimitMs_ / 1000;
}

void MediaCircularBuffer::SetPinWaitLimit(unsigned ms) {
    LockGuard<ThreadMutex> g(writeMutex_);
    pinWaitLimitMs_ = ms;
}

unsigned MediaCircularBuffer::GetPinWaitLimit() const {
    LockGuard<ThreadMutex> g(writeMutex_);
    return pinWaitLimitMs_;
}

long long MediaCircularBuffer::PinDeadline() const { return GetMonotonicTimeInMs() + pinWaitLimitMs_; }

bool MediaCircularBuffer::WriteFrameImpl(MetaData::Type type, const void* data, std::uint64_t size,
                                         std::int64_t frameTime, bool key, std::int64_t writeTime) {
    LockGuard<ThreadMutex> w(writeMutex_);
    if (writeTime == 0) writeTime = GetMonotonicTimeInMs();

    std::int64_t oldestWriteTime = 0;
    bool haveFrames = false;
    {
        LockGuard<Mutex> g(indexMutex_);
        if (!index_.empty()) {
            haveFrames = true;
            oldestWriteTime = index_.front().writeTime;
        }
    }
    if (haveFrames && writeTime - oldestWriteTime > static_cast<std::int64_t>(timeLimitMs_))
        FreeByTime(writeTime - static_cast<std::int64_t>(timeLimitMs_));

    {
        // Room for the entry first: running out of memory here must not
        // leave bytes in the byte ring that no entry accounts for.
        LockGuard<Mutex> g(indexMutex_);
        if (index_.full()) index_.set_capacity(index_.capacity() * 2);
    }
    const unsigned char* at = nullptr;
    if (!WriteRawFrame(data, size, &at)) return false;

    LockGuard<Mutex> g(indexMutex_);
    index_.push_back(PacketData(at, type, size, frameTime, key, writeTime));
    return true;
}

bool MediaCircularBuffer::WriteRawFrame(const void* data, std::uint64_t size, const unsigned char** at) {
    // A frame larger than the byte limit can never fit.
    if (size > bytes_.MaxCapacity()) return false;
    long long deadline = 0;
    for (;;) {
        std::pair<bool, const unsigned char*> r = bytes_.Push(data, size);
        if (r.first) {
            *at = r.second;
            return true;
        }
        if (deadline == 0) deadline = PinDeadline();
        if (bytes_.Capacity() >= bytes_.MaxCapacity()) {
            UniqueLock<Mutex> lock(indexMutex_);
            if (index_.empty()) return false;  // cannot happen: an empty ring takes any frame up to its maximum
            if (RemovableUnsafe(1) == 0) {
                // The oldest frame is pinned: wait for its reader rather than
                // spin, and give up on this frame when the reader is too slow.
                while (!pins_.empty() && pins_.front().first <= base_) {
                    const long long left = deadline - GetMonotonicTimeInMs();
                    if (left <= 0) return false;
                    unlocked_.WaitFor(lock, static_cast<int>(std::min<long long>(left, 1000)));
                }
                continue;
            }
            PopUnsafe(1);
        } else if (!ResizeRawBuffer(deadline)) {
            return false;
        }
    }
}

bool MediaCircularBuffer::WaitNoPinsUnsafe(UniqueLock<Mutex>& lock, long long deadline) {
    while (!pins_.empty()) {
        if (deadline < 0) {
            unlocked_.Wait(lock);
            continue;
        }
        const long long left = deadline - GetMonotonicTimeInMs();
        if (left <= 0) return false;
        unlocked_.WaitFor(lock, static_cast<int>(std::min<long long>(left, 1000)));
    }
    return true;
}

bool MediaCircularBuffer::ResizeRawBuffer(long long deadline) {
    LockGuard<ThreadMutex> r(resizeMutex_);
    UniqueLock<Mutex> lock(indexMutex_);
    // Growth moves the bytes, so no frame may be pinned meanwhile; the resize
    // lock keeps new pins out.
    if (!WaitNoPinsUnsafe(lock, deadline)) return false;
    const std::uint64_t cap = bytes_.Capacity();
    bytes_.Resize(cap <= 1 ? 2 : cap * 2);
    const unsigned char* p = bytes_.BeginIterator();
    for (Index::iterator it = index_.begin(); it != index_.end(); ++it) {
        it->data = p;
        p += it->size;
    }
    return true;
}

void MediaCircularBuffer::FreeByTime(std::int64_t threshold) {
    std::size_t count = 0;
    {
        LockGuard<Mutex> g(indexMutex_);
        Index::iterator e = std::upper_bound(index_.begin(), index_.end(), threshold,
                                             [](std::int64_t t, const PacketData& p) { return t < p.writeTime; });
        const std::size_t expired = static_cast<std::size_t>(e - index_.begin());
        if (expired == 0) return;
        // Keep the newest expired key frame, so a video ring starts at a key
        // frame; without one keep the newest expired frame.
        count = expired - 1;
        for (std::size_t i = expired; i-- > 0;) {
            const PacketData& p = index_[i];
            if (p.type == MetaData::kVideo && p.key) {
                count = i;
                break;
            }
        }
    }
    if (count) Pop(count);
}

void MediaCircularBuffer::Pop(std::size_t count) {
    LockGuard<Mutex> g(indexMutex_);
    PopUnsafe(count);
}

std::size_t MediaCircularBuffer::RemovableUnsafe(std::size_t count) const {
    count = std::min(count, index_.size());
    if (!pins_.empty()) {
        const std::uint64_t m = pins_.front().first;
        const std::uint64_t allowed = m > base_ ? m - base_ : 0;
        if (allowed < count) count = static_cast<std::size_t>(allowed);
    }
    return count;
}

void MediaCircularBuffer::PopUnsafe(std::size_t count) {
    count = RemovableUnsafe(count);
    if (count == 0) return;
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < count; ++i) bytes += index_[i].size;
    bytes_.Pop(bytes);
    index_.erase_begin(count);
    base_ += count;
}

MediaCircularBuffer::Reader MediaCircularBuffer::MakeReader(std::size_t i) {
    Reader r;
    r.valid_ = true;
    r.position_ = base_ + i;
    r.meta_ = index_[i];
    r.ring_ = self_;
    return r;
}

MediaCircularBuffer::Reader MediaCircularBuffer::GetReaderByFrameTime(const BufferFrameTime& t, const Filter& filter) {
    LockGuard<Mutex> g(indexMutex_);
    Index::iterator it = std::lower_bound(index_.begin(), index_.end(), t.value,
                                          [](const PacketData& p, std::int64_t v) { return p.frameTime < v; });
    for (; it != index_.end(); ++it) {
        if (filter(*it)) return MakeReader(static_cast<std::size_t>(it - index_.begin()));
    }
    return Reader();
}

bool MediaCircularBuffer::FindByFilterBidirect(std::size_t split, const Filter& filter, std::size_t* found) const {
    for (std::size_t i = split; i-- > 0;) {
        if (filter(index_[i])) {
            *found = i;
            return true;
        }
    }
    for (std::size_t i = split; i < index_.size(); ++i) {
        if (filter(index_[i])) {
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
    const std::int64_t target = index_.back().writeTime - static_cast<std::int64_t>(offset.value);
    Index::iterator split = std::upper_bound(index_.begin(), index_.end(), target,
                                             [](std::int64_t t, const PacketData& p) { return t < p.writeTime; });
    std::size_t found = 0;
    if (!FindByFilterBidirect(static_cast<std::size_t>(split - index_.begin()), filter, &found)) return Reader();
    return MakeReader(found);
}

MediaCircularBuffer::NextResult MediaCircularBuffer::ReaderNext(Reader* reader, const Filter* filter) {
    LockGuard<Mutex> g(indexMutex_);
    const std::uint64_t n = reader->position_ + 1;
    if (n < base_) {
        reader->valid_ = false;
        return Lost;
    }
    for (std::uint64_t i = n - base_; i < index_.size(); ++i) {
        const PacketData& p = index_[static_cast<std::size_t>(i)];
        if (!filter || (*filter)(p)) {
            reader->position_ = base_ + i;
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
    LockGuard<ThreadMutex> r(resizeMutex_);
    LockGuard<Mutex> g(indexMutex_);
    if (reader.position_ < base_ || reader.position_ - base_ >= index_.size())
        return boost::shared_ptr<LockedReader>();
    const PacketData& p = index_[static_cast<std::size_t>(reader.position_ - base_)];
    AddLock(reader.position_);
    return boost::allocate_shared<LockedReader>(detail::McbPoolAllocator<LockedReader>(pool_), LockedReader::Key(),
                                                reader.position_, p, self_.lock());
}

MediaCircularBuffer::LockedReader::~LockedReader() { ring_->RemoveLock(position_); }

void MediaCircularBuffer::AddLock(std::uint64_t position) {
    PinList::iterator it = std::lower_bound(
        pins_.begin(), pins_.end(), position,
        [](const std::pair<std::uint64_t, std::uint32_t>& e, std::uint64_t v) { return e.first < v; });
    if (it == pins_.end() || it->first != position) it = pins_.insert(it, std::make_pair(position, 0u));
    ++it->second;
}

void MediaCircularBuffer::RemoveLock(std::uint64_t position) {
    LockGuard<Mutex> g(indexMutex_);
    PinList::iterator it = std::lower_bound(
        pins_.begin(), pins_.end(), position,
        [](const std::pair<std::uint64_t, std::uint32_t>& e, std::uint64_t v) { return e.first < v; });
    if (it == pins_.end() || it->first != position) return;
    if (--it->second == 0) {
        pins_.erase(it);
        // Wakes both a growth or Clear waiting for no pins and a writer
        // waiting for the oldest frame to be released.
        unlocked_.NotifyAll();
    }
}

void MediaCircularBuffer::WaitUnlockAllPositions() {
    UniqueLock<Mutex> lock(indexMutex_);
    WaitNoPinsUnsafe(lock, -1);
}

void MediaCircularBuffer::Clear() {
    LockGuard<ThreadMutex> w(writeMutex_);
    LockGuard<ThreadMutex> r(resizeMutex_);
    UniqueLock<Mutex> lock(indexMutex_);
    WaitNoPinsUnsafe(lock, -1);
    base_ += index_.size();
    index_.clear();
    bytes_.ShrinkAndClear();
}

std::size_t MediaCircularBuffer::GetFrameCount() const {
    LockGuard<Mutex> g(indexMutex_);
    return index_.size();
}

std::uint64_t MediaCircularBuffer::GetBytes() const {
    LockGuard<ThreadMutex> w(writeMutex_);
    return bytes_.Size();
}

std::uint64_t MediaCircularBuffer::GetBytesCapacity() const {
    LockGuard<ThreadMutex> w(writeMutex_);
    return bytes_.Capacity();
}

std::uint64_t MediaCircularBuffer::GetBasePosition() const {
    LockGuard<Mutex> g(indexMutex_);
    return base_;
}

}  // namespace utils
