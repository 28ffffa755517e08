#include "logcore_impl.h"
#include "report.h"

#include <orvlog/logger.h>

#include <boost/make_shared.hpp>
#include <utils/secret_text.h>

#include <algorithm>
#include <cassert>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace orvlog {

class LoggerImpl : public details::LoggerState {
public:
    explicit LoggerImpl(const char* name, bool dotsFromUnderscores)
        : core(&GetLogCoreImpl()) {
        std::string text = name ? name : "";
        if (dotsFromUnderscores) std::replace(text.begin(), text.end(), '_', '.');
        boost::shared_ptr<TagList> parts(new TagList);
        SplitToParts(text, parts.get());
        tags = parts;
    }

    void UpdateCache() {
        utils::UniqueLock<utils::SharedMutex> lock(mutex);
        if (generation.load(std::memory_order_relaxed) == details::configGeneration.load(std::memory_order_acquire))
            return;
        const std::uint32_t collected = core->CollectSinks(&cache, *tags);
        std::uint32_t mask = 0;
        for (const auto& entry : cache) mask |= entry.second;
        accepted.store(mask, std::memory_order_relaxed);
        generation.store(collected, std::memory_order_release);
    }

    LogCoreImpl* core;
    TagListPtr tags;
    SinkList cache;
    utils::SharedMutex mutex;
};

namespace {
LoggerImpl* LoggerImplOf(details::LoggerState* state) { return static_cast<LoggerImpl*>(state); }
}  // namespace

namespace {
struct LoggerNames {
    std::mutex mutex;
    std::set<std::string> names;
};
// Never destroyed: a library that unloads late may still name its loggers.
LoggerNames& Names() {
    static LoggerNames* names = new LoggerNames;
    return *names;
}
}  // namespace

void RegisterLoggerName(const char* name, bool dotsFromUnderscores) {
    std::string text = name ? name : "";
    if (dotsFromUnderscores) std::replace(text.begin(), text.end(), '_', '.');
    TagList parts;
    SplitToParts(text, &parts);
    std::string dotted;
    for (const std::string& part : parts) dotted += (dotted.empty() ? "" : ".") + part;
    LoggerNames& n = Names();
    std::lock_guard<std::mutex> g(n.mutex);
    n.names.insert(dotted);
}

std::set<std::string> KnownLoggerNames() {
    LoggerNames& n = Names();
    std::lock_guard<std::mutex> g(n.mutex);
    return n.names;
}

bool IsKnownLoggerTag(const std::string& tag) {
    TagList wanted;
    SplitToParts(tag, &wanted);
    if (wanted.empty()) return true;
    for (const std::string& name : KnownLoggerNames()) {
        TagList parts;
        SplitToParts(name, &parts);
        if (parts.size() >= wanted.size() && std::equal(wanted.begin(), wanted.end(), parts.begin())) return true;
    }
    return false;
}

Logger::Logger(const char* name, bool dotsFromUnderscores) : state_(new LoggerImpl(name, dotsFromUnderscores)) {
    RegisterLoggerName(name, dotsFromUnderscores);
}

Logger::~Logger() { delete LoggerImplOf(state_); }

void Logger::UpdateCache() const { LoggerImplOf(state_)->UpdateCache(); }

namespace {
// What goes into a line may come from a client (a command's uid, a request
// target): it cannot start a line of its own, and a credential in a URL
// (its password, a query argument) never reaches the log.
void MakeSafe(std::vector<char>& text) {
    bool unsafe = false;
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '?' || c == '&' || c == ';' || c == '@')
            unsafe = true;
    if (!unsafe) return;
    const std::string safe = utils::EscapeControlChars(
        utils::MaskQuerySecrets(utils::MaskUrlPasswordsInText(std::string(text.begin(), text.end()), "*password*")));
    text.assign(safe.begin(), safe.end());
}
}  // namespace

void Logger::PushRecord(const boost::shared_ptr<LogRecord>& record) {
    assert(record && "record");
    LoggerImpl* d = LoggerImplOf(state_);
    record->tag_ = d->tags;
    MakeSafe(record->text_);
    record->text_.push_back('\0');
    utils::SharedLock<utils::SharedMutex> lock(d->mutex);
    d->core->PushRecord(d->generation.load(std::memory_order_relaxed), d->cache, record);
}

const TagListPtr& Logger::GetTag() const { return LoggerImplOf(state_)->tags; }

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
