// A camera of our own for the RTP reader's tests, written from RFC 2326,
// RFC 3550, RFC 6184 and RFC 7798: clips that ffmpeg encodes, cut into
// access units and NAL units; their RTP packets (single units, STAP-A/AP,
// FU-A/FU); an RTSP server on loopback that plays them over the connection
// or over UDP, its writes cut at the boundaries and pauses of a seeded
// schedule; and a viewer that opens it through the library and keeps what
// it hands on and counts.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <kvtest/kvtest.h>
#include <rtspfeed/rtspfeed.h>
#include <utils/base64.h>

namespace rtpcam {

using Bytes = std::vector<uint8_t>;
enum class VideoCodec { kH264, kH265 };

// A clip's pictures in decoding order, each its NAL units (no start codes).
struct Clip {
    VideoCodec codec = VideoCodec::kH264;
    std::vector<std::vector<Bytes>> pictures;
    std::vector<Bytes> sets;  // the first VPS (H.265), SPS and PPS, for the SDP
};

inline int NalType(VideoCodec codec, const Bytes& nal) {
    return codec == VideoCodec::kH264 ? (nal[0] & 0x1f) : ((nal[0] >> 1) & 0x3f);
}
inline bool IsSlice(VideoCodec codec, const Bytes& nal) {
    const int t = NalType(codec, nal);
    return codec == VideoCodec::kH264 ? t >= 1 && t <= 5 : t < 32;
}

// Whether a NAL unit may begin an access unit (H.264 7.4.1.2.3, H.265
// 7.4.2.4.4): a slice only when it is its picture's first.
inline bool BeginsAccessUnit(VideoCodec codec, const Bytes& nal) {
    const int t = NalType(codec, nal);
    if (codec == VideoCodec::kH264) {
        if (t == 1 || t == 5) return nal.size() >= 2 && (nal[1] & 0x80) != 0;
        return t == 6 || t == 7 || t == 8 || t == 9;
    }
    if (t < 32) return nal.size() >= 3 && (nal[2] & 0x80) != 0;
    return (t >= 32 && t <= 35) || t == 39;
}

// The NAL units of an Annex B stream.
inline std::vector<Bytes> SplitAnnexB(const std::string& data) {
    std::vector<Bytes> units;
    const auto* p = reinterpret_cast<const uint8_t*>(data.data());
    const size_t n = data.size();
    std::vector<size_t> starts;
    for (size_t i = 0; i + 2 < n; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            starts.push_back(i + 3);
            i += 2;
        }
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : n;
        while (end > starts[k] && p[end - 1] == 0) --end;
        if (end > starts[k]) units.emplace_back(p + starts[k], p + end);
    }
    return units;
}

// Pictures of `codec` (frames of 160x96 at 25 a second, a key frame every
// keyint) that ffmpeg encodes from its test source; extra: more encoder
// options ("-x264-params", "slices=2").
inline Clip EncodeClip(VideoCodec codec, int frames, int keyint, std::vector<std::string> extra = {}) {
    const bool h264 = codec == VideoCodec::kH264;
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=160x96:rate=25", "-frames:v",
                                     std::to_string(frames), "-pix_fmt", "yuv420p", "-c:v",
                                     h264 ? "libx264" : "libx265", "-g", std::to_string(keyint), "-bf", "0"};
    if (h264) args.insert(args.end(), {"-profile:v", "baseline"});
    else args.insert(args.end(), {"-x265-params", "log-level=error:repeat-headers=1"});
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"-f", h264 ? "h264" : "hevc"});
    const std::string out = std::string(::testing::TempDir()) + "/rtpcam_" + std::to_string(::getpid()) + "_" +
                            std::to_string(std::hash<std::string>()(testing::PrintToString(args))) +
                            (h264 ? ".h264" : ".hevc");
    static std::mutex lock;
    static std::map<std::string, Clip> made;
    std::lock_guard<std::mutex> l(lock);
    const auto known = made.find(out);
    if (known != made.end()) return known->second;
    std::string log;
    ::unlink(out.c_str());
    if (!kvtest::RunFfmpegCached(args, out, &log)) throw std::runtime_error("ffmpeg: " + log);
    Clip& clip = made[out];
    clip.codec = codec;
    bool sliceSeen = false;
    for (Bytes& nal : SplitAnnexB(kvtest::ReadFile(out))) {
        const bool begins = BeginsAccessUnit(codec, nal);
        if (clip.pictures.empty() || (sliceSeen && begins)) {
            clip.pictures.emplace_back();
            sliceSeen = false;
        }
        const int t = NalType(codec, nal);
        const bool set = h264 ? (t == 7 || t == 8) : (t >= 32 && t <= 34);
        if (set && clip.sets.size() < (h264 ? 2u : 3u) &&
            std::none_of(clip.sets.begin(), clip.sets.end(), [&](const Bytes& s) { return NalType(codec, s) == t; }))
            clip.sets.push_back(nal);
        sliceSeen = sliceSeen || IsSlice(codec, nal);
        clip.pictures.back().push_back(std::move(nal));
    }
    ::unlink(out.c_str());
    return clip;
}

