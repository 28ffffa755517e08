// "/flv/archive": the recordings of one camera over a time range, played one
// record after another and written as one chunked FLV body with one
// continuous timeline.
//
// Threads: HandleRequest on the I/O thread; the search answers on its own
// thread and starts the first record there; the player announces frames on
// its thread, and everything else (packet decoding, FLV writing, sending)
// runs on the session's I/O thread through PostTask and the write
// completions, one call at a time, with one write in flight. OnCancelled
// cancels the player; the search and session callbacks hold the handler and
// hand a last reference to the release queue.
//
// A range whose end is still to come (or whose last record may still be
// open) follows the records as they close: once the records found are played,
// a timer of the playback's own searches again from the last one's end,
// each answer handled on the session's thread, until the range's records are
// all played or nothing more will be recorded in it. OnCancelled stops that
// timer; it holds the handler only during a call.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <functional>

#include <boost/shared_ptr.hpp>
#include <cc_http/request_handler.h>
#include <utils/log_limit.h>

#include "cc_http_media/media_hooks.h"
#include "cc_http_media/preview_slot.h"
#include "cc_http_media/view_skips.h"

class FLVStreamWriter;
struct Metadata;

namespace utils {
class AsyncTimerCtl;
}

namespace cc_http_backend {

struct ARCHIVE_RECORD_INFO {
    int32_t videoCodec = -1;
    int32_t audioCodec = -1;
    uint16_t width = 0;
    uint16_t height = 0;
    int64_t time1 = 0, time2 = 0, time3 = 0;
    uint32_t sampleRate = 0;
    uint32_t channels = 0;
};

struct ARCHIVE_VIDEO_FRAME {
    uint16_t value1 = 0, value2 = 0;
    int64_t videoTime = 0;  // the decoding time
    int64_t audioTime = 0;
    int32_t composition = 0;  // the video's presentation time less videoTime, ms
    uint32_t key = 0;
    int32_t videoSize = 0;
    const uint8_t* video = nullptr;
    int32_t audioSize = 0;
    const uint8_t* audio = nullptr;
};

// The playback part shared by archive FLV and archive preview: owns the
// player, and turns each packed archive reply into a record begin, a frame or
// a record end. Packet decoding checks every field against the payload.
class ArchivePlayBase {
public:
    explicit ArchivePlayBase(std::shared_ptr<const MediaHooks> hooks);
    virtual ~ArchivePlayBase();  // stops the player

    // The player has a frame ready (player's thread).
    virtual void PostNextFrameReady() = 0;
    virtual void OnArchivePlayRecordBegin(const ARCHIVE_RECORD_INFO*) {}
    // false stops playback.
    virtual bool OnArchivePlayRecord(ARCHIVE_VIDEO_FRAME&) { return true; }
    virtual bool OnArchivePlayRecordEnd() { return true; }

    // false when a field passes the end of the payload, or playback is to stop.
    bool ProcessArchiveNextFrame(uint32_t command, const std::vector<uint8_t>& payload);

protected:
    // Cancels the current playback and starts params; onReady runs on the
    // player's thread per ready frame.
    bool BeginPlayRecord(const ArchivePlayParams& params, std::function<void()> onReady);
    void StopPlayRecord();
    // The next packed frame into the frame packet; false when none.
    bool PackArchiveNextFrame();
    bool ProcessPackedFrame() { return ProcessArchiveNextFrame(command_, payload_); }
    // The packed frame itself, which a handler may keep and put back.
    uint32_t& PackedCommand() { return command_; }
    std::vector<uint8_t>& PackedPayload() { return payload_; }
    boost::optional<cc_stream::VideoOutputConvertedParams> PlayerVideoParams();
    boost::optional<cc_stream::AudioOutputEncodedParams> PlayerAudioParams();
    // From now on no playback starts and no frame is taken. Callers set it
    // under their answer lock, then cancel the player outside it: the player's
    // thread may be announcing a frame, which takes that lock.
    void MarkPlaybackCancelled() { cancelled_ = true; }
    // MarkPlaybackCancelled, and the player is cancelled.
    void CancelPlayback();
    bool PlaybackCancelled();
    // In OnArchivePlayRecordEnd: why the player ended the record, empty when
    // it came to its end (the end's text names the archive's error).
    const std::string& PlayEndError() const { return endError_; }

