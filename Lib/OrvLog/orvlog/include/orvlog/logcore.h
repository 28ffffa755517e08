// The log core: the process-wide switchboard between loggers and appenders.
//
// Sinks (groups of appenders) are registered with sets of filter rules over
// dotted logger-name prefixes; each registration or removal moves the
// configuration generation, and loggers refresh their cached sink list at
// their next statement. Every operation may be called from any thread.
// Immediate appenders run in the pushing thread under the shared core lock,
// so a reconfiguration waits for appends in progress. Appenders must not log
// from inside Append. Reconfiguring is ReplaceAllSinks (replace_sinks.h).
#pragma once

#include <orvlog/logrecord.h>
#include <orvlog/severity.h>

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace orvlog {

class AppenderBase;

// A logger-name prefix and the severities accepted for it. Rules compare by
// their tag parts only, so a set holds at most one rule per tag (the first
// one inserted).
class FilterRule {
public:
    // A root rule: applies to every logger.
    explicit FilterRule(Severity severity);
    // The tag is split at '.'; an empty tag gives a root rule.
    FilterRule(const std::string& tag, Severity severity);
    FilterRule(const FilterRule& other);
    FilterRule& operator=(const FilterRule& other);
    ~FilterRule();

    void Swap(FilterRule& other);
    bool operator==(const FilterRule& other) const;
    bool operator<(const FilterRule& other) const;

    const TagList& GetTag() const;
    Severity GetSeverity() const;

private:
    struct Private;
    Private* d_;
};

typedef std::set<FilterRule> FilterRules;

typedef boost::shared_ptr<AppenderBase> AppenderPtr;
typedef std::set<AppenderPtr> AppenderSet;

// A group of appenders. An appender marked asynchronous when it is added is
// served by the background writer while one runs. Configure a sink before
// handing it to the core; the core only reads it afterwards.
class LogSink {
public:
    LogSink();
    ~LogSink();
    LogSink(const LogSink&) = delete;
    LogSink& operator=(const LogSink&) = delete;

    // A null appender is ignored.
    void AddAppender(const AppenderPtr& appender);
    std::size_t Count() const;
    // Writer appenders go into *deferred when it is given, else are appended
    // now; immediate appenders are appended now. An appender that throws does
    // not stop the others, nor reach the caller.
    void Consume(const LogRecord& record, AppenderSet* deferred) const;

private:
    struct Private;
    Private* d_;
};

typedef boost::shared_ptr<LogSink> LogSinkPtr;

// (sink index, accepted severities) for one logger, ascending by index.
typedef std::vector<std::pair<unsigned long, Severity>> SinkList;

class LogCore {
public:
    class Private {
    public:
        virtual ~Private();
    };

    // The one core of the process (created while the library loads).
    static LogCore& Get();

    // Ignored when rules are empty, sink is null or empty, or 32 sinks exist.
    void AddSink(const FilterRules& rules, const LogSinkPtr& sink);
    // A console sink on standard error for every logger.
    void AddDefaultSink(Severity severity);
    void RemoveAllSinks();

    // Fills out with the sinks for the logger's name parts; returns the
    // generation the list belongs to.
    std::uint32_t CollectSinks(SinkList* out, const TagList& tag) const;
    // A stale generation sends the record to the sinks configured now.
    void PushRecord(std::uint32_t generation, const SinkList& sinks,
                    const boost::shared_ptr<LogRecord>& record);
    std::uint32_t GetConfigGeneration() const;

    // Background writer. Start stops a running writer first; a capacity of 0
    // only stops. Stop returns once everything queued before it is written;
    // the core forgets the writer before waiting for it.
    void StartAsyncLogProc(unsigned maxQueueSize);
    void StopAsyncLogProc();
    bool IsAsyncLogProcStarted() const;

private:
    LogCore();
    ~LogCore();
    LogCore(const LogCore&) = delete;
    LogCore& operator=(const LogCore&) = delete;
    friend struct LogCoreAccess;

    Private* d_;
};

}  // namespace orvlog
