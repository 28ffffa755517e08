// An ordered list of key/value strings (header fields, query parameters,
// settings). Keys may repeat; insertion order is kept. A plain value type with
// no locking: concurrent readers are fine, any writer needs the caller's own
// exclusion.
#pragma once

#include <cstddef>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace utils {

class StringPairList {
public:
    size_t Size() const { return pairs_.size(); }
    void Clear() { pairs_.clear(); }
    void Swap(StringPairList* other) { pairs_.swap(other->pairs_); }
    // Distinct keys in byte order.
    std::set<std::string> Keys() const;

    void AddValue(const std::string& key, const std::string& value);

    bool Value(size_t index, std::string* key, std::string* value) const;
    // First match; ignoreCase folds ASCII letters only.
    bool Value(const std::string& key, std::string* value, bool ignoreCase = false,
               size_t* index = nullptr) const;
    // Last match.
    bool LastValue(const std::string& key, std::string* value, bool ignoreCase = false,
                   size_t* index = nullptr) const;
    // Appends the values of every match; values is not cleared.
    bool ValueList(const std::string& key, std::vector<std::string>& values,
                   bool ignoreCase = false) const;

    void Join(const StringPairList& other);

    bool Remove(size_t index);
    bool Remove(const std::string& key, bool ignoreCase = false);
    bool RemoveAll(const std::string& key, bool ignoreCase = false);

private:
    std::vector<std::pair<std::string, std::string>> pairs_;
};

namespace string_pair_list_detail {
template <class T>
bool ReadValue(std::istringstream& is, T* out) {
    if constexpr (std::is_same<T, unsigned char>::value || std::is_same<T, signed char>::value) {
        // Small integers are numbers here, not characters.
        int v = 0;
        is >> v;
        if (is.fail() || is.bad()) return false;
        if (v < static_cast<int>(static_cast<T>(-1) < 0 ? -128 : 0) ||
            v > static_cast<int>(static_cast<T>(-1) < 0 ? 127 : 255)) {
            return false;
        }
        *out = static_cast<T>(v);
        return true;
    } else {
        T v{};
        is >> v;
        if (is.fail() || is.bad()) return false;
        *out = v;
        return true;
    }
}
}  // namespace string_pair_list_detail

// Reads a T from the first value of key. True whenever the key exists; *ok
// tells whether the text converted (then *value is set).
template <class T>
bool ValueOf(const StringPairList& list, const std::string& key, T* value, bool* ok = nullptr,
             bool ignoreCase = false) {
    std::string text;
    if (!list.Value(key, &text, ignoreCase, nullptr)) return false;
    std::istringstream is(text);
    T v{};
    const bool converted = string_pair_list_detail::ReadValue(is, &v);
    if (converted && value) *value = v;
    if (ok) *ok = converted;
    return true;
}

// Thrown by ValueOfEx when a value does not convert.
class StringConversionError : public std::runtime_error {
public:
    StringConversionError() : std::runtime_error("string conversion error") {}
};

// As ValueOf, but a value that does not convert throws StringConversionError.
// False when the key is missing.
template <class T>
bool ValueOfEx(const StringPairList& list, const std::string& key, T* value, bool ignoreCase = false) {
    bool ok = false;
    if (!ValueOf(list, key, value, &ok, ignoreCase)) return false;
    if (!ok) throw StringConversionError();
    return true;
}

// Appends key and the streamed value (a bool as 0 or 1).
template <class T>
bool AddValueTo(StringPairList* list, const std::string& key, const T& value) {
    std::ostringstream os;
    os << value;
    if (os.fail() || os.bad()) return false;
    list->AddValue(key, os.str());
    return true;
}

// Fills *list from key=value text: statements end at ";" or a line break, key
// and value are separated by "=", blanks or tabs, double quotes keep a section
// whole, backslash escapes "\\", "\"" and "\n". A malformed escape returns false
// (message on standard error) and leaves the list as it was.
bool ParseFromString(const std::string& text, StringPairList* list);

}  // namespace utils
