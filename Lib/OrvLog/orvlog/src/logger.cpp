#include "logcore_impl.h"
#include "report.h"

#include <orvlog/logger.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cassert>

namespace orvlog {

class LoggerImpl {
public:
    explicit LoggerImpl(const char* name, bool dotsFromUnderscores)
        : core(&GetLogCoreImpl()), coreGeneration(&core->Generation()), generation(0),
          accepted(0) {
        std::string text = name ? name : "";
        if (dotsFromUnderscores) std::replace(text.begin(), text.end(), '_', '.');
        boost::shared_ptr<TagList> parts(new TagList);
        SplitToParts(text, parts.get());
        tags = parts;
    }

    void UpdateCache() {
        utils::UniqueLock<utils::SharedMutex> lock(mutex);
        if (generation.load(std::memory_order_relaxed) == coreGeneration->load(std::memory_order_acquire))
            return;
        const std::uint32_t collected = core->CollectSinks(&cache, *tags);
        std::uint32_t mask = 0;
        for (const auto& entry : cache) mask |= entry.second;
        accepted.store(mask, std::memory_order_relaxed);
        generation.store(collected, std::memory_order_release);
    }

    LogCoreImpl* core;
    const std::atomic<std::uint32_t>* coreGeneration;
    // Read without the lock by HasSink: a stale read only delays or repeats a refresh.
    std::atomic<std::uint32_t> generation;
    TagListPtr tags;
    std::atomic<std::uint32_t> accepted;
    SinkList cache;
    utils::SharedMutex mutex;
};

Logger::Logger(const char* name, bool dotsFromUnderscores) : impl_(new LoggerImpl(name, dotsFromUnderscores)) {}

Logger::~Logger() { delete impl_; }

bool Logger::HasSink(Severity severity) const {
    LoggerImpl* d = impl_;
    if (d->generation.load(std::memory_order_acquire) != d->coreGeneration->load(std::memory_order_relaxed))
        d->UpdateCache();
    return (d->accepted.load(std::memory_order_relaxed) & severity) != 0;
}

void Logger::PushRecord(const boost::shared_ptr<LogRecord>& record) {
    assert(record && "record");
    record->tag_ = impl_->tags;
    record->text_.push_back('\0');
    utils::SharedLock<utils::SharedMutex> lock(impl_->mutex);
    impl_->core->PushRecord(impl_->generation.load(std::memory_order_relaxed), impl_->cache, record);
}

const TagListPtr& Logger::GetTag() const { return impl_->tags; }

namespace {
internal::FailureReporter& LoggerHelperReporter() {
    static internal::FailureReporter reporter;
    return reporter;
}
}  // namespace

void LoggerHelper::Open(Logger& logger, Severity severity) {
    try {
        record_ = boost::make_shared<LogRecord>(severity);
        logger_ = &logger;
    } catch (const std::exception& e) {
        LoggerHelperReporter().Failed(std::string("cannot make a log record: ") + e.what());
    }
}

void LoggerHelper::Push() {
    Logger* logger = logger_;
    logger_ = 0;
    try {
        logger->PushRecord(record_);
    } catch (const std::exception& e) {
        LoggerHelperReporter().Failed(std::string("a log record was lost: ") + e.what());
    } catch (...) {
        LoggerHelperReporter().Failed("a log record was lost: unknown exception");
    }
}

}  // namespace orvlog
