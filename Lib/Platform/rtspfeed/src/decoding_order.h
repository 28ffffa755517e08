// Decoding times for pictures that come with presentation times only.
//
// A recorder's RTP carries each picture's presentation time, and GStreamer's
// depayloader and parser leave the decoding time unset, also for streams
// whose pictures are shown out of decoding order (B-frames). A picture's
// decoding time is then the lowest presentation time not yet given to an
// earlier picture, `depth` pictures back: the i-th picture decodes at the
// (i - depth)-th presentation time in shown order, so that no picture is
// decoded after it is shown and decoding times rise. The depth (how many
// later pictures are shown before a picture at most) is measured on the
// stream's first kLead pictures, which are held until then; the first `depth`
// of them are spaced back from the first one timed so, at the stream's
// picture interval. A stream shown in decoding order gets its presentation
// times as they are. Times that go back by more than a second start the
// measure over.
//
// Threading: none; one session's delivering thread owns it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <queue>
#include <vector>

namespace rtspfeed {

class DecodingOrder {
public:
    // Pictures held at a stream's start to measure its reordering.
    static constexpr size_t kLead = 12;
    // A picture shown this much before the last decoding time starts the
    // stream's times over.
    static constexpr int64_t kJumpBackMs = 1000;

    // A picture shown at `shownMs`, in decoding order. False while it is
    // held: Take gives the pictures ready, in order.
    bool Add(int64_t shownMs) {
        if (measured_ && shownMs < last_ - kJumpBackMs) {
            // The recording's times start over: its order is measured anew.
            measured_ = false;
            depth_ = 0;
            shown_ = {};
        }
        if (measured_) {
            ready_.push_back(Next(shownMs, true));
            return true;
        }
        held_.push_back(shownMs);
        if (held_.size() < kLead) return false;
        Measure();
        return true;
    }

    // The stream ended (or goes on without more pictures to wait for): the
    // held pictures get their times.
    void Flush() {
        if (!measured_ && !held_.empty()) Measure();
    }

    // The decoding time of the next ready picture (in the order they were
    // added); false when none is ready.
    bool Take(int64_t* decodedMs) {
        if (ready_.empty()) return false;
        *decodedMs = ready_.front();
        ready_.pop_front();
        return true;
    }

    size_t depth() const { return depth_; }

private:
    void Measure() {
        measured_ = true;
        for (size_t i = 0; i < held_.size(); ++i) {
            size_t before = 0;
            for (size_t j = i + 1; j < held_.size(); ++j) before += held_[j] < held_[i];
            depth_ = std::max(depth_, before);
        }
        std::vector<int64_t> sorted(held_.begin(), held_.end());
        std::sort(sorted.begin(), sorted.end());
        int64_t step = 0;
        for (size_t i = 1; i < sorted.size(); ++i) {
            const int64_t gap = sorted[i] - sorted[i - 1];
            if (gap > 0 && (step == 0 || gap < step)) step = gap;
        }
        const size_t lead = std::min(depth_, held_.size());
        std::vector<int64_t> times;
        for (int64_t shown : held_) times.push_back(Next(shown, false));
        // The first `depth` pictures have no earlier presentation time to
        // take: they lie a picture interval apart before the first that has.
        for (size_t i = lead; i < times.size(); ++i) times[i] = std::min(times[i], held_[i]);
        const int64_t firstTimed = lead < times.size() ? times[lead] : sorted.front();
        for (size_t i = 0; i < lead; ++i) {
            times[i] = std::min(held_[i], firstTimed - int64_t(lead - i) * std::max<int64_t>(step, 1));
            if (i > 0 && times[i] <= times[i - 1]) times[i] = std::min(held_[i], times[i - 1] + 1);
        }
        for (int64_t t : times) ready_.push_back(t);
        held_.clear();
        if (!times.empty()) last_ = times.back();
    }

    // The next picture's decoding time: the lowest presentation time in
    // the window of the last `depth` + 1 pictures. `clamped`: never later
    // than it is shown, never before the previous picture's (a recording
    // whose times jump back gets its pictures at their own time).
    int64_t Next(int64_t shownMs, bool clamped) {
        shown_.push(shownMs);
        int64_t t = shown_.top();
        if (shown_.size() > depth_) shown_.pop();
        if (!clamped) return t;
        t = std::min(std::max(t, last_), shownMs);
        last_ = t;
        return t;
    }

    bool measured_ = false;
    size_t depth_ = 0;
    int64_t last_ = 0;
    std::deque<int64_t> held_;
    std::deque<int64_t> ready_;
    std::priority_queue<int64_t, std::vector<int64_t>, std::greater<int64_t>> shown_;
};

}  // namespace rtspfeed
