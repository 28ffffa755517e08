// A device that speaks the device protocol (a python3-msgpack script) on a
// free 127.0.0.1 port, answering each method as the replies document says
// (see tests/support/peers/kdsp_peer.py). Started by the constructor, which
// waits until it accepts connections; stopped by the destructor.
#pragma once

#include <memory>
#include <string>

#include "kvtest/kvtest.h"

namespace kvtest {

class KdspPeer {
public:
    explicit KdspPeer(const std::string& repliesJson);
    ~KdspPeer();
    KdspPeer(const KdspPeer&) = delete;
    KdspPeer& operator=(const KdspPeer&) = delete;

    int port() const { return port_; }
    std::string url() const { return "kdsp://127.0.0.1:" + std::to_string(port_); }

private:
    TempDir dir_;
    int port_;
    std::unique_ptr<Process> process_;
};

}  // namespace kvtest
