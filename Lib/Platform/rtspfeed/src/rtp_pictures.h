// The H.264 and H.265 pictures of a live session, out of the camera's RTP
// (interleaved on the RTSP connection, or over UDP), read by the library
// itself instead of libavformat's demuxer: the one place where the camera's
// packets become pictures. Each access unit is written once, from its
// packets' bytes as they come into a block of its own, which goes on as it
// is (no packet, parser or copy of the demuxer's in between), as soon as its
// last packet came. The connection's buffer holds a read's worth of packets,
// never a whole picture: the block is taken at the size the last pictures
// of its kind had, and grows (its bytes moved once) when the picture passes
// it. After the picture's bytes its block holds the table of its NAL units
// (flv/unit_table.h), so that the FLV writer need not search it for them.
// The blocks come one after the other from chunks the session's pool
// maps (the stream's ring lets them go in the order they came), and a
// picture's block gives what it and its table did not use to the next.
// The packets of the other channels (the sound, its RTCP) are handed
// out as they come; the video's receiver reports go back to the camera as
// the demuxer sends them for the streams it reads.
//
// The rules (RFC 3550 for the order, RFC 6184 and RFC 7798 for the units):
//
// | what comes                                   | what it is                                              |
// |----------------------------------------------|---------------------------------------------------------|
// | the sequence number expected next            | walked at once, in place                                |
// | one up to kReorderPackets ahead of it        | held (copied) until those before it come               |
// | the missing one, while held ones wait        | walked, then the held ones that follow it              |
// | kReorderPackets held past a missing one, or  | the missing ones are lost: the held ones are walked,   |
// | it missing for kReorderWaitMs, or the end    | with a gap before them (and the one that came after    |
// |                                              | them, where it does not follow them)                   |
// | up to kMisorder behind the one expected      | passed over: a packet again, or late after its loss    |
// | kDropout or more ahead, or kMisorder behind  | held alone; the next packet after it makes it the new  |
// |                                              | sequence (a gap), any other passes it over             |
// | a packet of another SSRC                     | a new sequence and clock (the source selector's word)  |
// | another RTP time than the open picture's     | the picture ended before it                            |
// | the marker bit, no fragmented unit open, a   | the picture's end: handed on at once                   |
// | slice in the picture                         |                                                        |
// | the marker bit within a fragmented unit, or  | a hint only: the picture goes on                       |
// | before any slice                             |                                                        |
// | the picture's RTP time after its marker      | passed over, counted: the picture again (it begins an  |
// |                                              | access unit); more of its slices: the camera's markers |
// |                                              | come early, its pictures end at the next RTP time from |
// |                                              | then on; anything else (filler) ends nothing           |
// | a gap within a picture, or before the end    | the picture is dropped: packets are missing            |
// | of one that did not end at its marker        |                                                        |
// | a picture after a gap                        | whole only when its first unit begins an access unit;  |
// |                                              | the pictures lost whole in the gap are counted by the  |
// |                                              | RTP times on both sides (the camera's frame step)      |
// | a fragment without its start; a fragmented   | the picture is dropped: a unit lacks its first (last)  |
// | unit another unit cuts                       | packet                                                 |
// | a unit holding 00 00 01                      | the picture is dropped: Annex B would cut it there     |
// | an H.265 header with temporal id 0           | the picture is dropped: the header is invalid          |
// | an H.265 unit of a layer above the base      | left out, counted                                      |
// | an H.265 unit in an H.264 stream             | left out, counted                                      |
//
// A picture larger than the limit's size is taken if the limit grows for it
// (the listener says), one larger than the cap is dropped as soon as it is
// known to be larger, and its packets are passed over as they come, however
// long it goes on. A picture that is not whole (the rules above, a payload
// that cannot be read, no picture in it at all, no end within the session's
// time-out while other packets come, the camera's goodbye or the session's
// end before its end) is dropped too, its packets passed over. Each picture
// the camera sent (each RTP time) is told once: handed on, or dropped with
// its reason when that is known; a sequence jump with nothing missing
// around it loses nothing.
//
// Threading: none; the session's reader thread owns it and the
// InterleavedSession it reads. The listener is called on that thread,
// from within Take.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <utils/frame_block.h>

