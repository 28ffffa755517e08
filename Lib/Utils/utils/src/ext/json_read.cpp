#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include <json/reader.h>

#include "utils/json_text.h"

namespace utils {

namespace {

// Plain JSON read into the document jsoncpp's Reader makes of it: the same
// types (integers up to INT_MAX signed, larger ones unsigned, those beyond
// 64 bits and all others with a fraction or an exponent as doubles), the
// same members (a name given twice keeps the last value) and the same
// offsets. Whatever it does not take as it stands (a comment, text the
// Reader is lenient with, an error, a number whose conversion is not plain,
// deep nesting) stops it: the caller then leaves the text to the Reader.
class PlainReader {
public:
    PlainReader(const char* begin, const char* end, const JsonLiterals* literals)
        : begin_(begin), p_(begin), end_(end), literals_(literals) {}

    bool Document(Json::Value* root) {
        if (!Value(*root)) return false;
        SkipSpaces();
        return p_ == end_;
    }

private:
    static const int kMaxDepth = 256;

    void SkipSpaces() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }
    bool Next(char c) {
        SkipSpaces();
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }

    bool Value(Json::Value& v) {
        SkipSpaces();
        if (p_ == end_) return false;
        const char* const start = p_;
        bool ok = false;
        switch (*p_) {
            case '{':
                ok = Object(v);
                break;
            case '[':
                ok = Array(v);
                break;
            case '"': {
                const char* b = nullptr;
                const char* e = nullptr;
                ok = String(&b, &e);
                if (!ok) break;
                if (const char* literal = literals_ ? literals_->Find(b, e) : nullptr)
                    v = Json::Value(Json::StaticString(literal));
                else
                    v = Json::Value(b, e);
                break;
            }
            case 't':
                ok = Word("true", 4);
                if (ok) v = Json::Value(true);
                break;
            case 'f':
                ok = Word("false", 5);
                if (ok) v = Json::Value(false);
                break;
            case 'n':
                ok = Word("null", 4);
                if (ok) v = Json::Value();
                break;
            default:
                ok = Number(v);
        }
        if (!ok) return false;
        v.setOffsetStart(start - begin_);
        v.setOffsetLimit(p_ - begin_);
        return true;
    }

    bool Word(const char* word, size_t size) {
        if (static_cast<size_t>(end_ - p_) < size || std::memcmp(p_, word, size) != 0) return false;
        p_ += size;
        return true;
    }

    // Opens the container at p_ as v: false when nested too deep; *empty
    // when it closes at once (it is then closed).
    bool Open(Json::Value& v, Json::ValueType type, char close, bool* empty) {
        if (++depth_ > kMaxDepth) return false;
        ++p_;
        v = Json::Value(type);
        SkipSpaces();
        *empty = p_ != end_ && *p_ == close;
        if (*empty) {
            ++p_;
            --depth_;
        }
        return true;
    }

    // After a member or an element: a comma, or the container's end (then
    // *closed); false on anything else.
    bool Separator(char close, bool* closed) {
        SkipSpaces();
        if (p_ == end_) return false;
        const char c = *p_++;
        *closed = c == close;
        if (*closed) --depth_;
        return *closed || c == ',';
    }

    bool Object(Json::Value& v) {
        bool done = false;
        if (!Open(v, Json::objectValue, '}', &done)) return false;
        while (!done) {
            SkipSpaces();
            if (p_ == end_ || *p_ != '"') return false;
            const char* b = nullptr;
            const char* e = nullptr;
            if (!String(&b, &e) || !Next(':')) return false;
            const char* literal = literals_ ? literals_->Find(b, e) : nullptr;
            if (!Value(literal ? v[Json::StaticString(literal)] : *v.demand(b, e))) return false;
            if (!Separator('}', &done)) return false;
        }
        return true;
    }

    bool Array(Json::Value& v) {
        bool done = false;
        if (!Open(v, Json::arrayValue, ']', &done)) return false;
        for (Json::ArrayIndex i = 0; !done; ++i)
            if (!Value(v[i]) || !Separator(']', &done)) return false;
        return true;
    }

    // The text of the string at p_ (its quote): in the document's bytes when
    // it holds no escape, else decoded into buffer_.
    bool String(const char** b, const char** e) {
        const char* const first = ++p_;
        const void* q = std::memchr(first, '"', static_cast<size_t>(end_ - first));
        if (!q) return false;
        const char* const quote = static_cast<const char*>(q);
        const void* bs = std::memchr(first, '\\', static_cast<size_t>(quote - first));
        if (!bs) {
            *b = first;
            *e = quote;
            p_ = quote + 1;
            return true;
        }
        buffer_.assign(first, static_cast<const char*>(bs));
        p_ = static_cast<const char*>(bs);
        for (;;) {
            if (p_ == end_) return false;
            const char c = *p_++;
            if (c == '"') break;
            if (c != '\\') {
                buffer_ += c;
                continue;
            }
            if (p_ == end_) return false;
            switch (*p_++) {
                case '"': buffer_ += '"'; break;
                case '/': buffer_ += '/'; break;
                case '\\': buffer_ += '\\'; break;
                case 'b': buffer_ += '\b'; break;
                case 'f': buffer_ += '\f'; break;
                case 'n': buffer_ += '\n'; break;
                case 'r': buffer_ += '\r'; break;
                case 't': buffer_ += '\t'; break;
                case 'u': {
                    unsigned unit = 0;
                    if (!Hex4(&unit)) return false;
                    // A pair of surrogates only; a lone one is the Reader's.
                    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        unsigned low = 0;
                        if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
                        p_ += 2;
                        if (!Hex4(&low) || low < 0xDC00 || low > 0xDFFF) return false;
                        unit = 0x10000 + ((unit & 0x3FF) << 10) + (low & 0x3FF);
                    }
                    AppendUtf8(unit);
                    break;
                }
                default:
                    return false;
            }
        }
        *b = buffer_.data();
        *e = buffer_.data() + buffer_.size();
        return true;
    }

