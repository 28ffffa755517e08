#include "utils/stream_socket_client.h"

#include <netdb.h>
#include <sys/socket.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "net_log.h"
#include "utils/details/scoped_logger.h"
#include "utils/socket.h"

namespace utils {

class StreamSocketClient::Private : public impl::Socket {
public:
    impl::CancelableBlockOperationPoint point;
    StreamSocketClient::AddressFilter filter;

    Error_t Connect(const std::string& host, const std::string& service, const addrinfo& hints, int timeoutMs,
                    AddressOrder order);
    Error_t Wait(impl::OperationType_t operation, int timeoutMs);
    // Repeats a non-blocking step (0 done, 1 end of stream, 3 wants to read,
    // 4 wants to write, else failed) until it finishes, waiting for the
    // socket in between.
    template <class Step>
    Error_t Retry(int timeoutMs, Step step) {
        while (true) {
            impl::OperationType_t operation;
            switch (step()) {
                case 0: return ErrNone;
                case 1: return ErrEndOfStream;
                case 3: operation = impl::OpRead; break;
                case 4: operation = impl::OpWrite; break;
                default: return ErrFailed;
            }
            Error_t wait = Wait(operation, timeoutMs);
            if (wait != ErrNone) return wait;
        }
    }
    Error_t Resolve(const std::string& host, const std::string& service, const addrinfo& hints, AddressOrder order,
                    int timeoutMs, boost::shared_ptr<AddressInfo>* addresses, std::string* errorText);
};

namespace {

AbstractCancellableClient::Error_t SscWaitToError(int wait) {
    switch (wait) {
        case impl::CancelableBlockOperationPoint::WaitReady: return AbstractCancellableClient::ErrNone;
        case impl::CancelableBlockOperationPoint::WaitCanceled: return AbstractCancellableClient::ErrCanceled;
        case impl::CancelableBlockOperationPoint::WaitTimedOut: return AbstractCancellableClient::ErrTimeout;
        default: return AbstractCancellableClient::ErrFailed;
    }
}

// A name lookup running on a thread of its own, so that the caller can stop
// waiting for it (time-out or cancellation); the thread then finishes alone
// and the last owner frees the result.
struct SscLookup {
    std::mutex mutex;
    boost::shared_ptr<AddressInfo> result;
    std::string errorText;
    int fds[2] = {-1, -1};

