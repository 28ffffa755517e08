// Play controllers: between an archive playback task and the play processor.
// They decide which played frames are sent, pace the sending to an upload
// frame rate (a record without pictures at its recorded pace), and for fast
// playback send one key frame per skip interval of record time, skipping
// (or, where the archive can, seeking) over the rest.
//
// Everything but Cancel runs on the playback task's thread; Cancel may come
// from any thread and ends every pacing wait at once and for good.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include <video_archive/video_arch2.h>

namespace cc_archive {

struct ArchiveControlParams {
    int64_t cloudTime = 0;  // requested start, requester's clock (ms); 0 is invalid
    int64_t startTime = 0;  // the same start on the archive's clock (ms)
    int32_t speedType = 0;  // 0..6: x1, x2, x4 ... x64
    int32_t uploadFps = 0;  // 0: the server default; 1001: 25 fps in real mode
};

// Codes of AcceptFrame: send, skip; any other ends the playback with it.
const int32_t kAcceptSend = 0;
const int32_t kAcceptSkip = 15;

// The server's default upload frame rate (0 or less: no pacing).
void SetDefaultUploadFps(int32_t fps);
int32_t GetDefaultUploadFps();

class ArchivePlayController {
public:
    struct SegmentStat {
        int32_t frameCount = 0;
        int64_t firstVideoFrameTs = 0;
        int64_t lastVideoFrameTs = 0;
        int64_t beginTime = 0;  // monotonic ms
    };

    ArchivePlayController(int uploadFps, unsigned speed);
    virtual ~ArchivePlayController() = default;

    virtual void OnRecordInfo(const video_arch2::ArchiveRecordInfo& info, video_arch2::AbstractPlayAsyncTask* task);
    virtual int32_t AcceptFrame(const video_arch2::ArchiveFrame& frame);
    virtual int32_t OnCtlPeriodEnd(const SegmentStat& stat, int64_t elapsed, bool late);

    void UpdateUploadSegmentStat(const video_arch2::ArchiveFrame& frame);
    // 0 go on, 1 cancelled, otherwise the period-end code (2: end of stream).
    int32_t PerformUploadSpeedCtrl();
    // At the recorded pace (and for a record without pictures), before a
    // frame is sent: waits until it is due, its record time since the
    // record's first paced frame divided by the speed, less kPaceLeadMs. So a
    // record's first kPaceLeadMs go at once (what a player needs to start)
    // and no frame comes earlier than that before its time. A record's first
    // frame is due when the last one of the record before it was. The other
    // frames (sound beside pictures) ride with them. 0 go on, 1 cancelled.
    int32_t PaceFrame(const video_arch2::ArchiveFrame& frame);
    static constexpr int64_t kPaceLeadMs = 500;
    unsigned GetSpeed() const { return speed_; }
    int32_t GetUploadFps() const { return uploadFps_; }
    bool IsRealMode() const { return realMode_; }
    const SegmentStat& GetSegmentStatRef() const { return uploadedSegmentStat; }
    void Cancel();

protected:
    int32_t uploadFps_;
    bool realMode_;
    unsigned speed_;
    SegmentStat uploadedSegmentStat;
    video_arch2::AbstractPlayAsyncTask* playTask_ = nullptr;
    // The record has no pictures: its sound frames are counted instead, and
    // paced at their recorded times whatever the upload rate (which counts
    // pictures).
    bool soundOnly_ = false;
    // Whether PaceFrame paces each frame (and the periods pace nothing).
    virtual bool PacesEachFrame() const { return realMode_ || soundOnly_; }

private:
    // Waits for ms on the cancel event; true when cancelled.
    bool WaitCancelled(int64_t ms);
    bool paceAnchored_ = false;
    int64_t paceBegin_ = 0;    // monotonic ms the anchor frame is due
    int64_t paceFirstTs_ = 0;  // its record time
    int64_t paceLastTs_ = 0, paceLastDue_ = 0;
    std::mutex cancelMutex_;
    std::condition_variable cancelCond_;
    bool cancelled_ = false;
};

class ArchiveSpeedPlayController : public ArchivePlayController {
public:
    enum State : int32_t { kFailed = 0, kFinished = 1, kWaitKeyFrame = 2, kSendKeyFrame = 3 };

    ArchiveSpeedPlayController(int uploadFps, unsigned speed, int64_t startTime);

    void OnRecordInfo(const video_arch2::ArchiveRecordInfo& info, video_arch2::AbstractPlayAsyncTask* task) override;
    int32_t AcceptFrame(const video_arch2::ArchiveFrame& frame) override;
    int32_t OnCtlPeriodEnd(const SegmentStat& stat, int64_t elapsed, bool late) override;

    virtual int32_t SeekToKeyFrame(int64_t ts);
    virtual bool IsFitFrame(int64_t ts, int64_t currentKey, int64_t expectedNext) const;
    virtual int32_t OnUnfitFrame(int64_t ts, int64_t* expectedNext);

    int32_t GetSkipInterval() const { return skipInterval_; }
    int32_t GetState() const { return state_; }
    int64_t GetExpectedNextKeyFrameTs() const { return expectedNextKeyFrameTs_; }

protected:
    // Key frames alone, one per skip interval: the periods pace them.
    bool PacesEachFrame() const override { return false; }
    bool nearRecordEnd_ = false;
    int64_t currentKeyFrameTs_ = 0;
    int64_t expectedNextKeyFrameTs_;
    int64_t baseTs_;
    int32_t skipInterval_ = 1000;
    int32_t state_ = kWaitKeyFrame;
    video_arch2::ArchiveRecordInfo recordInfo_;
};

class RacArchiveSpeedPlayController : public ArchiveSpeedPlayController {
public:
    RacArchiveSpeedPlayController(int uploadFps, unsigned speed, int64_t startTime)
        : ArchiveSpeedPlayController(uploadFps, speed, startTime) {}

    int32_t SeekToKeyFrame(int64_t ts) override;
    bool IsFitFrame(int64_t ts, int64_t currentKey, int64_t expectedNext) const override;
    int32_t OnUnfitFrame(int64_t ts, int64_t* expectedNext) override;

private:
    bool recordEndReached_ = false;
};

// The controller for a request on an archive with these capabilities; null
// (and an error line) for a speed out of range or one the archive lacks.
std::unique_ptr<ArchivePlayController> CreateController(const ArchiveControlParams& params,
                                                        const video_arch2::ArchiveCaps& caps);

}  // namespace cc_archive
