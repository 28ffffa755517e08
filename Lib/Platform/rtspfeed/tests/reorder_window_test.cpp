// Decoding times made from presentation times for pictures that come in
// decoding order, B-frames among them, from cameras whose clocks step, whose
// pictures stop for a while, or that stamp single pictures seconds off.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reorder_window.h"

using rtspfeed::ReorderWindow;

namespace {

const int64_t kStep = 40;  // 25 pictures a second

// The showing places (in pictures) of `count` pictures in decoding order:
// groups of `bframes` B-frames between references, a pyramid making the
// middle one a reference too, as x264 sends them.
std::vector<int64_t> ShowingPlaces(int count, int bframes, bool pyramid) {
    std::vector<int64_t> places = {0};
    for (int64_t ref = bframes + 1; int(places.size()) < count; ref += bframes + 1) {
        places.push_back(ref);
        std::vector<int64_t> between;
        for (int b = 1; b <= bframes; ++b) between.push_back(ref - bframes - 1 + b);
        if (pyramid && bframes >= 2) {
            // The middle B first, then the ones around it.
            const size_t mid = between.size() / 2;
            places.push_back(between[mid]);
            for (size_t i = 0; i < between.size(); ++i)
                if (i != mid) places.push_back(between[i]);
        } else {
            places.insert(places.end(), between.begin(), between.end());
        }
    }
    places.resize(size_t(count));
    return places;
}

struct Picture {
    int64_t shown;    // as the camera stamps it
    int64_t arrival;  // when it comes
    bool outOfLine;   // stamped off: its own time is not to be trusted
    ReorderWindow::Kind kind;
};

using Given = ReorderWindow::Placed;

// Each picture's place, in the order the pictures come (a picture that
// waits is placed when the next one comes). Until the camera's clock moves,
// a picture stamped right is shown at its own time.
std::vector<Given> Feed(ReorderWindow& window, const std::vector<Picture>& pictures) {
    std::vector<Given> out;
    ReorderWindow::Placed placed[2];
    bool moved = false;
    for (const Picture& p : pictures) {
        const int n = window.Next(p.shown, p.arrival, p.kind, ReorderWindow::kNoTime, placed);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(pictures[out.size()].outOfLine, placed[i].guessed) << out.size();
            moved = moved || placed[i].moved;
            if (!placed[i].guessed && !moved) {
                EXPECT_EQ(pictures[out.size()].shown, placed[i].shown) << out.size();
            }
            out.push_back(placed[i]);
        }
    }
    if (window.Flush(placed)) out.push_back(placed[0]);
    EXPECT_EQ(pictures.size(), out.size());
    return out;
}

// What is wrong with the decoding times of pictures that the camera stamped
// right: a time at or before the last one (but at `jumps`, where the clock
// moved), a picture decoded after it is shown, or shown more than six
// intervals after it is decoded.
std::vector<std::string> Wrong(const std::vector<Given>& given, const std::vector<size_t>& jumps = {}) {
    std::vector<std::string> wrong;
    for (size_t i = 0; i < given.size(); ++i) {
        const bool jump = std::find(jumps.begin(), jumps.end(), i) != jumps.end();
        if (i > 0 && !jump && given[i].decoded <= given[i - 1].decoded)
            wrong.push_back(std::to_string(i) + ": decoded at " + std::to_string(given[i].decoded) + " after " +
                            std::to_string(given[i - 1].decoded));
        const int64_t delay = given[i].shown - given[i].decoded;
        if (delay < 0 || delay > 6 * kStep)
            wrong.push_back(std::to_string(i) + ": shown " + std::to_string(delay) + " ms after decoded");
    }
    return wrong;
}

// A key frame every 50 pictures; the references between them are the P
// frames and a pyramid's middle B-frames.
std::vector<Picture> Stream(int count, int bframes, bool pyramid, int64_t t0 = 1000000) {
    std::vector<Picture> pictures;
    const std::vector<int64_t> places = ShowingPlaces(count, bframes, pyramid);
    const int64_t group = bframes + 1;
    for (int i = 0; i < count; ++i) {
        const int64_t at = places[size_t(i)];
        const ReorderWindow::Kind kind = at % 50 == 0               ? ReorderWindow::kKey
                                         : at % group == 0          ? ReorderWindow::kReference
                                         : pyramid && at % group == group / 2 ? ReorderWindow::kReference
                                                                    : ReorderWindow::kLeaf;
        pictures.push_back({t0 + at * kStep, 5000 + i * kStep, false, kind});
    }
    return pictures;
}

