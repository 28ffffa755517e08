#include "interleaved_session.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/version.h>
}

#include <utils/http_auth.h>
#include <utils/string_utils.h>
#include <utils/time.h>
#include <utils/url.h>

#include "camera_loops.h"
#include "origin.h"
#include "rtcp.h"
#include "rtp_video.h"

namespace rtspfeed {

namespace {

constexpr int kPollSliceMs = 100;  // how often a wait looks at the owner's stop
constexpr int kMaxRedirects = 4;

// libavformat's mapping of RTSP answers, which the owner's results follow.
int StatusResult(int status) {
    if (status == 400 || status == 401 || status == 403 || status == 404) return status;
    if (status >= 400 && status < 500) return 400;
    if (status >= 500) return 500;
    return -1;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return text.size() >= n && utils::ToLower(text.substr(0, n)) == utils::ToLower(prefix);
}

// As the demuxer joins them: a relative control is added to the base after a
// slash, whatever the base holds (a camera whose base has a query names its
// media after it, "...?channel=1/trackID=0").
std::string ResolveControl(const std::string& base, const std::string& control) {
    if (control.empty() || control == "*") return base;
    if (StartsWithNoCase(control, "rtsp://") || StartsWithNoCase(control, "rtsps://")) return control;
    return base.empty() || base.back() == '/' ? base + control : base + "/" + control;
}

uint32_t Be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// A numeric address of `family` (an IPv4 one mapped when the family is IPv6).
bool NumericAddress(const std::string& text, int family, sockaddr_storage* out) {
    sockaddr_storage a{};
    if (family == AF_INET) {
        a.ss_family = AF_INET;
        if (::inet_pton(AF_INET, text.c_str(), &reinterpret_cast<sockaddr_in*>(&a)->sin_addr) != 1) return false;
    } else {
        a.ss_family = AF_INET6;
        in6_addr& six = reinterpret_cast<sockaddr_in6*>(&a)->sin6_addr;
        if (::inet_pton(AF_INET6, text.c_str(), &six) != 1) {
            in_addr four{};
            if (::inet_pton(AF_INET, text.c_str(), &four) != 1) return false;
            six = in6_addr{};
            six.s6_addr[10] = six.s6_addr[11] = 0xff;
            std::memcpy(&six.s6_addr[12], &four, 4);
        }
    }
    *out = a;
    return true;
}

void SetPort(sockaddr_storage* a, uint16_t port) {
    if (a->ss_family == AF_INET) reinterpret_cast<sockaddr_in*>(a)->sin_port = htons(port);
    else reinterpret_cast<sockaddr_in6*>(a)->sin6_port = htons(port);
}

// "address:port" of a datagram's sender, for the log.
std::string SenderText(const sockaddr_storage& a) {
    char text[INET6_ADDRSTRLEN] = {0};
    uint16_t port = 0;
    if (a.ss_family == AF_INET) {
        const sockaddr_in& four = reinterpret_cast<const sockaddr_in&>(a);
        ::inet_ntop(AF_INET, &four.sin_addr, text, sizeof(text));
        port = ntohs(four.sin_port);
        return std::string(text) + ":" + std::to_string(port);
    }
    const sockaddr_in6& six = reinterpret_cast<const sockaddr_in6&>(a);
    ::inet_ntop(AF_INET6, &six.sin6_addr, text, sizeof(text));
    port = ntohs(six.sin6_port);
    return "[" + std::string(text) + "]:" + std::to_string(port);
}

// Whether RTP packet `p` of a video begins a NAL unit (H.264, H.265;
// `codec` 264 or 265), for any other codec whether it is one at all.
bool BeginsPicture(int codec, const uint8_t* p, size_t n) {
    RtpHeader h;
    if (!ParseRtp(p, n, &h) || h.size == 0) return false;
    const uint8_t* u = h.payload;
    if (codec == 264) {
        const int type = u[0] & 0x1f;
        return type == 28 || type == 29 ? h.size > 1 && (u[1] & 0x80) != 0 : type != 0;
    }
    if (codec == 265) {
        const int type = (u[0] >> 1) & 0x3f;
        return type == 49 ? h.size > 2 && (u[2] & 0x80) != 0 : true;
    }
    return true;
}

}  // namespace

std::string ParameterValue(const std::string& list, const std::string& name) {
    std::istringstream parts(list);
    for (std::string part; std::getline(parts, part, ';');) {
        const size_t eq = part.find('=');
        if (eq != std::string::npos && utils::ToLower(utils::TrimString(part.substr(0, eq))) == name)
            return utils::TrimString(part.substr(eq + 1));
    }
    return std::string();
}

namespace {

// What an RTP-Info entry says of its stream's first packet.
SourceSelector::PlayInfo EntryPlayInfo(const std::string& entry) {
    SourceSelector::PlayInfo said;
    const std::string seq = ParameterValue(entry, "seq"), time = ParameterValue(entry, "rtptime");
    char* end = nullptr;
    const unsigned long long n = std::strtoull(seq.c_str(), &end, 10);
    said.seqNamed = !seq.empty() && seq[0] != '-' && *end == '\0' && n <= 0xffff;
    said.seq = uint16_t(n);
    const unsigned long long t = std::strtoull(time.c_str(), &end, 10);
    said.timeNamed = !time.empty() && time[0] != '-' && *end == '\0' && t <= 0xffffffffull;
    said.time = uint32_t(t);
    return said;
}

std::string WithoutTrailingSlashes(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

}  // namespace

SourceSelector::PlayInfo PlayInfoFor(const std::string& rtpInfo, const std::string& control, bool only) {
    std::vector<std::string> entries;
    std::istringstream list(rtpInfo);
    for (std::string entry; std::getline(list, entry, ',');)
        if (!utils::TrimString(entry).empty()) entries.push_back(entry);
    const std::string own = WithoutTrailingSlashes(control);
    for (const std::string& entry : entries) {
        const std::string url = WithoutTrailingSlashes(ParameterValue(entry, "url"));
        // Absolute, or relative to the session's URL.
        const bool relative = !url.empty() && url.size() < own.size() && url.find("://") == std::string::npos &&
                              own.compare(own.size() - url.size(), url.size(), url) == 0 &&
                              own[own.size() - url.size() - 1] == '/';
        if (url == own || relative) return EntryPlayInfo(entry);
    }
    // One medium, one entry: a camera that names its track otherwise.
    if (only && entries.size() == 1) return EntryPlayInfo(entries[0]);
    return SourceSelector::PlayInfo();
}

std::string RtspReply::Header(const char* name) const {
    std::string value;
    head.Options()->Value(name, &value, true);
    return utils::TrimString(value);
}

std::vector<SdpMedia> ParseSdpMedia(const std::string& sdp, const std::string& base, std::string* kept,
                                     std::string* aggregate, std::string* leftOut) {
    std::vector<SdpMedia> media;
    std::string sessionControl, out;
    bool inMedia = false, keep = true, video = false, audio = false, unread = false;
    size_t sections = 0;
    std::map<std::string, size_t> left;  // by media type
    std::istringstream lines(sdp);
    std::string line;
    std::vector<std::string> controls;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line.compare(0, 2, "m=") == 0) {
            if (++sections > kMaxSdpMedia) {
                unread = true;
                break;
            }
            inMedia = true;
            std::istringstream m(line.substr(2));
            std::string type, port, proto, payload;
            m >> type >> port >> proto >> payload;
            bool& taken = type == "video" ? video : audio;
            keep = (type == "video" || type == "audio") && StartsWithNoCase(proto, "RTP/AVP") && !taken;
            if (!keep) ++left[type.empty() ? "unnamed" : type];
            if (keep) {
                taken = true;
                media.emplace_back();
                media.back().type = type;
                media.back().payload = payload;
            }
        } else if (line.compare(0, 10, "a=control:") == 0) {
            const std::string control = utils::TrimString(line.substr(10));
            if (!inMedia) sessionControl = control;
            else if (keep) media.back().control = control;
        } else if (inMedia && keep && (line.compare(0, 9, "a=rtpmap:") == 0 || line.compare(0, 7, "a=fmtp:") == 0)) {
            // "a=rtpmap:<type> <name>/<clock rate>[/<channels>]", "a=fmtp:<type> <parameters>"
            const bool map = line[2] == 'r';
            const std::string rest = line.substr(map ? 9 : 7);
            const size_t blank = rest.find(' ');
            if (blank != std::string::npos && rest.substr(0, blank) == media.back().payload) {
                const std::string value = utils::TrimString(rest.substr(blank + 1));
                if (!map) {
                    media.back().format = value;
                } else {
                    const size_t slash = value.find('/');
                    media.back().encoding = value.substr(0, slash);
                    if (slash != std::string::npos) media.back().clockRate = std::atoi(value.c_str() + slash + 1);
                }
            }
        }
        if (keep) out += line + "\r\n";
    }
    // Only an absolute session control replaces the base.
    const std::string root = StartsWithNoCase(sessionControl, "rtsp") ? sessionControl : base;
    for (SdpMedia& m : media) m.control = ResolveControl(root, m.control);
    if (kept) kept->swap(out);
    if (aggregate) *aggregate = root;
    if (leftOut) {
        std::string text;
        size_t n = 0;
        for (const auto& l : left) {
            const std::string part = std::to_string(l.second) + " " + l.first + (l.second == 1 ? " medium" : " media");
            text += (n == 0 ? "" : n + 1 == left.size() && !unread ? " and " : ", ") + part;
            ++n;
        }
        if (unread) text += (text.empty() ? "" : " and ") + std::string("more than ") + std::to_string(kMaxSdpMedia) +
                            " media unread";
        leftOut->swap(text);
    }
    return media;
}

