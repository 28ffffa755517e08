// A live RTSP session, our own client: DESCRIBE, SETUP of each picture and
// sound medium, PLAY, the keep-alive, TEARDOWN. The packets go to
// libavformat's SDP demuxer through a custom AVIOContext (ReadPacket), read
// in bulk: with RTP interleaved on the TCP connection one recv takes
// whatever the socket holds and every complete packet in it is handed out
// before the socket is asked again; over UDP one recvmmsg takes every
// datagram a medium's socket holds. Readiness is waited for once per burst,
// not per packet.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <utils/http_auth.h>
#include <utils/http_request.h>
#include <utils/time.h>

#include "interleaved.h"
#include "source_selector.h"

namespace rtspfeed {

struct RtspReply {
    int status = 0;
    utils::HttpResponse head;
    std::string body;
    std::string Header(const char* name) const;
};

// The SDP's picture and sound media, with the control URL of each and what
// its first payload type's rtpmap and fmtp lines say.
struct SdpMedia {
    std::string type;      // "video" or "audio"
    std::string payload;   // its first payload type
    std::string control;   // absolute
    std::string encoding;  // the rtpmap's name ("H264"), as written
    int clockRate = 0;     // the rtpmap's clock rate, 0 without one
    std::string format;    // the fmtp line's parameters, as written
};

// The media of `sdp` that are set up (its first video and its first sound,
// each over RTP), control URLs made absolute against `base`; the SDP text
// libavformat is given (the session part and those media only) and the URL
// of the session as a whole. A description costs what its media in use
// cost: sections past the kMaxSdpMedia-th are not read, and *leftOut (when
// given) says what was not set up ("498 video media, 1 application medium
// and more than 32 media unread"), empty when nothing was.
constexpr size_t kMaxSdpMedia = 32;
std::vector<SdpMedia> ParseSdpMedia(const std::string& sdp, const std::string& base, std::string* kept,
                                    std::string* aggregate, std::string* leftOut = nullptr);

// The value of parameter `name` (lower case) of a list "a=1;b=2" (an SDP
// fmtp line, a Transport header), trimmed; empty without it.
std::string ParameterValue(const std::string& list, const std::string& name);

// What a PLAY answer's RTP-Info header ("url=...;seq=1;rtptime=2,url=...")
// says of the first packet of the medium whose control URL is `control`:
// the entry of that URL (absolute, or relative to the session's), or with
// `only` (one medium set up) its one entry whatever URL it names.
SourceSelector::PlayInfo PlayInfoFor(const std::string& rtpInfo, const std::string& control, bool only);

class InterleavedSession {
public:
    // `interrupted` is asked while waiting: true ends the wait (the owner's
    // stop or its time-out). `timeoutMs` bounds the connect.
    InterleavedSession(std::function<bool()> interrupted, int timeoutMs);
    ~InterleavedSession();
    InterleavedSession(const InterleavedSession&) = delete;
    InterleavedSession& operator=(const InterleavedSession&) = delete;

    // Not an error: the SDP has media libavformat's demuxer could not tell
    // apart on one input (two with one payload type); the caller plays the
    // URL through the RTSP demuxer instead.
    static constexpr int kUseDemuxer = 1;

    // Plays `url` (credentials in its user information). 0 with the SDP for
    // the demuxer; a redirect to another host or port stops with *redirect
    // set; otherwise an RTSP status (400, 401, 403, 404, 500) or an AVERROR.
    // `udp`: RTP over UDP, else interleaved on the connection.
    int Open(const std::string& url, bool udp, std::string* sdp, std::string* redirect);
    // What the camera's description held that Open left out (ParseSdpMedia);
    // empty when nothing was.
    const std::string& MediaLeftOut() const { return leftOut_; }
    // While it plays, every message of the camera's on the connection (a
    // keep-alive's answer) sets *heard to the monotonic time while the
    // camera's silence is within its own pace: three of its picture
    // intervals (the median of the last kSteps steps between their
    // arrivals), at most kLongestQuietMs, or that from its first picture to
    // its second; never before its first video packet. A camera that has
    // sent nothing for half of `timeoutMs` is asked with a keep-alive, so
    // one of a picture every few seconds that sends no RTCP keeps its
    // session, one of 25 a second that stops ends it after `timeoutMs` as
    // before, and one that is gone answers nothing. Reader's thread.
    static constexpr long long kLongestQuietMs = 180000;
    static constexpr int kSteps = 5;
    void ReportHeardTo(std::atomic<long long>* heard) { heard_ = heard; }

