#include "cc_archive/play_controller.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include <utils/time.h>

#include "archive_log.h"

namespace cc_archive {
namespace {

const char kTag[] = "play_ctl";
// Sound frames of a record without pictures per pacing period (about half a
// second of AAC or MP3).
const int32_t kSoundFramesPerPeriod = 25;
std::atomic<int32_t> g_defaultUploadFps(0);

}  // namespace

void SetDefaultUploadFps(int32_t fps) { g_defaultUploadFps = fps; }
int32_t GetDefaultUploadFps() { return g_defaultUploadFps; }

ArchivePlayController::ArchivePlayController(int uploadFps, unsigned speed)
    : uploadFps_(GetDefaultUploadFps()), realMode_(false), speed_(speed ? speed : 1) {
    if (uploadFps != 0) uploadFps_ = uploadFps;
    if (uploadFps == 1001) {
        uploadFps_ = 25;
        realMode_ = true;
    }
    ARC_LOG(Debug, "ArchivePlayController", kTag)
        << "Upload speed: " << uploadFps_ << " fps. " << "Real mode: " << (realMode_ ? "on" : "off");
}

void ArchivePlayController::OnRecordInfo(const video_arch2::ArchiveRecordInfo& info,
                                         video_arch2::AbstractPlayAsyncTask* task) {
    uploadedSegmentStat = SegmentStat();
    paceAnchored_ = false;
    playTask_ = task;
    soundOnly_ = info.codec.videoCodecType == -1 && info.codec.audioCodecType != -1;
}

int32_t ArchivePlayController::AcceptFrame(const video_arch2::ArchiveFrame&) { return kAcceptSend; }

int32_t ArchivePlayController::OnCtlPeriodEnd(const SegmentStat&, int64_t, bool) { return 0; }

void ArchivePlayController::UpdateUploadSegmentStat(const video_arch2::ArchiveFrame& frame) {
    const video_arch2::ArchiveFrameId paced = soundOnly_ ? video_arch2::kAudioFrameId : video_arch2::kVideoFrameId;
    if (frame.id != paced) return;
    SegmentStat& s = uploadedSegmentStat;
    if (frame.time != s.lastVideoFrameTs) ++s.frameCount;
    s.lastVideoFrameTs = frame.time;
    if (s.firstVideoFrameTs == 0) {
        s.beginTime = utils::GetMonotonicTimeInMs();
        s.firstVideoFrameTs = frame.time;
    }
}

bool ArchivePlayController::WaitCancelled(int64_t ms) {
    std::unique_lock<std::mutex> l(cancelMutex_);
    return cancelCond_.wait_for(l, std::chrono::milliseconds(std::max<int64_t>(ms, 0)), [this] { return cancelled_; });
}

int32_t ArchivePlayController::PaceFrame(const video_arch2::ArchiveFrame& frame) {
    if (!PacesEachFrame() || frame.id != (soundOnly_ ? video_arch2::kAudioFrameId : video_arch2::kVideoFrameId))
        return 0;
    const int64_t now = utils::GetMonotonicTimeInMs();
    // A record's first frame, or one whose time went back: the pace starts
    // anew from it, never before the last frame was due.
    if (!paceAnchored_ || frame.time < paceLastTs_) {
        paceAnchored_ = true;
        paceBegin_ = std::max(now, paceLastDue_);
        paceFirstTs_ = frame.time;
    }
    paceLastTs_ = frame.time;
    paceLastDue_ = paceBegin_ + (frame.time - paceFirstTs_) / static_cast<int64_t>(speed_);
    return WaitCancelled(paceLastDue_ - kPaceLeadMs - now) ? 1 : 0;
}

int32_t ArchivePlayController::PerformUploadSpeedCtrl() {
    SegmentStat& s = uploadedSegmentStat;
    if (PacesEachFrame()) return WaitCancelled(0) ? 1 : 0;
    if (uploadFps_ <= 0 || s.frameCount < (soundOnly_ ? kSoundFramesPerPeriod : uploadFps_)) return 0;
    if (s.firstVideoFrameTs > s.lastVideoFrameTs) {
        s.firstVideoFrameTs = s.lastVideoFrameTs;
        ARC_LOG(Warning, "PerformUploadSpeedCtrl", kTag) << "Upload speed ctrl: first video frame ts is greater than last";
    }
    const int64_t period = realMode_ || soundOnly_ ? s.lastVideoFrameTs - s.firstVideoFrameTs : 1000;
    const int64_t elapsed = utils::GetMonotonicTimeInMs() - s.beginTime;
    const int64_t wait = period / static_cast<int64_t>(speed_) - elapsed;
    if (wait > 0) {
        if (WaitCancelled(wait)) return 1;
    } else if (wait < 0) {
        ARC_LOG(Warning, "PerformUploadSpeedCtrl", kTag) << "Upload fps control is late for " << -wait << " ms."
                                                         << "Segment total sent time is " << elapsed << " ms";
    }
    const int32_t code = OnCtlPeriodEnd(s, elapsed, wait < 0);
    if (code != 0) return code;
    if (wait >= 0 && (realMode_ || soundOnly_)) {
        // At the recorded pace the next period starts at this one's last
        // frame, when that was due: the step between two periods is waited
        // for too (it was not, and 25 frames went out in the time of 24).
        s.frameCount = 0;
        s.firstVideoFrameTs = s.lastVideoFrameTs;
        s.beginTime += period / static_cast<int64_t>(speed_);
        return 0;
    }
    s.frameCount = 0;
    s.firstVideoFrameTs = 0;
    s.beginTime = 0;
    return 0;
}

void ArchivePlayController::Cancel() {
    std::lock_guard<std::mutex> l(cancelMutex_);
    cancelled_ = true;
    cancelCond_.notify_all();
}

ArchiveSpeedPlayController::ArchiveSpeedPlayController(int uploadFps, unsigned speed, int64_t startTime)
    : ArchivePlayController(uploadFps, speed),
      expectedNextKeyFrameTs_(startTime),
      baseTs_(startTime),
      recordInfo_(0, 0, video_arch2::CodecInfo(0, 0, 0, -1, -1, 0, 0, 1)) {}

void ArchiveSpeedPlayController::OnRecordInfo(const video_arch2::ArchiveRecordInfo& info,
                                              video_arch2::AbstractPlayAsyncTask* task) {
    ArchivePlayController::OnRecordInfo(info, task);
    recordInfo_ = info;
    int64_t interval = static_cast<int64_t>(speed_) * 125;
    if (interval < 1000) interval = 1000;
    if (interval > 16000) interval = 16000;
    skipInterval_ = static_cast<int32_t>(interval);
    nearRecordEnd_ = info.endTime - baseTs_ < skipInterval_;
}

int32_t ArchiveSpeedPlayController::AcceptFrame(const video_arch2::ArchiveFrame& frame) {
    if (frame.id == video_arch2::kAudioFrameId) return kAcceptSkip;
    switch (state_) {
    case kFinished:
        return video_arch2::kEndOfStream;
    case kSendKeyFrame: {
        if (frame.time == currentKeyFrameTs_) return kAcceptSend;
        if (nearRecordEnd_) {
            state_ = kFinished;
            return kAcceptSend;
        }
        state_ = kWaitKeyFrame;
        const int32_t code = SeekToKeyFrame(expectedNextKeyFrameTs_);
        if (code == video_arch2::kEndOfStream)
            state_ = kFinished;
        else if (code != 0)
            state_ = kFailed;
        return kAcceptSend;
    }
    case kWaitKeyFrame: {
        if (!frame.key) return kAcceptSkip;
        if (currentKeyFrameTs_ != 0 && !IsFitFrame(frame.time, currentKeyFrameTs_, expectedNextKeyFrameTs_)) {
            const int32_t code = OnUnfitFrame(frame.time, &expectedNextKeyFrameTs_);
            return code == 0 ? kAcceptSkip : code;
        }
        state_ = kSendKeyFrame;
        currentKeyFrameTs_ = frame.time;
        const int64_t next = baseTs_ + skipInterval_ * ((frame.time - baseTs_) / skipInterval_) + skipInterval_;
        expectedNextKeyFrameTs_ = next > expectedNextKeyFrameTs_ ? next : expectedNextKeyFrameTs_ + skipInterval_;
        return kAcceptSend;
    }
    default:
        return video_arch2::kFailed;
    }
}

int32_t ArchiveSpeedPlayController::OnCtlPeriodEnd(const SegmentStat& stat, int64_t elapsed, bool late) {
    const int32_t r =
        stat.frameCount > 0 ? static_cast<int32_t>(elapsed / stat.frameCount) * static_cast<int32_t>(speed_) : 0;
    if (r <= 999)
        skipInterval_ = 1000;
    else if (r >= 16001)
        skipInterval_ = 16000;
    else
        skipInterval_ = (r + 999) / 1000 * 1000;
    if (!late) return 0;
    int64_t catchUp = stat.firstVideoFrameTs + elapsed * static_cast<int64_t>(speed_);
    // The catch-up point lies after the last frame sent, never behind it.
    if (catchUp + 1 <= stat.lastVideoFrameTs) catchUp = stat.lastVideoFrameTs;
    expectedNextKeyFrameTs_ = catchUp + 1;
    state_ = kWaitKeyFrame;
    return SeekToKeyFrame(catchUp + 1);
}

int32_t ArchiveSpeedPlayController::SeekToKeyFrame(int64_t ts) {
    return recordInfo_.endTime < ts ? video_arch2::kEndOfStream : 0;
}

bool ArchiveSpeedPlayController::IsFitFrame(int64_t ts, int64_t currentKey, int64_t expectedNext) const {
    return ts >= expectedNext || (ts > currentKey && expectedNext - ts <= 1000);
}

int32_t ArchiveSpeedPlayController::OnUnfitFrame(int64_t, int64_t* expectedNext) {
    return *expectedNext > recordInfo_.endTime ? video_arch2::kEndOfStream : 0;
}

int32_t RacArchiveSpeedPlayController::SeekToKeyFrame(int64_t ts) {
    if (recordEndReached_) return video_arch2::kEndOfStream;
    if (recordInfo_.endTime < ts) {
        recordEndReached_ = true;
        ts = recordInfo_.endTime;
    }
    if (!playTask_) return video_arch2::kFailed;
    const int32_t code = playTask_->SeekToKeyFrame(ts).Code();
    if (code != 0 && recordEndReached_) return video_arch2::kEndOfStream;
    return code;
}

bool RacArchiveSpeedPlayController::IsFitFrame(int64_t ts, int64_t currentKey, int64_t) const {
    return ts > currentKey;
}

int32_t RacArchiveSpeedPlayController::OnUnfitFrame(int64_t, int64_t* expectedNext) {
    *expectedNext += 1000;
    return SeekToKeyFrame(*expectedNext);
}

std::unique_ptr<ArchivePlayController> CreateController(const ArchiveControlParams& params,
                                                        const video_arch2::ArchiveCaps& caps) {
    static const unsigned kSpeeds[] = {1, 2, 4, 8, 16, 32, 64};
    if (params.speedType < 0 || params.speedType > 6) {
        ARC_LOG(Error, "CreateController", kTag) << "unexpected speed type: " << params.speedType;
        return nullptr;
    }
    const unsigned m = kSpeeds[params.speedType];
    if (!caps.speeds.count(m)) {
        ARC_LOG(Error, "CreateController", kTag) << "unsupported play speed requested: " << m << "x";
        return nullptr;
    }
    if (caps.internalSpeedPlay || m == 1) {
        ARC_LOG(Debug, "CreateController", kTag) << "created standard play controller";
        return std::unique_ptr<ArchivePlayController>(new ArchivePlayController(params.uploadFps, m));
    }
    if (caps.smoothSpeedPlay && *caps.smoothSpeedPlay >= m) {
        ARC_LOG(Debug, "CreateController", kTag) << "created standard play controller (increased upload frame rate)";
        // Every frame, m times as fast: the pacing divides each period by m,
        // so the rate as asked stays, and the recorded pace (1001) stays real;
        // multiplied too it was m squared the rate, or no pacing at all.
        return std::unique_ptr<ArchivePlayController>(new ArchivePlayController(params.uploadFps, m));
    }
    if (caps.keyFrameSeek) {
        ARC_LOG(Info, "CreateController", kTag) << "created speed play seekable controller";
        return std::unique_ptr<ArchivePlayController>(
            new RacArchiveSpeedPlayController(params.uploadFps, m, params.startTime));
    }
    ARC_LOG(Info, "CreateController", kTag) << "created standard speed play controller";
    return std::unique_ptr<ArchivePlayController>(
        new ArchiveSpeedPlayController(params.uploadFps, m, params.startTime));
}

}  // namespace cc_archive
