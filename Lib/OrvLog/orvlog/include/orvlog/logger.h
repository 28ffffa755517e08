// Loggers, the logging statement and the per-module logger accessors.
//
// A module declares its accessor once in a header and defines it in one
// source file (both at global scope):
//     ORV_LOG_DECLARE_LOGGER(utils);          // orvlog::Logger& orv_log_logger__utils();
//     ORV_LOG_DEFINE_LOGGER(utils)            // logger "utils"; "utils_lua" gives utils.lua
//     ORV_LOG_DEFINE_NAMED_LOGGER(kdsp_autoconf, "kdsp.autoconf")   // name taken as written
// and logs with a statement macro:
//     ORV_LOG_INFO(utils) << "<utils::File> " << "Open(\"" << path << "\")";
// Nothing after the macro is evaluated unless a sink wants the severity.
//
// ORV_LOG(tag, severity) takes any severity mask; ORV_LOG_WITH takes an
// accessor function and an enabled flag. Any thread may log at any time;
// accessors create their logger once, under std::call_once. Appenders that
// fail report on standard error; logging never throws into the caller
// (except what the streamed operands themselves throw).
#pragma once

#include <orvlog/details/logstreambuf.h>
#include <orvlog/logrecord.h>
#include <orvlog/logstream.h>
#include <orvlog/severity.h>

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

namespace orvlog {

// Cuts name at every '.', dropping empty pieces: "..a...b." gives {a, b}.
template <class Container>
void SplitToParts(const std::string& name, Container* out) {
    std::string::size_type start = 0;
    while (start <= name.size()) {
        std::string::size_type dot = name.find('.', start);
        if (dot == std::string::npos) dot = name.size();
        if (dot > start) out->push_back(name.substr(start, dot - start));
        start = dot + 1;
    }
}

namespace details {

// What every statement reads, without a lock: the core's configuration
// generation (never 0), the end-of-program switch, and per logger the
// generation its cache belongs to and the union of its sinks' severities.
// A stale read only delays or repeats a cache refresh.
extern std::atomic<std::uint32_t> configGeneration;
extern std::atomic<bool> loggingIsForbidden;

struct LoggerState {
    std::atomic<std::uint32_t> generation{0};
    std::atomic<std::uint32_t> accepted{0};
};

}  // namespace details

// The dotted names of the loggers this process defines: every accessor's
// logger is named here while its library loads, before the logger itself is
// made on first use, and every Logger constructed directly when it is made.
// A library loaded later (a module) adds its names when it loads.
void RegisterLoggerName(const char* name, bool dotsFromUnderscores);
std::set<std::string> KnownLoggerNames();
// True when a filter rule for this dotted tag applies to some known logger:
// the tag's parts begin the name parts of one of them. The empty tag (the
// root) applies to all.
bool IsKnownLoggerTag(const std::string& tag);

namespace details {
struct LoggerNameRegistrar {
    LoggerNameRegistrar(const char* name, bool dotsFromUnderscores) { RegisterLoggerName(name, dotsFromUnderscores); }
};
}  // namespace details

// True once a LogForbiddenGuard has ended; there is no way back.
inline bool IsLoggingForbidden() { return details::loggingIsForbidden.load(std::memory_order_relaxed); }

// A named logger with a cached view of the sinks that apply to it. Any thread
// may call HasSink and PushRecord; the cache is refreshed lazily when the
// core's configuration generation moves.
class Logger {
public:
    // With dotsFromUnderscores every '_' of name becomes '.'; null is "".
    Logger(const char* name, bool dotsFromUnderscores);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    bool HasSink(Severity severity) const {
        if (state_->generation.load(std::memory_order_acquire) !=
            details::configGeneration.load(std::memory_order_relaxed))
            UpdateCache();
        return (state_->accepted.load(std::memory_order_relaxed) & severity) != 0;
    }
    // Hands a finished record to the sinks (appends the terminating NUL).
    void PushRecord(const boost::shared_ptr<LogRecord>& record);
    const TagListPtr& GetTag() const;

private:
    void UpdateCache() const;

    // The private implementation; its hot part is visible for HasSink.
    details::LoggerState* state_;
};

// The object behind one logging statement. It opens a record only when
// logging is allowed and the logger has a sink for the severity; the accessor
// is not even called otherwise.
class LoggerHelper {
public:
    template <class Accessor>
    LoggerHelper(Severity severity, bool enabled, Accessor accessor) : logger_(0) {
        if (enabled && !IsLoggingForbidden()) {
            Logger& logger = accessor();
            if (logger.HasSink(severity)) Open(logger, severity);
        }
    }
    // Releases the record; it does not push.
    ~LoggerHelper() {}
    LoggerHelper(const LoggerHelper&) = delete;
    LoggerHelper& operator=(const LoggerHelper&) = delete;

    bool IsOpen() const { return logger_ != 0; }
    LogRecord* Record() const { return record_.get(); }
    // Pushes the record to the held logger and lets go of the logger.
    void Push();

private:
    void Open(Logger& logger, Severity severity);

