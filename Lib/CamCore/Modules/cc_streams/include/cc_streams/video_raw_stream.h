// The buffer of raw pictures of one stream: the pictures of a raw camera
// stream or the decoded pictures of an encoded stream. Readers see the 8
// newest pictures; a reader that falls further behind skips to the oldest
// of them and counts what it skipped. A keeper (a reader whose every picture
// matters: the encoder a recording reads) also finds the pictures it has not
// read yet, which the buffer keeps beyond the 8 for up to kKeepMs and
// kKeepBytes, so that a keeper held up for a moment by a busy machine loses
// nothing. A keeper whose unread pictures are more than 8 and span more
// than kHeldUpMs is held up; while any keeper of any ring of the process
// is, KeepersHeldUp() says so (the converters that may lose pictures then
// leave the processor to it).
// Pictures are held by shared pointer (no byte copies); the buffer carries
// the current picture parameters and a session number that changes with
// them, stamps every stored picture, and is the free-buffer callback of the
// pools that fill it.
//
// Threading: one writer thread; readers on their own threads, each with its
// own Position; every ring, parameter and session access under one recursive
// lock. The new-frame event is posted after the lock is released.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <utils/mutex.h>

#include "cc_streams/frame_buffer.h"
#include "cc_streams/stream_common.h"
#include "cc_streams/stream_dispatcher.h"
#include "cc_streams/stream_params.h"

namespace cc_stream {

class VideoRawStream : public CFrameBufferStreamCallback, public StreamDispatcher {
public:
    using FramePtr = boost::shared_ptr<CFrameBufferBase>;

    struct FrameBuffers {
        FramePtr frame;
        FramePtr processed;  // never empty for a stored entry
    };

    struct MetaData : VideoRawParams {
        int64_t frameTime = 0;
        int64_t writeTime = 0;
    };
    using Meta = MetaData;  // what a reader's parameters callback receives

    // A reader's cursor; fresh = not placed.
    class Position {
    public:
        MetaData GetData() const;
        const FramePtr& GetPicture() const { return picture; }
        // Lets the current picture go back to its pool before the next move.
        void DropPicture() { picture.reset(); }
        // Pictures the position skipped: dropped before it read them.
        uint64_t Skipped() const { return skipped; }

    private:
        friend class VideoRawStream;
        FramePtr picture;
        const void* ring = nullptr;
        uint64_t next = 0;
        uint32_t session = 0;
        uint64_t skipped = 0;
    };

    static constexpr uint32_t kCapacity = 8;
    // What the buffer keeps beyond kCapacity for keepers: pictures written
    // within this span of the newest, and this many bytes in all (about 6 s
    // of a 640x480 RGB24 camera at 25 fps): a recording's encoder on a machine
    // so busy that it gets no turn for a few seconds loses nothing (3 s and
    // 64 MiB lost pictures on two loaded cores).
    static constexpr int64_t kKeepMs = 6000;
    static constexpr uint64_t kKeepBytes = 128u << 20;
    // How far behind, by write times, a keeper is held up.
    static constexpr int64_t kHeldUpMs = 1000;

    VideoRawStream(const boost::shared_ptr<utils::mbus::MsgBus>& dispatcher, const std::string& name,
                   const VideoRawParams& params);
    ~VideoRawStream() override;

    VideoRawParams GetVideoParams() const;
    // True when colour space or size changed (a new session began).
    bool SetVideoParameters(const VideoRawParams& params);
    void ForceUpdateSession();
    uint32_t GetSession() const;
    // frame must not be empty; processed may be.
    void WriteVideoFrame(FramePtr frame, FramePtr processed);
    // A keeper's id (never 0); until its first read it needs no picture.
    uint64_t AddKeeper();
    void RemoveKeeper(uint64_t keeper);
    // Places the position on the oldest picture it may read (a keeper: the
    // oldest held) and reads it. keeper: the reader's id, 0 for none.
    MoveResult Update(Position& position, bool secondPicture, uint64_t keeper = 0);
    MoveResult ReadNextFrame(Position& position, bool secondPicture, uint64_t keeper = 0);
    // Number of pictures held now.
    uint32_t GetFrameCount() const;
    // True while a keeper of some ring of this process is held up: it has
    // more than kCapacity pictures unread, written over more than kHeldUpMs.
    static bool KeepersHeldUp();

    bool FreeBuffer() override;
    void Clear() override;

private:
    void UpdateSession();
    void DropOldest();
    // Drops what no keeper needs beyond the 8 newest, and what is past the
    // keepers' bounds.
    void Trim();
    // The oldest counter a reader may read.
    uint64_t ReadableFrom(uint64_t keeper) const;
    MoveResult ReadNextFrameUnsafe(Position& position, bool secondPicture, uint64_t keeper);
    // Counts the ring's held-up keepers anew, into the process's count too.
    void CountHeldUp();

    // Entry of counter c at slots_[c - first_].
    std::deque<FrameBuffers> slots_;
    uint64_t first_ = 0;
    uint64_t end_ = 0;
    uint64_t heldBytes_ = 0;
    // Keeper id -> the counter of the next picture it reads.
    std::map<uint64_t, uint64_t> keepers_;
    uint64_t nextKeeper_ = 1;
    uint32_t heldUp_ = 0;  // keepers held up, as last counted
    VideoRawParams params_;
    uint32_t session_ = 1;
    mutable utils::ThreadMutex lock_;
};

}  // namespace cc_stream
