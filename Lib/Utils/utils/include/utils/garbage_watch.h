// Tells a peer that sends mostly garbage from one that sends some now and
// then. A reader notes each message it took (good) or threw away (garbage),
// with the monotonic time; Note says true once garbage has been both the
// larger part and at least kMinPerSecond messages in each of kSeconds
// seconds in a row. The reader then ends the connection and backs off before
// each new attempt, so a broken device neither floods the log nor keeps a
// connection busy. One thread at a time.
#pragma once

#include <cstdint>

namespace utils {

class GarbageWatch {
public:
    static constexpr int kSeconds = 3;
    static constexpr uint32_t kMinPerSecond = 10;

    bool Note(bool garbage, int64_t nowMs) {
        if (nowMs - second_ >= 1000) {
            // A second that follows a bad one directly extends the run; a
            // gap or a mostly good second ends it.
            badSeconds_ = Bad() && nowMs - second_ < 2000 ? badSeconds_ + 1 : 0;
            second_ = nowMs;
            bad_ = good_ = 0;
        }
        ++(garbage ? bad_ : good_);
        return badSeconds_ >= kSeconds - 1 && Bad();
    }

private:
    bool Bad() const { return bad_ >= kMinPerSecond && bad_ > good_; }

    int64_t second_ = INT64_MIN / 2;
    uint32_t bad_ = 0, good_ = 0;
    int badSeconds_ = 0;
};

}  // namespace utils
