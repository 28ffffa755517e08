#include "kvtest/ffmpeg_serve.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace kvtest {

namespace {

// Waits for fd to be readable for at most ms; false on time-out or a stop.
bool Readable(int fd, int ms, const std::atomic<bool>& stop) {
    for (int waited = 0; waited < ms && !stop; waited += 50) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, 50);
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
    return false;
}

// Reads exactly n bytes; false when the peer closed, failed or a stop came.
bool ReadExactly(int fd, uint8_t* out, size_t n, const std::atomic<bool>& stop) {
    while (n > 0) {
        if (!Readable(fd, 10000, stop)) return false;
        const ssize_t got = ::recv(fd, out, n, 0);
        if (got <= 0) return false;
        out += got;
        n -= size_t(got);
    }
    return true;
}

// The request or response head, up to its empty line.
bool ReadHead(int fd, std::string* head, const std::atomic<bool>& stop) {
    head->clear();
    uint8_t c = 0;
    while (head->size() < 16384) {
        if (!ReadExactly(fd, &c, 1, stop)) return false;
        head->push_back(char(c));
        if (head->size() >= 4 && head->compare(head->size() - 4, 4, "\r\n\r\n") == 0) return true;
    }
    return false;
}

bool SendAll(int fd, const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        const ssize_t sent = ::send(fd, p, n, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        p += sent;
        n -= size_t(sent);
    }
    return true;
}

// The body of ffmpeg's answer, taken out of its chunks when it comes in them.
class Body {
public:
    Body(int fd, bool chunked, const std::atomic<bool>& stop) : fd_(fd), chunked_(chunked), stop_(stop) {}
    bool Read(uint8_t* out, size_t n) {
        while (n > 0) {
            if (chunked_ && left_ == 0 && !NextChunk()) return false;
            const size_t take = chunked_ ? std::min(n, left_) : n;
            if (!ReadExactly(fd_, out, take, stop_)) return false;
            out += take;
            n -= take;
            if (chunked_) left_ -= take;
        }
        return true;
    }

private:
    // The size line of the next chunk (after the line end of the last one).
    bool NextChunk() {
        std::string line;
        uint8_t c = 0;
        while (line.size() < 64) {
            if (!ReadExactly(fd_, &c, 1, stop_)) return false;
            if (c == '\n') {
                if (line.empty() || line == "\r") continue;
                left_ = size_t(std::strtoul(line.c_str(), nullptr, 16));
                return left_ > 0;
            }
            line.push_back(char(c));
        }
        return false;
    }

    int fd_;
    bool chunked_;
    const std::atomic<bool>& stop_;
    size_t left_ = 0;
};

uint32_t Be(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

}  // namespace

FfmpegServe::FfmpegServe(const std::vector<std::string>& args, const std::string& path,
                         const std::vector<std::string>& extraOutputArgs, FlvRewrite rewrite)
    : path_(path), rewrite_(std::move(rewrite)) {
    const std::string ffmpeg = FindProgram("ffmpeg");
    if (ffmpeg.empty()) throw std::runtime_error("FfmpegServe: ffmpeg is not installed");
    port_ = FreeTcpPort();
    argv_ = {ffmpeg, "-loglevel", "error", "-nostdin"};
    argv_.insert(argv_.end(), args.begin(), args.end());
    argv_.insert(argv_.end(), {"-listen", "1"});
    argv_.insert(argv_.end(), extraOutputArgs.begin(), extraOutputArgs.end());
    // ffmpeg listens on a port of its own and only while it runs; the
    // fixture's port listens all along, so a client that comes back while
    // ffmpeg starts again waits for it, as it would for a camera that serves
    // one viewer at a time, rather than being refused.
    ffmpegPort_ = FreeTcpPort();
    argv_.push_back("http://127.0.0.1:" + std::to_string(ffmpegPort_) + path_);
    // A port picked free may be taken by a program that claims none before
    // the bind: another one is picked then, as the nginx fixture does.
    for (int attempt = 0;; ++attempt) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(uint16_t(port_));
        if (listener_ >= 0 && ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) == 0 &&
            ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 && ::listen(listener_, 16) == 0)
            break;
        const int error = errno;
        if (listener_ >= 0) ::close(listener_);
        listener_ = -1;
        if (error != EADDRINUSE || attempt == 2)
            throw std::runtime_error("FfmpegServe: cannot listen on port " + std::to_string(port_) + ": " +
                                     std::strerror(error));
        port_ = FreeTcpPort();
    }
    server_ = std::thread([this] { Serve(); });
    thread_ = std::thread([this] { Loop(); });
}

