// The output stream of a logging statement. It owns nothing; the buffer it
// writes through is the statement's. One stream belongs to one thread.
#pragma once

#include <cstddef>
#include <ostream>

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
};

}  // namespace orvlog
