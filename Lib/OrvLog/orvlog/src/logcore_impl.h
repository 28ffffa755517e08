// The private side of the log core, shared by the core's sources and the
// loggers. Lock order: logger lock, core lock, queue lock, appender lock.
#pragma once

#include "loghierarchy.h"

#include <orvlog/appender.h>
#include <orvlog/logcore.h>

#include <utils/mutex.h>
#include <utils/threadsafe_queue.h>

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace utils {
class AsyncTaskResult;
}

namespace orvlog {

class LogCoreImpl : public LogCore::Private {
public:
    // One record on its way to the writer appenders that it reaches.
    struct TaskData {
        AppenderSet appenders;
        boost::shared_ptr<LogRecord> record;
        std::uint32_t generation;
    };
    typedef boost::shared_ptr<TaskData> TaskPtr;  // null: stop marker
    typedef utils::tsq::ThreadsafeQueue<TaskPtr, std::deque<TaskPtr>> TaskQueue;

    LogCoreImpl();
    ~LogCoreImpl() override;

    void AddSink(const FilterRules& rules, const LogSinkPtr& sink);
    void RemoveAllSinks();
    void ReplaceAllSinks(const std::vector<std::pair<FilterRules, LogSinkPtr>>& sinks);
    std::uint32_t CollectSinks(SinkList* out, const TagList& tag) const;
    void PushRecord(std::uint32_t generation, const SinkList& sinks, const boost::shared_ptr<LogRecord>& record);

    void StartAsyncLogProc(unsigned maxQueueSize);
    void StopAsyncLogProc();
    bool IsAsyncLogProcStarted() const;


private:
    void AdvanceGeneration();
    // AddSink's check and addition, core lock held exclusively; false when
    // the sink was skipped (empty rules or sink, or the list full).
    bool AddSinkLocked(const FilterRules& rules, const LogSinkPtr& sink);
    // Sends the stop marker and hands the writer to the caller; the core
    // counts as having no writer from then on. Core lock held exclusively.
    void ReleaseProc(boost::shared_ptr<utils::AsyncTaskResult>& task);
    void ProcLoop(boost::shared_ptr<TaskQueue> queue);
    void QueueOverflow(TaskPtr& newest, const TaskPtr& incoming);

    mutable utils::SharedMutex lock_;
    LogHierarchy hierarchy_;
    std::vector<LogSinkPtr> sinks_;
    boost::shared_ptr<utils::AsyncTaskResult> writerTask_;
    boost::shared_ptr<TaskQueue> writerQueue_;
    TagListPtr lostNoticeTags_;
    const std::string lostNoticeText_;
};

// The core's private part, for the loggers.
LogCoreImpl& GetLogCoreImpl();

}  // namespace orvlog
