// Sends every log line as one UDP datagram to a numeric IPv4 address.
// Serialised by the appender lock; a target that cannot be reached is
// reported once on standard error and the lines are dropped.
#pragma once

#include <orvlog/appender.h>

#include <cstddef>
#include <string>

namespace orvlog {

// One connected UDP socket. Not locked: its appender serialises it.
class UdpSender {
public:
    UdpSender();
    ~UdpSender();
    UdpSender(const UdpSender&) = delete;
    UdpSender& operator=(const UdpSender&) = delete;

    // Numeric IPv4 host only (no name lookup); fails for 0.0.0.0, an empty
    // host or port 0. Closes any previous socket first.
    bool Create(const char* host, unsigned short port);
    // Gathers up to 4 parts (empty ones skipped) into one datagram.
    bool Send(const char** parts, std::size_t* sizes, unsigned short count);
    void Close();
    bool IsOpen() const { return socket_ >= 0; }

private:
    int socket_;
};

class UdpAppender : public AppenderBase {
public:
    UdpAppender(const std::string& host, unsigned short port);
    UdpAppender(const char* host, unsigned short port);
    ~UdpAppender() override;

protected:
    void DoAppend(const LogRecord& record) override;

private:
    struct Private;
    Private* d_;
};

}  // namespace orvlog
