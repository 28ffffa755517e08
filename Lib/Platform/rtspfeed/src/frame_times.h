// The wall-clock times of a live session's frames, one clock per stream
// (picture, sound).
//
// A stream's times follow its own clock (its RTP times) at a constant
// offset: the lowest arrival less stream time seen as the stream starts, so
// that frames keep the sender's spacing. A stream's first frames often come
// at once, already old (what the demuxer read while it probed the streams, a
// sender's queue): they are held until frames come at the stream's pace
// for a fifth of a second in a row, and then go out stamped in the past with
// the offset those frames set (one frame that comes late is not enough: a
// sender or a busy machine that pauses within the burst lets one through
// late, and those after it come at once again). A stream that has had no
// frame for kQuietMs holds no longer (a camera of a picture every few
// seconds: its first picture can show no pace), so that picture goes out
// within a second, however long the next one takes. While
// any stream holds, every stream holds, and what was held goes out in time
// order, so sound and picture stay interleaved as they were sent. From then
// on arrivals move nothing: a busy machine that hands frames on late, or a
// sender's burst of frames it held back, keeps its times, and frames may be
// stamped after they arrived by as much as the first ones were late (the
// stream's timeline keeps to the server's clock downstream). Only a jump of
// the stream time (a sender restart, the switch to RTCP-synchronised times)
// sets the offset anew, as at the start; the times of a burst that then
// follows may reach back past the frames before the jump. A step forward
// that the frame's arrival took as well, or more, is no jump: the camera
// paused, or it sends a picture every few seconds (and sent one late), and
// its times go on as they are.
//
// A picture's stream time is its decoding time; its presentation time goes
// with it as the composition (presentation less decoding time, 0 when it
// has none; as it comes, the stream keeps it in range), so that pictures
// shown out of decoding order (B-frames) keep both. The first pictures of a stream often come without a decoding time
// (the demuxer derives it once it has seen the reordering): they take the
// spacing of the timed ones after them, back from the first of those, and
// their composition follows from that.
//
// Threading: none; one session's reader thread owns it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace rtspfeed {

class FrameTimes {
public:
    static constexpr int64_t kNoTime = INT64_MIN;
    static constexpr int kStreams = 2;
    // Untimed frames held at a stream's start for a time to come; more go
    // out at once.
    static constexpr size_t kUntimedLead = 4;