FfmpegServe::~FfmpegServe() {
    stop_ = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (proc_) proc_->Stop(9);
    }
    thread_.join();
    if (server_.joinable()) server_.join();
    if (listener_ >= 0) ::close(listener_);
}

std::string FfmpegServe::Url() const { return "http://127.0.0.1:" + std::to_string(port_) + path_; }

void FfmpegServe::Pause() {
    paused_ = true;
    std::lock_guard<std::mutex> lock(mutex_);
    if (proc_) proc_->Stop(9);
}

void FfmpegServe::Resume() { paused_ = false; }

std::string FfmpegServe::Log() const { return ReadFile(dir_.file("ffmpeg.log")); }

void FfmpegServe::Loop() {
    while (!stop_) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (proc_ && proc_->Running()) {
                // Polled under the lock: Pause and the destructor stop it from their threads.
            } else if (!paused_ && !stop_) {
                // One log over every run.
                std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$@\" 2>>\"$0\"", dir_.file("ffmpeg.log")};
                argv.insert(argv.end(), argv_.begin(), argv_.end());
                proc_.reset(new Process(argv));
                ++runs_;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void FfmpegServe::Serve() {
    while (!stop_) {
        if (!Readable(listener_, 200, stop_)) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        Relay(client);
        ::close(client);
    }
}

void FfmpegServe::Relay(int client) {
    std::string head;
    if (!ReadHead(client, &head, stop_)) return;
    // ffmpeg listens again once it has started after its last client left
    // (seconds on a busy machine), or once it is resumed.
    int camera = -1;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         camera < 0 && !stop_ && (paused_ || std::chrono::steady_clock::now() < end);) {
        camera = ConnectLoopback(ffmpegPort_);
        if (camera < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (camera < 0) return;
    if (!rewrite_) {
        Pipe(client, camera, head);
        ::close(camera);
        return;
    }
    const std::string request = "GET " + path_ + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: video/x-flv\r\nConnection: close\r\n\r\n";
    uint8_t header[13];
    if (!SendAll(camera, request.data(), request.size()) || !ReadHead(camera, &head, stop_) ||
        head.compare(0, 12, "HTTP/1.1 200") != 0) {
        ::close(camera);
        return;
    }
    Body body(camera, head.find("chunked") != std::string::npos, stop_);
    if (body.Read(header, sizeof(header)) && SendAll(client, answer.data(), answer.size()) &&
        SendAll(client, header, sizeof(header))) {
        uint64_t pictures = 0;
        std::vector<uint8_t> tag;
        for (;;) {
            tag.resize(11);
            if (!body.Read(tag.data(), 11)) break;
            const size_t size = Be(&tag[1], 3);
            tag.resize(11 + size + 4);
            if (!body.Read(tag.data() + 11, size + 4)) break;
            FlvTag t;
            t.type = tag[0] & 0x1f;
            t.time = int64_t(Be(&tag[4], 3) | uint32_t(tag[7]) << 24);
            const uint8_t* data = &tag[11];
            t.picture = t.type == 9 && size >= 5 && (data[0] & 0x0f) == 7 && data[1] == 1;
            if (t.picture) {
                const uint32_t raw = Be(data + 2, 3);
                t.composition = int32_t(raw & 0x800000 ? raw | 0xff000000u : raw);
                t.index = pictures++;
            }
            rewrite_(t);
            const uint32_t time = uint32_t(t.time);
            tag[4] = uint8_t(time >> 16);
            tag[5] = uint8_t(time >> 8);
            tag[6] = uint8_t(time);
            tag[7] = uint8_t(time >> 24);
            if (t.picture) {
                const uint32_t c = uint32_t(std::max(-0x800000, std::min(0x7fffff, t.composition)));
                tag[13] = uint8_t(c >> 16);
                tag[14] = uint8_t(c >> 8);
                tag[15] = uint8_t(c);
            }
            if (!SendAll(client, tag.data(), tag.size())) break;
        }
    }
    ::close(camera);
}

// The client's request, then every byte both ways, until either side closes.
void FfmpegServe::Pipe(int client, int camera, const std::string& head) {
    if (!SendAll(camera, head.data(), head.size())) return;
    std::vector<uint8_t> buffer(65536);
    while (!stop_) {
        pollfd p[2] = {{client, POLLIN, 0}, {camera, POLLIN, 0}};
        const int r = ::poll(p, 2, 200);
        if (r < 0 && errno != EINTR) return;
        for (int i = 0; i < 2 && r > 0; ++i) {
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t got = ::recv(p[i].fd, buffer.data(), buffer.size(), 0);
            if (got <= 0 || !SendAll(i == 0 ? camera : client, buffer.data(), size_t(got))) return;
        }
    }
}

}  // namespace kvtest