    std::shared_ptr<const MediaHooks> hooks_;

private:
    std::mutex playerMutex_;
    std::atomic<bool> cancelled_{false};
    std::unique_ptr<ArchivePlayer> player_;  // reset only by the destructor
    uint32_t command_ = 0;
    std::vector<uint8_t> payload_;
    std::string endError_;
};

// Play parameters of one record: stream key and transcoding from the
// archive quality index (0 high, 1 medium, 2 low) and the codec names, the
// start time.
ArchivePlayParams MakeRequestArchivePlay(const ArchiveRecord& record, const utils::StreamId& camera, int quality,
                                         int uploadRate, uint32_t speedCode, int64_t beginTime,
                                         const std::vector<std::string>& videoCodecNames,
                                         const std::vector<std::string>& audioCodecNames,
                                         const cc_stream::ZoomControl& zoom);

// Pictures a second of a record from the times of its first pictures (ms, in
// any order, as decoding order gives them with B-frames): the usual step
// between them, steps of pictures missing among them left out; a whole
// number when within 1 % of one. 0 for fewer than two pictures.
double RecordPictureRate(std::vector<int64_t> times);

class ArchiveHandler : public RequestHandler, public ArchivePlayBase {
public:
    ArchiveHandler(http_backend::HttpSession& session, std::shared_ptr<const MediaHooks> hooks);
    ~ArchiveHandler() override;

    void OnCancelled() override;
    void HandleRequest() override;

    struct FlvMetaInfo {
        int32_t videoCodecId = -1;
        int32_t audioCodecId = -1;
        int32_t sampleRate = 0;
        uint32_t channels = 1;
        std::map<std::string, double> values;
    };

    void PostNextFrameReady() override;
    void OnArchivePlayRecordBegin(const ARCHIVE_RECORD_INFO* info) override;
    bool OnArchivePlayRecord(ARCHIVE_VIDEO_FRAME& frame) override;
    bool OnArchivePlayRecordEnd() override;

private:
    void ProcessRecords(const std::vector<ArchiveRecord>& records);
    void ProcessError(int code, const std::string& text);
    bool PlayNextRecord();
    // The records found are played: true when records may still close in
    // the range, and the playback then waits for them (any thread before the
    // first record, the session's thread after).
    bool FollowRecords();
    // On the follow timer's thread: the next search, unless one is under way;
    // false ends the timer.
    bool FollowStep();
    // A follow search's answer (session's thread), with whether the stream
    // was recorded as it began and the wall clock then.
    void OnFollowRecords(const std::vector<ArchiveRecord>& found, const boost::optional<ArchiveWriting>& writing,
                         int64_t asked);
    void OnFollowError(int code, const std::string& text);
    // The range's records are all played: the body ends (404 when none was).
    void EndFollow();
    // When the wait for a removed camera's last record ends: kCloseMarginMs
    // after the playback first saw the camera removed (now, the first time).
    // On the session's thread, or any thread before the first record.
    int64_t RemovedSettleBy(int64_t now);
    boost::optional<ArchiveWriting> Writing() const;
    void SetTask(std::shared_ptr<ArchiveSearch> task);
    void PrepareFlvMeta(const ARCHIVE_RECORD_INFO* info);
    // A record's rate, which its start says, is measured from its first
    // pictures (half a second of them, which the player sends at once, or
    // what came within kRateHoldMostMs): its packets are held meanwhile and
    // then processed in order. True when the packet just taken was held.
    bool HoldForRate();
    void HoldForRateAtMost(uint64_t record);
    void PlayHeld();
    // The tracks the answer carries, as its FLV header says; its script
    // tags describe those alone.
    bool HasPictures() const;
    bool HasSound() const;
    void FixTimestamps(ARCHIVE_VIDEO_FRAME& frame);
    void OnPackFrame(ARCHIVE_VIDEO_FRAME& frame);
    void SendData();
    void OnSendData();
    void OnNextFrameReady();
    void NextStep();
    void Fail500(const char* op, const char* text) { Fail(op, text, 500, "Internal Server Error"); }
    // Logs the line, then answers status with the text unless an answer went already.
    void Fail(const char* op, const std::string& line, int status, const std::string& text);
    void SendFinalChunk();
    // A recorded picture the player does not get: the playback's own count.
    void CountUncarried(const char* why) { skips_.Count(1, why); }
    ViewSkips skips_;  // said when the playback ends