    // The AVIOContext's callbacks: one RTP or RTCP packet per read; the
    // demuxer's receiver reports go back on their medium's RTCP channel.
    // Over UDP, once the camera closed its connection, what its UDP sockets
    // still hold is read before the reads end (AVERROR_EOF).
    int ReadPacket(uint8_t* out, int size);
    int WritePacket(const uint8_t* data, int size);

    // Over UDP, once the streams are known: when the camera's sockets are
    // empty after a video packet with the marker (the picture is whole, its
    // packets in sequence), ReadPacket answers kPictureEnded once instead of
    // waiting. The demuxer's parser, which otherwise keeps a picture until
    // the next one begins, then hands it on; the parser it starts again
    // gives its first picture no time. The owner clears the input's error
    // state after each such answer (TakePictureEnded) and times that
    // picture by RtpTimeAfterEnded. After a gap in the video's sequence no
    // picture is ended until the demuxer has handed on what it held for
    // the missing packets: once they are kMissingWaitMs late, ReadPacket
    // answers AVERROR(EAGAIN) once, which makes it go on without them.
    // Reader's thread.
    static const int kPictureEnded;
    void EndPicturesAtMarker() { endAtMarker_ = true; }
    // While the demuxer probes the streams (quietMs > 0; 0 ends it): once
    // the sockets stayed empty for quietMs after a whole picture, that
    // picture is ended so, and every read after it answers kPictureEnded,
    // which ends the probe: a camera of a picture every few seconds is not
    // probed for several of its pictures, held meanwhile. A faster camera
    // is probed as it was.
    void EndProbeWhenQuiet(long long quietMs) {
        probeQuietMs_ = quietMs;
        probeEnded_ = false;
    }
    // How many pictures kPictureEnded ended.
    uint64_t PicturesEnded() const { return picturesEnded_; }
    bool TakePictureEnded() {
        const bool ended = pictureEndedSent_;
        pictureEndedSent_ = false;
        return ended;
    }
    // The RTP time of the picture the last kPictureEnded ended, and that of
    // the first video packet after it (false before one came).
    uint32_t EndedRtpTime() const { return endedTime_; }
    // The RTP time of the first video packet handed out (false before one
    // was): the demuxer times its video from it, until the sender's reports
    // say how its streams' clocks lie.
    bool FirstVideoRtpTime(uint32_t* time) const {
        if (videoSeq_) *time = firstVideoTime_;
        return videoSeq_;
    }
    bool RtpTimeAfterEnded(uint32_t* time) const {
        if (afterEndedKnown_) *time = afterEndedTime_;
        return afterEndedKnown_;
    }
    // The media set up, in the SDP's order, with the RTP channel of each
    // (interleaved; UDP: 2i); the video's channel, -1 without video.
    const std::vector<SdpMedia>& Media() const { return media_; }
    const std::vector<int>& RtpChannels() const { return rtpChannels_; }
    int VideoChannel() const { return videoChannel_; }
    bool Udp() const { return udp_; }

    // Reading in place, for a reader of the packets: the next packet of the
    // connection, messages passed over (over UDP the next datagram of the
    // camera's, on the channel of its socket, as ReadPacket hands it out).
    // Its bytes stay valid until the next TakePacket that has to read. 0,
    // or an AVERROR when the connection failed or the owner stopped waiting.
    int TakePacket(InterleavedBuffer::Item* out);
    // A TakePacket that would still wait at `deadlineMs` (monotonic; 0:
    // none) answers AVERROR(EAGAIN) then: a reader that holds packets for a
    // missing one gives up on it.
    void WaitUntil(long long deadlineMs) { waitDeadlineMs_ = deadlineMs; }
    // When (monotonic ms) the last RTP or RTCP packet came; 0 before one did.
    long long LastMediaMs() const { return lastMedia_; }
    // Whether the next TakePacket has something read to hand out (a packet,
    // a message, or bytes that cannot be either) before it waits.
    bool HoldsMore() const {
        if (udp_) return batchAt_ < batchCount_ || !ready_.empty();
        size_t at = buf_.Cursor();
        return buf_.Look(&at).kind != InterleavedBuffer::kNone;
    }

