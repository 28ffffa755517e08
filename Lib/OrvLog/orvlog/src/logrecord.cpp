#include <orvlog/logrecord.h>

#include <cassert>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

namespace orvlog {

namespace {
const char* const kSeverityNames[] = {"T", "D", "I", "W", "E", "F", "U"};
}  // namespace

const char* SeverityToString(Severity severity) {
    const std::uint32_t bits = static_cast<std::uint32_t>(severity);
    if (bits == 0) return kSeverityNames[6];
    const int lowest = __builtin_ctz(bits);
    return kSeverityNames[lowest < 6 ? lowest : 6];
}

long long GetLocalTimeInMs() {
    timeval tv;
    if (::gettimeofday(&tv, nullptr) != 0) return 0;
    return static_cast<long long>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

namespace {

// A system call per record would cost more than the rest of the stamp, so
// each thread keeps its id; a forked child's thread has a new one.
thread_local unsigned int cachedThreadId = 0;

void ForgetThreadIdInChild() { cachedThreadId = 0; }

struct ThreadIdForkHandler {
    ThreadIdForkHandler() { ::pthread_atfork(nullptr, nullptr, &ForgetThreadIdInChild); }
} threadIdForkHandler;

}  // namespace

unsigned int GetThisThreadId() {
    if (cachedThreadId == 0) cachedThreadId = static_cast<unsigned int>(::syscall(SYS_gettid));
    return cachedThreadId;
}

LogSysInfo::GetTimeFunc LogSysInfo::getTimeFunc_ = &GetLocalTimeInMs;
LogSysInfo::GetThreadIdFunc LogSysInfo::getThreadIdFunc_ = &GetThisThreadId;

LogSysInfo::GetTimeFunc LogSysInfo::SetGetTimeFunc(GetTimeFunc func) {
    GetTimeFunc previous = getTimeFunc_;
    if (func) getTimeFunc_ = func;
    return previous;
}

LogSysInfo::GetThreadIdFunc LogSysInfo::SetGetThreadIdFunc(GetThreadIdFunc func) {
    GetThreadIdFunc previous = getThreadIdFunc_;
    if (func) getThreadIdFunc_ = func;
    return previous;
}

bool LogSysInfo::LocalTime(long seconds, std::tm* out) {
    const time_t t = static_cast<time_t>(seconds);
    return ::localtime_r(&t, out) != nullptr;
}

bool LogSysInfo::GmTime(long seconds, std::tm* out) {
    const time_t t = static_cast<time_t>(seconds);
    return ::gmtime_r(&t, out) != nullptr;
}

LogRecord::LogRecord(Severity severity)
    : severity_(severity), time_(LogSysInfo::getTimeFunc_()), threadId_(LogSysInfo::getThreadIdFunc_()) {
    text_.reserve(32);
}

LogRecord::~LogRecord() {}

void LogRecord::WriteData(const char* data, int size) {
    if (size <= 0) return;
    text_.insert(text_.end(), data, data + size);
}

void LogRecord::Resize(std::size_t n) { text_.resize(n); }

const TagListPtr& LogRecord::GetTag() const {
    assert(tag_ && "tag_");
    return tag_;
}

}  // namespace orvlog
