// One camera stream at one quality (or its preview): identity and name, its
// clients (the first one asks the device control to start the source, the
// last one to stop it), liveness (online, offline, active), the key-frame
// distance, the published stream information and the turned-off setting.
// The frames live in the concrete streams (encoded or raw), which also
// implement one of the writer interfaces below.
//
// Requests to the device control travel on the core bus:
// "vid.start.<key>", "vid.stop.<key>", "vid.restart.<key>",
// "vid.turn.on.<key>", "vid.turn.off.<key>".
//
// Threads: frames arrive on the source's thread; clients come and go on any
// thread; bus handlers of the device control run on its own context. Locks:
// client control lock before clientsLock; stateLock before updateTimeLock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <map>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/utility/string_view.hpp>
#include <json/value.h>

#include <utils/frame_block.h>
#include <utils/log_limit.h>
#include <utils/mutex.h>

#include "cc_streams/picture_interval.h"
#include "cc_streams/stream_common.h"
#include "cc_streams/stream_health.h"
#include "cc_streams/stream_key.h"
#include "cc_streams/stream_params.h"

namespace utils {
namespace mbus {
class MsgBus;
}
}  // namespace utils

class CFrameBufferBase;

namespace cc_stream {

class EncodedStream;
class VideoRawStream;
class MediaStream;

extern const char* const kVidCtxPrefix;      // "vid_ctx"
extern const char* const kVidDisonnectAll;   // "vid.disconnect"
extern const char* const kVidStartPrefix;    // "vid.start"
extern const char* const kVidStopPrefix;     // "vid.stop"
extern const char* const kVidRestartPrefix;  // "vid.restart"
extern const char* const kVidTurnOnPrefix;   // "vid.turn.on"
extern const char* const kVidTurnOffPrefix;  // "vid.turn.off"

// The latest motion grid of a live stream (one byte per block, 1 = motion),
// for its viewers, and a per-block count of grids with motion since a sum
// started. The software motion detector stores each grid with motion; the
// preview path stores whole-picture motion (a null grid) and forgets a grid
// 250 ms old or more before each preview frame.
//
// Threading: every operation takes `mutex` (recursive) except
// GetSumTimeLenUnsafe; readers of lastMotion, width and height hold it
// themselves while they read.
class CMotionStore {
public:
    // A null grid stands for motion in the whole picture (1 x 1 when the
    // store has no size yet); a grid with a side of 0 changes nothing.
    void SetMotionData(const unsigned char* grid, unsigned short width, unsigned short height, long long frameTime);
    void ResetLastMotion();
    void ResetSumMotion();
    bool IsMotionSumInProgress() const;
    void EnableSumMotionStoreSparsed(bool enabled);
    bool IsSumMotionStoreSparsedEnabled() const;
    long long GetSumTimeLen() const;
    long long GetSumTimeLenUnsafe() const;
    // False while no sum has started; else whether more than length ms passed.
    bool CheckSumTimeLen(long long length) const;

