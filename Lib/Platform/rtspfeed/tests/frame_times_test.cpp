// Frame times of a live session against arrivals made up here: bursts of
// old frames, sound beside picture, frames without a time, a stream that
// stops, a sender that starts again.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "frame_times.h"

using rtspfeed::FrameTimes;

namespace {

struct Out {
    int stream;
    int id;               // the order the frame came in
    int64_t time;         // the time it was given
    int64_t composition;  // how much later it is shown
    int64_t at;           // when it went out
};

// Frames come in with an id as their bytes; what goes out is kept in order.
struct Session {
    FrameTimes times;
    std::vector<Out> out;
    std::vector<int64_t> arrival;  // by id
    int64_t now = 0;

    void Frame(int stream, int64_t ms, int64_t at, int key = 0, int64_t shown = FrameTimes::kNoTime) {
        now = at;
        const int id = int(arrival.size());
        arrival.push_back(at);
        uint8_t bytes[sizeof(int)];
        std::memcpy(bytes, &id, sizeof(id));
        times.Frame(stream, bytes, sizeof(bytes), key, ms, shown, at,
                    [&](int s, const uint8_t* data, size_t size, int, int64_t time, int32_t composition) {
                        ASSERT_EQ(sizeof(int), size);
                        int which = 0;
                        std::memcpy(&which, data, sizeof(which));
                        out.push_back({s, which, time, composition, now});
                    });
    }
    // The reader waits for the next frame, at `at`.
    void Quiet(int64_t at) {
        now = at;
        times.Quiet(at, [&](int st, const uint8_t* data, size_t, int, int64_t time, int32_t composition) {
            int which = 0;
            std::memcpy(&which, data, sizeof(which));
            out.push_back({st, which, time, composition, now});
        });
    }
    std::vector<Out> Of(int stream) const {
        std::vector<Out> mine;
        for (const Out& o : out)
            if (o.stream == stream) mine.push_back(o);
        return mine;
    }
};

// Each stream's frames out in the order they came, `step` apart (within
// 1 ms) from the first, none stamped after it arrived by more than `lead`.
void ExpectPaced(const Session& s, int stream, int64_t step, int64_t lead = 0) {
    const std::vector<Out> mine = s.Of(stream);
    ASSERT_FALSE(mine.empty());
    for (size_t i = 0; i < mine.size(); ++i) {
        EXPECT_LE(mine[i].time, s.arrival[mine[i].id] + lead) << "frame " << i;
        if (i == 0) continue;
        EXPECT_LT(mine[i - 1].id, mine[i].id) << "frame " << i;
        EXPECT_NEAR(step, mine[i].time - mine[i - 1].time, 1) << "frame " << i;
    }
}

const int kVideo = 0, kAudio = 1;
const int64_t kT0 = 1700000000000;  // when the session's first frames come

}  // namespace

TEST(FrameTimes, GivenASecondOfOldFramesAtOnce_ThenTheyGoOutInThePastAtTheSendersPaceOnceFramesComeAtIt) {
    struct Case {
        const char* name;
        bool untimedFirst;  // the demuxer gives the first picture no time
        int late;           // ms the burst and the next few pictures come late (a busy start)
        int pause;          // ms the burst pauses after its 11th picture (a sender or reader held up)
    };
    for (const Case& c : {Case{"burst", false, 0, 0}, Case{"untimed first", true, 0, 0},
                          Case{"late at first", false, 7, 0}, Case{"pause in the burst", false, 0, 25}}) {
        SCOPED_TRACE(c.name);
        Session s;
        // Pictures 0..25 sent at once, then one every 40 ms.
        for (int k = 0; k < 200; ++k) {
            const int64_t late = k < 40 ? c.late : 0;
            const int64_t early = k <= 10 ? c.pause : 0;
            s.Frame(kVideo, k == 0 && c.untimedFirst ? FrameTimes::kNoTime : 40 * k,
                    kT0 + 40 * std::max(0, k - 25) + late - early, k == 0);
            // Nothing out until a picture comes at the pace.
            if (k <= 25) {
                EXPECT_TRUE(s.out.empty()) << k;
            }
        }
        ASSERT_EQ(200u, s.out.size());
        // Pictures that come earlier than the first ones did move nothing:
        // they are stamped as late as the first ones came.
        ExpectPaced(s, kVideo, 40, c.late);
        EXPECT_EQ(s.arrival[s.out.back().id] + c.late, s.out.back().time);
        EXPECT_NEAR(kT0 - 1000, s.out[0].time, c.late);
    }
}

