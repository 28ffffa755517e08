// Loopback ports that play a camera's address at the TCP level:
//  - SilentTcpPort: nothing answers a connect (the connect stays in
//    SYN-SENT, as to a camera that is unplugged): a listener whose accept
//    queue is full and never taken, behind which the kernel drops every SYN;
//    until it is told to answer (a camera plugged in again), when it takes
//    every connection and closes it at once;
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
    // Answering: the connects that wait (their SYNs retried) and those
    // that come are taken; silent again: every SYN is dropped once more.
    void SetAnswering(bool answering);
    // The connections taken while answering.
    int Taken() const { return taken_.load(); }

private:
    void Fill();
    std::string address_;
    int listener_ = -1;
    int filler_ = -1;
    int port_ = 0;
    std::atomic<bool> answering_{false};
    std::atomic<int> taken_{0};
    std::thread acceptor_;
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
