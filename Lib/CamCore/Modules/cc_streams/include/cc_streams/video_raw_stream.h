// The buffer of raw pictures of one stream: the pictures of a raw camera
// stream or the decoded pictures of an encoded stream. It holds the 8 newest
// pictures by shared pointer (no byte copies), carries the current picture
// parameters and a session number that changes with them, stamps every
// stored picture, and is the free-buffer callback of the pools that fill it.
//
// Threading: one writer thread; readers on their own threads, each with its
// own Position; every ring, parameter and session access under one recursive
// lock. The new-frame event is posted after the lock is released.
#pragma once

#include <cstdint>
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

    private:
        friend class VideoRawStream;
        FramePtr picture;
        const void* ring = nullptr;
        uint64_t next = 0;
        uint32_t session = 0;
    };

    static constexpr uint32_t kCapacity = 8;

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
    // Places the position on the oldest held picture and reads it.
    MoveResult Update(Position& position, bool secondPicture);
    MoveResult ReadNextFrame(Position& position, bool secondPicture);
    // Number of pictures held now.
    uint32_t GetFrameCount() const;

    bool FreeBuffer() override;
    void Clear() override;

private:
    void UpdateSession();
    void DropOldest();
    MoveResult ReadNextFrameUnsafe(Position& position, bool secondPicture);

    std::vector<FrameBuffers> slots_;
    uint64_t first_ = 0;
    uint64_t end_ = 0;
    VideoRawParams params_;
    uint32_t session_ = 1;
    mutable utils::ThreadMutex lock_;
};

}  // namespace cc_stream
