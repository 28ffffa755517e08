// The HTTP camera simulators (tests/support/peers: hikvision_isapi.py,
// dahua_cgi.py, uniview_lapi.py, status_line_cameras.py for D-Link and 3S,
// ptz_cgi_cameras.py for the CGI PTZ interfaces of smaller vendors,
// all python3 http.server behind Digest) and the file server
// for the lists and pictures they are given (file_server.py), each on a free
// 127.0.0.1 port. The constructor starts the peer and waits until it accepts
// connections; the destructor stops it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kvtest/kvtest.h"

namespace kvtest {

class HttpDevice {
public:
    enum Vendor { kHikvision, kDahua, kUniview, kStatusLines, kPtzCgi };
    // description: the JSON object the script's head describes.
    HttpDevice(Vendor vendor, const std::string& descriptionJson);
    ~HttpDevice();
    HttpDevice(const HttpDevice&) = delete;
    HttpDevice& operator=(const HttpDevice&) = delete;

    int port() const { return port_; }
    // "http://[user:password@]127.0.0.1:<port>/": the device base URL.
    std::string BaseUrl(const std::string& user = {}, const std::string& password = {}) const;
    // Merges the object into how it answers from now on.
    void SetMode(const std::string& modeJson) const;
    // Queues messages on an open event stream: the JSON of POST
    // /control/stream (http_device.py), {"stream": ..., "parts": [...]}.
    void SendStream(const std::string& requestJson) const;
    // How many connections of that stream were opened so far.
    int StreamOpenings(const std::string& stream) const;
    // One JSON line per request, in order.
    std::vector<std::string> LogLines() const;
    // The lines that contain the text.
    std::vector<std::string> LinesWith(const std::string& text) const;
    std::string Output() const;

private:
    TempDir dir_;
    int port_ = 0;
    std::unique_ptr<Process> process_;
};

class FileServer {
public:
    FileServer();
    ~FileServer();
    FileServer(const FileServer&) = delete;
    FileServer& operator=(const FileServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" + path (see file_server.py for the paths).
    std::string Url(const std::string& path) const;
    // Lets a /hold/ download finish.
    void Release() const;
    std::vector<std::string> LogLines() const;

private:
    TempDir dir_;
    int port_ = 0;
    std::unique_ptr<Process> process_;
};

}  // namespace kvtest
