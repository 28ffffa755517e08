// The decoding times and compositions a camera's video frames are kept with,
// live and in records, whatever the camera's clock does.
//
// The timeline follows the camera's clock: a frame lies as far after the
// last one as the source's own times say. The source's mapping of them onto
// the server's clock (its time shift) places the timeline's start only; when
// it is set anew later, the camera's spacing still holds.
//
// Frames are decoded in the order they arrive, so their decoding times rise:
// a time that goes back by less than a frame interval is moved just past the
// last one. A time that goes back by more, or jumps ahead of the last one
// and of the frame's arrival (a camera whose clock was set by NTP, an
// encoder that restarted, a frame stamped with garbage), starts the
// timeline over a frame interval after the last frame: the frames after it
// keep the camera's spacing on the new timeline, so nothing is lost, a
// record goes on, and B-frames on both sides keep their order. Not at the
// frame's arrival: a busy machine holds frames back and hands them on in a
// bunch, so where one arrives says nothing of its place. Only after a
// silence longer than kSilenceMs (the camera stopped sending, a new session)
// does the new timeline start at the frame's arrival, as far before it as
// the frames came when the timeline settled (never before the last frame):
// the silence is a gap of the stream, whatever the frames before it did.
// Nor is a timeline's second frame that lies far ahead of the first but not
// ahead of its own arrival a jump: the first came late, held back by its
// source until the camera's pace showed (a camera of a picture every few
// seconds), and the low of the delay below starts at the second.
// When the server's own wall clock is set (its offset to the monotonic
// clock moves), the timeline starts again from the source's time shift:
// that is the only time its decoding times go back.
//
// No frame lies more than kAheadMs after its arrival: a camera that hands on
// more of its frames at once than the time it took (seconds of pictures it
// held back, at each session) would take the stream into the future, and
// every session after it further. Such frames are kept, a millisecond
// apart at least, at that bound (from the composition range below it on,
// after every frame shown before them), their compositions packed alike.
//
// The server's clock all the same: a camera's clock that runs slow or fast
// would take the frames' times further and further off, and a record's
// times with it. What tells a camera's clock from a late machine is the
// frames that come least late: the low of the delay from the frames' times
// to their arrival. It falls to every frame that comes earlier and rises by
// at most a third of the time frames have been coming since (a camera's
// silence does not count, nor the time frames are held at the bound ahead),
// so the bunch a busy machine hands on, or a camera's burst of frames it
// held back at whatever pace, leaves it where the frames before them set
// it, while a camera's clock running up to 25 % slow or fast moves it
// along. Over the first kSettleMs of frames the low settles (a new
// session's first frames jitter), but no lower than kFarMs below the first
// frame's delay; from then on, while it stays within kDriftMs of where it
// settled, nothing is moved. Beyond that each frame is drawn towards it by
// an eighth of how far beyond it lies, at most a third of a frame interval
// (what a clock 25 % slow needs), which keeps every B-frame in its place
// and leaves no hole (beyond kFarMs, a burst of old frames placed at its
// first one's arrival or garbage times paced wrong, by as much as half an
// interval). How far the low rose is judged with the frame's own delay as
// well, and for a frame that came with the one before (in less than half
// the step between their times) as no further than at that one: a reader
// that stalls for a second or more hands on a picture of a camera of one a
// second that late, which alone lifts the low by up to two thirds of the
// interval, then at once the pictures sent meanwhile; neither they nor the
// first picture on time after them are drawn by it.
// A clock further off than that outruns the drawing: once the
// low strays more than kOffClockMs, or frames at the bound ahead (above)
// have kept gaining on the server's clock faster than a third for
// kFastProofMs (longer than a burst of held-back frames takes), the
// stream's frames are put on the server's clock (each at its arrival, as
// far before it as they came when the timeline settled, reached at twice
// the server's pace rather than in one step: a record keeps no hole).
// Once the camera's rate measures right again (within kRightRate over
// kRightProofMs), its own clock places them again, from where they are.
//
// The rate is measured apart from all that, from the low of the delay of
// the camera's own times in windows of kRateWindowMs (frames that come late
// never lower it, so bursts and busy machines do not count): MeasuredRate
// says it over the last windows of a session.
//
// A frame is shown at its decoding time plus its composition, which stays
// within what a stream's reordering can need: 0 to kReorderIntervals frame
// intervals. A frame whose decoding time moved keeps the time the camera
// showed it at, when that lies in the range; any other composition is set to
// the nearest end of it. No two frames are shown at one time: a frame to be
// shown at the time of one of the last kShownKept is shown a millisecond on
// (or before, at the end of the range).
//
// Apply costs a few dozen integer operations and touches nothing but the
// object. Threading: none; the stream's video writer (its source's thread)
// owns it.
#pragma once

