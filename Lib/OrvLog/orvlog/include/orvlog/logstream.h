// The output stream of a logging statement. It owns nothing; the buffer it
// writes through is the statement's. One stream belongs to one thread.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <type_traits>

namespace orvlog {

class LogStream : public std::ostream {
public:
    explicit LogStream(std::streambuf* buffer);
    // Flushes, so the buffer's pending characters reach the record.
    ~LogStream() override;

    // A null string writes nothing.
    LogStream& WriteLogString(const char* s);
    // A null pointer writes nothing; at most 256 bytes are written.
    LogStream& WriteLogData(const void* data, std::size_t size);
    // printf-like; replaces what the record held with at most 255
    // characters. Never throws; a null format writes nothing.
    LogStream& WriteParamLogString(const char* format, ...)
        __attribute__((format(printf, 2, 3)));

    // Back to the state of a new stream (for a reused statement stream).
    void ResetFormat();

    // For the inserters below: whether the stream is good with no format flag
    // or width set, and direct writes to the buffer.
    bool DefaultFormat() const {
        return rdstate() == std::ios_base::goodbit && flags() == (std::ios_base::dec | std::ios_base::skipws) &&
               width() == 0;
    }
    void PutText(const char* s, std::size_t n);
    void PutChar(char c);
    void PutSigned(long long v);
    void PutUnsigned(unsigned long long v);
};

namespace details {
template <class T>
struct IsLogSigned
    : std::integral_constant<bool, std::is_same<T, int>::value || std::is_same<T, long>::value ||
                                       std::is_same<T, long long>::value> {};
template <class T>
struct IsLogUnsigned
    : std::integral_constant<bool, std::is_same<T, unsigned>::value || std::is_same<T, unsigned long>::value ||
                                       std::is_same<T, unsigned long long>::value> {};
template <class T>
struct IsLogCharArray
    : std::integral_constant<bool, std::is_array<T>::value &&
                                       std::is_same<typename std::remove_cv<typename std::remove_extent<T>::type>::type,
                                                    char>::value> {};
}  // namespace details

// Strings, characters and integers in the default format go straight into
// the record; everything else, and anything after a format flag or width was
// set, is written exactly as std::ostream writes it. Returning LogStream&
// keeps the rest of the statement on this path.
template <class T>
inline LogStream& operator<<(LogStream& s, const T& v) {
    if constexpr (details::IsLogSigned<T>::value) {
        if (s.DefaultFormat()) s.PutSigned(v); else static_cast<std::ostream&>(s) << v;
    } else if constexpr (details::IsLogUnsigned<T>::value) {
        if (s.DefaultFormat()) s.PutUnsigned(v); else static_cast<std::ostream&>(s) << v;
    } else if constexpr (std::is_same<T, char>::value) {
        if (s.DefaultFormat()) s.PutChar(v); else static_cast<std::ostream&>(s) << v;
    } else if constexpr (std::is_same<T, std::string>::value) {
        if (s.DefaultFormat()) s.PutText(v.data(), v.size()); else static_cast<std::ostream&>(s) << v;
    } else if constexpr (details::IsLogCharArray<T>::value || std::is_same<T, const char*>::value ||
                         std::is_same<T, char*>::value) {
        const char* text = v;
        if (text && s.DefaultFormat()) s.PutText(text, std::char_traits<char>::length(text));
        else static_cast<std::ostream&>(s) << text;
    } else {
        static_cast<std::ostream&>(s) << v;
    }
    return s;
}

}  // namespace orvlog
