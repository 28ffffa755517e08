// The relay mock (peers/relay_mock.py) on free loopback ports: a TLS relay
// speaking the login and packet format of the cloud link, a raw port whose
// clients are bridged to data connections, and a control port through which
// the test scripts replies and reads what the relay saw; the cloud viewer
// speaks the data-connection protocol through the raw port.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kvtest/kvtest.h"

namespace kvtest {

class RelayMock {
public:
    // cert and key: a leaf the client's CA signed, naming the relay host.
    RelayMock(const std::string& cert, const std::string& key, long long uin, const std::string& password);
    ~RelayMock();
    RelayMock(const RelayMock&) = delete;
    RelayMock& operator=(const RelayMock&) = delete;

    int port() const { return port_; }
    int rawPort() const { return rawPort_; }
    // Sends one control command (a JSON object) and returns the JSON answer
    // line; throws std::runtime_error when the mock does not answer.
    std::string Command(const std::string& json);
    std::string Log() const;
    // Runs the cloud viewer (peers/cloud_viewer.py) against the raw port with
    // the given arguments and returns its JSON line (empty when it failed).
    std::string RunViewer(const std::vector<std::string>& args) const;

private:
    TempDir dir_;
    int port_;
    int controlPort_;
    int rawPort_;
    int control_ = -1;
    std::unique_ptr<Process> process_;
};

}  // namespace kvtest
