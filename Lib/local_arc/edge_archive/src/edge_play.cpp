#include "edge_archive/edge_play.h"

#include <utils/string_utils.h>
#include <utils/system.h>

#include "edge_archive/logging.h"

namespace video_arch2 {

unsigned char PlaybackLimitFromEnv(const char* op, unsigned char fallback) {
    std::string text;
    if (!utils::GetEnv("KORAVEL_PLAYBACK_LIMIT", &text)) return fallback;
    unsigned char value = 0;
    if (!utils::StringToInt(text.data(), text.data() + text.size(), &value, true)) return fallback;
    if (value == 0) {
        ORV_LOG_WARNING(archive_edge) << op << ": playback limit 0 ignored, keeping " << int(fallback);
        return fallback;
    }
    ORV_LOG_INFO(archive_edge) << op << ": got custom playback limit = " << text;
    return value;
}

EdgeRtspPlayTask::~EdgeRtspPlayTask() { Stop(); }

void EdgeRtspPlayTask::Stop() {
    BaseRtspPlayAsyncTask::Stop();
    // A session released by its owner reports no end: its place goes back here.
    if (holding_.exchange(false)) limiter_->Unlock();
}

bool EdgeRtspPlayTask::RTSPOnStart() {
    if (limiter_ && limiter_->TryLock(lockWaitMs_)) {
        holding_ = true;
        return true;
    }
    ORV_LOG_ERROR(archive_edge) << "RTSPOnStart: <" << tag_ << "> Start playback failed: resource is busy";
    ReportStop(kBusy, std::string());
    return false;
}

void EdgeRtspPlayTask::RTSPOnStopWithResult(int result) {
    if (holding_.exchange(false)) limiter_->Unlock();
    BaseRtspPlayAsyncTask::RTSPOnStopWithResult(result);
}

void EdgeRtspPlayTask::SetPlayback(const boost::shared_ptr<utils::ResourceLocker>& limiter, int64_t diffMs,
                                   int64_t startCameraMs) {
    limiter_ = limiter;
    diffMs_ = diffMs;
    startCameraMs_ = startCameraMs;
}

// The first frame is placed at the playback start; later ones keep their
// distance from it on the stream's own clock.
int64_t EdgeRtspPlayTask::EvalTime(int64_t t) {
    if (!evalStarted_) {
        evalOffset_ = t - startCameraMs_;
        evalStarted_ = true;
    }
    return t - evalOffset_ - diffMs_;
}

CRTSPParameters EdgeRtspPlayTask::SessionParams(const std::string& url, uint32_t audioBufferSize, unsigned speed) {
    CRTSPParameters p;
    p.url = url;
    p.callback = this;
    p.video_buffer_size = 1048576;
    p.audio_buffer_size = audioBufferSize;
    p.interleave_tcp = true;
    p.keep_alive = true;
    p.scale = static_cast<double>(speed);
    return p;
}

bool EdgeRtspPlayTask::OpenSession(const CRTSPParameters& params) {
    CRtspFeedControlBase* control = RtspFeed_Open(params);
    std::lock_guard<std::mutex> l(controlMutex_);
    control_ = control;
    return control != nullptr;
}

CRtspFeedControlBase* EdgeRtspPlayTask::GetRtspFeedControl() {
    std::lock_guard<std::mutex> l(controlMutex_);
    return control_;
}

void EdgeRtspPlayTask::ForgetRtspFeedControl() {
    std::lock_guard<std::mutex> l(controlMutex_);
    control_ = nullptr;
}

}  // namespace video_arch2
