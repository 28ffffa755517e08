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
    std::string name_;
};

}  // namespace utils
