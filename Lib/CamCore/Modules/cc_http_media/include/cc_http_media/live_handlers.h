// "/flv/live" and "/preview/live": live video of one camera as an endless
// chunked FLV body, and one current picture as a JPEG.
//
// Threads: the router makes a handler and calls HandleRequest on the HTTP
// server's I/O thread. A preview starts a media reader (MediaHooks) whose
// task thread hands over one picture. A live handler joins the LiveSource of
// its camera stream (live_fanout.h), whose reader and timer threads call it
// under the source's lock; its writes complete on the I/O thread, one in
// flight at a time. A request that comes before its camera's first frame
// waits on a timer thread of its own (WaitForStream), which then starts it.
// Every use of the session from another thread happens under the session
// guard while the session is alive; OnCancelled (the session letting go)
// clears the flag (and leaves the source, or cancels the reader), so
// afterwards no thread touches the session. Destructors wait for readers and
// must not run on their threads: reader and timer threads and write
// completions hand a last reference to the listener's release queue instead
// of dropping it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <cc_http/request_handler.h>
#include <cc_http/request_video.h>
#include <cc_streams/stream_params.h>

#include "cc_http_media/live_fanout.h"
#include "cc_http_media/media_hooks.h"
#include "cc_http_media/preview_slot.h"
#include "cc_http_media/video_quality.h"

namespace utils {
class AsyncTimerCtl;
}

namespace cc_http_backend {

class LiveBase : public RequestHandler, public MediaReaderConsumer {
public:
    LiveBase(http_backend::HttpSession& session, MediaHooksPtr hooks);
    ~LiveBase() override;

    void OnCancelled() override;

    class SessionGuard {
    public:
        SessionGuard(std::mutex* m, bool* alive) : mutex_(m), alive_(alive) { mutex_->lock(); }
        SessionGuard(SessionGuard&& o) noexcept : mutex_(o.mutex_), locked_(o.locked_), alive_(o.alive_) {
            o.locked_ = false;
        }
        SessionGuard(const SessionGuard&) = delete;
        SessionGuard& operator=(const SessionGuard&) = delete;
        ~SessionGuard() {
            if (locked_)
                mutex_->unlock();
        }
        explicit operator bool() const { return *alive_; }

    private:
        std::mutex* mutex_;
        bool locked_ = true;
        bool* alive_;
    };

protected:
    SessionGuard LockSession() { return SessionGuard(&sessionMutex_, &sessionAlive_); }
    // Brings the guard into the cache ahead of a LockSession (no lock taken).
    void PrefetchSessionGuard() const { __builtin_prefetch(&sessionMutex_); }

    // The reader helper: one reader per handler.
    bool RunReader(int64_t time, const cc_stream::ConverterInfo& info, bool singleFrame, const std::string& name);
    void CancelReader();
    // Disarms the deadline, cancels the reader and waits for it: every
    // derived destructor calls it first, so that no reader or timer thread
    // reaches a half-destroyed handler.
    void StopReader();
    bool ReaderRunning() const;
    bool WaitSend();
    void WakeUpSend();

    // Answers 504 unless Disarm is called within the hooks' first-frame
    // time-out.
    void ArmFirstFrameDeadline();
    void DisarmFirstFrameDeadline();
    virtual void OnFirstFrameDeadline() = 0;
    // True when the camera has a stream at quality (the request's choice:
    // 1 high, 2 medium, 4 low, falling back as the live handler does) whose
    // picture is not known yet: it has not delivered its first frame. With
    // awaitMissing, also while the camera has no stream yet (it is being
    // added).
    bool StreamPending(const utils::StreamId& camera, int quality, bool awaitMissing = false) const;
    // Holds that stream and the high one (as soon as they exist), and polls
    // them on a timer thread until StreamPending is false or the hooks'
    // stream wait has passed; then calls OnStreamWaitEnded on that thread,
    // without the session guard. Nothing is called once the session has let
    // go.
    // With awaitSound it also waits, a short while, for the channels of a
    // sound announced without them (SoundPending).
    void WaitForStream(const utils::StreamId& camera, int quality, bool awaitMissing = false,
                       bool awaitSound = false);
    // True when the stream a request for quality gets has sound whose
    // channels are not known yet.
    bool SoundPending(const utils::StreamId& camera, int quality) const;
    virtual void OnStreamWaitEnded(bool known) = 0;
    void DisarmStreamWait();
    // The StreamQuality of the stream a request for quality gets.
    int ChosenQuality(const utils::StreamId& camera, int quality) const;