    // Gaps in the sequence numbers of the video's RTP packets since the
    // last call (packets lost on the way, or dropped by a full socket
    // buffer); each damages or loses at least one frame.
    uint64_t TakeVideoGaps() {
        const uint64_t n = videoGaps_;
        videoGaps_ = 0;
        return n;
    }
    // Each such gap, oldest first (the last kMostGaps kept), for a reader
    // that hands on pictures read later than the packets: the RTP times of
    // the video packets before and after it, whether the picture before it
    // lacked its end (its last packets went in the gap) and whether the
    // packet after it does not begin a picture (the first ones of its
    // picture went in it). TakeVideoGaps counts each damaged picture; a gap
    // that damaged none lost a picture at least, and counts one.
    struct VideoGap {
        uint32_t before = 0, after = 0;
        bool endLost = false, startLost = false;
    };
    static constexpr size_t kMostGaps = 64;
    std::deque<VideoGap>& VideoGaps() { return gaps_; }

    // Packets passed over since the last call: on an interleaved channel
    // no SETUP named, RTP or RTCP that does not parse (empty ones
    // included), and datagrams not the camera's (the last such sender in
    // *foreign, "address:port"): from another address, RTP that the
    // medium's SourceSelector does not take (held RTP counts once it is
    // judged), or RTCP of another source from a port the camera does not
    // send from.
    struct Skipped {
        uint64_t unknownChannel = 0;
        uint64_t badRtp = 0;
        uint64_t badRtcp = 0;
        uint64_t otherSender = 0;
        bool Any() const { return unknownChannel || badRtp || badRtcp || otherSender; }
    };
    Skipped TakeSkipped(std::string* foreign = nullptr) {
        const Skipped s = skipped_;
        skipped_ = Skipped();
        if (foreign) foreign->swap(foreignSender_);
        foreignSender_.clear();
        return s;
    }
    // The camera's datagrams of a medium (UDP) came from a port they did
    // not come from before, since the last call: one text per change,
    // "video RTP from 10.0.0.5:40002, was port 40000".
    std::vector<std::string> TakeSourceMoves() {
        std::vector<std::string> moves;
        moves.swap(sourceMoves_);
        return moves;
    }
    // The session ends: RTP still held for a source on probation is
    // foreign (TakeSkipped counts it).
    void AbandonHeld();
    // Over UDP, whether datagrams came and none was the camera's: the
    // words for the cause of a session that ended without any ("every
    // datagram that came was another sender's ..."); empty otherwise.
    std::string OnlyForeignCause() const;
    // Whether `channel` is the RTP or RTCP channel of a medium set up.
    bool KnownChannel(int channel) const;
    // The RTCP packet of `channel` (the odd one of a pair) as the demuxer
    // is to get it, in place (rtcp.h, KeepForDemuxer and ReadableByDemuxer,
    // which may grow it up to `capacity`): the size left, 0 when nothing
    // is; one that does not parse is counted.
    size_t RtcpForDemuxer(int channel, uint8_t* data, size_t size, size_t capacity);
    // The SSRC the camera's RTP on `rtpChannel` names, false before a packet came.
    bool SsrcOf(int rtpChannel, uint32_t* ssrc) const;
    // Whether a BYE of the camera's video source was passed on (by
    // RtcpForDemuxer) while a picture was open, its last packet still to
    // come, and no video packet came after it: the demuxer, which ends the
    // stream on it, hands on the part it holds as if it were whole. Taking
    // clears it.
    bool CutByGoodbye() const { return cutByGoodbye_; }
    bool TakeCutByGoodbye() {
        const bool cut = cutByGoodbye_;
        cutByGoodbye_ = false;
        return cut;
    }
    void CountBadRtcp() { ++skipped_.badRtcp; }
    void CountBadRtp() { ++skipped_.badRtp; }

private:
    // A medium's RTP and RTCP sockets (UDP), and where its RTCP goes.
    struct UdpPair {
        int fd[2] = {-1, -1};
        bool drained[2] = {true, true};
        sockaddr_storage rtcpPeer{};
        socklen_t rtcpPeerSize = 0;
        // Where the camera sends from: its address (its RTSP peer's, or the
        // source its SETUP answer names), the RTP and RTCP ports of that
        // answer (0: not given), and the port its RTCP last came from (0:
        // none yet; its RTP's is the selector's). Cameras, and the NAT in
        // front of them, send from other ports than they say, and change them.
        sockaddr_storage source{};
        uint16_t sourcePort[2] = {0, 0};
        uint16_t learnedRtcpPort = 0;
        // Which of the RTP from that address is the camera's (its rules are
        // the selector's), made from the SETUP answer; the datagrams of
        // sources on probation wait here until they are judged.
        std::unique_ptr<SourceSelector> selector;
        struct Held {
            int candidate;
            std::vector<uint8_t> bytes;
            sockaddr_storage from;
        };
        std::deque<Held> held;
    };
    // What datagram `data` (`size` bytes, -1: cut short) of channel
    // `channel`'s socket is: the camera's (from its address, RTP its
    // selector takes, or RTCP of its source or from a port it sends from),
    // held (RTP of a source on probation: *candidate) or foreign (counted
    // and noted). RTP held before and now judged the camera's waits in
    // ready_, ahead of this one.
    enum Fate { kCamera, kForeign, kHeld };
    Fate Judge(int channel, const sockaddr_storage& from, socklen_t fromSize, const uint8_t* data, int size,
               int* candidate);
    // What the selector of pairs_[i] settled: held datagrams to ready_ or counted foreign; its notes logged.
    void Settle(size_t i, const sockaddr_storage& from);
    void CountForeign(const sockaddr_storage& from);
    int BindPair(UdpPair* pair, int* port);
    // Whether a packet of the connection is one to read: on a channel set
    // up, not empty; one that is not is counted (once, however often the
    // buffer hands it out).
    bool Passable(const InterleavedBuffer::Item& it);
    // The next datagram of the camera's (ReadPacket's, TakePacket's), at
    // most `size` bytes: *data points at it where it lies (its batch slot,
    // or readyOut_), valid until the next call. Its size, or an AVERROR.
    int NextDatagram(int size, uint8_t** data);
    // Answers and requests of the server on the connection while RTP comes over UDP.
    int DrainControl();
    int Connect(const std::string& host, const std::string& port);
    int Request(const std::string& method, const std::string& url, const std::string& headers, RtspReply* reply);
    int Send(const std::string& text);
    // Reads until the buffer holds a new item, or the socket has ended.
    int Fill();
    void KeepAlive();
    // A request of the playing session that waits for no answer.
    std::string SessionRequest(const std::string& method);
    std::string Credentials(const std::string& method, const std::string& url) const;