    ~SscLookup() {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
};

}  // namespace

AbstractCancellableClient::Error_t StreamSocketClient::Private::Resolve(const std::string& host,
                                                                        const std::string& service,
                                                                        const addrinfo& hints, AddressOrder order,
                                                                        int timeoutMs,
                                                                        boost::shared_ptr<AddressInfo>* addresses,
                                                                        std::string* errorText) {
    // Local paths and numeric hosts never wait for a resolver; a non-waiting
    // attempt (time-out 0) looks the name up in place.
    if (hints.ai_family == AF_UNIX || IsValidIpAddr(host) || timeoutMs == 0) {
        *addresses = GetAddressInfo(host, service, &hints, order, errorText);
        return ErrNone;
    }
    std::shared_ptr<SscLookup> lookup = std::make_shared<SscLookup>();
    if (::pipe2(lookup->fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        *addresses = GetAddressInfo(host, service, &hints, order, errorText);
        return ErrNone;
    }
    addrinfo hintsCopy = hints;
    try {
        std::thread([lookup, host, service, hintsCopy, order] {
            std::string text;
            boost::shared_ptr<AddressInfo> found = GetAddressInfo(host, service, &hintsCopy, order, &text);
            {
                std::lock_guard<std::mutex> lock(lookup->mutex);
                lookup->result = found;
                lookup->errorText = text;
            }
            const char done = 1;
            ssize_t n = ::write(lookup->fds[1], &done, 1);
            (void)n;
        }).detach();
    } catch (const std::exception&) {
        *addresses = GetAddressInfo(host, service, &hints, order, errorText);
        return ErrNone;
    }
    int wait = point.WaitFor(lookup->fds[0], impl::OpRead, timeoutMs);
    if (wait != impl::CancelableBlockOperationPoint::WaitReady) return SscWaitToError(wait);
    std::lock_guard<std::mutex> lock(lookup->mutex);
    *addresses = lookup->result;
    *errorText = lookup->errorText;
    return ErrNone;
}

AbstractCancellableClient::Error_t StreamSocketClient::Private::Wait(impl::OperationType_t operation,
                                                                     int timeoutMs) {
    return SscWaitToError(point.WaitFor(Descriptor(), operation, timeoutMs));
}

AbstractCancellableClient::Error_t StreamSocketClient::Private::Connect(const std::string& host,
                                                                        const std::string& service,
                                                                        const addrinfo& hints, int timeoutMs,
                                                                        AddressOrder order) {
    NET_LOG(Trace) << "<utils::StreamSocketClient::Private> Enter scope `Connect' >>> host=`" << host
                         << "', svc=`" << service << "'";
    details::ScopedLogger scope("utils::StreamSocketClient::Private", "Connect");
    std::string errorText;
    boost::shared_ptr<AddressInfo> addresses;
    Error_t resolved = Resolve(host, service, hints, order, timeoutMs, &addresses, &errorText);
    if (resolved != ErrNone) return resolved;
    if (!addresses) {
        NET_LOG(Trace) << "<utils::StreamSocketClient> Failed to resolve address '" << host
                             << "': " << errorText;
        return ErrFailed;
    }
    const addrinfo* entry = addresses->Next();
    while (entry) {
        const addrinfo* next = addresses->Next();
        if (filter && !filter(entry->ai_addr, static_cast<unsigned>(entry->ai_addrlen))) {
            NET_LOG(Debug) << "<utils::StreamSocketClient> Connect: an address of '" << host
                           << "' is refused by the client's address filter";
            entry = next;
            continue;
        }
        impl::Socket candidate;
        if (candidate.Create(entry->ai_family, entry->ai_socktype, entry->ai_protocol, true) != 0) {
            entry = next;
            continue;
        }
        int rc = candidate.Connect(entry->ai_addr, static_cast<unsigned>(entry->ai_addrlen));
        if (rc == 2) {
            int wait = point.WaitFor(candidate.Descriptor(), impl::OpConnect, timeoutMs);
            switch (wait) {
                case impl::CancelableBlockOperationPoint::WaitReady:
                    if (candidate.IsError()) rc = -1;
                    else rc = 0;
                    break;
                case impl::CancelableBlockOperationPoint::WaitTimedOut:
                    if (!next) return ErrTimeout;
                    rc = -1;
                    break;
                case impl::CancelableBlockOperationPoint::WaitCanceled: return ErrCanceled;
                default: return ErrFailed;
            }
        }
        if (rc == 0) {
            Attach(candidate.Detach(), host);
            return ErrNone;
        }
        entry = next;
    }
    return ErrFailed;
}

StreamSocketClient::StreamSocketClient() {
    impl::InitializeNetworkEnvironment();
    d_ = new Private;
}

StreamSocketClient::~StreamSocketClient() {
    delete d_;
    impl::UninitializeNetworkEnvironment();
}

AbstractCancellableClient::Error_t StreamSocketClient::Connect(const std::string& host, const std::string& service,
                                                              int timeoutMs) {
    return ConnectEx(host, service, ModeAuto, timeoutMs);
}

AbstractCancellableClient::Error_t StreamSocketClient::ConnectEx(const std::string& host,
                                                                const std::string& service, ConnectionMode mode,
                                                                int timeoutMs) {
    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    AddressOrder order = OrderAsResolved;
    if (!IsValidIpAddr(host)) {
        switch (mode) {
            case ModeIp4: hints.ai_family = AF_INET; break;
            case ModeIp6: hints.ai_family = AF_INET6; break;
            case ModeIp4Ip6: order = OrderIPv4First; break;
            case ModeIp6Ip4: order = OrderIPv6First; break;
            default: break;
        }
    }
    return d_->Connect(host, service, hints, timeoutMs, order);
}

AbstractCancellableClient::Error_t StreamSocketClient::Adopt(int fd, const std::string& host) {
    sockaddr_storage peer;
    socklen_t length = sizeof peer;
    if (fd < 0 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        (d_->filter && !d_->filter(reinterpret_cast<const sockaddr*>(&peer), static_cast<unsigned>(length)))) {
        if (fd >= 0) ::close(fd);
        return ErrFailed;
    }
    d_->Attach(fd, host);
    return ErrNone;
}

AbstractCancellableClient::Error_t StreamSocketClient::ConnectLocal(const std::string& path, int timeoutMs) {
    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_UNIX;
    hints.ai_socktype = SOCK_STREAM;
    return d_->Connect(path, std::string(), hints, timeoutMs, OrderAsResolved);
}

bool StreamSocketClient::SetTcpKeepAlive(int idleSec, int intervalSec, int count) {
    const int fd = d_->Descriptor();
    const int on = 1;
    return fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) == 0 &&
           ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSec, sizeof(idleSec)) == 0 &&
           ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSec, sizeof(intervalSec)) == 0 &&
           ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof(count)) == 0;
}

