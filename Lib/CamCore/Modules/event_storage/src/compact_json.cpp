#include "event_storage/compact_json.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <json/writer.h>
#include <utils/json_text.h>

namespace cc_event_storage {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;  // upper case is never written
}

// The code unit of a "\uXXXX" at p (after the backslash and the u), in the
// lower-case spelling the writer uses; -1 otherwise.
long HexUnit(const char* p, const char* end) {
    if (end - p < 4) return -1;
    long v = 0;
    for (int i = 0; i < 4; ++i) {
        const int d = HexDigit(p[i]);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

bool AllDigits(const char* p, const char* end) {
    if (p == end) return false;
    for (; p < end; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

// Decimal digits without a sign compared as numbers (no leading zeros).
bool DigitsAtMost(const char* p, const char* end, const char* limit) {
    const size_t n = static_cast<size_t>(end - p);
    const size_t m = std::strlen(limit);
    return n < m || (n == m && std::memcmp(p, limit, n) <= 0);
}

}  // namespace

// ---------------------------------------------------------------- reading

const char* CompactJsonReader::SkipString(const char* p, const char* end) {
    if (p == end || *p != '"') return nullptr;
    ++p;
    for (;;) {
        p = utils::FindJsonEscapeByte(p, end);
        if (p == end) return nullptr;
        const char c = *p;
        if (c == '"') return p + 1;
        if (c != '\\') return nullptr;  // raw control characters and UTF-8 are escaped by the writer
        if (end - p < 2) return nullptr;
        const char e = p[1];
        if (e == '"' || e == '\\' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
            p += 2;
            continue;
        }
        if (e != 'u') return nullptr;  // "\/" reads as "/", which is written bare
        const long unit = HexUnit(p + 2, end);
        if (unit < 0) return nullptr;
        p += 6;
        if (unit < 0x20) {
            // Those with a short escape are written that way.
            if (unit == '\b' || unit == '\f' || unit == '\n' || unit == '\r' || unit == '\t') return nullptr;
        } else if (unit < 0x80) {
            return nullptr;  // written bare
        } else if (unit >= 0xd800 && unit <= 0xdbff) {
            // Only a whole surrogate pair reads back as itself.
            if (end - p < 2 || p[0] != '\\' || p[1] != 'u') return nullptr;
            const long low = HexUnit(p + 2, end);
            if (low < 0xdc00 || low > 0xdfff) return nullptr;
            p += 6;
        } else if (unit >= 0xdc00 && unit <= 0xdfff) {
            return nullptr;
        }
    }
}

const char* CompactJsonReader::SkipPlainName(const char* p, const char* end) {
    if (p == end || *p != '"') return nullptr;
    const char* close = utils::FindJsonEscapeByte(p + 1, end);
    if (close == end || *close != '"') return nullptr;
    return close + 1;
}

bool CompactJsonReader::NameLess(const char* a, const char* aEnd, const char* b, const char* bEnd) {
    const size_t an = static_cast<size_t>(aEnd - a);
    const size_t bn = static_cast<size_t>(bEnd - b);
    const int c = std::memcmp(a, b, an < bn ? an : bn);
    return c < 0 || (c == 0 && an < bn);
}

const char* CompactJsonReader::SkipNumber(const char* p, const char* end) {
    const char* q = p;
    bool real = false;
    while (q < end) {
        const char c = *q;
        if (c == '.' || c == 'e' || c == 'E') {
            real = true;
        } else if (!((c >= '0' && c <= '9') || c == '-' || c == '+')) {
            break;
        }
        ++q;
    }
    if (q == p) return nullptr;
    if (real) {
        // A real number passes when jsoncpp prints what it reads as the very text.
        char buffer[40];
        const size_t n = static_cast<size_t>(q - p);
        if (n >= sizeof(buffer)) return nullptr;
        std::memcpy(buffer, p, n);
        buffer[n] = 0;
        char* stop = nullptr;
        const double d = std::strtod(buffer, &stop);
        if (stop != buffer + n || !std::isfinite(d)) return nullptr;
        const std::string written = Json::valueToString(d);
        return written.size() == n && std::memcmp(written.data(), p, n) == 0 ? q : nullptr;
    }
    const bool negative = *p == '-';
    const char* digits = negative ? p + 1 : p;
    if (!AllDigits(digits, q)) return nullptr;
    if (*digits == '0' && (q - digits > 1 || negative)) return nullptr;  // "01", "-0"
    if (negative ? !DigitsAtMost(digits, q, "9223372036854775808") : !DigitsAtMost(digits, q, "18446744073709551615"))
        return nullptr;  // read as a real number
    return q;
}

bool CompactJsonReader::IsInt(const char* p, const char* end) {
    if (SkipNumber(p, end) != end) return false;
    const bool negative = *p == '-';
    const char* digits = negative ? p + 1 : p;
    if (!AllDigits(digits, end)) return false;
    return DigitsAtMost(digits, end, negative ? "2147483648" : "2147483647");
}

const char* CompactJsonReader::SkipObject(const char* p, const char* end, int depth) {
    return ForEachMember(p, end, depth, [](const char*, const char*, const char*, const char*) {});
}

const char* CompactJsonReader::SkipArray(const char* p, const char* end, int depth) {
    if (depth >= kMaxDepth) return nullptr;
    ++p;
    if (p != end && *p == ']') return p + 1;
    for (;;) {
        p = SkipValue(p, end, depth + 1);
        if (!p || p == end) return nullptr;
        if (*p == ']') return p + 1;
        if (*p != ',') return nullptr;
        ++p;
    }
}

const char* CompactJsonReader::SkipValue(const char* p, const char* end, int depth) {
    if (p == end) return nullptr;
    switch (*p) {
        case '{':
            return SkipObject(p, end, depth);
        case '[':
            return SkipArray(p, end, depth);
        case '"':
            return SkipString(p, end);
        case 't':
            return end - p >= 4 && std::memcmp(p, "true", 4) == 0 ? p + 4 : nullptr;
        case 'f':
            return end - p >= 5 && std::memcmp(p, "false", 5) == 0 ? p + 5 : nullptr;
        case 'n':
            return end - p >= 4 && std::memcmp(p, "null", 4) == 0 ? p + 4 : nullptr;
        default:
            return SkipNumber(p, end);
    }
}

}  // namespace cc_event_storage