    std::function<bool()> interrupted_;
    int timeoutMs_;
    int fd_ = -1;
    bool drained_ = true;  // the last read took all the socket held: the next one waits
    bool controlEnded_ = false;  // over UDP, the camera closed the connection
    // Batches read after that, and how many at most (a full socket's worth).
    int batchesAfterEnd_ = 0;
    static constexpr int kMostBatchesAfterEnd = 256;
    InterleavedBuffer buf_;
    int cseq_ = 0;
    std::string userInfo_;
    std::vector<utils::AuthChallenge> challenge_;  // the one answered, empty before a 401
    std::string session_;
    std::string url_;  // without credentials; once described, the session's aggregate control
    bool getParameter_ = false;
    long long sessionTimeoutMs_ = 60000;
    long long lastRequest_ = 0;
    long long lastHeard_ = 0;  // the last packet or message of the camera's, while it plays
    long long lastMedia_ = 0;  // its last RTP or RTCP packet; 0: none yet
    long long pictureArrived_ = 0;  // when the latest picture's first packet came
    long long steps_[kSteps] = {};  // between the arrivals of the last pictures
    int stepCount_ = 0, nextStep_ = 0;
    // How long after its last packet the camera's answers keep its session.
    long long QuietMs() const;
    std::atomic<long long>* heard_ = nullptr;
    // A message of the camera's came on the connection.
    void Heard();
    bool playing_ = false;
    std::map<int, uint32_t> ssrcOfChannel_;  // RTP channels, as their packets name their sender
    // The packets of RTP channel `channel` pass here: the sender and, for
    // the video, the sequence.
    void Arrived(int channel, const uint8_t* packet, size_t size);
    int videoChannel_ = -1;  // the video's RTP channel (UDP: 2i for pairs_[i])
    bool videoSeq_ = false;  // a video packet came: highestSeq_ holds its number
    uint16_t highestSeq_ = 0;
    bool videoOpen_ = false;     // the latest video packet had no marker: its picture goes on
    bool pictureGap_ = false;    // a packet of the latest picture came out of sequence
    bool pictureWhole_ = false;  // the latest video packet ended a picture that had no gap
    // When (monotonic ms) the first video packet after the latest gap was
    // handed out (0: none since the demuxer was last made to give up
    // waiting). The demuxer holds every packet after a gap, for the missing
    // one, until it gives up: a picture ended meanwhile is not the one its
    // parser hands on, nor timed by the RTP time ended.
    long long heldSince_ = 0;
    // How long the demuxer waits for a packet missing in the sequence (its
    // own default) before ReadPacket's EAGAIN makes it go on without it.
    static constexpr long long kMissingWaitMs = 100;
    bool endAtMarker_ = false;
    uint64_t picturesEnded_ = 0;
    long long probeQuietMs_ = 0;  // EndProbeWhenQuiet's
    bool probeEnded_ = false;
    bool pictureEndedSent_ = false;
    uint32_t videoTime_ = 0;      // the RTP time of the latest video packet
    uint32_t firstVideoTime_ = 0;  // that of the first
    uint32_t endedTime_ = 0;      // that of the picture the last kPictureEnded ended
    uint32_t afterEndedTime_ = 0;  // that of the first video packet after it
    bool awaitingAfterEnded_ = false, afterEndedKnown_ = false;
    bool cutByGoodbye_ = false;  // see TakeCutByGoodbye
    bool videoGoodbye_ = false;  // the last RTCP packet read was a BYE of the camera's video
    std::vector<uint8_t> goodbye_;  // that BYE (UDP), held until the video's RTP socket is read
    uint64_t videoGaps_ = 0;
    std::deque<VideoGap> gaps_;
    int videoCodec_ = 0;  // what the video's first packet of a picture looks like: 0 any, 264, 265
    Skipped skipped_;
    std::string foreignSender_;
    std::vector<std::string> sourceMoves_;  // see TakeSourceMoves
    std::vector<int> rtpChannels_;
    std::vector<SdpMedia> media_;
    std::string leftOut_;
    bool udp_ = false;
    std::vector<UdpPair> pairs_;  // channel 2i and 2i+1 are pairs_[i]
    // Held RTP the selector took, handed out before anything else is read.
    struct Ready {
        int channel;
        std::vector<uint8_t> bytes;
    };
    std::deque<Ready> ready_;
    uint64_t cameraDatagrams_ = 0, foreignDatagrams_ = 0;
    std::string lastForeign_;
    long long batchMs_ = 0;  // when the last recvmmsg read
    // The datagrams of the last recvmmsg, handed out one per read.
    static constexpr int kBatch = 32;
    static constexpr int kDatagram = 8192;
    std::unique_ptr<uint8_t[]> batch_;
    sockaddr_storage batchFrom_[kBatch] = {};  // the senders
    socklen_t batchFromSize_[kBatch] = {};
    int batchSizes_[kBatch] = {};
    int batchChannel_ = -1, batchCount_ = 0, batchAt_ = 0;
    // The channel of the datagram NextDatagram handed out last; that
    // datagram when it was a held one or the goodbye.
    int datagramChannel_ = -1;
    std::vector<uint8_t> readyOut_;
    long long waitDeadlineMs_ = 0;  // see WaitUntil
    bool WaitEnded() const { return waitDeadlineMs_ && utils::GetMonotonicTimeInMs() >= waitDeadlineMs_; }
    bool takesInPlace_ = false;  // the packets go to TakePacket's reader, not the demuxer
    std::vector<pollfd> pollFds_;  // the connection's and the media's sockets, made again for each wait
    // A camera sends a picture's datagrams one by one, most of them at once:
    // a reader woken by the first would be woken again for nearly each of
    // the others. Once the video's socket wakes it (`woken`), and while a
    // picture is open and the sockets are empty, the reader (TakePacket's)
    // lingers: it waits kLingerMs at most for the other sockets alone, the
    // video's muted, and then takes what came in one batch. A linger that
    // found less than two datagrams (a camera that spreads them over the
    // picture's interval, or sends a picture in one) stops the lingers for
    // kLingerRest pictures. Whether to linger now.
    static constexpr int kLingerMs = 1;
    static constexpr uint64_t kLingerRest = 32;
    bool Linger(bool woken);
    // Waits for the sockets (lingering, or for kPollSliceMs) and marks
    // those that woke it to be read; *videoWoke: the video's RTP socket did.
    // 0, or an AVERROR.
    int WaitForDatagrams(bool linger, bool* videoWoke);
    bool lingered_ = false;   // the last wait was a linger
    int lingerGot_ = 0;       // datagrams read since
    uint64_t lingerFrom_ = 0;  // the picture (of videoPictures_) the lingers may start again at
    uint64_t videoPictures_ = 0;  // the video's pictures begun
};

}  // namespace rtspfeed
