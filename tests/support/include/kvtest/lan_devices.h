// A LAN of simulated cameras (tests/support/peers/lan_devices.py: each
// address answers SSDP and WS-Discovery): two network namespaces joined by a
// veth pair, the server's at 10.76.0.1 and n cameras from 10.76.1.1 on
// (n <= 254). Needs root, as NetNamespace does.
#pragma once

#include <memory>
#include <string>

#include "kvtest/kvtest.h"
#include "kvtest/netns.h"

namespace kvtest {

class SimulatedLan {
public:
    explicit SimulatedLan(int n);
    ~SimulatedLan();
    SimulatedLan(const SimulatedLan&) = delete;
    SimulatedLan& operator=(const SimulatedLan&) = delete;

    // (Re)starts the cameras; fields: more members of the peer's description
    // (see the script's head). False when they do not come up in 20 s.
    bool StartDevices(const std::string& fields);

    NetNamespace server, devices;

private:
    std::string hosts_;
    TempDir dir_;
    int starts_ = 0;
    std::unique_ptr<Process> peer_;
};

}  // namespace kvtest
