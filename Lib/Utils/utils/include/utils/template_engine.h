// Templates whose placeholders carry an optional prefix and suffix, a default
// value and nesting: with the usual symbols "{prefix|name=default|suffix}".
// A placeholder without a value vanishes with its prefix and suffix, so one
// template can describe URLs with optional parts. Stateless; any thread.
#pragma once

#include <boost/function.hpp>

#include <iosfwd>
#include <set>
#include <string>

#include "utils/string_pair_list.h"

namespace utils {
namespace template_engine {

struct PatternSymbols {
    char openSym = '{';     // must not be 0
    char closeSym = '}';    // must not be 0
    char sepSym = '|';      // 0: simple placeholders without prefix and suffix
    char escapeSym = '\\';  // 0: no escaping
    char defaultSym = '=';  // 0: no default values
};

// (prefix, name, suffix, default, out): true with the placeholder's text in
// *out, false when the placeholder produces nothing.
typedef boost::function<bool(const std::string&, const std::string&, const std::string&, const std::string&,
                             std::string*)>
    ValueCallback;

// How the dictionary overloads escape a substituted value for its place.
enum class ValueEscaping {
    kNone,
    // Percent-encoding for the URL component the value lands in: userinfo,
    // host and port, query and fragment take only unreserved characters
    // as they are; a path keeps "/" as well; an IPv6 address in the
    // authority is written in brackets.
    kUrl,
    // Quoting for the shell's quoting state at the value's place.
    kShell,
};

// True when the callback is set and every placeholder was closed. Throws
// std::runtime_error "TemplateEngine pattern null sym" when openSym or
// closeSym is 0.
bool Substitute(const std::string& text, const ValueCallback& callback, std::ostream* out,
                const PatternSymbols& symbols = PatternSymbols());
// *out is set only on success.
bool Substitute(const std::string& text, const ValueCallback& callback, std::string* out,
                const PatternSymbols& symbols = PatternSymbols());
// Values from the dictionary (first pair with the name; an empty value takes
// the default). Every placeholder name met goes into *names when given.
bool Substitute(const std::string& text, const StringPairList& dictionary, std::ostream* out,
                std::set<std::string>* names, const PatternSymbols& symbols = PatternSymbols(),
                ValueEscaping escaping = ValueEscaping::kNone);
bool Substitute(const std::string& text, const StringPairList& dictionary, std::string* out,
                std::set<std::string>* names, const PatternSymbols& symbols = PatternSymbols(),
                ValueEscaping escaping = ValueEscaping::kNone);

}  // namespace template_engine
}  // namespace utils
