// Splits "key<delimiter>value" text into two typed values.
#pragma once

#include <sstream>
#include <string>

#include "utils/string_utils.h"

namespace utils {

// Splits at the first delimiter found (both parts trimmed) and reads each
// part by stream extraction; returns the delimiter, or 0 when there is none
// or a part does not read (then nothing is assigned).
template <typename First, typename Second>
char SplitString(const std::string& text, const std::string& delimiters, First* first, Second* second) {
    std::string head, tail;
    const char d = SplitString(text, delimiters, true, &head, &tail);
    if (!d) return 0;
    First f = First();
    Second s = Second();
    std::istringstream hs(head), ts(tail);
    if (!(hs >> f) || !(ts >> s)) return 0;
    if (first) *first = f;
    if (second) *second = s;
    return d;
}

}  // namespace utils