InterleavedSession::InterleavedSession(std::function<bool()> interrupted, int timeoutMs)
    : interrupted_(std::move(interrupted)), timeoutMs_(timeoutMs) {}

InterleavedSession::~InterleavedSession() {
    for (UdpPair& p : pairs_)
        for (int fd : p.fd)
            loops::Close(fd);
    if (fd_ < 0) return;
    if (playing_) {
        // Best effort: the camera frees the session now rather than at its time-out.
        const std::string text = SessionRequest("TEARDOWN");
        (void)::send(fd_, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    loops::Close(fd_);
}

int InterleavedSession::Connect(const std::string& host, const std::string& port) {
    loops::Close(fd_);
    fd_ = -1;
    buf_.Clear();
    drained_ = true;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    std::string name = host;
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    // A name looked up may wait on the resolver: not on a camera loop.
    hints.ai_flags = AI_NUMERICHOST;
    int looked = ::getaddrinfo(name.c_str(), port.c_str(), &hints, &list);
    if (looked == EAI_NONAME) {
        hints.ai_flags = 0;
        loops::Blocking([&] { looked = ::getaddrinfo(name.c_str(), port.c_str(), &hints, &list); });
    }
    if (looked != 0 || !list) return AVERROR(EHOSTUNREACH);
    int result = AVERROR(ECONNREFUSED);
    const long long until = utils::GetMonotonicTimeInMs() + timeoutMs_;
    for (addrinfo* a = list; a && fd_ < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
            result = AVERROR(errno);
            loops::Close(fd);
            continue;
        }
        pollfd p{fd, POLLOUT, 0};
        int ready = 0;
        while (ready == 0) {
            if (interrupted_()) {
                result = AVERROR_EXIT;
                break;
            }
            const long long left = until - utils::GetMonotonicTimeInMs();
            if (left <= 0) {
                result = AVERROR(ETIMEDOUT);
                break;
            }
            ready = loops::Poll(&p, 1, int(std::min<long long>(left, kPollSliceMs)));
            if (ready < 0 && errno == EINTR) ready = 0;
        }
        int error = 0;
        socklen_t len = sizeof(error);
        if (ready > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0) {
            fd_ = fd;
            break;
        }
        if (ready > 0) result = AVERROR(error ? error : ECONNREFUSED);
        loops::Close(fd);
        if (result == AVERROR_EXIT) break;
    }
    ::freeaddrinfo(list);
    if (fd_ < 0) return result;
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    // The same receive buffer the demuxer asked for: a burst of a large key
    // frame waits in the kernel rather than at the camera.
    const int size = 1048576;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    // On a camera loop the socket stays non-blocking: its loop waits for it.
    if (loops::OnLoop()) return 0;
    // Reads wait in the kernel, a poll slice at most, so that a wake-up costs
    // one call rather than a poll and a read; every other call on the socket
    // says MSG_DONTWAIT.
    const timeval slice{0, kPollSliceMs * 1000};
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof(slice)) != 0) {
        const int err = AVERROR(errno);
        loops::Close(fd_);
        fd_ = -1;
        return err;
    }
    return 0;
}

