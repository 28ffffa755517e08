// Blocks that hold one encoded frame's bytes, and the pool they come from.
//
// A frame's block is shared by whoever keeps the frame (a stream's ring, a
// reader that pins it) and goes back to its pool when the last of them lets
// it go, so that a stream that takes a block for each frame and gives one
// back for each allocates nothing once warmed up. The pool keeps free
// blocks within a count and a byte budget, by default enough for a group of
// pictures of a 1080p camera (a stream's ring keeps whole groups from a key
// frame on, and lets the oldest group go at once, to be taken again one by
// one over the group's length): a block is the frame's size rounded up to
// 256 bytes (a sound frame of 160 bytes holds no more), above 1 KiB to a
// quarter of the largest power of two below it, so that a stream's frames
// come in a few sizes (from 2 MiB on, whole huge pages, in a mapping of
// its own whose huge pages within the bytes asked for the kernel may back
// with huge pages); a kept block serves a
// frame whose own block would be at least half of it, the smallest kept
// that does. A block given back to a
// full pool takes the place of those kept longest (the pool follows the
// sizes the frames have now, not a stream's few key frames, nor those of a
// while ago); one larger than the whole budget goes back to the heap. All
// pools of the process together keep at most SharedKeptBudget() bytes (one
// pool per stream and per ring: thousands of cameras would otherwise keep
// gigabytes of free blocks): a pool that would pass it lets its own oldest
// blocks go first, and the block itself when that is not enough. The fewest
// blocks kept over a round of takes (as many takes as the pool keeps blocks)
// were taken by none of them: as many of the oldest go back to the heap, so
// that a group longer than the ones after it leaves nothing kept for good.
// Each block
// holds its pool, so the pool lives until its last block is let go.
//
// A pool made by CreateInOrder serves one writer whose frames are let go
// in about the order they were taken (a camera's pictures, dropped from the
// oldest end of its ring): blocks of up to a quarter of a chunk are carved
// one after the other from chunks of 512 KiB the pool maps itself, their
// pages made resident a few at a time as the carving reaches them; a chunk
// is carved again from its start once its last block is let go (one empty
// chunk is kept for the next, others are unmapped). Fit gives back what
// the newest block did not use to the next one, so that a chunk holds the
// frames' bytes, not the room each was given. While rings fill, every
// frame otherwise grew its thread's heap: a page fault for each 4 KiB
// and an mprotect for about one frame in three. Larger blocks are kept
// and served as above; the last one of a huge page or more given back (a
// 4K or 8K camera's key frame) is kept apart, whatever the pool's budget,
// for the next key frame (a fresh mapping of 12 MB was faulted in and
// zeroed for every key frame), and let go when some 500 takes after it
// have not used it.
//
// Threading: a pool may be used, and its blocks let go, from any thread.
#pragma once

#include <boost/shared_ptr.hpp>
#include <boost/smart_ptr/enable_shared_from_this.hpp>

#include <cstddef>
#include <vector>

#include "utils/mutex.h"

namespace utils {

// A frame's bytes as its keepers share them.
using FrameBlock = boost::shared_ptr<const unsigned char[]>;

class FrameBlockPool : public boost::enable_shared_from_this<FrameBlockPool> {
public:
    static boost::shared_ptr<FrameBlockPool> Create(std::size_t keptBlocks = 128,
                                                    std::size_t keptBytes = 2 * 1024 * 1024);
    static boost::shared_ptr<FrameBlockPool> CreateInOrder();
    ~FrameBlockPool();
    FrameBlockPool(const FrameBlockPool&) = delete;
    FrameBlockPool& operator=(const FrameBlockPool&) = delete;

    // A block of at least bytes, to be written before it is shared; empty
    // when there is no memory for it. *capacity (when given) gets its size.
    boost::shared_ptr<unsigned char[]> Take(std::size_t bytes, std::size_t* capacity = nullptr);
    // The size of a block a pool gave (what it holds whatever its frame's
    // size); 0 for a block of another kind.
    static std::size_t Capacity(const FrameBlock& block);
    // The writer is done with the block it took last: the bytes past `used`
    // go to the blocks taken after it, when it was carved from a chunk and
    // is still the newest there (else nothing changes). Capacity stays what
    // Take gave: what a ring counts for it.
    void Fit(const boost::shared_ptr<unsigned char[]>& block, std::size_t used);

    // The free blocks kept now, and their bytes (for tests and logs).
    std::size_t KeptBlocks() const;
    std::size_t KeptBytes() const;

    // The bytes of the free blocks all pools keep now, and the most they may
    // keep together (256 MiB unless set; a smaller budget lets go of nothing
    // kept until the blocks come back).
    static std::size_t SharedKeptBytes();
    static std::size_t SharedKeptBudget();
    static void SetSharedKeptBudget(std::size_t bytes);

private:
    FrameBlockPool(std::size_t keptBlocks, std::size_t keptBytes, bool inOrder);
    struct Return;
    struct Chunk;
    void Give(void* block, std::size_t capacity);
    // A carved block of `capacity` from the current chunk (a new one when it
    // has no room); null without memory for a chunk.
    unsigned char* Carve(std::size_t capacity, Chunk** chunk);
    void GiveCarved(Chunk* chunk);
    void LetIdleGoUnsafe();
    void LetKeyBlockGoUnsafe();
    void AgeKeyBlockUnsafe();

    struct Kept {
        void* block;
        std::size_t capacity;
    };
    const std::size_t keptBlocks_;
    const std::size_t keptBudget_;
    mutable Mutex mutex_;
    std::vector<Kept> kept_;  // in the order they came back
    std::size_t keptBytes_ = 0;
    // The takes of this round, and the fewest blocks kept after any of them.
    std::size_t takes_ = 0;
    std::size_t lowest_ = 0;
    // CreateInOrder's chunks: the one being carved, and an empty one kept.
    const bool inOrder_;
    Chunk* current_ = nullptr;
    Chunk* spare_ = nullptr;
    // Its last key frame's block of a huge page or more, and the takes since
    // it came back.
    Kept keyBlock_{nullptr, 0};
    std::size_t keyBlockAge_ = 0;
};

}  // namespace utils
