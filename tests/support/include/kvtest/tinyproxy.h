// tinyproxy on a free loopback port: an HTTP proxy with CONNECT tunnels,
// optionally asking for Basic proxy credentials.
#pragma once

#include <memory>
#include <string>

#include "kvtest/kvtest.h"

namespace kvtest {

// Starts `tinyproxy -d` with its own configuration and waits until it accepts
// connections; stops it in the destructor. Throws std::runtime_error (with
// its log) when it does not come up.
class TinyproxyServer {
public:
    // With a user, the proxy asks for Basic credentials (BasicAuth).
    explicit TinyproxyServer(const std::string& user = {}, const std::string& password = {});
    ~TinyproxyServer();

    int port() const { return port_; }
    std::string Log() const;

private:
    TempDir dir_;
    int port_ = 0;
    std::unique_ptr<Process> proc_;
};

}  // namespace kvtest
