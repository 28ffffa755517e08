// Clocks and conversions between seconds, calendar breakdowns and text.
// Deadlines, time-outs and timers run on GetMonotonicTimeInMs, which no
// setting of the system clock moves; time stamps that are stored or sent use
// GetLocalTimeInMs (the wall clock). All functions may be called from any thread.
#pragma once

#include <ctime>
#include <string>

#include <boost/optional.hpp>

namespace utils {

// Wall clock: milliseconds since 1970-01-01T00:00:00 UTC.
long long GetLocalTimeInMs();
// Monotonic clock in milliseconds (CLOCK_MONOTONIC, counted from an arbitrary
// start); every deadline of the library is built from it.
long long GetMonotonicTimeInMs();

// Tests step the wall clock with this: GetLocalTimeInMs reads shiftMs later
// (or earlier) than the system clock. Deadlines never see it.
void SetWallClockShiftForTests(long long shiftMs);

// Offset of local time from UTC in seconds, east positive, daylight saving included.
long TimeZoneShift();

bool LocalTime(time_t t, tm* out);
bool GmTime(time_t t, tm* out);
// timegm when utc, else mktime (which also normalises *t).
time_t TmToTimeT(tm* t, bool utc);

// strftime into at most 63 characters; an empty text when the result would be
// longer or the time cannot be broken down.
std::string TmToStr(const tm& t, const char* format);
std::string TmToStr(const tm& t);  // "%Y/%m/%d %H:%M:%S"
std::string TimeToStr(const time_t& t, const char* format);     // local time
std::string TimeToStrUtc(const time_t& t, const char* format);  // UTC
// ISO 8601 local time without a zone designator (log texts).
std::string TimeToStr8601(const time_t& t, bool extended);
// ISO 8601 UTC time ending in "Z".
std::string TimeToStr8601Utc(const time_t& t, bool extended);
// ISO 8601 UTC time with milliseconds: 2021-01-01T00:00:00.007Z or 20210101T000000007Z.
std::string TimeMsToStr8601Utc(long long ms, bool extended);

// Parses text with a boost.date_time format ("%Y-%m-%d %H:%M:%S"), as UTC or
// as local time; -1 when the text does not match.
time_t ParseTime(const std::string& text, const std::string& format, bool utc);

// Parses a period such as "30d", "5 s", "-2m", "12 H" (units s, m = minutes,
// h, d) into milliseconds. *error is true unless it parsed; the result is then 0.
long long ParseTimePeriod(const std::string& text, bool* error);
boost::optional<long long> ParseTimePeriod(const std::string& text);

}  // namespace utils
