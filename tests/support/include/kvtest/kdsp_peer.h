// A device that speaks the device protocol (tests/support/peers/kdsp_peer.py,
// python3-msgpack) on a free 127.0.0.1 port (or as many ports as asked) or a
// Unix stream socket, playing the script given as JSON (handshake, pings,
// windows, replies, H.264 streams, events, misbehaviour; see the script's doc
// string). Started by the constructor, which waits until it accepts
// connections; stopped by the destructor. Its log holds one JSON object per
// line: what its own decoder read and what it sent.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kvtest/kvtest.h"

namespace kvtest {

class KdspPeer {
public:
    explicit KdspPeer(const std::string& scriptJson, bool unixSocket = false, int ports = 1);
    ~KdspPeer();
    KdspPeer(const KdspPeer&) = delete;
    KdspPeer& operator=(const KdspPeer&) = delete;

    // {"replies": repliesJson}: a device that only answers methods.
    static std::string RepliesScript(const std::string& repliesJson);

    int port(size_t i = 0) const { return ports_.at(i); }
    // "kdsp://127.0.0.1:PORT" (of port i) or "kdsp-local://<socket path>".
    std::string url(size_t i = 0) const;
    // The device's folder: its script, log and encoded media.
    const std::string& dir() const { return dir_.path(); }
    std::vector<std::string> LogLines() const;
    // Kills the device at once (no goodbye on its connections) and starts it
    // again on the same address with the same script.
    void Kill();
    void Start();

private:
    TempDir dir_;
    bool unix_;
    std::vector<int> ports_;
    std::unique_ptr<Process> process_;
};

}  // namespace kvtest
