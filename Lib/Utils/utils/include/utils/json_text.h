// JSON text byte for byte as the jsoncpp library the system is built with
// writes it, without its temporary strings:
//   compact: FastWriter without the line end (no blanks, members in the byte
//     order of their names);
//   styled: StyledWriter (three blanks a level, arrays of plain values on one
//     line while shorter than 74 columns, comments kept, a line end at the
//     end), the form of the configuration files.
// Text outside printable ASCII is written as "\u" escapes, numbers as jsoncpp
// prints them (doubles to 17 significant digits). And the reading of a text
// into the document jsoncpp's Reader makes of it. Pure functions: any thread.
#pragma once

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>

namespace utils {

// Compact text of a value, without a line end.
std::string CompactJson(const Json::Value& value);
// The same text, appended to out.
void AppendCompactJson(const Json::Value& value, std::string* out);
// The JSON string of a text, quoted and escaped, appended to out.
void AppendJsonString(const char* text, size_t size, std::string* out);
// The compact text of an object (which must be one), appended to out, with
// onMember(name, nameEnd, value) called for each member as it is written:
// one pass both writes the object and finds the members a caller reads.
template <class OnMember>
void AppendCompactJsonObject(const Json::Value& object, std::string* out, OnMember&& onMember);

// Appends text to a string through a pointer of its own, for a caller that
// writes one text in many small pieces: the string grows ahead of the
// writing, so that most pieces are a copy without a call, and is cut back to
// what was written when the appender goes. Until then the string holds
// unwritten bytes at its end and must not be used otherwise.
class JsonTextAppender {
public:
    explicit JsonTextAppender(std::string* out)
        : out_(out), start_(out->size()), p_(&(*out)[0] + start_), end_(p_) {}
    ~JsonTextAppender() { out_->resize(static_cast<size_t>(p_ - out_->data())); }
    JsonTextAppender(const JsonTextAppender&) = delete;
    JsonTextAppender& operator=(const JsonTextAppender&) = delete;

    // Bytes as they are.
    void Put(char c) {
        if (p_ == end_) Grow(1);
        *p_++ = c;
    }
    void Put(const char* text, size_t size) {
        if (static_cast<size_t>(end_ - p_) < size) {
            PutLong(text, size);
            return;
        }
        std::memcpy(p_, text, size);
        p_ += size;
    }
    template <size_t N>
    void Put(const char (&literal)[N]) {
        Put(literal, N - 1);
    }
    void Fill(size_t count, char c) {
        if (static_cast<size_t>(end_ - p_) < count) Grow(count);
        std::memset(p_, c, count);
        p_ += count;
    }
    // The size of the string's text written so far, the old text included,
    // and that text.
    size_t Size() const { return static_cast<size_t>(p_ - out_->data()); }
    const char* Data() const { return out_->data(); }
    // Drops what was written after the first size bytes (size <= Size()).
    void CutTo(size_t size) { p_ = &(*out_)[0] + size; }
    // The JSON string of a text, quoted and escaped.
    void String(const char* text, size_t size);
    // The compact text of a value.
    void Compact(const Json::Value& value);
    // The compact text of an object, as AppendCompactJsonObject writes it.
    template <class OnMember>
    void CompactObject(const Json::Value& object, OnMember&& onMember);

private:
    static constexpr size_t kMinStep = 128;
    static constexpr size_t kMaxStep = 4096;

    void Grow(size_t size);
    void PutLong(const char* text, size_t size);

    std::string* out_;
    size_t start_;  // where this appender's text begins
    char* p_;
    char* end_;
};

template <class OnMember>
void JsonTextAppender::CompactObject(const Json::Value& object, OnMember&& onMember) {
    // Members in the order of their names, as jsoncpp keeps them; a name is
    // written whole, NULs and all.
    Put('{');
    bool first = true;
    const Json::Value::const_iterator end = object.end();
    for (Json::Value::const_iterator it = object.begin(); it != end; ++it) {
        if (!first) Put(',');
        first = false;
        const char* nameEnd = nullptr;
        const char* name = it.memberName(&nameEnd);
        String(name, static_cast<size_t>(nameEnd - name));
        Put(':');
        const Json::Value& member = *it;
        onMember(name, nameEnd, member);
        Compact(member);
    }
    Put('}');
}

template <class OnMember>
void AppendCompactJsonObject(const Json::Value& object, std::string* out, OnMember&& onMember) {
    JsonTextAppender(out).CompactObject(object, onMember);
}

// Styled text of a value, ending with a line end. reserve: the size the
// text is expected to have (the old file's, for instance), 0 when unknown.
std::string StyledJson(const Json::Value& value, size_t reserve = 0);

// Texts a document of a known form holds many times (member names, names
// of days or modes): a document read with them keeps a pointer to the
// literal where it would keep a copy of its own, one allocation fewer to
// make and to free for each. Only string literals (or texts that live as
// long as the process, without NULs): the documents and their copies point
// to them. Built once, then read from any thread.
class JsonLiterals {
public:
    explicit JsonLiterals(std::initializer_list<const char*> literals);
    // The literal with these bytes, or null.
    const char* Find(const char* begin, const char* end) const;

private:
    std::vector<std::string_view> sorted_;  // by size, then bytes
};

// The document jsoncpp's Reader (comments kept) makes of the text, read
// faster: plain JSON is read here, and any other text (comments, what the
// Reader is lenient with, errors) by the Reader, so that the values, their
// types and offsets, the comments and the error text are always the
// Reader's; in plain JSON, texts among the literals (when given) point to
// them. False on an error, *root unchanged and *error (when given) the
// Reader's formatted messages.
bool ParseJson(const char* begin, const char* end, Json::Value* root, std::string* error = nullptr,
               const JsonLiterals* literals = nullptr);

// True when the value carries a comment in any place (before it, after it on
// its line, after it).
bool HasJsonComment(const Json::Value& value);

// The first byte at or after p that a JSON string cannot hold as it is (a
// control character, a quote, a backslash or a byte outside ASCII); end when
// there is none.
const char* FindJsonEscapeByte(const char* p, const char* end);

}  // namespace utils