    std::shared_ptr<ArchiveSearch> task_;  // swapped under answerMutex_, stopped outside it
    std::mutex answerMutex_;
    bool finished_ = false;
    // Following: under answerMutex_ the state the timer's thread reads.
    bool following_ = false, followSearching_ = false;
    int64_t followFrom_ = 0;  // the searches begin at the end of the last record
    int64_t settleBy_ = 0;    // wall clock by which every record of the range is closed
    int64_t removedSeenMs_ = 0;  // wall clock when the camera was first seen removed; 0 not yet
    std::mutex timerMutex_;   // guards the slot; the timer is let go outside it
    boost::shared_ptr<utils::AsyncTimerCtl> followTimer_;
    boost::shared_ptr<utils::AsyncTimerCtl> rateTimer_;  // ends a hold for the rate
    bool spanAsked_ = false;  // an endTime was given

    utils::StreamId camera_;
    int quality_ = 0;  // archive quality index
    int uploadRate_ = 1001;
    int speed_ = 1;
    int streams_ = 3;
    std::vector<std::string> videoNames_, audioNames_;
    bool recordSize_ = false;  // no codec asked for: transcode only what FLV cannot carry, at the record's size
    cc_stream::ZoomControl zoom_;
    bool debug_ = false;
    int64_t beginTime_ = 0, endTime_ = 0;
    uint64_t currentRecord_ = 0, recordsToPlay_ = 1;
    std::unique_ptr<FLVStreamWriter> writer_;
    bool headersPending_ = true, recordStartPending_ = true, videoRebase_ = true, audioRebase_ = true;
    bool videoWritten_ = false;
    bool soundOnlyRecord_ = false;  // the record playing has sound and no video
    int64_t firstVideoSource_ = 0, prevVideoSource_ = 0, lastVideoOut_ = 0;
    int64_t firstAudioSource_ = 0, audioBase_ = 0, lastAudioOut_ = 0;
    int64_t correction_ = 0;
    std::vector<uint8_t> buffer_;  // grows to the largest frame played
    uint64_t pending_ = 0;
    // A picture too large for FLV was left out: so are those after it, up to the next key frame.
    bool skipToKey_ = false;
    utils::LogLimit tooLargeLog_;
    bool writeIdle_ = true, frameReady_ = false;
    std::vector<ArchiveRecord> records_;
    double totalDuration_ = 0;
    int64_t highestVideo_ = 0, prevRecordEnd_ = 0;
    FlvMetaInfo meta_;
    std::map<std::string, double> described_;  // what the answer's last onMetaData said of the stream
    bool rateHold_ = false;
    std::deque<std::pair<uint32_t, std::vector<uint8_t>>> held_;
    size_t heldBytes_ = 0;
    uint64_t heldRecord_ = 0;
    std::vector<int64_t> rateTimes_;
    double recordFps_ = 0;  // 0: not known
};

// "/preview/archive": one JPEG of a camera's recording at a time.
class ArchivePreviewHandler : public RequestHandler, public ArchivePlayBase {
public:
    ArchivePreviewHandler(http_backend::HttpSession& session, std::shared_ptr<const MediaHooks> hooks);
    ~ArchivePreviewHandler() override;

    void OnCancelled() override;
    void HandleRequest() override;
    void PostNextFrameReady() override;
    bool OnArchivePlayRecord(ARCHIVE_VIDEO_FRAME& frame) override;
    bool OnArchivePlayRecordEnd() override;

private:
    void ProcessRecords(const std::vector<ArchiveRecord>& records);
    void Fail(const char* op, const std::string& line, int status, const char* text);
    void OnNextFrameReady();

    std::shared_ptr<ArchiveSearch> task_;
    std::mutex answerMutex_;
    bool answered_ = false;
    PreviewSlot slot_;
    utils::StreamId camera_;
    int quality_ = 0;  // archive quality index: the best stream recorded
    int64_t time_ = 0;
    std::string match_;
};

}  // namespace cc_http_backend
