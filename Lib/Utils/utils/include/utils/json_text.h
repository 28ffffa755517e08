// JSON text byte for byte as the jsoncpp library the system is built with
// writes it, without its temporary strings:
//   compact: FastWriter without the line end (no blanks, members in the byte
//     order of their names);
//   styled: StyledWriter (three blanks a level, arrays of plain values on one
//     line while shorter than 74 columns, comments kept, a line end at the
//     end), the form of the configuration files.
// Text outside printable ASCII is written as "\u" escapes, numbers as jsoncpp
// prints them (doubles to 17 significant digits). Pure functions: any thread.
#pragma once

#include <cstddef>
#include <string>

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
void AppendCompactJsonObject(const Json::Value& object, std::string* out, OnMember&& onMember) {
    // Members in the order of their names, as jsoncpp keeps them; a name is
    // written whole, NULs and all.
    *out += '{';
    bool first = true;
    for (Json::Value::const_iterator it = object.begin(); it != object.end(); ++it) {
        if (!first) *out += ',';
        first = false;
        const char* nameEnd = nullptr;
        const char* name = it.memberName(&nameEnd);
        AppendJsonString(name, static_cast<size_t>(nameEnd - name), out);
        *out += ':';
        const Json::Value& member = *it;
        onMember(name, nameEnd, member);
        AppendCompactJson(member, out);
    }
    *out += '}';
}

// Styled text of a value, ending with a line end. reserve: the size the
// text is expected to have (the old file's, for instance), 0 when unknown.
std::string StyledJson(const Json::Value& value, size_t reserve = 0);

// True when the value carries a comment in any place (before it, after it on
// its line, after it).
bool HasJsonComment(const Json::Value& value);

// The first byte at or after p that a JSON string cannot hold as it is (a
// control character, a quote, a backslash or a byte outside ASCII); end when
// there is none.
const char* FindJsonEscapeByte(const char* p, const char* end);

}  // namespace utils
