#include "utils/multicast_udp_client.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "net_log.h"
#include "utils/details/scoped_logger.h"

namespace utils {

struct MulticastUdpClient::Private {
    ~Private() { Close(); }
    void Close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int fd = -1;
    impl::CancelableBlockOperationPoint point;
};

MulticastUdpClient::MulticastUdpClient() : d_(new Private) {}

MulticastUdpClient::~MulticastUdpClient() = default;

AbstractCancellableClient::Error_t MulticastUdpClient::Connect(const std::string& host, const std::string& service,
                                                                int) {
    d_->Close();
    details::ScopedLogger scope("utils::multicast_udp_client", "Connect");
    scope.Enter("host=`" + host + "', svc=`" + service + "'");
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        scope.Trace("Failed to create UDP socket!");
        return ErrFailed;
    }
    auto fail = [&](const std::string& text) {
        scope.Trace(text);
        ::close(fd);
        return ErrFailed;
    };
    const int on = 1, off = 0;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0)
        return fail("Failed to set socket option: SO_REUSEADDR!");
    // Only the groups joined on this socket, not every group of the host.
    if (::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof(off)) != 0)
        return fail("Failed to set socket option: IP_MULTICAST_ALL!");
    unsigned long port = 0;
    bool digits = !service.empty() && service.size() <= 5;
    for (char c : service) digits = digits && c >= '0' && c <= '9';
    if (digits) port = std::stoul(service);
    if (!digits || port > 65535) return fail("Failed to convert port: " + service);
    sockaddr_in address;
    std::memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (host == "*") {
        address.sin_addr.s_addr = htonl(INADDR_ANY);
    } else if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        return fail("Failed to bind() socket!");
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return fail("Failed to bind() socket!");
    d_->fd = fd;
    return ErrNone;
}

int MulticastUdpClient::AddMembership(const std::string& group, const std::string& interfaceAddress) {
    ip_mreq request;
    std::memset(&request, 0, sizeof(request));
    if (d_->fd < 0 || ::inet_pton(AF_INET, group.c_str(), &request.imr_multiaddr) != 1 ||
        ::inet_pton(AF_INET, interfaceAddress.c_str(), &request.imr_interface) != 1)
        return -1;
    return ::setsockopt(d_->fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof(request)) == 0 ? 0 : -1;
}

AbstractCancellableClient::Error_t MulticastUdpClient::Sleep(int ms) {
    switch (d_->point.Sleep(ms)) {
        case impl::CancelableBlockOperationPoint::WaitTimedOut:
        case impl::CancelableBlockOperationPoint::WaitReady: return ErrNone;
        case impl::CancelableBlockOperationPoint::WaitCanceled: return ErrCanceled;
        default: return ErrFailed;
    }
}

AbstractCancellableClient::Error_t MulticastUdpClient::Close() {
    d_->Close();
    return ErrNone;
}

void MulticastUdpClient::Reset() { d_.reset(new Private); }

AbstractCancellableClient::Error_t MulticastUdpClient::Cancel() { return d_->point.Cancel() ? ErrNone : ErrFailed; }

AbstractCancellableClient::Error_t MulticastUdpClient::Recv(void* buffer, size_t size, size_t* received,
                                                             int timeoutMs) {
    return RecvFrom(buffer, size, received, nullptr, timeoutMs);
}

AbstractCancellableClient::Error_t MulticastUdpClient::RecvFrom(void* buffer, size_t size, size_t* received,
                                                                 std::string* sender, int timeoutMs) {
    size_t local = 0;
    if (!received) received = &local;
    *received = 0;
    if (d_->fd < 0) return ErrFailed;
    while (true) {
        sockaddr_in from;
        socklen_t fromLength = sizeof(from);
        const ssize_t n = ::recvfrom(d_->fd, buffer, size, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n >= 0) {
            *received = static_cast<size_t>(n);
            if (sender) {
                char text[INET_ADDRSTRLEN] = {};
                ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text));
                *sender = text;
            }
            return ErrNone;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return ErrFailed;
        switch (d_->point.WaitFor(d_->fd, impl::OpRead, timeoutMs)) {
            case impl::CancelableBlockOperationPoint::WaitReady: break;
            case impl::CancelableBlockOperationPoint::WaitCanceled: return ErrCanceled;
            case impl::CancelableBlockOperationPoint::WaitTimedOut: return ErrTimeout;
            default: return ErrFailed;
        }
    }
}

AbstractCancellableClient::Error_t MulticastUdpClient::Send(const void*, size_t, size_t* sent, int) {
    if (sent) *sent = 0;
    return ErrFailed;
}

}  // namespace utils