#include "frame_limit.h"
#include "interleaved_session.h"
#include "rtp_video.h"

namespace rtspfeed {

// What the SDP says of a picture stream read here.
struct PictureStream {
    VideoCodec codec = VideoCodec::kH264;
    std::vector<uint8_t> sets;  // its parameter sets, as Annex B units
    int clockRate = 0;
    int channel = -1;  // its RTP channel on the connection
};

// Whether the session's video is read here (*stream then says what it is):
// the session's only picture stream, H.264 in packetization mode 0 or 1 or
// H.265 without decoding order numbers.
bool FindPictureStream(const InterleavedSession& session, PictureStream* stream);

// Picture size and reordering depth the parameter sets declare (0 where
// they say nothing).
void PictureOfSets(VideoCodec codec, const std::vector<uint8_t>& sets, unsigned* width, unsigned* height,
                   int* depth);

class RtpPictures {
public:
    // The order of the video's packets (the table above).
    static constexpr int kReorderPackets = 128;
    static constexpr long long kReorderWaitMs = 500;
    static constexpr int kMisorder = 100;
    static constexpr int kDropout = 3000;

    // What the reader tells its session of the camera's frames it loses.
    class Listener {
    public:
        virtual void Dropped(uint64_t frames, const char* why) = 0;
        // The picture just told as dropped was a key frame, or one the
        // pictures after it may be built on (pictures lost in a gap too):
        // they wait for the next key frame.
        virtual void KeyDropped(const char* why) = 0;
        // NAL units left out of a picture that is kept.
        virtual void SkippedUnits(uint64_t units, const char* why) = 0;
        // A picture of `bytes` (a key frame when `key`) larger than the
        // limit's size: true when the limit grew to take it (it is taken),
        // false when it is dropped, told as dropped.
        virtual bool Oversized(size_t bytes, bool key) = 0;

    protected:
        ~Listener() = default;
    };

    // limit: the largest picture taken, in bytes (the session's; it
    // outlives the reader). activity gets the
    // monotonic time (ms) whenever a picture ends, more of one is waited
    // for or a packet of a dropped one comes. timeoutMs: the longest a
    // picture may wait for its end.
    RtpPictures(InterleavedSession& session, const PictureStream& stream, const FrameLimit& limit, int timeoutMs,
                std::atomic<long long>& activity, Listener& listener);
    RtpPictures(const RtpPictures&) = delete;
    RtpPictures& operator=(const RtpPictures&) = delete;

    struct Taken {
        enum Kind { kPicture, kPacket };
        Kind kind = kPicture;
        // A picture: its bytes, in its block; what its units say; its RTP time.
        utils::FrameBlock block;
        uint8_t* data = nullptr;
        size_t size = 0;
        UnitFacts facts;
        uint32_t time = 0;
        // A packet of another channel, in the connection's buffer (ours to
        // edit) until the next Take.
        int channel = -1;
        uint8_t* packet = nullptr;
        size_t packetSize = 0;
    };
    // The next picture or packet of another channel set up: 0, or an
    // AVERROR when the connection failed, the owner stopped waiting or the
    // camera said goodbye (AVERROR(ECONNRESET): a valid RTCP BYE naming the
    // video's source; a picture it cuts is dropped). RTCP of the video that
    // does not parse is passed over and counted in the session's skipped
    // packets. Throws only what the listener throws.
    int Take(Taken* out);
    // The picture being written is given up (its callback failed).
    void Abandon();
    // The session ended within a picture (its connection lost or timed
    // out): the picture is dropped and counted with `why`.
    void Cut(const char* why);
    // A picture's presentation time, in ms of the stream (its first picture
    // asked for is at 0).
    int64_t ShownMs(uint32_t time);

private:
    // Receiver reports of the video, as the demuxer sends them for the
    // streams it reads: every few seconds, naming the camera's sender and
    // what came of its packets.
    class ReceiverReports {
    public:
        void Saw(const RtpHeader& h);
        void Send(InterleavedSession& session, long long nowMs);

