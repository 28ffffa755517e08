// One camera stream, packed once, for every live FLV viewer of it.
//
// A LiveSource runs one media reader for all "/flv/live" requests that ask
// the same thing of the same camera stream (stream, codecs, sizes, zoom,
// transcoding; live start only), from the newest key frame the stream holds
// while it is connected (MediaHooks::liveRingMs). It turns each frame into
// FLV tags once, into an immutable packet that every viewer shares
// (FanoutPacket: the tags' headers, the picture's bytes left in the camera
// stream's block), and hands the packet to each viewer. A viewer keeps its
// own start (FLV header, metadata, first key frame), its own time base and
// key-frame count, and a bounded queue of packets that it writes straight
// to its socket, without blocking, when the socket takes them at once (the
// writes of one pass over the viewers together, in one io_uring
// submission), and otherwise with asynchronous socket writes on the HTTP
// server's I/O thread (TLS viewers always so). The source never waits for a
// viewer: a viewer whose queue overflows loses frames up to the next key
// frame, alone. It
// keeps the packets from its latest video key frame on: a viewer that joins
// while the stream is connected gets them at once, so that it starts without
// waiting for the next key frame (a camera's may be seconds away).
//
// Threads: the reader's task thread packs and distributes (or, while it
// waits, the thread that wrote the frame into the camera's stream); a timer
// thread of the source checks first-frame deadlines, flushes batched writes when no
// frame comes to flush them, and ends the viewers of a reader that stopped by
// itself. It sleeps until the earliest time a viewer names (NextTick), or
// until a viewer joins or leaves or the reader stops, so that it does not
// wake while frames flow to started viewers whose writes are not batched
// (batched ones it looks at once a write interval). A packet that comes while
// no viewer's batched write is due is held by the source and handed to the
// viewers in the pass that writes it (the timer's, mostly), so that each
// viewer is visited once a write; so is one that comes once the timer is
// due. Batched writes fall on multiples of the interval on the monotonic
// clock, whenever a viewer joined, so that one pass writes all of them. The completions of asynchronous
// writes run on the I/O thread. The source calls
// its viewers under its own lock, except Rejoin, which takes another source;
// a viewer that has returned from Leave is never called again.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <cc_http/request_video.h>
#include <cc_http/session.h>
#include <cc_streams/converter_info.h>
#include <cc_streams/stream_params.h>
#include <utils/frame_block.h>
#include <utils/log_limit.h>

#include "cc_http_media/media_hooks.h"
#include "cc_http_media/view_skips.h"

class FLVStreamWriter;
struct Metadata;

namespace utils {
class AsyncTimerCtl;
}

namespace cc_http_backend {

using MediaHooksPtr = std::shared_ptr<const MediaHooks>;

// Makes vector elements without a value: a packet's buffer is written by the
// packer before anyone reads it, so it is never zeroed first.
template <class T>
struct UnsetAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UnsetAllocator<U>;
    };
    UnsetAllocator() = default;
    template <class U>
    UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible<U>::value) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// One frame as FLV tags, on the source's timeline. The picture's own bytes
// stay in the camera stream's block (held here), which every viewer and the
// group a joining viewer starts from share with the stream's ring: bytes
// holds the tags' headers, the NAL units' lengths and the small units, and
// each slice a piece of the block that goes between them.
struct FanoutPacket {
    struct Tag {
        uint32_t offset = 0;  // where its header begins in bytes
        uint32_t size = 0;    // header, body and the PreviousTagSize behind it, slices with them
        uint32_t time = 0;    // ms on the source's timeline
        uint8_t type = 0;     // 8 audio, 9 video
        bool config = false;  // decoder configuration: AVC/HEVC record or AAC header
        uint32_t firstSlice = 0;  // its slices, in order
        uint32_t slices = 0;
    };
    struct Slice {
        uint32_t at = 0;  // it goes before bytes[at]
        const uint8_t* data = nullptr;
        uint32_t size = 0;
    };
    std::vector<uint8_t, UnsetAllocator<uint8_t>> bytes;
    std::vector<Tag> tags;
    std::vector<Slice> slices;
    utils::FrameBlock block;  // holds what the slices point at
    uint64_t sliced = 0;      // the slices' bytes
    // The bytes the tags hold together.
    uint64_t Size() const { return bytes.size() + sliced; }
    // put(data, size) for each piece of tag t from byte `from` of it on, in order.
    template <class Put>
    void Pieces(const Tag& t, uint32_t from, Put&& put) const {
        uint32_t at = t.offset;
        uint32_t left = t.size;
        auto piece = [&](const uint8_t* data, uint32_t n) {
            const uint32_t skip = std::min(from, n);
            from -= skip;
            left -= n;
            if (n > skip)
                put(data + skip, size_t(n - skip));
        };
        for (uint32_t k = t.firstSlice; k < t.firstSlice + t.slices; ++k) {
            const Slice& s = slices[k];
            piece(bytes.data() + at, s.at - at);
            at = s.at;
            piece(s.data, s.size);
        }
        piece(bytes.data() + at, left);
    }
    int64_t time = 0;  // frame time, ms
    int64_t written = 0;  // monotonic ms the frame reached the server; 0 not known
    int32_t mediaType = 0;
    bool key = false;
    uint32_t width = 0;
    uint32_t height = 0;
    // Rises by one with each packet of the source: the packets it holds for
    // the next pass are consecutive.
    uint64_t seq = 0;
    // Generations of the decoder configurations in force after this packet.
    uint32_t videoConfig = 0;
    uint32_t audioConfig = 0;
};
using FanoutPacketPtr = std::shared_ptr<const FanoutPacket>;

