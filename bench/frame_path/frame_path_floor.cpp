// The least a recorder does for each camera, as the frame path's floor: it
// asks each RTSP/TCP camera for its stream (DESCRIBE, SETUP of the first
// track over the interleaved channels, PLAY), then only moves bytes: what a
// camera's connection brings is written as it is to the camera's file and
// sent to the camera's viewer, in one thread on one epoll set, with no
// parsing at all. Before a camera's address, --udp asks for its tracks
// over UDP instead: the datagrams that come to a track's RTP port, read in
// batches, are written with the interleaved framing ('$', channel, length)
// that a TCP camera's bytes have, one write to the file and one send to
// the viewer a batch; --sound asks for its first sound track too (channel
// 2), beside the picture's (channel 0).
//
//   frame_path_floor <viewer port> <folder> [--udp] [--sound] <rtsp://...> ...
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

// A track's UDP ports: RTP and the RTCP beside it.
struct Ports {
    int rtp = -1, rtcp = -1;
};

struct Camera {
    std::string url;
    bool udp = false, sound = false;
    int rtsp = -1, file = -1, viewer = -1;
    Ports tracks[2];  // over UDP: the picture's, the sound's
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
bool BindUdpPair(Ports* c) {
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

// The control address of the SDP's first medium of `kind` ("video",
// "audio") against the content base; empty when it has none.
std::string TrackOf(const std::string& sdp, const std::string& base, const std::string& kind) {
    const size_t medium = sdp.find("\nm=" + kind);
    if (medium == std::string::npos) return std::string();
    const size_t next = sdp.find("\nm=", medium + 3);
    const size_t control = sdp.find("a=control:", medium);
    if (control == std::string::npos || control > next) return base;
    const size_t begin = control + 10;
    const std::string value = sdp.substr(begin, sdp.find_first_of("\r\n", begin) - begin);
    if (value.find("://") != std::string::npos) return value;
    if (value == "*") return base;
    return base + (base.back() == '/' ? "" : "/") + value;
}

// Asks the camera c.url for its picture's track (and its sound's, with
// c.sound) over TCP, or over UDP to c's ports; the bytes that came after
// the PLAY's answer (the stream's start) go to `early`. -1: refused.
int OpenCamera(const Camera& c, std::string* early) {
    const std::string& url = c.url;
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
    std::string base = Header(head, "Content-Base");
    if (base.empty()) base = url;
    const std::string sdp = body;
    std::string session;
    for (int t = 0; t < (c.sound ? 2 : 1); ++t) {
        const std::string track = TrackOf(sdp, base, t == 0 ? "video" : "audio");
        if (track.empty()) {
            ::close(fd);
            return Fail(std::string("no ") + (t == 0 ? "picture" : "sound") + " track at " + url);
        }
        const std::string transport =
            c.udp ? "Transport: RTP/AVP;unicast;client_port=" + std::to_string(LocalPort(c.tracks[t].rtp)) + "-" +
                        std::to_string(LocalPort(c.tracks[t].rtcp)) + "\r\n"
                  : "Transport: RTP/AVP/TCP;unicast;interleaved=" + std::to_string(2 * t) + "-" +
                        std::to_string(2 * t + 1) + "\r\n";
        const std::string joined = session.empty() ? std::string() : "Session: " + session + "\r\n";
        if (!Ask(fd, request("SETUP", track, transport + joined), rest, &head, &body)) {
            ::close(fd);
            return Fail("SETUP refused by " + url);
        }
        if (session.empty()) {
            session = Header(head, "Session");
            session = session.substr(0, session.find(';'));
        }
    }
    if (!Ask(fd, request("PLAY", url, "Session: " + session + "\r\nRange: npt=0.000-\r\n"), rest, &head, &body)) {
        ::close(fd);
        return Fail("PLAY refused by " + url);
    }
    *early = rest;
    return fd;
}

// An epoll event's camera is its low bits; these mark a track's datagrams
// apart from the camera's connection.
const uint64_t kVideoDatagrams = uint64_t(1) << 62, kSoundDatagrams = uint64_t(1) << 63;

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

    // Moves what waits at one of c's tracks' RTP port, framed as `channel`'s;
    // false when the file cannot be written.
    bool Move(Camera& c, int fd, uint8_t channel) {
        for (;;) {
            const int got = ::recvmmsg(fd, msgs_, kBatch, MSG_DONTWAIT, nullptr);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return true;
            size_t parts = 0;
            for (int i = 0; i < got; ++i) {
                const size_t n = msgs_[i].msg_len;
                uint8_t* p = data_[i];
                p[0] = '$';
                p[1] = channel;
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
    if (argc < 4) {
        std::fprintf(stderr, "usage: frame_path_floor <viewer port> <folder> [--udp] [--sound] <rtsp://...> ...\n");
        return 2;
    }
    const int viewerPort = std::atoi(argv[1]);
    const std::string folder = argv[2];
    std::vector<Camera> cameras;
    Camera next;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--udp") == 0) {
            next.udp = true;
        } else if (std::strcmp(argv[i], "--sound") == 0) {
            next.sound = true;
        } else {
            next.url = argv[i];
            cameras.push_back(next);
            next = Camera();
        }
    }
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
    const uint64_t datagrams[2] = {kVideoDatagrams, kSoundDatagrams};
    for (size_t i = 0; i < cameras.size(); ++i) {
        Camera& c = cameras[i];
        const int tracks = c.sound ? 2 : 1;
        for (int t = 0; c.udp && t < tracks; ++t)
            if (!BindUdpPair(&c.tracks[t])) {
                Fail("no UDP ports for camera " + std::to_string(i + 1));
                return 1;
            }
        std::string early;
        c.rtsp = OpenCamera(c, &early);
        if (c.rtsp < 0) return 1;
        if (c.udp) early.clear();  // only RTSP's own bytes come on the connection
        if (!early.empty() &&
            (!WriteAll(c.file, early.data(), early.size()) || !SendAll(c.viewer, early.data(), early.size()))) {
            Fail("cannot pass on camera " + std::to_string(i + 1));
            return 1;
        }
        ::fcntl(c.rtsp, F_SETFL, ::fcntl(c.rtsp, F_GETFL) | O_NONBLOCK);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = i;
        bool added = ::epoll_ctl(ep, EPOLL_CTL_ADD, c.rtsp, &ev) == 0;
        for (int t = 0; c.udp && t < tracks; ++t) {
            ev.data.u64 = i | datagrams[t];
            added = added && ::epoll_ctl(ep, EPOLL_CTL_ADD, c.tracks[t].rtp, &ev) == 0;
        }
        if (!added) {
            Fail("epoll_ctl");
            return 1;
        }
    }

    // Bytes only from here on. The viewers' sockets block: a viewer that
    // cannot keep up holds the loop back, as a full disk would.
    static char buf[256 * 1024];
    static Datagrams batch;  // 4 MB of room: not on the stack
    size_t open = cameras.size();
    std::vector<epoll_event> ready(3 * cameras.size());
    while (open > 0) {
        const int n = ::epoll_wait(ep, ready.data(), int(ready.size()), -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("epoll_wait");
            return 1;
        }
        for (int k = 0; k < n; ++k) {
            const uint64_t tag = ready[size_t(k)].data.u64;
            Camera& c = cameras[tag & ~(kVideoDatagrams | kSoundDatagrams)];
            if (tag & (kVideoDatagrams | kSoundDatagrams)) {
                const int t = (tag & kSoundDatagrams) ? 1 : 0;
                if (c.rtsp >= 0 && !batch.Move(c, c.tracks[t].rtp, uint8_t(2 * t))) {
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
                    for (Ports& p : c.tracks) {
                        if (p.rtp < 0) continue;
                        ::epoll_ctl(ep, EPOLL_CTL_DEL, p.rtp, nullptr);
                        ::close(p.rtp);
                        ::close(p.rtcp);
                        p = Ports();
                    }
                    --open;
                    break;
                }
                if (c.udp) continue;  // the RTSP session's own answers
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
