// The kernel's own tcp_info, which has the count of bytes acknowledged; the C
// library's does not, and its header cannot go in one unit with this one.
#include "tcp_progress.h"

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstddef>

namespace http_backend {

bool TcpProgress(int fd, std::uint64_t* acked, std::uint64_t* unacked) {
    struct tcp_info info {};
    socklen_t length = sizeof(info);
    if (fd < 0 || ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return false;
    if (length < offsetof(struct tcp_info, tcpi_bytes_acked) + sizeof(info.tcpi_bytes_acked)) return false;
    int queued = 0;
    if (::ioctl(fd, SIOCOUTQ, &queued) != 0 || queued < 0) return false;
    *acked = info.tcpi_bytes_acked;
    *unacked = static_cast<std::uint64_t>(queued);
    return true;
}

}  // namespace http_backend
