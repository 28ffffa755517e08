// IPv4 interfaces of this machine and the multicast UDP endpoint that the
// LAN discovery sends its searches through.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace utils {

// (interface name, dotted IPv4 address), in the order the system lists them.
typedef std::pair<std::string, std::string> NetworkInterfaceEntry;
typedef std::vector<NetworkInterfaceEntry> NetworkInterfaceList;

// Interfaces that are up, not loopback, with an IPv4 address other than
// 127.0.0.1. Empty when none or when the enumeration fails.
NetworkInterfaceList GetNetworkMulticastInterfaces();
// Every IPv4 address of every interface that is up (loopback included).
NetworkInterfaceList GetNetworkInterfaces();
// Name of the interface of the IPv4 default route; empty when there is none.
std::string GetDefaultGwIface();

// Sends datagrams to a multicast group and receives the unicast replies sent
// back to its ephemeral port; it neither binds the group port nor joins the
// group. Holds no lock: Init must not overlap Send or Recv, while Send and
// Recv may run on two different threads.
class MulticastUdpServer {
public:
    MulticastUdpServer();
    virtual ~MulticastUdpServer();
    MulticastUdpServer(const MulticastUdpServer&) = delete;
    MulticastUdpServer& operator=(const MulticastUdpServer&) = delete;

    // interface: "*" for any, else a dotted IPv4 address. receiveTimeoutMs < 1:
    // receives wait without limit. A failed Init leaves the server closed.
    bool Init(const char* group, unsigned short port, const char* interface, int receiveTimeoutMs,
              bool nonBlocking);
    // "" or "*" selects any interface.
    bool SetMulticastInterface(const std::string& interface);
    bool SetTtl(unsigned char ttl);
    bool Send(const char* data, size_t length);
    // senderAddress receives the IPv4 address in network byte order. waitMs >= 0
    // also bounds the wait for a datagram (a search ending before the
    // socket's receive time-out would).
    bool Recv(char* buffer, size_t size, size_t* received, unsigned* senderAddress, int waitMs = -1);

private:
    struct Endpoint;
    std::unique_ptr<Endpoint> ep_;
};

}  // namespace utils
