#include "utils/string_utils.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <locale>
#include <type_traits>

namespace utils {
namespace string_utils_detail {

inline int DigitValue(char c, int base) {
    if (c >= '0' && c <= '9') return c - '0';
    if (base == 16) {
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    }
    return -1;
}

template <class T, int Base>
bool ParseInteger(const char* begin, const char* end, T* result, bool strict, const char** stop) {
    if (!end) end = begin + std::strlen(begin);
    *result = 0;
    const char* p = begin;
    auto finish = [&](const char* at, bool ok) {
        if (stop) *stop = at;
        return ok;
    };
    if (!strict) {
        while (p != end && std::isspace(static_cast<unsigned char>(*p))) ++p;
        if (p == end) return finish(end, false);
    }
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    constexpr T kMax = std::numeric_limits<T>::max();
    constexpr T kMin = std::numeric_limits<T>::min();
    T value = 0;
    bool anyDigit = false;
    for (; p != end; ++p) {
        const int d = DigitValue(*p, Base);
        if (d < 0) break;
        if (!negative) {
            if (value > kMax / Base || (value == kMax / Base && d > static_cast<int>(kMax % Base))) {
                *result = kMax;
                return finish(p, false);
            }
            value = static_cast<T>(value * Base + d);
        } else if constexpr (std::is_signed<T>::value) {
            // Built negatively so that the most negative value is reachable.
            if (value < kMin / Base || (value == kMin / Base && d > -static_cast<int>(kMin % Base))) {
                *result = kMin;
                return finish(p, false);
            }
            value = static_cast<T>(value * Base - d);
        } else if (d != 0) {
            // An unsigned type takes a minus sign only before zeros.
            *result = 0;
            return finish(p, false);
        }
        anyDigit = true;
    }
    *result = value;
    return finish(p, anyDigit && (p == end || !strict));
}

inline char LowerC(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

template <bool IgnoreCase>
const char* Find(const char* begin, const char* end, const char* needle) {
    if (!end) end = begin + std::strlen(begin);
    const size_t n = std::strlen(needle);
    if (n == 0) return begin;
    if (static_cast<size_t>(end - begin) < n) return end;
    for (const char* p = begin; p + n <= end; ++p) {
        size_t i = 0;
        if (IgnoreCase) {
            while (i < n && LowerC(p[i]) == LowerC(needle[i])) ++i;
        } else {
            while (i < n && p[i] == needle[i]) ++i;
        }
        if (i == n) return p;
    }
    return end;
}

// Utf-8 sequence length by first byte; 0 for a byte that cannot start one.
inline int Utf8Length(unsigned char c) {
    if (c < 0x80) return 1;
    if (c < 0xC0) return 0;
    if (c < 0xE0) return 2;
    if (c < 0xF0) return 3;
    if (c < 0xF8) return 4;
    if (c < 0xFC) return 5;
    if (c < 0xFE) return 6;
    return 0;
}

bool ScanTime(const std::string& text, const char* format, struct tm* out) {
    const std::string upper = ToUpper(text);
    int y, mo, d, h, mi, s;
    if (std::sscanf(upper.c_str(), format, &y, &mo, &d, &h, &mi, &s) != 6) return false;
    std::memset(out, 0, sizeof(*out));
    out->tm_year = y - 1900;
    out->tm_mon = mo - 1;
    out->tm_mday = d;
    out->tm_hour = h;
    out->tm_min = mi;
    out->tm_sec = s;
    return true;
}

// Position just past the n-th (n >= 1) occurrence from the front, or npos.
size_t PastNthFromFront(std::string_view text, std::string_view delim, int n, bool wantStart) {
    if (delim.empty()) return std::string_view::npos;
    size_t pos = 0;
    size_t found = std::string_view::npos;
    for (int i = 0; i < n; ++i) {
        found = text.find(delim, pos);
        if (found == std::string_view::npos) return found;
        pos = found + delim.size();
    }
    return wantStart ? found : pos;
}

size_t NthFromBack(std::string_view text, std::string_view delim, int n, bool wantStart) {
    if (delim.empty() || text.size() < delim.size()) return std::string_view::npos;
    size_t from = text.size() - delim.size();
    size_t found = std::string_view::npos;
    for (int i = 0; i < n; ++i) {
        found = text.rfind(delim, from);
        if (found == std::string_view::npos) return found;
        if (i + 1 < n) {
            if (found < delim.size()) return std::string_view::npos;
            from = found - delim.size();
        }
    }
    return wantStart ? found : found + delim.size();
}

}  // namespace string_utils_detail

#define UTILS_DEFINE_STRING_TO_INT(T)                                                          \
    bool StringToInt(const char* begin, const char* end, T* result, bool strict,              \
                     const char** stop) {                                                     \
        return string_utils_detail::ParseInteger<T, 10>(begin, end, result, strict, stop);    \
    }                                                                                         \
    bool HexStringToInt(const char* begin, const char* end, T* result, bool strict,           \
                        const char** stop) {                                                  \
        return string_utils_detail::ParseInteger<T, 16>(begin, end, result, strict, stop);    \
    }
UTILS_DEFINE_STRING_TO_INT(signed char)
UTILS_DEFINE_STRING_TO_INT(unsigned char)
UTILS_DEFINE_STRING_TO_INT(short)
UTILS_DEFINE_STRING_TO_INT(unsigned short)
UTILS_DEFINE_STRING_TO_INT(int)
UTILS_DEFINE_STRING_TO_INT(unsigned int)
UTILS_DEFINE_STRING_TO_INT(long)
UTILS_DEFINE_STRING_TO_INT(unsigned long)
UTILS_DEFINE_STRING_TO_INT(long long)
UTILS_DEFINE_STRING_TO_INT(unsigned long long)
#undef UTILS_DEFINE_STRING_TO_INT

void SplitString(const std::string& text, const std::string& delims, bool keepEmpty,
                 std::vector<std::string>* parts) {
    Split(text.begin(), text.end(), delims.begin(), delims.end(), keepEmpty, parts);
}

void SplitString(std::string::const_iterator begin, std::string::const_iterator end,
                 const std::string& delims, bool keepEmpty, std::vector<std::string>* parts) {
    Split(begin, end, delims.begin(), delims.end(), keepEmpty, parts);
}

char SplitString(const std::string& text, const std::string& delims, bool trim, std::string* left,
                 std::string* right) {
    std::string l = text, r;
    char used = '\0';
    for (char d : delims) {
        const size_t pos = text.find(d);
        if (pos != std::string::npos) {
            l = text.substr(0, pos);
            r = text.substr(pos + 1);
            used = d;
            break;
        }
    }
    if (trim) {
        l = TrimString(l);
        r = TrimString(r);
    }
    if (left) *left = std::move(l);
    if (right) *right = std::move(r);
    return used;
}

std::string TrimString(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    return text.substr(b, e - b);
}

std::string TrimLeading(const std::string& text, char c) {
    const size_t b = text.find_first_not_of(c);
    return b == std::string::npos ? std::string() : text.substr(b);
}

std::string TrimTrailing(const std::string& text, char c) {
    const size_t e = text.find_last_not_of(c);
    return e == std::string::npos ? std::string() : text.substr(0, e + 1);
}

std::string TrimBothEnds(const std::string& text, char c) { return TrimTrailing(TrimLeading(text, c), c); }

const char* FindStr(const char* begin, const char* end, const char* needle) {
    return string_utils_detail::Find<false>(begin, end, needle);
}

const char* FindStrIgnoreCase(const char* begin, const char* end, const char* needle) {
    return string_utils_detail::Find<true>(begin, end, needle);
}

std::pair<const char*, const char*> ExtractMessage(const char* begin, const char* end,
                                                   const char* startMarker, const char* endMarker,
                                                   bool caseSensitive) {
    if (!end) end = begin + std::strlen(begin);
    const std::pair<const char*, const char*> none(end, end);
    if (!startMarker || !endMarker || !*startMarker || !*endMarker) return none;
    auto find = caseSensitive ? &FindStr : &FindStrIgnoreCase;
    const char* first = find(begin, end, startMarker);
    if (first == end) return none;
    const char* last = find(first, end, endMarker);
    if (last == end) return none;
    return {first, last + std::strlen(endMarker)};
}

bool CheckUtf8String(const char* s, size_t* errorPos) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    const size_t len = std::strlen(s);
    size_t i = 0;
    while (i < len) {
        const int n = string_utils_detail::Utf8Length(p[i]);
        bool ok = n > 0 && len - i >= static_cast<size_t>(n);
        for (int k = 1; ok && k < n; ++k) ok = (p[i + k] & 0xC0) == 0x80;
        if (!ok) {
            if (errorPos) *errorPos = i;
            return false;
        }
        i += static_cast<size_t>(n);
    }
    return true;
}

std::string ToLower(const std::string& text) {
    std::string s(text);
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string ToUpper(const std::string& text) {
    std::string s(text);
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool LessIgnoreCase(const std::string& a, const std::string& b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(a[i])));
        const unsigned char y = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(b[i])));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

