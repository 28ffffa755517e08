// Loopback ports that play a camera's address at the TCP level:
//  - SilentTcpPort: nothing ever answers a connect (the connect stays in
//    SYN-SENT, as to a camera that is unplugged): a listener whose accept
//    queue is full and never taken, behind which the kernel drops every SYN;
//  - AcceptingTcpPort: every connection is taken and closed at once; it
//    keeps when each came and whether the peer sent anything first.
// Each throws std::runtime_error when the system refuses the socket.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvtest {

class SilentTcpPort {
public:
    // address: a loopback address to listen on.
    explicit SilentTcpPort(const std::string& address = "127.0.0.1");
    ~SilentTcpPort();
    SilentTcpPort(const SilentTcpPort&) = delete;
    SilentTcpPort& operator=(const SilentTcpPort&) = delete;
    int port() const { return port_; }

private:
    int listener_ = -1;
    int filler_ = -1;
    int port_ = 0;
};

class AcceptingTcpPort {
public:
    struct Connection {
        std::chrono::steady_clock::time_point at;
        bool sentData;  // bytes came before the peer closed or 1 s passed
    };
    AcceptingTcpPort();
    ~AcceptingTcpPort();
    AcceptingTcpPort(const AcceptingTcpPort&) = delete;
    AcceptingTcpPort& operator=(const AcceptingTcpPort&) = delete;
    int port() const { return port_; }
    std::vector<Connection> Connections() const;
    // The connections whose peer sent something (a client's request, not a
    // bare connect).
    std::vector<std::chrono::steady_clock::time_point> Requests() const;

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    std::vector<Connection> connections_;
    std::thread thread_;
};

}  // namespace kvtest
