#include "kvtest/pkst_peer.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <stdexcept>

namespace kvtest {

PkstPeer::PkstPeer(const Options& options) : options_(options) {
    if (options_.tcp) tcpPort_ = FreeTcpPort();
    if (!options_.httpMode.empty()) {
        do httpPort_ = FreeTcpPort();
        while (httpPort_ == tcpPort_);
    }
    Start();
}

PkstPeer::~PkstPeer() {
    if (process_) process_->Stop(9);
}

PkstPeer::DumpContent PkstPeer::ReadDump(const std::string& path) {
    const std::string data = ReadFile(path);
    auto u16 = [&](size_t at) { return unsigned(uint8_t(data[at])) | unsigned(uint8_t(data[at + 1])) << 8; };
    DumpContent c;
    // Packets of a 16-byte header {u16 type, u16 flags, u32 size, u64 time},
    // little-endian: 1 the description, 2 a video frame (flag 1: a key frame).
    for (size_t at = 0; at + 16 <= data.size();) {
        const unsigned type = u16(at), flags = u16(at + 2);
        const size_t size = u16(at + 4) | size_t(u16(at + 6)) << 16;
        if (at + 16 + size > data.size()) break;
        if (type == 1) c.description = data.substr(at + 16, size);
        if (type == 2) ++c.frames;
        if (type == 2 && (flags & 1)) ++c.keyFrames;
        at += 16 + size;
    }
    return c;
}

void PkstPeer::MakeDump(const std::string& path, const std::string& size, int fps, int seconds, bool audio) {
    std::vector<std::string> argv = {DebianPython(), SourceDir() + "/tests/support/peers/pkst_peer.py",
                                     "make-dump", path, "--size", size, "--fps", std::to_string(fps),
                                     "--seconds", std::to_string(seconds)};
    if (audio) argv.push_back("--audio");
    std::string output;
    if (Run(argv, &output) != 0) throw std::runtime_error("pkst dump not made: " + output);
}

std::string PkstPeer::TcpUrl() const { return "pkst-tcp://" + options_.host + ":" + std::to_string(tcpPort_); }

std::string PkstPeer::HttpUrl(const std::string& path) const {
    return "pkst-http://" + options_.host + ":" + std::to_string(httpPort_) + path;
}

std::string PkstPeer::LocalUrl() const { return "pkst-local://" + LocalPath(); }

std::string PkstPeer::AbstractUrl() const { return "pkst-local://" + LocalPath() + "?abstract=true"; }

void PkstPeer::Start() {
    std::vector<std::string> argv = options_.prefix;
    argv.insert(argv.end(), {DebianPython(), SourceDir() + "/tests/support/peers/pkst_peer.py", "serve", "--host",
                             options_.host, "--log", dir_.file("peer.log"), "--control", dir_.file("control.sock")});
    ::unlink(dir_.file("control.sock").c_str());
    ::unlink(LocalPath().c_str());
    if (!options_.dump.empty()) argv.insert(argv.end(), {"--dump", options_.dump});
    if (options_.tcp) argv.insert(argv.end(), {"--tcp", std::to_string(tcpPort_)});
    if (!options_.httpMode.empty())
        argv.insert(argv.end(), {"--http", std::to_string(httpPort_), "--http-mode", options_.httpMode});
    if (options_.local) argv.insert(argv.end(), {"--unix", LocalPath()});
    if (options_.abstract) argv.insert(argv.end(), {"--abstract", LocalPath()});
    if (options_.loop) argv.push_back("--loop");
    if (options_.rounds > 0) argv.insert(argv.end(), {"--rounds", std::to_string(options_.rounds)});
    if (options_.unpaced) argv.push_back("--unpaced");
    if (!options_.plugin.empty()) argv.insert(argv.end(), {"--plugin", options_.plugin});
    const std::string out = dir_.file("peer.out");
    WriteFile(out, "");
    process_.reset(new Process(argv, out));
    if (!WaitUntil([&] { return ReadFile(out).find("ready") != std::string::npos || !process_->Running(); },
                   kPeerStartTimeout) ||
        !process_->Running())
        throw std::runtime_error("pkst peer did not start: " + ReadFile(out));
}

void PkstPeer::Kill() {
    if (process_) process_->Stop(9);
    process_.reset();
}

void PkstPeer::Command(const std::string& line) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    const std::string path = dir_.file("control.sock");
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("pkst peer control socket: " + path);
    }
    const std::string text = line + "\n";
    (void)!::write(fd, text.data(), text.size());
    ::shutdown(fd, SHUT_WR);
    char reply[16];
    while (::read(fd, reply, sizeof(reply)) > 0) {
    }
    ::close(fd);
}

std::vector<std::string> PkstPeer::LogLines() const {
    std::vector<std::string> out;
    std::istringstream in(ReadFile(dir_.file("peer.log")));
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

}  // namespace kvtest
