// Merging of JSON values and conversion of request bodies to JSON text.
// Stateless; safe from any thread on values the caller owns.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

namespace utils {

enum MergeJsonFlags : std::uint32_t {
    kMergeJsonUniqueAppend = 1,  // arrays: append only elements not yet present
};

// Overlays source on target; true when target changed.
bool MergeJson(Json::Value& target, const Json::Value& source, std::uint32_t flags);
bool MergeJson(Json::Value& target, const Json::Value& source);
// An empty object with first, then second merged in.
Json::Value GetMergedJson(const Json::Value& first, const Json::Value& second);

// Merges patch (MergeJson) into the first object element of array whose
// member key equals value; true when one was found. A missing or null member
// reads as 0 or the empty text; a member of another type matches nothing
// (an integer -1, for the int form). Instantiated for int and std::string.
template <class T>
bool FindAndMergeJson(const std::string& key, T value, Json::Value& array, const Json::Value& patch);

// True when v is a JSON string whose text is text (compared in place,
// without a copy of the value's text).
bool IsJsonText(const Json::Value& v, const std::string& text);

// A setting read as text: false, out unchanged, when object has no member
// key; else out is its text (empty for null, an array or an object; numbers
// and booleans in their text form).
bool ExtractSettings(const Json::Value& object, const char* key, std::string& out);

// "application/json" bodies pass unchanged; anything else is read as
// form-encoded data. Throws std::runtime_error on a body that is not a query.
std::string ConvertContentToJson(const std::string& body, const char* contentType);
// A form-encoded body as an object of strings (null when it has no pairs);
// the compact text goes to *text when given and the result is not null.
Json::Value UrlEncodedToJson(const std::string& body, std::string* text);

}  // namespace utils
