// The encoded frames of one stream (video and audio together) waiting for
// their readers: a frame ring bounded by bytes and age, the stream's codec
// parameters with a session number that changes (emptying the ring) whenever
// they change, caller-owned positions that carry the parameters of the frame
// they stand on, and the new-frame signal ("video" and "audio" kinds).
//
// One writing thread per buffer (writes and parameter setters); any number
// of readers, each moving only its own Position. A reader drops its
// LockedReader before it moves a position.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/variant.hpp>

#include <utils/media_circular_buffer.h>
#include <utils/mutex.h>

#include "cc_streams/picture_interval.h"
#include "cc_streams/size.h"
#include "cc_streams/stream_common.h"
#include "cc_streams/stream_dispatcher.h"
#include "cc_streams/stream_params.h"

namespace cc_stream {

struct StreamSessionId {
    uint32_t value = 0;
    friend bool operator==(const StreamSessionId& a, const StreamSessionId& b) { return a.value == b.value; }
    friend bool operator!=(const StreamSessionId& a, const StreamSessionId& b) { return a.value != b.value; }
};

extern const utils::MediaCircularBuffer::Filter kVideoKeyFilter;
extern const utils::MediaCircularBuffer::Filter kVideoFilter;
extern const utils::MediaCircularBuffer::Filter kAudioFilter;

class EncodedStream : public StreamDispatcher {
public:
    template <class T>
    struct DataHolder {
        T data;
        VideoParams video;
        AudioParams audio;
        std::vector<uint8_t> audioSetup;
    };
    using Meta = DataHolder<utils::MediaCircularBuffer::MetaData>;
    // A pinned frame: its bytes, and the block that holds them (kept by
    // whoever sends from them after the pin).
    struct Packet : DataHolder<utils::MediaCircularBuffer::PacketData> {
        utils::FrameBlock block;
    };

    class LockedReader {
    public:
        LockedReader(boost::shared_ptr<utils::MediaCircularBuffer::LockedReader> lock, const Meta& holder)
            : lock_(std::move(lock)), holder_(holder) {}
        bool IsValid() const { return bool(lock_); }
        Packet GetData() const;

    private:
        boost::shared_ptr<utils::MediaCircularBuffer::LockedReader> lock_;
        Meta holder_;
    };

    class Position {
    public:
        Meta GetData() const { return current_; }
        LockedReader Lock() const;
        StreamSessionId GetSession() const { return session_; }
        void SetSession(const StreamSessionId& s) { session_ = s; }
        // The number of the frame it stands on (or stood on, when the frame
        // left the buffer) in the buffer; numbers go on across a reset.
        uint64_t FrameNumber() const { return reader_.GetPosition(); }
        // The video frames the buffer was given before the frame it stands
        // (or stood) on: between two video frames, the difference less one
        // is the video frames written between them (the sound's not counted).
        uint64_t VideoFrameNumber() const { return reader_.GetVideoNumber(); }
        void SetMetaData(const VideoParams& v, const AudioParams& a, const std::vector<uint8_t>& setup);

    private:
        friend class EncodedStream;
        utils::MediaCircularBuffer::Reader reader_;
        Meta current_;
        StreamSessionId session_;
    };

    using Where = boost::variant<utils::BufferOffsetMs, utils::BufferFrameTime, utils::BufferFrameTimeOrEarlier>;

    EncodedStream(const boost::shared_ptr<utils::mbus::MsgBus>& dispatcher, const std::string& name,
                  const utils::MediaCircularBuffer::Limits& limits);
    ~EncodedStream() override;

    // composition: the picture's presentation time less frameTime, in ms;
    // block: the frame's own block, kept instead of a copy.
    bool WriteVideoFrame(const uint8_t* data, size_t size, bool key, int64_t frameTime, int64_t writeTime,
                         int32_t composition = 0, const utils::FrameBlock& block = utils::FrameBlock());
    bool WriteAudioFrame(const uint8_t* data, size_t size, int64_t frameTime, int64_t writeTime);
    void SetVideoStreamParams(int codec);
    void SetVideoStreamResolution(const Size& size);
    // A new session; the ring is emptied unless the stream had no sound yet
    // (its frames held are then pictures, kept in the new session).
    void SetAudioStreamParams(const AudioParams& params, const std::vector<uint8_t>& setupData);
    VideoParams GetVideoParams() const;
    AudioParams GetAudioParams() const;
    // The camera's picture interval as the times of the video frames written
    // measure it (picture_interval.h); 0 before two came. Measured before a
    // frame is stored: a reader of a frame finds its step in it. Any thread.
    int64_t PictureIntervalMs() const { return intervalMs_.load(std::memory_order_relaxed); }
    void UpdateSession();
    void ForceUpdateSession();
    void ResetBuffer();
    void SetBufferLimit(unsigned seconds);
    unsigned GetBufferLimit() const { return buffer_->GetTimeLimit(); }
    // The age limit never goes under seconds from now on, whatever its
    // writer sets (a pre-recording read from this buffer needs it).
    void SetBufferLimitFloor(unsigned seconds);
    uint64_t GetBufferByteLimit() const { return buffer_->GetBytesCapacity(); }
    uint64_t GetBufferFrameCap() const { return buffer_->GetFrameCap(); }
    uint64_t GetBufferByteCeiling() const { return buffer_->GetBytesCeiling(); }

    MoveResult Update(Position& position, const Where& where, const utils::MediaCircularBuffer::Filter& filter);
    MoveResult ReadNextFrame(Position& position, const utils::MediaCircularBuffer::Filter& filter);
    void FillFrameMetadata(Position& position, const utils::MediaCircularBuffer::MetaData& meta);
    void FillResidualMetadata(Position& position, const utils::MediaCircularBuffer::MetaData& meta);
    StreamSessionId GetSession() const;
    // The session the pictures held go on in: it changes with the session
    // except at the stream's first sound, which keeps the pictures.
    StreamSessionId GetPictureSession() const;

private:
    MoveResult Placed(Position& position);

    boost::shared_ptr<utils::MediaCircularBuffer> buffer_;
    std::mutex limitLock_;  // the age limit and its floor
    unsigned limitFloor_ = 0;
    // Written by the video's writer, and reset with the buffer by whichever
    // source's thread changes the stream's parameters (a camera's sound may
    // come on a thread of its own).
    std::atomic<int64_t> lastKeyFrameTime_{0};
    PictureInterval interval_;  // the video's writer only
    std::atomic<int64_t> intervalMs_{0};
    mutable utils::ThreadMutex lock_;
    StreamSessionId session_;
    StreamSessionId pictureSession_;
    VideoParams video_;
    AudioParams audio_;
    std::vector<uint8_t> audioSetup_;
    // A change of picture size keeps the frames of the old size that readers
    // have not taken yet (a record keeps every frame across it): each
    // session from its first frame's number on, with its picture size; the
    // frames before the oldest are of the session and size in `before`.
    // Emptied with the buffer. Under lock_.
    struct Resized {
        uint64_t firstFrame = 0;
        StreamSessionId session;
        int32_t width = 0, height = 0;
    };
    std::vector<Resized> resized_;
    Resized before_;
    // The session and picture size of the frame numbered n. Under lock_.
    Resized SessionOf(uint64_t n) const;
};

// Write time of the newest sound frame of stream; INT64_MIN when it holds
// none (or there is no stream).
int64_t NewestAudioWriteTime(EncodedStream* stream);

}  // namespace cc_stream
