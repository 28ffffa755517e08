#include "kvtest/kdsp_peer.h"

#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace kvtest {

KdspPeer::KdspPeer(const std::string& scriptJson, bool unixSocket, int ports) : unix_(unixSocket) {
    // Distinct ports: the kernel may hand out a port it just gave.
    while (static_cast<int>(ports_.size()) < (unixSocket ? 0 : ports)) {
        const int p = FreeTcpPort();
        if (std::find(ports_.begin(), ports_.end(), p) == ports_.end()) ports_.push_back(p);
    }
    WriteFile(dir_.file("script.json"), scriptJson);
    Start();
}

KdspPeer::~KdspPeer() {
    if (process_) process_->Stop();
}

std::string KdspPeer::RepliesScript(const std::string& repliesJson) { return "{\"replies\": " + repliesJson + "}"; }

std::string KdspPeer::url(size_t i) const {
    return unix_ ? "kdsp-local://" + dir_.file("device.sock") : "kdsp://127.0.0.1:" + std::to_string(ports_.at(i));
}

void KdspPeer::Start() {
    const std::string python = DebianPython();
    std::vector<std::string> argv = {python, SourceDir() + "/tests/support/peers/kdsp_peer.py",
                                     "--script", dir_.file("script.json"), "--log", dir_.file("device.log")};
    if (unix_) {
        argv.insert(argv.end(), {"--unix", dir_.file("device.sock")});
    } else {
        for (int p : ports_) argv.insert(argv.end(), {"--port", std::to_string(p)});
    }
    process_.reset(new Process(argv, dir_.file("peer.out")));
    const bool up = unix_ ? WaitForUnixSocket(dir_.file("device.sock"), kPeerStartTimeout)
                          : WaitForServerPort(*process_, ports_.back());
    if (!up) throw std::runtime_error("kdsp peer did not start: " + ReadFile(dir_.file("peer.out")));
}

void KdspPeer::Kill() {
    if (process_) process_->Stop(9);
    process_.reset();
}

std::vector<std::string> KdspPeer::LogLines() const {
    std::vector<std::string> out;
    std::istringstream in(ReadFile(dir_.file("device.log")));
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

}  // namespace kvtest
