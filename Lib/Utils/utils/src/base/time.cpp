#include "utils/time.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace utils {

namespace {

std::atomic<long long> g_timeWallClockShiftMs{0};

long long TimeReadClockMs(clockid_t clock, bool* ok) {
    timespec ts{};
    if (clock_gettime(clock, &ts) != 0) {
        *ok = false;
        return 0;
    }
    *ok = true;
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string TimeFormat(const tm& t, const char* format) {
    char buf[64] = {};
    if (format == nullptr) return std::string();
    // The limit counts the closing zero: at most 63 characters.
    size_t n = strftime(buf, sizeof(buf), format, &t);
    return std::string(buf, n);
}

const char* TimeIsoFormat(bool extended, bool utc) {
    if (utc) return extended ? "%Y-%m-%dT%H:%M:%SZ" : "%Y%m%dT%H%M%SZ";
    return extended ? "%Y-%m-%dT%H:%M:%S" : "%Y%m%dT%H%M%S";
}

std::string TimeTrim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

}  // namespace

long long GetLocalTimeInMs() {
    bool ok = false;
    long long ms = TimeReadClockMs(CLOCK_REALTIME, &ok);
    if (!ok) {
        std::fputs("GetLocalTimeInMs: gettimeofday failed", stdout);
        return 0;
    }
    return ms + g_timeWallClockShiftMs.load(std::memory_order_relaxed);
}

long long GetMonotonicTimeInMs() {
    bool ok = false;
    long long ms = TimeReadClockMs(CLOCK_MONOTONIC, &ok);
    if (!ok) std::fputs("GetMonotonicTimeInMs: clock_gettime failed", stdout);
    return ms;
}

void SetWallClockShiftForTests(long long shiftMs) {
    g_timeWallClockShiftMs.store(shiftMs, std::memory_order_relaxed);
}

long TimeZoneShift() {
    time_t now = time(nullptr);
    tm local{};
    if (localtime_r(&now, &local) == nullptr) return 0;
    return static_cast<long>(timegm(&local) - now);
}

bool LocalTime(time_t t, tm* out) { return localtime_r(&t, out) != nullptr; }

bool GmTime(time_t t, tm* out) { return gmtime_r(&t, out) != nullptr; }

time_t TmToTimeT(tm* t, bool utc) { return utc ? timegm(t) : mktime(t); }

std::string TmToStr(const tm& t, const char* format) { return TimeFormat(t, format); }

std::string TmToStr(const tm& t) { return TimeFormat(t, "%Y/%m/%d %H:%M:%S"); }

std::string TimeToStr(const time_t& t, const char* format) {
    tm b{};
    if (!LocalTime(t, &b)) return std::string();
    return TimeFormat(b, format);
}

std::string TimeToStrUtc(const time_t& t, const char* format) {
    tm b{};
    if (!GmTime(t, &b)) return std::string();
    return TimeFormat(b, format);
}

std::string TimeToStr8601(const time_t& t, bool extended) {
    return TimeToStr(t, TimeIsoFormat(extended, false));
}

std::string TimeToStr8601Utc(const time_t& t, bool extended) {
    return TimeToStrUtc(t, TimeIsoFormat(extended, true));
}

std::string TimeMsToStr8601Utc(long long ms, bool extended) {
    // Floor division, so instants before 1970 keep milliseconds in 0..999.
    long long sec = ms / 1000;
    long long rem = ms % 1000;
    if (rem < 0) {
        rem += 1000;
        --sec;
    }
    std::string base = TimeToStrUtc(static_cast<time_t>(sec),
                                    extended ? "%Y-%m-%dT%H:%M:%S" : "%Y%m%dT%H%M%S");
    char frac[8];
    std::snprintf(frac, sizeof(frac), extended ? ".%03dZ" : "%03dZ", static_cast<int>(rem));
    return base + frac;
}

long long ParseTimePeriod(const std::string& text, bool* error) {
    bool dummy = false;
    if (error == nullptr) error = &dummy;
    *error = true;

    size_t unitPos = 0;
    while (unitPos < text.size() && !std::isalpha(static_cast<unsigned char>(text[unitPos])))
        ++unitPos;
    if (unitPos == text.size()) return 0;

    std::string count = TimeTrim(text.substr(0, unitPos));
    if (count.empty()) return 0;
    size_t digits = (count[0] == '+' || count[0] == '-') ? 1 : 0;
    if (digits == count.size()) return 0;
    for (size_t i = digits; i < count.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(count[i]))) return 0;
    errno = 0;
    long long n = std::strtoll(count.c_str(), nullptr, 10);
    if (errno == ERANGE) return 0;

    std::string unit = TimeTrim(text.substr(unitPos));
    for (char& c : unit) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    long long perUnit = 0;
    if (unit == "s") perUnit = 1000;
    else if (unit == "m") perUnit = 60000;
    else if (unit == "h") perUnit = 3600000;
    else if (unit == "d") perUnit = 86400000;
    else return 0;

    const long long limit = 9223372036854775807LL / perUnit;
    if (n > limit || n < -limit) return 0;
    *error = false;
    return n * perUnit;
}

boost::optional<long long> ParseTimePeriod(const std::string& text) {
    bool error = true;
    long long ms = ParseTimePeriod(text, &error);
    if (error) return boost::none;
    return ms;
}

}  // namespace utils
