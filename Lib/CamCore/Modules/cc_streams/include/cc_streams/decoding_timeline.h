// The decoding times and compositions a camera's video frames are kept with,
// live and in records, whatever the camera's clock does.
//
// Frames are decoded in the order they arrive, so their decoding times rise:
// a time that goes back by less than a frame interval is moved just past the
// last one. A time that goes back by more, or jumps ahead of the last one
// and of the frame's arrival (a camera whose clock was set by NTP, an
// encoder that restarted, a single frame stamped seconds off), or whose
// mapping onto the server's clock was set anew at it, starts the stream's
// timeline over a frame interval after the last frame: the frames after it
// keep the camera's spacing on the new timeline, so nothing is lost, a
// record goes on, and B-frames on both sides keep their order. Not at the
// frame's arrival: a busy machine holds frames back and hands them on in a
// bunch, so where one arrives says nothing of its place. Only a silence
// longer than that (kSilenceMs: the camera stopped sending) is kept in the
// new timeline, and so is a gap the camera's times show as well. When the
// server's own wall clock is set (its offset to the monotonic clock moves),
// the stream follows it: that is the only time its decoding times go back.
// The timeline keeps to the server's clock all the same: the steps it takes
// out and a camera's clock that runs slow or fast would leave it further
// and further off, and a record's times with it. Once the delay from the
// frames' times to their arrival (its low, which a busy spell does not
// raise) has strayed more than kDriftMs from what it was at the start for
// kStrayMs (a burst of frames a camera held back does not), the frames are
// drawn back towards it by a sixteenth of a frame interval each, which
// keeps every B-frame in its place.
//
// A frame is shown at its decoding time plus its composition, which stays
// within what a stream's reordering can need: 0 to kReorderIntervals frame
// intervals. A frame whose decoding time moved keeps the time the camera
// showed it at, when that lies in the range; any other composition is set to
// the nearest end of it.
//
// Apply costs a few integer operations and touches nothing but the object.
// Threading: none; the stream's video writer (its source's thread) owns it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace cc_stream {

class DecodingTimeline {
public:
    // What Apply changed of a frame, as bits.
    enum Correction : unsigned {
        kNone = 0,
        kStepped = 1,      // its time jumped: the timeline starts over at it
        kReordered = 2,    // its time went back a little: moved past the last one
        kComposition = 4,  // shown before it is decoded, or later than the range
    };
    // The longest composition in frame intervals (three B-frames between
    // references with a pyramid need five).
    static constexpr int64_t kReorderIntervals = 8;
    // The composition range never ends before this (ms), whatever the rate.
    static constexpr int64_t kMinReorderMs = 100;
    // A move of the server's clock against the monotonic clock by more than
    // this (ms) is the clock being set.
    static constexpr int64_t kClockSetMs = 1000;

    // A silence of the source longer than this (ms) is the camera's, not
    // the machine's: it stays in the timeline.
    static constexpr int64_t kSilenceMs = 2000;
    // How far (ms) the timeline may stray from the server's clock before
    // it is drawn back.
    static constexpr int64_t kDriftMs = 500;
    static constexpr int64_t kStrayMs = 10000;

