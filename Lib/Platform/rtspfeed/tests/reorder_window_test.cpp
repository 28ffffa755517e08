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

struct Given {
    int64_t decoded;
    int64_t shown;
};

std::vector<Given> Feed(ReorderWindow& window, const std::vector<Picture>& pictures) {
    std::vector<Given> out;
    for (const Picture& p : pictures) out.push_back({window.Next(p.shown, p.arrival, p.kind), p.shown});
    return out;
}

// What is wrong with the decoding times of pictures that the camera stamped
// right: a time at or before the last one (but at `jumps`, where the clock
// moved), a picture decoded after it is shown, or shown more than six
// intervals after it is decoded.
std::vector<std::string> Wrong(const std::vector<Given>& given, const std::vector<Picture>& pictures,
                               const std::vector<size_t>& jumps = {}) {
    std::vector<std::string> wrong;
    for (size_t i = 0; i < given.size(); ++i) {
        const bool jump = std::find(jumps.begin(), jumps.end(), i) != jumps.end();
        if (i > 0 && !jump && given[i].decoded <= given[i - 1].decoded)
            wrong.push_back(std::to_string(i) + ": decoded at " + std::to_string(given[i].decoded) + " after " +
                            std::to_string(given[i - 1].decoded));
        if (pictures[i].outOfLine) continue;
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
        EXPECT_EQ(std::vector<std::string>(), Wrong(given, rest));
        for (size_t i = 1; i < given.size(); ++i) EXPECT_EQ(kStep, given[i].decoded - given[i - 1].decoded) << i;
        // Shown in decoding order: decoded as shown.
        if (c.bframes == 0) EXPECT_EQ(given[5].shown, given[5].decoded);
    }
}

TEST(ReorderWindow, GivenACameraWhoseClockStepsOrWhosePicturesStop_ThenTheTimesJumpOnceAndStayInOrderOnBothSides) {
    struct Case {
        const char* name;
        int64_t step;       // what the camera's times do after picture 100 (ms)
        int64_t stopped;    // how long no picture came before picture 100 (ms)
        size_t outOfLine;   // pictures before the jump taken as out of line
    };
    for (const Case& c : {Case{"10 s back", -10000, 0, 1}, Case{"2 s back", -2000, 0, 1},
                          Case{"half a second back", -500, 0, 1}, Case{"10 s ahead", 10000, 0, 1},
                          Case{"6 h ahead", 6 * 3600000LL, 0, 1}, Case{"stopped for 3 s", 3000, 3000, 0}}) {
        for (bool pyramid : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (pyramid ? ", pyramid" : ""));
            ReorderWindow window;
            window.SetDepth(pyramid ? 2 : 1);
            std::vector<Picture> pictures = Stream(300, 3, pyramid);
            for (size_t i = 100; i < pictures.size(); ++i) {
                pictures[i].shown += c.step;
                pictures[i].arrival += c.stopped;
            }
            for (size_t i = 100; i < 100 + c.outOfLine; ++i) pictures[i].outOfLine = true;
            const std::vector<Given> given = Feed(window, pictures);
            const size_t jump = 100 + c.outOfLine;
            EXPECT_EQ(std::vector<std::string>(), Wrong(given, pictures, {jump}));
            // The jump is the camera's, within what a picture's place in its
            // group moves it, and a group on the times are a picture apart.
            EXPECT_NEAR(double(c.step), double(given[jump].decoded - given[99].decoded), 6.0 * kStep);
            for (size_t i = jump + 8; i < given.size(); ++i)
                EXPECT_EQ(kStep, given[i].decoded - given[i - 1].decoded) << i;
        }
    }
}

TEST(ReorderWindow, GivenSinglePicturesStampedSecondsOff_ThenTheyTakeTheNextTimeAndTheOthersAreUntouched) {
    for (int64_t off : {2000LL, -2000LL, 700LL, -700LL}) {
        SCOPED_TRACE(off);
        ReorderWindow window;
        window.SetDepth(1);
        std::vector<Picture> pictures = Stream(400, 3, false);
        // Every 37th picture.
        for (size_t i = 37; i < pictures.size(); i += 37) {
            pictures[i].shown += off;
            pictures[i].outOfLine = true;
        }
        const std::vector<Given> given = Feed(window, pictures);
        EXPECT_EQ(std::vector<std::string>(), Wrong(given, pictures));
        for (size_t i = 1; i < given.size(); ++i) EXPECT_EQ(kStep, given[i].decoded - given[i - 1].decoded) << i;
    }
}
