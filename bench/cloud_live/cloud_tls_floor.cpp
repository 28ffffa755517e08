// The least a TLS sender of live video pays for N viewers, as the floor of
// the cloud row: N TLS connections to 127.0.0.1:<port> (OpenSSL's defaults,
// as the server's link to the relay uses them), then at <fps> one write of
// <frame bytes> to every connection, each encrypted on its own, as TLS
// makes every viewer's bytes apart. One thread, non-blocking sockets, one
// poll set; a connection that cannot take a frame keeps the rest for the
// next pass, so nothing is dropped. SSL_write cuts each write into records
// of up to 16 KB, as the server's writes are.
//
//   cloud_tls_floor <port> <ca file> <viewers> <frame bytes> <fps> <seconds>
//
// Once every connection is up it prints "ready", then after <seconds> of
// sending: "sent <bytes> cpu <seconds> cipher <name> left <bytes>", the CPU
// (user + system) of the sending window alone. Exits non-zero when a
// connection could not be made or failed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Link {
    int fd = -1;
    SSL* ssl = nullptr;
    bool up = false;
    size_t pending = 0;  // bytes of the frames still to write
    size_t offset = 0;   // into the frame being written
};

double CpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// Writes what the link owes as far as the socket takes it; false on a
// failure of the connection.
bool Drain(Link& l, const std::string& frame) {
    while (l.pending > 0) {
        ERR_clear_error();
        const size_t left = frame.size() - l.offset;
        const int n = SSL_write(l.ssl, frame.data() + l.offset, int(left));
        if (n <= 0) {
            const int e = SSL_get_error(l.ssl, n);
            return e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ;
        }
        l.offset += size_t(n);
        l.pending -= size_t(n);
        if (l.offset == frame.size()) l.offset = 0;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: cloud_tls_floor <port> <ca file> <viewers> <frame bytes> <fps> <seconds>\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int viewers = std::atoi(argv[3]);
    const size_t frameBytes = size_t(std::atoll(argv[4]));
    const int fps = std::atoi(argv[5]);
    const int seconds = std::atoi(argv[6]);
    if (port <= 0 || viewers <= 0 || frameBytes == 0 || fps <= 0 || seconds <= 0) {
        std::fprintf(stderr, "cloud_tls_floor: every number must be above 0\n");
        return 2;
    }
    ::signal(SIGPIPE, SIG_IGN);
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx || SSL_CTX_load_verify_locations(ctx, argv[2], nullptr) != 1) {
        std::fprintf(stderr, "cloud_tls_floor: cannot load the CA file %s\n", argv[2]);
        return 1;
    }
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);

    std::vector<Link> links(static_cast<size_t>(viewers));
    for (auto& l : links) {
        l.fd = Connect(port);
        if (l.fd < 0) {
            std::fprintf(stderr, "cloud_tls_floor: cannot connect to 127.0.0.1:%d\n", port);
            return 1;
        }
        l.ssl = SSL_new(ctx);
        SSL_set_fd(l.ssl, l.fd);
        SSL_set_connect_state(l.ssl);
        SSL_set_tlsext_host_name(l.ssl, "localhost");
    }
    std::vector<pollfd> fds(links.size());
    const auto handshakeEnd = Clock::now() + std::chrono::seconds(30);
    for (size_t up = 0; up < links.size();) {
        if (Clock::now() > handshakeEnd) {
            std::fprintf(stderr, "cloud_tls_floor: %zu of %d handshakes done in 30 s\n", up, viewers);
            return 1;
        }
        for (size_t i = 0; i < links.size(); ++i) {
            fds[i] = {links[i].up ? -1 : links[i].fd, POLLIN | POLLOUT, 0};
        }
        ::poll(fds.data(), fds.size(), 50);
        for (auto& l : links) {
            if (l.up) continue;
            ERR_clear_error();
            const int r = SSL_do_handshake(l.ssl);
            if (r == 1) {
                l.up = true;
                ++up;
                continue;
            }
            const int e = SSL_get_error(l.ssl, r);
            if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
                char why[256] = "";
                ERR_error_string_n(ERR_peek_last_error(), why, sizeof(why));
                std::fprintf(stderr, "cloud_tls_floor: TLS handshake failed: %s\n", why);
                return 1;
            }
        }
    }
    std::printf("ready\n");
    std::fflush(stdout);

    const std::string frame(frameBytes, '\x5a');
    const auto interval = std::chrono::microseconds(1000000 / fps);
    const double cpu0 = CpuSeconds();
    const auto start = Clock::now(), end = start + std::chrono::seconds(seconds);
    auto next = start;
    unsigned long long sent = 0;
    while (Clock::now() < end) {
        const auto now = Clock::now();
        if (now >= next) {
            for (auto& l : links) {
                l.pending += frameBytes;
                sent += frameBytes;
            }
            next += interval;
        }
        bool blocked = false;
        for (size_t i = 0; i < links.size(); ++i) {
            if (!Drain(links[i], frame)) {
                std::fprintf(stderr, "cloud_tls_floor: a connection failed while sending\n");
                return 1;
            }
            fds[i] = {links[i].pending > 0 ? links[i].fd : -1, POLLOUT, 0};
            blocked |= links[i].pending > 0;
        }
        // Asleep until the next frame is due (to the microsecond: a wait
        // rounded down to milliseconds would spin through the rest), or
        // until a blocked connection takes more.
        const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(next - Clock::now()).count();
        if (wait <= 0) continue;
        const timespec ts{time_t(wait / 1000000000), long(wait % 1000000000)};
        ::ppoll(blocked ? fds.data() : nullptr, blocked ? fds.size() : 0, &ts, nullptr);
    }
    const double cpu = CpuSeconds() - cpu0;
    unsigned long long left = 0;
    for (const auto& l : links) left += l.pending;
    std::printf("sent %llu cpu %.3f cipher %s left %llu\n", sent - left, cpu, SSL_get_cipher_name(links[0].ssl), left);
    for (auto& l : links) {
        SSL_free(l.ssl);
        ::close(l.fd);
    }
    SSL_CTX_free(ctx);
    return 0;
}