    bool sparsedEnabled = false;
    unsigned short width = 0;
    unsigned short height = 0;
    mutable utils::ThreadMutex mutex;
    std::vector<unsigned char> lastMotion;
    std::vector<unsigned char> sumMotion;
    std::map<long long, std::vector<bool>> sparsedSum;
    long long lastLocalTime = 0;
    long long sumStartLocalTime = 0;
    long long lastFrameTime = 0;
    long long sumStartFrameTime = 0;
    int sumReset = 1;
};

class MediaStreamBase {
public:
    virtual ~MediaStreamBase() = default;
    virtual void SetBufferLimit(unsigned seconds) = 0;
    virtual void ResetBuffer() = 0;
};

class MediaStreamAudioBase : public MediaStreamBase {
public:
    virtual bool WriteAudioFrame(const uint8_t* data, uint32_t size, int64_t frameTime) = 0;
    // codec, and sampleRate/channels/sampleFormat of format.
    virtual void SetAudioStreamParams(int codec, const AudioParams& format, const std::vector<uint8_t>& extra) = 0;
};

class MediaStreamEncodedBase : public MediaStreamAudioBase {
public:
    // frameTime is the decoding time; composition the presentation time
    // less it, in ms (not 0 for pictures shown out of decoding order).
    // block: the frame's own block (see utils::MediaCircularBuffer), kept
    // instead of a copy of the bytes.
    virtual bool WriteVideoFrame(const uint8_t* data, uint32_t size, bool key, int64_t frameTime,
                                 int32_t composition = 0, const utils::FrameBlock& block = utils::FrameBlock()) = 0;
    virtual void SetVideoStreamParams(int codec) = 0;
    virtual void SetVideoStreamResolution(unsigned width, unsigned height) = 0;
    // The source dropped a key frame (`why`: what dropped it, as counted):
    // the pictures up to the next key frame are built on it and go too.
    virtual void KeyFrameDropped(const std::string& why) = 0;
    // The source began a new session with the camera: its pictures wait
    // for a key frame of that session.
    virtual void SessionStarted() = 0;
};

class MediaStreamRawBase : public MediaStreamAudioBase {
public:
    // picture holds at least one picture of the current parameters.
    virtual void WriteVideoFrame(const uint8_t* picture, int64_t frameTime) = 0;
    // A picture of size bytes from outside: dropped (logged) when it is
    // smaller than the current parameters claim (RawFrameSize); bytes beyond
    // that are kept up to the whole picture (RawFrameCapacity).
    virtual bool WriteVideoFrame(const uint8_t* picture, size_t size, int64_t frameTime) = 0;
    virtual void WriteVideoFrame(const boost::shared_ptr<CFrameBufferBase>& picture, int64_t frameTime) = 0;
    virtual void SetVideoStreamParams(unsigned width, unsigned height, unsigned colourSpace) = 0;
};

class MediaStreamClientControl {
public:
    explicit MediaStreamClientControl(MediaStream* stream) : stream_(stream) {}
    void AddStreamClient();
    void RemoveStreamClient();
    void EraseStream();
    MediaStream* GetMediaStream();

private:
    friend class MediaStreamClient;
    utils::ThreadMutex lock_;
    // Written under lock_; atomic so that a client handle can read it without
    // the lock (every reader of the stream asks before each move).
    std::atomic<MediaStream*> stream_;
};

// A consumer's handle: while it exists it counts as one client of its stream.
class MediaStreamClient {
public:
    explicit MediaStreamClient(const std::shared_ptr<MediaStreamClientControl>& control);
    ~MediaStreamClient();
    MediaStreamClient(const MediaStreamClient&) = delete;
    MediaStreamClient& operator=(const MediaStreamClient&) = delete;
    MediaStream* GetMediaStream() const;

private:
    std::shared_ptr<MediaStreamClientControl> control_;
};

class MediaStream {
public:
    struct InitParams {
        StreamKey key;
        bool forcedAsActive = false;
        std::string humanName;
        std::string url;
    };

    MediaStream(const InitParams& params, unsigned sourceStreamType,
                const boost::shared_ptr<utils::mbus::MsgBus>& bus);
    virtual ~MediaStream();
    MediaStream(const MediaStream&) = delete;
    MediaStream& operator=(const MediaStream&) = delete;

    virtual std::shared_ptr<EncodedStream> GetVideoEncodedStream() const = 0;
    virtual std::shared_ptr<VideoRawStream> GetVideoRawStream() const = 0;
    virtual std::shared_ptr<EncodedStream> GetAudioStream() const = 0;
    virtual VideoParams GetVideoParams() const = 0;
    virtual AudioParams GetAudioParams() const = 0;
    virtual void ResetStreamParams() = 0;

    const StreamKey& GetStreamKey() const { return key_; }
    const utils::StreamId& GetStreamIndex() const { return key_.stream; }
    StreamQuality GetStreamQuality() const;
    bool IsPreviewStream() const { return key_.preview; }
    unsigned GetSourceStreamType() const { return sourceStreamType_; }
    bool IsForcedAsActive() const { return forcedAsActive_; }
    // The camera's display name; a renamed camera's streams take the new one
    // in place (SetStreamHumanName, any thread).
    std::string GetStreamHumanName() const;
    void SetStreamHumanName(const std::string& name);
    const std::string& GetStreamName() const { return name_; }
    // How a line an administrator reads names the stream: its camera by name,
    // or its own name while the camera has none.
    std::string GetCameraLogName() const;
    // The address the stream's source plays; a source replaced in place
    // brings its own (SetStreamURL, any thread).
    std::string GetStreamURL() const;
    void SetStreamURL(const std::string& url);
    CMotionStore& GetMotionStore() { return motionStore_; }
    const char* GetStreamQualityString() const;
    static std::string MakeRestartMsgType(const StreamKey& key);

