#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>

#include "ulog.h"
#include "utils/network_interfaces.h"
#include "utils/socket.h"

namespace utils {

namespace {

std::string McDotted(const sockaddr* sa, bool* ok) {
    char buf[16];
    const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(sa);
    *ok = inet_ntop(AF_INET, &in->sin_addr, buf, sizeof(buf)) != nullptr;
    return *ok ? std::string(buf) : std::string();
}
}  // namespace

NetworkInterfaceList GetNetworkMulticastInterfaces() {
    NetworkInterfaceList list;
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) {
        ULOG(Error, "GetNetworkMulticastInterfaces") << "getifaddrs failed";
        return list;
    }
    for (ifaddrs* it = all; it; it = it->ifa_next) {
        if (!(it->ifa_flags & IFF_UP) || (it->ifa_flags & IFF_LOOPBACK)) {
            ULOG(Warning, "GetNetworkMulticastInterfaces") << "skip loopback or down";
            continue;
        }
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET) {
            ULOG(Warning, "GetNetworkMulticastInterfaces") << "ignore not ipv4 addr";
            continue;
        }
        const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
        if (in->sin_addr.s_addr == htonl(INADDR_LOOPBACK)) {
            ULOG(Warning, "GetNetworkMulticastInterfaces") << "skip loopback";
            continue;
        }
        bool ok = false;
        std::string text = McDotted(it->ifa_addr, &ok);
        if (!ok) {
            ULOG(Error, "GetNetworkMulticastInterfaces") << "failed inet_ntop";
            continue;
        }
        list.emplace_back(it->ifa_name ? it->ifa_name : "empty", text);
    }
    freeifaddrs(all);
    return list;
}

NetworkInterfaceList GetNetworkInterfaces() {
    NetworkInterfaceList list;
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) {
        ULOG(Error, "GetNetworkInterfaces") << "getifaddrs failed";
        return list;
    }
    for (ifaddrs* it = all; it; it = it->ifa_next) {
        if (!(it->ifa_flags & IFF_UP) || !it->ifa_addr || it->ifa_addr->sa_family != AF_INET) continue;
        bool ok = false;
        std::string text = McDotted(it->ifa_addr, &ok);
        if (ok) list.emplace_back(it->ifa_name ? it->ifa_name : "empty", text);
    }
    freeifaddrs(all);
    return list;
}

std::string GetDefaultGwIface() {
    // The calling thread's namespace first; /proc/net follows the process's.
    std::ifstream in("/proc/thread-self/net/route");
    if (!in) in.open("/proc/net/route");
    std::string line;
    std::getline(in, line);  // header
    std::string best;
    unsigned long bestMetric = ~0UL;
    while (std::getline(in, line)) {
        std::istringstream ss(line);
        std::string iface, dest, gw, mask;
        unsigned long flags = 0, refcnt = 0, use = 0, metric = 0;
        ss >> iface >> dest >> gw >> std::hex >> flags >> std::dec >> refcnt >> use >> metric >> mask;
        if (!ss || dest != "00000000" || mask != "00000000" || !(flags & 0x1)) continue;
        if (best.empty() || metric < bestMetric) {
            best = iface;
            bestMetric = metric;
        }
    }
    return best;
}

struct MulticastUdpServer::Endpoint {
    impl::Socket socket;
    sockaddr_in dest{};
};

MulticastUdpServer::MulticastUdpServer() : ep_(new Endpoint) { impl::InitializeNetworkEnvironment(); }

MulticastUdpServer::~MulticastUdpServer() {
    ep_.reset();
    impl::UninitializeNetworkEnvironment();
}