    bool Hex4(unsigned* unit) {
        if (end_ - p_ < 4) return false;
        unsigned u = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p_++;
            u <<= 4;
            if (c >= '0' && c <= '9')
                u += static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                u += static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                u += static_cast<unsigned>(c - 'A' + 10);
            else
                return false;
        }
        *unit = u;
        return true;
    }

    void AppendUtf8(unsigned cp) {
        if (cp < 0x80) {
            buffer_ += static_cast<char>(cp);
        } else if (cp < 0x800) {
            buffer_ += static_cast<char>(0xC0 | (cp >> 6));
            buffer_ += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            buffer_ += static_cast<char>(0xE0 | (cp >> 12));
            buffer_ += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            buffer_ += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            buffer_ += static_cast<char>(0xF0 | (cp >> 18));
            buffer_ += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            buffer_ += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            buffer_ += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    static bool Digit(char c) { return c >= '0' && c <= '9'; }

    // JSON's number form only.
    bool Number(Json::Value& v) {
        const char* const start = p_;
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        if (p_ == end_ || !Digit(*p_)) return false;
        // A leading zero stands alone.
        if (*p_ == '0') {
            ++p_;
            if (p_ != end_ && Digit(*p_)) return false;
        } else {
            while (p_ != end_ && Digit(*p_)) ++p_;
        }
        const char* const digitsEnd = p_;
        bool real = false;
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            if (p_ == end_ || !Digit(*p_)) return false;
            while (p_ != end_ && Digit(*p_)) ++p_;
            real = true;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !Digit(*p_)) return false;
            while (p_ != end_ && Digit(*p_)) ++p_;
            real = true;
        }
        if (!real) {
            // Up to 2^64 - 1, or 2^63 negative; beyond, a double.
            const uint64_t limit = negative ? uint64_t(1) << 63 : std::numeric_limits<uint64_t>::max();
            uint64_t n = 0;
            bool fits = true;
            for (const char* d = start + (negative ? 1 : 0); d != digitsEnd && fits; ++d) {
                const uint64_t digit = static_cast<uint64_t>(*d - '0');
                if (n > (limit - digit) / 10)
                    fits = false;
                else
                    n = n * 10 + digit;
            }
            if (fits) {
                if (negative)
                    v = Json::Value(n == limit ? std::numeric_limits<Json::Int64>::min() : -static_cast<Json::Int64>(n));
                else if (n <= static_cast<uint64_t>(std::numeric_limits<int>::max()))
                    v = Json::Value(static_cast<Json::Int64>(n));
                else
                    v = Json::Value(static_cast<Json::UInt64>(n));
                return true;
            }
        }
        double d = 0;
        const std::from_chars_result r = std::from_chars(start, p_, d);
        if (r.ec != std::errc() || r.ptr != p_ || !std::isfinite(d)) return false;
        // A result below the normal range (or rounded to zero from digits
        // that are not all zeros) is left to the Reader's conversion.
        if (d == 0) {
            for (const char* c = start; c != p_ && *c != 'e' && *c != 'E'; ++c)
                if (*c >= '1' && *c <= '9') return false;
        } else if (!std::isnormal(d)) {
            return false;
        }
        v = Json::Value(d);
        return true;
    }

    const char* const begin_;
    const char* p_;
    const char* const end_;
    const JsonLiterals* const literals_;
    int depth_ = 0;
    std::string buffer_;
};

bool SizeThenBytes(std::string_view a, std::string_view b) { return a.size() != b.size() ? a.size() < b.size() : a < b; }

}  // namespace

JsonLiterals::JsonLiterals(std::initializer_list<const char*> literals) {
    for (const char* l : literals) sorted_.emplace_back(l);
    std::sort(sorted_.begin(), sorted_.end(), SizeThenBytes);
    sorted_.erase(std::unique(sorted_.begin(), sorted_.end()), sorted_.end());
}

const char* JsonLiterals::Find(const char* begin, const char* end) const {
    const std::string_view text(begin, static_cast<size_t>(end - begin));
    const auto it = std::lower_bound(sorted_.begin(), sorted_.end(), text, SizeThenBytes);
    return it != sorted_.end() && *it == text ? it->data() : nullptr;
}

bool ParseJson(const char* begin, const char* end, Json::Value* root, std::string* error,
               const JsonLiterals* literals) {
    Json::Value parsed;
    if (!PlainReader(begin, end, literals).Document(&parsed)) {
        parsed = Json::Value();  // what the plain reading made of it goes
        Json::Reader reader;
        if (!reader.parse(begin, end, parsed, true)) {
            if (error) *error = reader.getFormattedErrorMessages();
            return false;
        }
    }
    root->swap(parsed);
    return true;
}

}  // namespace utils
