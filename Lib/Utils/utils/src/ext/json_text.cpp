#include "utils/json_text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define UTILS_JSON_TEXT_AVX2 1
#endif

namespace utils {

namespace {
namespace jtext {

inline bool NeedsEscape(unsigned char c) { return c < 0x20 || c >= 0x80 || c == '"' || c == '\\'; }

const char kHex[] = "0123456789abcdef";

// The high bit of each byte of the word at p (in memory order from the low
// byte) that needs an escape. In each test a borrow only runs upwards from a
// byte that is a hit, so the lowest byte marked is the first hit.
template <class T>
T EscapeMask(const char* p) {
    const T ones = static_cast<T>(0x0101010101010101ULL);
    T x = 0;
    std::memcpy(&x, p, sizeof(x));
    const T q = x ^ static_cast<T>(ones * '"');
    const T b = x ^ static_cast<T>(ones * '\\');
    const T hit = ((x - ones * 0x20) & ~x) | x | ((q - ones) & ~q) | ((b - ones) & ~b);
    return hit & static_cast<T>(ones * 0x80);
}

// The writers below write to an Out with Put(char) and Put(text, size): the
// appender for compact text, a plain string for the styled text.
class StringOut {
public:
    explicit StringOut(std::string& s) : s_(s) {}
    void Put(char c) { s_ += c; }
    void Put(const char* text, size_t size) { s_.append(text, size); }
    template <size_t N>
    void Put(const char (&literal)[N]) {
        s_.append(literal, N - 1);
    }

private:
    std::string& s_;
};

template <class Out>
void AppendUnit(unsigned unit, Out& out) {
    char u[6] = {'\\', 'u', kHex[(unit >> 12) & 0xf], kHex[(unit >> 8) & 0xf], kHex[(unit >> 4) & 0xf], kHex[unit & 0xf]};
    out.Put(u, sizeof(u));
}

// The code point of the UTF-8 sequence at p, jsoncpp's way: p is left on the
// last byte taken; a sequence cut short by the end, too long a form or a
// surrogate gives U+FFFD. The bytes after the first are not checked.
unsigned DecodeUtf8(const char*& p, const char* end) {
    const unsigned replacement = 0xfffd;
    const unsigned first = static_cast<unsigned char>(*p);
    if (first < 0x80) return first;
    auto next = [&](int i) { return static_cast<unsigned>(static_cast<unsigned char>(p[i])) & 0x3f; };
    if (first < 0xe0) {
        if (end - p < 2) return replacement;
        const unsigned cp = ((first & 0x1f) << 6) | next(1);
        p += 1;
        return cp < 0x80 ? replacement : cp;
    }
    if (first < 0xf0) {
        if (end - p < 3) return replacement;
        const unsigned cp = ((first & 0x0f) << 12) | (next(1) << 6) | next(2);
        p += 2;
        if (cp >= 0xd800 && cp <= 0xdfff) return replacement;
        return cp < 0x800 ? replacement : cp;
    }
    if (first < 0xf8) {
        if (end - p < 4) return replacement;
        const unsigned cp = ((first & 0x07) << 18) | (next(1) << 12) | (next(2) << 6) | next(3);
        p += 3;
        return cp < 0x10000 ? replacement : cp;
    }
    return replacement;
}

// The quoted text, whose first byte to escape is at stop.
template <class Out>
void AppendEscaped(const char* p, const char* stop, const char* end, Out& out) {
    out.Put('"');
    for (;;) {
        out.Put(p, static_cast<size_t>(stop - p));
        if (stop == end) break;
        p = stop;
        switch (*p) {
            case '"': out.Put("\\\""); break;
            case '\\': out.Put("\\\\"); break;
            case '\b': out.Put("\\b"); break;
            case '\f': out.Put("\\f"); break;
            case '\n': out.Put("\\n"); break;
            case '\r': out.Put("\\r"); break;
            case '\t': out.Put("\\t"); break;
            default: {
                unsigned cp = DecodeUtf8(p, end);
                if (cp >= 0x20 && cp <= 0x7f) {
                    out.Put(static_cast<char>(cp));
                } else if (cp < 0x10000) {
                    AppendUnit(cp, out);
                } else {
                    // Past U+10FFFF the high unit keeps its low ten bits.
                    cp -= 0x10000;
                    AppendUnit(((cp >> 10) & 0x3ff) + 0xd800, out);
                    AppendUnit((cp & 0x3ff) + 0xdc00, out);
                }
            }
        }
        ++p;
        stop = FindJsonEscapeByte(p, end);
    }
    out.Put('"');
}

template <class Out>
void AppendString(const char* p, const char* end, Out& out) {
    const char* stop = FindJsonEscapeByte(p, end);
    if (stop != end) {
        AppendEscaped(p, stop, end, out);
        return;
    }
    out.Put('"');
    out.Put(p, static_cast<size_t>(end - p));
    out.Put('"');
}

template <class T, class Out>
void AppendInteger(T v, Out& out) {
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof(buffer), v);
    out.Put(buffer, static_cast<size_t>(r.ptr - buffer));
}

// As "%.17g" in the C locale, with ".0" where the text would read as an
// integer; no number for infinities and NaN, as jsoncpp writes them.
template <class Out>
void AppendReal(double v, Out& out) {
    if (v != v) {
        out.Put("null");
        return;
    }
    if (v - v != 0) {
        if (v < 0)
            out.Put("-1e+9999");
        else
            out.Put("1e+9999");
        return;
    }
    char buffer[40];
    const auto r = std::to_chars(buffer, buffer + sizeof(buffer) - 2, v, std::chars_format::general, 17);
    char* end = r.ptr;
    if (!std::memchr(buffer, '.', static_cast<size_t>(end - buffer)) &&
        !std::memchr(buffer, 'e', static_cast<size_t>(end - buffer))) {
        *end++ = '.';
        *end++ = '0';
    }
    out.Put(buffer, static_cast<size_t>(end - buffer));
}

// The elements of an array in order. An array that was given a late element
// directly holds no elements before it; those read as null, as the array's
// operator[] gives them.
class Elements {
public:
    explicit Elements(const Json::Value& array) : it_(array.begin()), end_(array.end()) {}
    const Json::Value& Next() {
        if (it_ != end_ && it_.index() == next_) {
            ++next_;
            const Json::Value& v = *it_;
            ++it_;
            return v;
        }
        ++next_;
        return Json::Value::nullSingleton();
    }

private:
    Json::Value::const_iterator it_;
    Json::Value::const_iterator end_;
    Json::ArrayIndex next_ = 0;
};

// Values other than arrays and objects, and those two when empty.
template <class Out>
void AppendPlain(const Json::Value& v, Json::ValueType type, Out& out) {
    switch (type) {
        case Json::nullValue:
            out.Put("null");
            return;
        case Json::intValue:
            AppendInteger(v.asLargestInt(), out);
            return;
        case Json::uintValue:
            AppendInteger(v.asLargestUInt(), out);
            return;
        case Json::realValue:
            AppendReal(v.asDouble(), out);
            return;
        case Json::stringValue: {
            const char* begin = nullptr;
            const char* end = nullptr;
            if (v.getString(&begin, &end)) AppendString(begin, end, out);
            return;
        }
        case Json::booleanValue:
            if (v.asBool())
                out.Put("true");
            else
                out.Put("false");
            return;
        case Json::arrayValue:
            out.Put("[]");
            return;
        case Json::objectValue:
            out.Put("{}");
            return;
    }
}

bool IsFilledContainer(const Json::Value& v) {
    const Json::ValueType t = v.type();
    return (t == Json::arrayValue || t == Json::objectValue) && v.size() > 0;
}

// StyledWriter's layout, written straight into one string: an array that
// may fit on a line is written there once and, when it does not fit, its
// values already written are moved into the lines rather than written again.
class StyledText {
public:
    explicit StyledText(JsonTextAppender* out) : out_(*out) {}

