#include "report.h"

#include <orvlog/appender.h>

#include <utils/mutex.h>

#include <boost/bind/bind.hpp>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <unistd.h>
#include <typeinfo>

namespace orvlog {

namespace {

// Appends n as decimal digits, at least width of them (zero-padded).
void HeaderAppendNumber(std::string& out, unsigned long n, int width) {
    char digits[24];
    int len = 0;
    do {
        digits[len++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    while (len < width) digits[len++] = '0';
    while (len > 0) out.push_back(digits[--len]);
}

// "[YYYY-MM-DD HH:MM:SS.mmm]" of the record time in UTC; left out when the
// time cannot be broken down.
void HeaderAppendTimeSlow(std::string& out, long long timeMs) {
    std::tm tm;
    if (!LogSysInfo::GmTime(static_cast<long>(timeMs / 1000), &tm)) return;
    char buf[64];
    const int n = std::snprintf(buf, sizeof(buf), "[%04d-%02d-%02d %02d:%02d:%02d.%03d]", tm.tm_year + 1900,
                                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                                static_cast<int>(timeMs % 1000));
    if (n > 0 && n < static_cast<int>(sizeof(buf))) out.append(buf, static_cast<size_t>(n));
}

// The same text; the part up to the seconds changes once a second, so each
// thread keeps the last one and only adds the milliseconds.
void HeaderAppendTime(std::string& out, long long timeMs) {
    static thread_local long cachedSeconds = -1;
    static thread_local char cachedText[21];
    if (timeMs < 0) return HeaderAppendTimeSlow(out, timeMs);
    const long seconds = static_cast<long>(timeMs / 1000);
    if (seconds != cachedSeconds) {
        std::tm tm;
        if (!LogSysInfo::GmTime(seconds, &tm)) return;
        const int year = tm.tm_year + 1900;
        if (year < 0 || year > 9999) return HeaderAppendTimeSlow(out, timeMs);
        std::string text = "[";
        HeaderAppendNumber(text, static_cast<unsigned long>(year), 4);
        text.push_back('-');
        HeaderAppendNumber(text, static_cast<unsigned long>(tm.tm_mon + 1), 2);
        text.push_back('-');
        HeaderAppendNumber(text, static_cast<unsigned long>(tm.tm_mday), 2);
        text.push_back(' ');
        HeaderAppendNumber(text, static_cast<unsigned long>(tm.tm_hour), 2);
        text.push_back(':');
        HeaderAppendNumber(text, static_cast<unsigned long>(tm.tm_min), 2);
        text.push_back(':');
        HeaderAppendNumber(text, static_cast<unsigned long>(tm.tm_sec), 2);
        text.push_back('.');
        text.copy(cachedText, sizeof(cachedText));
        cachedSeconds = seconds;
    }
    out.append(cachedText, sizeof(cachedText));
    HeaderAppendNumber(out, static_cast<unsigned long>(timeMs % 1000), 3);
    out.push_back(']');
}

void FormatHeader(std::string& out, const LogRecord& record, bool fullHeader) {
    if (fullHeader) {
        out.append(SeverityToString(record.GetSeverity()));
        out.push_back(' ');
        HeaderAppendTime(out, record.GetTime());
    }
    out.append("[t:");
    HeaderAppendNumber(out, record.GetThreadId(), 1);
    out.push_back(']');
    out.push_back('(');
    bool any = false;
    if (record.tag_) {
        for (const std::string& part : *record.tag_) {
            out.append(part);
            out.push_back('.');
            any = true;
        }
    }
    if (any)
        out.back() = ')';
    else
        out.push_back(')');
    out.push_back(':');
}

// Created while the library loads and never destroyed: a writer drained at
// exit may still print after other statics are gone.
utils::ThreadMutex* consoleForceCreate = &GetGlobalStreamMutex();

}  // namespace

HeaderFunc DefaultFormatHeaderFunc(bool fullHeader) {
    return boost::bind(&FormatHeader, boost::placeholders::_1, boost::placeholders::_2, fullHeader);
}

// --------------------------------------------------------------- AppenderBase

struct AppenderBase::Private {
    explicit Private(const HeaderFunc& func) : severity(kAllSeverities), headerFunc(func), async(false) {}

    utils::ThreadMutex lock;
    std::atomic<std::uint32_t> severity;
    std::string header;
    HeaderFunc headerFunc;
    std::atomic<bool> async;
    internal::FailureReporter thrown;
};

AppenderBase::AppenderBase(bool fullHeader) : d_(new Private(DefaultFormatHeaderFunc(fullHeader))) {}

AppenderBase::AppenderBase(const HeaderFunc& headerFunc) : d_(new Private(headerFunc)) {}

AppenderBase::~AppenderBase() { delete d_; }

void AppenderBase::Append(const LogRecord& record) {
    const std::vector<char>& text = record.Text();
    if (text.size() < 2 || text.back() != '\0') return;
    if ((record.GetSeverity() & d_->severity.load(std::memory_order_relaxed)) == 0) return;
    utils::LockGuard<utils::ThreadMutex> guard(d_->lock);
    d_->header.clear();
    d_->headerFunc(d_->header, record);
    DoAppend(record);
}

void AppenderBase::SetSeverity(Severity severity) { d_->severity.store(severity, std::memory_order_relaxed); }

Severity AppenderBase::GetSevertiy() const { return static_cast<Severity>(d_->severity.load(std::memory_order_relaxed)); }

void AppenderBase::SetAsync(bool async) { d_->async.store(async, std::memory_order_relaxed); }

bool AppenderBase::IsAsync() const { return d_->async.load(std::memory_order_relaxed); }

const std::string& AppenderBase::Header() const { return d_->header; }

utils::ThreadMutex& AppenderBase::Mutex() const { return d_->lock; }

namespace details {

void SafeAppend(AppenderBase& appender, const LogRecord& record) {
    try {
        appender.Append(record);
    } catch (const std::exception& e) {
        appender.d_->thrown.Failed(std::string("appender ") + typeid(appender).name() +
                                   " failed, its records are dropped: " + e.what());
    } catch (...) {
        appender.d_->thrown.Failed(std::string("appender ") + typeid(appender).name() +
                                   " failed, its records are dropped: unknown exception");
    }
}

}  // namespace details

// ------------------------------------------------------------ ConsoleAppender

utils::ThreadMutex& GetGlobalStreamMutex() {
    static utils::ThreadMutex* mutex = new utils::ThreadMutex;
    return *mutex;
}

struct ConsoleAppender::Private {
    OutStreamType type;
};

ConsoleAppender::ConsoleAppender(OutStreamType type) : AppenderBase(true), d_(new Private{type}) {}

ConsoleAppender::~ConsoleAppender() { delete d_; }

void ConsoleAppender::DoAppend(const LogRecord& record) {
    std::string line = Header();
    line.append(record.Text().data(), record.MessageSize());
    line += '\n';
    WriteToConsole(d_->type, line);
}

bool WriteToConsole(ConsoleAppender::OutStreamType stream, const std::string& text) {
    FILE* out = stream == ConsoleAppender::kStdOut ? stdout : stderr;
    utils::LockGuard<utils::ThreadMutex> guard(GetGlobalStreamMutex());
    std::fflush(out);
    const int fd = ::fileno(out);
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// ------------------------------------------------------------ AndroidAppender

AndroidAppender::AndroidAppender(const std::string& tag) : AppenderBase(true), tag_(tag.empty() ? "orvlog" : tag) {}

AndroidAppender::~AndroidAppender() {}

void AndroidAppender::DoAppend(const LogRecord&) {}

}  // namespace orvlog
