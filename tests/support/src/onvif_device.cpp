#include "kvtest/onvif_device.h"

#include <unistd.h>

#include <sstream>
#include <stdexcept>

#include "kvtest/netns.h"

namespace kvtest {


OnvifDevice::OnvifDevice(const std::string& descriptionJson)
    : port_(FreeTcpPort()), tls_(descriptionJson.find("\"tls\"") != std::string::npos) {
    Launch(descriptionJson);
    if (!WaitForServerPort(*process_, port_))
        throw std::runtime_error("ONVIF device simulator did not start: " + Output());
}

OnvifDevice::OnvifDevice(const std::string& descriptionJson, const NetNamespace& netns, const std::string& host)
    : host_(host), prefix_(netns.Exec({})), port_(FreeTcpPort()),
      tls_(descriptionJson.find("\"tls\"") != std::string::npos) {
    const size_t open = descriptionJson.find('{');
    if (open == std::string::npos) throw std::runtime_error("OnvifDevice: the description is no JSON object");
    const size_t next = descriptionJson.find_first_not_of(" \t\r\n", open + 1);
    const bool empty = next != std::string::npos && descriptionJson[next] == '}';
    Launch(descriptionJson.substr(0, open + 1) + "\"bindHost\": \"" + host + "\"" + (empty ? "" : ", ") +
           descriptionJson.substr(open + 1));
    // Its port cannot be tried from here: it says when it listens.
    if (!WaitUntil([&] { return Output().find("listening") != std::string::npos || !process_->Running(); },
                   std::chrono::seconds(20)) ||
        !process_->Running())
        throw std::runtime_error("ONVIF device simulator did not start: " + Output());
}

void OnvifDevice::Launch(const std::string& descriptionJson) {
    WriteFile(dir_.file("device.json"), descriptionJson);
    Spawn();
}

void OnvifDevice::Kill() { process_->Stop(9, std::chrono::seconds(5)); }

void OnvifDevice::StartAgain() {
    const auto starts = [&] {
        const std::string out = Output();
        int n = 0;
        for (size_t at = out.find("listening"); at != std::string::npos; at = out.find("listening", at + 1)) ++n;
        return n;
    };
    const int before = starts();
    Spawn();
    // Its output is appended to: a new "listening" line says it is up.
    if (!WaitUntil([&] { return starts() > before || !process_->Running(); }, std::chrono::seconds(20)) ||
        !process_->Running())
        throw std::runtime_error("ONVIF device simulator did not start again: " + Output());
}

void OnvifDevice::Spawn() {
    std::vector<std::string> argv = prefix_;
    argv.insert(argv.end(), {DebianPython(), std::string(KVTEST_SOURCE_DIR) + "/tests/support/peers/onvif_device.py",
                             std::to_string(port_), dir_.file("device.json"), dir_.file("requests.log")});
    process_.reset(new Process(argv, dir_.file("device.out")));
}

int OnvifDevice::Curl(const std::vector<std::string>& args, std::string* output) const {
    std::vector<std::string> argv = prefix_;
    argv.push_back(FindProgram("curl"));
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv, output);
}

OnvifDevice::~OnvifDevice() { process_->Stop(); }

std::string OnvifDevice::Url(const std::string& path) const {
    return std::string(tls_ ? "https" : "http") + "://" + host_ + ":" + std::to_string(port_) + path;
}

namespace {

// The body goes through a file: a long timeline does not fit an argument.
void PostControl(const OnvifDevice& device, const std::string& path, const std::string& file, const std::string& json,
                 const char* what) {
    WriteFile(file, json);
    std::string output;
    if (device.Curl({"-sk", "--max-time", "10", "-o", "/dev/null", "-w", "%{http_code}", "--data-binary", "@" + file,
                     device.Url(path)},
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
    if (Curl({"-sk", "--max-time", "10", Url("/control/ptz")}, &output) != 0) return std::string();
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
