// Sends each message as one UDP datagram to a fixed IPv4 peer, optionally
// behind an RFC 5424 syslog header. One owner at a time.
#pragma once

#include <string>

class UdpSender {
public:
    UdpSender() {}
    ~UdpSender() { Close(); }
    UdpSender(const UdpSender&) = delete;
    UdpSender& operator=(const UdpSender&) = delete;

    // "udp://1.2.3.4:port" or "syslog-udp://1.2.3.4[:port]?appname=..&msgid=..
    // &facility=..&severity=.." (IPv4 addresses only; no name look-up).
    bool Create(const char* address);
    bool Send(const void* data, int length);
    void Close();
    const std::string& Prefix() const { return prefix_; }

private:
    int socket_ = -1;
    std::string prefix_;
};