// As x264 sends them: a key frame every 25 pictures, then groups of a P
// frame and `bframes` B-frames shown before it (the middle one of a
// pyramid a reference, sent first), a shorter group where the 24 pictures
// after the key frame do not divide into groups.
std::vector<Picture> X264Stream(int count, int bframes, bool pyramid, int64_t t0 = 1000000) {
    std::vector<Picture> pictures;
    auto add = [&](int64_t at, ReorderWindow::Kind kind) {
        pictures.push_back({t0 + at * kStep, 5000 + int64_t(pictures.size()) * kStep, false, kind});
    };
    for (int64_t key = 0; int(pictures.size()) < count; key += 25) {
        add(key, ReorderWindow::kKey);
        for (int64_t last = key; last < key + 24;) {
            const int64_t ref = std::min(last + bframes + 1, key + 24);
            add(ref, ReorderWindow::kReference);
            const int64_t between = ref - last - 1;
            const int64_t mid = pyramid && between >= 2 ? last + 1 + between / 2 : -1;
            if (mid >= 0) add(mid, ReorderWindow::kReference);
            for (int64_t b = last + 1; b < ref; ++b)
                if (b != mid) add(b, ReorderWindow::kLeaf);
            last = ref;
        }
    }
    pictures.resize(size_t(count));
    return pictures;
}

}  // namespace

TEST(ReorderWindow, GivenPicturesInDecodingOrder_ThenEachDecodesAPictureIntervalAfterTheLastAndBeforeItIsShown) {
    struct Case {
        const char* name;
        int bframes;
        bool pyramid;
        int declared;  // the depth the parameter sets say
        size_t settled;  // pictures after which every time is right
    };
    for (const Case& c : {Case{"no B-frames", 0, false, 0, 0}, Case{"3 B-frames", 3, false, 1, 0},
                          Case{"3 B-frames, pyramid", 3, true, 2, 0}, Case{"2 B-frames", 2, false, 1, 0},
                          Case{"3 B-frames, depth not declared", 3, false, 0, 10},
                          Case{"3 B-frames, pyramid, depth not declared", 3, true, 0, 10}}) {
        SCOPED_TRACE(c.name);
        ReorderWindow window;
        window.SetDepth(c.declared);
        const std::vector<Picture> pictures = Stream(200, c.bframes, c.pyramid);
        std::vector<Given> given = Feed(window, pictures);
        given.erase(given.begin(), given.begin() + std::ptrdiff_t(c.settled));
        const std::vector<Picture> rest(pictures.begin() + std::ptrdiff_t(c.settled), pictures.end());
        EXPECT_EQ(std::vector<std::string>(), Wrong(given));
        for (size_t i = 1; i < given.size(); ++i) EXPECT_EQ(kStep, given[i].decoded - given[i - 1].decoded) << i;
        // Shown in decoding order: decoded as shown.
        if (c.bframes == 0) {
            EXPECT_EQ(given[5].shown, given[5].decoded);
        }
    }
}

TEST(ReorderWindow, GivenACameraWhoseClockStepsAnywhereInAGroup_ThenItsPicturesGoOnAtTheirPaceInTheirOrder) {
    for (int64_t step : {-10000LL, -2000LL, -500LL, 10000LL, 6 * 3600000LL, -6 * 3600000LL}) {
        for (bool pyramid : {false, true}) {
            // Every place of a group of pictures, and around a key frame.
            for (size_t at = 100; at < 106; ++at) {
                SCOPED_TRACE(std::to_string(step) + (pyramid ? " ms, pyramid" : " ms") + ", from picture " +
                             std::to_string(at));
                const std::vector<Picture> right = X264Stream(300, 3, pyramid);
                std::vector<Picture> pictures = right;
                for (size_t i = at; i < pictures.size(); ++i) pictures[i].shown += step;
                ReorderWindow steady, window;
                steady.SetDepth(pyramid ? 2 : 1);
                window.SetDepth(pyramid ? 2 : 1);
                const std::vector<Given> expected = Feed(steady, right);
                const std::vector<Given> given = Feed(window, pictures);
                // As if the clock had not moved: every picture decoded and
                // shown where the steady camera's are, so none changes place.
                for (size_t i = 0; i < given.size(); ++i) {
                    EXPECT_EQ(expected[i].decoded, given[i].decoded) << i;
                    EXPECT_EQ(expected[i].shown, given[i].shown) << i;
                    EXPECT_EQ(i == at, given[i].moved) << i;
                }
            }
        }
    }
}