    void Document(const Json::Value& root) {
        CommentBefore(root);
        Value(root);
        CommentAfter(root);
        out_.Put('\n');
    }

private:
    static const unsigned kIndent = 3;
    static const unsigned kRightMargin = 74;

    // A new line at the current depth, unless the text already ends in a
    // blank (a member's " : ", or an indentation just written).
    void Indent() {
        if (const size_t size = out_.Size()) {
            const char last = out_.Data()[size - 1];
            if (last == ' ') return;
            if (last != '\n') out_.Put('\n');
        }
        out_.Fill(indent_, ' ');
    }

    void Value(const Json::Value& v) {
        switch (v.type()) {
            case Json::arrayValue:
                Array(v);
                return;
            case Json::objectValue:
                Object(v);
                return;
            default:
                Plain(v);
        }
    }

    void Object(const Json::Value& v) {
        if (v.size() == 0) {
            out_.Put("{}");
            return;
        }
        Open('{');
        const Json::Value::const_iterator end = v.end();
        for (Json::Value::const_iterator it = v.begin();;) {
            const Json::Value& child = *it;
            CommentBefore(child);
            Indent();
            // The name ends at its first NUL here, as StyledWriter takes it;
            // a NUL is one of the bytes to escape, so only such names are
            // searched for one.
            const char* nameEnd = nullptr;
            const char* name = it.memberName(&nameEnd);
            const char* escape = FindJsonEscapeByte(name, nameEnd);
            if (escape != nameEnd) {
                const void* nul = std::memchr(escape, 0, static_cast<size_t>(nameEnd - escape));
                if (nul) nameEnd = static_cast<const char*>(nul);
            }
            AppendString(name, nameEnd, out_);
            out_.Put(" : ");
            Value(child);
            if (EndItem(child, ++it == end)) break;
        }
        Close('}');
    }

