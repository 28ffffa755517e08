// Peers of the network tests, each a small program started on a free
// loopback port and stopped with the object:
//  - ScriptPeer: tcp_script_peer.py, a TCP or TLS server playing a script of
//    writes, reads and closes on every connection;
//  - Ws76Peer: ws_draft76_peer.py, a draft-76 WebSocket server that can
//    split, spoil or refuse its replies;
//  - FayeWsServer: an echo server over Debian's node-faye-websocket.
// Each throws std::runtime_error (with the peer's output) when it does not
// come up.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kvtest/kvtest.h"

namespace kvtest {

class ScriptPeer {
public:
    // scriptJson: the steps (see the peer's header); extra: "--cert", path,
    // "--key", path, "--tls", "1.2"|"1.3", "--host", "::1".
    explicit ScriptPeer(const std::string& scriptJson, const std::vector<std::string>& extra = {});
    ~ScriptPeer();
    int port() const { return port_; }
    std::string Log() const;

private:
    TempDir dir_;
    int port_;
    std::unique_ptr<Process> process_;
};

class Ws76Peer {
public:
    // mode as the peer takes it; split < 0: none.
    explicit Ws76Peer(const std::string& mode, int split = -1);
    ~Ws76Peer();
    int port() const { return port_; }
    std::string Log() const;

private:
    TempDir dir_;
    int port_;
    std::unique_ptr<Process> process_;
};

class FayeWsServer {
public:
    FayeWsServer();
    ~FayeWsServer();
    int port() const { return port_; }
    std::string Log() const;

private:
    TempDir dir_;
    int port_;
    std::unique_ptr<Process> process_;
};

}  // namespace kvtest