// Once a stream is under way, its arrivals move no time: a busy machine
// that hands frames on late and in bunches, a sender that holds its frames
// for seconds and sends them at once, or first frames that came late (a
// busy start) would otherwise shift pictures against each other.
TEST(FrameTimes, GivenLateOrBunchedArrivalsAfterTheStart_ThenTheSendersClockIsKept) {
    struct Case {
        const char* name;
        int64_t every, hold;  // ms: frames held this often for this long, then handed on at twice their pace
        int64_t lateAtStart;  // ms the first 2 s of frames come late
    };
    for (const Case& c : {Case{"held 3.5 s", 7000, 3500, 0}, Case{"a sender's burst of 10 s", 30000, 10000, 0},
                          Case{"late at the start", 0, 0, 400}}) {
        SCOPED_TRACE(c.name);
        Session s;
        for (int k = 0; k < 2000; ++k) {
            const int64_t sent = kT0 + 40 * k;
            int64_t at = sent + (sent - kT0 < 2000 ? c.lateAtStart : 0);
            const int64_t into = c.every ? (sent - kT0) % c.every - (c.every - c.hold) : -1;
            if (into >= 0) at = sent - (sent - kT0) % c.every + c.every + into / 2;
            s.Frame(kVideo, 40 * k, std::max(at, s.now), k % 25 == 0);
        }
        ASSERT_EQ(2000u, s.out.size());
        size_t off = 0;
        while (off < s.out.size() && s.out[off].time == s.out[0].time + 40 * int64_t(off)) ++off;
        EXPECT_EQ(s.out.size(), off) << "frame " << off << " moved";
        EXPECT_GE(s.out[0].time, kT0);
        EXPECT_LE(s.out[0].time, kT0 + c.lateAtStart);
    }
}

TEST(FrameTimes, GivenSoundAndPictureInOneBurst_ThenBothStreamsHoldUntilBothComeAtTheirPaceAndGoOutInTimeOrder) {
    Session s;
    // Per 40 ms: two sound packets of 20 ms, then a picture; the first
    // second at once. Sound packets are 20 ms early, as a sender may send.
    for (int k = 0; k < 100; ++k) {
        const int64_t at = kT0 + 40 * std::max(0, k - 25);
        s.Frame(kAudio, 40 * k, at);
        s.Frame(kAudio, 40 * k + 20, at);
        s.Frame(kVideo, 40 * k, at, k % 25 == 0);
    }
    ExpectPaced(s, kVideo, 40);
    ExpectPaced(s, kAudio, 20);
    // Interleaved by time as they were sent: no frame goes out before one
    // of the other stream that is older by more than a sound packet.
    for (size_t i = 1; i < s.out.size(); ++i) EXPECT_GE(s.out[i].time + 20, s.out[i - 1].time) << i;
    EXPECT_EQ(kAudio, s.out[0].stream);
}

TEST(FrameTimes, GivenASoundStreamThatStopsInItsBurst_ThenThePicturesWaitForItTwoSecondsAtMost) {
    Session s;
    s.Frame(kAudio, 0, kT0);
    for (int k = 0; k < 100; ++k) s.Frame(kVideo, 40 * k, kT0 + 40 * k, k == 0);
    ASSERT_FALSE(s.Of(kVideo).empty());
    EXPECT_LE(s.Of(kVideo)[0].at, kT0 + 2100);
    ExpectPaced(s, kVideo, 40);
    EXPECT_EQ(1u, s.Of(kAudio).size());
}

TEST(FrameTimes, GivenASenderThatStartsAgainWithOtherTimes_ThenTimesFollowTheArrivalsAgain) {
    Session s;
    int64_t at = kT0;
    for (int k = 0; k < 50; ++k, at += 40) s.Frame(kVideo, 900000 + 40 * k, at, k == 0);
    // Stream times start from 0 again, with a burst of half a second.
    for (int k = 0; k < 50; ++k) {
        if (k > 12) at += 40;
        s.Frame(kVideo, 40 * k, at, k == 0);
    }
    ASSERT_EQ(100u, s.out.size());
    // Each run at the sender's pace, none stamped after it arrived.
    for (size_t i = 0; i < s.out.size(); ++i) {
        EXPECT_LE(s.out[i].time, s.arrival[s.out[i].id]) << i;
        if (i > 0 && i != 50) {
            EXPECT_EQ(40, s.out[i].time - s.out[i - 1].time) << i;
        }
    }
    // The burst after the start goes out at the sender's pace, in the past.
    EXPECT_EQ(at - 40 * 49, s.out[50].time);
}

