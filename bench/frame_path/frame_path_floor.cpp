// The least a recorder does for each camera, as the frame path's floor: it
// asks each RTSP/TCP camera for its stream (DESCRIBE, SETUP of the first
// track over the interleaved channels, PLAY), then only moves bytes: what a
// camera's connection brings is written as it is to the camera's file and
// sent to the camera's viewer, in one thread on one epoll set, with no
// parsing at all. With --udp the track is asked for over UDP instead: the
// datagrams that come to its RTP port, read in batches, are written with
// the interleaved framing ('$', channel 0, length) that a TCP camera's
// bytes have, one write to the file and one send to the viewer a batch.
//
//   frame_path_floor [--udp] <viewer port> <folder> <rtsp://...> ...
//
// Camera i's viewer is the i-th connection made to 127.0.0.1:<viewer port>,
// made (in the cameras' order) before any camera is asked; its file is
// <folder>/camI.rtp. It runs until every camera has closed, or a signal
// ends it; it exits non-zero when a camera could not be asked.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Camera {
    int rtsp = -1, file = -1, viewer = -1;
    int rtp = -1, rtcp = -1;  // over UDP: the track's ports
};

int Fail(const std::string& what) {
    std::fprintf(stderr, "frame_path_floor: %s: %s\n", what.c_str(), errno ? std::strerror(errno) : "");
    return -1;
}

int ConnectTcp(const std::string& host, int port) {
    addrinfo hints{}, *found = nullptr;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) return -1;
    int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
        ::close(fd);
        fd = -1;
    }
    ::freeaddrinfo(found);
    return fd;
}

bool SendAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

bool WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// A header's value in an RTSP answer's head ("" when it has none).
std::string Header(const std::string& head, const std::string& name) {
    for (size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
        const size_t begin = at + 2;
        if (head.size() - begin < name.size() + 1 ||
            strncasecmp(head.c_str() + begin, name.c_str(), name.size()) != 0 || head[begin + name.size()] != ':')
            continue;
        size_t v = begin + name.size() + 1;
        while (v < head.size() && head[v] == ' ') ++v;
        return head.substr(v, head.find("\r\n", v) - v);
    }
    return std::string();
}

// One request and its answer on a blocking connection: the answer's head
// and body; what came after the answer stays in `rest`. False unless 200.
bool Ask(int fd, const std::string& request, std::string& rest, std::string* head, std::string* body) {
    if (!SendAll(fd, request.data(), request.size())) return false;
    char buf[4096];
    size_t end;
    while ((end = rest.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
        if (n <= 0) return false;
        rest.append(buf, size_t(n));
    }
    *head = rest.substr(0, end + 2);
    rest.erase(0, end + 4);
    const size_t length = size_t(std::strtoul(Header(*head, "Content-Length").c_str(), nullptr, 10));
    while (rest.size() < length) {
        const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
        if (n <= 0) return false;
        rest.append(buf, size_t(n));
    }
    body->assign(rest, 0, length);
    rest.erase(0, length);
    return head->compare(0, 12, "RTSP/1.0 200") == 0;
}

// Two UDP sockets on 127.0.0.1 at an even port and the one after it, for
// a track's RTP and RTCP; false when none could be had.
bool BindUdpPair(Camera* c) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        const int rtp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        if (rtp < 0 || ::bind(rtp, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
            ::getsockname(rtp, reinterpret_cast<sockaddr*>(&a), &len) != 0 || (ntohs(a.sin_port) & 1) != 0) {
            if (rtp >= 0) ::close(rtp);
            continue;
        }
        const int rtcp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        a.sin_port = htons(uint16_t(ntohs(a.sin_port) + 1));
        if (rtcp < 0 || ::bind(rtcp, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
            ::close(rtp);
            if (rtcp >= 0) ::close(rtcp);
            continue;
        }
        // A key frame comes as a burst of datagrams: room for several.
        const int room = 8 << 20;
        if (::setsockopt(rtp, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof(room)) != 0)
            ::setsockopt(rtp, SOL_SOCKET, SO_RCVBUF, &room, sizeof(room));
        c->rtp = rtp;
        c->rtcp = rtcp;
        return true;
    }
    return false;
}

int LocalPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    return ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0 ? ntohs(a.sin_port) : 0;
}

