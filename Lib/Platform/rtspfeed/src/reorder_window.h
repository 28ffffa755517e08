// Decoding times of a live stream's pictures, made from their presentation
// times, which is all RTP carries.
//
// The pictures come in decoding order. A picture decodes at the lowest
// presentation time of the last `depth` + 1 pictures not yet given to an
// earlier one: with pictures shown out of decoding order (B-frames) each
// one is then decoded no later than it is shown, and decoding times rise. At
// the start (and after the sender's clock moved) the times below the first
// picture's are made up a frame interval apart (after a move, for a picture
// that others refer to, as far below as any picture so far was shown after
// it was decoded). The depth is the stream's (its parameter sets say it) or,
// when pictures show it is deeper, what they show: how many pictures that
// came before one are shown after it.
//
// A picture shown before the window by more than two frame intervals, or
// after it by more than eight (at least kJumpMs), is out of line and waits
// for the next one. When that one lies in line, the one that waited is a
// single picture stamped off: its own time is not used, it is shown where
// the stream's pattern puts a picture at its place and decodes in line with
// that. When the next lies outside as well, the sender's clock moved: the
// window starts over from the one that waited, and the decoding times jump
// with the presentation times. So does a picture ahead by as much as it came
// later than the last one (the pictures stopped for a while), at once.
// libavformat's own guess keeps the highest presentation times it saw, so
// that after a step back it gives each picture its presentation time as its
// decoding time and B-frames go back.
//
// Threading: none; one session's reader thread owns it. No allocation.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>

namespace rtspfeed {

class ReorderWindow {
public:
    static constexpr int kMaxDepth = 7;
    // A picture shown this far (ms) after the window is out of line, or
    // eight frame intervals when that is more.
    static constexpr int64_t kJumpMs = 300;

    // What a picture is to the others: a key frame, one that others refer
    // to, or one none refers to (most B-frames).
    enum Kind { kKey, kReference, kLeaf };

    // The reordering the stream's parameter sets declare (pictures).
    void SetDepth(int depth) { depth_ = std::max(0, std::min(kMaxDepth, depth)); }
    // The frame interval (ms) the stream declares, until pictures show theirs.
    void SetInterval(int64_t ms) {
        if (ms > 0 && ms <= 1000) interval_ = ms;
    }

    static constexpr int64_t kNoTime = INT64_MIN;

    // Where a picture goes: its decoding time, and when it is shown.
    // `guessed`: it was out of line, its own presentation time is not used.
    struct Placed {
        int64_t decoded;
        int64_t shown;
        bool guessed;
    };

    // The next picture in decoding order, shown at shownMs, arrived at
    // arrivalMs (any clock of ms). Returns how many pictures are placed now,
    // in out: 0 (this one is out of line and waits for the next, which
    // decides), 1 (this one), or 2 (the one that waited, then this one). The
    // stream's first picture may come with the decoding time the demuxer
    // gives it (which is right at the start): the window then starts at it.
    int Next(int64_t shownMs, int64_t arrivalMs, Kind kind, int64_t givenMs, Placed out[2]) {
        const int64_t came = arrivalMs - lastArrival_;
        lastArrival_ = arrivalMs;
        if (!started_) {
            const bool given = givenMs != kNoTime && givenMs <= shownMs && shownMs - givenMs <= 8 * interval_;
            out[0] = {given ? StartAt(shownMs, givenMs) : Start(shownMs, kind), shownMs, false};
            return 1;
        }
        int later = 0;
        const bool outside = Outside(shownMs, &later);
        if (waiting_) {
            waiting_ = false;
            if (outside) {
                // Two in a row: the sender's clock moved, from the one that waited on.
                out[0] = {Start(waitingShown_, waitingKind_), waitingShown_, false};
                Outside(shownMs, &later);
            } else {
                const int64_t guess = Guess(waitingKind_);
                Remember(guess);
                out[0] = {Take(guess), guess, true};
            }
            out[1] = {InLine(shownMs, later), shownMs, false};
            return 2;
        }
        if (outside) {
            const int64_t ahead = shownMs - window_[size_ - 1];
            // As far ahead as it came later: the pictures stopped for a while.
            if (ahead - came < Span() && came - ahead < Span()) {
                out[0] = {Start(shownMs, kind), shownMs, false};
                return 1;
            }
            waiting_ = true;
            waitingShown_ = shownMs;
            waitingKind_ = kind;
            return 0;
        }
        out[0] = {InLine(shownMs, later), shownMs, false};
        return 1;
    }

    // The picture that waits, placed as one out of line (the stream ends or
    // changes): 1 when there was one.
    int Flush(Placed out[1]) {
        if (!waiting_) return 0;
        waiting_ = false;
        const int64_t guess = Guess(waitingKind_);
        Remember(guess);
        out[0] = {Take(guess), guess, true};
        return 1;
    }

    // A picture before the window starts (which the demuxer gave no decoding
    // time): its presentation time goes into the window when it does.
    void Early(int64_t shownMs) {
        if (started_) return;
        if (earlyCount_ == kMaxDepth + 1) std::copy(early_ + 1, early_ + earlyCount_--, early_);
        early_[earlyCount_++] = shownMs;
        Remember(shownMs);
    }
    bool started() const { return started_; }

    int depth() const { return depth_; }
    int64_t interval() const { return interval_; }

private:
    static constexpr int kRecent = 16;

    int64_t Span() const { return std::max(kJumpMs, 8 * interval_); }