// What viewers read of their source while it calls them.
struct FanoutState {
    FLVStreamWriter* tagWriter = nullptr;  // header and script tags of the viewers
    const REQUEST_VIDEO_EX* request = nullptr;
    int flvVideo = -1;  // FLV codec numbers, -1 none
    int flvAudio = -1;
    // The configuration tags in force, whole, on the source's timeline.
    const std::vector<uint8_t>* videoConfig = nullptr;
    const std::vector<uint8_t>* audioConfig = nullptr;
    int64_t now = 0;  // monotonic ms
    int64_t writeIntervalMs = 0;  // batched writes for a large audience; 0 none
    // The most a viewer's queue holds before it drops up to the next key
    // frame: MediaHooks::liveQueueBytes, or more for a camera with large key
    // frames; 0: liveQueueBytes.
    uint64_t queueBytes = 0;
    // A viewer that queues a packet without writing it lowers this to when
    // the queue is due (monotonic ms), so that the source's timer looks then.
    int64_t* flushDue = nullptr;
    // Every viewer lowers this to the earliest time a packet that comes
    // would make it write (monotonic ms; now when at once).
    int64_t* writeDue = nullptr;
    // More packets follow in the same call: the viewer queues this one and
    // writes with the last.
    bool more = false;
};

class LiveViewer {
public:
    // ReaderEnded: the reader stopped by itself (the camera's stream was
    // removed, or a worker behind it failed).
    enum class End { VideoChanged, AudioChanged, ReaderEnded };

    virtual ~LiveViewer() = default;
    // False: the viewer is done and leaves the source.
    virtual bool OnPacket(const FanoutPacketPtr& packet, const FanoutState& state) = 0;
    // OnPacket for each of n packets in order, the more of state set for all
    // but the last (that one has state's own); false as soon as the viewer is
    // done. A viewer may take them all under one lock.
    virtual bool OnPackets(const FanoutPacketPtr* packets, size_t n, const FanoutState& state) {
        FanoutState each = state;
        for (size_t k = 0; k < n; ++k) {
            each.more = state.more || k + 1 < n;
            if (!OnPacket(packets[k], each))
                return false;
        }
        return true;
    }
    // Starts bringing what the next call reads into the cache (a hint, no
    // lock taken): the source asks it of the next viewer of a pass while it
    // calls this one.
    virtual void Prefetch() const {}
    virtual bool OnTick(int64_t now, int64_t writeIntervalMs) = 0;
    // When the viewer next needs OnTick if no packet comes (monotonic ms;
    // INT64_MAX: not before something changes), asked after OnTick. By
    // default at the source's regular tick.
    virtual int64_t NextTick(int64_t now, int64_t writeIntervalMs) {
        (void)writeIntervalMs;
        return now + kTickMs;
    }
    static constexpr int64_t kTickMs = 50;
    // OnTick, then NextTick into next when the viewer stays, and into
    // writeDue what FanoutState::writeDue says after a packet: the source's
    // tick asks all of every viewer, and a viewer may answer them at once.
    virtual bool OnTickNext(int64_t now, int64_t writeIntervalMs, int64_t& next, int64_t& writeDue) {
        if (!OnTick(now, writeIntervalMs))
            return false;
        next = NextTick(now, writeIntervalMs);
        writeDue = now;  // not known: packets are handed on as they come
        return true;
    }
    // OnPackets (when n > 0), then OnTickNext with state's now and write
    // interval, in one visit: the tick of a source that goes on, which hands
    // on what it held.
    virtual bool OnPacketsTickNext(const FanoutPacketPtr* packets, size_t n, const FanoutState& state,
                                   int64_t& next, int64_t& writeDue) {
        return (n == 0 || OnPackets(packets, n, state)) &&
               OnTickNext(state.now, state.writeIntervalMs, next, writeDue);
    }
    // After FanoutSends::Flush: what the socket took of the write the viewer
    // added, as TrySendChunksNow returns it.
    virtual void OnSent(long sent) { (void)sent; }
    // The source ends. True: the viewer has not started and wants a new
    // source (Rejoin is called after the source has let it go).
    virtual bool OnSourceEnded(End why, const MediaMeta& meta) = 0;
    virtual void Rejoin() = 0;

private:
    friend class LiveSource;
    // The newest packet (its seq) the viewer had from its source's group
    // when it joined: the held packets up to it are not handed on to it
    // again (the source's, under its lock).
    uint64_t seenSeq_ = 0;
};

