#include "utils/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "../ext/ulog.h"
#include "utils/details/scoped_logger.h"
#include "utils/openssl_utils.h"

namespace utils {
namespace impl {

namespace {
const char kSockTag[] = "utils::TcpClient";

int SockMapSslClass(int cls) {
    switch (cls) {
    case SSL_ERROR_NONE: return kSocketDone;
    case SSL_ERROR_WANT_READ: return kSocketWantRead;
    case SSL_ERROR_WANT_WRITE: return kSocketWantWrite;
    case SSL_ERROR_ZERO_RETURN: return kSocketClosed;
    default: return kSocketFailed;
    }
}

int SockClampSize(size_t size) { return size > 0x7fffffff ? 0x7fffffff : static_cast<int>(size); }

// Client contexts are shared: the CA settings are fixed at start-up, so one
// verifying and one non-verifying context serve every socket, and each
// handshake is spared building a context and loading the CA store again.
// A shared context is never changed after it was set up; OpenSSL allows
// SSL_new on it from any thread. Returns a new reference, or null.
SSL_CTX* SockSharedContext(bool verify) {
    static std::mutex lock;
    static SSL_CTX* contexts[2] = {nullptr, nullptr};
    std::lock_guard<std::mutex> g(lock);
    SSL_CTX*& slot = contexts[verify ? 1 : 0];
    if (!slot) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
        if (!ctx) {
            ULOG(Error, "utils::TcpClient") << "failed to create OpenSSL context!\n" << GetErrorStackStr(-1, true);
            return nullptr;
        }
        if (verify && !ConfigureOpensslCaVerification(ctx)) {
            SSL_CTX_free(ctx);
            return nullptr;
        }
        slot = ctx;
    }
    SSL_CTX_up_ref(slot);
    return slot;
}
}  // namespace

Socket::Socket() : send_(&Socket::PlainSend), recv_(&Socket::PlainRecv), peek_(&Socket::PlainPeek) {}

Socket::~Socket() {
    FreeSecureData();
    FreeSocketData();
}

int Socket::Create(int family, int type, int protocol, bool nonBlocking) {
    FreeSecureData();
    FreeSocketData();
    // Close-on-exec so that children started by other threads never keep a
    // connection open.
    fd_ = ::socket(family, type | SOCK_CLOEXEC, protocol);
    if (fd_ < 0) {
        fd_ = -1;
        return -1;
    }
    if (nonBlocking) {
        int flags = ::fcntl(fd_, F_GETFL, 0);
        if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) < 0) return -1;
    }
    ULOG(Trace, "utils::TcpClient") << "Socket::Create(): socket=" << fd_;
    return 0;
}

int Socket::Connect(const sockaddr* address, unsigned length) {
    int rc;
    do {
        rc = ::connect(fd_, address, length);
    } while (rc < 0 && errno == EINTR);
    if (rc == 0) return kSocketDone;
    return errno == EINPROGRESS ? kSocketInProgress : kSocketFailed;
}

bool Socket::IsError() const {
    int err = 0;
    socklen_t len = sizeof(err);
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return true;
    return err != 0;
}

int Socket::Close() {
    FreeSecureData();
    FreeSocketData();
    return 0;
}

void Socket::Attach(int descriptor, const std::string& host) {
    FreeSecureData();
    FreeSocketData();
    fd_ = descriptor;
    host_ = host;
}

int Socket::Detach() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

bool Socket::FreeSocketData() {
    if (fd_ < 0) return true;
    int fd = fd_;
    fd_ = -1;
    ULOG(Trace, "utils::TcpClient") << "Socket::Close(): socket=" << fd;
    return ::close(fd) == 0;
}

int Socket::PlainSend(void* data, size_t size, size_t* sent) {
    for (;;) {
        ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
        if (n > 0) {
            if (sent) *sent = static_cast<size_t>(n);
            return kSocketDone;
        }
        if (n == 0) return kSocketClosed;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return kSocketWantWrite;
        return kSocketFailed;
    }
}

static int SockPlainRecv(int fd, void* buffer, size_t size, size_t* received, int flags) {
    for (;;) {
        ssize_t n = ::recv(fd, buffer, size, flags);
        if (n > 0) {
            if (received) *received = static_cast<size_t>(n);
            return kSocketDone;
        }
        if (n == 0) return kSocketClosed;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return kSocketWantRead;
        return kSocketFailed;
    }
}

int Socket::PlainRecv(void* buffer, size_t size, size_t* received) {
    return SockPlainRecv(fd_, buffer, size, received, 0);
}

int Socket::PlainPeek(void* buffer, size_t size, size_t* received) {
    return SockPlainRecv(fd_, buffer, size, received, MSG_PEEK);
}

int Socket::SecureSend(void* data, size_t size, size_t* sent) {
    int n;
    do {
        errno = 0;
        n = SSL_write(ssl_, data, SockClampSize(size));
        if (n > 0) {
            if (sent) *sent = static_cast<size_t>(n);
            return kSocketDone;
        }
    } while (errno == EINTR);
    return ConvertSslError(n);
}