bool SameIgnoreCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    const std::locale loc;
    const auto& ct = std::use_facet<std::ctype<char>>(loc);
    for (size_t i = 0; i < a.size(); ++i)
        if (ct.tolower(a[i]) != ct.tolower(b[i])) return false;
    return true;
}

bool IsHexString(const std::string& text) {
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

bool ParseTimeString(const std::string& text, const std::string& delims, int* seconds) {
    if (text.empty()) return false;
    std::vector<std::string> fields;
    SplitString(text, delims, true, &fields);
    static const int kLimit[3] = {24, 60, 60};
    static const int kScale[3] = {3600, 60, 1};
    int total = 0;
    for (size_t i = 0; i < fields.size() && i < 3; ++i) {
        int v = 0;
        const char* end = fields[i].c_str() + fields[i].size();
        const char* stop = nullptr;
        // Blanks before a field are allowed, nothing after its digits.
        if (!StringToInt(fields[i].c_str(), end, &v, false, &stop) || stop != end) return false;
        if (v < 0 || v >= kLimit[i]) return false;
        total += v * kScale[i];
    }
    *seconds = total;
    return true;
}

bool ParseTimeString(const std::string& text, int* seconds) { return ParseTimeString(text, ":", seconds); }

bool ParseTimezoneString(const std::string& text, int* offsetSeconds) {
    if (text.empty()) return false;
    std::string right;
    const char sign = SplitString(text, "+-", false, nullptr, &right);
    if (sign == '\0') return false;
    int seconds = 0;
    if (!ParseTimeString(right, ":", &seconds)) return false;
    *offsetSeconds = sign == '-' ? -seconds : seconds;
    return true;
}

bool ParseIso8601Time(const std::string& text, struct tm* out) {
    return string_utils_detail::ScanTime(text, "%4d-%2d-%2dT%2d:%2d:%2dZ", out);
}

bool ParseCustomTimeString(const std::string& text, const char* format, struct tm* out) {
    return string_utils_detail::ScanTime(text, format, out);
}

std::string GetIniField(const std::string& text, const std::string& field, const size_t& start) {
    const char* name = field.c_str();  // the name ends at its first NUL
    if (*name == '\0' || start > text.size()) return std::string();
    const size_t pos = text.find(name, start);
    if (pos == std::string::npos) return std::string();
    const size_t valueBegin = pos + std::strlen(name);
    size_t valueEnd = text.find('\n', valueBegin);
    if (valueEnd == std::string::npos) return text.substr(valueBegin);
    if (valueEnd > valueBegin && text[valueEnd - 1] == '\r') --valueEnd;
    return text.substr(valueBegin, valueEnd - valueBegin);
}

std::string_view GetSegmentSeq(std::string_view text, std::string_view delim, std::optional<int> from,
                               std::optional<int> to) {
    using string_utils_detail::NthFromBack;
    using string_utils_detail::PastNthFromFront;
    constexpr size_t npos = std::string_view::npos;
    if (text.empty()) return {};
    size_t start = 0;
    if (from && *from > 0) {
        start = PastNthFromFront(text, delim, *from, false);
        if (start == npos) return {};
    } else if (from && *from < 0) {
        start = NthFromBack(text, delim, -static_cast<long long>(*from) > INT_MAX ? INT_MAX : -*from, false);
        if (start == npos) start = 0;
    }
    size_t end = text.size();
    if (to) {
        if (*to == 0) return {};
        if (*to > 0) {
            end = PastNthFromFront(text, delim, *to, true);
            if (end == npos) end = text.size();
        } else {
            end = NthFromBack(text, delim, -static_cast<long long>(*to) > INT_MAX ? INT_MAX : -*to, true);
            if (end == npos) return {};
        }
    }
    if (end <= start) return {};
    return text.substr(start, end - start);
}

std::string_view GetSegment(std::string_view text, std::string_view delim, std::optional<int> index) {
    if (!index) return {};
    std::optional<int> to;
    if (*index != -1 && *index != INT_MAX) to = *index + 1;
    return GetSegmentSeq(text, delim, index, to);
}

}  // namespace utils