// Asks the camera at url for its first track over TCP (over UDP to c's
// ports when they are open); the bytes that came after the PLAY's answer
// (the stream's start) go to `early`. -1: refused.
int OpenCamera(const std::string& url, const Camera& c, std::string* early) {
    // rtsp://host[:port]/path
    if (url.compare(0, 7, "rtsp://") != 0) return Fail("not an rtsp:// address: " + url);
    const size_t slash = url.find('/', 7);
    std::string host = url.substr(7, slash == std::string::npos ? std::string::npos : slash - 7);
    int port = 554;
    const size_t colon = host.rfind(':');
    if (colon != std::string::npos && host.find(']', colon) == std::string::npos) {
        port = std::atoi(host.c_str() + colon + 1);
        host.erase(colon);
    }
    if (!host.empty() && host[0] == '[') host = host.substr(1, host.size() - 2);
    const int fd = ConnectTcp(host, port);
    if (fd < 0) return Fail("cannot connect to " + url);
    std::string rest, head, body;
    int cseq = 0;
    auto request = [&](const std::string& method, const std::string& target, const std::string& extra) {
        return method + " " + target + " RTSP/1.0\r\nCSeq: " + std::to_string(++cseq) + "\r\n" + extra + "\r\n";
    };
    if (!Ask(fd, request("DESCRIBE", url, "Accept: application/sdp\r\n"), rest, &head, &body)) {
        ::close(fd);
        return Fail("DESCRIBE refused by " + url);
    }
    // The first medium's control address, against the content base.
    std::string base = Header(head, "Content-Base");
    if (base.empty()) base = url;
    std::string track = base;
    const size_t medium = body.find("\nm=");
    const size_t control = medium == std::string::npos ? std::string::npos : body.find("a=control:", medium);
    if (control != std::string::npos) {
        const size_t begin = control + 10;
        const std::string value = body.substr(begin, body.find_first_of("\r\n", begin) - begin);
        if (value.find("://") != std::string::npos)
            track = value;
        else if (value != "*")
            track = base + (base.back() == '/' ? "" : "/") + value;
    }
    const std::string transport =
        c.rtp >= 0 ? "Transport: RTP/AVP;unicast;client_port=" + std::to_string(LocalPort(c.rtp)) + "-" +
                         std::to_string(LocalPort(c.rtcp)) + "\r\n"
                   : std::string("Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
    if (!Ask(fd, request("SETUP", track, transport), rest, &head, &body)) {
        ::close(fd);
        return Fail("SETUP refused by " + url);
    }
    std::string session = Header(head, "Session");
    session = session.substr(0, session.find(';'));
    if (!Ask(fd, request("PLAY", url, "Session: " + session + "\r\nRange: npt=0.000-\r\n"), rest, &head, &body)) {
        ::close(fd);
        return Fail("PLAY refused by " + url);
    }
    *early = rest;
    return fd;
}

// Marks a datagram socket's events apart from its camera's connection's.
const uint64_t kDatagrams = uint64_t(1) << 63;

// Reads a camera's waiting datagrams in batches of up to 64 and passes each
// batch on framed as interleaved packets: one write to the camera's file,
// one send to its viewer.
class Datagrams {
public:
    Datagrams() {
        for (size_t i = 0; i < kBatch; ++i) {
            iov_[i] = {data_[i] + 4, kMaxDatagram};
            msgs_[i].msg_hdr.msg_iov = &iov_[i];
            msgs_[i].msg_hdr.msg_iovlen = 1;
        }
    }

    // False when the file cannot be written.
    bool Move(Camera& c) {
        for (;;) {
            const int got = ::recvmmsg(c.rtp, msgs_, kBatch, MSG_DONTWAIT, nullptr);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return true;
            size_t parts = 0;
            for (int i = 0; i < got; ++i) {
                const size_t n = msgs_[i].msg_len;
                uint8_t* p = data_[i];
                p[0] = '$';
                p[1] = 0;
                p[2] = uint8_t(n >> 8);
                p[3] = uint8_t(n);
                out_[parts++] = {p, n + 4};
            }
            if (!WriteParts(c.file, parts, false)) return false;
            // The viewer's socket blocks, as over TCP: a slow viewer holds the loop.
            if (c.viewer >= 0 && !WriteParts(c.viewer, parts, true)) {
                ::close(c.viewer);
                c.viewer = -1;
            }
            if (got < int(kBatch)) return true;
        }
    }

private:
    static constexpr size_t kBatch = 64, kMaxDatagram = 65536 - 4;

    // All of the batch's parts, to a file (write) or a socket (send, no
    // SIGPIPE); false when it fails.
    bool WriteParts(int fd, size_t parts, bool socket) {
        iovec v[kBatch];
        std::copy(out_, out_ + parts, v);
        for (size_t at = 0; at < parts;) {
            msghdr m{};
            m.msg_iov = v + at;
            m.msg_iovlen = parts - at;
            const ssize_t w = socket ? ::sendmsg(fd, &m, MSG_NOSIGNAL) : ::writev(fd, v + at, int(parts - at));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            for (size_t done = size_t(w); done > 0 && at < parts;) {
                const size_t take = std::min(done, v[at].iov_len);
                v[at].iov_base = static_cast<char*>(v[at].iov_base) + take;
                v[at].iov_len -= take;
                done -= take;
                if (v[at].iov_len == 0) ++at;
            }
        }
        return true;
    }

    uint8_t data_[kBatch][65536];
    iovec iov_[kBatch];
    iovec out_[kBatch];
    mmsghdr msgs_[kBatch]{};
};

}  // namespace

