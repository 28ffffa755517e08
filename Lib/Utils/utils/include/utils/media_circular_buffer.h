// The frame ring of one live stream: the most recent encoded frames within a
// byte limit and a time limit.
//
// Threads: one writer (Write*Frame), any number of reader threads, and a
// control thread for Clear/UpdateTimeLimit. A Reader is a cursor owned by one
// thread; a LockedReader pins one frame's bytes while it lives. Each frame's
// bytes are one shared block: the ring drops frames at its limits whether or
// not they are pinned, and a pin keeps its own block alive until it goes. So
// a reader that holds a frame never stalls the writer; it only loses its
// place (its next step answers Lost) and its frames, nobody else's.
#pragma once

#include <boost/circular_buffer.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <utility>
#include <vector>

#include "utils/frame_block.h"
#include "utils/mutex.h"

namespace utils {

struct BufferFrameTime {
    explicit BufferFrameTime(std::int64_t v = 0) : value(v) {}
    std::int64_t value;
};

struct BufferOffsetMs {
    explicit BufferOffsetMs(std::uint32_t v = 0) : value(v) {}
    std::uint32_t value;
};

// A frame time: the newest frame at or before it.
struct BufferFrameTimeOrEarlier {
    explicit BufferFrameTimeOrEarlier(std::int64_t v = 0) : value(v) {}
    std::int64_t value;
};

std::ostream& operator<<(std::ostream& os, const BufferFrameTime& t);
std::ostream& operator<<(std::ostream& os, const BufferFrameTimeOrEarlier& t);
std::ostream& operator<<(std::ostream& os, const BufferOffsetMs& t);

namespace detail {
class McbBlockPool;
}

class MediaCircularBuffer {
public:
    struct Limits {
        std::uint64_t hard;  // bytes the frames' blocks hold
        std::uint32_t soft;  // seconds back from the newest frame
        // The largest frame the ring takes; above hard, the byte limit
        // grows for such frames (see WriteVideoFrame). 0: hard, no growth.
        std::uint64_t frameCap = 0;
    };

    struct MetaData {
        enum Type : int { kVideo = 0, kAudio = 1 };

        MetaData() : size(0), key(false), frameTime(0), writeTime(0), type(kVideo) {}
        MetaData(Type t, std::uint64_t s, std::int64_t ft, bool k, std::int64_t wt)
            : size(s), key(k), frameTime(ft), writeTime(wt), type(t) {}

        std::uint64_t size;
        bool key;
        std::int64_t frameTime;
        std::int64_t writeTime;
        Type type;
        // Video: the picture's presentation time less frameTime (its
        // decoding time), in ms; not 0 only for pictures shown out of
        // decoding order (B-frames).
        std::int32_t composition = 0;
    };

    struct PacketData : MetaData {
        PacketData() : data(nullptr) {}
        PacketData(const unsigned char* d, Type t, std::uint64_t s, std::int64_t ft, bool k, std::int64_t wt)
            : MetaData(t, s, ft, k, wt), data(d) {}
        const unsigned char* data;
    };

    class Filter {
    public:
        Filter() : hasType_(false), type_(MetaData::kVideo), hasKey_(false), key_(false) {}
        Filter& SetFrameType(MetaData::Type t) {
            hasType_ = true;
            type_ = t;
            return *this;
        }
        Filter& SetKeyFrame(bool k) {
            hasKey_ = true;
            key_ = k;
            return *this;
        }
        bool operator()(const MetaData& m) const {
            if (hasType_ && m.type != type_) return false;
            if (hasKey_ && m.key != key_) return false;
            return true;
        }

    private:
        bool hasType_;
        MetaData::Type type_;
        bool hasKey_;
        bool key_;
    };

    enum NextResult { Lost = 0, Ready = 1, NoFrame = 2 };

    class LockedReader;

