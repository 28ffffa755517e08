// The H.264 and H.265 pictures of a live session whose RTP comes
// interleaved on the RTSP connection, read by the library itself instead of
// libavformat's demuxer. Each access unit is measured in what the
// connection's buffer holds and written once, from the packets' bytes into
// a block of its own, which goes on as it is (no packet, parser or copy of
// the demuxer's in between), as soon as its last packet came. The packets
// of the other channels (the sound, its RTCP) are handed out as they come;
// the video's receiver reports go back to the camera as the demuxer sends
// them for the streams it reads.
//
// The buffer grows, from its first size, to hold the largest picture
// measured (the limit's cap, with its packets' headers) and no more: a
// picture larger than the limit's size is taken if the limit grows for it
// (the listener says), one larger than the cap is dropped as soon as it is
// known to be larger, and its packets are passed over as they come, however
// long it goes on. A picture that is not whole
// is dropped too, its packets passed over: a NAL unit without its first or
// last fragment, a gap in its sequence numbers, a payload that cannot be
// read, no picture in it at all (filler only), no end within the
// session's time-out while other packets come, or the camera's goodbye
// (RTCP BYE) before its end. Each drop is told to the
// listener once, with its reason; so is a gap in the sequence numbers
// between pictures (pictures lost on the way), unless a picture beside it
// was dropped as not whole, which the gap explains.
//
// Threading: none; the session's reader thread owns it and the
// InterleavedSession it reads. The listener is called on that thread,
// from within Take.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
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
        // Too large to be measured in the buffer: its size (the payloads
        // passed over) is told when it ends.
        bool oversized = false;
        bool key = false;  // what its packets measured said: a key frame
        uint32_t time = 0;
        boost::shared_ptr<unsigned char[]> block;
        WriteOut out{nullptr};
        size_t size = 0;
        bool fragment = false;
        UnitFacts facts;
    };

    // What the packets of an access unit held in the buffer say of it.
    struct Measured {
        bool complete = false;  // its end came (its marker, or the next unit's first packet)
        size_t size = 0;        // its bytes once written, with room for the SDP's sets before a key frame
        UnitFacts facts;
        bool open = false;  // its last NAL unit's last fragment did not come
        bool gap = false;   // its sequence numbers skip
        bool cut = false;   // the camera's goodbye came before its end
    };
    // Measures the access unit that begins with packet `it` (header h) in
    // what the connection's buffer holds.
    Measured Measure(const InterleavedBuffer::Item& it, const RtpHeader& h) const;
    // Begins the unit whose first packet is `it` (again: taken before, its
    // end still to come): 0 when it is open (to be written, or passed
    // over from `it` on), kNeedMore when its end is still to come (the
    // connection was read further, `it` is to be taken again), kMore when
    // `it` is passed over and the rest of the unit is to be, or an AVERROR.
    static constexpr int kNeedMore = 1, kMore = 2;
    int Begin(const InterleavedBuffer::Item& it, const RtpHeader& h, bool again);
    // A unit begins (whole when why is null, else dropped as not whole):
    // the drop, or a gap in the sequence before it, is told once; so is
    // the wait for a key frame after a gap, or after a picture dropped that
    // others may be built on (`needed`).
    void Count(const RtpHeader& first, const char* why, bool needed);
    // Ends the unit being written: true with the picture in *out.
    bool Finish(Taken* out);
    // What follows each packet taken: a receiver report when one is due.
    void AfterPacket();

    InterleavedSession& session_;
    const PictureStream stream_;
    const FrameLimit& limit_;
    const size_t most_;  // room for the largest picture measured, with its packets' headers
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
    bool again_ = false;        // the next packet taken is one taken before, to be measured again
    long long waitingSince_ = 0;  // when the unit being measured first lacked its end
    // The sequence number of the last video packet taken, once one was.
    bool sequenced_ = false;
    uint16_t lastSeq_ = 0;
    bool lastNotWhole_ = false;  // the last unit begun was dropped as not whole
    int ended_ = 0;              // the camera said goodbye: the result of every Take from now on
};

}  // namespace rtspfeed