    // Whether a picture shown at shownMs lies out of line; *later gets how
    // many of the last pictures are shown after it (the depth it needs).
    bool Outside(int64_t shownMs, int* later) const {
        *later = 0;
        for (int i = 0; i < recentCount_; ++i) *later += recent_[i] > shownMs ? 1 : 0;
        // Far before the window and shown before more pictures than one
        // more slot would take in: not reordering.
        const bool before = shownMs < window_[0] - 2 * interval_ && *later > depth_ + 1;
        return before || shownMs - window_[size_ - 1] > Span();
    }

    int64_t InLine(int64_t shownMs, int later) {
        Remember(shownMs);
        if (later > depth_ && depth_ < kMaxDepth) {
            // One more slot, holding the lowest time again: the decoding
            // times fall a picture further behind from here on.
            ++depth_;
            Insert(window_[0]);
        }
        const int64_t decoded = Take(shownMs);
        if (shownMs - decoded > lead_ && shownMs - decoded <= Span()) lead_ = shownMs - decoded;
        return decoded;
    }

    // The window anew from a picture. A key frame (which begins a group of
    // pictures, as at the stream's start) or one that none refers to decodes
    // `depth` intervals before it is shown; any other, after the clock moved,
    // as much before as any picture so far, so that the pictures after it
    // that are shown before it still decode in time.
    int64_t Start(int64_t shownMs, Kind kind) {
        const bool again = started_;
        started_ = true;
        size_ = depth_ + 1;
        const int64_t lead = std::max(int64_t(depth_) * interval_, kind == kReference || !again ? lead_ : 0);
        for (int i = 0; i < depth_; ++i) window_[i] = shownMs - lead + int64_t(i) * interval_;
        window_[depth_] = shownMs;
        recent_[0] = shownMs;
        recentAt_ = 1;
        recentCount_ = 1;
        if (!again) return last_ = window_[0];
        last_ = window_[0] - interval_;  // the jump is not a frame interval
        return Give(window_[0]);
    }

    // The window as it stands when the picture shown at shownMs decodes at
    // givenMs: the pictures before it that are shown after that still wait,
    // and the slots no picture filled yet lie an interval apart above it.
    int64_t StartAt(int64_t shownMs, int64_t givenMs) {
        started_ = true;
        lead_ = shownMs - givenMs;
        size_ = 1;
        window_[0] = givenMs;
        early_[earlyCount_++] = shownMs;
        std::sort(early_, early_ + earlyCount_);
        for (int i = 0; i < earlyCount_ && size_ < depth_ + 1; ++i)
            if (early_[i] > givenMs) window_[size_++] = early_[i];
        for (int64_t k = 1; size_ < depth_ + 1; ++k) Insert(givenMs + k * interval_);
        Remember(shownMs);
        return last_ = givenMs;
    }

    // Where a picture out of line is shown. Pictures shown out of decoding
    // order repeat a pattern (a group of B-frames between references): the
    // picture a period back, a period later. Without one, the next after
    // the last time given; a picture others refer to as far after that as
    // any picture so far.
    int64_t Guess(Kind kind) const {
        auto back = [this](int k) { return recent_[(recentAt_ - 1 - k + 2 * kRecent) % kRecent]; };
        for (int period = 1; period <= kMaxDepth + 1; ++period) {
            const int compared = recentCount_ - 1 - period;
            if (compared < 6) break;
            bool same = true;
            for (int k = 0; k < compared && same; ++k) {
                const int64_t a = back(k) - back(k + 1), b = back(k + period) - back(k + period + 1);
                same = a - b <= 2 && b - a <= 2;
            }
            if (same) return back(period - 1) + back(0) - back(period);
        }
        const int64_t next = window_[0] + interval_;
        return kind == kLeaf ? next : next + (kind == kKey ? depth_ * interval_ : lead_);
    }

    void Remember(int64_t shownMs) {
        recent_[recentAt_] = shownMs;
        recentAt_ = (recentAt_ + 1) % kRecent;
        recentCount_ = std::min(recentCount_ + 1, kRecent);
    }

    // The time takes the place of the last one given; the lowest is next.
    int64_t Take(int64_t shownMs) {
        window_[0] = shownMs;
        for (int i = 0; i + 1 < size_ && window_[i] > window_[i + 1]; ++i) std::swap(window_[i], window_[i + 1]);
        return Give(window_[0]);
    }

    void Insert(int64_t ms) {
        int i = size_++;
        for (; i > 0 && window_[i - 1] > ms; --i) window_[i] = window_[i - 1];
        window_[i] = ms;
    }

    // Never at or before the last time given; the interval follows the times given.
    int64_t Give(int64_t ms) {
        if (ms <= last_) ms = last_ + 1;
        const int64_t step = ms - last_;
        if (step >= 5 && step <= 1000) interval16_ += step * 2 - interval16_ / 8;
        if (measured_ < 8) ++measured_;
        else interval_ = interval16_ / 16;
        last_ = ms;
        return ms;
    }

    bool started_ = false;
    bool waiting_ = false;  // a picture out of line waits for the next
    int64_t waitingShown_ = 0;
    Kind waitingKind_ = kLeaf;
    int depth_ = 0;
    int size_ = 1;
    int64_t window_[kMaxDepth + 1] = {};  // ascending; [0] the last time given
    int64_t recent_[kRecent] = {};        // presentation times of the last pictures
    int64_t early_[kMaxDepth + 2] = {};   // presentation times before the start
    int earlyCount_ = 0;
    int recentAt_ = 0;
    int recentCount_ = 0;
    int64_t last_ = 0;
    int64_t lead_ = 0;  // the most a picture was shown after it was decoded
    int64_t lastArrival_ = 0;
    int64_t interval_ = 40;
    int64_t interval16_ = 40 * 16;
    int measured_ = 0;
};

}  // namespace rtspfeed
