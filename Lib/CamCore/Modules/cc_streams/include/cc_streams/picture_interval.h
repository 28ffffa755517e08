// A camera's own picture interval, from the times of its pictures as they
// come: the median of the last kSteps steps between them (the lower one of
// an even count). A stall, a reconnection or a bunch of pictures moves it
// little, and a camera whose rate changes (an encoder that lowers it in a
// still scene) is followed within a few pictures. A time that goes back (a
// new timeline) is no step, nor one longer than kLongestStepMs (a camera that
// was gone that long says nothing of its pace).
//
// Threading: none; its owner orders the calls.
#pragma once

#include <algorithm>
#include <cstdint>

namespace cc_stream {

class PictureInterval {
public:
    static constexpr int kSteps = 5;
    static constexpr int64_t kLongestStepMs = 180000;

    void Add(int64_t timeMs) {
        const bool known = last_ != kNone;
        const int64_t step = known ? timeMs - last_ : 0;
        last_ = timeMs;
        if (!known || step <= 0 || step > kLongestStepMs) return;
        steps_[next_] = step;
        next_ = (next_ + 1) % kSteps;
        count_ = std::min(count_ + 1, kSteps);
    }

    // The interval in ms; 0 before a step was measured.
    int64_t Ms() const {
        if (count_ == 0) return 0;
        int64_t sorted[kSteps];
        for (int i = 0; i < count_; ++i) {
            int j = i;
            for (; j > 0 && sorted[j - 1] > steps_[i]; --j) sorted[j] = sorted[j - 1];
            sorted[j] = steps_[i];
        }
        return sorted[(count_ - 1) / 2];
    }

private:
    static constexpr int64_t kNone = INT64_MIN;
    int64_t steps_[kSteps] = {};
    int count_ = 0;
    int next_ = 0;
    int64_t last_ = kNone;
};

}  // namespace cc_stream