int InterleavedSession::Send(const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (interrupted_()) return AVERROR_EXIT;
            pollfd p{fd_, POLLOUT, 0};
            loops::Poll(&p, 1, kPollSliceMs);
            continue;
        }
        return AVERROR(errno ? errno : EPIPE);
    }
    return 0;
}

int InterleavedSession::Fill() {
    for (;;) {
        if (interrupted_()) return AVERROR_EXIT;
        // The socket was empty at the last read: this read waits for it.
        if (drained_ && playing_) KeepAlive();
        size_t space = 0;
        uint8_t* at = buf_.Space(&space);
        // Held bytes that fill the whole buffer: a message too long to be one.
        if (space == 0) return AVERROR_BUFFER_TOO_SMALL;
        if (drained_ && loops::OnLoop()) {
            // On a camera loop the loop waits: the socket was empty at the
            // last read, and whatever comes after it wakes the wait. The
            // read goes on after a slice all the same.
            pollfd p{fd_, POLLIN, 0};
            loops::Poll(&p, 1, kPollSliceMs);
        }
        // One call waits and reads: the receive time-out is a poll slice.
        const ssize_t n = ::recv(fd_, at, space, 0);
        if (n > 0) {
            buf_.Filled(size_t(n));
            // Less than there was room for: the socket is empty for now.
            drained_ = size_t(n) < space;
            loops::Spent(size_t(n));
            return 0;
        }
        if (n == 0) return AVERROR_EOF;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return AVERROR(errno);
        drained_ = true;
        if (WaitEnded()) return AVERROR(EAGAIN);
    }
}

std::string InterleavedSession::Credentials(const std::string& method, const std::string& url) const {
    if (userInfo_.empty() || challenge_.empty()) return std::string();
    const utils::AuthChallenge& c = challenge_.front();
    if (utils::ToLower(c.scheme) == "digest")
        return utils::digest_auth::BuildDigestAuthCredentials(
            utils::digest_auth::AuthData(userInfo_, c, std::string(), url, method));
    utils::HttpRequest basic;
    utils::AddBasicHttpAuthentication(&basic, userInfo_);
    std::string value;
    basic.Options()->Value("Authorization", &value, false);
    return value;
}

int InterleavedSession::Request(const std::string& method, const std::string& url, const std::string& headers,
                                RtspReply* reply) {
    for (int attempt = 0;; ++attempt) {
        const int cseq = ++cseq_;
        std::string text = method + " " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(cseq) +
                           "\r\nUser-Agent: " LIBAVFORMAT_IDENT "\r\n";
        const std::string auth = Credentials(method, url);
        if (!auth.empty()) text += "Authorization: " + auth + "\r\n";
        if (!session_.empty()) text += "Session: " + session_ + "\r\n";
        text += headers + "\r\n";
        lastRequest_ = utils::GetMonotonicTimeInMs();
        int err = Send(text);
        if (err < 0) return err;
        for (bool answered = false; !answered;) {
            const InterleavedBuffer::Item it = buf_.Next();
            if (it.kind == InterleavedBuffer::kBad) return AVERROR_INVALIDDATA;
            if (it.kind == InterleavedBuffer::kNone) {
                if ((err = Fill()) < 0) return err;
                continue;
            }
            if (it.kind != InterleavedBuffer::kMessage) continue;  // a packet before PLAY's answer
            const char* begin = reinterpret_cast<const char*>(it.data);
            RtspReply r;
            const char* body = r.head.Parse(begin, begin + it.size);
            if (!body || r.head.HttpVersion().compare(0, 5, "RTSP/") != 0) continue;  // a request of the server's
            if (std::atoi(r.Header("CSeq").c_str()) != cseq) continue;
            r.status = std::atoi(r.head.StatusCode().c_str());
            r.body.assign(body, begin + it.size);
            *reply = std::move(r);
            answered = true;
        }
        if (reply->status != 401 || attempt > 0 || userInfo_.empty()) return 0;
        std::vector<utils::AuthChallenge> offered = utils::GetAuthChallenges(reply->head);
        challenge_.clear();
        for (const utils::AuthChallenge& c : offered)
            if (utils::ToLower(c.scheme) == "digest") challenge_.assign(1, c);
        for (const utils::AuthChallenge& c : offered)
            if (challenge_.empty() && utils::ToLower(c.scheme) == "basic") challenge_.assign(1, c);
        if (challenge_.empty()) return 0;
    }
}

