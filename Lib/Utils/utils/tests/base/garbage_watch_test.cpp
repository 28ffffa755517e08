// The garbage watch over made-up message streams: when a peer counts as one
// that sends mostly garbage, and when not.
#include <gtest/gtest.h>

#include <vector>

#include "utils/garbage_watch.h"

namespace {

struct Second {
    int bad, good;
};

// Feeds each second's messages spread evenly over it, the bad ones spread
// evenly among them; the time of the verdict in ms from the start, or -1.
int64_t VerdictAt(const std::vector<Second>& seconds, int64_t start = 1000000) {
    utils::GarbageWatch w;
    for (size_t s = 0; s < seconds.size(); ++s) {
        const int n = seconds[s].bad + seconds[s].good;
        for (int i = 0; i < n; ++i) {
            const int64_t t = start + int64_t(s) * 1000 + int64_t(i) * 1000 / n;
            const bool garbage = (i + 1) * seconds[s].bad / n > i * seconds[s].bad / n;
            if (w.Note(garbage, t)) return t - start;
        }
    }
    return -1;
}

TEST(GarbageWatch, GivenStreamsOfMessages_ThenOnlyRunsOfMostlyGarbageAreCalledGarbage) {
    struct Case {
        const char* name;
        std::vector<Second> seconds;
        bool verdict;
    };
    const std::vector<Case> cases = {
        {"only garbage for three seconds", {{200, 0}, {200, 0}, {200, 0}}, true},
        {"garbage beside a few pings", {{500, 2}, {500, 2}, {500, 2}}, true},
        {"only garbage for two seconds", {{200, 0}, {200, 0}}, false},
        {"a stream with some garbage", {{5, 25}, {20, 25}, {20, 25}, {20, 25}, {20, 25}}, false},
        {"as much garbage as good", {{25, 25}, {25, 25}, {25, 25}, {25, 25}}, false},
        {"a little garbage and nothing else", {{9, 0}, {9, 0}, {9, 0}, {9, 0}}, false},
        {"a good second between bad ones", {{100, 0}, {100, 0}, {10, 200}, {100, 0}, {100, 0}}, false},
        {"a silent second between bad ones", {{100, 0}, {100, 0}, {0, 0}, {100, 0}, {100, 0}}, false},
        {"a bad tail after a good start", {{0, 25}, {0, 25}, {300, 0}, {300, 0}, {300, 0}}, true},
    };
    for (const Case& c : cases) {
        const int64_t at = VerdictAt(c.seconds);
        EXPECT_EQ(c.verdict, at >= 0) << c.name << " (at " << at << " ms)";
    }
    // The verdict comes early in the third second.
    const int64_t at = VerdictAt({{200, 0}, {200, 0}, {200, 0}});
    EXPECT_GE(at, 2000);
    EXPECT_LT(at, 2100);
}

}  // namespace
