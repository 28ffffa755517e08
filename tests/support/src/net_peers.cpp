#include "kvtest/net_peers.h"

#include <unistd.h>

#include <stdexcept>

namespace kvtest {

namespace {

std::string PeerPath(const std::string& name) { return std::string(KVTEST_SOURCE_DIR) + "/tests/support/peers/" + name; }

// The peer answers once something connects; a probe connection only ends
// its own run of the peer's script.
void AwaitPeer(Process& p, int port, const std::string& what, const std::string& log) {
    if (!WaitForServerPort(p, port)) throw std::runtime_error(what + " did not start: " + ReadFile(log));
}

}  // namespace

ScriptPeer::ScriptPeer(const std::string& scriptJson, const std::vector<std::string>& extra) : port_(FreeTcpPort()) {
    std::vector<std::string> argv = {DebianPython(), PeerPath("tcp_script_peer.py"), std::to_string(port_), scriptJson};
    argv.insert(argv.end(), extra.begin(), extra.end());
    process_.reset(new Process(argv, dir_.file("peer.log")));
    // The peer says when its port is bound: a probe of the port would take
    // another program that holds it (the peer then exits) for the peer.
    if (!WaitUntil([&] { return Log().find("listening") != std::string::npos || !process_->Running(); },
                   kPeerStartTimeout) ||
        !process_->Running())
        throw std::runtime_error("script peer did not start: " + Log());
}

ScriptPeer::~ScriptPeer() { process_->Stop(); }

std::string ScriptPeer::Log() const { return ReadFile(dir_.file("peer.log")); }

Ws76Peer::Ws76Peer(const std::string& mode, int split) : port_(FreeTcpPort()) {
    std::vector<std::string> argv = {DebianPython(), PeerPath("ws_draft76_peer.py"), std::to_string(port_), mode};
    if (split >= 0) argv.push_back(std::to_string(split));
    process_.reset(new Process(argv, dir_.file("peer.log")));
    AwaitPeer(*process_, port_, "draft-76 peer", dir_.file("peer.log"));
}

Ws76Peer::~Ws76Peer() { process_->Stop(); }

std::string Ws76Peer::Log() const { return ReadFile(dir_.file("peer.log")); }

FayeWsServer::FayeWsServer() : port_(FreeTcpPort()) {
    const std::string node = FindProgram("node").empty() ? FindProgram("nodejs") : FindProgram("node");
    if (node.empty()) throw std::runtime_error("FayeWsServer: node is not installed");
    // Debian's node modules live under /usr/share/nodejs; a Node.js from
    // elsewhere does not look there by itself.
    process_.reset(new Process({"/usr/bin/env", "NODE_PATH=/usr/share/nodejs:/usr/lib/nodejs", node,
                                PeerPath("faye_draft76_echo.js"), std::to_string(port_)},
                               dir_.file("peer.log")));
    AwaitPeer(*process_, port_, "faye-websocket server", dir_.file("peer.log"));
}

FayeWsServer::~FayeWsServer() { process_->Stop(); }

std::string FayeWsServer::Log() const { return ReadFile(dir_.file("peer.log")); }

}  // namespace kvtest