    // Hands self to the release queue (a reader or timer thread must not
    // drop the last reference).
    void Release(std::shared_ptr<RequestHandler> self) { ReleaseSelf(std::move(self)); }

    MediaHooksPtr hooks;

private:
    void DisarmTimer(boost::shared_ptr<utils::AsyncTimerCtl>& slot);
    // Takes the holds of the streams a wait is for, unless taken (none while
    // the camera has no stream yet).
    void HoldStreams(const utils::StreamId& camera, int quality);

    std::mutex sessionMutex_;
    bool sessionAlive_ = true;

    std::mutex runMutex_;  // reader_ made and run, or cancelled
    std::unique_ptr<MediaReader> reader_;
    std::mutex sendMutex_;
    std::condition_variable sendCv_;
    bool sendWoken_ = false;
    bool sendClosed_ = false;

    std::mutex timerMutex_;
    boost::shared_ptr<utils::AsyncTimerCtl> deadline_;
    boost::shared_ptr<utils::AsyncTimerCtl> streamWait_;
    std::vector<std::shared_ptr<void>> streamHolds_;  // released with the handler
};

// What a live view kept over a restart in the process goes on from: its
// viewer time goes on from the last it wrote, with the time the restart took.
struct LiveContinuation {
    int64_t lastTime = 0;   // viewer ms of the last frame written
    int64_t at = 0;         // monotonic ms it was suspended
    // What its onMetaData said of the stream (size, codecs, rate, sound):
    // said again only when that changed.
    std::map<std::string, double> described;
    int64_t streamed = 0;   // ms of its `duration` used up
};

// One viewer of a live stream. The frames come from the LiveSource of the
// camera stream, packed once for all its viewers; this handler adds its own
// FLV header, metadata and key-frame tags, keeps its own time base and writes
// its queue of packets: on the calling thread (the source's) when the socket
// takes them at once, else from the I/O thread with an asynchronous write.
class LiveHandler : public LiveBase, public LiveViewer {
public:
    LiveHandler(http_backend::HttpSession& session, MediaHooksPtr hooks);
    ~LiveHandler() override;

    void HandleRequest() override;
    void OnCancelled() override;
    // A restart in the process is coming: a started view stops writing, and
    // its connection goes on over the next server, which resumes the view
    // at the camera's next key frame (or ends the body when the camera is
    // gone or brings no frame).
    bool Suspend(std::function<void(std::shared_ptr<void>)> done) override;

    // The source reads for this handler: these are never called.
    bool ContinueAfterParamsChanged(const MediaMeta& meta) override;
    bool CheckFrame(const MediaMeta& meta) override;
    bool PackFrame(const MediaPacket& packet) override;
    bool SendFrame() override;

    static int ActiveRequests() { return activeReq_.load(); }

private:
    // LiveViewer, called by the source under its lock.
    bool OnPacket(const FanoutPacketPtr& packet, const FanoutState& state) override;
    bool OnPackets(const FanoutPacketPtr* packets, size_t n, const FanoutState& state) override;
    bool OnPacketsLocked(const FanoutPacketPtr* packets, size_t n, const FanoutState& state);
    void Prefetch() const override;
    bool OnPacketLocked(const FanoutPacketPtr& packet, const FanoutState& state);
    bool OnTick(int64_t now, int64_t writeIntervalMs) override;
    int64_t NextTick(int64_t now, int64_t writeIntervalMs) override;
    bool OnTickNext(int64_t now, int64_t writeIntervalMs, int64_t& next, int64_t& writeDue) override;
    bool OnPacketsTickNext(const FanoutPacketPtr* packets, size_t n, const FanoutState& state, int64_t& next,
                           int64_t& writeDue) override;
    bool OnTickNextLocked(int64_t now, int64_t writeIntervalMs, int64_t& next, int64_t& writeDue);
    // When a packet that comes makes this viewer write (session guard held).
    int64_t WriteDueLocked(int64_t now, int64_t writeIntervalMs) const;
    // Session guard held.
    bool OnTickLocked(int64_t now, int64_t writeIntervalMs);
    int64_t NextTickLocked(int64_t now, int64_t writeIntervalMs) const;
    bool OnSourceEnded(End why, const MediaMeta& meta) override;
    void Rejoin() override;
    // Leaves its source, and any that a rejoin running meanwhile gave it.
    void LeaveSource();
    // The source this views now (taken under the session's lock).
    std::shared_ptr<LiveSource> CurrentSource();