int main(int argc, char** argv) {
    const bool udp = argc > 1 && std::strcmp(argv[1], "--udp") == 0;
    if (udp) {
        --argc;
        ++argv;
    }
    if (argc < 4) {
        std::fprintf(stderr, "usage: frame_path_floor [--udp] <viewer port> <folder> <rtsp://...> ...\n");
        return 2;
    }
    const int viewerPort = std::atoi(argv[1]);
    const std::string folder = argv[2];
    std::vector<Camera> cameras(size_t(argc - 3));
    for (size_t i = 0; i < cameras.size(); ++i) {
        cameras[i].viewer = ConnectTcp("127.0.0.1", viewerPort);
        if (cameras[i].viewer < 0) {
            Fail("cannot connect viewer " + std::to_string(i + 1));
            return 1;
        }
        const std::string path = folder + "/cam" + std::to_string(i + 1) + ".rtp";
        cameras[i].file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (cameras[i].file < 0) {
            Fail("cannot open " + path);
            return 1;
        }
    }
    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    if (ep < 0) {
        Fail("epoll_create1");
        return 1;
    }
    for (size_t i = 0; i < cameras.size(); ++i) {
        std::string early;
        if (udp && !BindUdpPair(&cameras[i])) {
            Fail("no UDP ports for camera " + std::to_string(i + 1));
            return 1;
        }
        cameras[i].rtsp = OpenCamera(argv[3 + i], cameras[i], &early);
        if (cameras[i].rtsp < 0) return 1;
        if (udp) early.clear();  // only RTSP's own bytes come on the connection
        if (!early.empty() && (!WriteAll(cameras[i].file, early.data(), early.size()) ||
                               !SendAll(cameras[i].viewer, early.data(), early.size()))) {
            Fail("cannot pass on camera " + std::to_string(i + 1));
            return 1;
        }
        ::fcntl(cameras[i].rtsp, F_SETFL, ::fcntl(cameras[i].rtsp, F_GETFL) | O_NONBLOCK);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = i;
        if (::epoll_ctl(ep, EPOLL_CTL_ADD, cameras[i].rtsp, &ev) != 0) {
            Fail("epoll_ctl");
            return 1;
        }
        ev.data.u64 = i | kDatagrams;
        if (udp && ::epoll_ctl(ep, EPOLL_CTL_ADD, cameras[i].rtp, &ev) != 0) {
            Fail("epoll_ctl");
            return 1;
        }
    }

    // Bytes only from here on. The viewers' sockets block: a viewer that
    // cannot keep up holds the loop back, as a full disk would.
    static char buf[256 * 1024];
    size_t open = cameras.size();
    std::vector<epoll_event> ready(2 * cameras.size());
    static Datagrams batch;  // 4 MB of room: not on the stack
    while (open > 0) {
        const int n = ::epoll_wait(ep, ready.data(), int(ready.size()), -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("epoll_wait");
            return 1;
        }
        for (int k = 0; k < n; ++k) {
            const uint64_t tag = ready[size_t(k)].data.u64;
            Camera& c = cameras[tag & ~kDatagrams];
            if (tag & kDatagrams) {
                if (c.rtsp >= 0 && !batch.Move(c)) {
                    Fail("cannot write a camera's file");
                    return 1;
                }
                continue;
            }
            for (;;) {
                const ssize_t got = ::read(c.rtsp, buf, sizeof(buf));
                if (got < 0 && errno == EINTR) continue;
                if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
                if (got <= 0) {
                    ::epoll_ctl(ep, EPOLL_CTL_DEL, c.rtsp, nullptr);
                    ::close(c.rtsp);
                    c.rtsp = -1;
                    if (c.rtp >= 0) {
                        ::epoll_ctl(ep, EPOLL_CTL_DEL, c.rtp, nullptr);
                        ::close(c.rtp);
                        ::close(c.rtcp);
                        c.rtp = c.rtcp = -1;
                    }
                    --open;
                    break;
                }
                if (udp) continue;  // the RTSP session's own answers
                if (!WriteAll(c.file, buf, size_t(got))) {
                    Fail("cannot write a camera's file");
                    return 1;
                }
                // A viewer that left loses the rest; the file goes on.
                if (c.viewer >= 0 && !SendAll(c.viewer, buf, size_t(got))) {
                    ::close(c.viewer);
                    c.viewer = -1;
                }
                if (size_t(got) < sizeof(buf)) break;  // drained: saves the read that would say EAGAIN
            }
        }
    }
    return 0;
}
