// A UDP receiver for one multicast group whose every wait ends on Cancel().
//
// One thread drives Connect, AddMembership, Recv, Sleep, Close and Reset;
// Cancel() may be called from any thread and makes the current or next wait
// return ErrCanceled. The client only receives: Send fails.
#pragma once

#include <memory>
#include <string>

#include "utils/cancellable_client.h"

namespace utils {

class MulticastUdpClient : public AbstractCancellableClient {
public:
    MulticastUdpClient();
    ~MulticastUdpClient() override;
    MulticastUdpClient(const MulticastUdpClient&) = delete;
    MulticastUdpClient& operator=(const MulticastUdpClient&) = delete;

    // Opens a UDP socket with address reuse bound to host ("*" any address,
    // else a dotted IPv4 address, typically the group's own so that only its
    // datagrams arrive) and the port in service (decimal). The time-out is
    // not used.
    Error_t Connect(const std::string& host, const std::string& service, int timeoutMs) override;
    // Joins the group on the interface with that local address; receives
    // only the groups joined on this socket (IP_MULTICAST_ALL off). 0 or -1.
    int AddMembership(const std::string& group, const std::string& interfaceAddress);
    Error_t Sleep(int ms) override;
    Error_t Close() override;
    // A fresh socket and cancel point: drops the binding, the membership and
    // an unconsumed cancellation.
    void Reset() override;
    Error_t Cancel() override;
    // One datagram; an empty one is data (ErrNone with 0 bytes). The rest of
    // a datagram longer than size is lost.
    Error_t Recv(void* buffer, size_t size, size_t* received, int timeoutMs) override;
    // The same, with the sender's IPv4 address as dotted text.
    Error_t RecvFrom(void* buffer, size_t size, size_t* received, std::string* sender, int timeoutMs);
    Error_t Send(const void* buffer, size_t size, size_t* sent, int timeoutMs) override;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

}  // namespace utils