    // What this viewer writes for one packet: its own tags before and after
    // the packet's, and which of the packet's tags (bit i: tag i).
    struct Entry {
        FanoutPacketPtr packet;
        uint32_t tags = 0;
        std::vector<uint8_t> pre;
        std::vector<uint8_t> post;
        size_t size = 0;
        bool start = false;  // the first chunk: FLV header and metadata
    };

    bool RequestLiveVideo();
    // With header, the FLV file header first (not for a resumed view).
    void PackStart(const FanoutPacket& packet, const FanoutState& state, std::vector<uint8_t>& out, bool header);
    void PackMotionData(const FanoutPacket& packet, const FanoutState& state, std::vector<uint8_t>& out);
    // Whether the view carries sound.
    bool HasSound(const FanoutState& state) const;
    void AppendTag(std::vector<uint8_t>& out, const std::vector<uint8_t>& tag);
    void PackResponseHeader();
    // The start of the write interval now is in: batched writes of all
    // viewers fall on multiples of the interval on the monotonic clock.
    static int64_t Beat(int64_t now, int64_t writeIntervalMs);
    uint32_t ViewerTime(uint32_t sourceTime) const;
    // The next write when one is due (session guard held).
    void Kick(int64_t now, bool urgent);
    // The write of what is queued: its ranges and the framing bytes they
    // point at, in the storage given.
    void BuildWrite(std::vector<uint8_t, UnsetAllocator<uint8_t>>& scratch,
                    std::vector<http_backend::HttpSession::Bytes>& ranges);
    // After a direct write of the built ranges (room's, or ranges_) that
    // took `sent` bytes: true when all went out, else what is left goes the
    // asynchronous way, from the viewer's own storage.
    bool TakeSent(long sent, FanoutSends::Room* room = nullptr);
    void OnSent(long sent) override;
    http_backend::WriteCallback Completion();
    void OnWriteComplete(const boost::system::error_code& error);
    // No more packets; the body ends with the last chunk once written.
    void EndLocked(bool lastChunk);
    void DropQueue();
    void OnFirstFrameDeadline() override;
    void OnStreamWaitEnded(bool known) override;
    // The camera has its high stream (every camera's first).
    bool CameraHasStream() const;
    // Answers status with text unless an answer has begun (I/O or timer
    // thread, session guard held).
    void AnswerErrorLocked(boost::beast::http::status status, const std::string& text);
    // The error answer itself; a resumed view's body ends instead (session
    // guard held).
    void SendErrorLocked(boost::beast::http::status status, const std::string& text);
    // Suspend's done, once no write is in flight (session guard held).
    void SuspendedLocked(bool ok);

    // HandleRequest's work; what it throws refuses the request.
    void Serve();

