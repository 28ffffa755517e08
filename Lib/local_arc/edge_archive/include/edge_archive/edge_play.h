// What the RTSP playback tasks of the edge kinds share beyond the base: the
// play callback, the record played, the session handle and the playback
// limit from the environment.
#pragma once

#include <mutex>
#include <string>

#include <utils/resource_locker.h>

#include "edge_archive/base_rtsp_play_task.h"

namespace video_arch2 {

// KORAVEL_PLAYBACK_LIMIT when it is a decimal number from 1 to 255, else
// fallback; op names the caller in the log lines.
unsigned char PlaybackLimitFromEnv(const char* op, unsigned char fallback);

// A playback of a recording found in a cached kind's records: it holds a
// place of the archive's limiter from the session's start to its end (only a
// place it took is given back), and places frames on this host's clock from
// the asked start on.
class EdgeRtspPlayTask : public BaseRtspPlayAsyncTask {
public:
    // lockWaitMs: how long the session's start waits for a place.
    EdgeRtspPlayTask(AbstractArchivePlayCallback* cb, const std::string& tag, unsigned lockWaitMs)
        : callback_(cb), tag_(tag), info_(0, 0, EmptyCodecInfo()), lockWaitMs_(lockWaitMs) {}
    ~EdgeRtspPlayTask() override;

    void Stop() override;
    bool RTSPOnStart() override;
    void RTSPOnStopWithResult(int result) override;

protected:
    // What the record lookup gave: the limiter, the camera's clock offset and
    // the start on the camera's time line (ms).
    void SetPlayback(const boost::shared_ptr<utils::ResourceLocker>& limiter, int64_t diffMs, int64_t startCameraMs);
    // A recording session's parameters: RTP over the RTSP connection,
    // keep-alives, 1 MiB video frames at the most, the speed as Scale.
    CRTSPParameters SessionParams(const std::string& url, uint32_t audioBufferSize, unsigned speed);
    // Opens the session; false when the library refused to make one.
    bool OpenSession(const CRTSPParameters& params);
    ArchiveRecordInfo& RecordInfo() { return info_; }
    int64_t EvalTime(int64_t t) override;

    CRtspFeedControlBase* GetRtspFeedControl() override;
    void ForgetRtspFeedControl() override;
    ArchiveRecordInfo& GetRecordInfo() override { return info_; }
    AbstractArchivePlayCallback* GetCallback() override { return callback_; }
    std::string GetLogTag() const override { return tag_; }

private:
    AbstractArchivePlayCallback* callback_;
    std::string tag_;
    ArchiveRecordInfo info_;
    unsigned lockWaitMs_;
    boost::shared_ptr<utils::ResourceLocker> limiter_;
    std::atomic<bool> holding_{false};
    int64_t diffMs_ = 0;
    int64_t startCameraMs_ = 0;
    bool evalStarted_ = false;
    int64_t evalOffset_ = 0;
    std::mutex controlMutex_;
    CRtspFeedControlBase* control_ = nullptr;
};

}  // namespace video_arch2