int InterleavedSession::Open(const std::string& url, bool udp, std::string* sdp, std::string* redirect) {
    udp_ = udp;
    std::string target = url;
    utils::Url parsed;
    if (!parsed.Parse(target, true) || parsed.Host().empty()) return AVERROR(EINVAL);
    userInfo_ = parsed.UserInfo();
    const std::string credentialsOrigin = userInfo_.empty() ? std::string() : Origin(target);
    RtspReply reply;
    for (int hop = 0;; ++hop) {
        if (!parsed.Parse(target, true) || parsed.Host().empty()) return AVERROR(EINVAL);
        url_ = utils::BuildUrl(parsed.Scheme(), "", parsed.Host(), parsed.Port(), parsed.Path(), parsed.Query(), "");
        int err = Connect(parsed.Host(), parsed.Port("554"));
        if (err < 0) return err;
        if ((err = Request("OPTIONS", url_, std::string(), &reply)) < 0) return err;
        if (reply.status == 200) getParameter_ = reply.Header("Public").find("GET_PARAMETER") != std::string::npos;
        if ((err = Request("DESCRIBE", url_, "Accept: application/sdp\r\n", &reply)) < 0) return err;
        if (reply.status < 300 || reply.status >= 400) break;
        const std::string location = reply.Header("Location");
        if (location.empty()) break;
        if (hop == kMaxRedirects) return AVERROR(ELOOP);
        if (!credentialsOrigin.empty() && Origin(location) != credentialsOrigin) {
            *redirect = location;
            return 0;
        }
        target = location;
        challenge_.clear();
    }
    if (reply.status != 200) return StatusResult(reply.status);

    std::string base = reply.Header("Content-Base");
    if (base.empty()) base = reply.Header("Content-Location");
    if (base.empty()) base = url_;
    std::string aggregate;
    const std::vector<SdpMedia> media = ParseSdpMedia(reply.body, base, sdp, &aggregate, &leftOut_);
    if (media.empty()) return AVERROR_STREAM_NOT_FOUND;
    std::set<std::string> payloads;
    for (const SdpMedia& m : media)
        if (!payloads.insert(m.payload).second) return kUseDemuxer;
    media_ = media;

    for (size_t i = 0; i < media.size(); ++i) {
        const int channel = int(2 * i);
        std::string transport;
        if (udp_) {
            pairs_.emplace_back();
            int port = 0;
            const int err = BindPair(&pairs_.back(), &port);
            if (err < 0) return err;
            transport = "Transport: RTP/AVP;unicast;client_port=" + std::to_string(port) + "-" +
                        std::to_string(port + 1) + "\r\n";
        } else {
            transport = "Transport: RTP/AVP/TCP;unicast;interleaved=" + std::to_string(channel) + "-" +
                        std::to_string(channel + 1) + "\r\n";
        }
        int err = Request("SETUP", media[i].control, transport, &reply);
        if (err < 0) return err;
        if (reply.status != 200) return StatusResult(reply.status);
        int rtp = channel;
        const std::string answer = reply.Header("Transport");
        if (udp_) {
            // The camera's media come from its RTSP address (or the one its
            // answer names as their source) and its server ports; its RTCP
            // port gets the demuxer's receiver reports.
            UdpPair& pair = pairs_.back();
            socklen_t peerSize = sizeof(pair.source);
            if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&pair.source), &peerSize) != 0) return AVERROR(errno);
            const std::string named = ParameterValue(answer, "source");
            if (!named.empty()) NumericAddress(named, pair.source.ss_family, &pair.source);
            SourceSelector::Answer said;
            const std::string ssrc = ParameterValue(answer, "ssrc");
            if (!ssrc.empty() && ssrc.size() <= 8 &&
                ssrc.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
                said.ssrc = uint32_t(std::stoul(ssrc, nullptr, 16));
                said.ssrcNamed = true;
            }
            const std::string ports = ParameterValue(answer, "server_port");
            const size_t dash = ports.find('-');
            const int rtpPort = std::atoi(ports.c_str());
            const int rtcpPort = dash == std::string::npos ? 0 : std::atoi(ports.c_str() + dash + 1);
            const bool rtcpNamed = rtcpPort > 0 && rtcpPort < 65536;
            if (rtpPort > 0 && rtpPort < 65535) {
                pair.sourcePort[0] = uint16_t(rtpPort);
                pair.sourcePort[1] = uint16_t(rtcpNamed ? rtcpPort : rtpPort + 1);
            }
            said.rtpPort = pair.sourcePort[0];
            said.rtcpPort = pair.sourcePort[1];
            if (media[i].clockRate > 0) said.clockRate = uint32_t(media[i].clockRate);
            pair.selector.reset(new SourceSelector(said));
            pair.rtcpPeer = pair.source;
            pair.rtcpPeerSize = rtcpNamed ? peerSize : 0;
            SetPort(&pair.rtcpPeer, uint16_t(rtcpNamed ? rtcpPort : 0));
        } else {
            const size_t at = answer.find("interleaved=");
            if (at != std::string::npos) rtp = std::atoi(answer.c_str() + at + 12);
        }
        rtpChannels_.push_back(rtp);
        if (media[i].type == "video" && videoChannel_ < 0) {
            videoChannel_ = udp_ ? channel : rtp;
            const std::string name = utils::ToLower(media[i].encoding);
            videoCodec_ = name == "h264" ? 264 : name == "h265" || name == "hevc" ? 265 : 0;
        }
        if (session_.empty()) {
            const std::string value = reply.Header("Session");
            session_ = value.substr(0, value.find(';'));
            const size_t timeout = value.find("timeout=");
            if (timeout != std::string::npos) {
                const long long seconds = std::atoll(value.c_str() + timeout + 8);
                if (seconds > 0) sessionTimeoutMs_ = seconds * 1000;
            }
        }
    }
    // PLAY, the keep-alive and TEARDOWN name the session as a whole.
    url_ = aggregate;
    int err = Request("PLAY", url_, "Range: npt=0.000-\r\n", &reply);
    if (err < 0) return err;
    if (reply.status != 200) return StatusResult(reply.status);
    if (udp_) {
        // The numbers and times its datagrams begin with, as the camera says.
        const std::string info = reply.Header("RTP-Info");
        for (size_t i = 0; i < pairs_.size(); ++i)
            pairs_[i].selector->SetPlayInfo(PlayInfoFor(info, media_[i].control, media_.size() == 1));
    }
    playing_ = true;
    lastHeard_ = utils::GetMonotonicTimeInMs();
    return 0;
}

std::string InterleavedSession::SessionRequest(const std::string& method) {
    std::string text = method + " " + url_ + " RTSP/1.0\r\nCSeq: " + std::to_string(++cseq_) + "\r\n";
    const std::string auth = Credentials(method, url_);
    if (!auth.empty()) text += "Authorization: " + auth + "\r\n";
    return text + "Session: " + session_ + "\r\n\r\n";
}

void InterleavedSession::KeepAlive() {
    // As the demuxer does: half the session's time-out after the last
    // request; and after half our own time-out without a word of the
    // camera's, at most once in as long (see ReportHeardTo).
    const long long now = utils::GetMonotonicTimeInMs();
    const bool due = now - lastRequest_ >= sessionTimeoutMs_ / 2;
    const bool asked = now - lastHeard_ >= timeoutMs_ / 2 && now - lastRequest_ >= timeoutMs_ / 2;
    if (!due && !asked) return;
    // Its answer comes among the packets and is passed over (Heard).
    lastRequest_ = now;
    (void)Send(SessionRequest(getParameter_ ? "GET_PARAMETER" : "OPTIONS"));
}

void InterleavedSession::Heard() {
    if (!playing_) return;
    lastHeard_ = utils::GetMonotonicTimeInMs();
    // A camera that answers and never sends, or no longer, is no camera there.
    if (heard_ && lastMedia_ != 0 && lastHeard_ - lastMedia_ < QuietMs()) heard_->store(lastHeard_);
}

