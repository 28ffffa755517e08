// A device that speaks the device protocol (tests/support/peers/kdsp_peer.py,
// python3-msgpack) on a free 127.0.0.1 port or a Unix stream socket, playing
// the script given as JSON (handshake, pings, windows, replies, H.264
// streams, events, misbehaviour; see the script's doc string). Started by the
// constructor, which waits until it accepts connections; stopped by the
// destructor. Its log holds one JSON object per line: what its own decoder
// read and what it sent.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kvtest/kvtest.h"

namespace kvtest {

class KdspPeer {
public:
    explicit KdspPeer(const std::string& scriptJson, bool unixSocket = false);
    ~KdspPeer();
    KdspPeer(const KdspPeer&) = delete;
    KdspPeer& operator=(const KdspPeer&) = delete;

    // {"replies": repliesJson}: a device that only answers methods.
    static std::string RepliesScript(const std::string& repliesJson);

    int port() const { return port_; }
    // "kdsp://127.0.0.1:PORT" or "kdsp-local://<socket path>".
    std::string url() const;
    std::vector<std::string> LogLines() const;
    // Kills the device at once (no goodbye on its connections) and starts it
    // again on the same address with the same script.
    void Kill();
    void Start();

private:
    TempDir dir_;
    bool unix_;
    int port_;
    std::unique_ptr<Process> process_;
};

}  // namespace kvtest
