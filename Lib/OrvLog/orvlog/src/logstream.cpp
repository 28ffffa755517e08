#include <orvlog/details/logstreambuf.h>
#include <orvlog/logrecord.h>
#include <orvlog/logger.h>
#include <orvlog/logstream.h>

#include <algorithm>
#include <charconv>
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

void LogStream::ResetFormat() {
    clear();
    flags(std::ios_base::dec | std::ios_base::skipws);
    width(0);
    precision(6);
    fill(' ');
}

void LogStream::PutText(const char* s, std::size_t n) {
    if (std::streambuf* b = rdbuf()) b->sputn(s, static_cast<std::streamsize>(n));
}

void LogStream::PutChar(char c) {
    if (std::streambuf* b = rdbuf()) b->sputc(c);
}

void LogStream::PutSigned(long long v) {
    char digits[24];
    const std::to_chars_result r = std::to_chars(digits, digits + sizeof(digits), v);
    PutText(digits, static_cast<std::size_t>(r.ptr - digits));
}

void LogStream::PutUnsigned(unsigned long long v) {
    char digits[24];
    const std::to_chars_result r = std::to_chars(digits, digits + sizeof(digits), v);
    PutText(digits, static_cast<std::size_t>(r.ptr - digits));
}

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

namespace {

struct ReusableLogStream {
    ReusableLogStream() : stream(nullptr) {}
    details::basic_ostringstreambuf<char, LogRecord> buffer;
    LogStream stream;
    bool busy = false;
};

ReusableLogStream& ThreadLogStream() {
    static thread_local ReusableLogStream stream;
    return stream;
}

}  // namespace

namespace details {

struct StatementStream::Own {
    explicit Own(LogRecord* record) : buffer(record), stream(&buffer) {}
    basic_ostringstreambuf<char, LogRecord> buffer;
    LogStream stream;
};

StatementStream::StatementStream(const LoggerHelper& helper) : stream_(nullptr), own_(nullptr) {
    ReusableLogStream& reusable = ThreadLogStream();
    if (!reusable.busy) {
        reusable.busy = true;
        reusable.buffer.attach(helper.Record());
        reusable.stream.rdbuf(&reusable.buffer);
        reusable.stream.ResetFormat();
        stream_ = &reusable.stream;
    } else {
        own_ = new Own(helper.Record());
        stream_ = &own_->stream;
    }
}

StatementStream::~StatementStream() {
    if (own_) {
        delete own_;  // its stream flushes on the way out
        return;
    }
    ReusableLogStream& reusable = ThreadLogStream();
    reusable.stream.flush();
    reusable.stream.rdbuf(nullptr);
    reusable.buffer.attach(nullptr);
    reusable.busy = false;
}

}  // namespace details
}  // namespace orvlog
