// One log message and the process-wide hooks that stamp it.
// A record is written only by the thread that builds it until it is pushed;
// after the push it is shared read-only (by boost::shared_ptr) between the
// core, the background writer's queue and the appenders.
#pragma once

#include <orvlog/severity.h>

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

namespace orvlog {

// Name parts of a logger ("utils.net" -> {"utils", "net"}).
typedef std::vector<std::string> TagList;
typedef boost::shared_ptr<const TagList> TagListPtr;

class LogRecord {
public:
    // Stamps the record with the time hook and the thread-id hook.
    explicit LogRecord(Severity severity);
    ~LogRecord();
    LogRecord(const LogRecord&) = delete;
    LogRecord& operator=(const LogRecord&) = delete;

    // Appends size bytes; a size of zero or below appends nothing.
    void WriteData(const char* data, int size);
    // Makes the text exactly n bytes long (zero-filled when it grows).
    void Resize(std::size_t n);
    // The name parts of the logger that pushed the record; set by the push.
    const TagListPtr& GetTag() const;

    Severity GetSeverity() const { return severity_; }
    long long GetTime() const { return time_; }
    unsigned int GetThreadId() const { return threadId_; }
    // The text; a pushed record's text ends with one NUL after the message.
    const std::vector<char>& Text() const { return text_; }
    // The message without the terminating NUL of a pushed record.
    std::size_t MessageSize() const {
        return (!text_.empty() && text_.back() == '\0') ? text_.size() - 1 : text_.size();
    }

    Severity severity_;
    long long time_;          // milliseconds since 1970-01-01 UTC
    unsigned int threadId_;
    std::vector<char> text_;
    TagListPtr tag_;
};

// Hooks for the record stamps. They are plain pointers: set them once,
// before logging starts.
struct LogSysInfo {
    typedef long long (*GetTimeFunc)();
    typedef unsigned int (*GetThreadIdFunc)();

    static GetTimeFunc getTimeFunc_;
    static GetThreadIdFunc getThreadIdFunc_;

    // Install a hook and return the previous one; null installs nothing.
    static GetTimeFunc SetGetTimeFunc(GetTimeFunc func);
    static GetThreadIdFunc SetGetThreadIdFunc(GetThreadIdFunc func);

    // localtime_r / gmtime_r of the seconds; true when out was filled.
    static bool LocalTime(long seconds, std::tm* out);
    static bool GmTime(long seconds, std::tm* out);
};

// Wall-clock milliseconds since 1970 (UTC); 0 when gettimeofday fails.
long long GetLocalTimeInMs();
// The kernel's id of the calling thread.
unsigned int GetThisThreadId();

}  // namespace orvlog
