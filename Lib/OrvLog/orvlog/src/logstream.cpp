#include <orvlog/details/logstreambuf.h>
#include <orvlog/logrecord.h>
#include <orvlog/logstream.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace orvlog {

namespace {
const std::size_t kMaxLogData = 256;
const int kMaxParamText = 256;
}  // namespace

LogStream::LogStream(std::streambuf* buffer) : std::ostream(buffer) {}

LogStream::~LogStream() { flush(); }

LogStream& LogStream::WriteLogString(const char* s) {
    if (s) *this << s;
    return *this;
}

LogStream& LogStream::WriteLogData(const void* data, std::size_t size) {
    if (data) write(static_cast<const char*>(data), static_cast<std::streamsize>(std::min(size, kMaxLogData)));
    return *this;
}

LogStream& LogStream::WriteParamLogString(const char* format, ...) {
    if (!format) return *this;
    try {
        typedef details::basic_ostringstreambuf<char, LogRecord> Buffer;
        Buffer* buffer = dynamic_cast<Buffer*>(rdbuf());
        if (!buffer || !buffer->storage()) return *this;
        // Characters still in the put area were streamed earlier: they are
        // replaced too, so let them reach the record first.
        buffer->pubsync();
        LogRecord* record = buffer->storage();
        record->Resize(kMaxParamText);
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(record->text_.data(), kMaxParamText, format, args);
        va_end(args);
        record->Resize(n <= 0 ? 0 : std::min(n, kMaxParamText - 1));
    } catch (...) {
        // Formatting a log line must never break the caller; the text stays as it is.
    }
    return *this;
}

}  // namespace orvlog
