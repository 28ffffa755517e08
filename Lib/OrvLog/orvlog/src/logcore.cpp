#include "logcore_impl.h"
#include "report.h"

#include <orvlog/logger.h>
#include <orvlog/replace_sinks.h>
#include <orvlog/signal_blocker.h>

#include <utils/async_task.h>

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include <cassert>
#include <cstring>

namespace orvlog {

// ---------------------------------------------------------------- FilterRule

struct FilterRule::Private {
    Severity severity;
    TagList tag;
};

FilterRule::FilterRule(Severity severity) : d_(new Private{severity, TagList()}) {}

FilterRule::FilterRule(const std::string& tag, Severity severity) : d_(new Private{severity, TagList()}) {
    if (!tag.empty()) SplitToParts(tag, &d_->tag);
}

FilterRule::FilterRule(const FilterRule& other) : d_(new Private(*other.d_)) {}

FilterRule& FilterRule::operator=(const FilterRule& other) {
    if (this != &other) {
        FilterRule copy(other);
        Swap(copy);
    }
    return *this;
}

FilterRule::~FilterRule() { delete d_; }

void FilterRule::Swap(FilterRule& other) { std::swap(d_, other.d_); }

bool FilterRule::operator==(const FilterRule& other) const { return d_->tag == other.d_->tag; }

bool FilterRule::operator<(const FilterRule& other) const { return d_->tag < other.d_->tag; }

const TagList& FilterRule::GetTag() const { return d_->tag; }

Severity FilterRule::GetSeverity() const { return d_->severity; }

// ------------------------------------------------------------------- LogSink

struct LogSink::Private {
    std::vector<AppenderPtr> immediate;
    std::vector<AppenderPtr> writer;
};

LogSink::LogSink() : d_(new Private) {}

LogSink::~LogSink() { delete d_; }

void LogSink::AddAppender(const AppenderPtr& appender) {
    if (!appender) return;
    (appender->IsAsync() ? d_->writer : d_->immediate).push_back(appender);
}

std::size_t LogSink::Count() const { return d_->immediate.size() + d_->writer.size(); }

void LogSink::Consume(const LogRecord& record, AppenderSet* deferred) const {
    for (const AppenderPtr& appender : d_->writer) {
        if (deferred)
            deferred->insert(appender);
        else
            details::SafeAppend(*appender, record);
    }
    for (const AppenderPtr& appender : d_->immediate) details::SafeAppend(*appender, record);
}

// --------------------------------------------------------------- LogCoreImpl

namespace details {
// Generation of the sink configuration: starts at 1, never 0.
std::atomic<std::uint32_t> configGeneration(1);
// Written once at program end.
std::atomic<bool> loggingIsForbidden(false);
}  // namespace details


LogCoreImpl::LogCoreImpl()
    : lostNoticeTags_(boost::make_shared<TagList>(1, "~")), lostNoticeText_("[ lost messages ]") {}

LogCoreImpl::~LogCoreImpl() {}

void LogCoreImpl::AdvanceGeneration() {
    std::uint32_t next = details::configGeneration.load(std::memory_order_relaxed) + 1;
    if (next == 0) next = 1;  // 0 is the "never collected" mark of a fresh logger
    details::configGeneration.store(next, std::memory_order_release);
}

bool LogCoreImpl::AddSinkLocked(const FilterRules& rules, const LogSinkPtr& sink) {
    if (rules.empty() || !sink || sink->Count() == 0) return false;
    if (sinks_.size() >= LogHierarchy::kMaxSinksCount) return false;
    sinks_.push_back(sink);
    hierarchy_.Add(rules, sinks_.size() - 1);
    return true;
}

void LogCoreImpl::AddSink(const FilterRules& rules, const LogSinkPtr& sink) {
    utils::UniqueLock<utils::SharedMutex> lock(lock_);
    if (AddSinkLocked(rules, sink)) AdvanceGeneration();
}

void LogCoreImpl::RemoveAllSinks() {
    std::vector<LogSinkPtr> old;
    {
        utils::UniqueLock<utils::SharedMutex> lock(lock_);
        hierarchy_.Clear();
        old.swap(sinks_);
        AdvanceGeneration();
    }
    // Appenders close their files here, outside the core lock.
}

void LogCoreImpl::ReplaceAllSinks(const std::vector<std::pair<FilterRules, LogSinkPtr>>& sinks) {
    std::vector<LogSinkPtr> old;
    {
        utils::UniqueLock<utils::SharedMutex> lock(lock_);
        hierarchy_.Clear();
        old.swap(sinks_);
        for (const auto& s : sinks) AddSinkLocked(s.first, s.second);
        AdvanceGeneration();
    }
    // The old appenders close their files here, outside the core lock.
}

std::uint32_t LogCoreImpl::CollectSinks(SinkList* out, const TagList& tag) const {
    utils::SharedLock<utils::SharedMutex> lock(lock_);
    hierarchy_.Collect(out, tag);
    return details::configGeneration.load(std::memory_order_relaxed);
}

void LogCoreImpl::PushRecord(std::uint32_t generation, const SinkList& sinks,
                             const boost::shared_ptr<LogRecord>& record) {
    utils::SharedLock<utils::SharedMutex> lock(lock_);
    // A record whose logger collected its sinks before a reconfiguration
    // goes to the sinks configured now for its tag, not nowhere.
    SinkList fresh;
    const SinkList* targets = &sinks;
    const std::uint32_t current = details::configGeneration.load(std::memory_order_relaxed);
    if (generation != current) {
        if (!record->GetTag()) return;
        hierarchy_.Collect(&fresh, *record->GetTag());
        targets = &fresh;
        generation = current;
    }
    AppenderSet deferred;
    AppenderSet* deferredPtr = writerTask_ ? &deferred : nullptr;
    const Severity severity = record->GetSeverity();
    for (const auto& entry : *targets) {
        if ((entry.second & severity) == 0 || entry.first >= sinks_.size()) continue;
        sinks_[entry.first]->Consume(*record, deferredPtr);
    }
    if (deferredPtr && !deferred.empty()) {
        TaskPtr task = boost::make_shared<TaskData>();
        task->appenders.swap(deferred);
        task->record = record;
        task->generation = generation;
        writerQueue_->ForcePush(std::move(task), TaskQueue::BackProxy(),
                                [this](TaskPtr& newest, const TaskPtr& incoming) { QueueOverflow(newest, incoming); });
    }
}

void LogCoreImpl::QueueOverflow(TaskPtr& newest, const TaskPtr& incoming) {
    if (!newest) return;  // the stop marker stays the last task
    if (incoming) newest->appenders.insert(incoming->appenders.begin(), incoming->appenders.end());
    const LogRecord& queued = *newest->record;
    if (queued.MessageSize() == lostNoticeText_.size() &&
        std::memcmp(queued.text_.data(), lostNoticeText_.data(), lostNoticeText_.size()) == 0)
        return;
    // A fresh record, not the queued one changed in place: whoever else still
    // holds the lost record keeps reading it unchanged.
    boost::shared_ptr<LogRecord> notice = boost::make_shared<LogRecord>(Error);
    notice->time_ = queued.time_;
    notice->threadId_ = queued.threadId_;
    notice->tag_ = lostNoticeTags_;
    notice->WriteData(lostNoticeText_.data(), static_cast<int>(lostNoticeText_.size()));
    notice->text_.push_back('\0');
    newest->record = notice;
}

void LogCoreImpl::ProcLoop(boost::shared_ptr<TaskQueue> queue) {
    // Tasks are taken out in batches, so the loggers meet a free queue lock
    // more often and the writer sleeps and wakes less.
    const std::size_t kWriterBatch = 64;
    std::vector<TaskPtr> batch;
    batch.reserve(kWriterBatch);
    for (;;) {
        {
            TaskQueue::Lock qlock(*queue);
            TaskPtr task;
            if (qlock.PopFront(&task, utils::tsq::UnderflowPolicy::kWait, 0) != utils::tsq::Error::kOk) continue;
            batch.push_back(std::move(task));
            while (batch.size() < kWriterBatch &&
                   qlock.PopFront(&task, utils::tsq::UnderflowPolicy::kNoWait, 0) == utils::tsq::Error::kOk)
                batch.push_back(std::move(task));
        }
        bool stop = false;
        {
            utils::SharedLock<utils::SharedMutex> lock(lock_);
            for (const TaskPtr& task : batch) {
                if (!task) {  // the stop marker is the last task ever queued
                    stop = true;
                    break;
                }
                if (task->generation != details::configGeneration.load(std::memory_order_relaxed)) continue;
                for (const AppenderPtr& appender : task->appenders) details::SafeAppend(*appender, *task->record);
            }
        }
        batch.clear();
        if (stop) return;
    }
}

void LogCoreImpl::ReleaseProc(boost::shared_ptr<utils::AsyncTaskResult>& task) {
    if (!writerTask_) return;
    {
        TaskQueue::Lock qlock(*writerQueue_);
        // A full queue grows by one for the stop marker rather than lose its
        // newest record: a stop writes out everything queued before it.
        writerQueue_->PushUnsafe(qlock.GetUniqueLock(), TaskPtr(), TaskQueue::BackProxy(),
                                 utils::tsq::OverflowPolicy::kGrow, 0, true);
    }
    writerQueue_.reset();
    task.swap(writerTask_);
    writerTask_.reset();
}

void LogCoreImpl::StartAsyncLogProc(unsigned maxQueueSize) {
    boost::shared_ptr<utils::AsyncTaskResult> old;
    {
        utils::UniqueLock<utils::SharedMutex> lock(lock_);
        ReleaseProc(old);
        if (maxQueueSize != 0) {
            boost::shared_ptr<TaskQueue> queue = boost::make_shared<TaskQueue>(maxQueueSize, true, true);
            utils::SignalBlocker blocker;
            writerTask_ = utils::InvokeAsyncTask(boost::bind(&LogCoreImpl::ProcLoop, this, queue));
            writerQueue_ = queue;
        }
    }
    if (old) old->Wait();
}

void LogCoreImpl::StopAsyncLogProc() {
    boost::shared_ptr<utils::AsyncTaskResult> old;
    {
        utils::UniqueLock<utils::SharedMutex> lock(lock_);
        ReleaseProc(old);
    }
    if (old) old->Wait();
}

bool LogCoreImpl::IsAsyncLogProcStarted() const {
    utils::SharedLock<utils::SharedMutex> lock(lock_);
    return static_cast<bool>(writerTask_);
}

// ------------------------------------------------------------------- LogCore

LogCore::Private::~Private() {}

struct LogCoreAccess {
    static LogCore* Make() { return new LogCore; }
    static LogCoreImpl& Impl(const LogCore& core) { return *static_cast<LogCoreImpl*>(core.d_); }
};

namespace {

LogCore* coreInstance = nullptr;

struct LogCoreHolder {
    LogCoreHolder() {
        assert(!coreInstance && "!coreInstance");
        coreInstance = LogCoreAccess::Make();
    }
};

// Makes the core while the library loads, before any module logs. At exit a
// running writer is drained first, so queued lines are not lost, then the
// sinks go (files are flushed and closed).
struct LogCoreInitializer {
    LogCoreInitializer() { LogCore::Get(); }
    ~LogCoreInitializer() {
        LogCore::Get().StopAsyncLogProc();
        LogCore::Get().RemoveAllSinks();
    }
} logCoreInitializer;

}  // namespace

LogCore::LogCore() : d_(new LogCoreImpl) {}

LogCore::~LogCore() { delete d_; }

LogCore& LogCore::Get() {
    static LogCoreHolder holder;
    return *coreInstance;
}

LogCoreImpl& GetLogCoreImpl() { return LogCoreAccess::Impl(LogCore::Get()); }

void LogCore::AddSink(const FilterRules& rules, const LogSinkPtr& sink) { LogCoreAccess::Impl(*this).AddSink(rules, sink); }

void LogCore::AddDefaultSink(Severity severity) {
    FilterRules rules;
    rules.insert(FilterRule(severity));
    LogSinkPtr sink = boost::make_shared<LogSink>();
    sink->AddAppender(boost::make_shared<ConsoleAppender>(ConsoleAppender::kStdErr));
    AddSink(rules, sink);
}

void LogCore::RemoveAllSinks() { LogCoreAccess::Impl(*this).RemoveAllSinks(); }
void ReplaceAllSinks(const std::vector<std::pair<FilterRules, LogSinkPtr>>& sinks) {
    LogCoreAccess::Impl(LogCore::Get()).ReplaceAllSinks(sinks);
}

std::uint32_t LogCore::CollectSinks(SinkList* out, const TagList& tag) const {
    return LogCoreAccess::Impl(*this).CollectSinks(out, tag);
}

void LogCore::PushRecord(std::uint32_t generation, const SinkList& sinks, const boost::shared_ptr<LogRecord>& record) {
    assert(record && "record");
    LogCoreAccess::Impl(*this).PushRecord(generation, sinks, record);
}

std::uint32_t LogCore::GetConfigGeneration() const {
    return details::configGeneration.load(std::memory_order_acquire);
}

void LogCore::StartAsyncLogProc(unsigned maxQueueSize) { LogCoreAccess::Impl(*this).StartAsyncLogProc(maxQueueSize); }

void LogCore::StopAsyncLogProc() { LogCoreAccess::Impl(*this).StopAsyncLogProc(); }

bool LogCore::IsAsyncLogProcStarted() const { return LogCoreAccess::Impl(*this).IsAsyncLogProcStarted(); }

// ----------------------------------------------------------- end of program

LogForbiddenGuard::~LogForbiddenGuard() {
    details::loggingIsForbidden.store(true, std::memory_order_relaxed);
    try {
        LogCore::Get().StopAsyncLogProc();
        LogCore::Get().RemoveAllSinks();
    } catch (const std::exception& e) {
        internal::ReportToStderr(std::string("stopping logging failed: ") + e.what());
    }
}

}  // namespace orvlog