    void Array(const Json::Value& v) {
        const Json::ArrayIndex size = v.size();
        if (size == 0) {
            out_.Put("[]");
            return;
        }
        // On several lines when long, when a value is a filled array or
        // object, or when a value has a comment.
        bool lines = size * 3 >= kRightMargin;
        if (!lines) {
            Elements e(v);
            for (Json::ArrayIndex i = 0; i < size && !lines; ++i) {
                const Json::Value& child = e.Next();
                lines = IsFilledContainer(child) || HasJsonComment(child);
            }
        }
        if (lines)
            Lines(v, size);
        else
            OneLine(v, size);
    }

    // Plain values on one line, "[ a, b ]"; when the line comes to the
    // margin, on lines of their own instead.
    void OneLine(const Json::Value& v, Json::ArrayIndex size) {
        // Fewer than 25 values here: their places fit on the stack.
        size_t begin[kRightMargin / 3 + 1];
        size_t end[kRightMargin / 3 + 1];
        const size_t start = out_.Size();
        out_.Put("[ ");
        size_t length = 4 + (size - 1) * 2;
        Elements e(v);
        Json::ArrayIndex written = 0;
        while (written < size) {
            if (written > 0) out_.Put(", ");
            begin[written] = out_.Size();
            Plain(e.Next());
            end[written] = out_.Size();
            length += end[written] - begin[written];
            ++written;
            if (length >= kRightMargin) break;
        }
        if (length < kRightMargin) {
            out_.Put(" ]");
            return;
        }
        moved_.assign(out_.Data() + start, out_.Size() - start);
        out_.CutTo(start);
        Open('[');
        for (Json::ArrayIndex i = 0; i < written; ++i) {
            if (i > 0) out_.Put(',');
            Indent();
            out_.Put(moved_.data() + (begin[i] - start), end[i] - begin[i]);
        }
        for (Json::ArrayIndex i = written; i < size; ++i) {
            out_.Put(',');
            Indent();
            Plain(e.Next());
        }
        Close(']');
    }