#include <algorithm>
#include <climits>
#include <cmath>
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
        kShownTwice = 8,   // to be shown at the time of another frame
        kDrawn = 16,       // drawn towards the server's clock
        kAhead = 32,       // held at kAheadMs after its arrival
        kServerClock = 64, // put on the server's clock: the camera's runs too far off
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
    // How far (ms) the low of the frames' delay may stray from where it
    // settled before they are drawn back, and from where on they are drawn
    // faster.
    static constexpr int64_t kDriftMs = 400;
    static constexpr int64_t kFarMs = 2000;
    // How long (ms of frames coming) the low settles at the start.
    static constexpr int64_t kSettleMs = 3000;
    // The most a frame lies after its arrival (ms).
    static constexpr int64_t kAheadMs = 2000;
    // How far (ms) the low of the delay may stray before the camera's clock
    // counts as too far off to follow.
    static constexpr int64_t kOffClockMs = kFarMs + kDriftMs;
    // Presentation times kept to tell a frame shown at another's time.
    static constexpr int kShownKept = 32;

    // A frame in arrival order: *time is its decoding time as the source's
    // time shift maps it onto the server's clock, sourceMs the same before
    // that mapping, *composition how much later it is shown (ms); *time and
    // *composition become what the stream keeps. wallMs and monoMs: when it
    // arrived, on the server's wall and monotonic clocks. Returns the
    // corrections made (kNone for a frame kept as it came).
    unsigned Apply(int64_t* time, int32_t* composition, int64_t sourceMs, int64_t wallMs, int64_t monoMs) {
        // Times beyond this are garbage as well, and no sum of them overflows.
        sourceMs = std::max(-kFarOffMs, std::min(kFarOffMs, sourceMs));
        *time = std::max(-kFarOffMs, std::min(kFarOffMs, *time));
        const int64_t clockOffset = wallMs - monoMs;
        unsigned fixed = kNone;
        int64_t d = 0;
        if (!started_ || std::llabs(clockOffset - clockOffset_) > kClockSetMs) {
            Start(*time, sourceMs, wallMs, monoMs);
            d = *time;
        } else {
            const int64_t interval = IntervalMs();
            const int64_t tolerance = std::max<int64_t>(kStepToleranceMs, 4 * interval);
            d = sourceMs + offset_;
            const bool back = d < last_ - interval;
            const bool stepped = d - last_ > interval + tolerance && wallMs - d < lagFloor_ - tolerance;
            // The second frame lies far ahead of the first, but not ahead of
            // its own arrival: the first was late, held back by its source
            // until the camera's pace showed (a camera of a picture every few
            // seconds). That wait was no delay of the camera's: the low of the
            // delay starts at this frame's.
            if (stepped && second_ && wallMs - d >= -tolerance) lagFloor_ = lagTarget_ = lagStart_ = wallMs - d;
            second_ = false;
            const bool ahead = stepped && wallMs - d < lagFloor_ - tolerance;
            const int64_t silence = monoMs - lastMono_;
            Measure(sourceMs, monoMs, back || ahead || silence > kSilenceMs);
            if (serverClock_ && RateOver(kRightProofMs / kRateWindowMs, kRightRate, 1)) {
                // Its clock runs right again: it places the frames from here on.
                serverClock_ = false;
                lagFloor_ = wallMs - d;
            }
            if (serverClock_) {
                // Towards its arrival at twice the server's pace, not at once.
                const int64_t elapsed = std::max<int64_t>(1, silence);
                d = std::max(last_ + 1, std::min(wallMs - lagTarget_, last_ + elapsed + std::max(elapsed, interval)));
                offset_ = d - sourceMs;
                fixed |= kServerClock;
            } else if (back || ahead) {
                // After a silence the frame's own arrival places it.
                const int64_t target =
                    silence > kSilenceMs ? std::max(last_ + interval, wallMs - lagTarget_) : last_ + interval;
                if (target != d) {
                    offset_ = target - sourceMs;
                    d = target;
                    fixed |= kStepped;
                }
                if (silence > kSilenceMs) lagFloor_ = wallMs - d;
            }
            if (d <= last_) {
                d = last_ + 1;
                fixed |= kReordered;
            } else if (!fixed && d - last_ <= kLongestIntervalMs) {
                // The frame interval, averaged over the last frames (in 1/16
                // ms); a step far from it (a frame missing, a burst) moves it
                // by as much as one of twice or half of it.
                const int64_t step = std::min(2 * interval, std::max(interval / 2, d - last_));
                interval16_ += step * 2 - interval16_ / 8;
            }
            const int64_t elapsed = std::max<int64_t>(0, monoMs - lastMono_);
            const int64_t coming = std::min(elapsed, std::max(kShortestCountedMs, 2 * interval));
            active_ += coming;
            rise3_ += coming;
            int64_t drift = lagFloor_ - lagTarget_;  // above 0: the timeline fell behind the clock
            // A late frame lifts the low no further than its own delay says,
            // nor one that came with the one before further than that one did.
            if (drift > 0) drift = std::max<int64_t>(0, std::min(drift, wallMs - d - lagTarget_));
            if (elapsed * 2 >= d - last_)
                judgedDrift_ = std::max<int64_t>(0, drift);
            else if (drift > 0)
                drift = std::min(drift, judgedDrift_);
            if (serverClock_) {
            } else if (active_ < kSettleMs) {
                // No lower than kFarMs below the first frame's: frames that
                // come that much earlier than their times say (a burst of
                // old frames placed at its first one's arrival) are not
                // where the stream belongs.
                lagTarget_ = std::max(lagStart_ - kFarMs, std::min(lagTarget_, lagFloor_));
            } else if (std::llabs(drift) > kDriftMs) {
                const int64_t beyond = std::llabs(drift) - kDriftMs;
                const int64_t most = std::max<int64_t>(1, std::llabs(drift) > kFarMs ? interval / 2 : interval / 3);
                const int64_t pull = std::min(most, std::max<int64_t>(1, beyond / 8));
                // The low of the delay moves with the frames it draws.
                if (drift > 0) {
                    offset_ += pull;
                    d += pull;
                    lagFloor_ -= pull;
                    fixed |= kDrawn;
                } else if (d - pull > last_) {
                    offset_ -= pull;
                    d -= pull;
                    lagFloor_ += pull;
                    fixed |= kDrawn;
                }
                // Drawn as fast as it may, it still strays: from the next
                // frame on the server's clock places them.
                if (std::llabs(drift) > kOffClockMs) serverClock_ = true;
            }
            // Packed frames begin where no frame before them is shown: their
            // compositions are packed, those of the frames before are not.
            // Never less than a step's tolerance after the frame's arrival: a
            // camera of a few pictures a second or less has a composition
            // range wider than kAheadMs.
            const int64_t bound = wallMs + std::max(kStepToleranceMs, kAheadMs - MaxCompositionMs());
            if (d > bound) {
                d = std::max(std::max(last_ + 1, bound), unpackedShown_ + 1);
                offset_ = d - sourceMs;
                fixed |= kAhead;
                // A burst of held-back frames ends, however fast it comes;
                // frames that keep gaining on the server's clock are a
                // clock too fast to follow.
                if (!serverClock_ && RateOver(kFastProofMs / kRateWindowMs, kFastRate, 2)) serverClock_ = true;
            }
        }
        clockOffset_ = clockOffset;
        const int64_t most = MaxCompositionMs();
        int64_t c = sourceMs + offset_ + *composition - d;
        // Frames packed at the bound ahead, a millisecond apart, are shown
        // as packed as they are decoded: B-frames keep their order among them.
        if ((fixed & kAhead) && c > 0) c = std::max<int64_t>(1, c / IntervalMs());
        if (c < 0 || c > most) {
            c = c < 0 ? 0 : most;
            fixed |= kComposition;
        }
        if (ShownBefore(d + c)) {
            fixed |= kShownTwice;
            c = FreeComposition(d, c, most);
        }
        shown_[shownAt_] = d + c;
        if (!(fixed & kAhead)) unpackedShown_ = std::max(unpackedShown_, d + c);
        shownAt_ = (shownAt_ + 1) % kShownKept;
        // The low of the delay: the lowest seen, rising a third of the time
        // frames came since. Frames held at the bound ahead teach it nothing:
        // it is the camera's burst, not its clock.
        if (!(fixed & kAhead)) lagFloor_ = std::min(wallMs - d, lagFloor_ + rise3_ / 3);
        rise3_ %= 3;
        last_ = d;
        lastMono_ = monoMs;
        *time = d;
        *composition = int32_t(c);
        return fixed;
    }

    DecodingTimeline() { std::fill(shown_, shown_ + kShownKept, INT64_MIN); }

    // Forgets the stream: the next frame is taken as it comes.
    void Reset() { *this = DecodingTimeline(); }

    int64_t IntervalMs() const {
        return std::min(kLongestIntervalMs, std::max(kShortestIntervalMs, interval16_ / 16));
    }
    int64_t MaxCompositionMs() const { return std::max(kMinReorderMs, kReorderIntervals * IntervalMs()); }
    // The rate of the camera's clock against the server's (0.7: 30 % slow)
    // over the last kRateWindows windows of frames of this session; 1 before
    // two windows were measured.
    double MeasuredRate() const {
        if (windows_ < 2) return 1;
        const int n = std::min(windows_, kRateWindows) - 1;
        return Rate(Window(windows_ - 1 - n), Window(windows_ - 1));
    }

