// socat started with any address pair, for peers that stall, close early or
// listen on a Unix socket.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kvtest/kvtest.h"

namespace kvtest {

// Starts `socat <args...>` and waits until the TCP port (when tcpPort > 0)
// or the Unix socket at unixPath accepts connections (with neither, the
// caller waits for its listener itself); stops it in the destructor. Throws
// std::runtime_error when it does not come up.
//
// A program started per connection that prints and ends at once
// ("SYSTEM:echo x") races socat: when it has ended before socat starts
// relaying, socat closes the connection without what it printed. Give such
// a program `nofork` ("EXEC:echo x,nofork"): it then writes to the
// connection itself, and the connection ends when it does.
class SocatProcess {
public:
    SocatProcess(const std::vector<std::string>& args, int tcpPort, const std::string& unixPath = {});
    ~SocatProcess();

    std::string Log() const;

private:
    TempDir dir_;
    std::unique_ptr<Process> proc_;
};

// socat echoing every TCP connection to 127.0.0.1:port back to its sender.
class SocatTcpEcho : public SocatProcess {
public:
    explicit SocatTcpEcho(int port)
        : SocatProcess({"TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork", "PIPE"}, port) {}
};

}  // namespace kvtest