    // A frame in arrival order: *time is its decoding time from the source
    // and *composition how much later it is shown (ms); both become what the
    // stream keeps. wallMs and monoMs: when it arrived, on the server's wall
    // and monotonic clocks. `rebased`: the source's mapping of the camera's
    // times onto the server's clock was set anew at this frame, so its time
    // says nothing of its distance to the last. Returns the corrections made
    // (kNone for a frame kept as it came).
    unsigned Apply(int64_t* time, int32_t* composition, int64_t wallMs, int64_t monoMs, bool rebased = false) {
        const int64_t clockOffset = wallMs - monoMs;
        unsigned fixed = kNone;
        int64_t d = *time + offset_;
        if (!started_ || std::llabs(clockOffset - clockOffset_) > kClockSetMs) {
            started_ = true;
            offset_ = 0;
            d = *time;
            lagFloor_ = lagStart_ = wallMs - d;
            settling_ = kSettleFrames;
        } else {
            const int64_t interval = IntervalMs();
            const int64_t tolerance = std::max<int64_t>(kStepToleranceMs, 4 * interval);
            const bool back = d < last_ - interval;
            const bool ahead = d - last_ > interval + tolerance && wallMs - d < lagFloor_ - tolerance;
            if (back || ahead || rebased) {
                const int64_t silence = monoMs - lastMono_;
                const int64_t target = last_ + (silence > kSilenceMs ? silence : interval);
                if (target != d) {
                    offset_ += target - d;
                    d = target;
                    fixed |= kStepped;
                }
            }
            if (d <= last_) {
                d = last_ + 1;
                fixed |= kReordered;
            } else if (!fixed && d - last_ <= kLongestIntervalMs) {
                // The frame interval, averaged over the last frames (in 1/16 ms).
                interval16_ += (d - last_) * 2 - interval16_ / 8;
            }
            const int64_t drift = lagFloor_ - lagStart_;  // above 0: the timeline fell behind the clock
            if (settling_ > 0 || std::llabs(drift) <= (pulling_ ? kDriftMs / 2 : kDriftMs)) {
                strayedSince_ = 0;
                pulling_ = false;
            } else if (!strayedSince_) {
                strayedSince_ = monoMs;
            } else if (pulling_ || monoMs - strayedSince_ >= kStrayMs) {
                // Drawn back to half the leeway, so that it does not stray
                // again at once.
                pulling_ = true;
                // The low of the delay moves with the frames it draws.
                const int64_t pull = std::max<int64_t>(1, interval / 16);
                if (drift > 0) {
                    offset_ += pull;
                    d += pull;
                    lagFloor_ -= pull;
                } else if (d - pull > last_) {
                    offset_ -= pull;
                    d -= pull;
                    lagFloor_ += pull;
                }
            }
        }
        clockOffset_ = clockOffset;
        const int64_t shown = *time + offset_ + *composition;
        int64_t c = shown - d;
        const int64_t most = MaxCompositionMs();
        if (c < 0 || c > most) {
            c = c < 0 ? 0 : most;
            fixed |= kComposition;
        }
        // The stream's usual delay from its frames' times to their arrival:
        // the lowest seen, drawn up 1 ms a frame (the delay grows, or the
        // camera's clock runs slow).
        lagFloor_ = std::min(wallMs - d, lagFloor_ + 1);
        // The delay at the start: its low over the first frames, whose
        // arrivals still jitter with the connection's start.
        if (settling_ > 0) {
            --settling_;
            lagStart_ = lagFloor_;
        }
        last_ = d;
        lastMono_ = monoMs;
        *time = d;
        *composition = int32_t(c);
        return fixed;
    }

    // Forgets the stream: the next frame is taken as it comes.
    void Reset() { *this = DecodingTimeline(); }

    int64_t IntervalMs() const {
        return std::min(kLongestIntervalMs, std::max(kShortestIntervalMs, interval16_ / 16));
    }
    int64_t MaxCompositionMs() const { return std::max(kMinReorderMs, kReorderIntervals * IntervalMs()); }

private:
    static constexpr int64_t kShortestIntervalMs = 5;
    static constexpr int64_t kLongestIntervalMs = 1000;
    // How far ahead a frame may lie before its time counts as a jump (ms),
    // at least four frame intervals: a camera's timestamps jitter.
    static constexpr int64_t kStepToleranceMs = 300;
    // Frames over which the delay at the start is taken.
    static constexpr int kSettleFrames = 50;

    bool started_ = false;
    int64_t offset_ = 0;          // added to the source's times since the timeline started over
    int64_t last_ = 0;            // the last decoding time kept
    int64_t lagFloor_ = 0;        // arrival less decoding time, its low (ms)
    int64_t lagStart_ = 0;        // lagFloor_ as the timeline started
    int settling_ = 0;            // frames until lagStart_ is taken
    int64_t strayedSince_ = 0;    // the monotonic clock when the delay strayed; 0 within kDriftMs
    bool pulling_ = false;        // drawing the frames back
    int64_t lastMono_ = 0;        // the monotonic clock at the last frame
    int64_t clockOffset_ = 0;     // wall less monotonic clock at the last frame
    int64_t interval16_ = 40 * 16;  // 25 frames a second until measured
};

}  // namespace cc_stream
