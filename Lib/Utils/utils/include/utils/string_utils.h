// Numbers, times and fields from text; splitting, trimming, searching and
// case-blind comparison. Stateless: safe from any thread as long as callers do
// not share output objects.
#pragma once

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace utils {

// Integer parsing over [begin, end) (a null end: up to the NUL). With the strict
// flag the whole range must be the number: no blanks, nothing after the digits.
// Without it leading blanks are skipped and anything may follow the digits (the
// number at the front of a text). The result is always written: 0, the clamped
// value on overflow, or the value read. *stop gets the position where the parse
// stopped.
#define UTILS_DECLARE_STRING_TO_INT(T)                                                        \
    bool StringToInt(const char* begin, const char* end, T* result, bool strict,              \
                     const char** stop = nullptr);                                           \
    bool HexStringToInt(const char* begin, const char* end, T* result, bool strict,           \
                        const char** stop = nullptr);
UTILS_DECLARE_STRING_TO_INT(signed char)
UTILS_DECLARE_STRING_TO_INT(unsigned char)
UTILS_DECLARE_STRING_TO_INT(short)
UTILS_DECLARE_STRING_TO_INT(unsigned short)
UTILS_DECLARE_STRING_TO_INT(int)
UTILS_DECLARE_STRING_TO_INT(unsigned int)
UTILS_DECLARE_STRING_TO_INT(long)
UTILS_DECLARE_STRING_TO_INT(unsigned long)
UTILS_DECLARE_STRING_TO_INT(long long)
UTILS_DECLARE_STRING_TO_INT(unsigned long long)
#undef UTILS_DECLARE_STRING_TO_INT

// Cuts the text at every character of the delimiter set; empty parts only with
// keepEmpty. The container is replaced by the parts.
template <class TextIt, class DelimIt, class Container>
void Split(TextIt begin, TextIt end, DelimIt delimBegin, DelimIt delimEnd, bool keepEmpty,
           Container* out) {
    Container parts;
    TextIt partBegin = begin;
    for (TextIt it = begin;; ++it) {
        bool cut = it == end;
        if (!cut) {
            for (DelimIt d = delimBegin; d != delimEnd; ++d) {
                if (*d == *it) {
                    cut = true;
                    break;
                }
            }
        }
        if (cut) {
            if (keepEmpty || partBegin != it) parts.push_back(typename Container::value_type(partBegin, it));
            if (it == end) break;
            partBegin = it;
            ++partBegin;
        }
    }
    out->swap(parts);
}

void SplitString(const std::string& text, const std::string& delims, bool keepEmpty,
                 std::vector<std::string>* parts);
void SplitString(std::string::const_iterator begin, std::string::const_iterator end,
                 const std::string& delims, bool keepEmpty, std::vector<std::string>* parts);
// Splits in two at the first occurrence of the first delimiter (in set order)
// that occurs at all; returns it, or '\0' (left = text, right = "") when none does.
char SplitString(const std::string& text, const std::string& delims, bool trim, std::string* left,
                 std::string* right);

std::string TrimString(const std::string& text);
std::string TrimLeading(const std::string& text, char c);
std::string TrimTrailing(const std::string& text, char c);
std::string TrimBothEnds(const std::string& text, char c);

// First occurrence of needle in [begin, end) (null end: up to the NUL), or end.
const char* FindStr(const char* begin, const char* end, const char* needle);
const char* FindStrIgnoreCase(const char* begin, const char* end, const char* needle);
// The fragment from the start marker through the end marker (both included), or
// (end, end) when either is missing.
std::pair<const char*, const char*> ExtractMessage(const char* begin, const char* end,
                                                   const char* startMarker, const char* endMarker,
                                                   bool caseSensitive);

// False at the first malformed sequence, whose offset goes to *errorPos.
bool CheckUtf8String(const char* s, size_t* errorPos = nullptr);

std::string ToLower(const std::string& text);
std::string ToUpper(const std::string& text);
bool LessIgnoreCase(const std::string& a, const std::string& b);
bool SameIgnoreCase(const std::string& a, const std::string& b);
bool IsHexString(const std::string& text);

// "h", "h:m" or "h:m:s" (fields after the third are ignored) into seconds.
bool ParseTimeString(const std::string& text, const std::string& delims, int* seconds);
bool ParseTimeString(const std::string& text, int* seconds);
// "[name]+hh:mm" or "[name]-hh:mm" into a signed offset in seconds.
bool ParseTimezoneString(const std::string& text, int* offsetSeconds);
// "YYYY-MM-DDThh:mm:ssZ" (any letter case); other members of *out are zeroed.
bool ParseIso8601Time(const std::string& text, struct tm* out);
// As ParseIso8601Time with a scanf format converting year, month, day, hour,
// minute, second; the text is upper-cased before scanning.
bool ParseCustomTimeString(const std::string& text, const char* format, struct tm* out);

// Value after the first occurrence of field (pass the name with its "=") from
// start on, up to the end of its line; empty when missing.
std::string GetIniField(const std::string& text, const std::string& field, const size_t& start);

// Segments separated by delim, numbered from 0; negative numbers count from the
// end (-1 the last). Segments from..to-1 as one view into text.
std::string_view GetSegmentSeq(std::string_view text, std::string_view delim,
                               std::optional<int> from, std::optional<int> to);
std::string_view GetSegment(std::string_view text, std::string_view delim, std::optional<int> index);

}  // namespace utils
