// The utility library's logger ("utils") and the statement helpers its classes
// log with. The accessor may be called from any thread (created once).
//
//   UTILS_LOG_TRACE("utils::File") << "Open(\"" << path << "\"): fd=" << fd;
//   UTILS_LOG_ERROR(tag) << "Read(): failed: " << UTILS_LOG_ARG(size);
//
// give "<utils::File> Open(...)" and "<tag> Read(): failed: size=`42'".
#pragma once

#include <iosfwd>
#include <ostream>

#include <orvlog/logger.h>

ORV_LOG_DECLARE_LOGGER(utils);

#define UTILS_LOG(severity, cls) ORV_LOG(utils, ::orvlog::severity) << "<" << (cls) << "> "
#define UTILS_LOG_TRACE(cls) UTILS_LOG(Trace, cls)
#define UTILS_LOG_DEBUG(cls) UTILS_LOG(Debug, cls)
#define UTILS_LOG_INFO(cls) UTILS_LOG(Info, cls)
#define UTILS_LOG_WARNING(cls) UTILS_LOG(Warning, cls)
#define UTILS_LOG_ERROR(cls) UTILS_LOG(Error, cls)
#define UTILS_LOG_FATAL(cls) UTILS_LOG(Fatal, cls)

// name=`value' for log messages.
#define UTILS_LOG_ARG(x) ::utils::LogArg(#x, (x))

namespace utils {

template <class T>
struct LogArgT {
    const char* name;
    const T& value;
};

template <class T>
LogArgT<T> LogArg(const char* name, const T& value) {
    return LogArgT<T>{name, value};
}

template <class T>
std::ostream& operator<<(std::ostream& os, const LogArgT<T>& arg) {
    return os << arg.name << "=`" << arg.value << "'";
}

// Console logging for the whole process: one sink with a console appender on
// the given standard stream (std::cout or std::cerr; any other stream changes
// nothing) taking debug and above from every logger. os must not be null.
void InstallLogger(std::ostream* os);
// Removes every sink: the process logs nothing afterwards.
void InstallLogger();

}  // namespace utils