int Socket::SecureRecv(void* buffer, size_t size, size_t* received) {
    int n;
    do {
        errno = 0;
        n = SSL_read(ssl_, buffer, SockClampSize(size));
        if (n > 0) {
            if (received) *received = static_cast<size_t>(n);
            return kSocketDone;
        }
    } while (errno == EINTR);
    return ConvertSslError(n);
}

int Socket::SecurePeek(void* buffer, size_t size, size_t* received) {
    int n;
    do {
        errno = 0;
        n = SSL_peek(ssl_, buffer, SockClampSize(size));
        if (n > 0) {
            if (received) *received = static_cast<size_t>(n);
            return kSocketDone;
        }
    } while (errno == EINTR);
    return ConvertSslError(n);
}

int Socket::ConvertSslError(int ret) {
    int cls = SSL_get_error(ssl_, ret);
    ERR_clear_error();
    return SockMapSslClass(cls);
}

int Socket::InitializeSecureData(const char* host, bool verify, const OpensslCaSettings* ownCa) {
    details::ScopedLogger scope(kSockTag, "Socket::InitializeSecureData");
    scope.Enter();
    FreeSecureData();
    if (host) host_ = host;
    scope.Trace("Create new SSL context");
    verify_ = verify;
    if (verify_ && ownCa) {
        // Settings of this session alone: a context of its own, never shared.
        ctx_ = SSL_CTX_new(TLS_client_method());
        if (!ctx_) {
            ULOG(Error, "utils::TcpClient") << "failed to create OpenSSL context!\n" << GetErrorStackStr(-1, true);
            return -1;
        }
        if (!ConfigureOpensslCaVerification(ctx_, *ownCa)) {
            FreeSecureData();
            return -1;
        }
    } else {
        ctx_ = SockSharedContext(verify_);
    }
    if (!ctx_) return -1;  // the reason has been logged
    scope.Trace("Create new SSL handle");
    ssl_ = SSL_new(ctx_);
    if (!ssl_) {
        scope.Trace("Failed to create SSL handle");
        FreeSecureData();
        return -1;
    }
    // SNI carries names only; an address literal is not sent as server name.
    if (host && *host) {
        unsigned char ipbuf[16];
        if (inet_pton(AF_INET, host, ipbuf) != 1 && inet_pton(AF_INET6, host, ipbuf) != 1)
            SSL_set_tlsext_host_name(ssl_, host);
    }
    scope.Trace("Create set descriptor to SSL handle");
    if (SSL_set_fd(ssl_, fd_) != 1) {
        scope.Trace("Failed to set descriptor to SSL handle");
        FreeSecureData();
        return -1;
    }
    send_ = &Socket::SecureSend;
    recv_ = &Socket::SecureRecv;
    peek_ = &Socket::SecurePeek;
    return 0;
}

int Socket::SecureConnect() {
    if (!ssl_) return kSocketFailed;
    for (;;) {
        errno = 0;
        int ret = SSL_connect(ssl_);
        int cls = SSL_get_error(ssl_, ret);
        ERR_clear_error();
        if (cls == SSL_ERROR_NONE) {
            if (!verify_) return kSocketDone;
            return VerifyOpensslServerCertHostname(ssl_, host_.c_str()) ? kSocketDone : kSocketFailed;
        }
        int rc = SockMapSslClass(cls);
        if (errno == EINTR) continue;
        return rc;
    }
}

bool Socket::PeerCertificateSha256(std::string* digest) const {
    if (!ssl_ || !digest) return false;
    X509* cert = SSL_get1_peer_certificate(ssl_);
    if (!cert) return false;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    const bool ok = X509_digest(cert, EVP_sha256(), md, &size) == 1;
    X509_free(cert);
    if (ok) digest->assign(reinterpret_cast<const char*>(md), size);
    return ok;
}

int Socket::FreeSecureData() {
    if (!ssl_ && !ctx_) {
        send_ = &Socket::PlainSend;
        recv_ = &Socket::PlainRecv;
        peek_ = &Socket::PlainPeek;
        return 0;
    }
    details::ScopedLogger scope(kSockTag, "Socket::FreeSecureData");
    if (ssl_) {
        scope.Enter(" Shutdown and free");
        // Only after a finished handshake; a close notify never blocks here
        // because the descriptor may be non-blocking, and SIGPIPE is off for
        // the whole write path (MSG_NOSIGNAL is not available to OpenSSL).
        if (SSL_is_init_finished(ssl_)) SSL_shutdown(ssl_);
        ERR_clear_error();
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
    if (ctx_) {
        scope.Trace(" Free context");
        SSL_CTX_free(ctx_);
        ctx_ = nullptr;
    }
    send_ = &Socket::PlainSend;
    recv_ = &Socket::PlainRecv;
    peek_ = &Socket::PlainPeek;
    return 0;
}

bool CheckWouldBlock(int rc) { return rc < 0 && (errno == EAGAIN || errno == EWOULDBLOCK); }

bool InitializeNetworkEnvironment() { return true; }
void UninitializeNetworkEnvironment() {}

}  // namespace impl

uint16_t NetworkToHost16(uint16_t v) { return ntohs(v); }
uint32_t NetworkToHost32(uint32_t v) { return ntohl(v); }
uint16_t HostToNetwork16(uint16_t v) { return htons(v); }
uint32_t HostToNetwork32(uint32_t v) { return htonl(v); }

}  // namespace utils