// A picture as the library hands it on: each unit after a four-byte start code.
inline std::string AnnexB(const std::vector<Bytes>& units) {
    std::string s;
    for (const Bytes& u : units) s += std::string("\0\0\0\1", 4) + std::string(u.begin(), u.end());
    return s;
}

struct Packet {
    Bytes bytes;
    int picture = -1;  // the clip's picture it carries
};

// Where the packets of a clip's picture lie.
inline std::vector<size_t> PacketsOf(const std::vector<Packet>& packets, int picture) {
    std::vector<size_t> at;
    for (size_t i = 0; i < packets.size(); ++i)
        if (packets[i].picture == picture) at.push_back(i);
    return at;
}

inline void Be16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
inline void Be32(Bytes& b, uint32_t v) {
    Be16(b, v >> 16);
    Be16(b, v & 0xffff);
}

inline Bytes Rtp(uint16_t seq, uint32_t time, bool marker, const Bytes& payload, uint32_t ssrc = 0x11223344) {
    Bytes b = {0x80, uint8_t((marker ? 0x80 : 0) | 96)};
    Be16(b, seq);
    Be32(b, time);
    Be32(b, ssrc);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// The payloads of one picture's units (RFC 6184 mode 1, RFC 7798): units
// of up to `mtu` bytes alone, small neighbours aggregated, larger ones in
// fragments (none aggregated unless `aggregate`).
inline std::vector<Bytes> Payloads(VideoCodec codec, const std::vector<Bytes>& units, size_t mtu = 1200,
                                   bool aggregate = true) {
    const bool h264 = codec == VideoCodec::kH264;
    const size_t head = h264 ? 1 : 2;
    std::vector<Bytes> out;
    for (size_t i = 0; i < units.size(); ++i) {
        const Bytes& u = units[i];
        if (aggregate && u.size() < 128 && i + 1 < units.size() && units[i + 1].size() < 128) {
            Bytes ap;
            if (h264) ap.push_back(uint8_t((u[0] & 0x60) | 24));
            else ap = {uint8_t(48 << 1), 1};
            for (; i < units.size() && units[i].size() < 128; ++i) {
                Be16(ap, uint32_t(units[i].size()));
                ap.insert(ap.end(), units[i].begin(), units[i].end());
            }
            --i;
            out.push_back(ap);
        } else if (u.size() <= mtu) {
            out.push_back(u);
        } else {
            for (size_t at = head; at < u.size();) {
                const size_t n = std::min(mtu, u.size() - at);
                Bytes fu;
                if (h264) fu = {uint8_t((u[0] & 0xe0) | 28), uint8_t(u[0] & 0x1f)};
                else fu = {uint8_t((u[0] & 0x81) | (49 << 1)), u[1], uint8_t((u[0] >> 1) & 0x3f)};
                if (at == head) fu.back() |= 0x80;
                if (at + n == u.size()) fu.back() |= 0x40;
                fu.insert(fu.end(), u.begin() + long(at), u.begin() + long(at + n));
                out.push_back(fu);
                at += n;
            }
        }
    }
    return out;
}

// The RTP packets of a clip's pictures: sequence numbers from firstSeq,
// RTP times from firstTime a frame (3600) apart, the marker on each
// picture's last packet.
inline std::vector<Packet> Packetize(const Clip& clip, uint16_t firstSeq = 1000, uint32_t firstTime = 90000,
                                     size_t mtu = 1200, bool aggregate = true) {
    std::vector<Packet> packets;
    uint16_t seq = firstSeq;
    for (size_t i = 0; i < clip.pictures.size(); ++i) {
        const std::vector<Bytes> payloads = Payloads(clip.codec, clip.pictures[i], mtu, aggregate);
        for (size_t k = 0; k < payloads.size(); ++k)
            packets.push_back(Packet{Rtp(seq++, uint32_t(firstTime + 3600 * i), k + 1 == payloads.size(), payloads[k]),
                                     int(i)});
    }
    return packets;
}

inline std::string Base64(const Bytes& b) {
    std::string s;
    utils::Base64Encode(b.data(), b.size(), &s);
    return s;
}

// How the camera's bytes go out: TCP writes cut at random boundaries (1 to
// maxChunk bytes), and after a write or a datagram, with chance
// pauseChance, a pause of up to maxPauseMs. Seeded: a schedule is the same
// every run.
struct Schedule {
    uint32_t seed = 1;
    size_t maxChunk = 3000;
    double pauseChance = 0.1;
    int maxPauseMs = 15;
};

// The SDP's fmtp parameters of a clip: its parameter sets.
inline std::string FmtpOf(const Clip& clip) {
    if (clip.codec == VideoCodec::kH264)
        return "packetization-mode=1;sprop-parameter-sets=" + Base64(clip.sets[0]) + "," + Base64(clip.sets[1]);
    return "sprop-vps=" + Base64(clip.sets[0]) + ";sprop-sps=" + Base64(clip.sets[1]) +
           ";sprop-pps=" + Base64(clip.sets[2]);
}

class RtspCamera {
public:
    // A camera of `codec` whose SDP says `fmtp`.
    RtspCamera(VideoCodec codec, const std::string& fmtp, bool udp) : codec_(codec), fmtp_(fmtp), udp_(udp) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(listen_, 4) != 0)
            throw std::runtime_error("RtspCamera: no port to listen on");
        socklen_t n = sizeof(a);
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        rtp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        a.sin_port = 0;
        ::bind(rtp_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        n = sizeof(a);
        ::getsockname(rtp_, reinterpret_cast<sockaddr*>(&a), &n);
        rtpPort_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~RtspCamera() {
        stop_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        {
            std::lock_guard<std::mutex> l(lock_);
            if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
        }
        thread_.join();
        if (client_ >= 0) ::close(client_);
        ::close(listen_);
        ::close(rtp_);
    }
    std::string Url() const { return "rtsp://127.0.0.1:" + std::to_string(port_) + "/camera"; }
    // The session's time-out its SETUP answer gives (before the client
    // plays), and the keep-alives (OPTIONS, GET_PARAMETER) asked since PLAY.
    void SetSessionTimeout(int seconds) { sessionTimeout_ = seconds; }
    int KeepAlives() const { return keepAlives_; }

    // Waits until a client played the camera.
    bool WaitForPlay() {
        std::unique_lock<std::mutex> l(lock_);
        return played_.wait_for(l, kvtest::Scaled(std::chrono::seconds(20)), [this] { return playing_; });
    }

    // Sends packets as the schedule says (after WaitForPlay), and with the
    // pause delaysMs[i] before packet i where one is given (a slow camera).
    void Send(const std::vector<Bytes>& packets, const Schedule& schedule, const std::vector<int>& delaysMs = {}) {
        std::mt19937 random(schedule.seed);
        std::uniform_real_distribution<double> chance(0, 1);
        const auto pause = [&] {
            if (chance(random) < schedule.pauseChance)
                std::this_thread::sleep_for(std::chrono::milliseconds(random() % (schedule.maxPauseMs + 1)));
        };
        if (udp_) {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(uint16_t(clientPort_));
            for (size_t i = 0; i < packets.size(); ++i) {
                if (i < delaysMs.size() && delaysMs[i] > 0) Pause(std::chrono::milliseconds(delaysMs[i]));
                ::sendto(rtp_, packets[i].data(), packets[i].size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
                pause();
            }
            return;
        }
        if (!delaysMs.empty()) {
            // Each packet's own writes after its pause.
            for (size_t i = 0; i < packets.size(); ++i) {
                if (i < delaysMs.size() && delaysMs[i] > 0) Pause(std::chrono::milliseconds(delaysMs[i]));
                Send({packets[i]}, schedule);
            }
            return;
        }
        std::string stream;
        for (const Bytes& p : packets) {
            stream += '$';
            stream += char(0);
            stream += char(p.size() >> 8);
            stream += char(p.size() & 0xff);
            stream.append(p.begin(), p.end());
        }
        std::lock_guard<std::mutex> l(write_);
        for (size_t at = 0; at < stream.size();) {
            const size_t n = std::min(stream.size() - at, 1 + random() % schedule.maxChunk);
            WriteAll(stream.data() + at, n);
            at += n;
            pause();
        }
    }
    // Over UDP, for `seconds`: datagrams of `payload` without a pause of
    // more than a fraction of a millisecond, none with the marker, a new
    // RTP time every 20 (after WaitForPlay).
    void Flood(const Bytes& payload, double seconds) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(uint16_t(clientPort_));
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (uint32_t i = 0; std::chrono::steady_clock::now() < until; ++i) {
            const Bytes p = Rtp(uint16_t(i), 90000 + 3600 * (i / 20), false, payload);
            ::sendto(rtp_, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
            if (i % 20 == 19) std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
    // A wait of the camera's own, between pictures (a slow camera).
    static void Pause(std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); }

private:
    void WriteAll(const char* p, size_t n) {
        while (n > 0) {
            const ssize_t w = ::send(client_, p, n, MSG_NOSIGNAL);
            if (w <= 0) return;
            p += w;
            n -= size_t(w);
        }
    }
    std::string Sdp() const {
        const bool h264 = codec_ == VideoCodec::kH264;
        const std::string fmtp = fmtp_.empty() ? "" : "a=fmtp:96 " + fmtp_ + "\r\n";
        return "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=camera\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
               "m=video 0 RTP/AVP 96\r\na=rtpmap:96 " +
               std::string(h264 ? "H264" : "H265") + "/90000\r\n" + fmtp + "a=control:track1\r\n";
    }
    void Serve() {
        const int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        {
            std::lock_guard<std::mutex> l(lock_);
            client_ = c;
        }
        std::string in;
        char buf[4096];
        while (!stop_) {
            const size_t end = in.find("\r\n\r\n");
            if (end == std::string::npos) {
                const ssize_t n = ::recv(c, buf, sizeof(buf), 0);
                if (n <= 0) return;
                in.append(buf, size_t(n));
                continue;
            }
            std::string request = in.substr(0, end + 4);
            in.erase(0, end + 4);
            // RTCP the client sends on the connection ($ frames) comes before requests.
            while (!request.empty() && request[0] == '$') {
                if (request.size() < 4) break;
                const size_t len = size_t(uint8_t(request[2])) << 8 | uint8_t(request[3]);
                if (request.size() < 4 + len) {
                    in = request + in;
                    request.clear();
                    break;
                }
                request.erase(0, 4 + len);
            }
            if (request.empty()) continue;
            Answer(request);
        }
    }
    static std::string Header(const std::string& request, const std::string& name) {
        std::string lower = request;
        for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        const size_t at = lower.find("\n" + name + ":");
        if (at == std::string::npos) return "";
        size_t from = at + name.size() + 2;
        while (from < request.size() && request[from] == ' ') ++from;
        return request.substr(from, request.find('\r', from) - from);
    }
    void Answer(const std::string& request) {
        const std::string method = request.substr(0, request.find(' '));
        std::string head = "RTSP/1.0 200 OK\r\nCSeq: " + Header(request, "cseq") + "\r\n";
        std::string body;
        if ((method == "OPTIONS" || method == "GET_PARAMETER") && playing_) ++keepAlives_;
        if (method == "OPTIONS") {
            head += "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER\r\n";
        } else if (method == "DESCRIBE") {
            body = Sdp();
            head += "Content-Type: application/sdp\r\nContent-Base: " + Url() + "/\r\n";
        } else if (method == "SETUP") {
            const std::string transport = Header(request, "transport");
            if (udp_) {
                const size_t at = transport.find("client_port=");
                clientPort_ = at == std::string::npos ? 0 : std::atoi(transport.c_str() + at + 12);
                head += "Transport: RTP/AVP;unicast;client_port=" + std::to_string(clientPort_) + "-" +
                        std::to_string(clientPort_ + 1) + ";server_port=" + std::to_string(rtpPort_) + "-" +
                        std::to_string(rtpPort_ + 1) + ";ssrc=11223344\r\n";
            } else {
                head += "Transport: RTP/AVP/TCP;unicast;interleaved=0-1;ssrc=11223344\r\n";
            }
            head += "Session: 4711;timeout=" + std::to_string(sessionTimeout_) + "\r\n";
        } else {
            head += "Session: 4711\r\n";
        }
        if (!body.empty()) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        const std::string answer = head + "\r\n" + body;
        {
            std::lock_guard<std::mutex> l(write_);
            WriteAll(answer.data(), answer.size());
        }
        if (method == "PLAY") {
            std::lock_guard<std::mutex> l(lock_);
            playing_ = true;
            played_.notify_all();
        }
    }

    const VideoCodec codec_;
    const std::string fmtp_;
    const bool udp_;
    int listen_ = -1, rtp_ = -1, client_ = -1;
    int port_ = 0, rtpPort_ = 0, clientPort_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> sessionTimeout_{60}, keepAlives_{0};
    std::mutex lock_, write_;
    std::condition_variable played_;
    bool playing_ = false;
    std::thread thread_;
};

// Opens a camera through the library and keeps what it hands on.
class Viewer : public CRtspFeedCallback {
public:
    Viewer(const std::string& url, bool udp) {
        CRTSPParameters p;
        p.url = url;
        p.callback = this;
        p.interleave_tcp = !udp;
        session_ = RtspFeed_Open(p);
        if (!session_) throw std::runtime_error("Viewer: no session");
    }
    ~Viewer() override { Close(); }
    void Close() {
        if (session_) session_->Release();
        session_ = nullptr;
    }

    struct Frame {
        std::string bytes;
        bool key;
        bool afterDroppedKey;  // a key frame (or the pictures in a gap) was dropped before it
        std::chrono::steady_clock::time_point arrived;
    };
    std::vector<Frame> Frames() const {
        std::lock_guard<std::mutex> l(lock_);
        return frames_;
    }
    std::map<std::string, unsigned> Dropped() const {
        std::lock_guard<std::mutex> l(lock_);
        return dropped_;
    }
    std::map<std::string, unsigned> Skipped() const {
        std::lock_guard<std::mutex> l(lock_);
        return skipped_;
    }
    unsigned DroppedTotal() const {
        unsigned n = 0;
        for (const auto& d : Dropped()) n += d.second;
        return n;
    }
    // Waits until a frame with these bytes was handed on.
    bool WaitForFrame(const std::string& bytes, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return kvtest::WaitUntil(
            [&] {
                std::lock_guard<std::mutex> l(lock_);
                for (const Frame& f : frames_)
                    if (f.bytes == bytes) return true;
                return false;
            },
            timeout);
    }

    void RTSPOnStopWithResult(int) override {}
    void RTSPOnVideoStreamType(int, unsigned, unsigned) override {}
    void RTSPOnAudioStreamType(int, unsigned, unsigned, unsigned char*, unsigned) override {}
    void RTSPOnNewVideoFrame(unsigned char* data, unsigned size, int key, long long) override {
        std::lock_guard<std::mutex> l(lock_);
        frames_.push_back(Frame{std::string(reinterpret_cast<char*>(data), size), key != 0, keyDropped_,
                                std::chrono::steady_clock::now()});
        keyDropped_ = false;
    }
    void RTSPOnVideoKeyFrameDropped(const char*) override {
        std::lock_guard<std::mutex> l(lock_);
        keyDropped_ = true;
    }
    void RTSPOnNewAudioFrame(unsigned char*, unsigned, long long) override {}
    void RTSPOnMotion(unsigned char*, unsigned, unsigned, long long) override {}
    void RTSPOnVideoFramesDropped(unsigned count, const char* why) override {
        std::lock_guard<std::mutex> l(lock_);
        dropped_[why] += count;
    }
    void RTSPOnPacketsSkipped(unsigned count, const char* why) override {
        std::lock_guard<std::mutex> l(lock_);
        skipped_[why] += count;
    }

private:
    CRtspFeedControlBase* session_ = nullptr;
    mutable std::mutex lock_;
    std::vector<Frame> frames_;
    std::map<std::string, unsigned> dropped_, skipped_;
    bool keyDropped_ = false;
};

}  // namespace rtpcam
