// A python3 http.server handler that answers each connection with exactly the
// bytes a test gives (malformed heads, odd framings, redirects) and records
// what the client sent.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kvtest/kvtest.h"

namespace kvtest {

struct RawReply {
    std::string bytes;      // written as they are after the request has been read
    bool stall = false;     // keep the connection open (until the client closes it)
    bool readHead = true;   // false: answer without reading the request first
    std::string repeat{};   // then written again and again, repeatMs apart, until the client closes
    int repeatMs = 0;
    int repeatTimes = 0;    // above 0: written that many times, then as stall says
};

// Connection n gets replies[n] (the last one repeats). Starts on a free
// loopback port and stops in the destructor.
class RawHttpServer {
public:
    explicit RawHttpServer(const std::vector<RawReply>& replies);
    // Construct first, then fill in replies that must know the port.
    RawHttpServer();
    ~RawHttpServer();

    void SetReplies(const std::vector<RawReply>& replies);
    int port() const { return port_; }
    std::string Url(const std::string& path) const;
    // The requests received so far, in order: the request line as sent, the
    // header lines as python parsed them (ending in LF) and the body.
    std::vector<std::string> Requests() const;
    // The repeats written out to the end so far, over all connections (a
    // camera's pictures, each counted once its last byte is out).
    size_t RepeatsWritten() const;
    // Waits until at least n requests arrived.
    bool WaitForRequests(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    std::string Log() const;

private:
    void Start();

    TempDir dir_;
    int port_ = 0;
    std::unique_ptr<Process> proc_;
};

}  // namespace kvtest