    void Lines(const Json::Value& v, Json::ArrayIndex size) {
        Open('[');
        Elements e(v);
        for (Json::ArrayIndex i = 0;;) {
            const Json::Value& child = e.Next();
            CommentBefore(child);
            Indent();
            Value(child);
            if (EndItem(child, ++i == size)) break;
        }
        Close(']');
    }

    void Plain(const Json::Value& v) {
        AppendPlain(v, v.type(), out_);
    }

    // A container's opening on a line of its own, and its closing.
    void Open(char c) {
        Indent();
        out_.Put(c);
        indent_ += kIndent;
    }
    void Close(char c) {
        indent_ -= kIndent;
        Indent();
        out_.Put(c);
    }

    // After a value of a container: the comma unless it was the last, then
    // its comments. Whether it was the last comes back.
    bool EndItem(const Json::Value& child, bool last) {
        if (!last) out_.Put(',');
        CommentAfter(child);
        return last;
    }

    void CommentBefore(const Json::Value& v) {
        if (!v.hasComment(Json::commentBefore)) return;
        out_.Put('\n');
        Indent();
        const std::string comment = v.getComment(Json::commentBefore);
        for (size_t i = 0; i < comment.size(); ++i) {
            out_.Put(comment[i]);
            // A following line of the comment is indented as the value.
            if (comment[i] == '\n' && i + 1 < comment.size() && comment[i + 1] == '/') Indent();
        }
        out_.Put('\n');
    }

    void CommentAfter(const Json::Value& v) {
        if (v.hasComment(Json::commentAfterOnSameLine)) {
            out_.Put(' ');
            const std::string comment = v.getComment(Json::commentAfterOnSameLine);
            out_.Put(comment.data(), comment.size());
        }
        if (v.hasComment(Json::commentAfter)) {
            out_.Put('\n');
            const std::string comment = v.getComment(Json::commentAfter);
            out_.Put(comment.data(), comment.size());
            out_.Put('\n');
        }
    }

    JsonTextAppender& out_;
    size_t indent_ = 0;
    std::string moved_;
};

}  // namespace jtext
}  // namespace

#if defined(UTILS_JSON_TEXT_AVX2)
namespace {

// Long texts (pictures) are scanned 64 bytes a step where the processor
// can: the start of the first step with a byte to escape, or where fewer
// than 64 bytes are left.
__attribute__((target("avx2"))) const char* SkipPlainBlocksAvx2(const char* p, const char* end) {
    const __m256i space = _mm256_set1_epi8(0x20);
    const __m256i quote = _mm256_set1_epi8('"');
    const __m256i backslash = _mm256_set1_epi8('\\');
    while (end - p >= 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        // Signed: the bytes from 0x80 up are negative, so below 0x20 too.
        const __m256i hitA = _mm256_or_si256(_mm256_cmpgt_epi8(space, a),
                                             _mm256_or_si256(_mm256_cmpeq_epi8(a, quote), _mm256_cmpeq_epi8(a, backslash)));
        const __m256i hitB = _mm256_or_si256(_mm256_cmpgt_epi8(space, b),
                                             _mm256_or_si256(_mm256_cmpeq_epi8(b, quote), _mm256_cmpeq_epi8(b, backslash)));
        if (_mm256_movemask_epi8(_mm256_or_si256(hitA, hitB))) break;
        p += 64;
    }
    return p;
}

}  // namespace
#endif