    // A cursor over the ring. Carries metadata only, never a pointer into the
    // bytes; copy it freely, use each copy from one thread.
    class Reader {
    public:
        Reader() : valid_(false), position_(0), video_(0) {}

        bool IsValid() const { return valid_; }
        std::uint64_t GetPosition() const { return position_; }
        // The video frames the ring was given before the frame it stands on
        // (or stood on, when the frame left the ring); numbers go on across
        // Clear. Between two video frames, the difference less one is the
        // video frames written between them, held still or not.
        std::uint64_t GetVideoNumber() const { return video_; }
        NextResult Next();
        NextResult Next(const Filter& filter);
        const MetaData& GetData() const { return meta_; }
        // Pins the frame at the reader's position; null when the reader is
        // invalid, the ring is gone or the frame was removed.
        boost::shared_ptr<LockedReader> Lock() const;

    private:
        friend class MediaCircularBuffer;
        bool valid_;
        std::uint64_t position_;
        std::uint64_t video_;
        MetaData meta_;
        boost::weak_ptr<MediaCircularBuffer> ring_;
    };

    // One pin on one frame: its bytes stay at data() and unchanged while this
    // lives, even after the ring has dropped the frame.
    class LockedReader {
        struct Key {};

    public:
        LockedReader(Key, std::uint64_t position, const PacketData& packet,
                     const boost::shared_ptr<const unsigned char[]>& bytes)
            : position_(position), packet_(packet), bytes_(bytes) {}
        LockedReader(const LockedReader&) = delete;
        LockedReader& operator=(const LockedReader&) = delete;

        std::uint64_t GetPosition() const { return position_; }
        const PacketData& GetPacket() const { return packet_; }
        const unsigned char* data() const { return packet_.data; }
        std::uint64_t size() const { return packet_.size; }
        // The block data() lies in: whoever holds it keeps the bytes.
        const FrameBlock& Block() const { return bytes_; }

    private:
        friend class MediaCircularBuffer;
        std::uint64_t position_;
        PacketData packet_;
        boost::shared_ptr<const unsigned char[]> bytes_;
    };

    static boost::shared_ptr<MediaCircularBuffer> Create(const Limits& limits);
    ~MediaCircularBuffer();
    MediaCircularBuffer(const MediaCircularBuffer&) = delete;
    MediaCircularBuffer& operator=(const MediaCircularBuffer&) = delete;

    // writeTime 0 means now (monotonic clock). False when the frame is not
    // stored: larger than the frame cap, or no memory for it. Never waits
    // for readers. With a frame cap, the room for a frame is never made
    // from the frames of the newest key frame on (where the readers that
    // follow the stream stand): the byte limit grows instead, as far as
    // those frames need, up to hard plus twice the frame cap, while the
    // growth of all rings together stays within GrowthBudget(). Once every
    // frame whose group needed more than hard has left the ring, the limit
    // comes back to hard. A ring that holds no video key frame never grows.
    // A frame
    // whose bytes were written into a block of their own (data .. data +
    // size lies in block, which nobody writes again) is kept in that block
    // without a copy.
    bool WriteVideoFrame(const void* data, std::uint64_t size, std::int64_t frameTime, bool key,
                         std::int64_t writeTime = 0, std::int32_t composition = 0,
                         const FrameBlock& block = FrameBlock());
    bool WriteAudioFrame(const void* data, std::uint64_t size, std::int64_t frameTime, std::int64_t writeTime = 0);

    void UpdateTimeLimit(unsigned seconds);
    unsigned GetTimeLimit() const;

    Reader GetReaderByFrameTime(const BufferFrameTime& t, const Filter& filter = Filter());
    Reader GetReaderByRelativeTime(const BufferOffsetMs& offset, const Filter& filter = Filter());
    // The newest frame the filter takes whose frame time is at or before t;
    // without one, the oldest it takes.
    Reader GetReaderByFrameTimeOrEarlier(const BufferFrameTimeOrEarlier& t, const Filter& filter = Filter());

