#include "kvtest/http_devices.h"

#include <sstream>
#include <stdexcept>

namespace kvtest {

namespace {

std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(path));
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

void Post(const std::string& url, const std::string& file, const std::string& body, const char* what) {
    WriteFile(file, body);
    std::string output;
    if (Run({FindProgram("curl"), "-s", "--max-time", "10", "-o", "/dev/null", "-w", "%{http_code}", "--data-binary",
             "@" + file, url},
            &output) != 0 ||
        output != "200")
        throw std::runtime_error(std::string(what) + ": the peer did not take it: " + output);
}

std::string Peer(const char* script) { return std::string(KVTEST_SOURCE_DIR) + "/tests/support/peers/" + script; }

}  // namespace

HttpDevice::HttpDevice(Vendor vendor, const std::string& descriptionJson) : port_(FreeTcpPort()) {
    WriteFile(dir_.file("device.json"), descriptionJson);
    process_.reset(new Process({DebianPython(), Peer(vendor == kHikvision      ? "hikvision_isapi.py"
                                                           : vendor == kDahua    ? "dahua_cgi.py"
                                                           : vendor == kUniview  ? "uniview_lapi.py"
                                                           : vendor == kPtzCgi   ? "ptz_cgi_cameras.py"
                                                                                 : "status_line_cameras.py"),
                                std::to_string(port_), dir_.file("device.json"), dir_.file("requests.log")},
                               dir_.file("device.out")));
    if (!WaitForServerPort(*process_, port_))
        throw std::runtime_error("HTTP device simulator did not start: " + Output());
}

HttpDevice::~HttpDevice() { process_->Stop(); }

std::string HttpDevice::BaseUrl(const std::string& user, const std::string& password) const {
    const std::string auth = user.empty() ? std::string() : user + ":" + password + "@";
    return "http://" + auth + "127.0.0.1:" + std::to_string(port_) + "/";
}

void HttpDevice::SetMode(const std::string& modeJson) const {
    Post(BaseUrl() + "control", dir_.file("control.json"), modeJson, "HttpDevice::SetMode");
}

void HttpDevice::SendStream(const std::string& requestJson) const {
    Post(BaseUrl() + "control/stream", dir_.file("stream.json"), requestJson, "HttpDevice::SendStream");
}

int HttpDevice::StreamOpenings(const std::string& stream) const {
    int n = 0;
    for (const std::string& line : LinesWith("\"stream\": \"" + stream + "\""))
        if (line.find("\"open\": ") != std::string::npos) ++n;
    return n;
}

std::vector<std::string> HttpDevice::LogLines() const { return Lines(dir_.file("requests.log")); }

std::vector<std::string> HttpDevice::LinesWith(const std::string& text) const {
    std::vector<std::string> out;
    for (const std::string& line : LogLines())
        if (line.find(text) != std::string::npos) out.push_back(line);
    return out;
}

std::string HttpDevice::Output() const { return ReadFile(dir_.file("device.out")); }

FileServer::FileServer() : port_(FreeTcpPort()) {
    process_.reset(new Process({DebianPython(), Peer("file_server.py"), std::to_string(port_), dir_.file("files.log")},
                               dir_.file("files.out")));
    if (!WaitForServerPort(*process_, port_))
        throw std::runtime_error("file server did not start: " + ReadFile(dir_.file("files.out")));
}

FileServer::~FileServer() { process_->Stop(); }

std::string FileServer::Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

void FileServer::Release() const { Post(Url("/release"), dir_.file("release.txt"), "go", "FileServer::Release"); }

std::vector<std::string> FileServer::LogLines() const { return Lines(dir_.file("files.log")); }

}  // namespace kvtest