private:
    static constexpr int64_t kShortestIntervalMs = 5;
    static constexpr int64_t kLongestIntervalMs = 1000;
    // How far ahead a frame may lie before its time counts as a jump (ms),
    // at least four frame intervals: a camera's timestamps jitter.
    static constexpr int64_t kStepToleranceMs = 300;
    // The most a gap between two frames counts as time frames came (ms), or
    // two frame intervals when that is more.
    static constexpr int64_t kShortestCountedMs = 100;
    static constexpr int64_t kFarOffMs = int64_t(1) << 60;
    // The rate's windows (ms of the monotonic clock) and how many are kept.
    static constexpr int64_t kRateWindowMs = 2000;
    static constexpr int kRateWindows = 32;
    // Faster than this for this long (ms) at the bound ahead: no burst.
    static constexpr double kFastRate = 4.0 / 3;
    static constexpr int64_t kFastProofMs = 40000;
    // Within this of the server's rate for this long (ms): a clock right again.
    static constexpr double kRightRate = 0.05;
    static constexpr int64_t kRightProofMs = 10000;
    static_assert(kFastProofMs / kRateWindowMs < kRateWindows && kRightProofMs / kRateWindowMs < kRateWindows,
                  "the windows a rate is told over are kept");

    struct RateWindow {
        int64_t lag = 0;   // the lowest delay of the window: arrival less the camera's time
        int64_t mono = 0;  // when that frame came
    };
    const RateWindow& Window(int k) const { return rateWindows_[k % kRateWindows]; }
    static double Rate(const RateWindow& from, const RateWindow& to) {
        if (to.mono <= from.mono) return 1;
        return 1 - double(to.lag - from.lag) / double(to.mono - from.mono);
    }
    // The frame into the rate's windows; `restart`: the camera's times
    // jumped or it was silent, the measure starts over.
    void Measure(int64_t sourceMs, int64_t monoMs, bool restart) {
        const int64_t lag = monoMs - sourceMs;
        if (restart || windowStart_ == INT64_MIN) {
            windows_ = 0;
        } else if (monoMs - windowStart_ < kRateWindowMs) {
            if (lag < window_.lag) window_ = RateWindow{lag, monoMs};
            return;
        } else {
            rateWindows_[windows_ % kRateWindows] = window_;
            ++windows_;
        }
        windowStart_ = monoMs;
        window_ = RateWindow{lag, monoMs};
    }
    // Whether the rate over the last `span` windows, and over the last
    // `recent` of them, lies beyond `limit` (above 1: faster than it), or
    // within it of 1 (below 1).
    bool RateOver(int64_t span, double limit, int recent) const {
        if (windows_ <= span || windows_ <= recent) return false;
        const RateWindow& last = Window(windows_ - 1);
        const double overSpan = Rate(Window(windows_ - 1 - int(span)), last);
        const double lately = Rate(Window(windows_ - 1 - recent), last);
        if (limit < 1) return std::abs(overSpan - 1) <= limit && std::abs(lately - 1) <= limit;
        return overSpan > limit && lately > limit;
    }

    void Start(int64_t time, int64_t sourceMs, int64_t wallMs, int64_t monoMs) {
        const int64_t interval16 = interval16_;
        *this = DecodingTimeline();
        started_ = true;
        interval16_ = interval16;
        offset_ = time - sourceMs;
        second_ = true;
        lagFloor_ = lagTarget_ = lagStart_ = wallMs - time;
        lastMono_ = monoMs;
        Measure(sourceMs, monoMs, true);
    }

    bool ShownBefore(int64_t shown) const {
        for (int64_t s : shown_)
            if (s == shown) return true;
        return false;
    }

    // The composition nearest to c, within 0 to `most`, at which the frame
    // decoded at d is shown at no other frame's time.
    int64_t FreeComposition(int64_t d, int64_t c, int64_t most) const {
        for (int64_t k = 1; k <= kShownKept; ++k) {
            if (c + k <= most && !ShownBefore(d + c + k)) return c + k;
            if (c - k >= 0 && !ShownBefore(d + c - k)) return c - k;
        }
        return c;
    }

    bool started_ = false;
    bool second_ = false;         // the next frame is the second since the start
    int64_t offset_ = 0;          // added to the source's times
    int64_t last_ = 0;            // the last decoding time kept
    int64_t lagFloor_ = 0;        // arrival less decoding time, its low (ms)
    int64_t lagTarget_ = 0;       // where it settled
    int64_t lagStart_ = 0;        // the first frame's
    int64_t active_ = 0;          // ms frames came since the start, silences aside
    int64_t rise3_ = 0;           // of those, what the low has not risen by yet (3 per ms it rises)
    int64_t lastMono_ = 0;        // the monotonic clock at the last frame
    int64_t judgedDrift_ = 0;     // how far the low rose, at the last frame that came apart from the one before
    int64_t clockOffset_ = 0;     // wall less monotonic clock at the last frame
    int64_t interval16_ = 40 * 16;  // 25 frames a second until measured
    bool serverClock_ = false;    // the camera's clock is too far off: frames go at their arrival
    int64_t unpackedShown_ = INT64_MIN;  // the latest presentation time of a frame not packed
    RateWindow rateWindows_[kRateWindows];  // the last windows measured
    int windows_ = 0;                    // windows measured since the measure started
    RateWindow window_;                  // the one being measured
    int64_t windowStart_ = INT64_MIN;    // when it began
    int64_t shown_[kShownKept];  // the last frames' presentation times
    int shownAt_ = 0;
};

}  // namespace cc_stream