const char* FindJsonEscapeByte(const char* p, const char* end) {
#if defined(UTILS_JSON_TEXT_AVX2)
    if (end - p >= 64 && __builtin_cpu_supports("avx2")) p = SkipPlainBlocksAvx2(p, end);
#endif
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Signed: the bytes from 0x80 up are negative, so below 0x20 too.
        const __m128i hit = _mm_or_si128(_mm_cmplt_epi8(v, space),
                                         _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
        const int mask = _mm_movemask_epi8(hit);
        if (mask) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Names and short values are mostly shorter than sixteen bytes: eight
    // bytes at a time, then the last eight or four again where the text is
    // that long (those read before hold no hit, so a hit there is the first).
    if (end - p >= 8) {
        for (;;) {
            if (const uint64_t mask = jtext::EscapeMask<uint64_t>(p))
                return p + (__builtin_ctzll(mask) >> 3);
            p += 8;
            if (end - p >= 8) continue;
            if (p == end) return end;
            p = end - 8;
            const uint64_t mask = jtext::EscapeMask<uint64_t>(p);
            return mask ? p + (__builtin_ctzll(mask) >> 3) : end;
        }
    }
    if (end - p >= 4) {
        if (const uint32_t mask = jtext::EscapeMask<uint32_t>(p)) return p + (__builtin_ctz(mask) >> 3);
        p = end - 4;
        const uint32_t mask = jtext::EscapeMask<uint32_t>(p);
        return mask ? p + (__builtin_ctz(mask) >> 3) : end;
    }
#endif
    while (p < end && !jtext::NeedsEscape(static_cast<unsigned char>(*p))) ++p;
    return p;
}

bool HasJsonComment(const Json::Value& v) {
    return v.hasComment(Json::commentBefore) || v.hasComment(Json::commentAfterOnSameLine) ||
           v.hasComment(Json::commentAfter);
}

void AppendJsonString(const char* text, size_t size, std::string* out) {
    // One piece: straight into the string, without room made ahead.
    jtext::StringOut o(*out);
    jtext::AppendString(text, text + size, o);
}

std::string CompactJson(const Json::Value& value) {
    std::string out;
    AppendCompactJson(value, &out);
    return out;
}

void AppendCompactJson(const Json::Value& value, std::string* out) { JsonTextAppender(out).Compact(value); }

void JsonTextAppender::String(const char* text, size_t size) { jtext::AppendString(text, text + size, *this); }

void JsonTextAppender::Compact(const Json::Value& value) {
    const Json::ValueType type = value.type();
    switch (type) {
        case Json::arrayValue: {
            Put('[');
            const Json::ArrayIndex size = value.size();
            jtext::Elements e(value);
            for (Json::ArrayIndex i = 0; i < size; ++i) {
                if (i > 0) Put(',');
                Compact(e.Next());
            }
            Put(']');
            return;
        }
        case Json::objectValue:
            CompactObject(value, [](const char*, const char*, const Json::Value&) {});
            return;
        default:
            jtext::AppendPlain(value, type, *this);
    }
}

// Room for at least size more bytes: as much again as this appender has
// written, within bounds, so that a short text grows once or twice and a long
// one in steps whose zero filling costs little beside the writing (however
// long the text before it).
void JsonTextAppender::Grow(size_t size) {
    const size_t used = static_cast<size_t>(p_ - out_->data());
    const size_t step = std::max(size, std::min(std::max(used - start_, kMinStep), kMaxStep));
    out_->resize(used + step);
    p_ = &(*out_)[0] + used;
    end_ = &(*out_)[0] + out_->size();
}

void JsonTextAppender::PutLong(const char* text, size_t size) {
    if (size <= kMaxStep) {
        Grow(size);
        std::memcpy(p_, text, size);
        p_ += size;
        return;
    }
    // A long piece (a picture) is appended as it is, without zero filling
    // its room first.
    out_->resize(static_cast<size_t>(p_ - out_->data()));
    out_->append(text, size);
    p_ = &(*out_)[0] + out_->size();
    end_ = p_;
}

std::string StyledJson(const Json::Value& value, size_t reserve) {
    std::string out;
    out.reserve(reserve);
    {
        JsonTextAppender text(&out);
        jtext::StyledText(&text).Document(value);
    }
    return out;
}

}  // namespace utils
