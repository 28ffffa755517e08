// Decoding times derived from presentation times alone, in decoding order:
// streams with and without B-frames, one too short to measure, one whose
// times start over.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decoding_order.h"

using rtspfeed::DecodingOrder;

namespace {

// The decoding times of pictures shown at `shown` (in decoding order), the
// stream ending after the last.
std::vector<int64_t> Decoded(const std::vector<int64_t>& shown) {
    DecodingOrder order;
    std::vector<int64_t> out;
    int64_t t;
    for (int64_t s : shown) {
        order.Add(s);
        while (order.Take(&t)) out.push_back(t);
    }
    order.Flush();
    while (order.Take(&t)) out.push_back(t);
    return out;
}

// Presentation times at 40 ms a picture of `gops` groups of a key frame and
// `size` - 1 pictures, `b` B-frames between references, from `from`.
std::vector<int64_t> Pattern(int gops, int size, int b, int64_t from) {
    std::vector<int64_t> shown;
    for (int g = 0; g < gops; ++g) {
        const int64_t base = from + int64_t(g) * size * 40;
        shown.push_back(base);
        for (int ref = b + 1; ref < size + b + 1; ref += b + 1) {
            const int r = std::min(ref, size - 1);
            shown.push_back(base + r * 40);
            for (int k = ref - b; k < ref && k < size; ++k)
                if (k < r) shown.push_back(base + k * 40);
            if (r == size - 1) break;
        }
    }
    return shown;
}

}  // namespace

TEST(DecodingOrderTest, GivenPresentationTimesOnly_ThenDecodingTimesRiseAndNoneComesAfterItsPicture) {
    struct Case {
        std::string name;
        std::vector<int64_t> shown;
        size_t depth;
        int64_t firstDecoded;  // of the first picture
    };
    const std::vector<Case> cases = {
        {"two B-frames", Pattern(4, 25, 2, 1000), 2, 920},
        {"one B-frame", Pattern(4, 25, 1, 1000), 1, 960},
        {"no B-frames", Pattern(4, 25, 0, 1000), 0, 1000},
        {"shorter than the measure", {1000, 1120, 1040, 1080}, 2, 920},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int64_t> sorted = c.shown;  // every picture once, 40 ms apart
        std::sort(sorted.begin(), sorted.end());
        for (size_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[0] + int64_t(i) * 40, sorted[i]);
        const std::vector<int64_t> decoded = Decoded(c.shown);
        ASSERT_EQ(c.shown.size(), decoded.size());
        EXPECT_EQ(c.firstDecoded, decoded[0]);
        for (size_t i = 0; i < decoded.size(); ++i) {
            EXPECT_LE(decoded[i], c.shown[i]) << i;
            if (i > 0) {
                EXPECT_GT(decoded[i], decoded[i - 1]) << i;
            }
            // Each picture waits `depth` pictures at most.
            EXPECT_LE(c.shown[i] - decoded[i], int64_t(c.depth + 1) * 40 * 3) << i;
        }
        if (c.depth == 0) {
            EXPECT_EQ(c.shown, decoded);
        }
    }
}

// A recording whose times start over (a new clock range): the pictures
// after it are measured anew and keep their B-frames' order.
TEST(DecodingOrderTest, GivenTimesThatStartOver_ThenThePicturesAfterAreOrderedAnew) {
    std::vector<int64_t> shown = Pattern(2, 25, 2, 100000);
    const size_t before = shown.size();
    for (int64_t s : Pattern(2, 25, 2, 1000)) shown.push_back(s);
    const std::vector<int64_t> decoded = Decoded(shown);
    ASSERT_EQ(shown.size(), decoded.size());
    EXPECT_EQ(920, decoded[before]);
    for (size_t i = 0; i < decoded.size(); ++i) {
        EXPECT_LE(decoded[i], shown[i]) << i;
        if (i > 0 && i != before) {
            EXPECT_GT(decoded[i], decoded[i - 1]) << i;
        }
    }
}
