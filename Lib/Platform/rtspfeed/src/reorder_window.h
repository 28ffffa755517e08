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
// after it by more than eight (at least kJumpMs), is one out of line: its own
// time is not used, it takes the next decoding time in its place. When the next
// picture lies outside as well, the sender's clock moved: the window starts
// over from it, and the decoding times jump with the presentation times. So
// does a picture ahead by as much as it came later than the last one (the
// pictures stopped for a while). libavformat's own guess keeps the highest
// presentation times it saw, so that after a step back it gives each picture
// its presentation time as its decoding time and B-frames go back.
//
// Threading: none; one session's reader thread owns it. No allocation.
#pragma once

#include <algorithm>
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

    // The decoding time of the next picture in decoding order, shown at
    // shownMs, arrived at arrivalMs (any clock of ms).
    int64_t Next(int64_t shownMs, int64_t arrivalMs, Kind kind) {
        const int64_t came = arrivalMs - lastArrival_;
        lastArrival_ = arrivalMs;
        if (!started_) return Start(shownMs, kind);
        const int64_t span = std::max(kJumpMs, 8 * interval_);
        const int64_t ahead = shownMs - window_[size_ - 1];
        // Pictures before this one that are shown after it: the depth it needs.
        int later = 0;
        for (int i = 0; i < recentCount_; ++i) later += recent_[i] > shownMs ? 1 : 0;
        // Far before the window and shown before more pictures than one
        // more slot would take in: not reordering.
        const bool before = shownMs < window_[0] - 2 * interval_ && later > depth_ + 1;
        if (before || ahead > span) {
            const bool paused = ahead > span && ahead - came < span && came - ahead < span;
            if (outOfLine_ || paused) return Start(shownMs, kind);
            // Its place in the window is taken as the next after the last
            // time given (shown as late as such a picture is).
            outOfLine_ = true;
            const int64_t next = window_[0] + interval_;
            return Take(kind == kLeaf ? next : next + (kind == kKey ? depth_ * interval_ : lead_));
        }
        outOfLine_ = false;
        recent_[recentAt_] = shownMs;
        recentAt_ = (recentAt_ + 1) % kRecent;
        recentCount_ = std::min(recentCount_ + 1, kRecent);
        if (later > depth_ && depth_ < kMaxDepth) {
            // One more slot, holding the lowest time again: the decoding
            // times fall a picture further behind from here on.
            ++depth_;
            Insert(window_[0]);
        }
        const int64_t decoded = Take(shownMs);
        if (shownMs - decoded > lead_ && shownMs - decoded <= span) lead_ = shownMs - decoded;
        return decoded;
    }

    int depth() const { return depth_; }
    int64_t interval() const { return interval_; }

private:
    static constexpr int kRecent = 16;

    // The window anew from a picture. A key frame (which begins a group of
    // pictures, as at the stream's start) or one that none refers to decodes
    // `depth` intervals before it is shown; any other, after the clock moved,
    // as much before as any picture so far, so that the pictures after it
    // that are shown before it still decode in time.
    int64_t Start(int64_t shownMs, Kind kind) {
        const bool again = started_;
        started_ = true;
        outOfLine_ = false;
        size_ = depth_ + 1;
        const int64_t lead = std::max(int64_t(depth_) * interval_, kind == kReference ? lead_ : 0);
        for (int i = 0; i < depth_; ++i) window_[i] = shownMs - lead + int64_t(i) * interval_;
        window_[depth_] = shownMs;
        recent_[0] = shownMs;
        recentAt_ = 1;
        recentCount_ = 1;
        if (!again) return last_ = window_[0];
        last_ = window_[0] - interval_;  // the jump is not a frame interval
        return Give(window_[0]);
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
    bool outOfLine_ = false;  // the last picture lay outside the window
    int depth_ = 0;
    int size_ = 1;
    int64_t window_[kMaxDepth + 1] = {};  // ascending; [0] the last time given
    int64_t recent_[kRecent] = {};        // presentation times of the last pictures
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
