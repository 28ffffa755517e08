// An HTTP-FLV viewer's end of a connection (or of a pipe carrying bare FLV):
// reads what the descriptor has without blocking, takes off the answer's
// head and the chunked coding, and hands each whole FLV tag to Tag().
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <kvtest/kvtest.h>

namespace bench {

class FlvReader {
public:
    virtual ~FlvReader() = default;

    int fd = -1;
    bool failed = false;
    std::string status;  // the HTTP answer's status line

    // Connects to 127.0.0.1:port and sends the request; the answer is read
    // by Read(). With `from` (a loopback address, "127.0.1.7") the
    // connection comes from there: viewers from addresses of their own are
    // clients of their own, each with its own share of the server's limits.
    bool Connect(int port, const std::string& request, const char* from = nullptr) {
        fd = from ? ConnectFrom(port, from) : kvtest::ConnectLoopback(port);
        if (fd < 0) return false;
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) return false;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        return true;
    }

    static int ConnectFrom(int port, const char* from) {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        if (s < 0 || ::inet_pton(AF_INET, from, &a.sin_addr) != 1 ||
            ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) != 0) {
            if (s >= 0) ::close(s);
            return -1;
        }
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) != 0) {
            ::close(s);
            return -1;
        }
        return s;
    }

    // Reads bare FLV (no HTTP answer around it) from `from`, made
    // non-blocking.
    void Attach(int from) {
        fd = from;
        headDone = true;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }

    // Reads what there is; false when the stream ended or failed.
    bool Read() {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof(buf));
            if (n == 0) return false;
            if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            in.append(buf, size_t(n));
            if (!headDone) {
                const size_t end = in.find("\r\n\r\n");
                if (end == std::string::npos) continue;
                status = in.substr(0, in.find("\r\n"));
                if (status.find(" 200") == std::string::npos) {
                    failed = true;
                    return false;
                }
                std::string head = in.substr(0, end);
                std::transform(head.begin(), head.end(), head.begin(), ::tolower);
                chunked = head.find("transfer-encoding: chunked") != std::string::npos;
                headDone = true;
                in.erase(0, end + 4);
            }
            if (!chunked) {
                body += in;
                in.clear();
            } else {
                for (;;) {
                    if (chunkLeft == 0) {
                        const size_t eol = in.find("\r\n");
                        if (eol == std::string::npos) break;
                        if (eol == 0) {  // the CRLF after a chunk
                            in.erase(0, 2);
                            continue;
                        }
                        chunkLeft = std::strtoul(in.c_str(), nullptr, 16);
                        in.erase(0, eol + 2);
                        if (chunkLeft == 0) return false;
                    }
                    const size_t take = std::min(chunkLeft, in.size());
                    if (take == 0) break;
                    body.append(in, 0, take);
                    in.erase(0, take);
                    chunkLeft -= take;
                }
            }
            ParseFlv();
            if (failed) return false;
        }
    }

protected:
    // One whole tag: its type (8 audio, 9 video, 18 script), time (ms) and
    // data.
    virtual void Tag(uint8_t type, int64_t ts, const char* data, size_t size) = 0;

private:
    void ParseFlv() {
        size_t pos = 0;
        if (!flvHeader) {
            if (body.size() < 13) return;
            if (body.compare(0, 3, "FLV") != 0) {
                failed = true;
                return;
            }
            flvHeader = true;
            pos = 13;
        }
        while (body.size() - pos >= 11) {
            const auto* p = reinterpret_cast<const uint8_t*>(body.data() + pos);
            const size_t size = (size_t(p[1]) << 16) | (size_t(p[2]) << 8) | p[3];
            const int64_t ts = (int64_t(p[7]) << 24) | (int64_t(p[4]) << 16) | (int64_t(p[5]) << 8) | p[6];
            if (body.size() - pos < 11 + size + 4) break;
            Tag(p[0] & 0x1f, ts, body.data() + pos + 11, size);
            pos += 11 + size + 4;
        }
        body.erase(0, pos);
    }

    std::string in;
    bool headDone = false, chunked = false, flvHeader = false;
    size_t chunkLeft = 0;
    std::string body;  // de-chunked FLV bytes not yet parsed
};

// Reads every reader for `seconds`, waiting at most `pollMs` at a time, or
// until `until` (checked every 100 ms) says so. A reader whose stream ended
// or failed is closed and marked failed.
template <class Reader>
void PumpReaders(std::vector<Reader>& readers, double seconds, int pollMs, const std::function<bool()>& until) {
    using Clock = std::chrono::steady_clock;
    const auto since = [](Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); };
    std::vector<pollfd> fds(readers.size());
    const auto start = Clock::now();
    auto lastCheck = start;
    while (since(start) < seconds) {
        for (size_t i = 0; i < readers.size(); ++i) fds[i] = pollfd{readers[i].fd, POLLIN, 0};
        ::poll(fds.data(), fds.size(), pollMs);
        for (size_t i = 0; i < readers.size(); ++i) {
            Reader& r = readers[i];
            if (r.fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            if (!r.Read()) {
                ::close(r.fd);
                r.fd = -1;
                r.failed = true;
            }
        }
        if (until && since(lastCheck) >= 0.1) {
            lastCheck = Clock::now();
            if (until()) return;
        }
    }
}

}  // namespace bench