    boost::shared_ptr<MediaStreamClient> AddClient();
    unsigned GetClientsCount() const;

    // A picture arrived; kept false: it was dropped (nobody can decode it),
    // so it keeps the stream online but is no picture of its rate.
    void OnNewVideoFrame(int64_t frameTime, bool key, bool kept = true);
    // A sound frame of a camera that sends no picture: it keeps the stream
    // online and its last-frame time fresh, as pictures do. The source's thread.
    void OnNewSoundOnlyFrame(int64_t frameTime);
    // Online with sound and no picture: readers and records take its sound
    // alone. Any thread.
    bool CarriesOnlySound() const;
    bool PerformGopControl(bool key);
    void SetUpdateFrameTime();
    int64_t GetUpdateFrameTimeDelta() const;
    // A frame came within 22 s, or within the camera's online window when
    // that is longer (a camera of one picture a minute is no silent one).
    bool IsUpdatedAtTime() const;
    bool IsStreamActive() const;
    bool IsStreamConnected() const;
    unsigned GetVideoFPS() const;
    // The camera's picture interval as its frames' times measure it
    // (picture_interval.h); 0 before two frames came. Any thread.
    int64_t GetPictureIntervalMs() const { return intervalMs_.load(std::memory_order_relaxed); }
    // How long the camera is online after its last frame (stream_health.h,
    // OnlineWindowMs of its interval and whether a picture came). Any thread.
    int64_t GetOnlineWindowMs() const {
        return OnlineWindowMs(GetPictureIntervalMs(), pictured_.load(std::memory_order_relaxed));
    }
    int64_t GetLastRestartTime() const;
    // When the stream's first frame ever arrived (monotonic ms); 0: none
    // yet. Any thread.
    int64_t GetFirstFrameArrival() const;
    int64_t GetLastInputFrameTime() const;
    void DisconnectStream();
    // The source says its stream stopped delivering: offline now (the
    // ".off" connection message); the next frame brings it back online.
    // The source's thread.
    void SourceStopped();
    // The source failed, for the reason in words (code: the source's kind
    // of failure): announced on the bus, "orv.stream.source_error...", for
    // a waiter on the camera (a recording of it that has nothing yet).
    // Preview streams announce nothing. Any thread.
    void SourceFailed(int code, const std::string& message);
    // Why the source last failed, in its words ("401 Unauthorized",
    // "connection refused" ...), kept until the stream goes online again;
    // empty before. Any thread.
    std::string LastSourceFailure() const;
    // The camera's health from what this stream saw (stream_health.h). Any thread.
    StreamHealth GetHealth() const;
    // Offline once no frame arrived for the camera's online window
    // (GetOnlineWindowMs), and the health
    // published as the stream information's "state" and "cause" when it
    // changed; the stream watch calls it every second. Any thread.
    void FollowHealth();
    // Since SourceStopped and until the next frame: the source is getting its
    // stream back by itself, on its own schedule (a stopped and started
    // source keeps it), so a restart would only start that schedule over.
    // Any thread.
    bool IsSourceReconnecting() const { return sourceReconnecting_.load(); }
    void Restart();
    // The source delivers, but no picture of it can be shown or recorded:
    // `fault` says why and what mends it (empty: mended; a key frame kept
    // mends it too). Published in the stream information as "fault" (an
    // empty text once mended). Any thread.
    void SetSourceFault(const std::string& fault);
    std::string GetSourceFault() const;
    // The ledger of the camera's video frames: what its source received,
    // what each stage lost and why, what the record kept. A frame the
    // source counts as received is, once the stages are done with it,
    // either recorded or counted lost by exactly one stage (a camera not
    // recorded: the record stage loses nothing, the rest is simply not
    // kept). A view's skips are the view's own, never counted here.
    enum class FrameStage {
        Source,  // not whole, larger than the cap, damaged or lost on the way, cut by a BYE
        Stream,  // the buffer refused it, before the picture size was known, its time went back
        Record,  // the writer was behind, the archive could not write, up to the next key frame
    };
    struct Ledger {
        uint64_t received = 0;
        uint64_t source = 0;
        uint64_t stream = 0;
        uint64_t record = 0;
        uint64_t recorded = 0;
        uint64_t Dropped() const { return source + stream + record; }
    };
    // Frames a stage lost, `why` in words: counted, published in the stream
    // information (each stage under its own name, "dropped_frames" their
    // sum, and "ledger": {"received", "recorded", "lost": {stage: {why:
    // count}}}; at most once a second, and a count that rose is published
    // within a second of its last rise) and logged, a line a minute at most
    // for each reason. A source's loss counts the frame as received too. Any
    // thread.
    void CountDroppedFrames(FrameStage stage, uint64_t count, const std::string& why);
    // Video frames the source took from the camera and handed on. Source's
    // thread.
    void CountReceivedFrames(uint64_t count);
    // Video frames the records keep, as a change: negative when an end cut
    // frames already counted back out of a record (never below 0). The
    // record's thread.
    void CountRecordedFrames(int64_t change);
    Ledger GetLedger() const;
    uint64_t GetDroppedFrames() const { return GetLedger().Dropped(); }
    // Video frames kept with a decoding time or composition the server set
    // itself (the camera's went back or jumped, or its composition was out
    // of range): published as "corrected_frames" and logged as the drops are.
    void CountCorrectedFrames(uint64_t count, const std::string& why);
    uint64_t GetCorrectedFrames() const { return corrected_.total.load(); }
    // Packets of the camera's session its source passed over that carried
    // no frame (RTCP that does not parse, a channel nobody asked for):
    // published as "skipped_packets" and logged as the drops are.
    void CountSkippedPackets(uint64_t count, const std::string& why);
    // Datagrams on the camera's media ports from another sender, dropped:
    // published as "foreign_packets" and logged as the drops are (the
    // source's own line names the sender).
    void CountForeignPackets(uint64_t count);

