#include "kvtest/lan_devices.h"

#include <fstream>
#include <vector>

namespace kvtest {

SimulatedLan::SimulatedLan(int n) {
    std::vector<std::string> addresses;
    for (int i = 1; i <= n; ++i) {
        const std::string host = "10.76.1." + std::to_string(i);
        addresses.push_back(host + "/16");
        hosts_ += std::string(i > 1 ? "," : "") + "\"" + host + "\"";
    }
    LinkNamespaces(server, "10.76.0.1/16", devices, addresses);
}

SimulatedLan::~SimulatedLan() = default;

bool SimulatedLan::StartDevices(const std::string& fields) {
    peer_.reset();
    const std::string config = dir_.file("devices" + std::to_string(starts_) + ".json");
    const std::string out = dir_.file("devices" + std::to_string(starts_++) + ".out");
    std::ofstream(config) << "{\"hosts\": [" << hosts_ << "], " << fields << "}";
    peer_.reset(new Process(
        devices.Exec({DebianPython(), std::string(KVTEST_SOURCE_DIR) + "/tests/support/peers/lan_devices.py", config}),
        out));
    return WaitUntil([&] { return ReadFile(out).find("listening") != std::string::npos; }, std::chrono::seconds(20));
}

}  // namespace kvtest