    // A frame of `stream` (below kStreams) with its stream time in ms
    // (kNoTime when it has none) and the stream time it is shown at (kNoTime:
    // at its stream time), arrived at `now` (wall clock, ms).
    // deliver(stream, data, size, key, time, composition) gets it, and the
    // frames held before it, in order; the bytes are copied while a frame is
    // held.
    template <class Deliver>
    void Frame(int stream, const uint8_t* data, size_t size, int key, int64_t ms, int64_t shownMs, int64_t now,
               Deliver&& deliver) {
        Clock& c = clocks_[stream];
        const int64_t cameAfter = now - c.lastArrival;
        c.lastArrival = now;
        EndQuietHolds(now);
        if (ms == kNoTime) {
            // The demuxer gives a stream's first frame no time: it takes the
            // spacing of the frames after it. Later ones take the previous
            // frame's time.
            if ((!c.based && c.held < kUntimedLead) || Holding()) {
                Hold(stream, data, size, key, c.based ? c.lastMs : kNoTime, shownMs, now);
                return;
            }
            Release(now, deliver);
            if (!c.lastTime) c.lastTime = now;
            deliver(stream, data, size, key, c.lastTime, c.based ? Composition(shownMs, c.lastMs) : 0);
            return;
        }
        const int64_t lag = now - ms;
        // Reordered frames stay well within half a second.
        // Nor is a step within the first frames, come at once (the demuxer
        // read them while it probed the streams), of a camera of a picture
        // every few seconds.
        // Nor is one whose frame came later than its stream time says (a
        // camera of a picture every few seconds that sent its second late):
        // only stream time that runs ahead of the arrivals is a jump.
        const bool probed = c.holding && cameAfter < kPauseSlackMs && ms - c.lastMs <= kLongestPauseMs;
        const bool ahead = ms > c.lastMs + 5000 && lag < c.lastLag - kPauseSlackMs && !probed;
        c.lastLag = lag;
        if (!c.based || ms < c.lastMs - 500 || ahead) {
            if (c.based && c.held) Release(now, deliver);
            c.based = true;
            c.holding = true;
            c.offset = lag;
            c.baseMs = c.highMs = ms;
            c.paceFromMs = kNoTime;
        } else if (c.holding) {
            // A frame that comes earlier than the stream time it adds, by
            // half of it at least, is one of the burst; the others come at
            // the pace, and kPaceMs of them in a row end it.
            if (ms > c.highMs) {
                if (lag < c.offset - (ms - c.highMs) / 2)
                    c.paceFromMs = kNoTime;
                else if (c.paceFromMs == kNoTime)
                    c.paceFromMs = c.highMs;
                if (c.paceFromMs != kNoTime && ms - c.paceFromMs >= kPaceMs) c.holding = false;
            }
            c.offset = std::min(c.offset, lag);
            if (ms - c.baseMs > kLongestHoldMs) c.holding = false;
        }
        c.highMs = std::max(c.highMs, ms);
        c.lastMs = ms;
        // A stream that stops within its burst holds the others no longer.
        if (!held_.empty() && now - holdSince_ > kLongestWaitMs)
            for (Clock& other : clocks_) other.holding = false;
        if (Holding()) {
            Hold(stream, data, size, key, ms, shownMs, now);
            return;
        }
        Release(now, deliver);
        deliver(stream, data, size, key, c.Time(ms), Composition(shownMs, ms));
    }

    // Hands out what is held now, with the offsets as they stand.
    template <class Deliver>
    void Flush(int64_t now, Deliver&& deliver) {
        Release(now, deliver);
    }

    // While no frame comes (the reader waits for one): what a stream quiet
    // for kQuietMs held goes out once no other stream holds.
    template <class Deliver>
    void Quiet(int64_t now, Deliver&& deliver) {
        if (held_.empty()) return;
        EndQuietHolds(now);
        if (!Holding()) Release(now, deliver);
    }

private:
    // A burst longer than this (in stream time) goes out as it stands, and
    // so does what was held longer than kLongestWaitMs.
    static constexpr int64_t kLongestHoldMs = 5000;
    static constexpr int64_t kLongestWaitMs = 2000;
    // Stream time of frames at the pace that ends a burst.
    static constexpr int64_t kPaceMs = 200;
    // A stream that holds and has had no frame for this long (ms) holds no
    // longer.
    static constexpr int64_t kQuietMs = 1000;
    // How far a frame's delay may differ from the one before it when its
    // time steps far ahead, for the step to be a pause rather than a jump.
    static constexpr int64_t kPauseSlackMs = 1000;
    // The longest step between a camera's pictures that is its pace (ms).
    static constexpr int64_t kLongestPauseMs = 180000;

    struct Clock {
        bool based = false;
        bool holding = false;
        int64_t offset = 0;
        int64_t baseMs = 0;    // stream time of the frame the offset was set at
        int64_t highMs = 0;    // the highest stream time since
        int64_t lastMs = 0;    // stream time of the last frame
        int64_t lastTime = 0;  // the last time given out
        int64_t lastLag = 0;   // arrival less stream time of the last timed frame
        int64_t lastArrival = 0;  // when its last frame came
        int64_t paceFromMs = kNoTime;  // stream time from which frames came at the pace, while holding
        size_t held = 0;       // frames held

        int64_t Time(int64_t ms) { return lastTime = offset + ms; }
    };
    struct Held {
        int stream;
        std::vector<uint8_t> data;
        int key;
        int64_t ms;
        int64_t shownMs;
        int64_t time;
    };

