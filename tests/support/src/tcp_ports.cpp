#include "kvtest/tcp_ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace kvtest {

namespace {

int ListenOnLoopback(int backlog, int* port, const std::string& address = "127.0.0.1") {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("not an IPv4 address: " + address);
    }
    socklen_t len = sizeof(a);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        const std::string why = std::strerror(errno);
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("cannot listen on loopback: " + why);
    }
    *port = ntohs(a.sin_port);
    return fd;
}

}  // namespace

SilentTcpPort::SilentTcpPort(const std::string& address) : address_(address) {
    listener_ = ListenOnLoopback(0, &port_, address);
    try {
        Fill();
    } catch (...) {
        ::close(listener_);
        throw;
    }
}

void SilentTcpPort::Fill() {
    // One connection fills the queue of a backlog of 0; it is never taken.
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, address_.c_str(), &a.sin_addr);
    a.sin_port = htons(static_cast<uint16_t>(port_));
    if (filler_ < 0 || ::connect(filler_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        const std::string why = std::strerror(errno);
        if (filler_ >= 0) ::close(filler_);
        filler_ = -1;
        throw std::runtime_error("SilentTcpPort: cannot fill the accept queue: " + why);
    }
}

void SilentTcpPort::SetAnswering(bool answering) {
    if (answering == answering_.load()) return;
    if (!answering) {
        answering_ = false;
        acceptor_.join();
        // What came meanwhile goes, or it would be the queue's filler.
        for (pollfd p{listener_, POLLIN, 0}; ::poll(&p, 1, 0) > 0;) {
            const int c = ::accept(listener_, nullptr, nullptr);
            if (c < 0) break;
            ++taken_;
            ::close(c);
        }
        Fill();
        return;
    }
    // The filler leaves the queue: the next SYN finds room.
    const int taken = ::accept(listener_, nullptr, nullptr);
    if (taken >= 0) ::close(taken);
    ::close(filler_);
    filler_ = -1;
    answering_ = true;
    acceptor_ = std::thread([this] {
        while (answering_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const int c = ::accept(listener_, nullptr, nullptr);
            if (c < 0) continue;
            ++taken_;
            ::close(c);
        }
    });
}

SilentTcpPort::~SilentTcpPort() {
    answering_ = false;
    if (acceptor_.joinable()) acceptor_.join();
    if (filler_ >= 0) ::close(filler_);
    ::close(listener_);
}

AcceptingTcpPort::AcceptingTcpPort() {
    fd_ = ListenOnLoopback(64, &port_);
    thread_ = std::thread([this] {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            Connection connection{std::chrono::steady_clock::now(), false};
            // A client that connects to send a request sends it at once; a
            // bare connect closes at once.
            pollfd in{c, POLLIN, 0};
            char byte;
            if (::poll(&in, 1, 1000) > 0) connection.sentData = ::recv(c, &byte, 1, MSG_PEEK) > 0;
            ::close(c);
            std::lock_guard<std::mutex> l(lock_);
            connections_.push_back(connection);
        }
    });
}

AcceptingTcpPort::~AcceptingTcpPort() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
}

std::vector<AcceptingTcpPort::Connection> AcceptingTcpPort::Connections() const {
    std::lock_guard<std::mutex> l(lock_);
    return connections_;
}

std::vector<std::chrono::steady_clock::time_point> AcceptingTcpPort::Requests() const {
    std::vector<std::chrono::steady_clock::time_point> out;
    for (const Connection& c : Connections())
        if (c.sentData) out.push_back(c.at);
    return out;
}

}  // namespace kvtest
