#include "report.h"

#include <orvlog/udpappender.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace orvlog {

UdpSender::UdpSender() : socket_(-1) {}

UdpSender::~UdpSender() { Close(); }

bool UdpSender::Create(const char* host, unsigned short port) {
    Close();
    if (!host || !*host || port == 0) return false;
    const in_addr_t address = ::inet_addr(host);
    if (address == INADDR_NONE || address == htonl(INADDR_ANY)) return false;
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (s < 0) return false;
    sockaddr_in target;
    std::memset(&target, 0, sizeof(target));
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = address;
    if (::connect(s, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) != 0) {
        const int err = errno;
        ::close(s);
        errno = err;
        return false;
    }
    socket_ = s;
    return true;
}

bool UdpSender::Send(const char** parts, std::size_t* sizes, unsigned short count) {
    if (socket_ < 0 || count > 4) return false;
    iovec iov[4];
    int used = 0;
    for (unsigned short i = 0; i < count; ++i) {
        if (sizes[i] == 0) continue;
        iov[used].iov_base = const_cast<char*>(parts[i]);
        iov[used].iov_len = sizes[i];
        ++used;
    }
    msghdr message;
    std::memset(&message, 0, sizeof(message));
    message.msg_iov = iov;
    message.msg_iovlen = static_cast<size_t>(used);
    return ::sendmsg(socket_, &message, 0) != -1;
}

void UdpSender::Close() {
    if (socket_ >= 0) {
        ::close(socket_);
        socket_ = -1;
    }
}

struct UdpAppender::Private {
    std::string host;
    unsigned short port;
    UdpSender sender;
    // A UDP send succeeds even when the peer is gone (the refusal shows on the
    // next one), so a success proves nothing: report once per appender.
    internal::FailureReporter reporter;

    std::string Target() const { return host + ":" + std::to_string(port); }
};

UdpAppender::UdpAppender(const std::string& host, unsigned short port)
    : AppenderBase(true), d_(new Private{host, port, {}, {}}) {}

UdpAppender::UdpAppender(const char* host, unsigned short port) : UdpAppender(std::string(host), port) {}

UdpAppender::~UdpAppender() { delete d_; }

void UdpAppender::DoAppend(const LogRecord& record) {
    Private& d = *d_;
    if (!d.sender.IsOpen()) {
        errno = 0;
        if (!d.sender.Create(d.host.c_str(), d.port)) {
            // An empty host or port 0 means "not configured": stay quiet.
            if (!d.host.empty() && d.port != 0)
                d.reporter.Failed("cannot send log lines to UDP " + d.Target() + ": " +
                                  (errno ? internal::ErrnoText(errno) : std::string("not a numeric IPv4 address")));
            return;
        }
    }
    const std::string& header = Header();
    const char* parts[3] = {header.data(), record.Text().data(), "\n"};
    std::size_t sizes[3] = {header.size(), record.MessageSize(), 1};
    errno = 0;
    if (!d.sender.Send(parts, sizes, 3)) {
        d.reporter.Failed("cannot send log lines to UDP " + d.Target() + ": " + internal::ErrnoText(errno) +
                          "; lines are dropped while it fails");
        d.sender.Close();
    }
}

}  // namespace orvlog
