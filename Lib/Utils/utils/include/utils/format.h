// Numbered-placeholder formatting ("%1%" ... "%9%", "%%" for a percent sign)
// and its shell-safe form. Stateless.
#pragma once

#include <string>
#include <type_traits>
#include <vector>

namespace utils {

namespace format_detail {
std::string FormatImpl(const std::string& format, const char* const* args, std::size_t count);
inline const char* FormatArg(const std::string& s) { return s.c_str(); }
inline const char* FormatArg(const char* s) { return s ? s : ""; }
}  // namespace format_detail

// Each argument is written as a C string, up to its first zero byte. A
// placeholder whose number is 0 or above the argument count writes nothing;
// text that is no placeholder stays as it is.
template <typename... Args>
std::string Format(const std::string& format, const Args&... args) {
    static_assert(sizeof...(Args) >= 1 && sizeof...(Args) <= 9, "Format takes 1 to 9 arguments");
    const char* const list[] = {format_detail::FormatArg(args)...};
    return format_detail::FormatImpl(format, list, sizeof...(Args));
}

// The same with whole strings from a vector.
std::string Format(const std::string& format, const std::vector<std::string>& args);

// Builds a command line for "/bin/sh -c": each argument is quoted for the
// place its placeholder stands in (outside quotes, inside '...' or inside
// "..."), so no argument can add shell syntax.
std::string FormatShellCommand(const std::string& format, const std::vector<std::string>& args);

// The text as one single-quoted shell word.
std::string ShellQuote(const std::string& text);

}  // namespace utils
