// `openssl s_server` on a free loopback port, for TLS client tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kvtest/kvtest.h"

namespace kvtest {

// Starts `openssl s_server -accept 127.0.0.1:<port> -cert C -key K <extra...>`
// and waits until it accepts connections; stops it in the destructor.
// Default extra arguments "-www" answer each HTTP GET with a status page.
// Throws std::runtime_error (naming the log) when it does not come up.
class OpensslServer {
public:
    OpensslServer(const std::string& cert, const std::string& key,
                  const std::vector<std::string>& extra = {"-www"});
    ~OpensslServer();

    int port() const { return port_; }
    // Ends the server with sig (SIGKILL: it sends nothing more) and waits.
    void Stop(int sig);
    // What the server printed so far.
    std::string Log() const;

private:
    TempDir dir_;
    int port_ = 0;
    std::unique_ptr<Process> proc_;
};

}  // namespace kvtest