    private:
        static constexpr long long kIntervalMs = 5000;
        static constexpr uint32_t kOwnSsrc = 0x6b6f7276;
        bool started_ = false;
        uint32_t ssrc_ = 0;
        uint16_t base_ = 0, highest_ = 0;
        uint32_t cycles_ = 0;
        uint64_t received_ = 0;
        int64_t expectedPrior_ = 0;
        uint64_t receivedPrior_ = 0;
        long long lastMs_ = 0;
    };

    // The access unit being written.
    struct Unit {
        bool open = false;
        bool dropped = false;  // too large or not whole: its packets are passed over
        // Passed the cap: its size (the payloads passed over) is told when it ends.
        bool oversized = false;
        bool key = false;  // what its packets said so far: a key frame
        uint32_t time = 0;
        bool gapBefore = false;  // packets were lost before its first one
        // The pictures lost whole in that gap, by the RTP times on both
        // sides of it; -1 when the times cannot say.
        int64_t lostBefore = 0;
        bool lostCounted = false;
        bool gap = false;  // packets were lost within it, or before its end
        long long startMs = 0;   // when its first packet came
        // Its bytes: the block, with room for the SDP's sets before them;
        // at..end, what is left of it. No block while none could be had.
        boost::shared_ptr<unsigned char[]> block;
        uint8_t* at = nullptr;
        uint8_t* end = nullptr;
        bool noMemory = false;
        size_t size = 0;  // what its packets hand out (a start code before each NAL unit)
        bool fragment = false;
        UnitFacts facts;
    };

    // What WalkPayload hands out of the unit being written goes to its block.
    struct BlockOut {
        RtpPictures& self;
        void Start(const uint8_t* header, size_t n) {
            static const uint8_t kStartCode[4] = {0, 0, 0, 1};
            self.places_.Start(self.unit_.size);
            Put(kStartCode, 4);
            Add(header, n);
        }
        void Add(const uint8_t* bytes, size_t n) {
            self.places_.Look(bytes, n);
            Put(bytes, n);
        }
        void Put(const uint8_t* bytes, size_t n) {
            Unit& u = self.unit_;
            u.size += n;
            if (n > size_t(u.end - u.at) && !self.Room(n)) return;
            std::memcpy(u.at, bytes, n);
            u.at += n;
        }
    };
    // Room in the unit's block for n more bytes: a block is taken, or a
    // larger one for what it holds; false past the cap or without memory.
    bool Room(size_t n);
    // A unit begins with the packet of header h (gap: packets were lost before it).
    void Begin(const RtpHeader& h, bool gap);
    // The video packet h, in the camera's order (gap: packets were lost
    // before it): true with a picture it ended in *out (h is walked again
    // at the next Take).
    bool Walk(const RtpHeader& h, bool gap, Taken* out);
    // A packet of the picture that ended at its marker, with its RTP time.
    void AfterEnd(const RtpHeader& h);
    // Where a video packet that came goes (the table above): true when it
    // is walked now, in place; false when it was held, or passed over.
    bool Order(const RtpHeader& h, const uint8_t* data, size_t size, long long nowMs, bool* gap);
    // The pictures lost whole before one of RTP time `time` after a gap,
    // by the camera's frame step; -1 when the times cannot say.
    int64_t LostBefore(uint32_t time) const;
    // The held packets go to ready_, in order, gaps before those after a missing one.
    void Release();
    // The next copied packet to walk, in *h (its bytes in current_).
    bool NextReady(RtpHeader* h, bool* gap);
    // The unit is dropped as not whole (why), its packets passed over.
    void GiveUp(const char* why, bool needed);
    // The unit being written passed the cap: its packets are passed over.
    void PassOver();
    // A unit is told, when it is known (whole when why is null, else
    // dropped as not whole): the drop, or a gap in the sequence before it
    // (gapBefore), is told once; so is the wait for a key frame after a
    // gap, or after a picture dropped that others may be built on (`needed`).
    void Count(const char* why, bool needed);
    // Ends the unit being written: true with the picture in *out.
    bool Finish(Taken* out);
    // What follows each packet taken: a receiver report when one is due.
    void AfterPacket();
    // The size of the block a unit's first bytes get: of the recent
    // pictures of its kind (with parameter sets or a key frame, or not).
    size_t FirstBlock() const;

