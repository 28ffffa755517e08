#include "edge_archive/edge_play.h"

#include <utils/string_utils.h>
#include <utils/system.h>

#include "edge_archive/logging.h"

namespace video_arch2 {

unsigned char PlaybackLimitFromEnv(const char* op, unsigned char fallback) {
    std::string text;
    if (!utils::GetEnv("KORAVEL_PLAYBACK_LIMIT", &text)) return fallback;
    unsigned char value = 0;
    if (text.empty() || !utils::StringToInt(text.data(), text.data() + text.size(), &value)) return fallback;
    if (value == 0) {
        ORV_LOG_WARNING(archive_edge) << op << ": playback limit 0 ignored, keeping " << int(fallback);
        return fallback;
    }
    ORV_LOG_INFO(archive_edge) << op << ": got custom playback limit = " << text;
    return value;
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