// The direct writes of one pass over a source's viewers, made together at
// its end (TrySendChunksNowMany: one submission for all their sockets). Made
// on the stack of the thread that calls the viewers, under the source's lock,
// and flushed before that lock is let go.
class FanoutSends {
public:
    // expected: how many viewers may add a write (room is made for them at once).
    explicit FanoutSends(size_t expected);
    ~FanoutSends();
    FanoutSends(const FanoutSends&) = delete;
    FanoutSends& operator=(const FanoutSends&) = delete;
    // The pass running on this thread, or null (a viewer then writes alone).
    static FanoutSends* Current();
    // ranges stay valid, and viewer waits, until its OnSent.
    void Add(LiveViewer* viewer, http_backend::HttpSession& session,
             const std::vector<http_backend::HttpSession::Bytes>& ranges);
    // Room for the ranges of one write of the pass and the framing bytes
    // they point at, valid until that viewer's OnSent has returned. The
    // thread keeps the rooms, and the next group of the pass fills them
    // again: a viewer's write is built in memory still in the cache, not in
    // its own, which the pass reaches once a write interval.
    struct Room {
        std::vector<http_backend::HttpSession::Bytes> ranges;
        std::vector<uint8_t, UnsetAllocator<uint8_t>> bytes;
        bool Holds(const void* data) const {
            const uint8_t* p = static_cast<const uint8_t*>(data);
            return p >= bytes.data() && p < bytes.data() + bytes.size();
        }
    };
    Room& TakeRoom();
    // Ends the pass, writes what was added and tells each viewer.
    void Flush();
    // Between two viewers of the pass: writes what was added once there is
    // a group of it, while those viewers' state is still in the cache.
    void FlushFull();

private:
    void WriteAdded();
    std::vector<http_backend::DirectSend> sends_;
    std::vector<LiveViewer*> viewers_;
    FanoutSends* outer_;
    size_t firstRoom_;  // of the thread's rooms, the first this pass uses
    bool open_ = true;
};

// What the viewers of one source have asked for; equal requests share.
struct LiveSourceRequest {
    MediaHooksPtr hooks;
    REQUEST_VIDEO_EX request;
    cc_stream::ConverterInfo info;
    bool transcodeVideo = false;
    bool transcodeAudio = false;
    bool debug = false;
    std::string name;  // of the reader
};

class LiveSource : public MediaReaderConsumer, public std::enable_shared_from_this<LiveSource> {
public:
    // The source for the request with viewer added to it: a running one, or
    // a new one whose reader has started. Null when no reader starts.
    static std::shared_ptr<LiveSource> Join(const LiveSourceRequest& request, LiveViewer* viewer);
    // After Leave has returned the source no longer calls viewer. Without
    // `wait` it does not wait for a call in progress (one that asks viewer to
    // rejoin, outside the lock): no later call comes, but that one may still
    // be running.
    void Leave(LiveViewer* viewer, bool wait = true);
    // Cancels the reader and waits for it: never on the reader's thread.
    ~LiveSource() override;

    static size_t SourceCount();
    size_t ViewerCount();

    // Reader callbacks.
    bool ContinueAfterParamsChanged(const MediaMeta& meta) override;
    bool CheckFrame(const MediaMeta& meta) override;
    bool PackFrame(const MediaPacket& packet) override;
    bool SendFrame() override;
    // Packing and handing on to the viewers' queues never waits: the
    // camera's own thread may do it as it writes a frame. Not for a
    // transcoded stream, whose writer is a converter.
    bool HandsOnWithoutWaiting() const override { return !req_.transcodeVideo && !req_.transcodeAudio; }
    void OnPicturesLeftOut(uint64_t count, const std::string& why) override { CountUncarried(count, why); }

