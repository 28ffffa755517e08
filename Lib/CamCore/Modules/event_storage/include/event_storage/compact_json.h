// Compact JSON text as jsoncpp's FastWriter writes it: no blanks, object
// members in the byte order of their names, text outside printable ASCII as
// "\u" escapes, numbers as jsoncpp prints them. Every stored "data" text has
// this form. The writer is the utility library's (utils/json_text.h); and a
// text can be checked to be in this form already, so that a part of it can
// be copied where parsing and writing it again would give the very same bytes.
#pragma once

#include <cstddef>

namespace cc_event_storage {

// Reads texts that are meant to be compact JSON, strictly: only a text
// that parsing and writing again leaves byte for byte as it is passes. A text
// in any other spelling (blanks, members out of order or twice, other
// escapes, raw UTF-8, numbers jsoncpp prints otherwise), or nested deeper
// than kMaxDepth, fails; such a text may still be valid JSON.
class CompactJsonReader {
public:
    static const int kMaxDepth = 64;

    // The end of the compact value that starts at p (before end); null when
    // none does.
    static const char* SkipValue(const char* p, const char* end) { return SkipValue(p, end, 0); }
    // The end of the compact string that starts at p; null when none does.
    static const char* SkipString(const char* p, const char* end);
    // True when [p, end) is a compact integer that fits in int.
    static bool IsInt(const char* p, const char* end);

    // Calls member(name, nameEnd, value, valueEnd) for each member of the
    // compact object at p, the name without its quotes; names with escapes
    // are not taken. The end of the object, or null when it is not one.
    template <class F>
    static const char* ForEachMember(const char* p, const char* end, F&& member) {
        return ForEachMember(p, end, 0, member);
    }

private:
    template <class F>
    static const char* ForEachMember(const char* p, const char* end, int depth, F&& member);
    static const char* SkipValue(const char* p, const char* end, int depth);
    static const char* SkipNumber(const char* p, const char* end);
    static const char* SkipObject(const char* p, const char* end, int depth);
    static const char* SkipArray(const char* p, const char* end, int depth);
    // The end of a plain name (printable ASCII, no quote or backslash) that
    // starts at p with its opening quote; null when there is none.
    static const char* SkipPlainName(const char* p, const char* end);
    static bool NameLess(const char* a, const char* aEnd, const char* b, const char* bEnd);
};

template <class F>
const char* CompactJsonReader::ForEachMember(const char* p, const char* end, int depth, F&& member) {
    if (p == end || *p != '{' || depth >= kMaxDepth) return nullptr;
    ++p;
    if (p != end && *p == '}') return p + 1;
    const char* lastName = nullptr;
    const char* lastNameEnd = nullptr;
    for (;;) {
        const char* nameEnd = SkipPlainName(p, end);
        if (!nameEnd) return nullptr;
        if (lastName && !NameLess(lastName, lastNameEnd, p + 1, nameEnd - 1)) return nullptr;
        lastName = p + 1;
        lastNameEnd = nameEnd - 1;
        if (nameEnd == end || *nameEnd != ':') return nullptr;
        const char* value = nameEnd + 1;
        const char* valueEnd = SkipValue(value, end, depth + 1);
        if (!valueEnd) return nullptr;
        member(lastName, lastNameEnd, value, valueEnd);
        if (valueEnd == end) return nullptr;
        if (*valueEnd == '}') return valueEnd + 1;
        if (*valueEnd != ',') return nullptr;
        p = valueEnd + 1;
    }
}

}  // namespace cc_event_storage