    // Under the session guard, and what every write reads: together at the
    // head of the viewer, so that a pass over a source's viewers (one of its
    // frames to each) finds each one's in a few cache lines.
    bool started_ = false;        // the first key frame has been queued
    bool headerPending_ = true;   // until the response header is written
    bool ended_ = false;          // no more packets
    bool lastChunk_ = false;      // end the body with the last chunk
    bool answered_ = false;       // the response is complete
    bool writing_ = false;
    bool waitKey_ = false;        // frames were dropped: resume at a key frame
    bool sawPicture_ = false;     // a picture came before the first key frame
    bool soundOnly_ = false;      // the camera sends sound and no picture (set before the source is joined)
    bool suspending_ = false;
    bool motionData_ = false;
    int mediaKind_ = 3;  // 2 video, 1 audio
    uint32_t videoConfig_ = 0;    // configuration generations sent
    uint32_t audioConfig_ = 0;
    int64_t lastWrite_ = 0;       // the beat of the last write
    int64_t writeInterval_ = 0;   // the source's, as last told
    size_t queuedBytes_ = 0;
    int64_t tsShift_ = -1;        // source time of this viewer's time 0
    int64_t sentTime_ = 0;        // viewer time of the newest frame handed to the session
    int64_t resumeBase_ = 0;      // viewer time of its first frame after the restart
    // Frame time of the newest packet that reached the server before the
    // viewer joined (its start from the stream's buffer).
    int64_t backlogTime_ = std::numeric_limits<int64_t>::min();
    int64_t joined_ = 0;          // monotonic ms the viewer joined its source
    int64_t lastVideoTime_ = 0;
    int64_t durationLimit_ = 0;
    int64_t deadline_ = 0;        // monotonic ms of the 504; 0 none
    // Vectors swapped at each write, so that their room is kept: a deque
    // took and gave back a block of the heap per write, on two threads.
    std::vector<Entry> queue_;
    std::vector<Entry> inflight_;
    std::vector<uint8_t, UnsetAllocator<uint8_t>> scratch_;
    std::vector<http_backend::HttpSession::Bytes> ranges_;
    // The room of scratch_ and ranges_ a viewer keeps once a write is over:
    // a few frames' writes, not a start's.
    static constexpr size_t kKeptRanges = 64;
    static constexpr size_t kKeptScratch = 2048;
    FanoutSends::Room* room_ = nullptr;  // of the pass's write in flight

    static std::atomic<int> activeReq_;
    bool counted_ = true;  // in activeReq_
    std::unique_ptr<http_backend::CommandPlace> livePlace_;  // the client's share, while this lives

    REQUEST_VIDEO_EX request_;
    ClientVideoRequestQualitySettings quality_;
    int64_t baseTime_ = 0;
    std::map<std::string, double> described_;  // what the view's onMetaData said of the stream
    int64_t durationStart_ = 0;
    int64_t lastMotionTime_ = 0;
    bool debug_ = false;
    std::string cameraText_;  // `camera "Porch"`, as the log names it
    ViewSkips skips_;  // this viewer's, said when it ends

    // The source, and those left behind (released with the handler, never on
    // their own reader's thread).
    LiveSourceRequest join_;
    std::shared_ptr<LiveSource> source_;
    std::vector<std::shared_ptr<LiveSource>> oldSources_;

    // Under the session guard.
    // What the view's metadata says of it, set before it joins its source:
    // pictures a second (0 not known) and sound channels.
    double viewFps_ = 0;
    uint32_t viewChannels_ = 1;
    // Suspended for a restart: called once the last write is over.
    std::function<void(std::shared_ptr<void>)> suspended_;
    // A view resumed after a restart: its header and start went out before.
    std::shared_ptr<const LiveContinuation> resume_;
};

class LivePreviewHandler : public LiveBase {
public:
    LivePreviewHandler(http_backend::HttpSession& session, MediaHooksPtr hooks);
    ~LivePreviewHandler() override;

    void HandleRequest() override;

    bool ContinueAfterParamsChanged(const MediaMeta& meta) override;
    bool CheckFrame(const MediaMeta& meta) override;
    bool PackFrame(const MediaPacket& packet) override;
    bool SendFrame() override;

    static int ActivePreviews() { return active_.load(); }

private:
    void SendDefaultPreview();
    // Answers 504 once, naming which wait ran out.
    void AnswerNoFrame(const char* wait, int64_t ms);
    void OnFirstFrameDeadline() override;
    void OnStreamWaitEnded(bool known) override;
    cc_stream::ConverterInfo info_;
    std::string readerName_;

    static std::atomic<int> active_;
    PreviewSlot slot_{active_};
    bool paramsSeen_ = false;
    bool answered_ = false;
};

// The built-in picture of a preview without a frame: a transparent 4 x 3 GIF.
extern const std::vector<uint8_t> kDefaultPreview;

}  // namespace cc_http_backend
