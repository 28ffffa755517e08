#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "utils/log_limit.h"

namespace {

std::string Repeats(uint64_t n) {
    std::ostringstream os;
    os << "bad message" << utils::LogRepeats(n);
    return os.str();
}

// A flood on a timeline: which lines are written, and the count each one
// carries of those held back before it.
TEST(LogLimit, GivenAFlood_ThenTheFirstLineAndThenOneLineAPeriodCarryingTheCountHeldBack) {
    struct Step {
        int64_t at;
        bool written;
        uint64_t held;  // when written
    } steps[] = {
        {1000, true, 0},      // the first line
        {1001, false, 0},     // repeats within the minute are counted
        {30000, false, 0},
        {60999, false, 0},
        {61000, true, 3},     // the first after the minute carries them
        {61001, false, 0},
        {200000, true, 1},    // a pause longer than the period: written at once
        {200000, false, 0},
    };
    utils::LogLimit limit(60000);
    for (const Step& s : steps) {
        uint64_t held = 99;
        EXPECT_EQ(s.written, limit.AllowAt(s.at, &held)) << "at " << s.at;
        if (s.written) {
            EXPECT_EQ(s.held, held) << "at " << s.at;
        }
    }
    // Started afresh: the next line is written at once, with no count.
    EXPECT_EQ(1u, limit.Restart());
    EXPECT_EQ(0u, limit.Restart());
    uint64_t held = 99;
    EXPECT_TRUE(limit.AllowAt(200001, &held));
    EXPECT_EQ(0u, held);

    // A limit shared by several peers lets a few lines through each period.
    utils::LogLimit shared(60000, 2);
    EXPECT_TRUE(shared.AllowAt(0));
    EXPECT_TRUE(shared.AllowAt(1));
    EXPECT_FALSE(shared.AllowAt(2));
    EXPECT_FALSE(shared.AllowAt(59999));
    EXPECT_TRUE(shared.AllowAt(60000, &held));
    EXPECT_EQ(2u, held);
    EXPECT_TRUE(shared.AllowAt(60001, &held));
    EXPECT_EQ(0u, held);
    EXPECT_FALSE(shared.AllowAt(60002));
}

// Threads of one peer (a reader and a timer, say) count every line exactly
// once between them.
TEST(LogLimit, GivenManyThreads_ThenEveryLineIsWrittenOrCountedOnce) {
    utils::LogLimit limit(60000);
    std::atomic<uint64_t> written{0}, carried{0};
    std::vector<std::thread> threads;
    const int kThreads = 8, kLines = 20000;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kLines; ++i) {
                uint64_t held = 0;
                // A period passes halfway.
                if (limit.AllowAt(i < kLines / 2 ? 0 : 70000, &held)) {
                    ++written;
                    carried += held;
                }
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_LE(written.load(), 2u);
    EXPECT_EQ(uint64_t(kThreads) * kLines, written + carried + limit.Restart());
}

// A failure that comes again and again: its first line, then its repeats
// held back but for one a period with their count; another reason, or the
// peer back in order, starts afresh.
TEST(LogKindLimit, GivenAFailureRepeating_ThenItsFirstLineAndOneAPeriodWithTheCount) {
    using K = utils::LogKindLimit;
    struct Step {
        int64_t at;
        const char* kind;
        K::Verdict verdict;
        uint64_t held;
    } steps[] = {
        {1000, "refused", K::kFirst, 0},
        {11000, "refused", K::kHeld, 0},
        {21000, "refused", K::kHeld, 0},
        {61000, "refused", K::kRepeat, 2},   // a minute after the first line
        {71000, "refused", K::kHeld, 0},
        {121000, "refused", K::kRepeat, 1},
        {122000, "timed out", K::kFirst, 0},  // another reason: written at once
        {123000, "timed out", K::kHeld, 0},
        {124000, "refused", K::kFirst, 0},    // and back: so is this one
    };
    K limit(60000);
    for (const Step& s : steps) {
        uint64_t held = 99;
        EXPECT_EQ(s.verdict, limit.JudgeAt(s.kind, s.at, &held)) << "at " << s.at;
        EXPECT_EQ(s.held, held) << "at " << s.at;
    }
    limit.Restart();
    EXPECT_EQ(K::kFirst, limit.JudgeAt("refused", 125000));
    EXPECT_EQ(K::kHeld, limit.JudgeAt("refused", 126000));
}

// Keyed limits: each key (a camera and its trouble) has its own period,
// and a key beyond the most kept forgets the others.
TEST(LogLimits, GivenLinesOfSeveralKeys_ThenEachKeyIsLimitedOnItsOwn) {
    utils::LogLimits limits(60000);
    uint64_t held = 99;
    EXPECT_TRUE(limits.AllowAt("cam1 outside", 0, &held));
    EXPECT_EQ(0u, held);
    EXPECT_TRUE(limits.AllowAt("cam2 outside", 1));
    EXPECT_FALSE(limits.AllowAt("cam1 outside", 20000));
    EXPECT_FALSE(limits.AllowAt("cam1 outside", 40000));
    EXPECT_FALSE(limits.AllowAt("cam2 outside", 40000));
    EXPECT_TRUE(limits.AllowAt("cam1 missing", 40000));
    EXPECT_TRUE(limits.AllowAt("cam1 outside", 60000, &held));
    EXPECT_EQ(2u, held);
    for (size_t i = 0; i < utils::LogLimits::kMaxKeys; ++i) limits.AllowAt("other " + std::to_string(i), 60000);
    EXPECT_TRUE(limits.AllowAt("cam1 outside", 60001, &held));
    EXPECT_EQ(0u, held);
}

// A flood from ever-new addresses: one line a period per kind, which
// carries the count held back and the addresses that caused the most.
TEST(LogTally, GivenAFloodFromManySources_ThenOneLineAPeriodWithTheCountAndTheTopSources) {
    utils::LogTally tally(60000);
    utils::LogHeld held;
    const auto text = [&] {
        std::ostringstream os;
        os << "closed" << held;
        return os.str();
    };
    EXPECT_TRUE(tally.AllowAt("silent", "10.0.0.1", 1000, &held));
    EXPECT_EQ("closed", text());
    EXPECT_TRUE(tally.AllowAt("bad head", "10.0.0.1", 1000));  // another kind: its own period
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(tally.AllowAt("silent", "10.0.0.9", 2000));
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(tally.AllowAt("silent", "10.0.0.7", 2000));
    for (int i = 0; i < 2000; ++i) EXPECT_FALSE(tally.AllowAt("silent", "10.1." + std::to_string(i), 3000));
    EXPECT_FALSE(tally.AllowAt("silent", "10.0.0.9", 60999));
    EXPECT_TRUE(tally.AllowAt("silent", "10.0.0.2", 61000, &held));
    // Sources past the most counted a period are in the count only.
    EXPECT_EQ(2009u, held.count);
    EXPECT_EQ("closed (and 2009 more like it, most from 10.0.0.9 (6), 10.0.0.7 (3), 10.1.0 (1))", text());
    EXPECT_FALSE(tally.AllowAt("silent", "10.0.0.2", 61001));
    EXPECT_TRUE(tally.AllowAt("silent", "10.0.0.2", 200000, &held));
    EXPECT_EQ("closed (and 1 more like it, most from 10.0.0.2 (1))", text());
}

TEST(LogLimit, GivenCountsAndOutsideText_ThenTheyArePrintedShortAndSafe) {
    EXPECT_EQ("bad message", Repeats(0));
    EXPECT_EQ("bad message (and 12 more like it)", Repeats(12));
    EXPECT_EQ("ab\\x0a\\x5c...", utils::EscapeForLog("ab\n\\cdef", 4));
    EXPECT_EQ("\\x00\\xff~", utils::EscapeForLog(std::string("\0\xff~", 3)));
}

}  // namespace
