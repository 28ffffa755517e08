// Settings of the embedded HTTP(S)/WebSocket server. A plain value filled by
// the owner before the server context is made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace http_backend {

// Deadlines of connections, in milliseconds. The defaults are the server's;
// tests shorten them.
struct Timeouts {
    unsigned keepAliveMs = 60000;      // idle time after a complete response
    unsigned firstRequestMs = 30000;   // from accept (or TLS handshake) to the first whole request
    // A request's header must be whole this long after its first byte came,
    // the first request's after the accept (TLS handshake included); the
    // connection is closed otherwise.
    unsigned headerMs = 10000;
    unsigned tlsHandshakeMs = 30000;
    unsigned closeGraceMs = 5000;      // after the server half-closes, until the socket is closed
    unsigned stopGraceMs = 2000;       // after the listener stops, until every socket is closed
    unsigned wsHandshakeMs = 30000;
    unsigned wsIdleMs = 300000;        // pings after half of it, closed after all of it
    // At the connection limit, a newcomer takes the place of an idle
    // keep-alive connection of a client that holds more connections than its
    // own at once; of another client's, once that has been idle this long.
    unsigned idleAtLimitMs = 5000;
    // A response the client takes no byte of for this long (its socket full,
    // nothing acknowledged): the connection is closed. A player on a slow
    // link still takes bytes; one that stopped reading holds a descriptor
    // and a live stream for nobody.
    unsigned stallMs = 60000;
};

struct Settings {
    std::uint16_t port = 0;
    std::uint32_t connectionLimit = 0;   // registered connections; 0 = no limit
    // Connections open at once, served or not, so that the process keeps
    // descriptors for its files and cameras: at it a newcomer takes the
    // place of a connection that is idle or closing, or is refused when its
    // client holds more than those idle; with every connection busy it
    // waits until one closes or falls idle. 0 = no limit.
    std::uint32_t openLimit = 0;
    // What a 429 for the connection limit or a client's share tells the
    // administrator to raise ("Raise localView.limit."); empty: nothing.
    std::string limitHint;
    std::uint32_t watchdogInterval = 0;  // seconds; 0 = no watchdog
    std::string certificateChainFile;    // TLS only when both files are set
    std::string privateKeyFile;
    // Address to listen on. Empty: 127.0.0.1, or every address when an access
    // token is set. A non-loopback address without a token is refused.
    std::string address;
    bool accessTokenSet = false;
    // Web origins ("scheme://host:port") whose pages may send requests here;
    // any other origin but the server's own is refused. None by default.
    std::vector<std::string> allowedOrigins;
    Timeouts timeouts;
};

// Watchdog intervals below this are raised to it: a busy machine must not
// abort a healthy server.
constexpr std::uint32_t kMinWatchdogIntervalSec = 5;

}  // namespace http_backend