    // Published information and the turned-off setting.
    void PostStreamInfoMsg(boost::string_view section, Json::Value& data);
    VideoParams GetLastSavedVideoParams() const;
    void SetLastSavedVideoParams(const VideoParams& p);
    void OnStreamParamsChanged(const VideoParams& p);
    void OnStreamParamsChanged(const AudioParams& p);
    bool IsStreamTurnedOff() const { return turnedOff_.load(); }
    void SetStreamTurnedOff(bool off);
    void TurnStreamOn();
    void TurnStreamOff();
    void LoadSettingsFromConfigFile();
    void SyncSettingsWithConfigFile();
    // The stream is taken out of service (its camera was removed or changed
    // kind): clients no longer name it and their waiting readers are woken,
    // so they end ("stream removed, reader ends"). Any thread; once.
    virtual void EndClients() = 0;

protected:
    const boost::shared_ptr<utils::mbus::MsgBus>& Bus() const { return bus_; }
    // For the destructors of the derived streams: clients no longer name
    // this stream (their readers end at the next wake-up).
    void DetachClients();
    // For the destructors of the derived streams, first: the ledger is
    // published no more, and the flusher no longer reaches this stream.
    void CloseLedger();

private:
    friend class MediaStreamClientControl;
    void AddClientSource();
    void RemoveClientSource();
    bool GoOnline();
    // stoppedHere: the server stopped the stream, which the journal is not told.
    void GoOffline(bool stoppedHere = false);
    // Publishes the health when it changed, with the journal's line. Called
    // where the connection changes too, so that "state" never lags behind
    // "online" in the stream information. Any thread.
    void PublishHealth(bool journal = true);
    void PostType(const std::string& type);
    // A count of frames, published under its own section of the stream
    // information.
    struct FrameTally {
        const char* section;
        const char* field;
        const char* operation;  // for the log
        const char* verb;       // what happened to the frames
        const char* one;        // what is counted: one of it, and more
        const char* many;
        std::atomic<uint64_t> total{0};
        std::atomic<uint64_t> posted{UINT64_MAX};  // the count last published; none yet
        int64_t postedAt = 0;
    };
    void CountFrames(FrameTally& tally, uint64_t count, const std::string& why);
    // Publishes the count when it rose and the last publication is a second
    // old (or at any time); false when it rose and waits for that.
    bool PostFrameTally(FrameTally& tally, bool anyTime = false);
    void LogTally(const FrameTally& tally, uint64_t count, uint64_t total, const std::string& why);
    // Publishes the ledger when a count rose and the last publication is a
    // second old; otherwise leaves it to the flusher (false: still pending;
    // flushing: called by the flusher, which keeps it).
    bool PostLedger(bool first = false, bool flushing = false);
    friend class LedgerFlusher;

