#include "utils/time_shift.h"

#include "utils/logging.h"
#include "utils/time.h"

namespace utils {

TimeShift::TimeShift(const std::string& name)
    : enabled_(true), toleranceMs_(2000), syncLocalTime_(0), syncFrameTime_(0), lastResult_(0), syncCount_(0),
      name_(name) {}

void TimeShift::Reset(bool enabled, std::uint32_t toleranceMs) {
    UTILS_LOG(Debug, name_) << "timeshift " << (enabled ? "enabled" : "disabled");
    enabled_ = enabled;
    toleranceMs_ = toleranceMs;
    Reset();
}

void TimeShift::Reset() {
    syncLocalTime_ = 0;
    syncFrameTime_ = 0;
    lastResult_ = 0;
    syncCount_ = 0;
    mapped_ = false;
    lateSince_ = 0;
}

std::int64_t TimeShift::FixIncorrectFrameTime(std::int64_t frameTime, std::int64_t localTime) const {
    if (frameTime > 0) return frameTime;
    UTILS_LOG(Warning, name_) << "Incorrect frame time = " << frameTime;
    if (lastResult_ <= 0 || lastResult_ < localTime) return localTime;
    return lastResult_ + 20;
}

std::int64_t TimeShift::FrameToLocalTime(std::int64_t frameTime, std::int64_t localTime) {
    if (localTime == 0) localTime = GetLocalTimeInMs();
    const std::int64_t t = FixIncorrectFrameTime(frameTime, localTime);
    if (!enabled_) {
        lastResult_ = t;
        return t;
    }
    const std::int64_t r = t + syncLocalTime_ - syncFrameTime_;
    lastResult_ = r;
    const std::int64_t diff = r > localTime ? r - localTime : localTime - r;
    const bool late = r < localTime && diff > static_cast<std::int64_t>(toleranceMs_);
    // A delay never takes the device's time back; a step of its clock does.
    const bool steppedBack = mapped_ && t < lastDeviceTime_;
    lastDeviceTime_ = t;
    if (late && mapped_ && !steppedBack && lateHoldMs_ > 0 && diff <= static_cast<std::int64_t>(lateStepMs_)) {
        if (lateSince_ == 0) lateSince_ = t;
        if (t - lateSince_ <= static_cast<std::int64_t>(lateHoldMs_)) return r;
    } else if (!late) {
        lateSince_ = 0;
    }
    mapped_ = true;
    if (diff > static_cast<std::int64_t>(toleranceMs_)) {
        lateSince_ = 0;
        syncLocalTime_ = localTime;
        syncFrameTime_ = t;
        lastResult_ = localTime;
        ++syncCount_;
        UTILS_LOG(Debug, name_) << "Sync: " << t << " to " << localTime << "; number = " << syncCount_;
        return localTime;
    }
    return r;
}

}  // namespace utils