TEST(ReorderWindow, GivenACameraThatStopsForAWhile_ThenTheTimesJumpOnceAsItsClockSays) {
    for (bool pyramid : {false, true}) {
        for (size_t at : {size_t(100), size_t(101), size_t(102)}) {
            SCOPED_TRACE(std::string(pyramid ? "pyramid" : "3 B-frames") + " from picture " + std::to_string(at));
            ReorderWindow window;
            window.SetDepth(pyramid ? 2 : 1);
            std::vector<Picture> pictures = X264Stream(300, 3, pyramid);
            for (size_t i = at; i < pictures.size(); ++i) {
                pictures[i].shown += 3000;
                pictures[i].arrival += 3000;
            }
            const std::vector<Given> given = Feed(window, pictures);
            EXPECT_EQ(std::vector<std::string>(), Wrong(given, {at}));
            EXPECT_NEAR(3000.0, double(given[at].decoded - given[at - 1].decoded), 6.0 * kStep);
            for (size_t i = at + 8; i < given.size(); ++i) EXPECT_EQ(kStep, given[i].decoded - given[i - 1].decoded) << i;
        }
    }
}

TEST(ReorderWindow, GivenSinglePicturesStampedSecondsOff_ThenTheyAreShownWhereTheStreamsPatternPutsThem) {
    struct Case {
        const char* name;
        int bframes;
        bool pyramid;
    };
    for (const Case& c : {Case{"3 B-frames", 3, false}, Case{"3 B-frames, pyramid", 3, true},
                          Case{"2 B-frames", 2, false}, Case{"no B-frames", 0, false}}) {
        for (int64_t off : {2000LL, -2000LL, 700LL, -700LL}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(off) + " ms");
            ReorderWindow window;
            window.SetDepth(c.pyramid ? 2 : c.bframes > 0 ? 1 : 0);
            // Every 37th picture: each place of a group of 25 in turn, a key
            // frame and the pictures around it among them.
            std::vector<Picture> pictures = X264Stream(1000, c.bframes, c.pyramid);
            const std::vector<Picture> right = pictures;
            for (size_t i = 36; i < pictures.size(); i += 37) {
                pictures[i].shown += off;
                pictures[i].outOfLine = true;
            }
            const std::vector<Given> given = Feed(window, pictures);
            EXPECT_EQ(std::vector<std::string>(), Wrong(given));
            for (size_t i = 1; i < given.size(); ++i) {
                EXPECT_EQ(kStep, given[i].decoded - given[i - 1].decoded) << i;
                EXPECT_EQ(right[i].shown, given[i].shown) << i;
            }
        }
    }
}

TEST(ReorderWindow, GivenTheDemuxersFirstDecodingTimeAfterPicturesWithout_ThenTheWindowStartsAsItStands) {
    for (bool pyramid : {false, true}) {
        SCOPED_TRACE(pyramid ? "pyramid" : "3 B-frames");
        const int depth = pyramid ? 2 : 1;
        const std::vector<Picture> pictures = Stream(100, 3, pyramid);
        // The decoding times a right window gives them.
        ReorderWindow right;
        right.SetDepth(depth);
        const std::vector<Given> expected = Feed(right, pictures);
        // The demuxer gives the first three none, the fourth the right one.
        ReorderWindow window;
        window.SetDepth(depth);
        for (size_t i = 1; i < 3; ++i) window.Early(pictures[i].shown);
        ReorderWindow::Placed placed[2];
        for (size_t i = 3; i < pictures.size(); ++i) {
            ASSERT_EQ(1, window.Next(pictures[i].shown, pictures[i].arrival, pictures[i].kind,
                                     i == 3 ? expected[3].decoded : ReorderWindow::kNoTime, placed));
            EXPECT_EQ(expected[i].decoded, placed[0].decoded) << i;
        }
    }
}

