// What the two LAN back-ends share: a cap on the drop lines one search
// writes (a flood of bad replies costs a few log lines) and the text of a
// sender's address.
#pragma once

#include <arpa/inet.h>

#include <atomic>
#include <string>

namespace discovery {

// Dotted text of an IPv4 address in network byte order.
inline std::string DottedAddress(unsigned networkOrder) {
    char buf[INET_ADDRSTRLEN] = {};
    in_addr a;
    a.s_addr = networkOrder;
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

class RateLimitedLog {
public:
    static const int kLinesPerSearch = 16;
    bool Allow() { return lines_.fetch_add(1) < kLinesPerSearch; }
    void Reset() { lines_ = 0; }

private:
    std::atomic<int> lines_{0};
};

}  // namespace discovery
