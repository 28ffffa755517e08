#include "utils/string_pair_list.h"

#include <algorithm>
#include <cassert>
#include <iostream>
#include <stdexcept>

#include <boost/algorithm/string/replace.hpp>
#include <boost/tokenizer.hpp>

namespace utils {
namespace string_pair_list_detail {

inline char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool KeyMatches(const std::string& a, const std::string& b, bool ignoreCase) {
    if (a.size() != b.size()) return false;
    if (!ignoreCase) return a == b;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

using Separator = boost::escaped_list_separator<char>;
using Tokenizer = boost::tokenizer<Separator>;

}  // namespace string_pair_list_detail

using string_pair_list_detail::KeyMatches;

std::set<std::string> StringPairList::Keys() const {
    std::set<std::string> keys;
    for (const auto& p : pairs_) keys.insert(p.first);
    return keys;
}

void StringPairList::AddValue(const std::string& key, const std::string& value) {
    pairs_.emplace_back(key, value);
}

bool StringPairList::Value(size_t index, std::string* key, std::string* value) const {
    if (index >= pairs_.size()) return false;
    if (key) *key = pairs_[index].first;
    if (value) *value = pairs_[index].second;
    return true;
}

bool StringPairList::Value(const std::string& key, std::string* value, bool ignoreCase,
                           size_t* index) const {
    for (size_t i = 0; i < pairs_.size(); ++i) {
        if (KeyMatches(pairs_[i].first, key, ignoreCase)) {
            if (value) *value = pairs_[i].second;
            if (index) *index = i;
            return true;
        }
    }
    return false;
}

bool StringPairList::LastValue(const std::string& key, std::string* value, bool ignoreCase,
                               size_t* index) const {
    for (size_t i = pairs_.size(); i-- > 0;) {
        if (KeyMatches(pairs_[i].first, key, ignoreCase)) {
            if (value) *value = pairs_[i].second;
            if (index) *index = i;
            return true;
        }
    }
    return false;
}

bool StringPairList::ValueList(const std::string& key, std::vector<std::string>& values,
                               bool ignoreCase) const {
    bool found = false;
    for (const auto& p : pairs_) {
        if (KeyMatches(p.first, key, ignoreCase)) {
            values.push_back(p.second);
            found = true;
        }
    }
    return found;
}

void StringPairList::Join(const StringPairList& other) {
    if (&other == this) {
        const auto copy = other.pairs_;
        pairs_.insert(pairs_.end(), copy.begin(), copy.end());
        return;
    }
    pairs_.insert(pairs_.end(), other.pairs_.begin(), other.pairs_.end());
}

bool StringPairList::Remove(size_t index) {
    if (index >= pairs_.size()) return false;
    pairs_.erase(pairs_.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

bool StringPairList::Remove(const std::string& key, bool ignoreCase) {
    for (auto it = pairs_.begin(); it != pairs_.end(); ++it) {
        if (KeyMatches(it->first, key, ignoreCase)) {
            pairs_.erase(it);
            return true;
        }
    }
    return false;
}

bool StringPairList::RemoveAll(const std::string& key, bool ignoreCase) {
    const auto newEnd = std::remove_if(pairs_.begin(), pairs_.end(), [&](const auto& p) {
        return KeyMatches(p.first, key, ignoreCase);
    });
    const bool removed = newEnd != pairs_.end();
    pairs_.erase(newEnd, pairs_.end());
    return removed;
}

bool ParseFromString(const std::string& text, StringPairList* list) {
    using string_pair_list_detail::Separator;
    using string_pair_list_detail::Tokenizer;
    assert(list);
    // Prepare the text so that the statement pass hands back the caller's
    // escapes and quotes unchanged for the key/value pass.
    std::string prepared = text;
    boost::replace_all(prepared, "\r\n", "\n");
    boost::replace_all(prepared, "\"", "\"\\\"");
    boost::replace_all(prepared, "\\\\", "\\\\\\\\");
    boost::replace_all(prepared, "\\n", "\\\\n");
    try {
        std::vector<std::string> statements;
        const Tokenizer statementTokens(prepared, Separator(std::string("\\"), std::string(";\n"), std::string("\"")));
        for (const auto& s : statementTokens) statements.push_back(s);

        list->Clear();
        for (const auto& statement : statements) {
            const Tokenizer fieldTokens(statement, Separator(std::string("\\"), std::string("= \t"), std::string("\"")));
            std::vector<std::string> fields;
            for (const auto& f : fieldTokens) {
                if (!f.empty()) fields.push_back(f);
            }
            if (fields.empty()) continue;
            list->AddValue(fields[0], fields.size() > 1 ? fields[1] : std::string());
        }
    } catch (const boost::escaped_list_error& e) {
        std::cerr << e.what() << std::endl;
        return false;
    }
    return true;
}

}  // namespace utils