long long InterleavedSession::QuietMs() const {
    if (!videoSeq_) return 0;
    if (stepCount_ == 0) return kLongestQuietMs;
    long long sorted[kSteps];
    for (int i = 0; i < stepCount_; ++i) {
        int j = i;
        for (; j > 0 && sorted[j - 1] > steps_[i]; --j) sorted[j] = sorted[j - 1];
        sorted[j] = steps_[i];
    }
    return std::min(kLongestQuietMs, 3 * sorted[(stepCount_ - 1) / 2]);
}

int InterleavedSession::TakePacket(InterleavedBuffer::Item* out) {
    if (udp_) {
        takesInPlace_ = true;
        uint8_t* data = nullptr;
        const int n = NextDatagram(kDatagram, &data);
        if (n < 0) return n;
        *out = InterleavedBuffer::Item();
        out->kind = InterleavedBuffer::kPacket;
        out->channel = datagramChannel_;
        out->data = data;
        out->size = size_t(n);
        return 0;
    }
    for (;;) {
        const InterleavedBuffer::Item it = buf_.Next();
        if (it.kind == InterleavedBuffer::kBad) return AVERROR_INVALIDDATA;
        if (it.kind == InterleavedBuffer::kPacket) {
            if (!Passable(it)) continue;
            Arrived(it.channel, it.data, it.size);
            *out = it;
            return 0;
        }
        if (it.kind == InterleavedBuffer::kMessage) {
            Heard();  // a keep-alive's answer, a server's request
            continue;
        }
        const int err = Fill();
        if (err < 0) return err;
    }
}

const int InterleavedSession::kPictureEnded = FFERRTAG('K', 'V', 'P', 'E');

int InterleavedSession::ReadPacket(uint8_t* out, int size) {
    if (udp_) {
        uint8_t* data = nullptr;
        const int n = NextDatagram(size, &data);
        if (n > 0) std::memcpy(out, data, size_t(n));
        return n;
    }
    for (;;) {
        const InterleavedBuffer::Item it = buf_.Next();
        if (it.kind == InterleavedBuffer::kBad) return AVERROR_INVALIDDATA;
        if (it.kind == InterleavedBuffer::kPacket) {
            if (!Passable(it)) continue;
            if (it.size > size_t(size)) continue;
            Arrived(it.channel, it.data, it.size);
            std::memcpy(out, it.data, it.size);
            if ((it.channel & 1) == 0) return int(it.size);
            const size_t kept = RtcpForDemuxer(it.channel, out, it.size, size_t(size));
            if (kept > 0) return int(kept);
            continue;
        }
        if (it.kind == InterleavedBuffer::kMessage) {
            Heard();  // a keep-alive's answer, a server's request
            continue;
        }
        const int err = Fill();
        if (err < 0) return err;
    }
}

bool InterleavedSession::Passable(const InterleavedBuffer::Item& it) {
    if (!KnownChannel(it.channel)) {
        if (it.fresh) ++skipped_.unknownChannel;
        return false;
    }
    if (it.size == 0) {
        if (it.fresh) ++((it.channel & 1) ? skipped_.badRtcp : skipped_.badRtp);
        return false;
    }
    return true;
}

bool InterleavedSession::KnownChannel(int channel) const {
    for (int rtp : rtpChannels_)
        if (channel == rtp || channel == rtp + 1) return true;
    return false;
}

bool InterleavedSession::SsrcOf(int rtpChannel, uint32_t* ssrc) const {
    const auto at = ssrcOfChannel_.find(rtpChannel);
    if (at == ssrcOfChannel_.end()) return false;
    *ssrc = at->second;
    return true;
}

size_t InterleavedSession::RtcpForDemuxer(int channel, uint8_t* data, size_t size, size_t capacity) {
    uint32_t sender = 0;
    const bool known = SsrcOf(channel - 1, &sender);
    const RtcpFacts facts = ReadRtcp(data, size, known, sender);
    videoGoodbye_ = false;
    if (!facts.valid) {
        ++skipped_.badRtcp;
        return 0;
    }
    videoGoodbye_ = facts.goodbye && channel == videoChannel_ + 1;
    if (videoGoodbye_ && videoOpen_) cutByGoodbye_ = true;
    return ReadableByDemuxer(data, KeepForDemuxer(data, size, known, sender), capacity);
}

InterleavedSession::Fate InterleavedSession::Judge(int channel, const sockaddr_storage& from, socklen_t fromSize,
                                                  const uint8_t* data, int size, int* candidate) {
    const size_t i = size_t(channel / 2);
    UdpPair& pair = pairs_[i];
    const int k = channel & 1;
    bool same = fromSize >= sizeof(sa_family_t) && from.ss_family == pair.source.ss_family;
    uint16_t port = 0;
    if (same && from.ss_family == AF_INET) {
        const sockaddr_in& a = reinterpret_cast<const sockaddr_in&>(from);
        same = a.sin_addr.s_addr == reinterpret_cast<const sockaddr_in&>(pair.source).sin_addr.s_addr;
        port = ntohs(a.sin_port);
    } else if (same) {
        const sockaddr_in6& a = reinterpret_cast<const sockaddr_in6&>(from);
        same = std::memcmp(&a.sin6_addr, &reinterpret_cast<const sockaddr_in6&>(pair.source).sin6_addr,
                           sizeof(in6_addr)) == 0;
        port = ntohs(a.sin6_port);
    }
    if (!same) {
        CountForeign(from);
        return kForeign;
    }
    SourceSelector& selector = *pair.selector;
    // From the camera's address, RTP is the selector's to judge; what is
    // too short to name a source is the camera's to count as bad.
    if (k == 0 && size >= 12) {
        SourceSelector::Datagram d;
        d.port = port;
        d.ssrc = Be32(data + 8);
        d.seq = uint16_t(data[2] << 8 | data[3]);
        d.time = Be32(data + 4);
        d.ms = batchMs_;
        d.bytes = size_t(size);
        const SourceSelector::Verdict v = selector.Judge(d, candidate);
        Settle(i, from);
        if (v == SourceSelector::kForeign) {
            CountForeign(from);
            return kForeign;
        }
        if (v == SourceSelector::kHeld) return kHeld;
        ++cameraDatagrams_;
        return kCamera;
    }
    if (k == 0) return kCamera;
    // Cameras send RTCP from either of their ports (many from the RTP one):
    // from a port of the camera's it passes whatever source it names, as
    // over TCP; from another, only of the camera's source.
    bool verified = false;  // of the camera's source: its port is learned
    if (size >= 8) {
        verified = selector.Confirmed() && Be32(data + 4) == selector.Ssrc();
        same = verified || port == pair.sourcePort[0] || port == pair.sourcePort[1] ||
               (selector.Confirmed() && port == selector.Port()) || port == pair.learnedRtcpPort;
    }
    if (verified && port != pair.learnedRtcpPort) {
        const std::string what = std::string(media_[i].type == "video" ? "video" : "sound") + " RTCP from " +
                                 SenderText(from);
        if (pair.learnedRtcpPort != 0)
            sourceMoves_.push_back(what + ", was port " + std::to_string(pair.learnedRtcpPort));
        else if (pair.sourcePort[0] != 0 && port != pair.sourcePort[0] && port != pair.sourcePort[1])
            sourceMoves_.push_back(what + ", not the ports " + std::to_string(pair.sourcePort[0]) + "-" +
                                   std::to_string(pair.sourcePort[1]) + " of its SETUP answer");
        pair.learnedRtcpPort = port;
    }
    if (same) return kCamera;
    CountForeign(from);
    return kForeign;
}

