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
// A picture shown before the window by more than two frame intervals (and
// before more pictures than the reordering takes in), or before or after it
// by more than eight (at least kJumpMs), is out of line and waits for the
// next one; but one that lies as far after the last picture as it came later
// keeps its time: the window starts over from it (a camera that paused, or
// one of a picture every few seconds), and two such steps alike are the
// camera's own frame interval from then on (a time-lapse camera's pictures
// then lie in line, eight of its intervals wide). So do a picture that
// waited and the next when together they lie as far after the one before
// as they came later (one of them came late or early). Those steps are
// measured from the pictures' own times, not the window's. When the next
// one lies in line, the one that waited is a single picture stamped off:
// its own time is not used, it is shown in the place the others leave for
// it and decodes in line with that. When the next lies
// outside as well, and far from the one that waited too, neither time says
// anything (a sender stamping garbage): both are placed so, a picture
// interval apart at the pace pictures come at. When the next lies outside
// as well, near it, the sender's clock moved: the one that waited
// goes to that place, and it and the pictures after it keep the move taken
// out of their times, so they go on at their pace as if the clock had not
// moved and keep their order with the pictures before. Only when the first
// lay as far ahead as it came later than the last one (the pictures stopped
// for a while) does the window start over from it, the times jumping with
// the presentation times. Arrival times decide nothing else but that pace,
// an average over many pictures: a busy machine bunches them up.
// libavformat's own guess keeps the highest presentation times it saw, so
// that after a step back it gives each picture its presentation time as its
// decoding time and B-frames go back.
//
// Threading: none; one session's reader thread owns it. No allocation.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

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
    // The longest frame interval (ms) a camera's pictures are taken to come
    // at; a longer step is a pause.
    static constexpr int64_t kLongestIntervalMs = 180000;

    // The frame interval (ms) the stream declares, until pictures show theirs.
    void SetInterval(int64_t ms) {
        if (ms > 0 && ms <= kLongestIntervalMs) interval_ = ms;
    }

    static constexpr int64_t kNoTime = INT64_MIN;

    // Where a picture goes: its decoding time, and when it is shown.
    // `guessed`: it was out of line, its own presentation time is not used.
    // `moved`: the sender's clock moved at it; it and the pictures after it
    // are shown on from the pictures before.
    struct Placed {
        int64_t decoded;
        int64_t shown;
        bool guessed;
        bool moved = false;
    };

    // The next picture in decoding order, shown at shownMs, arrived at
    // arrivalMs (any clock of ms). Returns how many pictures are placed now,
    // in out: 0 (this one is out of line and waits for the next, which
    // decides), 1 (this one), or 2 (the one that waited, then this one). The
    // stream's first picture may come with the decoding time the demuxer
    // gives it (which is right at the start): the window then starts at it.
    int Next(int64_t shownMs, int64_t arrivalMs, Kind kind, int64_t givenMs, Placed out[2]) {
        const int64_t came = arrivalMs - lastArrival_;
        // The pictures' pace as they come, averaged over many (a bunch a
        // busy machine hands on changes the average little).
        if (lastArrival_ && came >= 0 && came <= 1000) pace1024_ += (came * 1024 - pace1024_) / 64;
        lastArrival_ = arrivalMs;
        if (!started_) {
            const bool given = givenMs != kNoTime && givenMs <= shownMs && shownMs - givenMs <= 8 * interval_;
            out[0] = {given ? StartAt(shownMs, givenMs) : Start(shownMs, kind), shownMs, false};
            lastOwn_ = shownMs;
            return 1;
        }
        shownMs += moved_;
        // Its own time (as the clock's moves leave it) is the next one's
        // measure of the camera's pace, whatever the window made of it.
        struct KeepOwn {
            int64_t& to;
            const int64_t& from;
            ~KeepOwn() { to = from; }
        } keepOwn{lastOwn_, shownMs};
        const int64_t step = shownMs - lastOwn_;
        int later = 0;
        const bool outside = Outside(shownMs, &later);
        if (waiting_) {
            waiting_ = false;
            if (outside && step > Span() && waitingStep_ > Span() &&
                AtPace(waitingStep_ + step, waitingCame_ + came)) {
                // The two lie as far after the picture before them as they
                // came later: both are at the camera's own pace, the one that
                // waited came late or early (a busy machine).
                FollowPace(step);
                out[0] = {Start(waitingShown_, waitingKind_), waitingShown_, false};
                out[1] = {Outside(shownMs, &later) ? Start(shownMs, kind) : InLine(shownMs, later), shownMs, false};
                return 2;
            }
            if (outside && std::llabs(shownMs - waitingShown_) > Span()) {
                // Two in a row, far from each other too: neither time says
                // anything, both go where the window leaves room, a picture
                // interval of the pace they come at apart.
                interval16_ = std::max<int64_t>(5 * 16, pace1024_ / 64);
                interval_ = interval16_ / 16;
                for (int k = 0; k < 2; ++k) {
                    const int64_t guess = Guess(k == 0 ? waitingKind_ : kind, kNoTime, kLeaf);
                    Remember(guess);
                    out[k] = {Take(guess), guess, true};
                }
                return 2;
            }
            if (outside && waitingStopped_) {
                // Two in a row, and the first as far ahead as it came later:
                // the pictures stopped for a while, the times say so.
                out[0] = {Start(waitingShown_, waitingKind_), waitingShown_, false};
                Outside(shownMs, &later);
            } else if (outside) {
                // Two in a row: the sender's clock moved, from the one that
                // waited on. Its pictures go on from where the window puts
                // that one, as if the clock had not moved.
                const int64_t placed = Follow(waitingKind_, shownMs - waitingShown_, kind);
                moved_ += placed - waitingShown_;
                shownMs += placed - waitingShown_;
                Remember(placed);
                out[0] = {Take(placed), placed, false, true};
                Outside(shownMs, &later);
            } else {
                const int64_t guess = Guess(waitingKind_, shownMs, kind);
                Remember(guess);
                out[0] = {Take(guess), guess, true};
            }
            out[1] = {InLine(shownMs, later), shownMs, false};
            return 2;
        }
        if (outside) {
            const int64_t ahead = shownMs - window_[size_ - 1];
            if (ahead > Span() && step > Span() && AtPace(step, came)) {
                // The camera's own pace: its time is right.
                FollowPace(step);
                if (!Outside(shownMs, &later)) {
                    out[0] = {InLine(shownMs, later), shownMs, false};
                    return 1;
                }
                out[0] = {Start(shownMs, kind), shownMs, false};
                return 1;
            }
            paceStep_ = 0;
            waitingStopped_ = ahead - came < Span() && came - ahead < Span();
            waiting_ = true;
            waitingShown_ = shownMs;
            waitingKind_ = kind;
            waitingStep_ = step;
            waitingCame_ = came;
            return 0;
        }
        paceStep_ = 0;
        out[0] = {InLine(shownMs, later), shownMs, false};
        return 1;
    }

    // The picture that waits, placed as one out of line (the stream ends or
    // changes): 1 when there was one.
    int Flush(Placed out[1]) {
        if (!waiting_) return 0;
        waiting_ = false;
        const int64_t guess = Guess(waitingKind_, kNoTime, kLeaf);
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

    // A picture `ahead` ms after the window that came `came` ms after the
    // last one: as far ahead as it came later, give or take the arrival's
    // jitter (a busy machine's, at most a quarter of the step).
    bool AtPace(int64_t ahead, int64_t came) const {
        const int64_t slack = std::max(Span(), ahead / 4);
        return ahead - came < slack && came - ahead < slack;
    }

    // A step of the camera's own pace: two in a row within a quarter of each
    // other are its frame interval.
    void FollowPace(int64_t step) {
        if (paceStep_ > 0 && step <= kLongestIntervalMs && std::llabs(step - paceStep_) <= paceStep_ / 4) {
            interval_ = step;
            interval16_ = step * 16;
            measured_ = 8;
        }
        paceStep_ = step;
    }

    // Whether a picture shown at shownMs lies out of line; *later gets how
    // many of the last pictures are shown after it (the depth it needs).
    bool Outside(int64_t shownMs, int* later) const {
        *later = 0;
        for (int i = 0; i < recentCount_; ++i) *later += recent_[i] > shownMs ? 1 : 0;
        // Far before the window and shown before more pictures than one
        // more slot would take in, or before all of it by more than any
        // reordering reaches: not reordering.
        const bool before =
            (shownMs < window_[0] - 2 * interval_ && *later > depth_ + 1) || shownMs < window_[0] - Span();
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

    // The place a picture of `kind` takes among the free ones, from what the
    // stream shows of the others (kNoTime when none is free): its pictures
    // are shown an interval apart, each once, and come in decoding order, so
    // every time up to the window's lowest is taken, and a place between two
    // times still in the window that neither fills is a B-frame still to
    // come. One that none refers to is the first of those (they come in the
    // order they are shown); a reference among them (the middle of a pyramid
    // of B-frames) the middle of the widest run of them.
    int64_t FreePlace(Kind kind) const {
        const int64_t I = interval_;
        int64_t widestAt = 0, widest = 0;
        for (int i = 0; i + 1 < size_; ++i) {
            const int64_t free = (window_[i + 1] - window_[i] + I / 2) / I - 1;
            if (free > 0 && kind == kLeaf) return window_[i] + I;
            if (free > widest) {
                widest = free;
                widestAt = window_[i];
            }
        }
        return widest > 0 ? widestAt + (widest + 1) / 2 * I : kNoTime;
    }

    // Where a picture out of line is shown. With no place free below the
    // highest time, it begins a group of its own (a key or P frame): when
    // the next picture (nextKind, shown at nextMs; kNoTime when none came) is
    // a B-frame of it, as far above the highest as the widest group so far
    // spans (a pyramid's middle B-frame lies halfway); otherwise the next
    // place.
    int64_t Guess(Kind kind, int64_t nextMs, Kind nextKind) const {
        const int64_t free = FreePlace(kind);
        if (free != kNoTime) return free;
        const int64_t I = interval_;
        const int64_t highest = window_[size_ - 1];
        const int64_t span = std::max(I, GroupSpan());
        if (nextMs == kNoTime) return highest + (kind == kReference ? span : I);
        if (kind == kLeaf || nextMs <= highest || nextKind == kKey) return highest + I;
        if (nextKind == kLeaf) return highest + std::max(span, nextMs - highest + I);
        if (2 * (nextMs - highest) <= span + I / 2) return 2 * nextMs - highest;
        return highest + I;
    }

    // Where the first picture after the sender's clock moved is shown, the
    // next one (nextKind) `after` ms after it on the new clock: in a free
    // place, as above; beginning a group, the next place when the next
    // picture is shown after it, else as far above the highest as the next
    // lies below it and one place more (twice as far for a pyramid's middle
    // B-frame, which lies halfway).
    int64_t Follow(Kind kind, int64_t after, Kind nextKind) const {
        const int64_t free = FreePlace(kind);
        if (free != kNoTime) return free;
        const int64_t highest = window_[size_ - 1];
        if (after >= 0 || nextKind == kKey) return highest + interval_;
        return nextKind == kLeaf ? highest + interval_ - after : highest - 2 * after;
    }

    // The widest a group of pictures spans among the last ones: how far the
    // highest time rose at once, from the first picture shown after the
    // next one (a reference: the last pictures may begin in the middle of a
    // group, whose own reference came before them).
    int64_t GroupSpan() const {
        auto at = [this](int k) { return recent_[(recentAt_ - recentCount_ + k + kRecent) % kRecent]; };
        int first = 0;
        while (first + 1 < recentCount_ && at(first) < at(first + 1)) ++first;
        if (first + 1 == recentCount_) first = 0;  // in decoding order throughout
        int64_t span = 0, highest = at(first);
        for (int k = first + 1; k < recentCount_; ++k) {
            span = std::max(span, at(k) - highest);
            highest = std::max(highest, at(k));
        }
        return span;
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
        if (step >= 5 && step <= std::max<int64_t>(1000, 2 * interval_)) interval16_ += step * 2 - interval16_ / 8;
        if (measured_ < 8) ++measured_;
        else interval_ = interval16_ / 16;
        last_ = ms;
        return ms;
    }

    bool started_ = false;
    bool waiting_ = false;  // a picture out of line waits for the next
    bool waitingStopped_ = false;  // it came as much later as it lies ahead
    int64_t waitingShown_ = 0;
    int64_t waitingStep_ = 0;  // how far after the picture before it the one that waits lies, and came
    int64_t waitingCame_ = 0;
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
    int64_t moved_ = 0;  // what the sender's clock moved, taken out of its times
    int64_t paceStep_ = 0;  // the last step a picture at the camera's pace made; 0: the last was in line
    int64_t lastOwn_ = 0;   // the last picture's own presentation time, less the clock's moves
    int64_t interval_ = 40;
    int64_t interval16_ = 40 * 16;
    int64_t pace1024_ = 40 * 1024;  // the pictures' arrival pace (1/1024 ms)
    int measured_ = 0;
};

}  // namespace rtspfeed