TEST(FrameTimes, GivenPicturesShownOutOfDecodingOrder_ThenEachKeepsItsDecodingTimeAndIsShownAtItsOwnTime) {
    // I P B B P B B ... at 15 fps as the demuxer reads them from RTP: each
    // picture's presentation time, a decoding time two pictures behind from
    // the fourth on, none before (nor any time for the first picture).
    const int64_t step = 66;
    Session s;
    std::vector<int64_t> shown;  // picture in decoding order: its place in showing order
    for (int n = 0; n < 60; ++n) shown.push_back(n == 0 ? 0 : n % 3 == 1 ? n + 2 : n - 1);
    for (int n = 0; n < 60; ++n)
        s.Frame(kVideo, n < 3 ? FrameTimes::kNoTime : (n - 2) * step, kT0 + n * step, n == 0,
                n == 0 ? FrameTimes::kNoTime : shown[size_t(n)] * step);
    ASSERT_EQ(60u, s.out.size());
    for (size_t i = 0; i < s.out.size(); ++i) {
        const Out& o = s.out[i];
        ASSERT_EQ(int(i), o.id);
        // In decoding order at the pace, the first three spaced back from the fourth ...
        EXPECT_EQ(s.out[0].time + int64_t(i) * step, o.time) << i;
        // ... and each shown as much later as the stream says.
        EXPECT_EQ((shown[i] - (int64_t(i) - 2)) * step, o.composition) << i;
    }
    // The first picture, with no time to show at, is shown before the
    // B-frames after it; a P-frame after the two B-frames decoded after it,
    // which are shown a picture after they are decoded.
    EXPECT_EQ(2 * step, s.out[0].composition);
    EXPECT_EQ(4 * step, s.out[1].composition);
    EXPECT_EQ(step, s.out[3].composition);
    EXPECT_EQ(4 * step, s.out[4].composition);
}

// A camera of a picture every few seconds (or a minute): its first picture,
// which can show no pace, goes out within a second of its arrival, while the
// reader waits for the next; the others as they come, each at its own time.
// A clock that jumps while the pictures come at their pace is no pause.
TEST(FrameTimes, GivenAPictureEveryFewSeconds_ThenEachGoesOutAtOnceAtItsOwnTime_AndAJumpIsStillOne) {
    for (int64_t step : {int64_t(1000), int64_t(2000), int64_t(4000), int64_t(10000), int64_t(60000)}) {
        SCOPED_TRACE(std::to_string(step) + " ms apart");
        Session s;
        for (int k = 0; k < 12; ++k) {
            // A few ms of the network's jitter.
            const int64_t at = kT0 + step * k + (k * 7) % 13;
            s.Frame(kVideo, step * k, at, 1);
            for (int64_t wait = 100; wait < step; wait += 100) s.Quiet(at + wait);
        }
        ASSERT_EQ(12u, s.out.size());
        EXPECT_LE(s.out[0].at, s.arrival[0] + 1100);
        for (size_t i = 1; i < s.out.size(); ++i) EXPECT_EQ(s.arrival[i], s.out[i].at) << i;
        ExpectPaced(s, kVideo, step);
        EXPECT_EQ(kT0, s.out[0].time);
    }
    // The demuxer read the first two pictures of a camera of a picture every
    // 10 s while it probed the streams: they come at once, and still go out
    // 10 s apart, the first in the past.
    {
        Session s;
        s.Frame(kVideo, 0, kT0 + 10000, 1);
        s.Frame(kVideo, 10000, kT0 + 10000, 1);
        for (int k = 2; k < 6; ++k) s.Frame(kVideo, 10000 * k, kT0 + 10000 * k, 1);
        ASSERT_EQ(6u, s.out.size());
        ExpectPaced(s, kVideo, 10000);
        EXPECT_EQ(kT0, s.out[0].time);
    }
    // Its second picture came 10 s later than its time says: it and the
    // pictures after it keep their times, in the past.
    {
        Session s;
        s.Frame(kVideo, 0, kT0, 1);
        for (int64_t wait = 100; wait < 20000; wait += 100) s.Quiet(kT0 + wait);
        for (int k = 1; k < 6; ++k) s.Frame(kVideo, 10000 * k, kT0 + 10000 * (k + 1), 1);
        ASSERT_EQ(6u, s.out.size());
        ExpectPaced(s, kVideo, 10000);
        EXPECT_EQ(kT0, s.out[0].time);
    }
    // Pictures at 25 a second whose times jump an hour ahead: they go on at
    // their arrival.
    Session s;
    for (int k = 0; k < 100; ++k) s.Frame(kVideo, 40 * k + (k >= 50 ? 3600000 : 0), kT0 + 40 * k, k % 25 == 0);
    ASSERT_EQ(100u, s.out.size());
    for (size_t i = 0; i < s.out.size(); ++i) EXPECT_LE(s.out[i].time, s.arrival[s.out[i].id]) << i;
    EXPECT_GE(s.out[99].time, s.arrival[99] - 300);
}