    // How much later than `ms` a frame shown at `shownMs` is shown, as it
    // comes: a camera whose times are wrong may have it negative or huge,
    // which the stream then corrects (and counts).
    static int32_t Composition(int64_t shownMs, int64_t ms) {
        if (shownMs == kNoTime || ms == kNoTime) return 0;
        return int32_t(std::max<int64_t>(INT32_MIN, std::min<int64_t>(shownMs - ms, INT32_MAX)));
    }

    void EndQuietHolds(int64_t now) {
        for (Clock& c : clocks_)
            if (c.holding && c.held && now - c.lastArrival >= kQuietMs) c.holding = false;
    }

    bool Holding() const {
        for (const Clock& c : clocks_)
            if (c.holding) return true;
        return false;
    }

    void Hold(int stream, const uint8_t* data, size_t size, int key, int64_t ms, int64_t shownMs, int64_t now) {
        if (held_.empty()) holdSince_ = now;
        held_.push_back(Held{stream, std::vector<uint8_t>(data, data + size), key, ms, shownMs, 0});
        ++clocks_[stream].held;
    }

    template <class Deliver>
    void Release(int64_t now, Deliver&& deliver) {
        std::vector<Held> held;
        held.swap(held_);
        std::vector<size_t> order[kStreams];
        for (size_t i = 0; i < held.size(); ++i) order[held[i].stream].push_back(i);
        for (int s = 0; s < kStreams; ++s) {
            Clock& c = clocks_[s];
            c.held = 0;
            const std::vector<size_t>& mine = order[s];
            // Untimed frames ahead of the first timed one: a step of the
            // stream each, back from it.
            size_t lead = 0;
            while (lead < mine.size() && held[mine[lead]].ms == kNoTime) ++lead;
            if (lead < mine.size()) {
                const int64_t first = held[mine[lead]].ms;
                int64_t step = 0;
                for (size_t i = lead + 1; i < mine.size() && !step; ++i) step = std::max<int64_t>(0, held[mine[i]].ms - first);
                if (!step) step = std::max<int64_t>(0, c.lastMs - first);
                for (size_t i = 0; i < lead; ++i) held[mine[i]].ms = first - step * int64_t(lead - i);
                // A picture without a time to show at (the first key frame)
                // is shown a step before the earliest of those decoded
                // after it, and never before it is decoded.
                int64_t earliest = kNoTime;
                for (size_t i = mine.size(); i-- > 0;) {
                    Held& h = held[mine[i]];
                    if (h.shownMs == kNoTime && earliest != kNoTime && h.ms != kNoTime)
                        h.shownMs = std::max(h.ms, earliest - step);
                    if (h.shownMs != kNoTime && (earliest == kNoTime || h.shownMs < earliest)) earliest = h.shownMs;
                }
            }
            int64_t last = c.lastTime ? c.lastTime : now;
            for (size_t i : mine) {
                Held& h = held[i];
                h.time = h.ms == kNoTime ? last : c.offset + h.ms;
                last = h.time;
            }
        }
        // Each stream in its own order, the streams merged by time.
        size_t next[kStreams] = {};
        for (;;) {
            int pick = -1;
            for (int s = 0; s < kStreams; ++s) {
                if (next[s] == order[s].size()) continue;
                if (pick < 0 || held[order[s][next[s]]].time < held[order[pick][next[pick]]].time) pick = s;
            }
            if (pick < 0) break;
            const Held& h = held[order[pick][next[pick]++]];
            clocks_[pick].lastTime = h.time;
            deliver(h.stream, h.data.data(), h.data.size(), h.key, h.time, Composition(h.shownMs, h.ms));
        }
    }

    Clock clocks_[kStreams];
    std::vector<Held> held_;
    int64_t holdSince_ = 0;  // arrival of the first frame held
};

}  // namespace rtspfeed
