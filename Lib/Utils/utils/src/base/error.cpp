#include "utils/error.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>

namespace utils {

Error::Error(const std::string& message) : Error(errno, message) {}
Error::Error(const char* message) : Error(errno, message) {}
Error::Error(int savedErrno, const std::string& message)
    : std::runtime_error(message), errno_(savedErrno) {}
Error::Error(int savedErrno, const char* message)
    : std::runtime_error(message), errno_(savedErrno) {}
Error::~Error() = default;

ResourceError::~ResourceError() = default;

std::string StrError() { return StrError(errno); }

std::string StrError(int err) {
    // strerror_r: strerror may share one buffer between threads. The GNU form
    // may return a static text instead of filling buf.
    char buf[256];
    return strerror_r(err, buf, sizeof(buf));
}

std::string GAIStrError(int code) { return gai_strerror(code); }

std::string SockStrError() { return StrError(); }

}  // namespace utils
