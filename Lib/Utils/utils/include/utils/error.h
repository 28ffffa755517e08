// Exceptions of the utility library and the texts of system error codes.
// Everything here may be used from any thread.
#pragma once

#include <stdexcept>
#include <string>

namespace utils {

// A runtime error that also keeps the errno current when it was made, so a
// handler far from the failing call can still tell why it failed.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message);
    explicit Error(const char* message);
    ~Error() override;

    // The errno of the thread that made this exception, at that moment.
    int Errno() const noexcept { return errno_; }

private:
    // errno is read before the message is copied: the copy may allocate.
    Error(int savedErrno, const std::string& message);
    Error(int savedErrno, const char* message);

    int errno_;
};

// A system resource (such as a thread) could not be obtained.
class ResourceError : public Error {
public:
    using Error::Error;
    ~ResourceError() override;
};

// Text of the current errno.
std::string StrError();
// Text of an errno value saved earlier.
std::string StrError(int err);
// Text of an address-lookup (getaddrinfo) error code.
std::string GAIStrError(int code);
// Text of the current errno after a socket call (sockets report through errno here).
std::string SockStrError();

}  // namespace utils