    InterleavedSession& session_;
    const PictureStream stream_;
    const FrameLimit& limit_;
    const int timeoutMs_;
    std::atomic<long long>& activity_;
    Listener& listener_;
    const boost::shared_ptr<utils::FrameBlockPool> pool_;
    RtpClock clock_;
    Unit unit_;
    ReceiverReports reports_;
    bool afterPacket_ = false;  // a packet was taken and AfterPacket is due
    // The sizes of the recent pictures with parameter sets or a key frame
    // ([1]) and of the others ([0]): the largest, falling off by an eighth a picture.
    size_t recent_[2] = {0, 0};
    // The video's order: once a packet came, the next sequence number
    // expected and its source; packets held ahead of it (a slot a sequence
    // number, modulo kReorderPackets), since when one is missing; a packet
    // far from it, which the next may confirm; the copies to walk next, in
    // order, the one being walked in current_.
    bool sequenced_ = false;
    uint16_t expected_ = 0;
    uint32_t ssrc_ = 0;
    struct Held {
        bool present = false;
        uint16_t seq = 0;
        std::vector<uint8_t> bytes;
    };
    std::vector<Held> held_;
    size_t heldCount_ = 0;
    long long missingSinceMs_ = 0;
    bool farHeld_ = false;
    uint16_t farSeq_ = 0;
    std::vector<uint8_t> far_;
    struct Ready {
        std::vector<uint8_t> bytes;
        bool gap;
    };
    std::deque<Ready> ready_;
    std::vector<uint8_t> current_;
    // The packet that ended the unit before it, walked again at the next
    // Take, with the gap before it.
    bool pendingVideo_ = false;
    RtpHeader pendingHeader_;
    bool pendingGap_ = false;
    // An error of the session's, once the packets held are walked.
    int pendingErr_ = 0;
    bool goodbye_ = false;  // that error is the camera's goodbye
    // The RTP time of the last unit begun (timed_: one was), the camera's
    // frame step (the last step between pictures in sequence) and whether
    // its pictures come out of RTP time order (B-frames).
    bool timed_ = false;
    uint32_t lastTime_ = 0;
    int64_t step_ = 0;
    bool reordered_ = false;
    // The last unit ended at its marker: packets of its time that follow
    // are passed over (afterEnd_: one came; afterEndAgain_: the first began
    // an access unit, the picture again). markerTrusted_: no packet of a
    // picture's slices came after its marker.
    bool endedAtMarker_ = false;
    bool afterEnd_ = false;
    bool afterEndAgain_ = false;
    bool markerTrusted_ = true;
    bool lastNotWhole_ = false;  // the last unit begun was dropped as not whole
    // The NAL units of the picture being written, and its table.
    UnitPlaces places_;
    std::vector<annexb::Unit> table_;
    // The SDP's parameter sets as units, when a search finds them so: a key
    // frame that gets them has a table then.
    std::vector<annexb::Unit> setUnits_;
    bool setsPlain_ = false;
    int ended_ = 0;              // the camera said goodbye: the result of every Take from now on
};

}  // namespace rtspfeed