    // Drops every frame; frame numbers go on. Pinned bytes stay with their pins.
    void Clear();

    // Snapshot figures, for logs and tests.
    std::size_t GetFrameCount() const;
    std::uint64_t GetBytes() const;          // bytes the frames' blocks hold
    std::uint64_t GetBytesCapacity() const;  // the byte limit, grown or not
    std::uint64_t GetFrameCap() const { return frameCap_; }
    std::uint64_t GetBytesCeiling() const { return ceiling_; }  // the most the byte limit grows to
    std::uint64_t GetBasePosition() const;

    // What all rings of the process have grown beyond their byte limits now,
    // the most they may grow together (512 MiB unless set), and how many
    // times a ring was refused growth for that bound (each refusal is logged,
    // the first of a ring and then at every power of ten). A refused frame is
    // still stored: the oldest frames make room for it, the newest group's too.
    static std::uint64_t GrownBytes();
    static std::uint64_t GrowthBudget();
    static void SetGrowthBudget(std::uint64_t bytes);
    static std::uint64_t GrowthRefusals();

private:
    struct Entry {
        PacketData packet;
        boost::shared_ptr<const unsigned char[]> bytes;
        std::uint64_t held;  // what its block holds, counted against the byte limit
        std::uint64_t video;  // video frames written before it
    };
    typedef boost::circular_buffer<Entry> Index;

    explicit MediaCircularBuffer(const Limits& limits);

    bool WriteFrameImpl(MetaData::Type type, const void* data, std::uint64_t size, std::int64_t frameTime,
                        bool key, std::int64_t writeTime, std::int32_t composition, const FrameBlock& block);
    void FreeByTimeUnsafe(std::int64_t threshold);
    void ResizeForUnsafe(std::uint64_t held);
    void SetLimitUnsafe(std::uint64_t limit);
    void PopUnsafe(std::size_t count);

    Reader MakeReader(std::size_t index);
    bool FindByFilterBidirect(std::size_t split, const Filter& filter, std::size_t* found) const;
    NextResult ReaderNext(Reader* reader, const Filter* filter);
    boost::shared_ptr<LockedReader> ReaderLock(const Reader& reader);

    boost::weak_ptr<MediaCircularBuffer> self_;
    std::uint32_t timeLimitMs_;
    // Written under indexMutex_, read by the figures without it; grows up
    // to ceiling_.
    std::atomic<std::uint64_t> maxBytes_;
    const std::uint64_t baseBytes_;  // the byte limit before any growth
    const std::uint64_t frameCap_;
    const std::uint64_t ceiling_;
    // Under indexMutex_: the newest video key frame's position (when the
    // ring holds it) and what its frames hold from it on; the newest frame
    // whose group needed more than the base, whose leaving lets the limit
    // come down;
    // the refusals of this ring for the process-wide bound.
    bool hasKey_ = false;
    std::uint64_t groupStart_ = 0;
    std::uint64_t groupBytes_ = 0;
    std::uint64_t grownUntil_ = 0;
    std::uint64_t refusals_ = 0;
    std::uint64_t bytes_;
    Index index_;
    std::uint64_t base_;
    std::uint64_t videoWritten_;  // under writeMutex_
    // The number one past the newest frame (base_ + index_.size()), written
    // under indexMutex_ after each write; a reader at the newest frame learns
    // that nothing is new from it without taking the lock.
    std::atomic<std::uint64_t> end_;
    mutable ThreadMutex writeMutex_;
    mutable Mutex indexMutex_;
    // Blocks dropped by a write, released after the index lock (writer only).
    std::vector<boost::shared_ptr<const unsigned char[]> > dropped_;
    boost::shared_ptr<detail::McbBlockPool> pool_;  // the pins
    boost::shared_ptr<FrameBlockPool> frames_;      // the copies
};

}  // namespace utils
