#include "cc_streams/frame_buffer.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cstdlib>

namespace {
// Bytes after every picture: the SIMD code of the picture scaler and of the
// codecs reads whole vectors and so may read past the last pixel; without
// this a picture whose block ends at a page boundary crashes the converter.
const uint32_t kPicturePadding = 64;
}  // namespace

ThreadsafeFramePool::CPooledFrameBuffer::CPooledFrameBuffer(std::shared_ptr<Data> p, Block b, uint64_t g)
    : pool(std::move(p)), buffer(std::move(b)), generation(g) {}

ThreadsafeFramePool::CPooledFrameBuffer::~CPooledFrameBuffer() {
    utils::LockGuard<utils::ThreadMutex> lock(pool->mutex);
    if (!pool->alive || pool->generation != generation) return;
    if (pool->freeBuffers.size() < pool->keepFree)
        pool->freeBuffers.push_back(std::move(buffer));
    else
        ++pool->creatable;
}

uint64_t RawFrameSize(uint32_t csp, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0 || width > kMaxRawPictureSide || height > kMaxRawPictureSide) return 0;
    const uint64_t w = width, h = height;
    switch (csp) {
    case RAW_CSP_YV12:
    case RAW_CSP_I420: return w * h + ((w + 2) & ~uint64_t(3)) * ((h / 2 + 1) & ~uint64_t(1));
    case RAW_CSP_YUY2: return w * h * 2;
    case RAW_CSP_BGR24:
    case RAW_CSP_RGB24: return w * h * 3;
    case RAW_CSP_BGRA: return w * h * 4;
    default: return 0;
    }
}

uint64_t RawFrameCapacity(uint32_t csp, uint32_t width, uint32_t height) {
    const uint64_t size = RawFrameSize(csp, width, height);
    if (size == 0 || (csp != RAW_CSP_YV12 && csp != RAW_CSP_I420)) return size;
    const uint64_t w = width, h = height;
    const uint64_t whole = w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
    return whole > size ? whole : size;
}

ThreadsafeFramePool::ThreadsafeFramePool() : data(std::make_shared<Data>()) {}

ThreadsafeFramePool::~ThreadsafeFramePool() {
    utils::LockGuard<utils::ThreadMutex> lock(data->mutex);
    data->freeBuffers.clear();
    data->alive = false;
}

void ThreadsafeFramePool::Init(uint32_t maxBuffers, uint32_t size, CFrameBufferStreamCallback* callback,
                               uint32_t blockBytes, uint32_t keepFree) {
    utils::LockGuard<utils::ThreadMutex> lock(data->mutex);
    if (bufferSize != 0)
        return;
    data->creatable = maxBuffers;
    data->keepFree = keepFree;
    bufferSize = size;
    capacity = size == 0 ? 0 : std::max(size, blockBytes);
    freeCallback = callback;
}

uint32_t ThreadsafeFramePool::GetBufferSize() const {
    utils::LockGuard<utils::ThreadMutex> lock(data->mutex);
    return bufferSize;
}

uint32_t ThreadsafeFramePool::GetCapacity() const {
    utils::LockGuard<utils::ThreadMutex> lock(data->mutex);
    return capacity;
}

bool ThreadsafeFramePool::GetFrameBuffer(boost::shared_ptr<CFrameBufferBase>& out) {
    utils::UniqueLock<utils::ThreadMutex> lock(data->mutex);
    if (bufferSize == 0)
        return false;
    Block block;
    if (data->freeBuffers.empty() && data->creatable != 0) {
        // calloc hands a large block out as fresh zero pages that take memory
        // only once written; a vector filled with zeros would touch them all.
        void* bytes = std::calloc(size_t(capacity) + kPicturePadding, 1);
        if (!bytes)
            return false;
        block = Block(static_cast<uint8_t*>(bytes), [](uint8_t* b) { std::free(b); });
        --data->creatable;
    } else {
        while (!block) {
            if (!data->freeBuffers.empty()) {
                block = std::move(data->freeBuffers.back());
                data->freeBuffers.pop_back();
                break;
            }
            // The callback releases pictures, which re-enter the pool: call it
            // without the lock.
            CFrameBufferStreamCallback* cb = freeCallback;
            lock.Unlock();
            if (!cb || !cb->FreeBuffer())
                return false;
            lock.Lock();
            if (bufferSize == 0)
                return false;
        }
    }
    uint64_t generation = data->generation;
    lock.Unlock();
    out = boost::make_shared<CPooledFrameBuffer>(data, std::move(block), generation);
    return true;
}

void ThreadsafeFramePool::Clear() {
    utils::LockGuard<utils::ThreadMutex> lock(data->mutex);
    bufferSize = 0;
    capacity = 0;
    data->freeBuffers.clear();
    ++data->generation;
    data->creatable = 0;
    data->keepFree = UINT32_MAX;
    freeCallback = nullptr;
}