void InterleavedSession::CountForeign(const sockaddr_storage& from) {
    ++skipped_.otherSender;
    ++foreignDatagrams_;
    foreignSender_ = SenderText(from);
    lastForeign_ = foreignSender_;
}

void InterleavedSession::Settle(size_t i, const sockaddr_storage& from) {
    UdpPair& pair = pairs_[i];
    for (const SourceSelector::Settled& s : pair.selector->TakeSettled()) {
        for (auto it = pair.held.begin(); it != pair.held.end();) {
            if (it->candidate != s.candidate) {
                ++it;
                continue;
            }
            if (s.camera) {
                ++cameraDatagrams_;
                ready_.push_back(Ready{int(2 * i), std::move(it->bytes)});
            } else {
                CountForeign(it->from);
            }
            it = pair.held.erase(it);
        }
    }
    for (const SourceSelector::Note& n : pair.selector->TakeNotes()) {
        sockaddr_storage at = from;
        SetPort(&at, n.port);
        sourceMoves_.push_back(std::string(media_[i].type == "video" ? "video" : "sound") + " RTP from " +
                               SenderText(at) + n.text);
    }
}

void InterleavedSession::AbandonHeld() {
    for (size_t i = 0; i < pairs_.size(); ++i) {
        if (!pairs_[i].selector) continue;
        pairs_[i].selector->Abandon();
        Settle(i, pairs_[i].source);
    }
    // Taken but never read: nobody reads them now.
    ready_.clear();
}

std::string InterleavedSession::OnlyForeignCause() const {
    if (!udp_ || cameraDatagrams_ > 0 || foreignDatagrams_ == 0) return std::string();
    return "every datagram that came to its ports was another sender's (the last from " + lastForeign_ +
           "), none the camera's";
}

void InterleavedSession::Arrived(int channel, const uint8_t* packet, size_t size) {
    lastHeard_ = lastMedia_ = utils::GetMonotonicTimeInMs();
    if ((channel & 1) != 0 || size < 12) return;
    ssrcOfChannel_[channel] = Be32(packet + 8);
    if (channel != videoChannel_) return;
    const uint16_t seq = uint16_t(packet[2] << 8 | packet[3]);
    // A packet older than the highest (one that came late, or again) is no gap.
    const int16_t ahead = int16_t(uint16_t(seq - highestSeq_));
    if (videoSeq_ && ahead <= 0) return;
    const bool gap = videoSeq_ && ahead > 1;
    if (gap) {
        VideoGap g;
        g.before = videoTime_;
        g.after = Be32(packet + 4);
        g.endLost = videoOpen_;
        g.startLost = g.after == g.before || !BeginsPicture(videoCodec_, packet, size);
        videoGaps_ += std::max(1, int(g.endLost) + int(g.startLost && g.after != g.before));
        if (gaps_.size() == kMostGaps) gaps_.pop_front();
        gaps_.push_back(g);
    }
    // The demuxer holds packets after a gap for the missing ones: a picture
    // with one is not known whole at its marker.
    pictureGap_ = gap || (videoOpen_ && pictureGap_);
    if (gap && udp_) heldSince_ = lastMedia_;
    const uint32_t time = Be32(packet + 4);
    if (!videoSeq_ || time != videoTime_) {
        // A picture begins: the steps between their arrivals are the camera's pace.
        ++videoPictures_;
        if (videoSeq_) {
            steps_[nextStep_] = lastMedia_ - pictureArrived_;
            nextStep_ = (nextStep_ + 1) % kSteps;
            stepCount_ = std::min(stepCount_ + 1, kSteps);
        }
        pictureArrived_ = lastMedia_;
    }
    if (!videoSeq_) firstVideoTime_ = time;
    videoSeq_ = true;
    highestSeq_ = seq;
    videoOpen_ = (packet[1] & 0x80) == 0;
    pictureWhole_ = !videoOpen_ && !pictureGap_;
    videoTime_ = Be32(packet + 4);
    if (awaitingAfterEnded_) {
        awaitingAfterEnded_ = false;
        afterEndedKnown_ = true;
        afterEndedTime_ = videoTime_;
    }
    cutByGoodbye_ = false;  // the picture goes on after all
}

int InterleavedSession::WritePacket(const uint8_t* data, int size) {
    // Compound RTCP packets, each led by a receiver report that names in its
    // first report block the sender it is about.
    size_t at = 0;
    const size_t total = size > 0 ? size_t(size) : 0;
    while (at + 4 <= total) {
        size_t end = at;
        do {
            const size_t len = 4 * ((size_t(data[end + 2]) << 8 | data[end + 3]) + 1);
            end += len;
        } while (end + 4 <= total && data[end + 1] != 201 && data[end + 1] != 200);
        if (end > total) break;
        int channel = -1;
        if (end - at >= 12) {
            const uint32_t ssrc = Be32(data + at + 8);
            for (const auto& c : ssrcOfChannel_)
                if (c.second == ssrc) channel = c.first + 1;
            if (udp_ && size_t(channel / 2) >= pairs_.size()) channel = -1;
        }
        if (channel >= 0 && udp_) {
            const UdpPair& pair = pairs_[size_t(channel / 2)];
            if (pair.rtcpPeerSize)
                (void)::sendto(pair.fd[1], data + at, end - at, MSG_DONTWAIT,
                               reinterpret_cast<const sockaddr*>(&pair.rtcpPeer), pair.rtcpPeerSize);
        } else if (channel >= 0 && end - at <= 0xffff) {
            std::string frame(4 + end - at, '\0');
            frame[0] = '$';
            frame[1] = char(channel);
            frame[2] = char((end - at) >> 8);
            frame[3] = char((end - at) & 0xff);
            std::memcpy(&frame[4], data + at, end - at);
            if (Send(frame) < 0) break;
        }
        at = end;
    }
    return size;
}

