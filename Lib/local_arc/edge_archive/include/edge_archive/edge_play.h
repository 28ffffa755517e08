// What the RTSP playback tasks of the edge kinds share beyond the base: the
// play callback, the record played, the session handle and the playback
// limit from the environment.
#pragma once

#include <mutex>
#include <string>

#include "edge_archive/base_rtsp_play_task.h"

namespace video_arch2 {

// KORAVEL_PLAYBACK_LIMIT when it is a decimal number from 1 to 255, else
// fallback; op names the caller in the log lines.
unsigned char PlaybackLimitFromEnv(const char* op, unsigned char fallback);

class EdgeRtspPlayTask : public BaseRtspPlayAsyncTask {
public:
    EdgeRtspPlayTask(AbstractArchivePlayCallback* cb, const std::string& tag)
        : callback_(cb), tag_(tag), info_(0, 0, EmptyCodecInfo()) {}

protected:
    // Opens the session; false when the library refused to make one.
    bool OpenSession(const CRTSPParameters& params);
    ArchiveRecordInfo& RecordInfo() { return info_; }

    CRtspFeedControlBase* GetRtspFeedControl() override;
    void ForgetRtspFeedControl() override;
    ArchiveRecordInfo& GetRecordInfo() override { return info_; }
    AbstractArchivePlayCallback* GetCallback() override { return callback_; }
    std::string GetLogTag() const override { return tag_; }

private:
    AbstractArchivePlayCallback* callback_;
    std::string tag_;
    ArchiveRecordInfo info_;
    std::mutex controlMutex_;
    CRtspFeedControlBase* control_ = nullptr;
};

}  // namespace video_arch2
