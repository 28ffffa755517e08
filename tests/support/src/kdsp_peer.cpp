#include "kvtest/kdsp_peer.h"

#include <unistd.h>

#include <stdexcept>

namespace kvtest {

KdspPeer::KdspPeer(const std::string& repliesJson) : port_(FreeTcpPort()) {
    WriteFile(dir_.file("replies.json"), repliesJson);
    process_.reset(new Process({::access("/usr/bin/python3", X_OK) == 0 ? std::string("/usr/bin/python3") : FindProgram("python3"), SourceDir() + "/tests/support/peers/kdsp_peer.py",
                                std::to_string(port_), dir_.file("replies.json")},
                               dir_.file("peer.log")));
    if (!WaitForServerPort(*process_, port_))
        throw std::runtime_error("kdsp peer did not start: " + ReadFile(dir_.file("peer.log")));
}

KdspPeer::~KdspPeer() { process_->Stop(); }

}  // namespace kvtest