int InterleavedSession::BindPair(UdpPair* pair, int* port) {
    sockaddr_storage local{};
    socklen_t size = sizeof(local);
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size) != 0) return AVERROR(errno);
    const int family = local.ss_family;
    // An even port and the next one, from a random start as the demuxer picks them.
    const uint32_t start = std::random_device()();
    for (int attempt = 0; attempt < 64; ++attempt) {
        const int even = 5000 + int((start + uint32_t(attempt)) % 30000) * 2;
        bool ok = true;
        for (int k = 0; k < 2 && ok; ++k) {
            pair->fd[k] = ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_storage any{};
            any.ss_family = sa_family_t(family);
            socklen_t anySize = sizeof(sockaddr_in);
            if (family == AF_INET) {
                reinterpret_cast<sockaddr_in*>(&any)->sin_port = htons(uint16_t(even + k));
            } else {
                reinterpret_cast<sockaddr_in6*>(&any)->sin6_port = htons(uint16_t(even + k));
                anySize = sizeof(sockaddr_in6);
            }
            ok = pair->fd[k] >= 0 && ::bind(pair->fd[k], reinterpret_cast<sockaddr*>(&any), anySize) == 0;
        }
        if (ok) {
            const int buffer = 1048576;
            ::setsockopt(pair->fd[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
            *port = even;
            return 0;
        }
        for (int& fd : pair->fd) {
            loops::Close(fd);
            fd = -1;
        }
    }
    return AVERROR(EADDRINUSE);
}

int InterleavedSession::DrainControl() {
    for (;;) {
        size_t space = 0;
        uint8_t* at = buf_.Space(&space);
        if (space == 0) return AVERROR_BUFFER_TOO_SMALL;  // a message larger than the buffer
        const ssize_t n = ::recv(fd_, at, space, MSG_DONTWAIT);
        if (n > 0) {
            buf_.Filled(size_t(n));
            for (InterleavedBuffer::Item it = buf_.Next(); it.kind != InterleavedBuffer::kNone; it = buf_.Next()) {
                if (it.kind == InterleavedBuffer::kBad) return AVERROR_INVALIDDATA;
                if (it.kind == InterleavedBuffer::kMessage) Heard();
            }
            continue;
        }
        if (n == 0) return AVERROR_EOF;  // the server ended the session
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return AVERROR(errno);
        drained_ = true;
        return 0;
    }
}

bool InterleavedSession::Linger(bool woken) {
    if (lingered_) {
        lingered_ = false;
        if (lingerGot_ < 2) lingerFrom_ = videoPictures_ + kLingerRest;
    }
    if (!takesInPlace_ || videoChannel_ < 0 || videoPictures_ < lingerFrom_) return false;
    if (!videoOpen_ && !woken) return false;
    lingered_ = true;
    lingerGot_ = 0;
    return true;
}

int InterleavedSession::WaitForDatagrams(bool linger, bool* videoWoke) {
    std::vector<pollfd>& fds = pollFds_;
    fds.clear();
    fds.push_back(pollfd{fd_, POLLIN, 0});
    for (const UdpPair& p : pairs_)
        for (int fd : p.fd) fds.push_back(pollfd{fd, POLLIN, 0});
    pollfd* video = videoChannel_ >= 0 ? &fds[1 + size_t(videoChannel_)] : nullptr;
    if (linger) {
        // The video's socket is read once the linger is over, whatever it holds.
        loops::Mute(video->fd);
        video->fd = -1;
        pairs_[size_t(videoChannel_ / 2)].drained[0] = false;
    }
    const int ready = loops::Poll(fds.data(), nfds_t(fds.size()), linger ? kLingerMs : kPollSliceMs);
    if (ready < 0 && errno != EINTR) return AVERROR(errno);
    *videoWoke = ready > 0 && video && (video->revents & POLLIN);
    if (ready <= 0) return 0;
    if (fds[0].revents) drained_ = false;
    for (size_t i = 0; i < pairs_.size(); ++i)
        for (int k = 0; k < 2; ++k)
            if (fds[1 + 2 * i + size_t(k)].revents) pairs_[i].drained[k] = false;
    return 0;
}

int InterleavedSession::NextDatagram(int size, uint8_t** data) {
    size = std::min(size, kDatagram);
    for (;;) {
        if (!ready_.empty()) {
            readyOut_ = std::move(ready_.front().bytes);
            const int channel = ready_.front().channel;
            ready_.pop_front();
            if (readyOut_.size() > size_t(size)) {
                ++skipped_.badRtp;
                continue;
            }
            Arrived(channel, readyOut_.data(), readyOut_.size());
            *data = readyOut_.data();
            datagramChannel_ = channel;
            return int(readyOut_.size());
        }
        while (batchAt_ < batchCount_) {
            const int i = batchAt_++;
            const int n = batchSizes_[i];
            uint8_t* d = batch_.get() + size_t(i) * kDatagram;
            int candidate = 0;
            const Fate fate = Judge(batchChannel_, batchFrom_[i], batchFromSize_[i], d, n, &candidate);
            if (fate == kForeign) continue;
            if (fate == kHeld) {
                pairs_[size_t(batchChannel_ / 2)].held.push_back(
                    UdpPair::Held{candidate, std::vector<uint8_t>(d, d + n), batchFrom_[i]});
                continue;
            }
            if (!ready_.empty() && (batchChannel_ & 1) == 0) {
                // Held datagrams the selector just took go on first.
                if (n > 0) ready_.push_back(Ready{batchChannel_, std::vector<uint8_t>(d, d + n)});
                else ++skipped_.badRtp;
                break;
            }
            if (n <= 0 || n > size) {
                // Cut short (larger than a slot) or empty: no packet to read.
                ++((batchChannel_ & 1) ? skipped_.badRtcp : skipped_.badRtp);
                continue;
            }
            // Handed out in its slot, which the next recvmmsg reuses only
            // once the whole batch has been handed out.
            Arrived(batchChannel_, d, size_t(n));
            *data = d;
            datagramChannel_ = batchChannel_;
            if ((batchChannel_ & 1) == 0) return n;
            const size_t kept = RtcpForDemuxer(batchChannel_, d, size_t(n), size_t(size));
            if (kept > 0 && videoGoodbye_ && goodbye_.empty()) {
                // The camera's video ends. Its RTP socket is read apart from
                // this one: what it holds was sent before the goodbye and goes
                // on first, and the goodbye then finds the last picture whole
                // or cut. The rest of this batch is not read.
                goodbye_.assign(d, d + kept);
                batchAt_ = batchCount_;
                pairs_[size_t(videoChannel_ / 2)].drained[0] = false;
                continue;
            }
            if (kept > 0) return int(kept);
        }
        if (!ready_.empty()) continue;  // the rest of the batch after those
        if (interrupted_()) return AVERROR_EXIT;
        if (!drained_ && !controlEnded_) {
            const int err = DrainControl();
            if (err == AVERROR_EOF) {
                // The camera ended the session. What its UDP sockets hold
                // was sent before that, and is read first.
                controlEnded_ = true;
                for (UdpPair& p : pairs_) p.drained[0] = p.drained[1] = false;
            } else if (err < 0) {
                return err;
            }
        }
        if (!batch_) batch_.reset(new uint8_t[size_t(kBatch) * kDatagram]);
        bool got = false;
        for (size_t i = 0; i < pairs_.size() && !got; ++i) {
            for (int k = 0; k < 2 && !got; ++k) {
                if (pairs_[i].drained[k] || (!goodbye_.empty() && int(2 * i) + k != videoChannel_)) continue;
                mmsghdr msgs[kBatch];
                iovec iov[kBatch];
                std::memset(msgs, 0, sizeof(msgs));
                for (int j = 0; j < kBatch; ++j) {
                    iov[j].iov_base = batch_.get() + size_t(j) * kDatagram;
                    iov[j].iov_len = kDatagram;
                    msgs[j].msg_hdr.msg_iov = &iov[j];
                    msgs[j].msg_hdr.msg_iovlen = 1;
                    msgs[j].msg_hdr.msg_name = &batchFrom_[j];
                    msgs[j].msg_hdr.msg_namelen = sizeof(batchFrom_[j]);
                }
                const int n = ::recvmmsg(pairs_[i].fd[k], msgs, kBatch, MSG_DONTWAIT, nullptr);
                if (n > 0) {
                    size_t bytes = 0;
                    for (int j = 0; j < n; ++j) {
                        batchSizes_[j] = (msgs[j].msg_hdr.msg_flags & MSG_TRUNC) ? -1 : int(msgs[j].msg_len);
                        batchFromSize_[j] = msgs[j].msg_hdr.msg_namelen;
                        bytes += msgs[j].msg_len;
                    }
                    loops::Spent(bytes);
                    lingerGot_ += n;
                    batchCount_ = n;
                    batchMs_ = utils::GetMonotonicTimeInMs();
                    batchAt_ = 0;
                    batchChannel_ = int(2 * i) + k;
                    // Fewer than asked: the socket is empty for now.
                    pairs_[i].drained[k] = n < kBatch;
                    got = true;
                    // What the sockets held when the connection ended, not
                    // what a sender beside the camera keeps sending.
                    if (controlEnded_ && ++batchesAfterEnd_ > kMostBatchesAfterEnd)
                        for (UdpPair& p : pairs_) p.drained[0] = p.drained[1] = true;
                } else if (n < 0 && errno == EINTR) {
                    --k;
                } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNREFUSED) {
                    return AVERROR(errno);
                } else {
                    pairs_[i].drained[k] = true;
                }
            }
        }
        if (got) continue;
        // Sources on probation that fell silent are foreign.
        batchMs_ = utils::GetMonotonicTimeInMs();
        for (size_t i = 0; i < pairs_.size(); ++i) {
            pairs_[i].selector->Expire(batchMs_);
            Settle(i, pairs_[i].source);
        }
        if (!ready_.empty()) continue;  // the camera's after all
        if (!goodbye_.empty()) {
            // The video's RTP socket is empty: the goodbye goes on.
            readyOut_.swap(goodbye_);
            goodbye_.clear();
            const int n = int(readyOut_.size());
            *data = readyOut_.data();
            cutByGoodbye_ = videoOpen_;
            datagramChannel_ = videoChannel_ + 1;
            return n;
        }
        if (controlEnded_) return AVERROR_EOF;  // and the sockets are empty
        if (probeEnded_) return kPictureEnded;
        const bool quietAfterPicture = probeQuietMs_ > 0 && batchMs_ - lastMedia_ >= probeQuietMs_;
        if ((endAtMarker_ || quietAfterPicture) && pictureWhole_ && heldSince_ &&
            batchMs_ - heldSince_ >= kMissingWaitMs) {
            // The demuxer goes on without the missing packets, and hands on
            // what it held after them; the picture is ended at the next read.
            heldSince_ = 0;
            return AVERROR(EAGAIN);
        }
        if ((endAtMarker_ || quietAfterPicture) && pictureWhole_ && !heldSince_) {
            probeEnded_ = quietAfterPicture;
            // Nothing more for now, and the picture read last is whole.
            pictureWhole_ = false;
            pictureEndedSent_ = true;
            ++picturesEnded_;
            endedTime_ = videoTime_;
            awaitingAfterEnded_ = true;
            afterEndedKnown_ = false;
            return kPictureEnded;
        }
        // Every socket is empty: a reader's wait may end here.
        if (takesInPlace_ && WaitEnded()) return AVERROR(EAGAIN);
        KeepAlive();
        bool videoWoke = false;
        int err = WaitForDatagrams(Linger(false), &videoWoke);
        // The first datagram of a picture woke the reader: the others are on their way.
        if (err == 0 && videoWoke && Linger(true)) err = WaitForDatagrams(true, &videoWoke);
        if (err < 0) return err;
    }
}

}  // namespace rtspfeed