TEST(ReorderWindow, GivenACameraWhoseNonKeyPicturesAreStampedAnHourOff_ThenTheyGoOnAtTheirPaceAndTheKeyFramesAmongThem) {
    struct Case {
        const char* name;
        int bframes;
        bool pyramid;
    };
    for (const Case& c : {Case{"no B-frames", 0, false}, Case{"2 B-frames", 2, false}, Case{"3 B-frames", 3, false},
                          Case{"3 B-frames, pyramid", 3, true}}) {
        for (int64_t off : {-3600000LL, 3600000LL}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(off) + " ms");
            const int depth = c.pyramid ? 2 : c.bframes > 0 ? 1 : 0;
            const std::vector<Picture> right = X264Stream(500, c.bframes, c.pyramid);
            std::vector<Picture> pictures = right;
            // The first key frame starts the window; each later one is out
            // of line with the pictures around it.
            for (size_t i = 0; i < pictures.size(); ++i) {
                if (pictures[i].kind != ReorderWindow::kKey) pictures[i].shown += off;
                else if (i > 0) pictures[i].outOfLine = true;
            }
            ReorderWindow steady, window;
            steady.SetDepth(depth);
            window.SetDepth(depth);
            const std::vector<Given> expected = Feed(steady, right);
            const std::vector<Given> given = Feed(window, pictures);
            for (size_t i = 0; i < given.size(); ++i) {
                EXPECT_EQ(expected[i].decoded, given[i].decoded) << i;
                EXPECT_EQ(expected[i].shown, given[i].shown) << i;
                EXPECT_EQ(i == 1, given[i].moved) << i;
            }
        }
    }
}

TEST(ReorderWindow, GivenACameraThatStampsGarbage_ThenItsPicturesGoOnAtThePaceTheyComeAtAndRise) {
    for (int64_t pace : {int64_t(40), int64_t(66), int64_t(100)}) {
        for (int bframes : {0, 2}) {
            SCOPED_TRACE(std::to_string(pace) + " ms apart, " + std::to_string(bframes) + " B-frames");
            std::vector<Picture> pictures = X264Stream(1500, bframes, false);
            uint64_t seed = 88172645463325252ULL;
            for (size_t i = 0; i < pictures.size(); ++i) {
                seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
                pictures[i].arrival = 5000 + int64_t(i) * pace;
                if (i > 0) pictures[i].shown = int64_t(seed % 47721858ULL);  // an RTP time of 32 bits, in ms
                pictures[i].outOfLine = i > 0;
            }
            ReorderWindow window;
            window.SetDepth(bframes > 0 ? 1 : 0);
            const std::vector<Given> given = Feed(window, pictures);
            for (size_t i = 1; i < given.size(); ++i) {
                ASSERT_GT(given[i].decoded, given[i - 1].decoded) << i;
                ASSERT_GE(given[i].shown, given[i].decoded) << i;
                ASSERT_LE(given[i].shown - given[i].decoded, 8 * pace) << i;
            }
            // Once the pace is known, a picture of it apart, on average.
            const double average = double(given.back().decoded - given[500].decoded) / double(given.size() - 501);
            EXPECT_NEAR(double(pace), average, double(pace) / 10);
        }
    }
}

// Cameras of a picture every second to one a minute, a key frame each, and
// cameras whose encoder lowers their rate to that in a still scene: every
// picture keeps its own time (none is taken for one stamped off), and the
// window takes the camera's own interval as its frame interval; a picture
// handed on late among them keeps its time too.
TEST(ReorderWindow, GivenACameraOfAPictureEveryFewSeconds_ThenEachKeepsItsTimeAndTheIntervalIsTheCamerasOwn) {
    for (int64_t step : {int64_t(1000), int64_t(2000), int64_t(3000), int64_t(4000), int64_t(10000), int64_t(60000)}) {
        for (bool lowered : {false, true}) {
            SCOPED_TRACE(std::to_string(step) + " ms apart" + (lowered ? ", after 2 s at 25 a second" : ""));
            std::vector<Picture> pictures;
            int64_t shown = 1000000, at = 5000;
            for (int k = 0; lowered && k < 50; ++k, shown += kStep, at += kStep)
                pictures.push_back({shown, at, false, k % 25 == 0 ? ReorderWindow::kKey : ReorderWindow::kReference});
            for (int k = 0; k < 30; ++k, shown += step, at += step) {
                // A busy machine hands the third and the 20th on half a step late.
                const int64_t late = k == 2 || k == 19 ? step / 2 : 0;
                pictures.push_back({shown, at + (k * 37) % (step / 10) + late, false, ReorderWindow::kKey});
            }
            ReorderWindow window;
            const std::vector<Given> given = Feed(window, pictures);
            for (size_t i = 0; i < given.size(); ++i) {
                EXPECT_EQ(pictures[i].shown, given[i].decoded) << i;
                EXPECT_FALSE(given[i].moved) << i;
            }
            EXPECT_EQ(step, window.interval());
        }
    }
}
