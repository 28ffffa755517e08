#include "report.h"

#include <utils/error.h>

#include <cerrno>
#include <unistd.h>

namespace orvlog {
namespace internal {

void ReportToStderr(const std::string& text) {
    const int savedErrno = errno;
    std::string line = "orvlog: " + text + "\n";
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // nowhere left to complain to
        p += n;
        left -= static_cast<size_t>(n);
    }
    errno = savedErrno;
}

std::string ErrnoText(int err) { return utils::StrError(err); }

}  // namespace internal
}  // namespace orvlog