    StreamKey key_;
    unsigned sourceStreamType_;
    bool forcedAsActive_;
    bool connected_ = false;
    std::atomic<bool> sourceReconnecting_{false};
    std::atomic<bool> turnedOff_{false};
    int64_t lastRestartTime_ = 0;
    std::atomic<int64_t> updateFrameTime_{0};
    std::atomic<int64_t> lastFrameArrived_{0};  // NowMs; 0: none yet
    std::atomic<int64_t> firstFrameArrived_{0};  // monotonic ms; 0: none yet
    void NoteFirstArrival();
    int64_t lastInputFrameTime_ = 0;
    int64_t gopCounter_ = 0;
    PictureInterval interval_;  // under stateLock_
    std::atomic<int64_t> intervalMs_{0};
    std::atomic<bool> pictured_{false};  // a picture came (OnNewVideoFrame)
    mutable utils::ThreadMutex stateLock_;
    mutable utils::ThreadMutex updateTimeLock_;
    mutable utils::ThreadMutex paramsLock_;
    mutable std::mutex namesLock_;  // humanName_, url_ and fault_
    std::string fault_;
    std::atomic<bool> faulty_{false};
    std::string humanName_;
    std::string name_;
    std::string url_;
    mutable std::mutex failureLock_;  // lastFailure_
    std::string lastFailure_;
    StreamHealth postedHealth_;  // under failureLock_
    FpsCounter fpsCounter_;
    CMotionStore motionStore_;
    VideoParams lastSavedVideoParams_;
    std::shared_ptr<MediaStreamClientControl> clientControl_;
    mutable utils::ThreadMutex clientsLock_;
    unsigned clientsCount_ = 0;
    boost::shared_ptr<utils::mbus::MsgBus> bus_;
    // The ledger's counts, published together as its one section.
    FrameTally sourceLost_{"dropped", "source_dropped_frames", "CountDroppedFrames", "dropped by its source", "video frame",
                           "video frames"};
    FrameTally streamLost_{"dropped", "stream_dropped_frames", "CountDroppedFrames", "dropped by its stream",
                           "video frame", "video frames"};
    FrameTally recordLost_{"dropped", "record_dropped_frames", "CountDroppedFrames", "dropped by its record",
                           "video frame", "video frames"};
    std::atomic<uint64_t> received_{0};
    std::atomic<uint64_t> recorded_{0};
    int64_t countedSince_ = 0;  // wall ms: the stream was made, its ledger counts from then
    std::map<std::string, uint64_t> causes_[3];  // by stage, under tallyLock_
    std::atomic<bool> ledgerPending_{false};  // a count rose since the ledger was published
    int64_t ledgerPostedAt_ = 0;              // under tallyLock_
    std::atomic<bool> ledgerPosted_{false};   // written under tallyLock_
    bool ledgerClosed_ = false;               // under tallyLock_: the stream is being destroyed
    std::atomic<bool> ledgerQueued_{false};   // the flusher holds it (each frame need not take its lock)
    FrameTally corrected_{"corrected", "corrected_frames", "CountCorrectedFrames", "retimed", "video frame",
                          "video frames"};
    FrameTally skipped_{"skipped", "skipped_packets", "CountSkippedPackets", "skipped", "packet", "packets"};
    FrameTally foreign_{"foreign", "foreign_packets", "CountForeignPackets", "dropped", "datagram", "datagrams"};
    std::mutex tallyLock_;       // publishes one at a time
    utils::LogLimits tallyLog_;  // a limit for each reason
};

// Stops the thread that publishes the streams' last ledgers and joins it;
// the next ledger left pending starts it again.
void StopLedgerFlusher();

}  // namespace cc_stream