bool StreamSocketClient::PeerUid(unsigned* uid) const {
    const int fd = d_->Descriptor();
    ucred cred {};
    socklen_t size = sizeof(cred);
    sockaddr_storage local {};
    socklen_t localSize = sizeof(local);
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
        local.ss_family != AF_UNIX || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 ||
        size != sizeof(cred))
        return false;
    *uid = cred.uid;
    return true;
}

AbstractCancellableClient::Error_t StreamSocketClient::InitiateSecureSession(const char* serverName, int timeoutMs,
                                                                            unsigned flags,
                                                                            const OpensslCaSettings* ownCa) {
    NET_LOG(Trace) << "<utils::StreamSocketClient> Enter scope `InitiateSecureSession' >>> socket="
                         << d_->Descriptor() << ", timeout=" << timeoutMs << ", flags=" << flags;
    details::ScopedLogger scope("utils::StreamSocketClient", "InitiateSecureSession");
    if (d_->InitializeSecureData(serverName, (flags & kTlsNoVerify) == 0, ownCa) != 0) return ErrFailed;
    NET_LOG(Trace) << "<utils::StreamSocketClient> Enter scope `InitiateSecureSession::SecureConnect' >>> socket="
                         << d_->Descriptor();
    details::ScopedLogger connectScope("utils::StreamSocketClient", "InitiateSecureSession::SecureConnect");
    return d_->Retry(timeoutMs, [&] { return d_->SecureConnect(); });
}

AbstractCancellableClient::Error_t StreamSocketClient::InitiateSecureSession(int timeoutMs) {
    return InitiateSecureSession(nullptr, timeoutMs, 0);
}

bool StreamSocketClient::PeerCertificateSha256(std::string* digest) const {
    return d_->PeerCertificateSha256(digest);
}

AbstractCancellableClient::Error_t StreamSocketClient::Recv(void* buffer, size_t size, size_t* received,
                                                           int timeoutMs) {
    size_t local = 0;
    if (!received) received = &local;
    *received = 0;
    return d_->Retry(timeoutMs, [&] { return d_->Recv(buffer, size, received); });
}

AbstractCancellableClient::Error_t StreamSocketClient::Send(const void* buffer, size_t size, size_t* sent,
                                                           int timeoutMs) {
    size_t local = 0;
    if (!sent) sent = &local;
    *sent = 0;
    return d_->Retry(timeoutMs, [&] { return d_->Send(buffer, size, sent); });
}

AbstractCancellableClient::Error_t StreamSocketClient::Sleep(int ms) {
    int rc = d_->point.Sleep(ms);
    if (rc == impl::CancelableBlockOperationPoint::WaitReady) return ErrNone;
    if (rc == impl::CancelableBlockOperationPoint::WaitCanceled) return ErrCanceled;
    return ErrFailed;
}

AbstractCancellableClient::Error_t StreamSocketClient::Close() {
    d_->Close();
    return ErrNone;
}

void StreamSocketClient::SetAddressFilter(const AddressFilter& filter) { d_->filter = filter; }

void StreamSocketClient::Reset() {
    std::unique_ptr<Private> fresh(new Private);
    fresh->filter = d_->filter;
    delete d_;
    d_ = fresh.release();
}

AbstractCancellableClient::Error_t StreamSocketClient::Cancel() {
    return d_->point.Cancel() ? ErrNone : ErrFailed;
}

}  // namespace utils