bool MulticastUdpServer::Init(const char* group, unsigned short port, const char* interface, int receiveTimeoutMs,
                              bool nonBlocking) {
    ep_->socket.Close();
    impl::Socket tmp;
    if (tmp.Create(AF_INET, SOCK_DGRAM, 0, nonBlocking) != 0) {
        ULOG(Error, "utils::multicast_udp_server") << "Init() error: socket() failed";
        return false;
    }
    unsigned char loop = 1;
    if (setsockopt(tmp.Descriptor(), IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof(loop)) != 0) {
        ULOG(Error, "utils::multicast_udp_server") << "Init() error: setsockopt(IP_MULTICAST_LOOP) failed";
        return false;
    }
    sockaddr_in dest{};
    dest.sin_family = AF_INET;
    dest.sin_addr.s_addr = inet_addr(group ? group : "");
    dest.sin_port = htons(port);
    in_addr ifAddr{};
    ifAddr.s_addr = (interface && std::strcmp(interface, "*") == 0) ? htonl(INADDR_ANY)
                                                                     : inet_addr(interface ? interface : "");
    if (setsockopt(tmp.Descriptor(), IPPROTO_IP, IP_MULTICAST_IF, &ifAddr, sizeof(ifAddr)) != 0) {
        ULOG(Error, "utils::multicast_udp_server") << "Init() error: setsockopt(IP_MULTICAST_IF) failed";
        return false;
    }
    // The answers to a search come in one burst (hundreds of devices, each
    // answering every copy of the request): a larger receive buffer keeps
    // them while the reading thread waits for a CPU. Best effort, the kernel
    // caps it (net.core.rmem_max).
    const int receiveBuffer = 1 << 20;
    setsockopt(tmp.Descriptor(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    if (receiveTimeoutMs >= 1) {
        timeval tv{};
        tv.tv_sec = receiveTimeoutMs / 1000;
        tv.tv_usec = (receiveTimeoutMs % 1000) * 1000;
        if (setsockopt(tmp.Descriptor(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) != 0) {
            ULOG(Error, "utils::multicast_udp_server") << "Init() error: setsockopt(SO_RCVTIMEO) failed";
            return false;
        }
    }
    ep_->dest = dest;
    ep_->socket.Attach(tmp.Detach(), group ? group : "");
    return true;
}

bool MulticastUdpServer::SetMulticastInterface(const std::string& interface) {
    in_addr ifAddr{};
    ifAddr.s_addr = (interface.empty() || interface == "*") ? htonl(INADDR_ANY) : inet_addr(interface.c_str());
    if (setsockopt(ep_->socket.Descriptor(), IPPROTO_IP, IP_MULTICAST_IF, &ifAddr, sizeof(ifAddr)) != 0) {
        ULOG(Error, "utils::multicast_udp_server") << "SetMulticastInterface() error: setsockopt(IP_MULTICAST_IF) failed";
        return false;
    }
    return true;
}

bool MulticastUdpServer::SetTtl(unsigned char ttl) {
    if (ttl == 0) ttl = 1;
    if (setsockopt(ep_->socket.Descriptor(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl)) != 0) {
        ULOG(Error, "utils::multicast_udp_server") << "SetTtl() error: setsockopt(IP_MULTICAST_TTL) failed";
        return false;
    }
    return true;
}

bool MulticastUdpServer::Send(const char* data, size_t length) {
    int fd = ep_->socket.Descriptor();
    if (fd < 0) return false;
    ssize_t n = sendto(fd, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&ep_->dest),
                       sizeof(ep_->dest));
    if (n < 0) {
        ULOG(Error, "utils::multicast_udp_server") << "Send() error: sendto() failed: errno=" << errno;
        return false;
    }
    return true;
}

bool MulticastUdpServer::Recv(char* buffer, size_t size, size_t* received, unsigned* senderAddress, int waitMs) {
    int fd = ep_->socket.Descriptor();
    if (fd < 0) return false;
    if (waitMs >= 0) {
        pollfd p{fd, POLLIN, 0};
        int ready;
        do {
            ready = poll(&p, 1, waitMs);
        } while (ready < 0 && errno == EINTR);
        if (ready <= 0) return false;
    }
    sockaddr_in from{};
    socklen_t len = sizeof(from);
    ssize_t n;
    do {
        n = recvfrom(fd, buffer, size, 0, reinterpret_cast<sockaddr*>(&from), &len);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return false;
    if (received) *received = static_cast<size_t>(n);
    if (senderAddress) *senderAddress = from.sin_addr.s_addr;
    return true;
}

}  // namespace utils