    explicit LiveSource(const LiveSourceRequest& request, std::string key);

private:
    // fromBuffer: a live start may begin with what the stream holds.
    bool Start(bool fromBuffer);
    // The pause until the next tick, in ms.
    unsigned Tick();
    void WakeTimerLocked();
    // From the reader's task, last: its run has ended.
    void OnReaderStopped();
    // Unregisters; the viewers learn why; those not started join anew.
    void End(LiveViewer::End why, const MediaMeta& meta);
    void StopLocked();
    // Keeps p in the group a joining viewer starts with.
    void KeepInGroupLocked(const FanoutPacketPtr& p);
    // Hands the held packets, then p (if any), to every viewer, in one pass.
    void DeliverLocked(const FanoutPacketPtr& p, int64_t now, int64_t* flushDue);
    // How many of the held packets (the first ones) v had from the group it
    // started with.
    size_t HeldSeenLocked(const LiveViewer& v) const {
        if (held_.empty() || held_.front()->seq > v.seenSeq_)
            return 0;
        return size_t(std::min<uint64_t>(v.seenSeq_ - held_.front()->seq + 1, held_.size()));
    }
    bool ParseFakeKeyFrame(const MediaPacket& packet);
    // Video frames the viewers do not get: the view's own count.
    void CountUncarried(uint64_t count, const std::string& why) { skips_.Count(count, why); }
    void CreateWriter();
    FanoutState StateLocked(int64_t now);
    int64_t WriteIntervalLocked() const;
    uint64_t QueueBytesLocked() const;

    LiveSourceRequest req_;
    const std::string key_;
    ViewSkips skips_;  // said when the view ends
    std::mutex mutex_;
    std::vector<LiveViewer*> viewers_;
    // Let go by End and still to be called to rejoin, outside the lock; the
    // one being called; Leave waits until that call has returned.
    std::vector<LiveViewer*> rejoining_;
    LiveViewer* calling_ = nullptr;
    std::condition_variable called_;
    bool ended_ = false;
    bool stopped_ = false;
    bool readerStopped_ = false;  // the reader's run has ended
    std::unique_ptr<MediaReader> reader_;
    boost::shared_ptr<utils::AsyncTimerCtl> timer_;
    // When the timer looks next (monotonic ms), as its last tick said.
    int64_t timerDue_ = 0;

    // Reader thread only (and the viewers, under mutex_, while called).
    std::unique_ptr<FLVStreamWriter> writer_;
    std::unique_ptr<FLVStreamWriter> tagWriter_;
    int flvVideo_ = -1;
    int flvAudio_ = -1;
    cc_stream::VideoParams videoParams_;
    cc_stream::AudioParams audioParams_;
    std::vector<uint8_t> videoConfig_;
    std::vector<uint8_t> audioConfig_;
    uint32_t videoConfigGen_ = 0;
    uint32_t audioConfigGen_ = 0;
    uint64_t packed_ = 0;  // the seq of the newest packet packed
    // A picture too large for FLV was left out: the pictures after it are
    // too, up to the next key frame.
    bool skipToKey_ = false;
    utils::LogLimit tooLargeLog_;
    FanoutPacketPtr pending_;  // packed by PackFrame, handed out by SendFrame
    // The packets from the latest video key frame on, for viewers that join
    // (under mutex_); emptied when they pass the viewers' queue limit.
    std::vector<FanoutPacketPtr> group_;
    uint64_t groupBytes_ = 0;
    // Packets that came while no viewer's batched write was due (before
    // writeDue_, as the viewers said in the last pass): handed on in the
    // next pass, at the tick that writes them or with the next packet that
    // is due, so that the viewers are visited once a write and not once a
    // packet, by one thread (under mutex_).
    std::vector<FanoutPacketPtr> held_;
    int64_t writeDue_ = 0;
    uint64_t largestKey_ = 0;  // bytes of the largest video key frame packed (under mutex_)
    uint64_t lastSeq_ = 0;     // of the newest packet handed on or held (under mutex_)

    // Packets whose last viewer let them go, kept with their buffers for the
    // next frames; a packet released after the source has gone is freed.
    struct PacketPool {
        std::mutex lock;
        std::vector<std::unique_ptr<FanoutPacket>> free;
    };
    std::shared_ptr<FanoutPacket> NewPacket();
    std::shared_ptr<PacketPool> pool_ = std::make_shared<PacketPool>();
};

}  // namespace cc_http_backend
