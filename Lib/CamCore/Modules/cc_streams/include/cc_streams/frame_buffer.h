// Raw picture buffers shared by the codec library and the live streams, and
// the bounded pool they come from.
//
// Threading: a pool may be used and its buffers released from any thread;
// every change of the pool's state happens under its lock. A buffer's bytes
// belong to whoever holds it; the pool never touches a buffer that is out.
#pragma once

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>
#include <vector>

#include <utils/mutex.h>

// A raw picture: planes one after the other without gaps from GetAddr().
// 4:2:0 pictures (YV12, I420) hold the luma plane, then two chroma planes of
// ceil(width / 2) x ceil(height / 2) samples each; YUY2 rows are width x 2
// bytes. This is the layout the codec library and FFmpeg read and write.
class CFrameBufferBase {
public:
    CFrameBufferBase() = default;
    CFrameBufferBase(const CFrameBufferBase&) = delete;
    CFrameBufferBase& operator=(const CFrameBufferBase&) = delete;
    virtual ~CFrameBufferBase() = default;
    virtual uint32_t GetCsp() const { return csp; }
    virtual uint8_t* GetAddr() = 0;
    virtual const uint8_t* GetAddr() const = 0;
    // The luma plane of a 4:2:0 or NV12 picture where it lies, and the bytes
    // from the start of one of its rows to the next (0: rows without gaps):
    // a picture that still lives in its decoder's buffers is read there
    // without first being laid out as GetAddr lays it out. By default the
    // start of GetAddr, with stride 0.
    virtual const uint8_t* GetLumaPlane(size_t& stride) const {
        stride = 0;
        return GetAddr();
    }

    int64_t frameTime = 0;  // ms
    int64_t writeTime = 0;  // ms of the monotonic clock; 0 = not stamped
    uint32_t csp = 0;       // colour-space id
    uint32_t width = 0;
    uint32_t height = 0;
};

// Colour-space ids of raw pictures.
enum RawColourSpace : uint32_t {
    RAW_CSP_YV12 = 1,
    RAW_CSP_I420 = 2,
    RAW_CSP_YUY2 = 4,
    RAW_CSP_BGR24 = 8,
    RAW_CSP_RGB24 = 16,
    RAW_CSP_BGRA = 32,
    RAW_CSP_NV12 = 64,
};

// Largest picture side a raw stream accepts.
constexpr uint32_t kMaxRawPictureSide = 4096;

// Bytes of one raw picture laid out without gaps; 0 for a colour space
// without a size rule (NV12 and unknown ones) and for a side of 0 or above
// kMaxRawPictureSide. Computed in 64 bits, so the result never wraps.
uint64_t RawFrameSize(uint32_t csp, uint32_t width, uint32_t height);

// Bytes a buffer needs to hold a whole picture in the layout above: at least
// RawFrameSize, more for a 4:2:0 picture with a side of 4n + 1, whose last
// chroma samples lie beyond RawFrameSize (641 x 481: 463043 bytes against
// 461921). 0 where RawFrameSize is 0.
uint64_t RawFrameCapacity(uint32_t csp, uint32_t width, uint32_t height);

// Asked by a pool that is empty and may not grow to release a held picture.
class CFrameBufferStreamCallback {
public:
    virtual ~CFrameBufferStreamCallback() = default;
    // True when a picture was released, so that the pool may look again.
    virtual bool FreeBuffer() = 0;
    virtual void Clear() = 0;
};

// Pool of picture buffers of one byte size. Each block holds the bytes given
// to Init, plus a few for the vector reads of the scaler and the codecs, and
// reads as zeros until written; a block's pages take memory only once
// written (a decoded picture read in place never writes its block).
// Buffers handed out may outlive the pool: they share its inner record, and
// go back to the free list only while the pool lives and has not been
// cleared since they left.
class ThreadsafeFramePool {
public:
    ThreadsafeFramePool(const ThreadsafeFramePool&) = delete;
    ThreadsafeFramePool& operator=(const ThreadsafeFramePool&) = delete;
    using Block = std::shared_ptr<uint8_t>;
    struct Data {
        utils::ThreadMutex mutex;
        std::vector<Block> freeBuffers;
        bool alive = true;
        uint64_t generation = 0;
        uint32_t creatable = 0;  // blocks that may still be made
        // Free blocks kept for reuse; a block released beyond them goes back
        // to the heap (and may be made again).
        uint32_t keepFree = UINT32_MAX;
    };

    class CPooledFrameBuffer : public CFrameBufferBase {
    public:
        CPooledFrameBuffer(std::shared_ptr<Data> pool, Block buffer, uint64_t generation);
        ~CPooledFrameBuffer() override;
        uint8_t* GetAddr() override { return buffer.get(); }
        const uint8_t* GetAddr() const override { return buffer.get(); }

    private:
        std::shared_ptr<Data> pool;
        Block buffer;
        uint64_t generation;
    };

    ThreadsafeFramePool();
    ~ThreadsafeFramePool();

    // Sets the pool up, only while it is not set up (bufferSize 0). size is
    // the bytes of one picture, blockBytes (when larger) what a block holds;
    // at most maxBuffers blocks exist at once, and at most keepFree of them
    // are kept while unused.
    void Init(uint32_t maxBuffers, uint32_t size, CFrameBufferStreamCallback* callback, uint32_t blockBytes = 0,
              uint32_t keepFree = UINT32_MAX);
    // Hands out a buffer of bufferSize bytes (fields 0); false when the pool
    // is not set up or none can be had.
    bool GetFrameBuffer(boost::shared_ptr<CFrameBufferBase>& out);
    // Forgets the set-up and the free blocks; buffers still out are freed
    // when released.
    void Clear();
    uint32_t GetBufferSize() const;
    // Bytes of picture a block holds (at least GetBufferSize).
    uint32_t GetCapacity() const;

private:
    std::shared_ptr<Data> data;
    uint32_t bufferSize = 0;
    uint32_t capacity = 0;
    CFrameBufferStreamCallback* freeCallback = nullptr;
};
