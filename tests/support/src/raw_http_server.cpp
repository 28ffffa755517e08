#include "kvtest/raw_http_server.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace kvtest {

namespace {

const char kRawHttpScript[] = R"PY(
import http.server, os, socketserver, sys, threading, time

folder = sys.argv[2]
lock = threading.Lock()
counter = [0]

def reply_files(n):
    count = 0
    while os.path.exists(os.path.join(folder, "reply-%d.bin" % count)):
        count += 1
    if count == 0:
        return None, None, None
    n = min(n, count - 1)
    base = os.path.join(folder, "reply-%d" % n)
    with open(base + ".bin", "rb") as f:
        data = f.read()
    with open(base + ".mode") as f:
        mode = f.read().split()
    with open(base + ".repeat", "rb") as f:
        repeat = f.read()
    return data, mode, repeat

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def handle(self):
        with lock:
            n = counter[0]
            counter[0] += 1
        data, mode, repeat = reply_files(n)
        if data is None:
            return
        request = b""
        if "head" in mode:
            self.raw_requestline = self.rfile.readline(65537)
            if not self.parse_request():
                return
            request = self.raw_requestline + bytes(self.headers)
            length = int(self.headers.get("Content-Length", "0") or 0)
            if length > 0:
                request += self.rfile.read(length)
            elif "chunked" in self.headers.get("Transfer-Encoding", ""):
                while True:
                    line = self.rfile.readline()
                    request += line
                    size = int(line.split(b";")[0].strip() or b"0", 16)
                    chunk = self.rfile.read(size + 2)
                    request += chunk
                    if size == 0:
                        break
        tmp = os.path.join(folder, "request-%d.tmp" % n)
        with open(tmp, "wb") as f:
            f.write(request)
        os.rename(tmp, os.path.join(folder, "request-%d.txt" % n))
        try:
            self.wfile.write(data)
            self.wfile.flush()
            pause = [int(m[7:]) for m in mode if m.startswith("repeat=")][0] / 1000.0
            times = [int(m[6:]) for m in mode if m.startswith("times=")][0]
            written = 0
            while repeat and (times == 0 or written < times):
                self.wfile.write(repeat)
                self.wfile.flush()
                written += 1
                with lock:
                    with open(os.path.join(folder, "repeats.log"), "a") as f:
                        f.write("%d %d\n" % (n, written))
                time.sleep(pause)
            if "stall" in mode:
                while self.rfile.read(1):
                    pass
        except OSError:
            pass

class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True

server = Server(("127.0.0.1", int(sys.argv[1])), Handler)
open(os.path.join(folder, "ready"), "w").close()
server.serve_forever()
)PY";

}  // namespace

RawHttpServer::RawHttpServer() { Start(); }

RawHttpServer::RawHttpServer(const std::vector<RawReply>& replies) {
    SetReplies(replies);
    Start();
}

void RawHttpServer::Start() {
    std::string python = DebianPython();
    if (python.empty()) throw std::runtime_error("RawHttpServer: python3 is not installed");
    WriteFile(dir_.file("server.py"), kRawHttpScript);
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = FreeTcpPort();
        proc_.reset(new Process({python, dir_.file("server.py"), std::to_string(port_), dir_.path()},
                                dir_.file("server.log")));
        // No probe connection: it would take the first reply.
        if (WaitUntil([this] { return ::access(dir_.file("ready").c_str(), F_OK) == 0 || !proc_->Running(); },
                      kPeerStartTimeout) &&
            ::access(dir_.file("ready").c_str(), F_OK) == 0)
            return;
        proc_.reset();
    }
    throw std::runtime_error("RawHttpServer: python3 server did not start; log: " + Log());
}

RawHttpServer::~RawHttpServer() { proc_.reset(); }

void RawHttpServer::SetReplies(const std::vector<RawReply>& replies) {
    for (size_t i = 0; i < replies.size(); ++i) {
        const std::string base = dir_.file("reply-" + std::to_string(i));
        WriteFile(base + ".mode", std::string(replies[i].readHead ? "head " : "") + (replies[i].stall ? "stall " : "") +
                                      "repeat=" + std::to_string(replies[i].repeatMs) +
                                      " times=" + std::to_string(replies[i].repeatTimes));
        WriteFile(base + ".repeat", replies[i].repeat);
        WriteFile(base + ".bin", replies[i].bytes);
    }
}

std::string RawHttpServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> RawHttpServer::Requests() const {
    std::vector<std::string> out;
    for (size_t i = 0;; ++i) {
        const std::string path = dir_.file("request-" + std::to_string(i) + ".txt");
        if (::access(path.c_str(), F_OK) != 0) {
            if (i > 64) break;
            continue;
        }
        out.push_back(ReadFile(path));
    }
    return out;
}

size_t RawHttpServer::RepeatsWritten() const {
    const std::string log = dir_.file("repeats.log");
    if (::access(log.c_str(), F_OK) != 0) return 0;
    const std::string text = ReadFile(log);
    return size_t(std::count(text.begin(), text.end(), '\n'));
}

bool RawHttpServer::WaitForRequests(size_t n, std::chrono::milliseconds timeout) const {
    return WaitUntil([&] { return Requests().size() >= n; }, timeout);
}

std::string RawHttpServer::Log() const { return ReadFile(dir_.file("server.log")); }

}  // namespace kvtest