    Logger* logger_;
    boost::shared_ptr<LogRecord> record_;
};

// Held by main for the whole run: its end forbids further logging, stops the
// background writer once its queue is written, then removes all sinks.
class LogForbiddenGuard {
public:
    LogForbiddenGuard() {}
    ~LogForbiddenGuard();
    LogForbiddenGuard(const LogForbiddenGuard&) = delete;
    LogForbiddenGuard& operator=(const LogForbiddenGuard&) = delete;
};

namespace details {

// The stream of one statement; its end flushes the pending characters into
// the record. Each thread reuses one stream (a statement inside an operand of
// another gets a fresh one), so a statement does not pay for building an
// ostream.
class StatementStream {
public:
    explicit StatementStream(const LoggerHelper& helper);
    ~StatementStream();
    StatementStream(const StatementStream&) = delete;
    StatementStream& operator=(const StatementStream&) = delete;
    LogStream& Stream() { return *stream_; }

private:
    struct Own;
    LogStream* stream_;
    Own* own_;  // null while the thread's reusable stream is used
};

}  // namespace details
}  // namespace orvlog

// Declares the accessor of a module's logger: orvlog::Logger& orv_log_logger__<tag>().
#define ORV_LOG_DECLARE_LOGGER(tag) ::orvlog::Logger& orv_log_logger__##tag()

// Defines the accessor (and its companion orv_log_logger__<tag>Init) in one
// source file of the module. The logger is never destroyed: a thread still
// ending while the process exits (one handed to the joiner, a timer's) may
// log after the static destructors have run.
#define ORV_LOG_DEFINE_LOGGER_EX(tag, name, dotsFromUnderscores)                               \
    namespace {                                                                                \
    const ::orvlog::details::LoggerNameRegistrar orv_log_logger__##tag##Name((name), (dotsFromUnderscores)); \
    ::std::once_flag orv_log_logger__##tag##Once;                                              \
    ::std::atomic<::orvlog::Logger*> orv_log_logger__##tag##Instance{nullptr};                 \
    void orv_log_logger__##tag##Init() {                                                       \
        static ::orvlog::Logger* logger = new ::orvlog::Logger((name), (dotsFromUnderscores));  \
        orv_log_logger__##tag##Instance.store(logger, ::std::memory_order_release);            \
    }                                                                                          \
    }                                                                                          \
    ::orvlog::Logger& orv_log_logger__##tag() {                                                \
        ::orvlog::Logger* logger = orv_log_logger__##tag##Instance.load(::std::memory_order_acquire); \
        if (logger) return *logger;                                                            \
        ::std::call_once(orv_log_logger__##tag##Once, &orv_log_logger__##tag##Init);           \
        return *orv_log_logger__##tag##Instance.load(::std::memory_order_acquire);             \
    }

// Logger named after the tag, '_' turned into '.'.
#define ORV_LOG_DEFINE_LOGGER(tag) ORV_LOG_DEFINE_LOGGER_EX(tag, #tag, true)
// Logger whose dotted name is given as written.
#define ORV_LOG_DEFINE_NAMED_LOGGER(tag, name) ORV_LOG_DEFINE_LOGGER_EX(tag, name, false)

// A statement through any accessor of type orvlog::Logger& (*)(); the
// streamed operands are evaluated only when the record is wanted.
#define ORV_LOG_WITH(accessor, severity, enabled)                                              \
    for (::orvlog::LoggerHelper orv_log_helper_((severity), (enabled), &accessor);             \
         orv_log_helper_.IsOpen(); orv_log_helper_.Push())                                     \
    ::orvlog::details::StatementStream(orv_log_helper_).Stream()

#define ORV_LOG(tag, severity) ORV_LOG_WITH(orv_log_logger__##tag, severity, true)
#define ORV_LOG_TRACE(tag) ORV_LOG(tag, ::orvlog::Trace)
#define ORV_LOG_DEBUG(tag) ORV_LOG(tag, ::orvlog::Debug)
#define ORV_LOG_INFO(tag) ORV_LOG(tag, ::orvlog::Info)
#define ORV_LOG_WARNING(tag) ORV_LOG(tag, ::orvlog::Warning)
#define ORV_LOG_ERROR(tag) ORV_LOG(tag, ::orvlog::Error)
#define ORV_LOG_FATAL(tag) ORV_LOG(tag, ::orvlog::Fatal)

namespace orvlog {
// "<part> operation: " before a line below the information level, nothing
// before one at that level or above: the lines an administrator reads say
// what they are about in their own words, and the names of the code's
// parts stay with the debug lines.
// An empty part gives "operation: ".
inline std::string PartAndOperation(Severity severity, const std::string& part, const char* operation) {
    if (severity >= Info) return std::string();
    return (part.empty() ? std::string() : "<" + part + "> ") + operation + ": ";
}
}  // namespace orvlog
