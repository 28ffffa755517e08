#include "kvtest/onvif_device.h"

#include <unistd.h>

#include <sstream>
#include <stdexcept>

namespace kvtest {


OnvifDevice::OnvifDevice(const std::string& descriptionJson)
    : port_(FreeTcpPort()), tls_(descriptionJson.find("\"tls\"") != std::string::npos) {
    WriteFile(dir_.file("device.json"), descriptionJson);
    process_.reset(new Process({DebianPython(), std::string(KVTEST_SOURCE_DIR) + "/tests/support/peers/onvif_device.py",
                                std::to_string(port_), dir_.file("device.json"), dir_.file("requests.log")},
                               dir_.file("device.out")));
    if (!WaitForServerPort(*process_, port_))
        throw std::runtime_error("ONVIF device simulator did not start: " + Output());
}

OnvifDevice::~OnvifDevice() { process_->Stop(); }

std::string OnvifDevice::Url(const std::string& path) const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

namespace {

// The body goes through a file: a long timeline does not fit an argument.
void PostControl(const OnvifDevice& device, const std::string& path, const std::string& file, const std::string& json,
                 const char* what) {
    WriteFile(file, json);
    std::string output;
    if (Run({FindProgram("curl"), "-sk", "--max-time", "10", "-o", "/dev/null", "-w", "%{http_code}", "--data-binary",
             "@" + file, device.Url(path)},
            &output) != 0 ||
        output != "200")
        throw std::runtime_error(std::string(what) + ": the simulator did not take it: " + output);
}

}  // namespace

void OnvifDevice::SetMode(const std::string& modeJson) const {
    PostControl(*this, "/control", dir_.file("control.json"), modeJson, "OnvifDevice::SetMode");
}

void OnvifDevice::SetSearch(const std::string& searchJson) const {
    PostControl(*this, "/control/search", dir_.file("control.json"), searchJson, "OnvifDevice::SetSearch");
}

void OnvifDevice::Notify(const std::string& notificationsJson) const {
    PostControl(*this, "/control/notify", dir_.file("control.json"), notificationsJson, "OnvifDevice::Notify");
}

void OnvifDevice::Restart() const {
    PostControl(*this, "/control/restart", dir_.file("control.json"), "{}", "OnvifDevice::Restart");
}

void OnvifDevice::SetClockOffset(int seconds) const {
    PostControl(*this, "/control/clock", dir_.file("control.json"),
                "{\"clockOffset\": " + std::to_string(seconds) + "}", "OnvifDevice::SetClockOffset");
}

std::string OnvifDevice::PtzPosition() const {
    std::string output;
    if (Run({FindProgram("curl"), "-sk", "--max-time", "10", Url("/control/ptz")}, &output) != 0) return std::string();
    return output;
}

int OnvifDevice::CountOps(const std::string& operation) const {
    const std::string needle = "\"op\": \"" + operation + "\"";
    int n = 0;
    for (const auto& line : LogLines())
        if (line.find(needle) != std::string::npos) ++n;
    return n;
}

std::vector<std::string> OnvifDevice::LogLines() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(dir_.file("requests.log")));
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

std::string OnvifDevice::Output() const { return ReadFile(dir_.file("device.out")); }

}  // namespace kvtest
