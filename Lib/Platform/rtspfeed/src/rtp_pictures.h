// The H.264 and H.265 pictures of a live session whose RTP comes
// interleaved on the RTSP connection, read by the library itself instead of
// libavformat's demuxer. Each access unit is written once, from its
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
// A picture larger than the limit's size is taken if the limit grows for it
// (the listener says), one larger than the cap is dropped as soon as it is
// known to be larger, and its packets are passed over as they come, however
// long it goes on. A picture that is not whole
// is dropped too, its packets passed over: a NAL unit without its first or
// last fragment, a gap in its sequence numbers, a payload that cannot be
// read, no picture in it at all (filler only), no end within the
// session's time-out while other packets come, the camera's goodbye
// (RTCP BYE) or the session's end before its end. Each drop is told to the
// listener once, with its reason, when it is known; so is a gap in the
// sequence numbers between pictures (pictures lost on the way), unless a
// picture beside it was dropped as not whole, which the gap explains.
//
// Threading: none; the session's reader thread owns it and the
// InterleavedSession it reads. The listener is called on that thread,
// from within Take.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
// interleaved on the connection, the session's only picture stream, H.264
// in packetization mode 0 or 1 or H.265 without decoding order numbers.
bool FindPictureStream(const InterleavedSession& session, PictureStream* stream);

// Picture size and reordering depth the parameter sets declare (0 where
// they say nothing).
void PictureOfSets(VideoCodec codec, const std::vector<uint8_t>& sets, unsigned* width, unsigned* height,
                   int* depth);

class RtpPictures {
public:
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
        bool gapBefore = false;  // its first packet does not follow the last unit's
        bool gap = false;        // its own sequence numbers skip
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
    // A unit begins with the packet of header h.
    void Begin(const RtpHeader& h);
    // The unit is dropped as not whole (why), its packets passed over.
    void GiveUp(const char* why, bool needed);
    // The unit being written passed the cap: its packets are passed over.
    void PassOver();
    // A unit is told, when it is known (whole when why is null, else
    // dropped as not whole): the drop, or a gap in the sequence before it
    // (gapBefore), is told once; so is the wait for a key frame after a
    // gap, or after a picture dropped that others may be built on (`needed`).
    void Count(bool gapBefore, const char* why, bool needed);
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
    // A packet that ended the unit before it: the next Take goes on with it.
    InterleavedBuffer::Item pending_;
    bool afterPacket_ = false;  // a packet was taken and AfterPacket is due
    // The sizes of the recent pictures with parameter sets or a key frame
    // ([1]) and of the others ([0]): the largest, falling off by an eighth a picture.
    size_t recent_[2] = {0, 0};
    // The sequence number of the last video packet taken, once one was.
    bool sequenced_ = false;
    uint16_t lastSeq_ = 0;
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
