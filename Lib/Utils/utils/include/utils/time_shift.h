// Maps device frame times onto the local clock, re-synchronising when the
// device clock drifts beyond a tolerance. No lock: each instance belongs to
// one stream direction and is used by that stream's writer thread.
#pragma once

#include <cstdint>
#include <string>

namespace utils {

class TimeShift {
public:
    explicit TimeShift(const std::string& name);

    // Logs the new mode, stores it and clears the sync state.
    void Reset(bool enabled, std::uint32_t toleranceMs);
    // Clears the sync state only.
    void Reset();
    // Frames late by more than the tolerance but by at most stepMs keep the
    // device clock's spacing until holdMs of the device's own time have
    // gone by late, instead of being synchronised at once: a busy machine
    // (or a camera starved of processor) hands frames over seconds late and
    // then in a burst, and a sync to each late arrival leaves a hole the
    // size of the delay, then frames squeezed together. A stall moves the
    // device's time little; a device clock that runs slow moves it on. The
    // first frame after a reset, early frames, frames later than stepMs and
    // a device time that went back (its clock stepped) are synchronised at
    // once. 0 (the default): every frame beyond the
    // tolerance is synchronised at once.
    void SetLateHold(std::uint32_t holdMs, std::uint32_t stepMs) {
        lateHoldMs_ = holdMs;
        lateStepMs_ = stepMs;
    }

    // localTime 0 means the current wall-clock time.
    std::int64_t FrameToLocalTime(std::int64_t frameTime, std::int64_t localTime);
    // A frame time of 0 or less is replaced by a usable one (logged).
    std::int64_t FixIncorrectFrameTime(std::int64_t frameTime, std::int64_t localTime) const;
    std::int64_t CalculateSyncedFrameTime(std::int64_t frameTime) const {
        return frameTime + syncLocalTime_ - syncFrameTime_;
    }
    std::int64_t GetSyncLocalTime() const { return syncLocalTime_; }
    std::uint32_t GetSyncCount() const { return syncCount_; }

private:
    bool enabled_;
    std::uint32_t toleranceMs_;
    std::int64_t syncLocalTime_;
    std::int64_t syncFrameTime_;
    std::int64_t lastResult_;
    std::uint32_t syncCount_;
    std::uint32_t lateHoldMs_ = 0, lateStepMs_ = 0;
    bool mapped_ = false;       // a frame was mapped since the last reset
    std::int64_t lastDeviceTime_ = 0;
    std::int64_t lateSince_ = 0;  // device time of the first of the late frames in a row; 0: none late
    std::string name_;
};

}  // namespace utils
