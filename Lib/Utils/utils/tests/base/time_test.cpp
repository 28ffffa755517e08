#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "utils/time.h"

namespace {

// Sets TZ for one test and restores it.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) {
        const char* old = std::getenv("TZ");
        hadOld_ = old != nullptr;
        if (hadOld_) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (hadOld_) setenv("TZ", old_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    bool hadOld_ = false;
    std::string old_;
};

TEST(ClockTest, MonotonicClockIgnoresWallClockSteps) {
    const long long wall = utils::GetLocalTimeInMs();
    EXPECT_LT(std::llabs(wall - static_cast<long long>(time(nullptr)) * 1000), 5000);

    const long long mono = utils::GetMonotonicTimeInMs();
    utils::SetWallClockShiftForTests(3600 * 1000LL);
    const long long shiftedWall = utils::GetLocalTimeInMs();
    const long long mono2 = utils::GetMonotonicTimeInMs();
    utils::SetWallClockShiftForTests(0);
    EXPECT_GE(shiftedWall - wall, 3600 * 1000LL);
    EXPECT_LT(shiftedWall - wall, 3600 * 1000LL + 5000);
    EXPECT_GE(mono2, mono);
    EXPECT_LT(mono2 - mono, 5000);
}

TEST(TimeFormatTest, FixedFormats) {
    struct Case {
        std::string got, want;
    } cases[] = {
        {utils::TimeToStr8601Utc(0, true), "1970-01-01T00:00:00Z"},
        {utils::TimeToStr8601Utc(0, false), "19700101T000000Z"},
        {utils::TimeMsToStr8601Utc(1500, true), "1970-01-01T00:00:01.500Z"},
        {utils::TimeMsToStr8601Utc(1609459200007LL, true), "2021-01-01T00:00:00.007Z"},
        {utils::TimeMsToStr8601Utc(1609459200007LL, false), "20210101T000000007Z"},
        // Before 1970 the milliseconds still count forward within the second.
        {utils::TimeMsToStr8601Utc(-1, true), "1969-12-31T23:59:59.999Z"},
        {utils::TimeToStrUtc(86400, "%d.%m.%Y"), "02.01.1970"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.want, c.got);

    tm t{};
    ASSERT_TRUE(utils::GmTime(1582977600, &t));
    EXPECT_EQ("2020/02/29 12:00:00", utils::TmToStr(t));
    EXPECT_EQ("12", utils::TmToStr(t, "%H"));
}

TEST(TimeFormatTest, TextLongerThan63CharactersIsNotProduced) {
    tm t{};
    ASSERT_TRUE(utils::GmTime(0, &t));
    EXPECT_EQ(63u, utils::TmToStr(t, std::string(63, 'x').c_str()).size());
    EXPECT_EQ("", utils::TmToStr(t, std::string(64, 'x').c_str()));
}

TEST(TimeFormatTest, LocalTimeFollowsTimeZone) {
    {
        ScopedTimeZone tz("UTC-1");  // one hour east of UTC
        EXPECT_EQ("1970-01-01T01:00:00", utils::TimeToStr8601(0, true));
        EXPECT_EQ("19700101T010000", utils::TimeToStr8601(0, false));
        EXPECT_EQ(3600, utils::TimeZoneShift());
        EXPECT_EQ(0, utils::ParseTime("1970-01-01 01:00:00", "%Y-%m-%d %H:%M:%S", false));
    }
    ScopedTimeZone utc("UTC");
    EXPECT_EQ(0, utils::TimeZoneShift());
    tm t{};
    ASSERT_TRUE(utils::GmTime(1234567890, &t));
    EXPECT_EQ(1234567890, utils::TmToTimeT(&t, true));
    ASSERT_TRUE(utils::LocalTime(1234567890, &t));
    EXPECT_EQ(1234567890, utils::TmToTimeT(&t, false));
}

TEST(ParseTimeTest, MatchesFormatOrGivesMinusOne) {
    EXPECT_EQ(1582977600, utils::ParseTime("2020-02-29 12:00:00", "%Y-%m-%d %H:%M:%S", true));
    EXPECT_EQ(-1, utils::ParseTime("29.02.2020 12:00", "%Y-%m-%d %H:%M:%S", true));
    EXPECT_EQ(-1, utils::ParseTime("", "%Y-%m-%d %H:%M:%S", true));
    EXPECT_EQ(-1, utils::ParseTime("2020-02-30 12:00:00", "%Y-%m-%d %H:%M:%S", true));
}

TEST(ParseTimePeriodTest, Table) {
    struct Case {
        const char* text;
        bool ok;
        long long ms;
    } cases[] = {
        {"5S", true, 5000},
        {"-2m", true, -120000},
        {"30d", true, 30LL * 86400000},
        {" 30 D ", true, 30LL * 86400000},
        {"+3h", true, 3LL * 3600000},
        {"9223372036854775s", true, 9223372036854775LL * 1000},
        {"9223372036854776s", false, 0},
        {"-9223372036854776s", false, 0},
        {"106751991168d", false, 0},
        {"99999999999999999999s", false, 0},
        {"1.5h", false, 0},
        {"10", false, 0},
        {"10 sec", false, 0},
        {"h", false, 0},
        {"- 5s", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        bool error = !c.ok;
        EXPECT_EQ(c.ms, utils::ParseTimePeriod(c.text, &error)) << c.text;
        EXPECT_EQ(!c.ok, error) << c.text;
        boost::optional<long long> opt = utils::ParseTimePeriod(std::string(c.text));
        EXPECT_EQ(c.ok, static_cast<bool>(opt)) << c.text;
        if (opt) {
            EXPECT_EQ(c.ms, *opt) << c.text;
        }
    }
}

}  // namespace
